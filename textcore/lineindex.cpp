/*
 * Turns line numbers into offsets and back over a text held in blocks, keeping for each block only
 * a count of its line feeds. Running sums of the counts lead to the block, and a small rotating
 * cache of scanned positions leads to the place in it. Edits and recounts only lower sumsValid_;
 * the next query rebuilds the sums from there. Const queries thus write shared caches and must not
 * run on two threads at once. A line feed of two or four bytes is counted in the block that holds
 * its first byte, even when it ends in a later one.
 */
#include "lineindex.h"

#include <cassert>

#include "linefeedscan.h"

namespace textcore {

void LineIndex::refreshSums() const {
    const std::size_t n = text_.count();
    // Blocks cut off the end can leave sumsValid_ equal to n, so the size is tested too: stale
    // sums behind would mislead the binary search.
    if (sumsValid_ == n && startLine_.size() == n + 1) {
        return;
    }
    startLine_.resize(n + 1);
    for (std::size_t k = sumsValid_; k < n; ++k) {
        startLine_[k + 1] = startLine_[k] + text_.block(k).*counted_;
    }
    sumsValid_ = n;
}

std::size_t LineIndex::blockOfLineFeed(std::size_t index) const {
    refreshSums();
    if (lastBlock_ < text_.count() && startLine_[lastBlock_] <= index &&
        index < startLine_[lastBlock_ + 1]) {
        return lastBlock_;
    }
    // Counts of 2, 0 and 3 give the sums 0, 2, 2, 5: line feed 2 finds the 5 and so block 2,
    // passing over the empty block.
    const auto it = std::upper_bound(startLine_.begin() + 1, startLine_.end(), index);
    lastBlock_ = static_cast<std::size_t>(it - startLine_.begin()) - 1;
    return lastBlock_;
}

bool LineIndex::unitAt(std::size_t k, std::size_t local) const {
    std::string_view want = lineFeed();
    std::string_view have = text_.block(k).bytes().substr(local);
    for (;;) {
        const std::size_t n = std::min(have.size(), want.size());
        if (have.substr(0, n) != want.substr(0, n)) {
            return false;
        }
        want.remove_prefix(n);
        if (want.empty()) {
            return true;
        }
        if (++k == text_.count()) {
            return false;
        }
        have = text_.block(k).bytes();
    }
}

// Where the unit cut by the block's end starts. Needs a block in which a unit starts, or the
// subtraction wraps.
std::size_t LineIndex::lastUnitOf(std::size_t k) const {
    const std::size_t n = text_.block(k).length;
    return n - (n - firstUnitIn(text_.startOf(k))) % unitSize_;
}

std::size_t LineIndex::unitsOf(std::size_t k, std::size_t start) const {
    const Piece& block = text_.block(k);
    const std::size_t first = firstUnitIn(start);
    if (first >= block.length) {
        return 0;
    }
    const std::size_t whole = countUnits(block.bytes().substr(first), lineFeed());
    const std::size_t last = block.length - (block.length - first) % unitSize_;
    return whole + (last < block.length && unitAt(k, last) ? 1 : 0);
}

// Each block's old count must already be part of lineFeeds_, as it is subtracted before the new
// one is added.
void LineIndex::recountUnits(std::size_t k, std::size_t end, std::size_t start) {
    sumsValid_ = std::min(sumsValid_, k);
    for (; k < end; ++k) {
        Piece& block = text_.block(k);
        lineFeeds_ -= block.units;
        block.units = unitsOf(k, start);
        lineFeeds_ += block.units;
        start += block.length;
    }
}

const std::vector<std::uint32_t>& LineIndex::lineFeedsOf(std::size_t k) const {
    const Piece& block = text_.block(k);
    const std::size_t first = unitSize_ == 1 ? 0 : firstUnitIn(text_.startOf(k));
    for (const Positions& index : positions_) {
        // The same bytes hold other units when they start at another alignment, so firstUnit is
        // part of the key.
        if (index.buffer == block.buffer && index.offset == block.offset &&
            index.length == block.length && index.firstUnit == first) {
            return index.positions;
        }
    }
    Positions& index = positions_[nextPositions_];
    nextPositions_ = (nextPositions_ + 1) % positions_.size();
    index.buffer.reset();  // should the scan run out of memory, the entry is empty
    index.positions.clear();
    index.positions.reserve(block.*counted_);
    if (unitSize_ == 1) {
        findLineFeeds(block.bytes(), index.positions);
    } else if (first < block.length) {
        findUnits(block.bytes().substr(first), lineFeed(), first, index.positions);
    }
    index.buffer = block.buffer;
    index.offset = block.offset;
    index.length = block.length;
    index.firstUnit = first;
    return index.positions;
}

std::size_t LineIndex::lineStart(std::size_t line) const {
    assert(line > 0 && line <= lineFeeds_);
    const std::size_t k = blockOfLineFeed(line - 1);
    const auto& positions = lineFeedsOf(k);
    const std::size_t index = line - 1 - startLine_[k];
    // Beyond the positions is the unit that runs on past the end of the block.
    const std::size_t local = index < positions.size() ? positions[index] : lastUnitOf(k);
    return text_.startOf(k) + local + unitSize_;
}

std::size_t LineIndex::lineOf(std::size_t offset) const {
    if (text_.empty()) {
        return 0;
    }
    offset = std::min(offset, text_.length());
    const std::size_t k = text_.blockAt(offset);
    refreshSums();
    const Piece& block = text_.block(k);
    const std::size_t start = text_.startOf(k);
    const std::size_t local = offset - start;
    std::size_t before = 0;  // line feeds in the block that end before `offset`
    if (local == block.length) {
        before = block.*counted_;
    } else if (block.*counted_ > 0 && local + 1 > unitSize_) {
        // Counts the positions p with p + unitSize_ <= local. For a two-byte unit at 4, offset 5
        // searches for 4 and leaves it out, offset 6 searches for 5 and counts it.
        const auto& positions = lineFeedsOf(k);
        before = static_cast<std::size_t>(
            std::lower_bound(positions.begin(), positions.end(), local + 1 - unitSize_) -
            positions.begin());
    }
    std::size_t line = startLine_[k] + before;
    // A unit that starts in a block before this one and runs on into it is counted there,
    // but its line ends only behind its last byte.
    if (unitSize_ > 1 && start % unitSize_ != 0 && offset < start - start % unitSize_ + unitSize_) {
        // In UTF-16 a block starting at 5 has its first byte in the unit at 4. A four-byte unit
        // may start several blocks back, hence the lookup.
        const std::size_t u = start - start % unitSize_;
        const std::size_t j = text_.blockAt(u);
        if (unitAt(j, u - text_.startOf(j))) {
            --line;
        }
    }
    return line;
}

void LineIndex::setLineFeed(std::string_view unit) {
    assert(unit == "\n" || unit.size() == 2 || unit.size() == 4);
    if (unit == lineFeed()) {
        return;
    }
    const bool isWide = unit.size() == 2 || unit.size() == 4;
    unitSize_ = isWide ? unit.size() : 1;
    unit_ = {'\n'};
    if (isWide) {
        std::copy(unit.begin(), unit.end(), unit_.begin());
    }
    counted_ = isWide ? &Piece::units : &Piece::lineFeeds;
    // Comes last, as the recount reads the unit, its size and counted_.
    reset();
}

void LineIndex::reset() {
    // An entry would hold an old text's buffer alive.
    positions_ = {};
    lineFeeds_ = 0;
    if (wide()) {
        for (std::size_t k = 0; k < text_.count(); ++k) {
            // lineFeeds_ is 0 by now, so subtracting an old count in recountUnits() would wrap.
            text_.block(k).units = 0;
        }
        recountUnits(0, text_.count(), 0);
    } else {
        for (const Piece& block : text_.blocks()) {
            lineFeeds_ += block.lineFeeds;
        }
    }
    sumsValid_ = 0;
    lastBlock_ = 0;
}

// Call it once text_ holds the edit: the starts and counts read here are those of the new blocks.
void LineIndex::spliced(const Spliced& done) {
    lineFeeds_ = lineFeeds_ - (wide() ? done.removedUnits : done.removedLineFeeds) +
                 (wide() ? 0 : done.insertedLineFeeds);
    sumsValid_ = std::min(sumsValid_, done.first);
    // May equal the block count after a removal at the end; blockOfLineFeed() checks for that.
    lastBlock_ = done.first;
    if (wide()) {
        // The new blocks' units, the unit that starts before them and runs on into them, and,
        // when the text behind them moved by part of a unit, all units behind.
        const std::size_t start = text_.startOf(done.first);
        std::size_t k = done.first;
        while (k > 0 && text_.startOf(k) > start - start % unitSize_) {
            --k;
        }
        // In UTF-16, 3 bytes replaced by 5 leave the units behind aligned as before; 2 replaced by
        // 3 shift them all.
        const bool moved = done.insertedLength % unitSize_ != done.removedLength % unitSize_;
        recountUnits(k, moved ? text_.count() : done.first + done.inserted, text_.startOf(k));
    }
}

}  // namespace textcore
