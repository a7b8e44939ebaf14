// The text box engine on QScintilla: the widget the program used before it had its own. It
// keeps the exact bytes in UTF-8 mode and is tuned to behave as a plain multi-line edit box.
#pragma once

#include <Qsci/qsciscintillabase.h>

#include "MemoEngine.h"

class QsciMemoEngine final : public QsciScintillaBase, public MemoEngine {
    Q_OBJECT

  public:
    explicit QsciMemoEngine(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }

    std::size_t length() const override;
    std::string text() const override;
    // Calls piece once with the whole range and ignores its answer; an empty range makes no call.
    void forEachPiece(std::size_t from, std::size_t to,
                      const std::function<bool(std::string_view)>& piece) const override;
    bool holds(std::string_view text) const override;
    // Not held to the capacity; lifts read-only while it writes, then puts it back, and leaves an
    // empty undo history.
    void store(std::string text) override;
    // A baseline for speed only: it shows every text as UTF-8 whatever it is told.
    void setCodePage(const textcore::CodePage&) override {}
    const textcore::CodePage& codePage() const override { return textcore::systemCodePage(); }
    // findFirst counts from 1 with 0 for no match, so 1 becomes offset 0 and 0 becomes npos.
    std::size_t find(std::string_view pattern) const override;

    // Checked only on later insertions; text already over a new limit stays.
    void setCapacity(std::size_t bytes) override { capacity_ = bytes; }

    std::size_t selStart() const override;
    std::size_t selLength() const override;
    void setSelection(std::size_t start, std::size_t end) override;

    void setFont(const TFont& font) override;
    void setReadOnly(bool readOnly) override;
    bool readOnly() const override;
    void setWordWrap(bool wrap) override;
    void setVerticalScrollBar(bool shown) override;

    bool canUndo() const override;
    bool canRedo() const override;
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
    QFont shownFont() const override;

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* toMimeData(const QByteArray& text, bool rectangular) const override;
    QByteArray fromMimeData(const QMimeData* source, bool& rectangular) const override;

  private:
    // Points into Scintilla's own buffer, so a change to the text makes it stale.
    const char* bytes() const;
    // Vets an insertion before it happens: with capacity 10 and 8 bytes held, 2 more fit and 3 are
    // refused whole. Text that got in then takes the current strikeout state.
    void onModified(int position, int modificationType, int length);
    void markStrikeOut(std::size_t from, std::size_t length);
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const {
        return SendScintilla(message, wParam, lParam);
    }

    std::size_t capacity_ = static_cast<std::size_t>(-1);
    bool strikeOut_ = false;
    // Kept because store() turns wrapping off while it loads and must know which mode to restore.
    bool wordWrap_ = true;
    // Set while store() loads, so onModified() neither refuses nor marks that text; store() marks
    // it once at the end.
    bool storing_ = false;
};
