/*
 * Cuts, joins and swaps slices of shared text buffers so that an edit rebuilds just a short run of
 * the row. A new text goes through blocksOf() and then take(); an edit goes through splice(),
 * which gathers the pieces around the range, lets toBlocks() even out their sizes and puts the
 * result in the row. Both take() and splice() mark cached block starts as stale, and blockAt()
 * renews them through refreshSums(). These caches change even in const calls, so callers on
 * several threads must take turns.
 */
#include "textblocks.h"

#include "linefeedscan.h"

namespace textcore {

// Needs from <= to <= length and a correct lineFeeds, from which the longer case subtracts: [10,
// 90) of 100 bytes scans the 20 bytes outside, not the 80 inside.
Piece Piece::slice(std::size_t from, std::size_t to) const {
    Piece part{buffer, offset + from, to - from, 0};
    if (part.length * 2 <= length) {
        part.lineFeeds = countLineFeeds(part.bytes());
    } else {
        part.lineFeeds = lineFeeds - countLineFeeds(bytes().substr(0, from)) -
                         countLineFeeds(bytes().substr(to));
    }
    return part;
}

Piece ownPiece(std::string bytes) {
    // Both counts are taken before the return moves `bytes` away.
    const std::size_t length = bytes.size();
    const std::size_t lineFeeds = countLineFeeds(bytes);
    return {std::make_shared<const std::string>(std::move(bytes)), 0, length, lineFeeds};
}

// A size of 65536 gives blocks of 16384 to 131072 bytes; 0 is raised to 2, with limits 1 and 4.
TextBlocks::TextBlocks(std::size_t blockSize)
    : blockSize(std::max<std::size_t>(blockSize, 2)),
      minBlock(std::max<std::size_t>(this->blockSize / 4, 1)),
      maxBlock(this->blockSize * 2) {}

void TextBlocks::refreshSums() const {
    const std::size_t n = blocks_.size();
    // Once the text is emptied, sumsValid_ and n are both 0 while the old starts are still there,
    // so the size is compared too.
    if (sumsValid_ == n && startByte_.size() == n + 1) {
        return;
    }
    startByte_.resize(n + 1);
    for (std::size_t k = sumsValid_; k < n; ++k) {
        startByte_[k + 1] = startByte_[k] + blocks_[k].length;
    }
    sumsValid_ = n;
}

std::size_t TextBlocks::blockAt(std::size_t offset) const {
    refreshSums();
    // The last block found is tried first; as the final block it also answers for offset ==
    // length.
    if (lastBlock_ < blocks_.size() && startByte_[lastBlock_] <= offset &&
        (offset < startByte_[lastBlock_ + 1] || lastBlock_ + 1 == blocks_.size())) {
        return lastBlock_;
    }
    // Finds the first start beyond the offset and steps back one. The total is left out of the
    // search: with starts 0, 10, 20 and total 30, offset 10 gives block 1 and offset 30 gives
    // block 2.
    const auto it = std::upper_bound(startByte_.begin() + 1, startByte_.end() - 1, offset);
    lastBlock_ = static_cast<std::size_t>(it - startByte_.begin()) - 1;
    return lastBlock_;
}

std::vector<Piece> TextBlocks::blocksOf(std::string text) const {
    const std::size_t n = text.size();
    std::vector<Piece> blocks;
    if (n == 0) {
        return blocks;
    }
    const TextBuffer whole = std::make_shared<const std::string>(std::move(text));
    const std::size_t parts = (n + blockSize - 1) / blockSize;
    blocks.reserve(parts);
    for (std::size_t part = 0; part < parts; ++part) {
        // Each end is the next start, so no byte is lost to rounding: 10 bytes at blockSize 4 make
        // 3 parts, cut at 0, 3, 6 and 10.
        const std::size_t from = n * part / parts;
        const std::size_t to = n * (part + 1) / parts;
        Piece block{whole, from, to - from, 0};
        block.lineFeeds = countLineFeeds(block.bytes());
        blocks.push_back(std::move(block));
    }
    return blocks;
}

void TextBlocks::take(std::vector<Piece> blocks) {
    blocks_ = std::move(blocks);
    length_ = 0;
    for (const Piece& block : blocks_) {
        length_ += block.length;
    }
    // The new row may have as many blocks as the old one, and refreshSums() would then accept the
    // old starts.
    sumsValid_ = 0;
    lastBlock_ = 0;
}

template <typename Out>
void TextBlocks::cut(const Piece& piece, Out&& out) const {
    // With blockSize 4, 8 bytes stay whole and 9 become three blocks of 3.
    if (piece.length <= maxBlock) {
        out(piece);
        return;
    }
    const std::size_t parts = (piece.length + blockSize - 1) / blockSize;
    for (std::size_t part = 0; part < parts; ++part) {
        out(piece.slice(piece.length * part / parts, piece.length * (part + 1) / parts));
    }
}

// Turns a row of pieces into blocks: long pieces cut, short ones joined to a neighbour (the
// only place bytes of the text are copied, at most maxBlock at a time).
std::vector<Piece> TextBlocks::toBlocks(const std::vector<Piece>& row) const {
    std::vector<Piece> out;
    std::vector<Piece> pending;
    std::size_t pendingLength = 0;
    const auto flush = [&] {
        // A piece left alone keeps its buffer; only a real join copies.
        if (pending.size() == 1) {
            out.push_back(std::move(pending.front()));
        } else if (pending.size() > 1) {
            std::string joined;
            joined.reserve(pendingLength);
            for (const Piece& piece : pending) {
                joined.append(piece.bytes());
            }
            out.push_back(ownPiece(std::move(joined)));
        }
        pending.clear();
        pendingLength = 0;
    };
    for (const Piece& piece : row) {
        if (piece.length == 0) {
            continue;
        }
        cut(piece, [&](const Piece& block) {
            // With limits 2 and 16, lengths 10, 1, 10 become 11, 10, but 16, 1, 16 stay as they
            // are, since neither join fits.
            if (!pending.empty() && (pendingLength < minBlock || block.length < minBlock) &&
                pendingLength + block.length <= maxBlock) {
                pending.push_back(block);
                pendingLength += block.length;
                return;
            }
            flush();
            pending.push_back(block);
            pendingLength = block.length;
        });
    }
    flush();
    return out;
}

std::vector<Piece> TextBlocks::copyOf(std::string_view bytes) const {
    std::vector<Piece> pieces;
    if (bytes.size() <= maxBlock) {
        if (!bytes.empty()) {
            pieces.push_back(ownPiece(std::string(bytes)));
        }
        return pieces;
    }
    const std::size_t parts = (bytes.size() + blockSize - 1) / blockSize;
    pieces.reserve(parts);
    for (std::size_t part = 0; part < parts; ++part) {
        const std::size_t from = bytes.size() * part / parts;
        const std::size_t to = bytes.size() * (part + 1) / parts;
        // Unlike in blocksOf(), each piece has its own buffer, so holding one does not keep the
        // others in memory.
        pieces.push_back(ownPiece(std::string(bytes.substr(from, to - from))));
    }
    return pieces;
}

// Needs from <= to <= length().
Spliced TextBlocks::splice(std::size_t from, std::size_t to, const std::vector<Piece>& pieces) {
    std::vector<Piece> row;
    std::size_t first = 0;
    std::size_t last = 0;  // the blocks [first, last) give way to the new ones
    if (!blocks_.empty()) {
        // An insertion at a block boundary goes to the end of the block before it, so
        // typing keeps growing one block.
        first = blockAt(from);
        if (first > 0 && from == startByte_[first]) {
            --first;
        }
        // Looking up to - 1 keeps a range that ends on a boundary from drawing in the next block.
        last = (to > from ? blockAt(to - 1) : first) + 1;
        const Piece& end = blocks_[last - 1];
        const bool before = first > 0;
        const bool after = last < blocks_.size();
        row.reserve(pieces.size() + 4);
        if (before) {
            row.push_back(blocks_[first - 1]);
        }
        row.push_back(blocks_[first].slice(0, from - startByte_[first]));
        row.insert(row.end(), pieces.begin(), pieces.end());
        row.push_back(end.slice(to - startByte_[last - 1], end.length));
        if (after) {
            row.push_back(blocks_[last]);
        }
        // Empty ends must go first, so that the tests below measure the piece really next to each
        // neighbour.
        std::erase_if(row, [](const Piece& piece) { return piece.length == 0; });
        // The neighbouring blocks take part only to take in a short piece at an end.
        if (before && row.size() > 1 && row[1].length >= minBlock) {
            row.erase(row.begin());
        } else if (before) {
            --first;
        }
        if (after && row.size() > 1 && row[row.size() - 2].length >= minBlock) {
            row.pop_back();
        } else if (after) {
            // With limits 2 and 16 and blocks 8, 8, 8, removing [9, 16) leaves 8, 1, 8: both
            // neighbours join in, and three blocks give way to 9 and 8.
            ++last;
        }
    } else {
        row = pieces;
    }
    std::vector<Piece> fresh = toBlocks(row);

    Spliced done;
    done.first = first;
    done.removed = last - first;
    done.inserted = fresh.size();
    for (std::size_t k = first; k < last; ++k) {
        done.removedLength += blocks_[k].length;
        done.removedLineFeeds += blocks_[k].lineFeeds;
        done.removedUnits += blocks_[k].units;
    }
    for (Piece& block : fresh) {
        done.insertedLength += block.length;
        done.insertedLineFeeds += block.lineFeeds;
        // A block passed through whole still carries its old count, already included in
        // removedUnits.
        block.units = 0;
    }
    const std::size_t common = std::min(last - first, fresh.size());
    if (fresh.size() > common) {
        // Growing the row may run out of memory, so it comes before any old block is overwritten.
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(last),
                       std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(common)),
                       std::make_move_iterator(fresh.end()));
    } else if (last - first > common) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(first + common),
                      blocks_.begin() + static_cast<std::ptrdiff_t>(last));
    }
    std::move(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(common),
              blocks_.begin() + static_cast<std::ptrdiff_t>(first));
    length_ = length_ - done.removedLength + done.insertedLength;
    // The start of block `first` depends only on the blocks before it, so it stays correct.
    sumsValid_ = std::min(sumsValid_, first);
    lastBlock_ = first;
    return done;
}

}  // namespace textcore
