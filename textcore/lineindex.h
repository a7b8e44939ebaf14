// The lines of a document's text: where line feeds are, found from the counts its blocks
// keep. Sums of those counts over the row, refreshed lazily from the first block an edit
// touched, find the block of a line in O(log n); the positions of the line feeds in a block
// are found when asked and kept for a few recently used blocks.
//
// The line feed of UTF-16 or UTF-32 is a unit that counts only at a multiple of its size
// from the first byte, so what a block holds of it depends on where the block stands, and a
// unit may be cut by a block's end (blocks are cut anywhere: the bytes are not always whole
// units). Blocks therefore keep their count of LF bytes, which slices and undo records rely
// on whatever the line feed, and, while it is wide, also the units that start in them,
// counted where they stand. After an edit the index counts them again for the blocks it made
// and the one whose last unit runs into those, and, when it moved the text behind them by
// part of a unit (an edit of odd length in UTF-16, rare), for every block behind: one scan,
// no copy.
//
// Used by the document alone (document.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "textblocks.h"

namespace textcore {

class LineIndex {
  public:
    explicit LineIndex(TextBlocks& text) : text_(text) {}
    LineIndex(const LineIndex&) = delete;
    LineIndex& operator=(const LineIndex&) = delete;

    // The line feeds that end lines: the text has one line more.
    std::size_t lineFeeds() const { return lineFeeds_; }
    // Where line `line` starts, 0 < line <= lineFeeds(): behind line feed number line - 1.
    std::size_t lineStart(std::size_t line) const;
    // The line of byte `offset` (<= length): the line feeds that end at or before it.
    std::size_t lineOf(std::size_t offset) const;
    // Does the text [from, to) hold a wide line feed, or a byte of one?
    bool holdsUnit(std::size_t from, std::size_t to) const {
        return lineOf(std::min(to + unitSize_ - 1, text_.length())) > lineOf(from);
    }

    // "\n", or the LF unit of UTF-16 or UTF-32 in its byte order.
    void setLineFeed(std::string_view unit);
    std::string_view lineFeed() const { return {unit_.data(), unitSize_}; }
    bool wide() const { return unitSize_ > 1; }

    // The text took new blocks: all is counted again (for a wide line feed, one scan).
    void reset();
    // The text's blocks changed as `done` tells.
    void spliced(const Spliced& done);

  private:
    void refreshSums() const;
    // The block holding line feed number `index` (from 0; index < lineFeeds).
    std::size_t blockOfLineFeed(std::size_t index) const;
    // The first offset in a block starting at `start` where a unit may start.
    std::size_t firstUnitIn(std::size_t start) const {
        return (unitSize_ - start % unitSize_) % unitSize_;
    }
    // Does a line feed unit start at byte `local` of block k? It may run on into the blocks
    // after it.
    bool unitAt(std::size_t k, std::size_t local) const;
    // Where the last unit of block k starts when it runs on past the end of the block.
    std::size_t lastUnitOf(std::size_t k) const;
    // The line feed units that start in block k, which starts at byte `start` of the text.
    std::size_t unitsOf(std::size_t k, std::size_t start) const;
    // Counts the units of blocks [k, end) again, block k starting at byte `start`.
    void recountUnits(std::size_t k, std::size_t end, std::size_t start);
    // Where the line feeds of block k are, without a unit that runs on past its end.
    const std::vector<std::uint32_t>& lineFeedsOf(std::size_t k) const;

    // Where the line feeds of one block are. A block is known by its buffer and slice:
    // buffers never change, and the entry holds its buffer, so an address cannot be reused
    // for other bytes while the entry lives.
    struct Positions {
        TextBuffer buffer;
        std::size_t offset = 0;
        std::size_t length = 0;
        std::size_t firstUnit = 0;  // where units may start in the block: its place in the text
        std::vector<std::uint32_t> positions;
    };

    TextBlocks& text_;
    std::size_t lineFeeds_ = 0;
    // The line feed lines end after: "\n", or a unit of UTF-16 or UTF-32 that counts where it
    // stands at a multiple of its size from the first byte. What a block counts of it.
    std::array<char, 4> unit_{'\n'};
    std::size_t unitSize_ = 1;
    std::size_t Piece::*counted_ = &Piece::lineFeeds;
    // startLine_[k]: the line feeds before block k, correct for k <= sumsValid_.
    mutable std::vector<std::size_t> startLine_{0};
    mutable std::size_t sumsValid_ = 0;
    mutable std::size_t lastBlock_ = 0;
    mutable std::array<Positions, 8> positions_;
    mutable std::size_t nextPositions_ = 0;
};

}  // namespace textcore
