#include "accessibility.h"

#include <algorithm>
#include <utility>

#include "textview.h"

namespace textview {

namespace {

// Characters of the stretch around a change that are told again with it: the neighbours
// an edit can join into one character with what it brings (a CR before an LF, the lead
// and trail bytes of a sequence cut apart), so that what is told adds up to the new text.
constexpr std::size_t kJoinReach = 4;

// Drops what the removed and the inserted text have in common at their ends, at most the
// stretch told only for its neighbours: what is left is the change itself.
int trimCommon(QString& removed, QString& inserted, int before, int after) {
    int dropped = 0;
    while (dropped < before && !removed.isEmpty() && !inserted.isEmpty()) {
        // A character beyond the Basic Multilingual Plane is two units.
        const qsizetype units = removed.front().isHighSurrogate() && removed.size() > 1 ? 2 : 1;
        if (removed.left(units) != inserted.left(units)) {
            break;
        }
        removed.remove(0, units);
        inserted.remove(0, units);
        ++dropped;
    }
    for (int k = 0; k < after && !removed.isEmpty() && !inserted.isEmpty(); ++k) {
        const qsizetype units = removed.back().isLowSurrogate() && removed.size() > 1 ? 2 : 1;
        if (removed.right(units) != inserted.right(units)) {
            break;
        }
        removed.chop(units);
        inserted.chop(units);
    }
    return dropped;
}

QAccessible::UpdateHandler extraListener = nullptr;

int asInt(std::size_t characters) {
    return static_cast<int>(std::min<std::size_t>(characters, INT_MAX));
}

}  // namespace

QString TextView::readableText(std::size_t from, std::size_t to) const {
    const std::size_t fromByte = characters_.byteOf(from);
    const std::size_t toByte = characters_.byteOf(std::max(from, to));
    const std::string bytes = document_.text(fromByte, toByte);
    QString text;
    text.reserve(static_cast<qsizetype>(std::max(from, to) - from));
    for (std::size_t i = 0; i < bytes.size();) {
        // Every byte below 0x80 is itself in each code page the view decodes: a run of them
        // (but a CR, which may pair with an LF) is appended at once, so a long text is told
        // at the speed of a copy rather than a character at a time.
        std::size_t run = i;
        while (decoder_.asciiBytes() && run < bytes.size() &&
               static_cast<unsigned char>(bytes[run]) < 0x80 && bytes[run] != '\r') {
            ++run;
        }
        if (run > i) {
            text.append(QLatin1StringView(bytes.data() + i, static_cast<qsizetype>(run - i)));
            i = run;
            continue;
        }
        const Decoded d = decoder_.decode(bytes, i);
        i += d.length;
        if (d.valid && d.code == '\r' && i < bytes.size()) {
            const Decoded next = decoder_.decode(bytes, i);
            if (next.valid && next.code == '\n') {
                continue;  // the pair is one character, told as its LF
            }
        }
        // Not QString::fromUcs4, which drops a leading U+FEFF as a byte order mark.
        text += QChar::fromUcs4(d.valid ? d.code : 0xFFFD);
    }
    return text;
}

void TextView::tellInPieces(std::size_t from, std::size_t to, bool removal) {
    constexpr std::size_t piece = TextViewAccessible::kLongestTold;
    for (std::size_t k = 0; k < to - from; k += piece) {
        // A removal goes from the end back, so that the offset of each piece still holds in
        // the reader's copy when it is told.
        const std::size_t start = removal ? from + ((to - from - 1 - k) / piece) * piece : from + k;
        const QString text = readableText(start, std::min(to, start + piece));
        if (removal) {
            QAccessibleTextRemoveEvent event(this, asInt(start), text);
            TextViewAccessible::tell(event);
        } else {
            QAccessibleTextInsertEvent event(this, asInt(start), text);
            TextViewAccessible::tell(event);
        }
    }
}

void TextView::screenReaderWillChange(const textcore::DocumentChange& change) {
    const bool wholeText = std::exchange(reader_.wholeTextNext, false);
    reader_.pending = false;
    reader_.whole = false;
    reader_.removed.clear();
    if (!TextViewAccessible::listening()) {
        return;
    }
    const std::size_t total = characters_.count();
    // A character is at least one byte: the inserted bytes bound the new count.
    if (wholeText && (total > TextViewAccessible::kLongestTold ||
                      change.inserted > TextViewAccessible::kLongestTold)) {
        reader_.pending = true;
        reader_.whole = true;
        reader_.removed = readableText(0, std::min(total, TextViewAccessible::kHeadTold));
        return;
    }
    const std::size_t from = characters_.characterOf(change.at);
    const std::size_t to = characters_.characterOf(change.at + change.removed);
    const std::size_t oldTo = to + std::min(total - to, kJoinReach);
    reader_.pending = true;
    reader_.from = from - std::min(from, kJoinReach);
    reader_.behind = total - oldTo;
    reader_.sameBefore = static_cast<int>(from - reader_.from);
    reader_.sameAfter = static_cast<int>(oldTo - to);
    if (oldTo - reader_.from > TextViewAccessible::kLongestTold) {
        // Told now, while the text is still here: a copy kept for after the change would be
        // as long as the text. A reader's questions are answered only once it is done.
        tellInPieces(reader_.from, oldTo, true);
        return;
    }
    reader_.removed = readableText(reader_.from, oldTo);
}

void TextView::tellScreenReader(const textcore::DocumentChange* change) {
    if (change != nullptr) {
        characters_.apply(*change);
    }
    if (!TextViewAccessible::listening()) {
        reader_ = {};
        return;
    }
    if (change != nullptr && reader_.pending && reader_.whole) {
        reader_.pending = false;
        reader_.whole = false;
        const QString inserted =
            readableText(0, std::min(characters_.count(), TextViewAccessible::kHeadTold));
        QAccessibleTextUpdateEvent event(this, 0, std::exchange(reader_.removed, {}), inserted);
        TextViewAccessible::tell(event);
        reader_.caret = ToldReader::kNone;  // told again, for the reader to speak its line
    } else if (change != nullptr && reader_.pending) {
        reader_.pending = false;
        const std::size_t newTo = characters_.count() - reader_.behind;
        QString removed = std::move(reader_.removed);
        reader_.removed.clear();
        if (newTo - reader_.from > TextViewAccessible::kLongestTold) {
            if (!removed.isEmpty()) {
                QAccessibleTextRemoveEvent event(this, asInt(reader_.from), removed);
                TextViewAccessible::tell(event);
            }
            tellInPieces(reader_.from, newTo, false);
        } else {
            QString inserted = readableText(reader_.from, newTo);
            const int at = asInt(reader_.from) +
                           trimCommon(removed, inserted, reader_.sameBefore, reader_.sameAfter);
            if (!removed.isEmpty()) {
                QAccessibleTextRemoveEvent event(this, at, removed);
                TextViewAccessible::tell(event);
            }
            if (!inserted.isEmpty()) {
                QAccessibleTextInsertEvent event(this, at, inserted);
                TextViewAccessible::tell(event);
            }
        }
    }
    const std::size_t caret = characters_.characterOf(caret_);
    std::size_t selFrom = caret;
    std::size_t selTo = caret;
    if (anchor_ != caret_) {
        const std::size_t anchor = characters_.characterOf(anchor_);
        selFrom = std::min(caret, anchor);
        selTo = std::max(caret, anchor);
    }
    const bool selectionShown = selFrom != selTo || reader_.selectionFrom != reader_.selectionTo;
    if (selectionShown && (selFrom != reader_.selectionFrom || selTo != reader_.selectionTo)) {
        // Also when it was cleared: the reader says that the text is unselected.
        QAccessibleTextSelectionEvent selected(this, asInt(selFrom), asInt(selTo));
        selected.setCursorPosition(asInt(caret));
        TextViewAccessible::tell(selected);
    }
    reader_.selectionFrom = selFrom;
    reader_.selectionTo = selTo;
    if (caret != reader_.caret) {
        reader_.caret = caret;
        QAccessibleTextCursorEvent moved(this, asInt(caret));
        TextViewAccessible::tell(moved);
    }
}

namespace {

QAccessibleInterface* accessibleOf(const QString&, QObject* object) {
    if (auto* view = qobject_cast<TextView*>(object)) {
        return new TextViewAccessible(view);
    }
    return nullptr;
}

}  // namespace

TextViewAccessible::TextViewAccessible(TextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

void TextViewAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleOf);
        return true;
    }();
    (void)installed;
}

bool TextViewAccessible::listening() {
    return extraListener != nullptr || QAccessible::isActive();
}

void TextViewAccessible::setListener(QAccessible::UpdateHandler listener) {
    extraListener = listener;
}

void TextViewAccessible::tell(QAccessibleEvent& event) {
    if (extraListener != nullptr) {
        extraListener(&event);
    }
    QAccessible::updateAccessibility(&event);
}

TextView* TextViewAccessible::view() const {
    return static_cast<TextView*>(widget());
}

void* TextViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface*>(this);
    }
    if (type == QAccessible::EditableTextInterface) {
        return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextViewAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !view()->readOnly();
    state.readOnly = view()->readOnly();
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString TextViewAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) {
        return view()->readableText(0, view()->characters_.count());
    }
    return QAccessibleWidget::text(kind);
}

void TextViewAccessible::selection(int index, int* start, int* end) const {
    *start = *end = 0;
    if (index == 0 && view()->selLength() > 0) {
        TextView& v = *view();
        *start = asInt(v.characters_.characterOf(v.selStart()));
        *end = asInt(v.characters_.characterOf(v.selStart() + v.selLength()));
    }
}

int TextViewAccessible::selectionCount() const {
    return view()->selLength() > 0 ? 1 : 0;
}

void TextViewAccessible::addSelection(int start, int end) {
    setSelection(0, start, end);
}

void TextViewAccessible::removeSelection(int) {
    view()->setSelection(view()->caret_, view()->caret_);
}

void TextViewAccessible::setSelection(int, int start, int end) {
    TextView& v = *view();
    const auto byteOf = [&](int offset) {
        return v.characters_.byteOf(static_cast<std::size_t>(std::max(0, offset)));
    };
    v.setSelection(byteOf(start), byteOf(end));
}

int TextViewAccessible::cursorPosition() const {
    return asInt(view()->characters_.characterOf(view()->caret_));
}

void TextViewAccessible::setCursorPosition(int position) {
    setSelection(0, position, position);
}

QString TextViewAccessible::text(int start, int end) const {
    const int count = characterCount();
    if (end < 0 || end > count) {
        end = count;
    }
    start = std::clamp(start, 0, end);
    return view()->readableText(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
}

std::pair<int, int> TextViewAccessible::unitAt(int offset,
                                               QAccessible::TextBoundaryType type) const {
    TextView& v = *view();
    CharacterIndex& characters = v.characters_;
    const int count = characterCount();
    offset = std::clamp(offset, 0, count);
    if (type == QAccessible::CharBoundary) {
        return {offset, std::min(offset + 1, count)};  // a question a reader asks often
    }
    const std::size_t byte = characters.byteOf(static_cast<std::size_t>(offset));
    const auto inCharacters = [&](std::pair<std::size_t, std::size_t> bytes) {
        return std::pair<int, int>(asInt(characters.characterOf(bytes.first)),
                                   asInt(characters.characterOf(bytes.second)));
    };
    switch (type) {
        case QAccessible::WordBoundary: {
            // From a word's start to the next one's, as the caret steps by words.
            const std::size_t start =
                byte < v.length() ? v.previousWord(v.nextCharacter(byte)) : v.previousWord(byte);
            return inCharacters({start, std::max(v.nextWord(start), byte)});
        }
        case QAccessible::LineBoundary: {
            // The row on screen, as the reader's user sees it, with the break that ends it.
            const Row row = v.wrap_.rowAt(byte);
            return inCharacters({row.start, row.end});
        }
        case QAccessible::SentenceBoundary:
        case QAccessible::ParagraphBoundary:
            return inCharacters(v.lineAround(byte));
        case QAccessible::CharBoundary:
        case QAccessible::NoBoundary:
            break;
    }
    return {0, count};
}

QString TextViewAccessible::unitText(std::pair<int, int> unit, int* startOffset,
                                     int* endOffset) const {
    *startOffset = unit.first;
    *endOffset = unit.second;
    return text(unit.first, unit.second);
}

QString TextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
    return unitText(unitAt(offset, boundaryType), startOffset, endOffset);
}

QString TextViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const {
    const std::pair<int, int> here = unitAt(offset, boundaryType);
    if (here.first == 0) {
        return unitText({0, 0}, startOffset, endOffset);
    }
    return unitText(unitAt(here.first - 1, boundaryType), startOffset, endOffset);
}

QString TextViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const {
    const std::pair<int, int> here = unitAt(offset, boundaryType);
    const int count = characterCount();
    if (here.second >= count) {
        return unitText({count, count}, startOffset, endOffset);
    }
    return unitText(unitAt(here.second, boundaryType), startOffset, endOffset);
}

int TextViewAccessible::characterCount() const {
    return asInt(view()->characters_.count());
}

QRect TextViewAccessible::characterRect(int offset) const {
    TextView& v = *view();
    const std::size_t from = v.characters_.byteOf(static_cast<std::size_t>(std::max(0, offset)));
    const std::size_t to = v.characters_.byteOf(static_cast<std::size_t>(std::max(0, offset)) + 1);
    const Row row = v.wrap_.rowAt(from);
    const std::optional<int> index = v.screenRowOf(row);
    if (!index) {
        return {};  // a character off screen has no place on it
    }
    const std::string content = v.rowContent(row);
    const auto layout = v.layoutOf(row, content);
    const std::size_t at = from - row.start;
    const qreal left = layout->xOf(std::min(at, content.size()));
    // A line break or the end of the text: a blank's width behind the row's text.
    const qreal right = at < content.size() ? layout->xOf(std::min(to - row.start, content.size()))
                                            : left + v.widths_.advance(' ');
    const QRectF box(TextView::kMargin + std::min(left, right), *index * v.rowHeight_,
                     std::abs(right - left), v.rowHeight_);
    const QRect inViewport = box.toAlignedRect();
    return QRect(v.viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

int TextViewAccessible::offsetAtPoint(const QPoint& point) const {
    TextView& v = *view();
    const QPoint inViewport = v.viewport()->mapFromGlobal(point);
    if (!v.viewport()->rect().contains(inViewport)) {
        return -1;
    }
    return asInt(v.characters_.characterOf(v.offsetAt(inViewport)));
}

void TextViewAccessible::scrollToSubstring(int start, int end) {
    setSelection(0, start, end);
}

QString TextViewAccessible::attributes(int, int* start, int* end) const {
    // The box has one font: one run over the whole text (an empty run would make a reader
    // that speaks run by run drop the last character of a line). Names and values are
    // IAccessible2's, which Qt's bridge turns into AT-SPI's; a value must not be empty nor
    // hold ':' or ';', the bridge's separators.
    *start = 0;
    *end = characterCount();
    const TextView& v = *view();
    const QFont font = v.widths_.font();
    const auto rgb = [](const QColor& color) {
        return QStringLiteral("rgb(%1,%2,%3)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue());
    };
    QString family = font.family();
    family.remove(QLatin1Char(':')).remove(QLatin1Char(';'));
    QStringList attributes;
    if (!family.isEmpty()) {
        attributes << QStringLiteral("font-family:") + family;
    }
    attributes << QStringLiteral("font-size:%1pt").arg(font.pointSizeF())
               << QStringLiteral("font-weight:%1").arg(font.bold() ? 700 : 400)
               << QStringLiteral("font-style:") +
                      (font.italic() ? QStringLiteral("italic") : QStringLiteral("normal"))
               << QStringLiteral("text-underline-type:") +
                      (font.underline() ? QStringLiteral("single") : QStringLiteral("none"))
               << QStringLiteral("text-line-through-type:") +
                      (font.strikeOut() ? QStringLiteral("single") : QStringLiteral("none"))
               << QStringLiteral("color:") + rgb(v.textColor_)
               << QStringLiteral("background-color:") + rgb(v.palette().color(QPalette::Base));
    return attributes.join(QLatin1Char(';'));
}

void TextViewAccessible::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, {});
}

void TextViewAccessible::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

void TextViewAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    setSelection(0, startOffset, endOffset);
    view()->guarded(
        [&] { view()->replaceSelectionWithUnicode(text, textcore::Document::Undo::Step); });
}

}  // namespace textview
