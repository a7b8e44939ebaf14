#include "rowlayout.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextOption>
#include <algorithm>

namespace textview {

RowLayout::RowLayout(std::string_view content, GlyphWidths& widths, const Decoder& decoder,
                     const QColor& markColor, const Preedit* preedit, Use use)
    : markGlyphs_(widths.marks()), markColor_(markColor) {
    // Characters placed by the shapes of their neighbours' glyphs (marks, joining letters).
    bool shaped = false;
    QString text;
    text.reserve(static_cast<qsizetype>(content.size()) + 8);
    indexOfByte_.assign(content.size() + 1, 0);
    byteOfIndex_.reserve(content.size() + 8);
    for (std::size_t i = 0; i < content.size();) {
        const auto byte = static_cast<unsigned char>(content[i]);
        const Decoded d = byte < 0x80 && decoder.asciiBytes() ? Decoded{byte, 1, true}
                                                              : decoder.decode(content, i);
        const int index = static_cast<int>(text.size());
        shaped = shaped || (use == Use::Drawn && d.valid && widths.shaped(d.code));
        for (unsigned k = 0; k < d.length; ++k) {
            indexOfByte_[i + k] = index;
        }
        if (const int kind = MarkGlyphs::kindOf(d.code, d.valid); kind >= 0) {
            const int fillers = markGlyphs_->fillers(kind);
            marks_.push_back(Mark{index, fillers, kind});
            text.resize(text.size() + fillers, QChar(MarkGlyphs::kFiller));
            // Inside a mark the nearer edge is the byte's place.
            for (int k = 0; k < fillers; ++k) {
                byteOfIndex_.push_back(
                    static_cast<std::uint32_t>(2 * k < fillers ? i : i + d.length));
            }
        } else if (QChar::requiresSurrogates(d.code)) {
            text.append(QChar(QChar::highSurrogate(d.code)));
            text.append(QChar(QChar::lowSurrogate(d.code)));
            byteOfIndex_.insert(byteOfIndex_.end(), 2, static_cast<std::uint32_t>(i));
        } else {
            text.append(QChar(static_cast<char16_t>(d.code)));
            byteOfIndex_.push_back(static_cast<std::uint32_t>(i));
        }
        i += d.length;
    }
    indexOfByte_[content.size()] = static_cast<int>(text.size());
    byteOfIndex_.push_back(static_cast<std::uint32_t>(content.size()));

    layout_.setText(text);
    layout_.setFont(widths.font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(widths.tabStop());
    // One base direction for every row, the one the width model assumes; right-to-left
    // runs are still ordered right to left inside it.
    option.setTextDirection(Qt::LeftToRight);
    layout_.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    if (preedit != nullptr) {
        preeditIndex_ = indexOf(preedit->at);
        preeditLength_ = static_cast<int>(preedit->text.size());
        layout_.setPreeditArea(preeditIndex_, preedit->text);
        for (QTextLayout::FormatRange range : preedit->formats) {
            range.start += preeditIndex_;
            formats.append(range);
        }
    }
    layout_.setFormats(formats);
    // Kept shaped: else Qt shapes the row again at every draw and every x asked, and a
    // combining mark that the font places by the glyphs' bounding boxes (a fallback font's
    // Hebrew point under its letter) lands half a pixel elsewhere once its glyph has been
    // drawn, as Qt then takes the drawn glyph's box: the same row would look different from
    // one paint to the next.
    layout_.setCacheEnabled(true);
    layout_.beginLayout();
    QTextLine line = layout_.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    layout_.endLayout();
    if (shaped && line.isValid()) {
        // Its ink may reach past its row (marks stacked high): that much around it is
        // painted again with it.
        QRectF ink;
        for (const QGlyphRun& run : line.glyphRuns()) {
            ink |= run.boundingRect();
        }
        if (!ink.isNull()) {
            // A glyph's pixels may pass its box by one, smoothed.
            inkAbove_ = std::max<qreal>(0, 1 - ink.top());
            inkBelow_ = std::max<qreal>(0, ink.bottom() + 1 - line.height());
        }
    }
    // Qt shows a soft hyphen that ends a line as a hyphen, and from the first time it goes
    // over the line's glyphs to draw them it also counts the hyphen in the line's x. Gone
    // over once here, the row places its end (and the caret there) before its first paint
    // as after it. (The line's runs, not the layout's: those stop before a composition.)
    const QString& last = preeditIndex_ == text.size() && preeditLength_ > 0 ? preedit->text : text;
    if (line.isValid() && !last.isEmpty() && last.back() == QChar::SoftHyphen) {
        (void)line.glyphRuns();
    }
}

int RowLayout::indexOf(std::size_t byte) const {
    const int index = indexOfByte_[std::min(byte, indexOfByte_.size() - 1)];
    return preeditIndex_ >= 0 && index >= preeditIndex_ ? index + preeditLength_ : index;
}

std::size_t RowLayout::byteAt(int index) const {
    if (preeditIndex_ >= 0 && index >= preeditIndex_) {
        index = std::max(preeditIndex_, index - preeditLength_);
    }
    index = std::clamp(index, 0, static_cast<int>(byteOfIndex_.size()) - 1);
    return byteOfIndex_[static_cast<std::size_t>(index)];
}

qreal RowLayout::xOfIndex(int index) const {
    const QTextLine line = layout_.lineAt(0);
    return line.isValid() ? line.cursorToX(index) : 0;
}

std::size_t RowLayout::byteAtX(qreal x) const {
    const QTextLine line = layout_.lineAt(0);
    return line.isValid() ? byteAt(line.xToCursor(x)) : 0;
}

qreal RowLayout::naturalWidth() const {
    const QTextLine line = layout_.lineAt(0);
    return line.isValid() ? line.naturalTextWidth() : 0;
}

void RowLayout::draw(QPainter& painter, const QPointF& origin, std::size_t selFrom,
                     std::size_t selTo, const QColor& selBack, const QColor& selText) const {
    QList<QTextLayout::FormatRange> selections;
    if (selFrom < selTo) {
        QTextLayout::FormatRange range;
        range.start = indexOf(selFrom);
        range.length = indexOf(selTo) - range.start;
        range.format.setBackground(selBack);
        range.format.setForeground(selText);
        selections.append(range);
    }
    layout_.draw(&painter, origin, selections);
    if (marks_.empty()) {
        return;
    }
    // Each mark's label over its fillers (in the painter's background), drawn from the
    // prepared ones; only the marks that the painter's clip reaches.
    const QTextLine line = layout_.lineAt(0);
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    painter.save();
    for (const Mark& mark : marks_) {
        const int at = preeditIndex_ >= 0 && mark.index >= preeditIndex_
                           ? mark.index + preeditLength_
                           : mark.index;
        const qreal x0 = line.cursorToX(at);
        const qreal x1 = line.cursorToX(at + mark.length);
        const QRectF room(origin.x() + std::min(x0, x1), origin.y(), std::abs(x1 - x0),
                          line.height());
        if (!clip.isNull() && !clip.intersects(room)) {
            continue;
        }
        const std::size_t byte = byteAt(at);
        const bool selected = byte >= selFrom && byte < selTo;
        markGlyphs_->draw(painter, mark.kind, room,
                          selected ? selBack : painter.background().color(), markColor_,
                          selected ? selText : markColor_);
    }
    painter.restore();
}

std::shared_ptr<const RowLayout> RowLayoutCache::get(std::string_view content, GlyphWidths& widths,
                                                     const Decoder& decoder,
                                                     const QColor& markColor) {
    const auto found = index_.find(content);
    if (found != index_.end()) {
        order_.splice(order_.begin(), order_, found->second);
        return found->second->second;
    }
    auto layout = std::make_shared<const RowLayout>(content, widths, decoder, markColor, nullptr,
                                                    RowLayout::Use::Drawn);
    kept(layout);
    order_.emplace_front(std::string(content), layout);
    index_.emplace(order_.front().first, order_.begin());
    if (order_.size() > kRows) {
        index_.erase(order_.back().first);
        order_.pop_back();
    }
    return layout;
}

std::shared_ptr<const RowLayout> RowLayoutCache::get(std::string_view content, GlyphWidths& widths,
                                                     const Decoder& decoder,
                                                     const QColor& markColor,
                                                     const Preedit& preedit) {
    if (!composed_ || content != composedContent_ || preedit != composedPreedit_) {
        composed_ = std::make_shared<const RowLayout>(content, widths, decoder, markColor, &preedit,
                                                      RowLayout::Use::Drawn);
        composedContent_ = content;
        composedPreedit_ = preedit;
    }
    return kept(composed_);
}

const std::shared_ptr<const RowLayout>& RowLayoutCache::kept(
    const std::shared_ptr<const RowLayout>& layout) {
    inkAbove_ = std::max(inkAbove_, layout->inkAbove());
    inkBelow_ = std::max(inkBelow_, layout->inkBelow());
    return layout;
}

}  // namespace textview
