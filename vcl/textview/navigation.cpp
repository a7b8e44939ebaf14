// Caret and selection: keys that move, the mouse that clicks and drags, and what a
// character and a word are in bytes that may not all be UTF-8.
#include <QApplication>
#include <QClipboard>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <utility>

#include "textview.h"

namespace textview {

namespace {

// How far a search for a character or word boundary looks: bounded, so that a key in a
// line of a hundred megabytes without a space costs the same as anywhere else.
constexpr std::size_t kCharacterWindow = 64;
constexpr std::size_t kWordWindow = 64 * 1024;

enum class Kind { Space, Word, Punctuation, Break };

// Where the blanks (spaces, tabs) that end a row's bytes begin; its size when there are none.
std::size_t trailingBlanks(const Decoder& decoder, const std::string& content) {
    std::size_t blanks = content.size();
    while (decoder.isBefore(content, blanks, ' ') || decoder.isBefore(content, blanks, '\t')) {
        blanks -= decoder.unitSize();
    }
    return blanks;
}

Kind kindOf(const Decoded& d) {
    if (!d.valid) {
        return Kind::Punctuation;
    }
    if (d.code == '\n' || d.code == '\r') {
        return Kind::Break;
    }
    if (d.code == ' ' || d.code == '\t') {
        return Kind::Space;
    }
    const QChar::Category category = QChar::category(d.code);
    if (QChar::isLetterOrNumber(d.code) || d.code == '_' ||
        (category >= QChar::Mark_NonSpacing && category <= QChar::Mark_Enclosing)) {
        return Kind::Word;
    }
    return Kind::Punctuation;
}

// Bytes [from, from + window.size()) decoded for QTextBoundaryFinder: valid characters as
// themselves, anything else as U+FFFD so that each such byte stays a character of its own.
struct Decoding {
    QString text;
    std::vector<std::size_t> byteOfIndex;  // text.size() + 1 entries, relative to `from`
};

Decoding decodeForBoundaries(const Decoder& decoder, std::string_view bytes, std::size_t begin) {
    Decoding out;
    for (std::size_t i = begin; i < bytes.size();) {
        const Decoded d = decoder.decode(bytes, i);
        const char32_t code = d.valid ? d.code : 0xFFFD;
        const QString unit = QString::fromUcs4(&code, 1);
        for (int k = 0; k < unit.size(); ++k) {
            out.byteOfIndex.push_back(i);
        }
        out.text += unit;
        i += d.length;
    }
    out.byteOfIndex.push_back(bytes.size());
    return out;
}

// UTF-16 and UTF-32: characters are whole units counted from the text's first byte, a
// surrogate pair one character and a CR LF pair of units one step, whatever the bytes would
// be in UTF-8; a byte-order mark at the start is no place for the caret. Typing, Enter and
// deleting then add and take whole units only, so no unit after the caret ever shifts.
std::size_t unitBoundary(const textcore::Document& document, const textcore::CodePage& page,
                         std::size_t offset) {
    const std::size_t width = page.unitSize();
    const std::size_t length = document.length();
    std::string mark;
    page.encode(0xFEFF, mark);
    if (offset < mark.size() && document.text(0, std::min(length, mark.size())) == mark) {
        return mark.size();
    }
    // A cut unit at the end stays the last bytes: the caret goes before it.
    offset = std::min(offset, length);
    const std::size_t at = offset - offset % width;
    if (at < width) {
        return at;
    }
    // Behind a unit that starts a pair with the one at `at` (a surrogate pair, CR LF): back.
    const std::string bytes = document.text(at - width, std::min(length, at + width));
    if (page.decode(bytes, 0).length > width || std::string_view(bytes) == page.lineBreak()) {
        return at - width;
    }
    return at;
}

}  // namespace

std::size_t TextView::boundaryAt(std::size_t offset) const {
    if (decoder_.codePage().unitSize() > 1) {
        return unitBoundary(document_, decoder_.codePage(), offset);
    }
    const std::size_t length = document_.length();
    offset = std::min(offset, length);
    if (offset == 0 || offset == length) {
        return offset;
    }
    // A character holding `offset` starts at most 3 bytes before it and ends at most 3 after.
    const std::size_t from = offset > 3 ? offset - 3 : 0;
    const std::string bytes = document_.text(from, std::min(length, offset + 4));
    const std::size_t at = offset - from;
    if (bytes[at - 1] == '\r' && bytes[at] == '\n') {
        return offset - 1;
    }
    return from + decoder_.characterStart(bytes, at);
}

// The next caret position: over a whole combined character, a CR LF as one.
std::size_t TextView::nextCharacter(std::size_t offset) const {
    const std::size_t length = document_.length();
    const std::size_t unit = decoder_.unitSize();
    if (unit > 1) {
        offset = boundaryAt(offset);
    }
    if (offset >= length) {
        return length;
    }
    const std::string bytes = document_.text(offset, std::min(length, offset + kCharacterWindow));
    if (decoder_.is(bytes, 0, '\r') && decoder_.is(bytes, unit, '\n')) {
        return offset + 2 * unit;
    }
    const Decoded first = decoder_.decode(bytes, 0);
    // The single-byte code pages have no combining characters: a byte is a character.
    if (!first.valid || first.code == '\n' || first.code == '\r' || decoder_.singleByte()) {
        return offset + first.length;
    }
    const Decoding decoded = decodeForBoundaries(decoder_, bytes, 0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, decoded.text);
    finder.setPosition(0);
    const qsizetype next = finder.toNextBoundary();
    if (next <= 0) {
        return offset + first.length;
    }
    // Never past a line break or an invalid byte: both end any combined character.
    std::size_t end = decoded.byteOfIndex[static_cast<std::size_t>(next)];
    for (std::size_t i = first.length; i < end;) {
        const Decoded d = decoder_.decode(bytes, i);
        if (!d.valid || d.code == '\r' || d.code == '\n') {
            end = i;
            break;
        }
        i += d.length;
    }
    return offset + std::max<std::size_t>(end, first.length);
}

std::size_t TextView::previousCharacter(std::size_t offset) const {
    if (offset == 0) {
        return 0;
    }
    const std::size_t unit = decoder_.unitSize();
    if (unit > 1) {
        // Never before a byte-order mark, never between the halves of a unit.
        const std::size_t at = boundaryAt(offset);
        if (at < offset || at == boundaryAt(0)) {
            return at;
        }
    }
    const std::size_t from = offset > kCharacterWindow ? offset - kCharacterWindow : 0;
    const std::string bytes = document_.text(from, offset);
    const std::size_t n = bytes.size();
    if (decoder_.isBefore(bytes, n - unit, '\r') && decoder_.isBefore(bytes, n, '\n')) {
        return offset - 2 * unit;
    }
    if (decoder_.isBefore(bytes, n, '\n') || decoder_.isBefore(bytes, n, '\r') ||
        decoder_.singleByte()) {
        return offset - unit;
    }
    // Decode from the last line start in the window, or from its first character start.
    const std::size_t lineFeed = decoder_.findLastLineFeed(bytes, n);
    std::size_t begin = lineFeed == std::string::npos ? 0 : lineFeed + unit;
    if (begin == 0 && from > 0 && decoder_.asciiBytes()) {
        for (int k = 0;
             k < 3 && begin < n && (static_cast<unsigned char>(bytes[begin]) & 0xC0) == 0x80; ++k) {
            ++begin;
        }
    }
    const std::size_t last = decoder_.characterStart(bytes, n - 1);
    if (!decoder_.decode(bytes, last).valid || last < begin) {
        return from + last;
    }
    const Decoding decoded = decodeForBoundaries(decoder_, bytes, begin);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, decoded.text);
    finder.setPosition(decoded.text.size());
    const qsizetype before = finder.toPreviousBoundary();
    std::size_t start = before >= 0 ? decoded.byteOfIndex[static_cast<std::size_t>(before)] : last;
    // An invalid byte inside what the finder saw as one character ends it.
    for (std::size_t i = start; i < last;) {
        const Decoded d = decoder_.decode(bytes, i);
        if (!d.valid) {
            start = i + d.length;
        }
        i += d.length;
    }
    return from + std::min(start, last);
}

// Backspace takes one code point (the last mark of a combined character first), a CR LF
// as one.
std::size_t TextView::previousCodePoint(std::size_t offset) const {
    if (offset == 0) {
        return 0;
    }
    if (decoder_.unitSize() > 1) {
        return boundaryAt(offset - 1);
    }
    const std::size_t from = offset > 4 ? offset - 4 : 0;
    const std::string bytes = document_.text(from, offset);
    const std::size_t n = bytes.size();
    if (n >= 2 && bytes[n - 2] == '\r' && bytes[n - 1] == '\n') {
        return offset - 2;
    }
    return from + decoder_.characterStart(bytes, n - 1);
}

// Ctrl+Right: behind the word (or run of punctuation) and the blanks after it; a line
// break is a stop of its own.
std::size_t TextView::nextWord(std::size_t offset) const {
    const std::size_t length = document_.length();
    const std::string bytes = document_.text(offset, std::min(length, offset + kWordWindow));
    std::size_t i = 0;
    if (i < bytes.size() && (decoder_.is(bytes, i, '\r') || decoder_.is(bytes, i, '\n'))) {
        return nextCharacter(offset);
    }
    if (i < bytes.size()) {
        const Kind kind = kindOf(decoder_.decode(bytes, 0));
        if (kind != Kind::Space) {
            while (i < bytes.size()) {
                const Decoded d = decoder_.decode(bytes, i);
                if (kindOf(d) != kind) {
                    break;
                }
                i += d.length;
            }
        }
    }
    while (i < bytes.size()) {
        const Decoded d = decoder_.decode(bytes, i);
        if (kindOf(d) != Kind::Space) {
            break;
        }
        i += d.length;
    }
    // The window may end inside a character; the step ends before it then.
    return boundaryAt(offset + i);
}

// Ctrl+Left: to the start of the word before the caret, over the blanks between.
std::size_t TextView::previousWord(std::size_t offset) const {
    const std::size_t from = offset > kWordWindow ? offset - kWordWindow : 0;
    const std::string bytes = document_.text(from, offset);
    std::size_t i = bytes.size();
    const auto before = [&](std::size_t at) {
        return decoder_.decode(bytes, decoder_.characterStart(bytes, at - 1));
    };
    while (i > 0 && kindOf(before(i)) == Kind::Space) {
        i = decoder_.characterStart(bytes, i - 1);
    }
    if (i == 0) {
        return boundaryAt(from);  // the window may start inside a character
    }
    if (kindOf(before(i)) == Kind::Break) {
        return i == bytes.size() ? previousCharacter(offset) : from + i;
    }
    const Kind kind = kindOf(before(i));
    while (i > 0 && kindOf(before(i)) == kind) {
        i = decoder_.characterStart(bytes, i - 1);
    }
    return boundaryAt(from + i);
}

// The word or run of punctuation a double click falls on.
std::pair<std::size_t, std::size_t> TextView::wordAround(std::size_t offset) const {
    const std::size_t length = document_.length();
    const std::size_t from = offset > kWordWindow / 2 ? offset - kWordWindow / 2 : 0;
    const std::size_t to = std::min(length, offset + kWordWindow / 2);
    const std::string bytes = document_.text(from, to);
    std::size_t at = offset - from;
    const bool lineEnd =
        at >= bytes.size() || decoder_.is(bytes, at, '\r') || decoder_.is(bytes, at, '\n');
    if (lineEnd && (at == 0 || decoder_.isBefore(bytes, at, '\n'))) {
        return {offset, offset};
    }
    Kind kind = lineEnd ? Kind::Break : kindOf(decoder_.decode(bytes, at));
    // On blanks and at a line end the word before the blanks is meant (the reference's rule):
    // a click on the right half of a word's last letter lands behind it. Blanks that start
    // or end a line hold no word: nothing is selected there.
    if (kind == Kind::Space || kind == Kind::Break) {
        const auto kindBefore = [&](std::size_t i) {
            return kindOf(decoder_.decode(bytes, decoder_.characterStart(bytes, i - 1)));
        };
        if (lineEnd && kindBefore(at) == Kind::Space) {
            return {offset, offset};
        }
        std::size_t blanks = at;
        while (blanks > 0 && kindBefore(blanks) == Kind::Space) {
            blanks = decoder_.characterStart(bytes, blanks - 1);
        }
        if (blanks == 0 || decoder_.isBefore(bytes, blanks, '\n')) {
            return {from + blanks, from + blanks};
        }
        at = decoder_.characterStart(bytes, blanks - 1);
        kind = kindOf(decoder_.decode(bytes, at));
    }
    std::size_t start = at;
    while (start > 0) {
        const std::size_t before = decoder_.characterStart(bytes, start - 1);
        if (kindOf(decoder_.decode(bytes, before)) != kind) {
            break;
        }
        start = before;
    }
    std::size_t end = at;
    while (end < bytes.size()) {
        const Decoded d = decoder_.decode(bytes, end);
        if (kindOf(d) != kind) {
            break;
        }
        end += d.length;
    }
    // A run longer than the window ends at its edges, at a character's start.
    return {boundaryAt(from + start), boundaryAt(from + end)};
}

std::pair<std::size_t, std::size_t> TextView::lineAround(std::size_t offset) const {
    const std::size_t line = document_.lineOf(offset);
    // The first line of UTF-16 or UTF-32 starts after its byte-order mark.
    return {boundaryAt(document_.lineStart(line)), document_.lineStart(line + 1)};
}

void TextView::moveCaret(std::size_t offset, bool extend, bool atRowEnd, bool show) {
    desiredX_ = -1;  // any move but a vertical one forgets the x (navigate keeps it)
    offset = boundaryAt(offset);
    anchor_ = extend ? boundaryAt(anchor_) : offset;
    caret_ = offset;
    caretAtRowEnd_ = atRowEnd;
    if (show) {
        ensureCaretVisible();
    } else {
        repaintChanged();
    }
    resetBlink();
    if (extend) {
        offerPrimarySelection();
    }
    updateMicroFocus();
    tellScreenReader(nullptr);
}

// The caret `rows` screen rows down (up when negative) at the remembered x.
std::size_t TextView::verticalTarget(long rows, bool& atRowEnd) {
    Row row = caretRow();
    const std::string here = rowContent(row);
    if (desiredX_ < 0) {
        desiredX_ = layoutOf(row, here)->xOf(caret_ - row.start);
    }
    // Past the first or the last row the caret stays in it, at the same x.
    for (long i = 0; i < std::abs(rows); ++i) {
        const Row next = rows > 0 ? wrap_.next(row) : wrap_.previous(row);
        if (next == row) {
            break;
        }
        row = next;
    }
    const std::string content = rowContent(row);
    const auto layout = layoutOf(row, content);
    const std::size_t byte = layout->byteAtX(desiredX_);
    if (byte == content.size() || onWrappingBlanks(row, content, *layout, desiredX_) ||
        onBlankPastTheEdge(row, content, *layout, byte)) {
        return rowEnd(row, content, atRowEnd);  // behind the text: where End would go
    }
    atRowEnd = false;
    return row.start + byte;
}

// Is `x` on the blanks a row wraps after? They count as behind the row's text, as in the
// edit box people know, whose row ends where they start.
bool TextView::onWrappingBlanks(const Row& row, const std::string& content, const RowLayout& layout,
                                qreal x) const {
    if (x <= 0 || row.start + content.size() != row.end || row.end >= document_.length()) {
        return false;
    }
    const std::size_t blanks = trailingBlanks(decoder_, content);
    return blanks < content.size() && x >= layout.xOf(blanks);
}

// Is the character at `byte` one of the blanks that end the text, reaching past the right
// edge? Nothing of the row is shown right of the edge, so x there is behind its text (the
// reference's rule; before a line break it keeps such a blank's left half before it).
bool TextView::onBlankPastTheEdge(const Row& row, const std::string& content,
                                  const RowLayout& layout, std::size_t byte) const {
    return byte < content.size() && row.start + content.size() >= document_.length() &&
           byte >= trailingBlanks(decoder_, content) &&
           layout.xOf(byte + decoder_.unitSize()) > wrapWidth();
}

// The end of a row as End and a click behind its text find it: on a row that wraps after a
// blank, before that blank, so that typed text joins the row's last word rather than the
// next row's first.
std::size_t TextView::rowEnd(const Row& row, const std::string& content, bool& atRowEnd) const {
    const std::size_t end = row.start + content.size();
    atRowEnd = end == row.end && end < document_.length();  // a soft break
    if (atRowEnd && trailingBlanks(decoder_, content) < content.size()) {
        atRowEnd = false;
        return end - decoder_.unitSize();
    }
    return end;
}

// Keys that move the caret, with Shift to extend the selection. True when it was one.
bool TextView::navigate(QKeyEvent* event) {
    using K = QKeySequence;
    struct Move {
        K::StandardKey move;
        K::StandardKey select;
        int what;
    };
    static const Move moves[] = {
        {K::MoveToNextChar, K::SelectNextChar, 0},
        {K::MoveToPreviousChar, K::SelectPreviousChar, 1},
        {K::MoveToNextWord, K::SelectNextWord, 2},
        {K::MoveToPreviousWord, K::SelectPreviousWord, 3},
        {K::MoveToNextLine, K::SelectNextLine, 4},
        {K::MoveToPreviousLine, K::SelectPreviousLine, 5},
        {K::MoveToNextPage, K::SelectNextPage, 6},
        {K::MoveToPreviousPage, K::SelectPreviousPage, 7},
        {K::MoveToStartOfLine, K::SelectStartOfLine, 8},
        {K::MoveToEndOfLine, K::SelectEndOfLine, 9},
        {K::MoveToStartOfDocument, K::SelectStartOfDocument, 10},
        {K::MoveToEndOfDocument, K::SelectEndOfDocument, 11},
    };
    const Move* found = nullptr;
    bool extend = false;
    for (const Move& move : moves) {
        if (event->matches(move.move) || event->matches(move.select)) {
            found = &move;
            extend = event->matches(move.select);
            break;
        }
    }
    if (found == nullptr) {
        return false;
    }
    const bool vertical = found->what >= 4 && found->what <= 7;
    const bool selected = anchor_ != caret_;
    bool atRowEnd = false;
    // Up in the first row or Down in the last moves nothing, not even the selection; with
    // Shift it selects to the start or the end of the text.
    if (vertical) {
        const Row row = caretRow();
        const bool down = found->what == 4 || found->what == 6;
        if ((down ? wrap_.next(row) : wrap_.previous(row)) == row) {
            if (extend) {
                moveCaret(down ? document_.length() : 0, true);
            } else {
                ensureCaretVisible();
            }
            return true;
        }
    }
    std::size_t target = caret_;
    switch (found->what) {
        case 0:
            target = selected && !extend ? std::max(anchor_, caret_) : nextCharacter(caret_);
            break;
        case 1:
            target = selected && !extend ? std::min(anchor_, caret_) : previousCharacter(caret_);
            break;
        case 2:
            target = nextWord(caret_);
            break;
        case 3:
            target = previousWord(caret_);
            break;
        case 4:
        case 5:
            target = verticalTarget(found->what == 4 ? 1 : -1, atRowEnd);
            break;
        case 6:
        case 7: {
            // The text moves by the rows that were wholly shown and the caret keeps its place
            // on the screen.
            const long page = pageRows();
            const long rows = found->what == 6 ? page : -page;
            target = verticalTarget(rows, atRowEnd);
            scrollRows(rows);
            break;
        }
        case 8:
            target = caretRow().start;
            break;
        case 9: {
            const Row row = caretRow();
            target = rowEnd(row, rowContent(row), atRowEnd);
            break;
        }
        case 10:
            target = 0;
            break;
        case 11:
            target = document_.length();
            break;
    }
    const qreal goal = desiredX_;
    moveCaret(target, extend, atRowEnd);
    if (vertical) {
        desiredX_ = goal;  // Up, Down and the page keys keep the x they started from
    }
    return true;
}

std::size_t TextView::offsetAt(const QPoint& point, bool* atRowEnd) const {
    Row row = topRow();
    if (point.y() < 0) {
        row = wrap_.previous(row);
    }
    for (int y = rowHeight_; y <= point.y(); y += rowHeight_) {
        const Row after = wrap_.next(row);
        if (after == row) {
            break;
        }
        row = after;
    }
    const std::string content = rowContent(row);
    const auto layout = layoutOf(row, content);
    const qreal x = point.x() - 2;
    std::size_t byte = layout->byteAtX(x);
    // On the blanks that end a wrapped row a click goes where End goes, before the last of
    // them: the reference's row ends where its blanks start.
    if (onWrappingBlanks(row, content, *layout, x) ||
        onBlankPastTheEdge(row, content, *layout, byte)) {
        byte = content.size();
    }
    bool behind = false;
    const std::size_t offset =
        byte == content.size() ? rowEnd(row, content, behind) : row.start + byte;
    if (atRowEnd != nullptr) {
        *atRowEnd = behind;
    }
    // Rows of UTF-16 and UTF-32 are still drawn byte by byte: a click or a drop goes to the
    // unit it hit.
    return decoder_.codePage().unitSize() > 1 ? boundaryAt(offset) : offset;
}

void TextView::mousePressEvent(QMouseEvent* event) {
    guarded([&] {
        const QPoint point = event->position().toPoint();
        if (event->button() == Qt::MiddleButton) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            if (!readOnly_ && clipboard->supportsSelection()) {
                moveCaret(offsetAt(point), false);
                insertFromMime(clipboard->mimeData(QClipboard::Selection));
            }
            return;
        }
        if (event->button() != Qt::LeftButton) {
            return;
        }
        if (preedit_) {
            // The click ends the composition where it was typed, and what was composed is
            // kept, as the edit boxes people know keep it (also for a press in the
            // selection, which moves no caret): committed here, then the method is told to
            // forget it, so no platform can commit it a second time.
            const QString composed = std::exchange(preedit_, std::nullopt)->text;
            QGuiApplication::inputMethod()->reset();
            if (!composed.isEmpty()) {
                replaceSelectionWithUnicode(composed, textcore::Document::Undo::Typing);
            }
            repaintChanged();
        }
        bool atRowEnd = false;
        const std::size_t offset = offsetAt(point, &atRowEnd);
        desiredX_ = -1;
        const bool triple =
            lastDoubleClick_.isValid() &&
            lastDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
            (point - pressPoint_).manhattanLength() < QApplication::startDragDistance();
        pressPoint_ = point;
        // Only the press right after a double click can be its third click.
        lastDoubleClick_.invalidate();
        if (triple) {
            dragUnit_ = Unit::Line;
            dragOrigin_ = lineAround(offset);
            anchor_ = dragOrigin_.first;
            moveCaret(dragOrigin_.second, true);
            mouseSelecting_ = true;
            return;
        }
        const std::size_t from = selStart();
        const std::size_t to = from + selLength();
        if (!(event->modifiers() & Qt::ShiftModifier) && from < to && offset >= from &&
            offset < to) {
            maybeDrag_ = true;  // a press in the selection may start dragging it
            return;
        }
        dragUnit_ = Unit::Character;
        mouseSelecting_ = true;
        moveCaret(offset, event->modifiers() & Qt::ShiftModifier, atRowEnd);
    });
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    guarded([&] {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        lastDoubleClick_.start();
        pressPoint_ = event->position().toPoint();  // where a third click must land
        maybeDrag_ = false;
        dragUnit_ = Unit::Word;
        dragOrigin_ = wordAround(offsetAt(event->position().toPoint()));
        anchor_ = dragOrigin_.first;
        moveCaret(dragOrigin_.second, true);
        mouseSelecting_ = true;
    });
}

// The text stays where it is: a pointer in the row cut by the bottom edge selects into it
// without scrolling, and outside the box the timer scrolls (autoScroll).
void TextView::extendByMouse(const QPoint& point) {
    bool atRowEnd = false;
    const std::size_t offset = offsetAt(point, &atRowEnd);
    constexpr bool kShow = false;
    if (dragUnit_ == Unit::Character) {
        moveCaret(offset, true, atRowEnd, kShow);
        return;
    }
    const auto around = dragUnit_ == Unit::Word ? wordAround(offset) : lineAround(offset);
    if (around.first < dragOrigin_.first) {
        anchor_ = dragOrigin_.second;
        moveCaret(around.first, true, false, kShow);
    } else {
        anchor_ = dragOrigin_.first;
        moveCaret(std::max(around.second, dragOrigin_.second), true, false, kShow);
    }
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    guarded([&] {
        const QPoint point = event->position().toPoint();
        if (maybeDrag_ && (event->buttons() & Qt::LeftButton) &&
            (point - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            maybeDrag_ = false;
            startDrag();
            return;
        }
        if (!mouseSelecting_ || !(event->buttons() & Qt::LeftButton)) {
            return;
        }
        const int height = viewport()->height();
        const int outside = point.y() < 0 ? point.y() : std::max(0, point.y() - height + 1);
        autoScroll(point, outside);
        // Outside the box the selection reaches to the row at its edge; the timer goes on.
        extendByMouse(QPoint(point.x(), std::clamp(point.y(), 0, height - 1)));
    });
}

// Scrolls on a timer while a drag holds the pointer `distance` pixels above (negative) or
// below the box, faster the farther out it is; stops at 0.
void TextView::autoScroll(const QPoint& point, int distance) {
    autoScrollPoint_ = point;
    if (distance == 0) {
        autoScroll_.stop();
        return;
    }
    autoScroll_.setInterval(std::clamp(100 - 2 * std::abs(distance), 10, 100));
    if (!autoScroll_.isActive()) {
        autoScroll_.start();
    }
}

void TextView::autoScrollStep() {
    const int height = viewport()->height();
    const bool up = autoScrollPoint_.y() < height / 2;
    scrollRows(up ? -1 : 1);
    const QPoint edge(autoScrollPoint_.x(), up ? 0 : height - 1);
    if (mouseSelecting_) {
        extendByMouse(edge);
    } else if (dropCaret_ != static_cast<std::size_t>(-1)) {
        dropCaret_ = offsetAt(edge);
        repaintChanged();
    } else {
        autoScroll_.stop();
    }
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    guarded([&] {
        autoScroll_.stop();
        if (maybeDrag_) {
            // A click in the selection without a drag puts the caret there.
            maybeDrag_ = false;
            bool atRowEnd = false;
            const std::size_t offset = offsetAt(event->position().toPoint(), &atRowEnd);
            moveCaret(offset, false, atRowEnd);
        }
        if (mouseSelecting_) {
            mouseSelecting_ = false;
            offerPrimarySelection();
        }
    });
}

}  // namespace textview
