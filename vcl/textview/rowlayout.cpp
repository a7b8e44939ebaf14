#include "rowlayout.h"

#include <QPainter>
#include <QTextOption>
#include <algorithm>

namespace textview {

RowLayout::RowLayout(std::string_view content, GlyphWidths& widths, const Decoder& decoder,
                     const QColor& markColor, const Preedit* preedit)
    : markColor_(markColor) {
    QString text;
    text.reserve(static_cast<qsizetype>(content.size()) + 8);
    indexOfByte_.assign(content.size() + 1, 0);
    for (std::size_t i = 0; i < content.size();) {
        const Decoded d = decoder.decode(content, i);
        const int index = static_cast<int>(text.size());
        for (unsigned k = 0; k < d.length; ++k) {
            indexOfByte_[i + k] = index;
        }
        const QString label = GlyphWidths::isMarked(d.code, d.valid)
                                  ? GlyphWidths::markLabel(static_cast<unsigned char>(content[i]))
                                  : GlyphWidths::separatorLabel(d.code);
        if (!label.isEmpty()) {
            marks_.emplace_back(index, static_cast<int>(label.size()));
            text += label;
            // Inside a label the nearer edge is the byte's place.
            for (int k = 0; k < label.size(); ++k) {
                byteOfIndex_.push_back(
                    static_cast<std::uint32_t>(2 * k < label.size() ? i : i + 1));
            }
        } else {
            const char32_t code = d.code;
            const QString unit = QString::fromUcs4(&code, 1);
            text += unit;
            for (int k = 0; k < unit.size(); ++k) {
                byteOfIndex_.push_back(static_cast<std::uint32_t>(i));
            }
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
    for (const auto& [index, length] : marks_) {
        QTextLayout::FormatRange range;
        range.start = index;
        range.length = length;
        range.format.setFont(widths.markFont());
        range.format.setForeground(markColor);
        formats.append(range);
    }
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
    layout_.beginLayout();
    QTextLine line = layout_.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    layout_.endLayout();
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
    // The labels get a thin box so that they read as marks, not as text.
    const QTextLine line = layout_.lineAt(0);
    painter.save();
    painter.setPen(QPen(markColor_, 0));
    painter.setBrush(Qt::NoBrush);
    for (const auto& [index, length] : marks_) {
        const int at =
            preeditIndex_ >= 0 && index >= preeditIndex_ ? index + preeditLength_ : index;
        const qreal x0 = line.cursorToX(at);
        const qreal x1 = line.cursorToX(at + length);
        painter.drawRect(QRectF(origin.x() + std::min(x0, x1), origin.y() + 1, std::abs(x1 - x0),
                                line.height() - 2));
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
    auto layout = std::make_shared<const RowLayout>(content, widths, decoder, markColor);
    order_.emplace_front(std::string(content), layout);
    index_.emplace(order_.front().first, order_.begin());
    if (order_.size() > kRows) {
        index_.erase(order_.back().first);
        order_.pop_back();
    }
    return layout;
}

}  // namespace textview
