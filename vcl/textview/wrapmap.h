// Where the screen rows of the text start. The text is cut into chunks of at most 64 KB,
// each starting a new row (after a line break where one is near, else by a forced break
// inside a long line), so a chunk wraps on its own: an edit rewraps one chunk, a paint
// wraps only the chunks on screen, and a megabyte line is never measured whole. Chunks not
// yet wrapped count an estimate of their rows, refined in idle slices; positions on screen
// are byte offsets, so refining an estimate never moves the text under the user.
#pragma once

#include <QElapsedTimer>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder.h"
#include "document.h"
#include "glyphwidths.h"

namespace textview {

// One screen row: [start, end), end being the next row's start (a line break belongs to
// the row it ends). The empty row after a final line break has start == end == length.
struct Row {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Row&, const Row&) = default;
};

class WrapMap {
  public:
    // Longest row in bytes even without a space or a box edge in sight (no wrap, or a run
    // of zero-width characters): it bounds the work of laying out one row.
    static constexpr std::size_t kMaxRowBytes = 4096;

    // `decoder` reads the text's code page; when it changes, rewrapAll.
    WrapMap(const textcore::Document& document, GlyphWidths& widths, const Decoder& decoder);

    // Width the rows must fit; 0 or less wraps at line breaks only.
    void setWidth(qreal width);
    // The whole text changed (or the font): chunks anew, every row to wrap again.
    void reset();
    void rewrapAll();
    void apply(const textcore::DocumentChange& change);

    Row rowAt(std::size_t offset);
    // The row after / before `row`; `row` itself at the end / start of the text.
    Row next(const Row& row);
    Row previous(const Row& row);
    // Index of the row holding `offset` among all rows, and the row of an index: exact
    // up to the first chunk not wrapped yet, estimated behind it.
    std::size_t indexOf(std::size_t offset);
    Row rowByIndex(std::size_t index);
    std::size_t rowCount();
    bool allWrapped() const { return unwrapped_ == 0; }

    // Wraps chunks not wrapped yet until `budget` runs out; false when none is left. Text
    // that is shaped (joining scripts, marks, fallback fonts) is counted from its advances
    // here; its rows are placed as drawn when a chunk is first looked at.
    bool wrapSome(const QElapsedTimer& clock, qint64 budgetMs);

    // How many rows start in [from, to): a whole line's rows when [from, to) is a
    // line (wraps all of it, so it is for tests and small texts).
    std::size_t rowsBetween(std::size_t from, std::size_t to);

  private:
    struct Chunk {
        std::size_t bytes = 0;
        std::size_t rows = 1;
        bool wrapped = false;
        std::uint64_t id = 0;
    };
    // A chunk's rows: where each starts, relative to the chunk's start (the first is 0),
    // and whether it was measured as drawn (a line's rows are, from the row where the
    // first character that needs it comes, to the line's end).
    //
    // An edit whose new rows do not meet the old ones soon (a word pushed to the next row
    // pushes the next word on, perhaps to the end of the line) leaves the rows behind the
    // first one it reaches unwrapped: the old starts moved with the text stand there
    // until a look at them wraps them (only rows looked at are shaped). The first `exact`
    // starts are known. From `proven` on, each start (known or a guess) is followed by the
    // rows that follow it in a wrap of the bytes as they are now: it started a row once, the
    // rows behind it were known then, and no byte from it on has changed since. Wrapping
    // that reaches such a guess as a row start (measured alike) knows all the rest. Known
    // rows before the last known one are followed by known rows only up to that one.
    struct Rows {
        std::vector<std::uint32_t> starts;
        std::vector<bool> shaped;
        std::size_t exact = 0;
        std::size_t proven = 0;
        bool known() const { return exact >= starts.size(); }
        void allKnown() {
            exact = starts.size();
            proven = 0;
        }
    };
    struct CachedRows {
        std::uint64_t id = 0;
        Rows rows;
    };
    // The rows of a chunk before an edit, where wrapping its new bytes may stop: a row
    // that starts behind the edit where one started before, measured the same way, starts
    // the same rows as before.
    struct Rewrap {
        const Rows* old = nullptr;
        std::size_t editEnd = 0;  // behind the new bytes of the edit
        std::ptrdiff_t grown = 0;
        // The first row starting here or behind that meets no old one ends the wrapping;
        // the old starts behind it stay as guesses.
        std::size_t enough = 0;
        bool stopped = false;
    };
    class RowSink;

    std::vector<Chunk> chunksOf(std::size_t from, std::size_t to);
    void insertChunks(std::size_t at, std::vector<Chunk> chunks);
    std::size_t chunkOf(std::size_t offset);
    // The chunk's rows, known up to the row that holds `within` (relative to the chunk)
    // and the start of the row after it.
    const std::vector<std::uint32_t>& rowStarts(std::size_t chunk, std::size_t within);
    Rows& cachedRows(std::size_t chunk);
    void wrapGuesses(std::size_t chunk, Rows& rows, std::size_t within);
    Rows wrap(std::string_view bytes, bool last);
    void wrapFrom(std::string_view bytes, bool last, std::size_t from, bool shaped, RowSink& rows);
    Rows rewrap(std::string_view bytes, bool last, const Rows& old,
                const textcore::DocumentChange& change);
    void wrapLine(std::string_view bytes, std::size_t from, std::size_t to, RowSink& rows);
    void wrapShaped(std::string_view bytes, std::size_t from, std::size_t to, RowSink& rows);
    void settle(Chunk& chunk, std::size_t rows);
    void refresh();

    const textcore::Document& document_;
    GlyphWidths& widths_;
    const Decoder& decoder_;
    qreal width_ = 0;
    std::vector<Chunk> chunks_;
    std::uint64_t nextId_ = 1;
    std::size_t unwrapped_ = 0;
    std::size_t sweep_ = 0;    // where the idle wrapping goes on
    bool estimating_ = false;  // counting rows in idle time: advances only, no shaping
    bool guessed_ = false;     // counting met a character that rows as drawn sum otherwise
    int measures_ = 0;         // new characters it may still measure (see advanceOrGuess)
    // Drawn width over summed advances of the shaped row measured last: where the next
    // row's first try goes (see wrapShaped).
    qreal shapedScale_ = 1;
    // Running sums kept fresh lazily: chunk starts, rows before each chunk.
    bool stale_ = true;
    std::vector<std::size_t> starts_;
    std::vector<std::size_t> rowsBefore_;
    std::size_t totalRows_ = 0;
    std::vector<CachedRows> cache_;  // a few recently used chunks, most recent last
};

}  // namespace textview
