// The storage of a document's text: a row of blocks, each a slice of an immutable buffer,
// the loaded file's own bytes (moved in, never copied) or a small buffer made for an edit.
// Every block knows its bytes and its LF bytes; the sums of its bytes over the row, refreshed
// lazily from the first block an edit touched, find a block by offset in O(log n). An edit
// rebuilds only the blocks it touches, so it copies at most a few blocks whatever the size of
// the text. As no buffer ever changes, slices of one stay valid for as long as anyone holds
// them: the undo history keeps the removed bytes that way.
//
// A vector of blocks rather than a balanced tree: 2 GiB in 64 KiB blocks is 32 Ki blocks, so
// refreshing the sums after an edit or shifting the row for a new block moves at most a few
// hundred kilobytes of memory, well under a millisecond, and typing refreshes nothing but
// the blocks behind the caret.
//
// Used by the document alone (document.cpp), together with its line index and undo history.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace textcore {

using TextBuffer = std::shared_ptr<const std::string>;

// A slice of an immutable buffer with its count of LF bytes.
struct Piece {
    TextBuffer buffer;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t lineFeeds = 0;
    // While the line feed is a unit of two or four bytes: in a block of the text, the units
    // that start in it. They depend on where the block stands and on the bytes after it, so
    // the line index counts them when a block is placed (LineIndex::spliced); elsewhere they
    // mean nothing.
    std::size_t units = 0;

    std::string_view bytes() const { return {buffer->data() + offset, length}; }

    // [from, to) of this piece; the line feeds are counted in the smaller part.
    Piece slice(std::size_t from, std::size_t to) const;
};

// A piece of a buffer of its own holding `bytes`.
Piece ownPiece(std::string bytes);

// What a splice did to the row: blocks [first, first + removed) gave way to
// [first, first + inserted), with these sums.
struct Spliced {
    std::size_t first = 0;
    std::size_t removed = 0;
    std::size_t inserted = 0;
    std::size_t removedLength = 0;
    std::size_t insertedLength = 0;
    std::size_t removedLineFeeds = 0;  // LF bytes
    std::size_t removedUnits = 0;
    std::size_t insertedLineFeeds = 0;
};

class TextBlocks {
  public:
    explicit TextBlocks(std::size_t blockSize);

    // Blocks hold at most maxBlock bytes; one of fewer than minBlock is joined to a
    // neighbour where the two fit; a longer piece is cut into blocks of about blockSize.
    const std::size_t blockSize;
    const std::size_t minBlock;
    const std::size_t maxBlock;

    std::size_t length() const { return length_; }
    std::size_t count() const { return blocks_.size(); }
    bool empty() const { return blocks_.empty(); }
    const Piece& block(std::size_t k) const { return blocks_[k]; }
    // The line index keeps its counts of wide line feeds in the blocks.
    Piece& block(std::size_t k) { return blocks_[k]; }
    const std::vector<Piece>& blocks() const { return blocks_; }

    // The offset of block k's first byte; k <= count(), startOf(count()) being length().
    std::size_t startOf(std::size_t k) const {
        refreshSums();
        return startByte_[k];
    }
    // The block holding byte `offset`; the last block for offset == length. Needs blocks.
    std::size_t blockAt(std::size_t offset) const;

    // `text`, whole, cut into blocks that are slices of it. Changes nothing yet, so that
    // the document can tell its listeners before take() puts them in place.
    std::vector<Piece> blocksOf(std::string text) const;
    void take(std::vector<Piece> blocks);

    // Fresh buffers holding a copy of `bytes`, a block's worth each.
    std::vector<Piece> copyOf(std::string_view bytes) const;

    // Replaces [from, to) with `pieces`. Either the text changes or, when memory runs out,
    // nothing does. New blocks count no units.
    Spliced splice(std::size_t from, std::size_t to, const std::vector<Piece>& pieces);

    // Calls `visit(block, begin, end, at)` for the parts [begin, end) of blocks that cover
    // [from, to), `at` being the offset of the part, until it returns false.
    template <typename Visit>
    void visitBlocks(std::size_t from, std::size_t to, Visit&& visit) const {
        if (from >= to) {
            return;
        }
        for (std::size_t k = blockAt(from); k < blocks_.size() && startByte_[k] < to; ++k) {
            const std::size_t begin = std::max(from, startByte_[k]) - startByte_[k];
            const std::size_t end = std::min(to, startByte_[k + 1]) - startByte_[k];
            if (!visit(blocks_[k], begin, end, startByte_[k] + begin)) {
                return;
            }
        }
    }

    // Calls `visit(bytes, at)` for the parts of blocks that cover [from, to), `at` being
    // the offset of the part, until it returns false.
    template <typename Visit>
    void visit(std::size_t from, std::size_t to, Visit&& visit) const {
        visitBlocks(from, to,
                    [&](const Piece& block, std::size_t begin, std::size_t end, std::size_t at) {
                        return visit(block.bytes().substr(begin, end - begin), at);
                    });
    }

  private:
    void refreshSums() const;
    // Cuts a piece longer than a block may be into nearly equal blocks, giving each to `out`.
    template <typename Out>
    void cut(const Piece& piece, Out&& out) const;
    std::vector<Piece> toBlocks(const std::vector<Piece>& row) const;

    std::vector<Piece> blocks_;  // none when the text is empty
    std::size_t length_ = 0;
    // startByte_[k]: the bytes before block k, correct for k <= sumsValid_.
    mutable std::vector<std::size_t> startByte_{0};
    mutable std::size_t sumsValid_ = 0;
    mutable std::size_t lastBlock_ = 0;
};

}  // namespace textcore
