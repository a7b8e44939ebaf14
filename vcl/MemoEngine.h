// What TMemo needs of the widget that really holds, shows and edits its text. TMemo owns one
// engine and speaks to it only through this, so an engine can be exchanged (and measured
// beside another) without the windows noticing. Positions and lengths count bytes; a CR LF
// counts two.
#pragma once

#include <QRect>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "TFont.h"
#include "codepage.h"
#include "document.h"

// The clipboard carries text as Unicode, which has no room for bytes that are not UTF-8;
// beside it every engine puts the exact bytes under this type, and a paste into any box of
// this program in the same code page takes those instead. The code page's name travels
// under the second type (none: UTF-8).
inline constexpr char kMemoBytesMimeType[] = "application/x-felm-bytes";
inline constexpr char kMemoCodePageMimeType[] = "application/x-felm-code-page";

class MemoEngine {
  public:
    virtual ~MemoEngine() = default;

    // The widget that shows the text; TMemo puts it inside itself and keeps the focus on it.
    // The right-click menu is TMemo's: it sets Qt::CustomContextMenu on this widget and the
    // engine emits customContextMenuRequested (widget coordinates) for a right click or the
    // menu key. The engine hides the selection while it lacks the focus (but not while a
    // popup has it), lets Tab and Shift+Tab move the focus on, and puts CR LF for Enter
    // and for every line break it is given to insert.
    virtual QWidget* widget() = 0;

    // The text, exactly as held.
    virtual std::size_t length() const = 0;
    virtual std::string text() const = 0;
    // The bytes [from, to) in consecutive pieces, valid while `piece` runs.
    virtual void forEachPiece(std::size_t from, std::size_t to,
                              const std::function<bool(std::string_view)>& piece) const = 0;
    virtual bool holds(std::string_view text) const = 0;
    // Takes a new whole text (already normalised and within the capacity); the undo history
    // starts afresh and the caret goes to the start.
    virtual void store(std::string text) = 0;
    // The same for a text in `codePage`, which it keeps; others follow with setCodePage.
    virtual void storeIn(std::string text, const textcore::CodePage& codePage) {
        store(std::move(text));
        setCodePage(codePage);
    }
    // The code page the bytes are shown in and typed text is encoded into; a new text
    // (store) keeps it until it is set again. Nothing is converted: the bytes stay.
    virtual void setCodePage(const textcore::CodePage& codePage) = 0;
    virtual const textcore::CodePage& codePage() const = 0;
    // Offset of the first occurrence of `pattern`, or std::string::npos.
    virtual std::size_t find(std::string_view pattern) const = 0;

    // Typing, pasting or dropping never makes the text longer than this: such an input
    // inserts nothing and beeps.
    virtual void setCapacity(std::size_t bytes) = 0;

    // The selection runs from its anchor to the caret; start and length count bytes.
    virtual std::size_t selStart() const = 0;
    virtual std::size_t selLength() const = 0;
    // Selects [start, end) with the caret at `end` and scrolls the caret into view.
    virtual void setSelection(std::size_t start, std::size_t end) = 0;

    virtual void setFont(const TFont& font) = 0;
    virtual void setReadOnly(bool readOnly) = 0;
    virtual bool readOnly() const = 0;
    virtual void setWordWrap(bool wrap) = 0;
    virtual void setVerticalScrollBar(bool shown) = 0;

    // The editing commands of the right-click menu.
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    virtual bool canPaste() const = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual void cut() = 0;
    virtual void copy() = 0;
    virtual void paste() = 0;
    virtual void clear() = 0;  // deletes the selection
    virtual void selectAll() = 0;

    // What the screen shows, for tests and for scrolling: the byte offset of the first
    // visible row, the rectangle (in the engine widget's coordinates) of the row that holds
    // `offset` (empty when it is not on screen), and the number of screen rows the logical
    // line holding `offset` takes.
    virtual std::size_t firstVisibleOffset() const = 0;
    virtual QRect rowRect(std::size_t offset) const = 0;
    virtual int rowsOfLine(std::size_t offset) const = 0;
    // The font the text is drawn in, as the engine resolved it (for tests).
    virtual QFont shownFont() const = 0;

    // The document under the engine, where it has one: its save point tells whether the
    // text was changed, and its edits feed the recovery journal. An engine without one
    // (the benchmarks' baselines) never reports a change.
    virtual textcore::Document* document() { return nullptr; }
};
