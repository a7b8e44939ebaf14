#include "textview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace textview {

namespace {

// Idle wrapping works in slices this long, so input is never kept waiting.
constexpr qint64 kSliceMs = 4;

}  // namespace

TextView::TextView(QWidget* parent)
    : QAbstractScrollArea(parent), wrap_(document_, widths_, decoder_) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    // The paint fills every pixel it is asked for: nothing beneath needs painting first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    document_.addWillChangeListener(
        [this](const textcore::DocumentChange& change) { screenReaderWillChange(change); });
    document_.addListener([this](const textcore::DocumentChange& change) { onChange(change); });
    connect(&blink_, &QTimer::timeout, this, [this] {
        caretOn_ = !caretOn_;
        repaintChanged();  // the caret is part of its row's look
    });
    idle_.setSingleShot(true);
    idle_.setInterval(0);
    connect(&idle_, &QTimer::timeout, this, [this] { wrapInIdleTime(); });
    connect(&autoScroll_, &QTimer::timeout, this, [this] { guarded([&] { autoScrollStep(); }); });
    setFont(TFont{});
    TextViewAccessible::install();
}

TextView::~TextView() = default;

void TextView::forEachPiece(std::size_t from, std::size_t to,
                            const std::function<bool(std::string_view)>& piece) const {
    document_.forEachPiece(from, to, piece);
}

std::size_t TextView::find(std::string_view pattern) const {
    // In UTF-16 and UTF-32 the bytes of a phrase may also stand across two characters:
    // only a match that starts a unit is the phrase.
    const std::size_t unit = decoder_.unitSize();
    for (std::size_t from = 0;;) {
        const std::size_t found = document_.find(pattern, from);
        if (found == textcore::Document::npos) {
            return std::string::npos;
        }
        if (found % unit == 0) {
            return found;
        }
        from = found + 1;
    }
}

void TextView::store(std::string text) {
    keepPrimarySelection();
    reader_.wholeTextNext = true;
    document_.replaceAll(std::move(text));
    reader_.wholeTextNext = false;  // in case nothing changed
    top_ = 0;
    anchor_ = caret_ = boundaryAt(0);  // after a byte-order mark
    caretAtRowEnd_ = false;
    desiredX_ = -1;
    preedit_.reset();
    updateScrollBar();
    repaintChanged();
    tellScreenReader(nullptr);
}

void TextView::storeIn(std::string text, const textcore::CodePage& codePage) {
    if (&codePage != &decoder_.codePage()) {
        // The old text goes first, told to a reader in its own code page; the new one is
        // then counted and laid out once, in its own.
        reader_.wholeTextNext = true;
        document_.replaceAll(std::string());
        reader_.wholeTextNext = false;
        useCodePage(codePage);
    }
    store(std::move(text));
}

void TextView::useCodePage(const textcore::CodePage& codePage) {
    decoder_ = Decoder(codePage);
    const std::string_view lineBreak = codePage.lineBreak();
    document_.setLineFeed(lineBreak.substr(lineBreak.size() / 2));
    // The same bytes are other characters now: other widths, other rows.
    layouts_.clear();
    preedit_.reset();
}

void TextView::setCodePage(const textcore::CodePage& codePage) {
    if (&codePage == &decoder_.codePage()) {
        return;
    }
    // The same bytes are other characters: for a reader, the whole text goes and comes.
    const textcore::DocumentChange whole{0, length(), length()};
    reader_.wholeTextNext = true;
    screenReaderWillChange(whole);
    useCodePage(codePage);
    // Bytes that were characters of their own may be parts of one character now: no kept
    // position may stay inside one, or typing there would split it.
    for (std::size_t* kept : {&anchor_, &caret_, &dragOrigin_.first, &dragOrigin_.second}) {
        *kept = boundaryAt(*kept);
    }
    // Lines and pieces end elsewhere when the units are of another size.
    wrap_.reset();
    relayout();
    tellScreenReader(&whole);
}

void TextView::onChange(const textcore::DocumentChange& change) {
    wrap_.apply(change);
    // Positions behind the change move with the text; positions inside it go to its start.
    // Then each goes to a character boundary: the bytes on both sides of the change may
    // have become one character around it.
    const auto moved = [&](std::size_t offset) {
        if (offset >= change.at + change.removed) {
            return offset - change.removed + change.inserted;
        }
        return std::min(offset, change.at);
    };
    for (std::size_t* kept : {&anchor_, &caret_, &dragOrigin_.first, &dragOrigin_.second}) {
        *kept = boundaryAt(moved(*kept));
    }
    if (dropCaret_ != static_cast<std::size_t>(-1)) {
        dropCaret_ = boundaryAt(moved(dropCaret_));
    }
    // A row start is a character start already. Text inserted right at the top row's start
    // is shown there (an undo that brings back the start of the text shows it), as in the
    // reference, whose top stays the same line.
    const bool insertedAtTop = change.removed == 0 && change.at == top_;
    top_ = wrap_.rowAt(insertedAtTop ? top_ : moved(top_)).start;
    scheduleWrapping();
    repaintChanged();
    tellScreenReader(&change);
}

void TextView::setSelection(std::size_t start, std::size_t end) {
    const std::size_t length = document_.length();
    // A position inside a character or between CR and LF is moved to the character's
    // start (of a combined character, as a step back finds it). A position between two
    // characters stays, as the caret may stand there (Backspace takes one mark at a time).
    const auto snap = [&](std::size_t offset) {
        const std::size_t boundary = boundaryAt(offset);
        if (boundary == offset || boundary >= length) {
            return boundary;
        }
        return std::min(boundary, previousCharacter(nextCharacter(boundary)));
    };
    anchor_ = snap(start);
    // An end inside the combined character that the start stands in snaps further back than
    // the start: the selection stays on the side it was asked for, and empty.
    const std::size_t caret = snap(end);
    moveCaret(end >= start ? std::max(caret, anchor_) : std::min(caret, anchor_), true);
}

void TextView::setFont(const TFont& font) {
    QFont shown = font.toQFont();
    // The height is pixels at the design resolution; points keep the size on any screen.
    shown.setPointSizeF(font.PointSize());
    widths_.setFont(shown);
    textColor_ = font.qColor();
    rowHeight_ = std::max(1, static_cast<int>(std::ceil(QFontMetricsF(shown).lineSpacing())));
    layouts_.clear();
    relayout();
}

void TextView::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    preedit_.reset();
    repaintChanged();
}

void TextView::setWordWrap(bool wrap) {
    wordWrap_ = wrap;
    relayout();
}

void TextView::setVerticalScrollBar(bool shown) {
    setVerticalScrollBarPolicy(shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

// Everything wraps anew (font, width); the top row stays where it is in the text.
void TextView::relayout() {
    wrap_.setWidth(wordWrap_ ? wrapWidth() : 0);
    wrap_.rewrapAll();
    top_ = wrap_.rowAt(top_).start;
    scheduleWrapping();
    updateScrollBar();
    repaintAll();
}

qreal TextView::wrapWidth() const {
    // The caret may stand behind the last character of a full row.
    return std::max(8, viewport()->width() - 2 * kMargin - 1);
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (wordWrap_ && wrapWidth() != qreal(0)) {
        wrap_.setWidth(wrapWidth());
        top_ = wrap_.rowAt(top_).start;
        scheduleWrapping();
    }
    updateScrollBar();
}

void TextView::scheduleWrapping() {
    if (!wrap_.allWrapped() && !idle_.isActive()) {
        idle_.start();
    }
}

void TextView::wrapInIdleTime() {
    QElapsedTimer clock;
    clock.start();
    const bool more = wrap_.wrapSome(clock, kSliceMs);
    updateScrollBar();
    if (more) {
        idle_.start();
    }
}

int TextView::pageRows() const {
    return std::max(1, viewport()->height() / rowHeight_);
}

// The scroll bar counts rows: exact where the text is wrapped, estimated elsewhere. The
// view itself holds on to the top row's offset, so a changed estimate only moves the thumb.
void TextView::updateScrollBar() {
    clampTop();
    QScrollBar* bar = verticalScrollBar();
    const std::size_t rows = wrap_.rowCount();
    const std::size_t page = static_cast<std::size_t>(pageRows());
    const std::size_t last = rows > page ? rows - page : 0;
    const auto most = static_cast<std::size_t>(barMost_);
    barScale_ = last / most + (last % most != 0 ? 1 : 0);
    barScale_ = std::max<std::size_t>(barScale_, 1);
    const int maximum = static_cast<int>(last / barScale_);
    syncingBar_ = true;
    bar->setRange(0, maximum);
    bar->setPageStep(static_cast<int>(std::max<std::size_t>(page / barScale_, 1)));
    bar->setSingleStep(1);
    bar->setValue(
        static_cast<int>(std::min<std::size_t>(wrap_.indexOf(top_) / barScale_, maximum)));
    // Greyed while the whole text fits, as a designed-in scroll bar is.
    bar->setEnabled(maximum > 0);
    syncingBar_ = false;
}

// A box never shows less text than fits below its top row while there is text above it:
// whatever moved the top (a page key, a deletion, an undo, a taller window), the last row
// stays at the bottom. Walks at most a screen of rows, from the top down, and back up only
// when the text ends on screen.
void TextView::clampTop() {
    const int page = pageRows();
    Row row = topRow();
    int shown = 1;
    for (; shown < page; ++shown) {
        const Row after = wrap_.next(row);
        if (after == row) {
            break;
        }
        row = after;
    }
    Row first = topRow();
    for (; shown < page; ++shown) {
        const Row before = wrap_.previous(first);
        if (before == first) {
            break;
        }
        first = before;
    }
    top_ = first.start;
}

void TextView::scrollContentsBy(int, int) {
    if (syncingBar_) {
        return;
    }
    const int value = verticalScrollBar()->value();
    if (value == verticalScrollBar()->maximum() && value > 0) {
        // The end of the bar is the end of the text, whatever the estimates say.
        Row row = wrap_.rowAt(document_.length());
        for (int i = 1; i < pageRows(); ++i) {
            row = wrap_.previous(row);
        }
        top_ = row.start;
    } else {
        top_ = wrap_.rowByIndex(static_cast<std::size_t>(value) * barScale_).start;
    }
    repaintChanged();
}

void TextView::scrollRows(long rows) {
    Row row = topRow();
    for (long i = 0; i < std::abs(rows); ++i) {
        row = rows > 0 ? wrap_.next(row) : wrap_.previous(row);
    }
    top_ = row.start;
    updateScrollBar();
    repaintChanged();
}

Row TextView::topRow() const {
    return wrap_.rowAt(top_);
}

std::size_t TextView::firstVisibleOffset() const {
    return topRow().start;
}

std::string TextView::rowContent(const Row& row) const {
    std::string bytes = document_.text(row.start, row.end);
    const std::size_t unit = decoder_.unitSize();
    if (decoder_.isBefore(bytes, bytes.size(), '\n')) {
        bytes.resize(bytes.size() - unit);
        if (decoder_.isBefore(bytes, bytes.size(), '\r')) {
            bytes.resize(bytes.size() - unit);
        }
    }
    return bytes;
}

std::shared_ptr<const RowLayout> TextView::layoutOf(const Row& row,
                                                    const std::string& content) const {
    // Marks are drawn lighter than text: the text colour mixed into the background, opaque,
    // so that the strokes two marks share look the same however often they are painted.
    const QColor base = palette().color(QPalette::Base);
    const auto mix = [](int text, int back) { return (text * 3 + back * 2) / 5; };
    const QColor markColor(mix(textColor_.red(), base.red()), mix(textColor_.green(), base.green()),
                           mix(textColor_.blue(), base.blue()));
    if (preedit_ && hasFocus() && caretRow() == row) {
        Preedit preedit = *preedit_;
        preedit.at = caret_ - row.start;
        return layouts_.get(content, widths_, decoder_, markColor, preedit);
    }
    return layouts_.get(content, widths_, decoder_, markColor);
}

Row TextView::caretRow() const {
    const Row row = wrap_.rowAt(caret_);
    if (caretAtRowEnd_ && caret_ == row.start && caret_ > 0) {
        const Row before = wrap_.previous(row);
        if (before.end == caret_ && document_.lineStart(document_.lineOf(caret_)) != caret_) {
            return before;
        }
    }
    return row;
}

std::optional<int> TextView::screenRowOf(const Row& row) const {
    Row shown = topRow();
    const int rows = viewport()->height() / rowHeight_ + 1;
    for (int i = 0; i < rows; ++i) {
        if (shown == row) {
            return i;
        }
        const Row after = wrap_.next(shown);
        if (after == shown || shown.start > row.start) {
            break;
        }
        shown = after;
    }
    return std::nullopt;
}

QRect TextView::caretRect() const {
    const Row row = caretRow();
    const std::optional<int> index = screenRowOf(row);
    if (!index) {
        return {};
    }
    const std::string content = rowContent(row);
    const auto layout = layoutOf(row, content);
    qreal x = layout->xOf(caret_ - row.start);
    if (preedit_ && hasFocus()) {
        x = layout->xOfIndex(layout->indexOf(caret_ - row.start) - int(preedit_->text.size()) +
                             preeditCursor_);
    }
    // Blanks that run past the right edge leave the caret at the edge, not out of sight.
    const int left =
        std::min(kMargin + static_cast<int>(std::floor(x)) - 1, viewport()->width() - 3);
    return QRect(left, *index * rowHeight_, 3, rowHeight_);
}

QRect TextView::rowRect(std::size_t offset) const {
    const std::optional<int> index = screenRowOf(wrap_.rowAt(std::min(offset, length())));
    if (!index) {
        return {};
    }
    const QRect inViewport(0, *index * rowHeight_, viewport()->width(), rowHeight_);
    return inViewport.translated(viewport()->geometry().topLeft());
}

int TextView::rowsOfLine(std::size_t offset) const {
    const std::size_t line = document_.lineOf(std::min(offset, length()));
    return static_cast<int>(
        wrap_.rowsBetween(document_.lineStart(line), document_.lineStart(line + 1)));
}

// Puts the caret's row on screen, scrolling as little as it takes: walks rows from the
// top or back from the caret, never more than a screen of them.
void TextView::ensureCaretVisible() {
    const Row target = caretRow();
    const int page = pageRows();
    if (target.start < top_) {
        top_ = target.start;
    } else {
        Row row = topRow();
        int i = 0;
        while (i < page && !(row == target)) {
            const Row after = wrap_.next(row);
            if (after == row) {
                break;
            }
            row = after;
            ++i;
        }
        if (!(row == target) || i >= page) {
            row = target;
            for (int k = 1; k < page; ++k) {
                row = wrap_.previous(row);
            }
            top_ = row.start;
        }
    }
    updateScrollBar();
    repaintChanged();
}

void TextView::resetBlink() {
    caretOn_ = true;
    // A flash time of 0 is the desktop's setting for a caret that does not blink.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) {
        blink_.start(std::max(50, flash / 2));
    } else {
        blink_.stop();
    }
}

void TextView::tellViewMoved() {
    if (top_ == toldTop_) {
        return;
    }
    toldTop_ = top_;
    updateMicroFocus();
}

namespace {

QEvent::Type repaintChangedEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

bool TextView::RowLook::sameLook(const RowLook& other) const {
    return exists == other.exists && content == other.content && selFrom == other.selFrom &&
           selTo == other.selTo && breakSelected == other.breakSelected && caret == other.caret &&
           dropAt == other.dropAt && preedit == other.preedit;
}

std::vector<TextView::RowLook> TextView::screenLooks() const {
    const int rows = (viewport()->height() + rowHeight_ - 1) / rowHeight_;
    std::vector<RowLook> looks(static_cast<std::size_t>(std::max(0, rows)));
    const bool selectionShown = selectionShown_ || hasFocus();
    const std::size_t selFrom = selectionShown ? selStart() : 0;
    const std::size_t selTo = selectionShown ? selFrom + selLength() : 0;
    const Row caretAt = caretRow();
    Row row = topRow();
    for (RowLook& look : looks) {
        look.exists = true;
        look.row = row;
        look.content = rowContent(row);
        const std::size_t contentEnd = row.start + look.content.size();
        look.selFrom = std::clamp(selFrom, row.start, contentEnd) - row.start;
        look.selTo = std::clamp(selTo, row.start, contentEnd) - row.start;
        // A selected line break shows as a selected blank behind the row's text.
        look.breakSelected = selTo > contentEnd && selFrom < row.end && row.end > contentEnd;
        if (row == caretAt) {
            if (hasFocus() && caretOn_) {
                look.caret = caretRect();
            }
            if (preedit_ && hasFocus()) {
                look.preedit = *preedit_;
                look.preedit->at = caret_ - row.start;
            }
        }
        if (dropCaret_ != static_cast<std::size_t>(-1) && wrap_.rowAt(dropCaret_) == row) {
            look.dropAt = dropCaret_ - row.start;
        }
        const Row after = wrap_.next(row);
        if (after == row) {
            break;
        }
        row = after;
    }
    return looks;
}

QRect TextView::screenRowRect(int index) const {
    return {0, index * rowHeight_, viewport()->width(), rowHeight_};
}

void TextView::repaintChanged() {
    if (repaintPending_) {
        return;
    }
    repaintPending_ = true;
    // Qt posts its paint request at low priority; this one, at normal priority, comes first,
    // so the rows it marks are painted in the same pass.
    QCoreApplication::postEvent(this, new QEvent(repaintChangedEvent()));
}

void TextView::updateChangedRows() {
    repaintPending_ = false;
    // Rows scrolled in may look like the rows they replace, and then nothing is painted.
    tellViewMoved();
    const std::vector<RowLook> looks = screenLooks();
    shown_.resize(looks.size());
    std::vector<int> rows;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        if (!shown_[i] || !shown_[i]->sameLook(looks[i])) {
            rows.push_back(static_cast<int>(i));
            shown_[i] = looks[i];
            if (looks[i].exists) {
                (void)layoutOf(looks[i].row, looks[i].content);  // its ink counted below
            }
        }
    }
    // A glyph's ink may reach into the rows beside its own (marks stacked high, a fallback
    // font's tall glyph): what the row showed and what it shows now are painted again, as
    // far as any row's ink reaches.
    const QMargins ink = inkReach();
    QRegion changed;
    for (const int index : rows) {
        changed += screenRowRect(index).marginsAdded(ink);
    }
    if (!changed.isEmpty()) {
        // Painted now, before any timer of this pass of the event loop (an idle wrapping
        // slice) could keep a typed letter from the screen.
        // The paint inside it uses the looks just taken: nothing can change in between.
        const QScopedValueRollback<const std::vector<RowLook>*> reuse(lookedAt_, &looks);
        viewport()->repaint(changed);
    }
}

QMargins TextView::inkReach() const {
    // At least the rows beside: a glyph's box, as the font tells it, may be smaller than
    // its pixels.
    const auto reach = [this](qreal ink) {
        return std::max(rowHeight_, static_cast<int>(std::ceil(ink)));
    };
    return {0, reach(layouts_.inkAbove()), 0, reach(layouts_.inkBelow())};
}

void TextView::repaintAll() {
    shown_.clear();
    viewport()->update();
}

void TextView::paintEvent(QPaintEvent* event) {
    tellViewMoved();
    QPainter painter(viewport());
    const QRegion& region = event->region();
    painter.setClipRegion(region);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    painter.setBackground(palette().color(QPalette::Base));
    painter.setPen(textColor_);
    const QColor selBack = palette().color(QPalette::Active, QPalette::Highlight);
    const QColor selText = palette().color(QPalette::Active, QPalette::HighlightedText);
    std::vector<RowLook> taken;
    if (lookedAt_ == nullptr) {
        taken = screenLooks();
    }
    const std::vector<RowLook>& looks = lookedAt_ != nullptr ? *lookedAt_ : taken;
    shown_.resize(looks.size());
    const QMargins ink = inkReach();
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const QRect rect = screenRowRect(static_cast<int>(i));
        // A row beside the painted ones draws its ink that reaches into them.
        if (!region.intersects(rect.marginsAdded(ink))) {
            continue;
        }
        // What a row is known to show stays known only where this paint showed the same
        // (a paint may come before the rows were compared, or go to a grab's pixmap).
        if (region.intersects(rect) && shown_[i] && !shown_[i]->sameLook(looks[i])) {
            shown_[i].reset();
        }
        const RowLook& look = looks[i];
        if (!look.exists) {
            continue;
        }
        const auto layout = layoutOf(look.row, look.content);
        layout->draw(painter, QPointF(kMargin, rect.y()), look.selFrom, look.selTo, selBack,
                     selText);
        if (look.breakSelected) {
            painter.fillRect(QRectF(kMargin + layout->naturalWidth(), rect.y(),
                                    widths_.advance(' '), rowHeight_),
                             selBack);
        }
        if (!look.caret.isEmpty()) {
            painter.fillRect(look.caret.adjusted(1, 0, -1, 0), textColor_);
        }
        if (look.dropAt != static_cast<std::size_t>(-1)) {
            const int x = kMargin + static_cast<int>(layout->xOf(look.dropAt));
            painter.fillRect(QRect(x, rect.y(), 1, rowHeight_), textColor_);
        }
    }
}

bool TextView::event(QEvent* event) {
    if (event->type() == repaintChangedEvent()) {
        updateChangedRows();
        return true;
    }
    // A shortcut of the window must not take the box's own editing and moving keys, nor
    // plain typing, while the box has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        using K = QKeySequence;
        static const K::StandardKey own[] = {K::Copy,
                                             K::Cut,
                                             K::Paste,
                                             K::Undo,
                                             K::Redo,
                                             K::SelectAll,
                                             K::Delete,
                                             K::DeleteStartOfWord,
                                             K::DeleteEndOfWord,
                                             K::MoveToNextWord,
                                             K::MoveToPreviousWord,
                                             K::SelectNextWord,
                                             K::SelectPreviousWord,
                                             K::MoveToStartOfDocument,
                                             K::MoveToEndOfDocument,
                                             K::SelectStartOfDocument,
                                             K::SelectEndOfDocument};
        if (plainTyping(key) || std::any_of(std::begin(own), std::end(own),
                                            [&](K::StandardKey k) { return key->matches(k); })) {
            event->accept();
            return true;
        }
    }
    // The menu key opens the menu at the caret, not wherever the mouse happens to be.
    if (event->type() == QEvent::ContextMenu && contextMenuPolicy() == Qt::CustomContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        const QRect caret = caretRect();
        const QPoint at = caret.isEmpty() ? QPoint(0, 0) : caret.bottomLeft();
        emit customContextMenuRequested(viewport()->mapTo(this, at));
        return true;
    }
    return QAbstractScrollArea::event(event);
}

bool TextView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ContextMenu && contextMenuPolicy() == Qt::CustomContextMenu) {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        emit customContextMenuRequested(viewport()->mapTo(this, menu->pos()));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // The marks' colour is mixed into the background: rows laid out before are stale.
    if (event->type() == QEvent::PaletteChange) {
        layouts_.clear();
        repaintAll();
    }
}

void TextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    selectionShown_ = true;
    resetBlink();
    repaintChanged();
}

void TextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // A right-click menu takes the focus for a moment; the selection it acts on stays shown.
    selectionShown_ = event->reason() == Qt::PopupFocusReason;
    blink_.stop();
    repaintChanged();
}

}  // namespace textview
