// The text box engine of this program: a document of bytes (textcore::Document) shown and
// edited by a view that only ever lays out what is on screen. Large texts stay instant:
// rows are found by the wrap map (wrapmap.h), shaped per row (rowlayout.h), and the scroll
// position is the byte offset of the top row, so nothing above or below the screen has to
// be laid out for a jump to any place.
//
// The work is split by concern over several files: textview.cpp (settings, scrolling,
// painting), navigation.cpp (caret, keys, mouse), editing.cpp (typing, undo, clipboard,
// drag and drop), inputmethod.cpp (input methods).
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MemoEngine.h"
#include "TApplication.h"
#include "accessibility.h"
#include "characterindex.h"
#include "decoder.h"
#include "document.h"
#include "glyphwidths.h"
#include "mimebytes.h"
#include "rowlayout.h"
#include "wrapmap.h"

class QMimeData;

namespace textview {

class TextView : public QAbstractScrollArea, public MemoEngine {
    Q_OBJECT

  public:
    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    QWidget* widget() override { return this; }
    textcore::Document* document() override { return &document_; }

    std::size_t length() const override { return document_.length(); }
    std::string text() const override { return document_.text(); }
    void forEachPiece(std::size_t from, std::size_t to,
                      const std::function<bool(std::string_view)>& piece) const override;
    bool holds(std::string_view text) const override { return document_.equals(text); }
    void store(std::string text) override;
    void storeIn(std::string text, const textcore::CodePage& codePage) override;
    void setCodePage(const textcore::CodePage& codePage) override;
    const textcore::CodePage& codePage() const override { return decoder_.codePage(); }
    std::size_t find(std::string_view pattern) const override;
    void setCapacity(std::size_t bytes) override { capacity_ = bytes; }

    std::size_t selStart() const override { return std::min(anchor_, caret_); }
    std::size_t selLength() const override {
        return std::max(anchor_, caret_) - std::min(anchor_, caret_);
    }
    void setSelection(std::size_t start, std::size_t end) override;

    void setFont(const TFont& font) override;
    void setReadOnly(bool readOnly) override;
    bool readOnly() const override { return readOnly_; }
    void setWordWrap(bool wrap) override;
    void setVerticalScrollBar(bool shown) override;

    bool canUndo() const override { return !readOnly_ && document_.canUndo(); }
    bool canRedo() const override { return !readOnly_ && document_.canRedo(); }
    bool canPaste() const override;
    void undo() override;
    void redo() override;
    void cut() override;
    void copy() override;
    void paste() override;
    void clear() override;
    void selectAll() override;

    std::size_t firstVisibleOffset() const override;
    QRect rowRect(std::size_t offset) const override;
    int rowsOfLine(std::size_t offset) const override;
    QFont shownFont() const override { return widths_.font(); }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    friend struct TextViewAccess;  // the widget tests look inside
    friend class TextViewAccessible;

    // Room between the frame and the text, as a plain edit control leaves it.
    static constexpr int kMargin = 2;

    // How a mouse drag extends the selection: by characters, words or lines.
    enum class Unit { Character, Word, Line };

    // Runs an event handler through the application's one error guard.
    template <typename Handler>
    void guarded(Handler&& handler);

    // Layout and scrolling (textview.cpp).
    void onChange(const textcore::DocumentChange& change);
    void relayout();
    // Reads the bytes in `codePage` from now on: the decoder, the line feed the document
    // counts, nothing laid out in the old one. The caller lays the text out again.
    void useCodePage(const textcore::CodePage& codePage);
    void scheduleWrapping();
    void wrapInIdleTime();
    void updateScrollBar();
    void clampTop();
    int pageRows() const;
    qreal wrapWidth() const;
    Row topRow() const;
    std::string rowContent(const Row& row) const;
    std::shared_ptr<const RowLayout> layoutOf(const Row& row, const std::string& content) const;
    // The row the caret is drawn in: at a soft row break, the row it ends when the caret
    // came there by End or a click behind the row's text.
    Row caretRow() const;
    // Screen row index of `row` counted from the top, or nullopt when off screen.
    std::optional<int> screenRowOf(const Row& row) const;
    QRect caretRect() const;
    // What one screen row shows, all its pixels depend on: a row is painted again only
    // when its look changes, so a key repaints the row it changed and not the screen.
    struct RowLook {
        bool exists = false;
        Row row;  // where the content comes from; not part of the look
        std::string content;
        std::size_t selFrom = 0;  // the selection within the row
        std::size_t selTo = 0;
        bool breakSelected = false;
        QRect caret;  // empty when not drawn in this row
        std::size_t dropAt = static_cast<std::size_t>(-1);
        std::optional<Preedit> preedit;
        bool sameLook(const RowLook& other) const;
    };
    std::vector<RowLook> screenLooks() const;
    QRect screenRowRect(int index) const;
    // Asks for the rows whose look changed to be painted, before Qt's next paint.
    void repaintChanged();
    void updateChangedRows();
    // How far above and below its box a row's ink may reach (see RowLayoutCache).
    QMargins inkReach() const;
    // Every row painted anew (font, width, code page: the same look, other pixels).
    void repaintAll();
    void ensureCaretVisible();
    void scrollRows(long rows);
    void resetBlink();
    // Tells the input method that the rows on screen moved (its offsets count from the top
    // row); checked whenever the screen is compared or drawn.
    void tellViewMoved();

    // Caret and selection (navigation.cpp).
    // The start of the character that holds `offset`, never between CR and LF: every
    // position the view keeps is one of these, whatever the edits around it did.
    std::size_t boundaryAt(std::size_t offset) const;
    void moveCaret(std::size_t offset, bool extend, bool atRowEnd = false, bool show = true);
    bool navigate(QKeyEvent* event);
    // A printable character with no Ctrl, Alt or Meta: no move and no command is bound to it.
    static bool plainTyping(const QKeyEvent* event);
    std::size_t nextCharacter(std::size_t offset) const;
    std::size_t previousCharacter(std::size_t offset) const;
    std::size_t previousCodePoint(std::size_t offset) const;
    std::size_t nextWord(std::size_t offset) const;
    std::size_t previousWord(std::size_t offset) const;
    std::pair<std::size_t, std::size_t> wordAround(std::size_t offset) const;
    std::pair<std::size_t, std::size_t> lineAround(std::size_t offset) const;
    std::size_t verticalTarget(long rows, bool& atRowEnd);
    std::size_t rowEnd(const Row& row, const std::string& content, bool& atRowEnd) const;
    bool onWrappingBlanks(const Row& row, const std::string& content, const RowLayout& layout,
                          qreal x) const;
    bool onBlankPastTheEdge(const Row& row, const std::string& content, const RowLayout& layout,
                            std::size_t byte) const;
    // Offset under a point of the viewport; `atRowEnd` tells a click behind a soft row end.
    std::size_t offsetAt(const QPoint& point, bool* atRowEnd = nullptr) const;
    void extendByMouse(const QPoint& point);
    void autoScroll(const QPoint& point, int distance);
    void autoScrollStep();
    void offerPrimarySelection();
    void keepPrimarySelection();

    // Screen readers (accessibility.cpp): the text as they count it, and the events they
    // get, sent only while one listens.
    QString readableText(std::size_t fromCharacter, std::size_t toCharacter) const;
    void screenReaderWillChange(const textcore::DocumentChange& change);
    // After a change of the text (null: of the caret or selection only).
    void tellScreenReader(const textcore::DocumentChange* change);
    // Tells the characters [from, to) as removed (from the last piece back, before they go)
    // or as inserted, in pieces that each fit an event.
    void tellInPieces(std::size_t from, std::size_t to, bool removal);

    // Editing (editing.cpp).
    void handleKey(QKeyEvent* event);
    bool edit(QKeyEvent* event);
    // Replaces the selection; false (and a beep for a full box) when nothing was changed.
    bool replaceSelection(std::string_view bytes, textcore::Document::Undo undo);
    // Replaces the selection with typed, committed or pasted Unicode encoded into the text's
    // code page; a text it cannot hold inserts nothing and beeps.
    bool replaceSelectionWithUnicode(const QString& text, textcore::Document::Undo undo);
    void insertFromMime(const QMimeData* mime);
    QMimeData* selectionMime() const;
    void startDrag();

    textcore::Document document_;
    Decoder decoder_;  // the text's code page
    mutable GlyphWidths widths_;
    mutable WrapMap wrap_;
    mutable RowLayoutCache layouts_;
    mutable CharacterIndex characters_{document_, decoder_};
    ToldReader reader_;

    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
    bool caretAtRowEnd_ = false;
    qreal desiredX_ = -1;      // the x vertical moves keep, -1 for none
    std::size_t top_ = 0;      // start of the top row
    std::size_t toldTop_ = 0;  // the top row the input method knows of
    bool syncingBar_ = false;
    // The scroll bar counts in ints: a text of more rows than that has each step of the bar
    // stand for barScale_ rows. The most it counts is a member so that tests reach it with
    // a small text.
    int barMost_ = std::numeric_limits<int>::max();
    std::size_t barScale_ = 1;

    std::size_t capacity_ = static_cast<std::size_t>(-1);
    bool readOnly_ = false;
    bool wordWrap_ = true;
    bool selectionShown_ = false;
    QColor textColor_;
    int rowHeight_ = 14;

    QTimer blink_;
    bool caretOn_ = true;
    QTimer idle_;

    // The look of each screen row as last asked to be painted; nullopt where unknown.
    std::vector<std::optional<RowLook>> shown_;
    bool repaintPending_ = false;
    const std::vector<RowLook>* lookedAt_ = nullptr;  // during a repaint the compare asked for

    std::optional<Preedit> preedit_;
    int preeditCursor_ = 0;

    Unit dragUnit_ = Unit::Character;
    std::pair<std::size_t, std::size_t> dragOrigin_{0, 0};  // the word or line first clicked
    bool mouseSelecting_ = false;
    bool maybeDrag_ = false;
    QPoint pressPoint_;
    QElapsedTimer lastDoubleClick_;
    std::size_t dropCaret_ = static_cast<std::size_t>(-1);
    bool droppedInside_ = false;
    QTimer autoScroll_;  // while a drag holds the pointer outside the box or at its edge
    QPoint autoScrollPoint_;

    QElapsedTimer lastTyping_;
    QPointer<BytesMimeData> primarySelection_;  // the offer X11 holds, while it is lazy
};

template <typename Handler>
void TextView::guarded(Handler&& handler) {
    // Qt is built without exception support: nothing may unwind through its event loop.
    Guarded(std::forward<Handler>(handler));
}

}  // namespace textview
