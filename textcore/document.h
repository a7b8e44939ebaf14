// The bytes a text box holds, with what a view needs to find its way in them quickly: line
// starts, pieces to read without copying, edits with their undo history. It knows nothing
// of fonts, widths or widgets; positions are byte offsets, 64-bit, and a line ends after
// its line feed, a byte or the unit of a wide code page (the last line has none). Reading
// members keep lookup caches: a document is not to be read from two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace textcore {

// One edit as the views of a document see it: `removed` bytes at `at` gave way to
// `inserted` bytes there. A whole-text replacement reports the old and new lengths.
struct DocumentChange {
    std::size_t at = 0;
    std::size_t removed = 0;
    std::size_t inserted = 0;
};

// Where an undone or redone step leaves the caret: the range it touched in the new text.
struct UndoResult {
    std::size_t from = 0;
    std::size_t to = 0;
};

// Stored bytes that lie together, with the offset of the first of them.
struct DocumentSpan {
    std::size_t start = 0;
    std::string_view bytes;
};

class Document {
  public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // How an edit joins the undo history. Typing joins the step before it when that was
    // typing of the same kind and this edit continues it (an insertion right behind the
    // last insertion with nothing else inserted since, or a deletion right before or at the
    // last deletion, neither deleting a line break), also when an undo or redo made that
    // step the last one; anything else, or closeUndoStep() in between, starts a new step.
    // Joined always becomes part of the step before it: two edits that are one action for
    // the user (a move) undo together.
    enum class Undo { Step, Typing, Joined };

    // The text is kept in blocks of about this many bytes: large enough that walking them
    // costs little, small enough that an edit copies little. Tests make them tiny so that
    // every edit crosses block boundaries.
    static constexpr std::size_t kDefaultBlockSize = std::size_t{64} << 10;

    explicit Document(std::size_t blockSize = kDefaultBlockSize);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    std::size_t length() const;
    bool empty() const { return length() == 0; }
    char at(std::size_t offset) const;  // offset < length()

    // Lines: at least one. lineStart(lineCount()) is length(), which makes
    // [lineStart(l), lineStart(l + 1)) a line together with its break.
    std::size_t lineCount() const;
    std::size_t lineStart(std::size_t line) const;
    std::size_t lineOf(std::size_t offset) const;  // offset <= length()

    // The line feed lines end after: "\n", the default, for every code page of one-byte
    // units; the LF unit of UTF-16 or UTF-32 in its byte order ("\n\0", "\0\n", "\n\0\0\0",
    // "\0\0\0\n") otherwise. A wider one counts only where it stands at a multiple of its size
    // from the text's first byte: "\n\0" inside other units, or at an odd offset, ends no
    // line. Not a change of the text: no undo step, the same version, no listener is told
    // (the view lays itself out again). Costs about one scan of the text.
    void setLineFeed(std::string_view unit);  // unit.size() is 1, 2 or 4
    std::string_view lineFeed() const;

    std::string text() const;
    std::string text(std::size_t from, std::size_t to) const;
    // Calls `piece` with consecutive pieces covering [from, to), in order, until it returns
    // false.
    void forEachPiece(std::size_t from, std::size_t to,
                      const std::function<bool(std::string_view)>& piece) const;
    // The stored bytes around `offset` (< length()) without a copy, valid until the next
    // change: a view reads a line or a character from here rather than byte by byte.
    DocumentSpan spanAt(std::size_t offset) const;
    bool equals(std::string_view text) const;
    // Offset of the first occurrence of `pattern` at or after `from`, or npos; bytes are
    // compared exactly; an empty pattern is never found.
    std::size_t find(std::string_view pattern, std::size_t from = 0) const;

    // Takes the whole text without copying it and starts a new undo history. The bytes
    // stay where they are for as long as any part of them is in the text or the history.
    void replaceAll(std::string text);
    // Takes the text of the regular file open at `fd`, in a code page of one-byte units,
    // with its line breaks made CR LF as a load makes them, and starts a new undo history;
    // the text stays in the file (filetext.h): a block of it is read when it is asked for,
    // at most `cacheBytes` of them held in memory. Reads the file once to count its lines.
    // Once the file changed, reading a block not in memory throws FileChangedError (every
    // member that reads bytes may, the text then unchanged, except undo and redo, which may
    // leave a step half done); bytes of it are never mixed with the new ones. Throws what
    // fileBlocks throws, the text unchanged.
    static constexpr std::size_t kDefaultFileCache = std::size_t{64} << 20;
    void replaceAllFromFile(int fd, const std::string& fileName,
                            std::size_t cacheBytes = kDefaultFileCache);
    // Replaces [from, to) with `bytes`: an insertion when from == to, a deletion when
    // `bytes` is empty. One undo step unless it continues typing.
    void replace(std::size_t from, std::size_t to, std::string_view bytes, Undo undo = Undo::Step);
    void insert(std::size_t at, std::string_view bytes, Undo undo = Undo::Step) {
        replace(at, at, bytes, undo);
    }
    void erase(std::size_t from, std::size_t to, Undo undo = Undo::Step) {
        replace(from, to, {}, undo);
    }

    bool canUndo() const;
    bool canRedo() const;
    // Both return the range of the text the step touched afterwards.
    UndoResult undo();
    UndoResult redo();
    // The next edit starts a new undo step even if it continues typing (the caret moved).
    void closeUndoStep();

    // The save point in the undo history: markClean() says the text is now what was last
    // loaded or saved; isModified() is true while undo and redo have not led back to that
    // very state. A new text (replaceAll) is clean; an edit made after undoing past the save
    // point drops the redo steps that led to it, so that point cannot come back.
    void markClean();
    bool isModified() const;
    // No state of the history is the save point any more (a recovered text, never saved).
    void markModified();

    // Grows by one with every change of the text, so work done for one text can tell it is
    // stale.
    std::uint64_t version() const;

    // Called after every change of the text, in the order they were added.
    using Listener = std::function<void(const DocumentChange&)>;
    void addListener(Listener listener);
    // Called before each change, while the bytes it removes can still be read.
    void addWillChangeListener(Listener listener);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace textcore
