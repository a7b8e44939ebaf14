// The undo history of a document: steps of edits, each edit keeping the bytes it removed and
// inserted. As no buffer of the text ever changes, a record holds slices of the very buffers
// the removed blocks used: deleting most of a large text costs no copy of it, and undoing
// that puts the same slices back. The history also knows its save point and which edits
// join the step before them.
//
// Used by the document alone (document.cpp), which makes the edits and tells its listeners.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document.h"
#include "textblocks.h"

namespace textcore {

// Bytes an undo record keeps: slices of immutable buffers, then a private tail that typing
// appends to. Or none while they stand in the text at the edit's place (what an edit
// inserted, until it is undone; what it removed, once it is undone): they are taken from the
// text when they leave it, so a step holds no byte the text holds too.
class UndoBytes {
  public:
    // `size` bytes that are in the text.
    static UndoBytes inText(std::size_t size);
    bool inText() const { return inText_; }
    std::size_t size() const { return size_; }

    void push(Piece piece);
    void append(std::string_view bytes);
    // Does it hold an LF byte?
    bool holdsLineFeed() const;
    // The bytes as pieces for the text; the tail becomes a piece of its own when the record
    // is undone or redone, and typing that goes on into it afterwards starts a new tail.
    const std::vector<Piece>& pieces();

  private:
    std::vector<Piece> pieces_;
    std::string tail_;
    std::size_t size_ = 0;
    bool inText_ = false;
};

// The bytes of [from, to) of `text` for an undo record. Slices of the original buffer, and
// slices that keep most of their buffer, are kept as references; the rest is copied so that
// a record of a few bytes never holds a whole block's buffer alive.
UndoBytes recordOf(const TextBlocks& text, std::size_t from, std::size_t to);
// `bytes` itself when it is in the text; its bytes, as recordOf takes them, from [at, ...).
void takeFromText(UndoBytes& bytes, const TextBlocks& text, std::size_t at);

struct UndoEdit {
    std::size_t at = 0;
    UndoBytes removed;
    UndoBytes inserted;
};

struct UndoStep {
    std::vector<UndoEdit> edits;
    bool typing = false;
    std::uint64_t id = 0;           // never reused, so a save point names exactly one state
    std::uint64_t insertion = 0;    // the count of insertions when its text was last typed into
    bool lineBreakDeleted = false;  // a line break deleted by a key: nothing joins that step

    // A typing step of several edits is a run of deletions, each beside the one before (see
    // UndoHistory::continuesTyping): the whole run lies together, [deletedRun()), and a
    // short one is put back or taken out again in one splice, not one for every key.
    bool isDeletionRun() const;
    // Where the run of deletions lies, as its undo puts it back: the caret goes behind all
    // of it (behind the first deletion only, Delete after Delete would leave it a character
    // in).
    UndoResult deletedRun() const;
};

class UndoHistory {
  public:
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }

    // Does an edit at [from, to) continue the typing of the last step? Also after an undo or
    // redo has made that step the last one again, as in the edit box people know: typing
    // continues it while nothing else was inserted since, deleting whenever it is beside it.
    // The step the save point names is never grown.
    bool continuesTyping(std::size_t from, std::size_t to, std::string_view inserted,
                         bool deletesLineBreak) const;
    // Is there a step an edit of Document::Undo::Joined can join?
    bool canJoin() const { return !undo_.empty(); }

    // Makes room for what record() adds, so that once the text has changed recording it
    // cannot fail.
    void reserve(bool continues, bool joins);
    // Records an edit made to the text, which inserted `bytes`: as a new step, joined to
    // the last one, or continuing its typing. Drops the redo steps.
    void record(UndoEdit edit, std::string_view bytes, Document::Undo undo, bool continues,
                bool joins, bool deletesLineBreak);

    // The step to undo, taken off the history (canUndo()); there is room for it in the redo
    // steps, where undone() puts it once the text is back.
    UndoStep takeUndo();
    void undone(UndoStep step);
    // The step to redo (canRedo()); redone() puts it back among the undo steps.
    UndoStep takeRedo();
    void redone(UndoStep step);

    // Forgets every step: a new text.
    void clear();
    // The next edit starts a new step even if it continues typing (the caret moved).
    void closeStep() { stepClosed_ = true; }

    // The save point: see Document::markClean, markModified, isModified.
    void markClean();
    void markModified() { cleanStep_ = static_cast<std::uint64_t>(-1); }
    bool isModified() const;

  private:
    std::vector<UndoStep> undo_;
    std::vector<UndoStep> redo_;
    bool stepClosed_ = true;
    std::uint64_t insertions_ = 0;  // edits that brought new bytes, not counting undo and redo
    std::uint64_t nextStepId_ = 1;
    std::uint64_t cleanStep_ = 0;  // the id of the newest undo step at the save point, 0: none
};

}  // namespace textcore
