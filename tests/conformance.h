// Drives this program's text box and Qt's QPlainTextEdit (the edit box people know) side by
// side with the same font, size and wrap width, and reads back what a user would compare:
// the text, the caret and the selection in characters, the first row shown and whether the
// caret is on screen.
//
// Positions are compared as the reference counts them: UTF-16 units, a line break as one.
// Rows are compared as character offsets of row starts; where the two boxes wrap a text
// differently, nothing that depends on rows can be compared and the driver says so.
#pragma once

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>
#include <string>
#include <vector>

#include "textview.h"
#include "textview_access.h"

namespace conformance {

// The reference box with the few protected parts the comparison reads.
class Reference : public QPlainTextEdit {
  public:
    Reference() {
        // This box leaves 2 px left and 3 px right of its rows and none above or below;
        // the reference gets the same room from its viewport, not from document margins,
        // which it would also put above the first row and below the last.
        document()->setDocumentMargin(0);
        setViewportMargins(2, 0, 3, 0);
    }
};

// UTF-16 position of every byte boundary of a UTF-8 text with CR LF breaks, a CR LF
// counting as one (the reference's line break).
inline std::vector<int> unitsOfBytes(std::string_view bytes) {
    std::vector<int> units(bytes.size() + 1, 0);
    int unit = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        int width = length == 4 ? 2 : 1;
        if (lead == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            length = 2;
        }
        for (std::size_t k = 0; k < length && i + k < bytes.size(); ++k) {
            units[i + k] = unit;
        }
        unit += width;
        i += length;
    }
    units[bytes.size()] = unit;
    return units;
}

inline std::string withCrLf(std::string_view lf) {
    std::string out;
    for (const char c : lf) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

inline QString unicodeOf(std::string_view crlf) {
    std::string lf;
    for (std::size_t i = 0; i < crlf.size(); ++i) {
        if (!(crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n')) {
            lf += crlf[i];
        }
    }
    return QString::fromUtf8(lf);
}

// What is compared after every step, in the reference's units.
struct State {
    QString text;
    int caret = 0;
    int anchor = 0;
    std::vector<int> rows;        // start of every row
    std::vector<int> rowHeights;  // the reference's, in pixels, one for every row
    int top = 0;                  // start of the first row shown
    bool caretShown = false;
    bool operator==(const State&) const = default;
};

// The two boxes in one window, the same size, font and wrap width.
class Boxes {
  public:
    Boxes(int width, int height) {
        window_.resize(2 * width + 20, height + 20);
        for (QAbstractScrollArea* box : {static_cast<QAbstractScrollArea*>(&ours_),
                                         static_cast<QAbstractScrollArea*>(&reference_)}) {
            box->setParent(&window_);
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        ours_.setGeometry(0, 0, width, height);
        reference_.setGeometry(width + 10, 0, width, height);
        TFont font;
        font.Name = "DejaVu Sans";
        font.SetSize(10);
        ours_.setFont(font);
        reference_.setFont(ours_.shownFont());
        reference_.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        reference_.setCursorWidth(1);
        window_.show();
        QApplication::setActiveWindow(&window_);
        QApplication::processEvents();
    }

    textview::TextView& ours() { return ours_; }
    Reference& reference() { return reference_; }

    void load(std::string_view lf) {
        ours_.store(withCrLf(lf));
        reference_.setPlainText(QString::fromUtf8(lf));
        settle();
    }

    void settle() {
        QApplication::processEvents();
        textview::TextViewAccess::wrapAll(ours_);
    }

    State oursState() {
        using A = textview::TextViewAccess;
        State state;
        const std::string bytes = ours_.text();
        const std::vector<int> units = unitsOfBytes(bytes);
        state.text = unicodeOf(bytes);
        state.caret = units[A::caret(ours_)];
        state.anchor = units[A::anchor(ours_)];
        for (const std::size_t start : A::rowStarts(ours_)) {
            state.rows.push_back(units[start]);
        }
        state.top = units[ours_.firstVisibleOffset()];
        const QRect caret = A::caretRect(ours_);
        state.caretShown = !caret.isEmpty() && caret.center().y() >= 0 &&
                           caret.center().y() < ours_.viewport()->height();
        return state;
    }

    State referenceState() {
        State state;
        QTextDocument* document = reference_.document();
        state.text = document->toRawText();
        state.text.replace(QChar::ParagraphSeparator, u'\n');
        const QTextCursor cursor = reference_.textCursor();
        state.caret = cursor.position();
        state.anchor = cursor.anchor();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            // The reference lays out only what it shows; this lays out the rest.
            const QRectF bounds = document->documentLayout()->blockBoundingRect(block);
            const QTextLayout* layout = block.layout();
            if (layout->lineCount() == 0) {
                state.rows.push_back(block.position());
                state.rowHeights.push_back(int(std::lround(bounds.height())));
            }
            for (int i = 0; i < layout->lineCount(); ++i) {
                state.rows.push_back(block.position() + layout->lineAt(i).textStart());
                state.rowHeights.push_back(int(std::lround(layout->lineAt(i).height())));
            }
        }
        const int topLine = reference_.verticalScrollBar()->value();
        state.top = topLine < int(state.rows.size()) ? state.rows[std::size_t(topLine)] : -1;
        const QRect caret = reference_.cursorRect();
        // Shown: at least half of it, as the reference may cut a row at an edge.
        state.caretShown =
            caret.center().y() >= 0 && caret.center().y() < reference_.viewport()->height();
        return state;
    }

    // Where a click puts the caret at character `unit` in each box; nullopt when either box
    // does not show it, or with `whole`, when the reference shows its row cut by an edge.
    std::optional<std::pair<QPoint, QPoint>> pointsOf(int unit, bool whole = false) {
        const std::string bytes = ours_.text();
        const std::vector<int> units = unitsOfBytes(bytes);
        const auto byte = std::lower_bound(units.begin(), units.end(), unit) - units.begin();
        const auto ours = textview::TextViewAccess::pointOf(ours_, std::size_t(byte));
        QTextCursor cursor(reference_.document());
        cursor.setPosition(std::clamp(unit, 0, reference_.document()->characterCount() - 1));
        const QRect rect = reference_.cursorRect(cursor);
        const QPoint theirs(rect.left() + rect.width() / 2, rect.center().y());
        if (!ours || !reference_.viewport()->rect().contains(theirs) ||
            !ours_.viewport()->rect().contains(*ours) ||
            (whole && !reference_.viewport()->rect().contains(rect))) {
            return std::nullopt;
        }
        return std::pair{*ours, theirs};
    }

  private:
    QWidget window_;
    textview::TextView ours_;
    Reference reference_;
};

}  // namespace conformance
