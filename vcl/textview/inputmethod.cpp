// Input methods: composed text is shown at the caret until it is committed; what the
// method may see of the text is the caret's row, never the whole document.
#include <QInputMethodEvent>
#include <QTextCharFormat>

#include "textview.h"

namespace textview {

namespace {

// The caret's row as Unicode (bytes that are no character of the code page as U+FFFD) with the
// UTF-16 index of each byte boundary.
struct RowText {
    QString text;
    std::vector<int> indexOfByte;
};

RowText decodeRow(const Decoder& decoder, std::string_view bytes) {
    RowText out;
    out.indexOfByte.assign(bytes.size() + 1, 0);
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decoder.decode(bytes, i);
        for (unsigned k = 0; k < d.length; ++k) {
            out.indexOfByte[i + k] = static_cast<int>(out.text.size());
        }
        const char32_t code = d.valid ? d.code : 0xFFFD;
        out.text += QString::fromUcs4(&code, 1);
        i += d.length;
    }
    out.indexOfByte[bytes.size()] = static_cast<int>(out.text.size());
    return out;
}

}  // namespace

void TextView::inputMethodEvent(QInputMethodEvent* event) {
    guarded([&] {
        if (readOnly_) {
            preedit_.reset();
            event->ignore();
            return;
        }
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            // The method takes back characters around the caret (counted in UTF-16 units
            // of the row) before it commits.
            const Row row = caretRow();
            const std::string content = rowContent(row);
            const RowText decoded = decodeRow(decoder_, content);
            // The caret stands in the row's text or right behind it, before its line break.
            const int caretIndex =
                decoded.indexOfByte[std::min(caret_ - row.start, content.size())];
            const int from = caretIndex + event->replacementStart();
            const int to = from + event->replacementLength();
            const auto byteOf = [&](int index) {
                for (std::size_t b = 0; b < decoded.indexOfByte.size(); ++b) {
                    if (decoded.indexOfByte[b] >= index) {
                        return row.start + b;
                    }
                }
                return row.start + content.size();
            };
            if (from >= 0 && to <= decoded.text.size()) {
                anchor_ = byteOf(from);
                caret_ = byteOf(to);
                // Never before a byte-order mark at the start of UTF-16 or UTF-32.
                if (decoder_.unitSize() > 1) {
                    anchor_ = boundaryAt(anchor_);
                    caret_ = boundaryAt(caret_);
                }
            }
        }
        if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
            replaceSelectionWithUnicode(event->commitString(), textcore::Document::Undo::Typing);
        }
        if (event->preeditString().isEmpty()) {
            preedit_.reset();
        } else {
            Preedit preedit;
            preedit.text = event->preeditString();
            preeditCursor_ = static_cast<int>(preedit.text.size());
            for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
                if (attribute.type == QInputMethodEvent::Cursor) {
                    preeditCursor_ = attribute.start;
                } else if (attribute.type == QInputMethodEvent::TextFormat) {
                    const QTextCharFormat format =
                        qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
                    if (format.isValid()) {
                        QTextLayout::FormatRange range;
                        range.start = attribute.start;
                        range.length = attribute.length;
                        range.format = format;
                        preedit.formats.append(range);
                    }
                }
            }
            if (preedit.formats.isEmpty()) {
                QTextLayout::FormatRange range;
                range.start = 0;
                range.length = static_cast<int>(preedit.text.size());
                range.format.setFontUnderline(true);
                preedit.formats.append(range);
            }
            preedit_ = std::move(preedit);
            ensureCaretVisible();
        }
        repaintChanged();
        updateMicroFocus();
        tellScreenReader(nullptr);
        event->accept();
    });
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return !readOnly_;
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine);
        case Qt::ImFont:
            return widths_.font();
        case Qt::ImCursorRectangle:
        case Qt::ImAnchorRectangle:
            return QRectF(caretRect().translated(viewport()->geometry().topLeft()));
        case Qt::ImMaximumTextLength:
            return QVariant();
        default:
            break;
    }
    const Row row = caretRow();
    const std::string content = rowContent(row);
    const RowText decoded = decodeRow(decoder_, content);
    const auto indexOf = [&](std::size_t offset) {
        return decoded
            .indexOfByte[std::clamp(offset, row.start, row.start + content.size()) - row.start];
    };
    const int caretIndex = indexOf(caret_);
    switch (query) {
        case Qt::ImSurroundingText:
            return decoded.text;
        case Qt::ImCursorPosition:
            return caretIndex;
        case Qt::ImAnchorPosition:
            return indexOf(anchor_);
        case Qt::ImTextBeforeCursor:
            return decoded.text.left(caretIndex);
        case Qt::ImTextAfterCursor:
            return decoded.text.mid(caretIndex);
        case Qt::ImCurrentSelection: {
            // A long selection is not handed out: the method needs words, not megabytes.
            if (selLength() > 4096) {
                return QString();
            }
            const std::string selected = document_.text(selStart(), selStart() + selLength());
            return decoder_.toQString(selected);
        }
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

}  // namespace textview
