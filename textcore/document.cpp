// The text as a row of blocks, each a slice of an immutable buffer: the loaded file's own
// bytes (moved in, never copied) or a small buffer made for an edit. Every block knows its
// bytes and its line feeds; sums of both over the row, refreshed lazily from the first block
// an edit touched, find a block by offset or by line in O(log n). An edit rebuilds only the
// blocks it touches, so it copies at most a few blocks whatever the size of the text. As no
// buffer ever changes, an undo record holds slices of the very buffers the removed blocks
// used: deleting most of a large text costs no copy of it, and undoing that puts the same
// slices back.
//
// The line feed of UTF-16 or UTF-32 is a unit that counts only at a multiple of its size
// from the first byte, so what a block holds of it depends on where the block stands, and a
// unit may be cut by a block's end (blocks are cut anywhere: the bytes are not always whole
// units). Blocks therefore keep their count of LF bytes, which slices and undo records rely
// on whatever the line feed, and, while it is wide, also the units that start in them,
// counted where they stand. An edit counts them again for the blocks it made and the one
// whose last unit runs into those, and, when it moved the text behind it by part of a unit
// (an edit of odd length in UTF-16, rare), for every block behind: one scan, no copy.
//
// A vector of blocks rather than a balanced tree: 2 GiB in 64 KiB blocks is 32 Ki blocks, so
// refreshing the sums after an edit or shifting the row for a new block moves at most a few
// hundred kilobytes of memory, well under a millisecond, and typing refreshes nothing but
// the blocks behind the caret.
#include "document.h"

#include <string.h>  // memmem
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <optional>
#include <type_traits>

namespace textcore {

namespace {

using Buffer = std::shared_ptr<const std::string>;

// Counts line feeds at memory speed whatever the lines' length (memchr slows to a crawl on
// a text of empty lines) and whatever the optimisation level.
std::size_t countLineFeeds(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    std::size_t count = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (n >= 16) {
        // Each byte lane counts up to 255 matches before the lanes are summed.
        const std::size_t rounds = std::min<std::size_t>(n / 16, 255);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t i = 0; i < rounds; ++i, p += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(chunk, lf));
        }
        n -= rounds * 16;
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#else
    // Eight bytes at a time: a byte of the word is zero exactly where the text has an LF.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kLow7 = kOnes * 0x7f;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t x = word ^ (kOnes * '\n');
        const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
        count += ((zero >> 7) * kOnes) >> 56;
    }
#endif
    for (; n > 0; --n, ++p) {
        count += *p == '\n' ? 1 : 0;
    }
    return count;
}

// Appends the positions of the line feeds in `bytes` to `positions`.
void findLineFeeds(std::string_view bytes, std::vector<std::uint32_t>& positions) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // A mask of sixteen bytes at a time: as quick among empty lines as among long ones.
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
             mask != 0; mask &= mask - 1) {
            positions.push_back(static_cast<std::uint32_t>(i) +
                                static_cast<std::uint32_t>(std::countr_zero(mask)));
        }
    }
#endif
    for (; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            positions.push_back(static_cast<std::uint32_t>(i));
        }
    }
}

#if defined(__SSE2__)
// `unit` (W bytes) in every 16-bit or 32-bit lane, and the lanes of a chunk that hold it:
// as the chunk starts on a unit, its lanes lie on the units.
template <std::size_t W>
__m128i unitLanes(std::string_view unit) {
    std::conditional_t<W == 2, std::uint16_t, std::uint32_t> value;
    std::memcpy(&value, unit.data(), W);
    return W == 2 ? _mm_set1_epi16(static_cast<short>(value))
                  : _mm_set1_epi32(static_cast<int>(value));
}

template <std::size_t W>
__m128i sameUnits(__m128i chunk, __m128i lanes) {
    return W == 2 ? _mm_cmpeq_epi16(chunk, lanes) : _mm_cmpeq_epi32(chunk, lanes);
}
#endif

// Counts the occurrences of `unit` (W bytes, the line feed of UTF-16 or UTF-32) at the
// offsets of `bytes` that are multiples of W, whole ones only.
template <std::size_t W>
std::size_t countUnits(std::string_view bytes, std::string_view unit) {
    const char* p = bytes.data();
    std::size_t n = bytes.size() - bytes.size() % W;
    std::size_t count = 0;
#if defined(__SSE2__)
    // A match adds one to each of its 16-bit lanes (two for a 32-bit unit), and each lane
    // counts up to 32,767 (signed, as they are summed) before the lanes are summed.
    const __m128i want = unitLanes<W>(unit);
    while (n >= 16) {
        const std::size_t rounds = std::min<std::size_t>(n / 16, 32767);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t i = 0; i < rounds; ++i, p += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lanes = _mm_sub_epi16(lanes, sameUnits<W>(chunk, want));
        }
        n -= rounds * 16;
        alignas(16) std::array<std::uint32_t, 4> sums;
        _mm_store_si128(reinterpret_cast<__m128i*>(sums.data()),
                        _mm_madd_epi16(lanes, _mm_set1_epi16(1)));
        count += (std::size_t{sums[0]} + sums[1] + sums[2] + sums[3]) / (W / 2);
    }
#endif
    for (; n > 0; n -= W, p += W) {
        count += std::memcmp(p, unit.data(), W) == 0 ? 1 : 0;
    }
    return count;
}

std::size_t countUnits(std::string_view bytes, std::string_view unit) {
    return unit.size() == 2 ? countUnits<2>(bytes, unit) : countUnits<4>(bytes, unit);
}

// Appends the offsets of the units countUnits() counts, plus `base`, to `positions`.
template <std::size_t W>
void findUnits(std::string_view bytes, std::string_view unit, std::size_t base,
               std::vector<std::uint32_t>& positions) {
    std::size_t i = 0;
    const std::size_t n = bytes.size() - bytes.size() % W;
#if defined(__SSE2__)
    const __m128i want = unitLanes<W>(unit);
    // A matching lane sets a bit for each of its bytes; its first byte's bit stands for it.
    constexpr unsigned kFirstBytes = W == 2 ? 0x5555 : 0x1111;
    for (; i + 16 <= n; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        for (auto mask =
                 static_cast<unsigned>(_mm_movemask_epi8(sameUnits<W>(chunk, want))) & kFirstBytes;
             mask != 0; mask &= mask - 1) {
            positions.push_back(static_cast<std::uint32_t>(base + i) +
                                static_cast<std::uint32_t>(std::countr_zero(mask)));
        }
    }
#endif
    for (; i < n; i += W) {
        if (std::memcmp(bytes.data() + i, unit.data(), W) == 0) {
            positions.push_back(static_cast<std::uint32_t>(base + i));
        }
    }
}

// A slice of an immutable buffer with its count of line feed bytes.
struct Piece {
    Buffer buffer;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t lineFeeds = 0;
    // While the line feed is a unit of two or four bytes: in a block of the text, the units
    // that start in it. They depend on where the block stands and on the bytes after it, so
    // the document counts them when it places a block (Impl::recountUnits); elsewhere they mean
    // nothing.
    std::size_t units = 0;

    std::string_view bytes() const { return {buffer->data() + offset, length}; }

    // [from, to) of this piece; the line feeds are counted in the smaller part.
    Piece slice(std::size_t from, std::size_t to) const {
        Piece part{buffer, offset + from, to - from, 0};
        if (part.length * 2 <= length) {
            part.lineFeeds = countLineFeeds(part.bytes());
        } else {
            part.lineFeeds = lineFeeds - countLineFeeds(bytes().substr(0, from)) -
                             countLineFeeds(bytes().substr(to));
        }
        return part;
    }
};

Piece ownPiece(std::string bytes) {
    const std::size_t length = bytes.size();
    const std::size_t lineFeeds = countLineFeeds(bytes);
    return {std::make_shared<const std::string>(std::move(bytes)), 0, length, lineFeeds};
}

// Bytes an undo record keeps: slices of immutable buffers, then a private tail that typing
// appends to.
class Bytes {
  public:
    std::size_t size() const { return size_; }

    void push(Piece piece) {
        assert(tail_.empty());
        size_ += piece.length;
        pieces_.push_back(std::move(piece));
    }
    void append(std::string_view bytes) {
        tail_.append(bytes);
        size_ += bytes.size();
    }
    bool holdsLineFeed() const {
        return tail_.find('\n') != std::string::npos ||
               std::any_of(pieces_.begin(), pieces_.end(),
                           [](const Piece& piece) { return piece.lineFeeds > 0; });
    }
    // The bytes as pieces for the text; the tail becomes a piece of its own when the record
    // is undone or redone, and typing that goes on into it afterwards starts a new tail.
    const std::vector<Piece>& pieces() {
        if (!tail_.empty()) {
            pieces_.push_back(ownPiece(std::move(tail_)));
            tail_.clear();
        }
        return pieces_;
    }

  private:
    std::vector<Piece> pieces_;
    std::string tail_;
    std::size_t size_ = 0;
};

// Makes room for one more element, so that the push_back after a change of the text
// cannot fail.
template <typename T>
void makeRoom(std::vector<T>& v) {
    if (v.size() == v.capacity()) {
        v.reserve(std::max<std::size_t>(16, v.capacity() * 2));
    }
}

struct Edit {
    std::size_t at = 0;
    Bytes removed;
    Bytes inserted;
};

struct Step {
    std::vector<Edit> edits;
    bool typing = false;
    std::uint64_t id = 0;           // never reused, so a save point names exactly one state
    std::uint64_t insertion = 0;    // the count of insertions when its text was last typed into
    bool lineBreakDeleted = false;  // a line break deleted by a key: nothing joins that step
};

// Where the line feeds of one block are, kept for a few recently used blocks. A block is
// known by its buffer and slice: buffers never change, and the entry holds its buffer, so
// an address cannot be reused for other bytes while the entry lives.
struct LineFeedIndex {
    Buffer buffer;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t firstUnit = 0;  // where units may start in the block: its place in the text
    std::vector<std::uint32_t> positions;
};

}  // namespace

struct Document::Impl {
    explicit Impl(std::size_t blockSize)
        : blockSize(std::max<std::size_t>(blockSize, 2)),
          minBlock(std::max<std::size_t>(this->blockSize / 4, 1)),
          maxBlock(this->blockSize * 2) {}

    // Blocks hold at most maxBlock bytes; one of fewer than minBlock is joined to a
    // neighbour where the two fit; a longer piece is cut into blocks of about blockSize.
    const std::size_t blockSize;
    const std::size_t minBlock;
    const std::size_t maxBlock;

    std::vector<Piece> blocks;  // none when the text is empty
    std::size_t length = 0;
    std::size_t lineFeeds = 0;  // the line feeds (bytes or units) that end lines
    // The line feed lines end after: "\n", or a unit of UTF-16 or UTF-32 that counts where it
    // stands at a multiple of its size from the first byte. What a block counts of it.
    std::array<char, 4> unit{'\n'};
    std::size_t unitSize = 1;
    std::size_t Piece::*counted = &Piece::lineFeeds;
    // startByte[k] and startLine[k]: bytes and line feeds before block k, correct for
    // k <= sumsValid.
    mutable std::vector<std::size_t> startByte{0};
    mutable std::vector<std::size_t> startLine{0};
    mutable std::size_t sumsValid = 0;
    mutable std::size_t lastBlock = 0;
    mutable std::array<LineFeedIndex, 8> lineFeedIndexes;
    mutable std::size_t nextLineFeedIndex = 0;

    std::vector<Step> undo;
    std::vector<Step> redo;
    bool stepClosed = true;
    std::uint64_t insertions = 0;  // edits that brought new bytes, not counting undo and redo
    std::uint64_t nextStepId = 1;
    std::uint64_t cleanStep = 0;  // the id of the newest undo step at the save point, 0: none
    std::uint64_t version = 0;
    std::vector<Listener> listeners;
    std::vector<Listener> willChangeListeners;

    void refreshSums() const {
        const std::size_t n = blocks.size();
        if (sumsValid == n && startByte.size() == n + 1) {
            return;
        }
        startByte.resize(n + 1);
        startLine.resize(n + 1);
        for (std::size_t k = sumsValid; k < n; ++k) {
            startByte[k + 1] = startByte[k] + blocks[k].length;
            startLine[k + 1] = startLine[k] + blocks[k].*counted;
        }
        sumsValid = n;
    }

    // The block holding byte `offset`; the last block for offset == length. Needs blocks.
    std::size_t blockAt(std::size_t offset) const {
        refreshSums();
        if (lastBlock < blocks.size() && startByte[lastBlock] <= offset &&
            (offset < startByte[lastBlock + 1] || lastBlock + 1 == blocks.size())) {
            return lastBlock;
        }
        const auto it = std::upper_bound(startByte.begin() + 1, startByte.end() - 1, offset);
        lastBlock = static_cast<std::size_t>(it - startByte.begin()) - 1;
        return lastBlock;
    }

    // The block holding line feed number `index` (from 0; index < lineFeeds).
    std::size_t blockOfLineFeed(std::size_t index) const {
        refreshSums();
        if (lastBlock < blocks.size() && startLine[lastBlock] <= index &&
            index < startLine[lastBlock + 1]) {
            return lastBlock;
        }
        const auto it = std::upper_bound(startLine.begin() + 1, startLine.end(), index);
        lastBlock = static_cast<std::size_t>(it - startLine.begin()) - 1;
        return lastBlock;
    }

    std::string_view lineFeedUnit() const { return {unit.data(), unitSize}; }

    // The first offset in a block starting at `start` where a unit may start.
    std::size_t firstUnitIn(std::size_t start) const {
        return (unitSize - start % unitSize) % unitSize;
    }

    // Does a line feed unit start at byte `local` of block k? It may run on into the blocks
    // after it.
    bool unitAt(std::size_t k, std::size_t local) const {
        std::string_view want = lineFeedUnit();
        std::string_view have = blocks[k].bytes().substr(local);
        for (;;) {
            const std::size_t n = std::min(have.size(), want.size());
            if (have.substr(0, n) != want.substr(0, n)) {
                return false;
            }
            want.remove_prefix(n);
            if (want.empty()) {
                return true;
            }
            if (++k == blocks.size()) {
                return false;
            }
            have = blocks[k].bytes();
        }
    }

    // Where the last unit of block k starts when it runs on past the end of the block.
    std::size_t lastUnitOf(std::size_t k) const {
        const std::size_t n = blocks[k].length;
        return n - (n - firstUnitIn(startByte[k])) % unitSize;
    }

    // The line feed units that start in block k, which starts at byte `start` of the text.
    std::size_t unitsOf(std::size_t k, std::size_t start) const {
        const Piece& block = blocks[k];
        const std::size_t first = firstUnitIn(start);
        if (first >= block.length) {
            return 0;
        }
        const std::size_t whole = countUnits(block.bytes().substr(first), lineFeedUnit());
        const std::size_t last = block.length - (block.length - first) % unitSize;
        return whole + (last < block.length && unitAt(k, last) ? 1 : 0);
    }

    // Counts the units of blocks [k, end) again, block k starting at byte `start`.
    void recountUnits(std::size_t k, std::size_t end, std::size_t start) {
        sumsValid = std::min(sumsValid, k);
        for (; k < end; ++k) {
            lineFeeds -= blocks[k].units;
            blocks[k].units = unitsOf(k, start);
            lineFeeds += blocks[k].units;
            start += blocks[k].length;
        }
    }

    // Where the line feeds of block k are, without a unit that runs on past its end.
    const std::vector<std::uint32_t>& lineFeedsOf(std::size_t k) const {
        const Piece& block = blocks[k];
        const std::size_t first = unitSize == 1 ? 0 : firstUnitIn(startByte[k]);
        for (const LineFeedIndex& index : lineFeedIndexes) {
            if (index.buffer == block.buffer && index.offset == block.offset &&
                index.length == block.length && index.firstUnit == first) {
                return index.positions;
            }
        }
        LineFeedIndex& index = lineFeedIndexes[nextLineFeedIndex];
        nextLineFeedIndex = (nextLineFeedIndex + 1) % lineFeedIndexes.size();
        index.buffer.reset();  // should the scan run out of memory, the entry is empty
        index.positions.clear();
        index.positions.reserve(block.*counted);
        if (unitSize == 1) {
            findLineFeeds(block.bytes(), index.positions);
        } else if (first < block.length) {
            const std::string_view bytes = block.bytes().substr(first);
            if (unitSize == 2) {
                findUnits<2>(bytes, lineFeedUnit(), first, index.positions);
            } else {
                findUnits<4>(bytes, lineFeedUnit(), first, index.positions);
            }
        }
        index.buffer = block.buffer;
        index.offset = block.offset;
        index.length = block.length;
        index.firstUnit = first;
        return index.positions;
    }

    // The line of byte `offset` (<= length): the line feeds that end at or before it.
    std::size_t lineOf(std::size_t offset) const {
        if (blocks.empty()) {
            return 0;
        }
        offset = std::min(offset, length);
        const std::size_t k = blockAt(offset);
        const Piece& block = blocks[k];
        const std::size_t local = offset - startByte[k];
        std::size_t before = 0;  // line feeds in the block that end before `offset`
        if (local == block.length) {
            before = block.*counted;
        } else if (block.*counted > 0 && local + 1 > unitSize) {
            const auto& positions = lineFeedsOf(k);
            before = static_cast<std::size_t>(
                std::lower_bound(positions.begin(), positions.end(), local + 1 - unitSize) -
                positions.begin());
        }
        std::size_t line = startLine[k] + before;
        // A unit that starts in a block before this one and runs on into it is counted
        // there, but its line ends only behind its last byte.
        const std::size_t start = startByte[k];
        if (unitSize > 1 && start % unitSize != 0 && offset < start - start % unitSize + unitSize) {
            const std::size_t u = start - start % unitSize;
            const std::size_t j = blockAt(u);
            if (unitAt(j, u - startByte[j])) {
                --line;
            }
        }
        return line;
    }

    // Does the text [from, to) hold a line feed, or a byte of one? `removed` holds its bytes.
    bool holdsLineFeed(std::size_t from, std::size_t to, const Bytes& removed) const {
        if (unitSize == 1) {
            return removed.holdsLineFeed();
        }
        return lineOf(std::min(to + unitSize - 1, length)) > lineOf(from);
    }

    // Cuts a piece longer than a block may be into nearly equal blocks; appends to `out`.
    template <typename Out>
    void cut(const Piece& piece, Out&& out) const {
        if (piece.length <= maxBlock) {
            out(piece);
            return;
        }
        const std::size_t parts = (piece.length + blockSize - 1) / blockSize;
        for (std::size_t part = 0; part < parts; ++part) {
            out(piece.slice(piece.length * part / parts, piece.length * (part + 1) / parts));
        }
    }

    // Turns a row of pieces into blocks: long pieces cut, short ones joined to a neighbour
    // (the only place bytes of the text are copied, at most maxBlock at a time).
    std::vector<Piece> toBlocks(const std::vector<Piece>& row) const {
        std::vector<Piece> out;
        std::vector<Piece> pending;
        std::size_t pendingLength = 0;
        const auto flush = [&] {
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

    // Fresh buffers holding a copy of `bytes`, a block's worth each.
    std::vector<Piece> copyOf(std::string_view bytes) const {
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
            pieces.push_back(ownPiece(std::string(bytes.substr(from, to - from))));
        }
        return pieces;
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

    // Calls `visit(block, begin, end, at)` for the parts [begin, end) of blocks that cover
    // [from, to), `at` being the offset of the part, until it returns false.
    template <typename Visit>
    void visitBlocks(std::size_t from, std::size_t to, Visit&& visit) const {
        if (from >= to) {
            return;
        }
        for (std::size_t k = blockAt(from); k < blocks.size() && startByte[k] < to; ++k) {
            const std::size_t begin = std::max(from, startByte[k]) - startByte[k];
            const std::size_t end = std::min(to, startByte[k + 1]) - startByte[k];
            if (!visit(blocks[k], begin, end, startByte[k] + begin)) {
                return;
            }
        }
    }

    // The bytes of [from, to) for an undo record. Slices of the original buffer, and slices
    // that keep most of their buffer, are kept as references; the rest is copied so that a
    // record of a few bytes never holds a whole block's buffer alive.
    Bytes recordOf(std::size_t from, std::size_t to) const {
        Bytes bytes;
        std::string copied;
        const auto flushCopied = [&] {
            if (!copied.empty()) {
                bytes.push(ownPiece(std::move(copied)));
                copied.clear();
            }
        };
        visitBlocks(
            from, to, [&](const Piece& block, std::size_t begin, std::size_t end, std::size_t) {
                const std::size_t length = end - begin;
                if (to - from > minBlock &&
                    (block.buffer->size() > maxBlock || length * 2 >= block.buffer->size())) {
                    flushCopied();
                    bytes.push(block.slice(begin, end));
                } else {
                    copied.append(block.bytes().substr(begin, length));
                    if (copied.size() >= blockSize) {
                        flushCopied();
                    }
                }
                return true;
            });
        flushCopied();
        return bytes;
    }

    // Replaces [from, to) with `pieces`. Either the text changes or, when memory runs out,
    // nothing does.
    void splice(std::size_t from, std::size_t to, const std::vector<Piece>& pieces) {
        std::vector<Piece> row;
        std::size_t first = 0;
        std::size_t last = 0;  // the blocks [first, last) give way to the new ones
        if (!blocks.empty()) {
            // An insertion at a block boundary goes to the end of the block before it, so
            // typing keeps growing one block.
            first = blockAt(from);
            if (first > 0 && from == startByte[first]) {
                --first;
            }
            last = (to > from ? blockAt(to - 1) : first) + 1;
            const Piece& end = blocks[last - 1];
            const bool before = first > 0;
            const bool after = last < blocks.size();
            row.reserve(pieces.size() + 4);
            if (before) {
                row.push_back(blocks[first - 1]);
            }
            row.push_back(blocks[first].slice(0, from - startByte[first]));
            row.insert(row.end(), pieces.begin(), pieces.end());
            row.push_back(end.slice(to - startByte[last - 1], end.length));
            if (after) {
                row.push_back(blocks[last]);
            }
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
                ++last;
            }
        } else {
            row = pieces;
        }
        std::vector<Piece> fresh = toBlocks(row);

        std::size_t oldLength = 0;
        std::size_t oldLineFeeds = 0;
        for (std::size_t k = first; k < last; ++k) {
            oldLength += blocks[k].length;
            oldLineFeeds += blocks[k].*counted;
        }
        std::size_t newLength = 0;
        std::size_t newLineFeeds = 0;
        for (Piece& block : fresh) {
            newLength += block.length;
            newLineFeeds += block.lineFeeds;
            block.units = 0;  // counted below, where the block stands
        }
        const std::size_t freshBlocks = fresh.size();
        const std::size_t common = std::min(last - first, fresh.size());
        if (fresh.size() > common) {
            blocks.insert(
                blocks.begin() + static_cast<std::ptrdiff_t>(last),
                std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(common)),
                std::make_move_iterator(fresh.end()));
        } else if (last - first > common) {
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(first + common),
                         blocks.begin() + static_cast<std::ptrdiff_t>(last));
        }
        std::move(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(common),
                  blocks.begin() + static_cast<std::ptrdiff_t>(first));
        length = length - oldLength + newLength;
        lineFeeds = lineFeeds - oldLineFeeds + (unitSize == 1 ? newLineFeeds : 0);
        sumsValid = std::min(sumsValid, first);
        lastBlock = first;
        if (unitSize > 1) {
            // The new blocks' units, the unit that starts before them and runs on into them,
            // and, when the text behind them moved by part of a unit, all units behind.
            const std::size_t start = startByte[first];
            std::size_t k = first;
            while (k > 0 && startByte[k] > start - start % unitSize) {
                --k;
            }
            const bool moved = newLength % unitSize != oldLength % unitSize;
            recountUnits(k, moved ? blocks.size() : first + freshBlocks, startByte[k]);
        }
    }

    void willChange(const DocumentChange& change) const {
        for (const auto& listener : willChangeListeners) {
            listener(change);
        }
    }

    void changed(const DocumentChange& change) {
        ++version;
        for (const auto& listener : listeners) {
            listener(change);
        }
    }

    // A typing step of several edits is a run of deletions, each beside the one before (see
    // continuesTyping): the whole run lies together, [deletedRun), and a short one is put
    // back or taken out again in one splice, not one for every key.
    static bool isDeletionRun(const Step& step);

    // The edits of an undone or redone step that touch one another reach the views as one
    // change, told once they are all in the text: a run of a thousand deletions comes back as
    // one insertion, laid out once. Edits apart from the run (the two ends of a move) are told
    // apart, each while the text is as it left it, so that a listener reading the text at a
    // change (the journal) reads what the change put there. A run is announced before its
    // first edit with the whole of what it will change, so that a listener can read the old
    // text it covers (a screen reader is told what was removed).
    class ChangeRun {
      public:
        // `plan`: each edit's place and sizes, in the order the edits will be made.
        ChangeRun(Impl& document, std::vector<DocumentChange> plan)
            : document_(document), plan_(std::move(plan)) {}
        ChangeRun(const ChangeRun&) = delete;
        ChangeRun& operator=(const ChangeRun&) = delete;

        // Puts `pieces` in place of [at, at + removed): the next edit of the plan.
        void splice(std::size_t at, std::size_t removed, const std::vector<Piece>& pieces) {
            std::size_t inserted = 0;
            for (const Piece& piece : pieces) {
                inserted += piece.length;
            }
            if (run_ && run_->apart(at, removed)) {
                flush();
            }
            if (!run_) {
                announce();
            }
            try {
                document_.splice(at, at + removed, pieces);
            } catch (...) {
                flush();  // what is in the text already is told
                throw;
            }
            ++next_;
            if (!run_->told) {
                *run_ = Span{at, at + inserted, Span::grownBy(removed, inserted), true};
                return;
            }
            run_->add(at, removed, inserted);
        }

        void flush() {
            if (run_ && run_->told) {
                document_.changed(run_->change());
            }
            run_.reset();
        }

      private:
        // [from, to) is the run in today's text, `grown` what it added to the length.
        struct Span {
            std::size_t from = 0;
            std::size_t to = 0;
            std::ptrdiff_t grown = 0;
            bool told = false;  // some edit of the run is in the text

            static std::ptrdiff_t grownBy(std::size_t removed, std::size_t inserted) {
                return static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(removed);
            }
            bool apart(std::size_t at, std::size_t removed) const {
                return at > to || at + removed < from;
            }
            void add(std::size_t at, std::size_t removed, std::size_t inserted) {
                to = std::max(to, at + removed) + inserted - removed;
                from = std::min(from, at);
                grown += grownBy(removed, inserted);
            }
            DocumentChange change() const {
                const std::size_t inserted = to - from;
                return {from,
                        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(inserted) - grown),
                        inserted};
            }
        };

        // Tells the listeners what the run that starts with the next edit will change.
        void announce() {
            run_ = Span{};
            if (next_ >= plan_.size()) {
                return;
            }
            const DocumentChange& first = plan_[next_];
            Span whole{first.at, first.at + first.inserted,
                       Span::grownBy(first.removed, first.inserted), true};
            for (std::size_t i = next_ + 1; i < plan_.size(); ++i) {
                const DocumentChange& edit = plan_[i];
                if (whole.apart(edit.at, edit.removed)) {
                    break;
                }
                whole.add(edit.at, edit.removed, edit.inserted);
            }
            document_.willChange(whole.change());
        }

        Impl& document_;
        std::vector<DocumentChange> plan_;
        std::size_t next_ = 0;
        std::optional<Span> run_;
    };

    // Does an edit at [from, to) continue the typing of the last step? Also after an undo or
    // redo has made that step the last one again, as in the edit box people know: typing
    // continues it while nothing else was inserted since, deleting whenever it is beside it.
    // The step the save point names is never grown.
    bool continuesTyping(std::size_t from, std::size_t to, std::string_view inserted,
                         bool deletesLineBreak) const {
        if (stepClosed || undo.empty() || !undo.back().typing || undo.back().id == cleanStep ||
            undo.back().lineBreakDeleted || deletesLineBreak) {
            return false;
        }
        const Edit& last = undo.back().edits.back();
        const std::size_t lastEnd = last.at + last.inserted.size();
        // Typing and deleting are steps of their own, as in the edit box people know.
        const bool lastDeleted = last.inserted.size() == 0;
        if (from == to) {
            return from == lastEnd && !inserted.empty() && !lastDeleted &&
                   undo.back().insertion == insertions;
        }
        // Backspace ends where the last deletion was, Delete starts there.
        return inserted.empty() && lastDeleted && (to == lastEnd || from == lastEnd);
    }
};

namespace {

// A typing step of several edits is a run of deletions, each beside the one before, so its
// undo puts back one piece of text: the caret goes behind all of it (behind the first
// deletion only, Delete after Delete would leave it a character in).
template <typename Edits>
UndoResult deletedRun(const Edits& edits) {
    std::size_t from = edits.front().at;
    std::size_t removed = 0;
    for (const auto& edit : edits) {
        from = std::min(from, edit.at);
        removed += edit.removed.size();
    }
    return {from, from + removed};
}

}  // namespace

bool Document::Impl::isDeletionRun(const Step& step) {
    std::size_t removed = 0;
    for (const Edit& edit : step.edits) {
        if (edit.inserted.size() > 0) {
            return false;
        }
        removed += edit.removed.size();
    }
    // A long run keeps the slices it holds rather than become a copy.
    constexpr std::size_t kLongest = std::size_t{1} << 20;
    return step.typing && step.edits.size() > 1 && removed <= kLongest;
}

Document::Document(std::size_t blockSize) : impl_(std::make_unique<Impl>(blockSize)) {}
Document::~Document() = default;

std::size_t Document::length() const {
    return impl_->length;
}

char Document::at(std::size_t offset) const {
    assert(offset < length());
    const std::size_t k = impl_->blockAt(offset);
    return impl_->blocks[k].bytes()[offset - impl_->startByte[k]];
}

DocumentSpan Document::spanAt(std::size_t offset) const {
    assert(offset < length());
    const std::size_t k = impl_->blockAt(offset);
    return {impl_->startByte[k], impl_->blocks[k].bytes()};
}

std::size_t Document::lineCount() const {
    return impl_->lineFeeds + 1;
}

std::size_t Document::lineStart(std::size_t line) const {
    if (line == 0) {
        return 0;
    }
    if (line > impl_->lineFeeds) {
        return length();
    }
    // Line `line` starts after line feed number line - 1.
    const Impl& d = *impl_;
    const std::size_t k = d.blockOfLineFeed(line - 1);
    const auto& positions = d.lineFeedsOf(k);
    const std::size_t index = line - 1 - d.startLine[k];
    // Beyond the positions is the unit that runs on past the end of the block.
    const std::size_t local = index < positions.size() ? positions[index] : d.lastUnitOf(k);
    return d.startByte[k] + local + d.unitSize;
}

std::size_t Document::lineOf(std::size_t offset) const {
    return impl_->lineOf(offset);
}

void Document::setLineFeed(std::string_view unit) {
    assert(unit == "\n" || unit.size() == 2 || unit.size() == 4);
    Impl& d = *impl_;
    if (unit == d.lineFeedUnit()) {
        return;
    }
    const bool wide = unit.size() == 2 || unit.size() == 4;
    d.unitSize = wide ? unit.size() : 1;
    d.unit = {'\n'};
    if (wide) {
        std::copy(unit.begin(), unit.end(), d.unit.begin());
    }
    d.counted = wide ? &Piece::units : &Piece::lineFeeds;
    d.lineFeedIndexes = {};
    d.lineFeeds = 0;
    if (wide) {
        for (Piece& block : d.blocks) {
            block.units = 0;
        }
        d.recountUnits(0, d.blocks.size(), 0);
    } else {
        for (const Piece& block : d.blocks) {
            d.lineFeeds += block.lineFeeds;
        }
    }
    d.sumsValid = 0;
    d.lastBlock = 0;
}

std::string_view Document::lineFeed() const {
    return impl_->lineFeedUnit();
}

std::string Document::text() const {
    return text(0, length());
}

std::string Document::text(std::size_t from, std::size_t to) const {
    to = std::min(to, length());
    std::string out;
    if (from < to) {
        out.reserve(to - from);
        impl_->visit(from, to, [&](std::string_view bytes, std::size_t) {
            out.append(bytes);
            return true;
        });
    }
    return out;
}

void Document::forEachPiece(std::size_t from, std::size_t to,
                            const std::function<bool(std::string_view)>& piece) const {
    // Blocks that lie together in memory (a loaded text's are slices of the one buffer it
    // was read into) go out as one piece: a save then writes 100 MB in one call instead of
    // 1,600, which made it a third slower, and a search has fewer seams to mind.
    std::string_view together;
    bool going = true;
    impl_->visit(from, std::min(to, length()), [&](std::string_view bytes, std::size_t) {
        if (together.empty() || together.data() + together.size() == bytes.data()) {
            together = std::string_view(together.empty() ? bytes.data() : together.data(),
                                        together.size() + bytes.size());
            return true;
        }
        going = piece(together);
        together = bytes;
        return going;
    });
    if (going && !together.empty()) {
        piece(together);
    }
}

bool Document::equals(std::string_view text) const {
    if (text.size() != length()) {
        return false;
    }
    bool same = true;
    impl_->visit(0, length(), [&](std::string_view bytes, std::size_t at) {
        same = bytes == text.substr(at, bytes.size());
        return same;
    });
    return same;
}

std::size_t Document::find(std::string_view pattern, std::size_t from) const {
    const std::size_t n = length();
    if (pattern.empty() || from >= n || pattern.size() > n - from) {
        return npos;
    }
    const std::size_t m = pattern.size();
    const auto search = [&](std::string_view text) -> std::size_t {
        const void* hit = memmem(text.data(), text.size(), pattern.data(), m);
        return hit == nullptr
                   ? npos
                   : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    };
    std::size_t found = npos;
    if (m - 1 <= impl_->blockSize) {
        // Each block is searched where it lies. An occurrence that crosses into a block
        // starts in the last m - 1 bytes before it: those, with the block's first m - 1
        // bytes, are searched first, as they come earlier.
        std::string carry;  // the last m - 1 bytes before the block
        std::string window;
        impl_->visit(from, n, [&](std::string_view bytes, std::size_t at) {
            if (!carry.empty()) {
                window.assign(carry);
                window.append(bytes.substr(0, m - 1));
                const std::size_t hit = search(window);
                if (hit < carry.size()) {
                    found = at - carry.size() + hit;
                    return false;
                }
            }
            const std::size_t hit = search(bytes);
            if (hit != npos) {
                found = at + hit;
                return false;
            }
            if (bytes.size() >= m - 1) {
                carry.assign(bytes.substr(bytes.size() - (m - 1)));
            } else {
                carry.append(bytes);
                carry.erase(0, carry.size() - std::min(carry.size(), m - 1));
            }
            return true;
        });
        return found;
    }
    // A pattern longer than a block: the text is gathered into a window of twice its
    // length, which keeps the last m - 1 bytes when it moves on, so each byte is searched
    // about twice.
    std::string window;
    std::size_t windowStart = from;
    impl_->visit(from, n, [&](std::string_view bytes, std::size_t) {
        window.append(bytes);
        if (window.size() < 2 * m) {
            return true;
        }
        const std::size_t hit = search(window);
        if (hit != npos) {
            found = windowStart + hit;
            return false;
        }
        const std::size_t drop = window.size() - (m - 1);
        window.erase(0, drop);
        windowStart += drop;
        return true;
    });
    if (found == npos) {
        const std::size_t hit = search(window);
        found = hit == npos ? npos : windowStart + hit;
    }
    return found;
}

void Document::replaceAll(std::string text) {
    const std::size_t old = impl_->length;
    const std::size_t n = text.size();
    const std::size_t w = impl_->unitSize;
    std::vector<Piece> blocks;
    std::size_t lineFeeds = 0;
    if (n > 0) {
        const Piece whole{std::make_shared<const std::string>(std::move(text)), 0, n, 0};
        const std::size_t parts = (n + impl_->blockSize - 1) / impl_->blockSize;
        blocks.reserve(parts);
        for (std::size_t part = 0; part < parts; ++part) {
            const std::size_t from = n * part / parts;
            const std::size_t to = n * (part + 1) / parts;
            Piece block{whole.buffer, from, to - from, 0};
            block.lineFeeds = countLineFeeds(block.bytes());
            if (w > 1) {
                // The units that start in the block, read on in the whole text.
                const std::size_t first = from + impl_->firstUnitIn(from);
                const std::size_t end = std::min(n, to + impl_->firstUnitIn(to));
                block.units = first < end ? countUnits(whole.bytes().substr(first, end - first),
                                                       impl_->lineFeedUnit())
                                          : 0;
            }
            lineFeeds += block.*impl_->counted;
            blocks.push_back(std::move(block));
        }
    }
    impl_->willChange({0, old, n});
    impl_->blocks = std::move(blocks);
    impl_->lineFeeds = lineFeeds;
    // An index would hold the old text's buffer alive.
    impl_->lineFeedIndexes = {};
    impl_->length = n;
    impl_->sumsValid = 0;
    impl_->lastBlock = 0;
    impl_->undo.clear();
    impl_->redo.clear();
    impl_->cleanStep = 0;
    impl_->stepClosed = true;
    impl_->changed({0, old, n});
}

void Document::replace(std::size_t from, std::size_t to, std::string_view bytes, Undo undo) {
    to = std::min(to, length());
    from = std::min(from, to);
    if (from == to && bytes.empty()) {
        return;
    }
    Impl& d = *impl_;
    const bool typing = undo == Undo::Typing;
    const bool joins = undo == Undo::Joined && !d.undo.empty();
    Edit edit{from, d.recordOf(from, to), {}};
    // A line break deleted by a key is a step of its own, as the reference's block joins are.
    const bool deletesLineBreak =
        typing && bytes.empty() && d.holdsLineFeed(from, to, edit.removed);
    const bool continues = typing && d.continuesTyping(from, to, bytes, deletesLineBreak);
    const std::vector<Piece> inserted = d.copyOf(bytes);
    if (continues || bytes.size() <= d.minBlock) {
        edit.inserted.append(bytes);
    } else {
        for (const Piece& piece : inserted) {
            edit.inserted.push(piece);
        }
    }
    makeRoom(d.undo);
    if (continues || joins) {
        makeRoom(d.undo.back().edits);
    }
    d.willChange({from, to - from, bytes.size()});
    d.splice(from, to, inserted);

    if (joins) {
        d.undo.back().typing = false;
        d.undo.back().edits.push_back(std::move(edit));
    } else if (continues) {
        Step& step = d.undo.back();
        Edit& last = step.edits.back();
        if (from == to) {
            last.inserted.append(bytes);
        } else {
            step.edits.push_back(std::move(edit));
        }
    } else {
        Step step;
        step.typing = typing;
        step.lineBreakDeleted = deletesLineBreak;
        step.id = d.nextStepId++;
        step.edits.push_back(std::move(edit));
        d.undo.push_back(std::move(step));
    }
    if (!bytes.empty()) {
        d.undo.back().insertion = ++d.insertions;
    }
    d.redo.clear();
    d.stepClosed = !typing;
    d.changed({from, to - from, bytes.size()});
}

bool Document::canUndo() const {
    return !impl_->undo.empty();
}

bool Document::canRedo() const {
    return !impl_->redo.empty();
}

UndoResult Document::undo() {
    Impl& d = *impl_;
    if (d.undo.empty()) {
        return {};
    }
    makeRoom(d.redo);
    Step step = std::move(d.undo.back());
    d.undo.pop_back();
    d.stepClosed = false;
    UndoResult result;
    if (d.isDeletionRun(step)) {
        // The run's bytes as they were, put back in one splice.
        result = deletedRun(step.edits);
        std::string bytes;
        bytes.reserve(result.to - result.from);
        for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) {
            std::size_t at = it->at - result.from;
            for (const Piece& piece : it->removed.pieces()) {
                bytes.insert(at, piece.bytes());
                at += piece.length;
            }
        }
        Impl::ChangeRun run(d, {{result.from, 0, bytes.size()}});
        run.splice(result.from, 0, d.copyOf(bytes));
        run.flush();
    } else {
        std::vector<DocumentChange> plan;
        for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) {
            plan.push_back({it->at, it->inserted.size(), it->removed.size()});
        }
        Impl::ChangeRun run(d, std::move(plan));
        for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) {
            run.splice(it->at, it->inserted.size(), it->removed.pieces());
            result = {it->at, it->at + it->removed.size()};
        }
        run.flush();
        if (step.typing && step.edits.size() > 1) {
            result = deletedRun(step.edits);
        }
    }
    d.redo.push_back(std::move(step));
    return result;
}

UndoResult Document::redo() {
    Impl& d = *impl_;
    if (d.redo.empty()) {
        return {};
    }
    makeRoom(d.undo);
    Step step = std::move(d.redo.back());
    d.redo.pop_back();
    d.stepClosed = false;
    UndoResult result;
    if (d.isDeletionRun(step)) {
        const UndoResult range = deletedRun(step.edits);
        Impl::ChangeRun run(d, {{range.from, range.to - range.from, 0}});
        run.splice(range.from, range.to - range.from, {});
        run.flush();
        result = {step.edits.back().at, step.edits.back().at};
    } else {
        std::vector<DocumentChange> plan;
        for (const Edit& edit : step.edits) {
            plan.push_back({edit.at, edit.removed.size(), edit.inserted.size()});
        }
        Impl::ChangeRun run(d, std::move(plan));
        for (Edit& edit : step.edits) {
            run.splice(edit.at, edit.removed.size(), edit.inserted.pieces());
            result = {edit.at, edit.at + edit.inserted.size()};
        }
        run.flush();
    }
    d.undo.push_back(std::move(step));
    return result;
}

void Document::closeUndoStep() {
    impl_->stepClosed = true;
}

void Document::markClean() {
    impl_->cleanStep = impl_->undo.empty() ? 0 : impl_->undo.back().id;
    // Typing on would otherwise grow the very step the save point names.
    impl_->stepClosed = true;
}

void Document::markModified() {
    impl_->cleanStep = static_cast<std::uint64_t>(-1);
}

bool Document::isModified() const {
    return (impl_->undo.empty() ? 0 : impl_->undo.back().id) != impl_->cleanStep;
}

std::uint64_t Document::version() const {
    return impl_->version;
}

void Document::addListener(Listener listener) {
    impl_->listeners.push_back(std::move(listener));
}

void Document::addWillChangeListener(Listener listener) {
    impl_->willChangeListeners.push_back(std::move(listener));
}

}  // namespace textcore
