#include "wrapmap.h"

#include <QScopedValueRollback>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "rowlayout.h"
#include "utf8.h"

namespace textview {

namespace {

// Chunk sizes: big enough that 100 MB is a few thousand chunks, small enough that
// rewrapping one after a key press costs well under a millisecond.
constexpr std::size_t kChunkMax = 64 * 1024;
constexpr std::size_t kChunkTarget = 32 * 1024;
constexpr std::size_t kChunkMin = 8 * 1024;
constexpr std::size_t kChunkPreferred = 16 * 1024;
constexpr std::size_t kCachedChunks = 16;
// New characters measured while a chunk is counted in idle time: asking Qt costs some
// 20-50 us each (more when a fallback font is loaded), and a slice is a few milliseconds.
constexpr int kMeasuresPerChunk = 48;

// Calls `use` with bytes [from, to) of the document: straight from the document's storage
// when they lie together there (the document hands out touching blocks as one piece, and a
// loaded text's blocks are slices of the buffer it was read into), else from a copy.
template <typename Use>
auto withBytes(const textcore::Document& document, std::size_t from, std::size_t to, Use&& use) {
    std::string_view first;
    document.forEachPiece(from, to, [&](std::string_view piece) {
        first = piece;
        return false;
    });
    if (first.size() == to - from) {
        return use(first);
    }
    const std::string copy = document.text(from, to);
    return use(std::string_view(copy));
}

}  // namespace

// Where wrapping puts the rows it finds. After an edit it stops the wrapping once a row
// starts behind the edit where one started before and is measured the same way: a row's
// breaks depend on its own bytes and those behind it only, so every row after it is as it
// was. Past `enough` a row that meets none stops it too: the old starts behind it stay as
// guesses (see Rows).
class WrapMap::RowSink {
  public:
    explicit RowSink(Rows& rows, Rewrap* rewrap = nullptr) : rows_(rows), rewrap_(rewrap) {}

    // False once the rows behind are known or left to guesses: the wrapping stops.
    bool push(std::size_t start, bool shaped) {
        assert(rows_.starts.empty() || start > rows_.starts.back());
        rows_.starts.push_back(static_cast<std::uint32_t>(start));
        rows_.shaped.push_back(shaped);
        if (rewrap_ == nullptr || start < rewrap_->editEnd) {
            return true;
        }
        const Rows& old = *rewrap_->old;
        const auto before =
            static_cast<std::size_t>(static_cast<std::ptrdiff_t>(start) - rewrap_->grown);
        const auto behind = static_cast<std::size_t>(
            std::upper_bound(old.starts.begin(), old.starts.end(), before) - old.starts.begin());
        const std::size_t known = rows_.starts.size();
        const std::size_t j = behind - 1;
        const bool same = behind > 0 && old.starts[j] == before && old.shaped[j] == shaped;
        if (same && (j < old.exact || j >= old.proven)) {
            keepOld(behind);
            if (old.known() || j >= old.exact) {
                // Met a row that the rest follows as wrapped: all of them are known.
                rows_.allKnown();
            } else {
                // Met a known row: the known ones behind it stay known.
                rows_.exact = known + (old.exact - j - 1);
                rows_.proven = known + (std::max(behind, old.proven) - behind);
            }
        } else if (start >= rewrap_->enough && behind < old.starts.size()) {
            keepOld(behind);
            rows_.exact = known;
            // Not this start: the rows behind it are only guessed.
            rows_.proven = known + (old.known() ? 0 : std::max(behind, old.proven) - behind);
        } else {
            return true;
        }
        rewrap_->stopped = true;
        return false;
    }
    bool stopped() const { return rewrap_ != nullptr && rewrap_->stopped; }

  private:
    // The old rows from `from` on, moved with the text.
    void keepOld(std::size_t from) {
        const Rows& old = *rewrap_->old;
        for (std::size_t i = from; i < old.starts.size(); ++i) {
            rows_.starts.push_back(static_cast<std::uint32_t>(
                static_cast<std::ptrdiff_t>(old.starts[i]) + rewrap_->grown));
            rows_.shaped.push_back(old.shaped[i]);
        }
    }

    Rows& rows_;
    Rewrap* rewrap_;
};

WrapMap::WrapMap(const textcore::Document& document, GlyphWidths& widths, const Decoder& decoder)
    : document_(document), widths_(widths), decoder_(decoder) {
    reset();
}

void WrapMap::setWidth(qreal width) {
    if (width != width_) {
        width_ = width;
        rewrapAll();
    }
}

void WrapMap::reset() {
    chunks_ = chunksOf(0, document_.length());
    if (chunks_.empty()) {
        chunks_.push_back(Chunk{0, 1, false, nextId_++});
    }
    unwrapped_ = chunks_.size();
    sweep_ = 0;
    cache_.clear();
    stale_ = true;
}

void WrapMap::rewrapAll() {
    for (Chunk& chunk : chunks_) {
        chunk.wrapped = false;
        chunk.id = nextId_++;
    }
    unwrapped_ = chunks_.size();
    sweep_ = 0;
    cache_.clear();
    stale_ = true;
}

std::vector<WrapMap::Chunk> WrapMap::chunksOf(std::size_t from, std::size_t to) {
    std::vector<Chunk> chunks;
    while (from < to) {
        std::size_t cut = to;
        // A small chunk where lines allow: the chunk on screen is wrapped as drawn, and
        // text that is shaped costs a layout or two for each row.
        if (to - from > kChunkPreferred) {
            const std::size_t end = std::min(to, from + kChunkMax);
            const Decoder& decoder = decoder_;
            cut = from + withBytes(document_, from, end, [&](std::string_view window) {
                      std::size_t lf = decoder.findLastLineFeed(window, kChunkPreferred);
                      if (lf == std::string_view::npos) {
                          lf = decoder.findLastLineFeed(window, window.size());
                      }
                      if (lf == std::string_view::npos && window.size() < kChunkMax) {
                          return window.size();  // the rest of a line that is not long
                      }
                      if (lf != std::string_view::npos) {
                          // Even a small piece before a long line: only a line longer than
                          // a chunk gets a forced break.
                          return lf + decoder.unitSize();
                      }
                      // A line longer than a chunk: a forced row break, never inside a
                      // character, never between CR and LF.
                      std::size_t at = decoder.characterStart(window, kChunkTarget);
                      if (decoder.isBefore(window, at, '\r') && decoder.is(window, at, '\n')) {
                          at += decoder.unitSize();
                      }
                      return at;
                  });
        }
        chunks.push_back(Chunk{cut - from, 1, false, nextId_++});
        from = cut;
    }
    return chunks;
}

void WrapMap::apply(const textcore::DocumentChange& change) {
    refresh();
    const std::size_t oldLength = starts_.back() + chunks_.back().bytes;
    if (change.at == 0 && change.removed >= oldLength) {
        reset();
        return;
    }
    std::size_t first = chunkOf(change.at);
    const std::size_t end = change.at + change.removed;
    std::size_t last = first;
    while (last + 1 < chunks_.size() && starts_[last] + chunks_[last].bytes < end) {
        ++last;
    }
    std::size_t from = starts_[first];
    std::size_t to = starts_[last] + chunks_[last].bytes - change.removed + change.inserted;
    // A piece boundary inside a line is a forced row break, which only a line longer than a
    // chunk may have: an edit that shortened the line, or joined it to the next piece's,
    // takes in the pieces of the whole line. (Breaks in a line that stays long stay where
    // they are: placing them afresh would cost the whole line on every key.)
    const std::size_t length = document_.length();
    const auto midLine = [&](std::size_t at) {
        return at > 0 && at < length && document_.lineStart(document_.lineOf(at)) != at;
    };
    const auto shortLine = [&](std::size_t at, std::size_t& start, std::size_t& end) {
        const std::size_t line = document_.lineOf(at);
        start = document_.lineStart(line);
        end = document_.lineStart(line + 1);
        return end - start <= kChunkMax;
    };
    std::size_t lineStart = 0;
    std::size_t lineEnd = 0;
    if (midLine(from) && shortLine(from, lineStart, lineEnd)) {
        while (first > 0 && starts_[first] > lineStart) {
            --first;
        }
        from = starts_[first];
    }
    if (midLine(to) && shortLine(to, lineStart, lineEnd)) {
        while (to < lineEnd && last + 1 < chunks_.size()) {
            ++last;
            to += chunks_[last].bytes;
        }
    }
    // Deletions would leave crumbs of chunks behind; a small piece takes its neighbour in.
    if (to - from < kChunkMin && last + 1 < chunks_.size()) {
        ++last;
        to += chunks_[last].bytes;
    }
    const bool touchesEnd = last + 1 == chunks_.size();
    // The rows of an edited chunk that are still known: wrapping goes on from them.
    std::optional<CachedRows> before;
    if (first == last) {
        const auto cached = std::find_if(cache_.begin(), cache_.end(), [&](const CachedRows& c) {
            return c.id == chunks_[first].id;
        });
        if (cached != cache_.end()) {
            before = std::move(*cached);
            cache_.erase(cached);
        }
    }
    for (std::size_t k = first; k <= last; ++k) {
        unwrapped_ -= chunks_[k].wrapped ? 0 : 1;
    }
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(first),
                  chunks_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    // A chunk edited on its own stays one chunk up to the largest size: cut in two at a line
    // break past the preferred size, its rows would be wrapped anew, a whole chunk at once.
    std::vector<Chunk> fresh;
    if (before && to > from && to - from <= kChunkMax) {
        fresh.push_back(Chunk{to - from, 1, false, nextId_++});
    } else {
        fresh = chunksOf(from, to);
    }
    if (before && fresh.size() == 1) {
        const textcore::DocumentChange within{change.at - from, change.removed, change.inserted};
        Rows rows = withBytes(document_, from, to, [&](std::string_view bytes) {
            return rewrap(bytes, touchesEnd, before->rows, within);
        });
        fresh.front().wrapped = true;
        fresh.front().rows = rows.starts.size();
        if (cache_.size() >= kCachedChunks) {
            cache_.erase(cache_.begin());
        }
        cache_.push_back(CachedRows{fresh.front().id, std::move(rows)});
    }
    for (const Chunk& chunk : fresh) {
        unwrapped_ += chunk.wrapped ? 0 : 1;
    }
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(),
                   fresh.end());
    if (chunks_.empty()) {
        chunks_.push_back(Chunk{0, 1, false, nextId_++});
        ++unwrapped_;
    }
    // Only the last chunk holds the empty row after a final line break: a chunk that
    // becomes the last one as the one behind it goes must wrap again.
    if (touchesEnd && fresh.empty() && chunks_.back().wrapped) {
        chunks_.back().wrapped = false;
        chunks_.back().id = nextId_++;
        ++unwrapped_;
    }
    sweep_ = std::min(sweep_, first);
    stale_ = true;
}

void WrapMap::refresh() {
    if (!stale_) {
        return;
    }
    // Unwrapped chunks are estimated from the bytes per row of the wrapped ones.
    std::size_t wrappedBytes = 0;
    std::size_t wrappedRows = 0;
    for (const Chunk& chunk : chunks_) {
        if (chunk.wrapped) {
            wrappedBytes += chunk.bytes;
            wrappedRows += chunk.rows;
        }
    }
    const double bytesPerRow =
        wrappedRows > 0 && wrappedBytes > 0 ? double(wrappedBytes) / double(wrappedRows) : 60.0;
    starts_.resize(chunks_.size());
    rowsBefore_.resize(chunks_.size());
    std::size_t offset = 0;
    std::size_t rows = 0;
    for (std::size_t k = 0; k < chunks_.size(); ++k) {
        Chunk& chunk = chunks_[k];
        if (!chunk.wrapped) {
            chunk.rows = std::max<std::size_t>(
                1, static_cast<std::size_t>(std::llround(double(chunk.bytes) / bytesPerRow)));
        }
        starts_[k] = offset;
        rowsBefore_[k] = rows;
        offset += chunk.bytes;
        rows += chunk.rows;
    }
    totalRows_ = rows;
    stale_ = false;
}

std::size_t WrapMap::chunkOf(std::size_t offset) {
    refresh();
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

void WrapMap::settle(Chunk& chunk, std::size_t rows) {
    if (!chunk.wrapped) {
        chunk.wrapped = true;
        --unwrapped_;
        stale_ = true;
    }
    if (chunk.rows != rows) {
        chunk.rows = rows;
        stale_ = true;
    }
}

WrapMap::Rows& WrapMap::cachedRows(std::size_t k) {
    const std::uint64_t id = chunks_[k].id;
    for (std::size_t i = cache_.size(); i-- > 0;) {
        if (cache_[i].id == id) {
            if (i + 1 != cache_.size()) {
                std::rotate(cache_.begin() + static_cast<std::ptrdiff_t>(i),
                            cache_.begin() + static_cast<std::ptrdiff_t>(i) + 1, cache_.end());
            }
            return cache_.back().rows;
        }
    }
    refresh();
    // Counted first, as idle time counts: where that sums every character as drawn rows do
    // (no shaping, no guess), those are the rows. Otherwise its rows are guesses, placed as
    // drawn only as far as someone looks: the rest of 64 KB of binary bytes or of many
    // scripts would load a fallback font for each script met and shape every line.
    const auto wrapChunk = [&](bool estimate) {
        const QScopedValueRollback<bool> estimating(estimating_, estimate);
        guessed_ = false;
        measures_ = kMeasuresPerChunk;
        return withBytes(
            document_, starts_[k], starts_[k] + chunks_[k].bytes,
            [&](std::string_view bytes) { return wrap(bytes, k + 1 == chunks_.size()); });
    };
    Rows rows = wrapChunk(true);
    if (guessed_ && width_ > 0) {
        if (rows.starts.size() > 1) {
            rows.exact = 1;
            rows.proven = rows.starts.size();
        } else {
            rows = wrapChunk(false);  // one row's bytes at most: no guess can stand for it
        }
    }
    settle(chunks_[k], rows.starts.size());
    if (cache_.size() >= kCachedChunks) {
        cache_.erase(cache_.begin());
    }
    cache_.push_back(CachedRows{id, std::move(rows)});
    return cache_.back().rows;
}

const std::vector<std::uint32_t>& WrapMap::rowStarts(std::size_t k, std::size_t within) {
    Rows& rows = cachedRows(k);
    wrapGuesses(k, rows, within);
    return rows.starts;
}

// Wraps the rows of chunk `k` that are guesses until the row holding `within` and the
// start of the one after it are known (or until the wrapping meets a guess).
void WrapMap::wrapGuesses(std::size_t k, Rows& rows, std::size_t within) {
    if (rows.known() || rows.starts[rows.exact - 1] > within) {
        return;
    }
    const auto exact = static_cast<std::ptrdiff_t>(rows.exact);
    Rows guesses;
    guesses.starts.assign(rows.starts.begin() + exact, rows.starts.end());
    guesses.shaped.assign(rows.shaped.begin() + exact, rows.shaped.end());
    guesses.proven = std::max(rows.proven, rows.exact) - rows.exact;
    rows.starts.resize(rows.exact);
    rows.shaped.resize(rows.exact);
    Rewrap rewrap{&guesses, 0, 0, within + 1, false};
    RowSink sink(rows, &rewrap);
    refresh();
    withBytes(document_, starts_[k], starts_[k] + chunks_[k].bytes, [&](std::string_view bytes) {
        wrapFrom(bytes, k + 1 == chunks_.size(), rows.starts.back(), rows.shaped.back(), sink);
    });
    if (!sink.stopped()) {
        rows.allKnown();
    }
    settle(chunks_[k], rows.starts.size());
}

WrapMap::Rows WrapMap::wrap(std::string_view bytes, bool last) {
    Rows rows;
    RowSink sink(rows);
    sink.push(0, false);
    wrapFrom(bytes, last, 0, false, sink);
    rows.allKnown();
    return rows;
}

// Wraps from the row start `from` (measured as drawn when `shaped`) to the end of `bytes`,
// or until `rows` has what is left.
void WrapMap::wrapFrom(std::string_view bytes, bool last, std::size_t from, bool shaped,
                       RowSink& rows) {
    std::size_t pos = from;
    while (pos < bytes.size()) {
        const std::size_t found = decoder_.findLineFeed(bytes, pos);
        const bool lf = found != std::string_view::npos;
        const std::size_t lineEnd = lf ? found : bytes.size();
        const std::size_t contentEnd =
            lf && lineEnd > pos && decoder_.isBefore(bytes, lineEnd, '\r')
                ? lineEnd - decoder_.unitSize()
                : lineEnd;
        if (shaped && pos == from) {
            wrapShaped(bytes, pos, contentEnd, rows);
        } else {
            wrapLine(bytes, pos, contentEnd, rows);
        }
        if (rows.stopped()) {
            return;
        }
        pos = lf ? lineEnd + decoder_.unitSize() : bytes.size();
        if ((pos < bytes.size() || (lf && last)) && !rows.push(pos, false)) {
            return;
        }
    }
}

// The rows of a chunk after an edit (`change`, relative to the chunk), from its rows before
// it: kept up to the row before the one the edit touches (its first word may now fit
// there), wrapped from there until they meet the old ones behind the edit. A key in a long
// line costs a few rows, not the line.
WrapMap::Rows WrapMap::rewrap(std::string_view bytes, bool last, const Rows& old,
                              const textcore::DocumentChange& change) {
    // The byte before the edit too: the edit may join its character, or add marks to it.
    const std::size_t probe = change.at > 0 ? change.at - 1 : 0;
    std::size_t k =
        static_cast<std::size_t>(std::upper_bound(old.starts.begin(), old.starts.end(), probe) -
                                 old.starts.begin()) -
        1;
    k -= k > 0 ? 1 : 0;
    // Wrapping starts at a row known to start where it does.
    k = std::min(k, old.exact - 1);
    Rows rows;
    rows.starts.assign(old.starts.begin(), old.starts.begin() + static_cast<std::ptrdiff_t>(k));
    rows.shaped.assign(old.shaped.begin(), old.shaped.begin() + static_cast<std::ptrdiff_t>(k));
    // Rows are wrapped up to the one after the edit's end; behind it, until they meet the
    // old ones, only as far as someone looks.
    const std::size_t editEnd = change.at + change.inserted;
    Rewrap rewrap{
        &old, editEnd,
        static_cast<std::ptrdiff_t>(change.inserted) - static_cast<std::ptrdiff_t>(change.removed),
        editEnd + 1, false};
    RowSink sink(rows, &rewrap);
    // The first row may meet the old ones already: a deletion of the text's first rows.
    if (sink.push(old.starts[k], old.shaped[k])) {
        wrapFrom(bytes, last, old.starts[k], old.shaped[k], sink);
    }
    if (!sink.stopped()) {
        rows.allKnown();
    }
    return rows;
}

// Greedy wrapping: a row breaks after the last space or tab that fits, else before the
// character that does not fit (a word wider than the box). Spaces hang past the edge
// rather than start a row with blanks. Each row starts at x = 0, so a row's breaks depend
// on its own bytes only.
void WrapMap::wrapLine(std::string_view bytes, std::size_t from, std::size_t to, RowSink& rows) {
    // Widths in integer units, each advance rounded up: sums are exact, so the same bytes
    // always wrap alike, and a row that fits in units fits on screen.
    const std::array<std::uint32_t, 256>& units = widths_.plainUnits();
    const std::array<std::uint32_t, 256>& leans = widths_.plainLeans();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint64_t width =
        width_ > 0 ? static_cast<std::uint64_t>(width_ * GlyphWidths::kUnitsPerPixel)
                   : std::numeric_limits<std::uint64_t>::max() / 2;
    // Most lines are short plain ASCII that fits: one tight pass tells, without decoding.
    // Four running sums keep the pass from waiting on each addition.
    const bool asciiBytes = decoder_.asciiBytes();
    if (to - from <= kMaxRowBytes && asciiBytes) {
        std::uint64_t sum[4] = {0, 0, 0, 0};
        std::size_t i = from;
        for (; i + 4 <= to; i += 4) {
            sum[0] += units[p[i]];
            sum[1] += units[p[i + 1]];
            sum[2] += units[p[i + 2]];
            sum[3] += units[p[i + 3]];
        }
        for (; i < to; ++i) {
            sum[0] += units[p[i]];
        }
        // The row is drawn as wide as the lean of its last glyph more: a line that fits
        // with the largest lean fits (one that may not is tried below).
        const std::uint64_t total = sum[0] + sum[1] + sum[2] + sum[3];
        if (total < GlyphWidths::kNotPlain && total + widths_.plainLeanMax() <= width) {
            return;
        }
    }
    // A local copy: the loop sees that the code page cannot change under it.
    const Decoder decoder = decoder_;
    // The same pass for UTF-16, unit by unit: text of Latin letters is as quick there.
    if (to - from <= kMaxRowBytes && decoder.unitSize() == 2 && (to - from) % 2 == 0) {
        std::uint64_t sum[4] = {0, 0, 0, 0};
        char32_t high = 0;  // any unit of 0x80 or more ends the pass
        std::size_t i = from;
        for (; i + 8 <= to && high < 0x80; i += 8) {
            const char32_t u[4] = {decoder.unit16(bytes, i), decoder.unit16(bytes, i + 2),
                                   decoder.unit16(bytes, i + 4), decoder.unit16(bytes, i + 6)};
            high = u[0] | u[1] | u[2] | u[3];
            for (int k = 0; k < 4; ++k) {
                sum[k] += units[u[k] & 0x7F];
            }
        }
        for (; i < to && high < 0x80; i += 2) {
            const char32_t unit = decoder.unit16(bytes, i);
            high |= unit;
            sum[0] += units[unit & 0x7F];
        }
        const std::uint64_t total = sum[0] + sum[1] + sum[2] + sum[3];
        if (high < 0x80 && total < GlyphWidths::kNotPlain &&
            total + widths_.plainLeanMax() <= width) {
            return;
        }
    }
    std::size_t rowStart = from;
    std::size_t breakAt = std::string_view::npos;
    std::uint64_t x = 0;
    std::uint64_t xAtBreak = 0;
    // A pen that ends before `edge` leaves room for the lean of any plain byte, which is
    // looked up only near the box's edge.
    const std::uint64_t leanMax = widths_.plainLeanMax();
    const std::uint64_t edge = width > leanMax ? width - leanMax : 0;
    static constexpr std::array<std::uint32_t, 256> kNoLeans{};
    const std::array<std::uint32_t, 256>& byteLeans = asciiBytes ? leans : kNoLeans;
    const GlyphWidths::KnownUnits& known = widths_.knownUnits();
    // The page looked at last; a character measured the long way may start a new page.
    const GlyphWidths::KnownUnits::Page* knownPage = nullptr;
    char32_t knownPageOf = 0x110000;
    static constexpr GlyphWidths::KnownUnits::Entry notKnown{};
    std::size_t i = from;
    // A row ends before byte `i`, after the last blank that fits if there is one.
    const auto cutRow = [&] {
        std::size_t cut = i;
        if (breakAt != std::string_view::npos && breakAt > rowStart) {
            // Nothing between the break and here is a tab, so the widths just shift.
            cut = breakAt;
            x -= xAtBreak;
        } else {
            x = 0;
        }
        rowStart = cut;
        breakAt = std::string_view::npos;
        return rows.push(cut, false);
    };
    while (i < to) {
        const unsigned char c = p[i];
        std::uint64_t w = asciiBytes ? units[c] : GlyphWidths::kNotPlain;
        std::size_t length = 1;
        bool space = asciiBytes && c == ' ';
        if (w == GlyphWidths::kNotPlain) [[unlikely]] {
            std::uint64_t lean = 0;
            Decoded d{c, 1, true};
            if (c >= 0x80 || !asciiBytes) {
                d = decoder.decode(bytes.substr(0, to), i);
            }
            length = d.length;
            space = d.valid && (d.code == '\t' || d.code == ' ');
            if (d.valid && (d.code >> 8) != knownPageOf) {
                knownPageOf = d.code >> 8;
                knownPage = known.page(d.code);
            }
            const GlyphWidths::KnownUnits::Entry& seen =
                d.valid && knownPage != nullptr ? (*knownPage)[d.code & 0xFF] : notKnown;
            if (seen.advance != GlyphWidths::kNotPlain && (estimating_ || seen.drawn)) {
                w = seen.advance;
                lean = seen.lean;
                guessed_ |= !seen.drawn;
            } else if (d.valid && d.code < 0x80 && units[d.code] != GlyphWidths::kNotPlain) {
                w = units[d.code];  // a unit of UTF-16 or UTF-32 that is ASCII
                lean = leans[d.code];
            } else if (d.valid && d.code == '\t') {
                w = widths_.tabEndUnits(x) - x;  // a tab always moves the pen
            } else if (const int kind = MarkGlyphs::kindOf(d.code, d.valid); kind >= 0) {
                w = widths_.markUnits(kind);
                lean = widths_.markLean();
            } else if (width_ > 0 && !estimating_ && widths_.shaped(d.code)) {
                wrapShaped(bytes, rowStart, to, rows);
                return;
            } else {
                const GlyphWidths::Units measured =
                    estimating_ ? widths_.unitsOrGuess(d.code, measures_) : widths_.units(d.code);
                w = measured.advance;
                lean = measured.lean;
                knownPageOf = 0x110000;
                guessed_ |= estimating_ && !widths_.drawnAlike(d.code);
            }
            if (i > rowStart && !space && x + w + lean > width) {
                if (!cutRow()) {
                    return;
                }
                continue;
            }
        }
        // Characters that are not plain bytes were measured with their leans above (and
        // have none in `byteLeans`).
        const bool tooLong = i - rowStart >= kMaxRowBytes;
        if (i > rowStart && (tooLong || (!space && x + w > edge))) [[unlikely]] {
            if (tooLong || x + w + byteLeans[c] > width) {
                if (!cutRow()) {
                    return;
                }
                continue;
            }
        }
        x += w;
        i += length;
        if (space) {
            breakAt = i;
            xAtBreak = x;
        }
    }
}

// Wrapping text whose rows are not the sums of their characters' advances: each row is
// measured as it will be drawn (RowLayout), with the same rules as above: a break after the
// last blank that fits, else before the character that does not; blanks hang past the
// edge; a character with its marks (and a sequence joined by ZWJ) is never split. The sum
// of the advances, scaled as the rows before measured, guesses where the row ends; the
// places after blanks around the guess are then tried as drawn, so a row costs two or three
// layouts of itself. Only a word wider than the box is cut between the characters that fit
// and those that do not.
void WrapMap::wrapShaped(std::string_view bytes, std::size_t from, std::size_t to, RowSink& rows) {
    const Decoder decoder = decoder_;
    const std::string_view line = bytes.substr(0, to);
    const auto decodeAt = [&](std::size_t i) { return decoder.decode(line, i); };
    const std::size_t unit = decoder.unitSize();
    const auto blank = [&](std::size_t i) {
        return decoder.is(line, i, ' ') || decoder.is(line, i, '\t');
    };
    // Where a row starting at `rowStart` may end: behind each whole character (a letter
    // with its marks, an emoji sequence), as QTextBoundaryFinder finds them.
    std::vector<std::size_t> ends;
    const auto findEnds = [&](std::size_t rowStart, std::size_t limit) {
        QString text;
        std::vector<std::size_t> byteOf;
        ends.clear();
        for (std::size_t i = rowStart; i < limit;) {
            const Decoded d = decodeAt(i);
            if (!d.valid) {
                // A byte that is no character stands alone, as the caret steps over it.
                ends.push_back(i);
                ends.push_back(i + d.length);
            }
            const char32_t code = d.valid ? d.code : 0xFFFD;
            const QString unit = QString::fromUcs4(&code, 1);
            byteOf.insert(byteOf.end(), static_cast<std::size_t>(unit.size()), i);
            text += unit;
            i += d.length;
        }
        byteOf.push_back(limit);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
            ends.push_back(byteOf[static_cast<std::size_t>(at)]);
        }
        ends.push_back(limit);
        std::sort(ends.begin(), ends.end());
        ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
        if (ends.front() == rowStart) {
            ends.erase(ends.begin());
        }
    };
    const QColor markColor(Qt::black);
    // Where a row ending at `end` ends as drawn: before the blanks there, which hang.
    const auto trimmed = [&](std::size_t start, std::size_t end) {
        while (end > start && blank(end - unit)) {
            end -= unit;
        }
        return end;
    };
    const auto drawnWidth = [&](std::size_t start, std::size_t end) -> qreal {
        return end == start
                   ? 0
                   : RowLayout(line.substr(start, end - start), widths_, decoder, markColor)
                         .naturalWidth();
    };
    const auto fits = [&](std::size_t start, std::size_t end) {
        return drawnWidth(start, trimmed(start, end)) <= width_;
    };
    // The advances of the row's characters summed, at each character start from the row's
    // start on (filled for each row below), and the sum at a place; beyond them, too far.
    std::vector<std::pair<std::size_t, qreal>> summed;
    const auto advancesTo = [&](std::size_t end) {
        const auto at = std::lower_bound(summed.begin(), summed.end(), end,
                                         [](const std::pair<std::size_t, qreal>& s,
                                            std::size_t byte) { return s.first < byte; });
        return at == summed.end() ? std::numeric_limits<qreal>::infinity() : at->second;
    };
    // Of the ends `places[good + 1 ..]` (ascending), the last that fits a row from
    // `rowStart`; `good` when none does. Tried where the advances of the characters say the
    // row ends, scaled by what the last layout measured against its advances (shaped text is
    // narrower or wider than its characters alone, in much the same measure from row to
    // row); after three such tries by bisection. A row costs two layouts when a try is right.
    // As drawn widths grow from one blank to the next, the order of the tries never changes
    // the place found: a row's end still depends on its own bytes only.
    qreal& scale = shapedScale_;
    const auto lastFitting = [&](std::size_t rowStart, const std::vector<std::size_t>& places,
                                 std::ptrdiff_t good) {
        const auto n = static_cast<std::ptrdiff_t>(places.size());
        std::ptrdiff_t bad = n;  // the first known not to fit
        const auto place = [&](std::ptrdiff_t i) {
            return trimmed(rowStart, places[static_cast<std::size_t>(i)]);
        };
        for (int tries = 0; bad - good > 1; ++tries) {
            std::ptrdiff_t probe = good + (bad - good) / 2;
            if (tries < 3) {
                // The last place between the known ones whose scaled advances fit.
                std::ptrdiff_t lo = good + 1;
                std::ptrdiff_t hi = bad;
                while (lo < hi) {
                    const std::ptrdiff_t mid = lo + (hi - lo) / 2;
                    if (advancesTo(place(mid)) * scale <= width_) {
                        lo = mid + 1;
                    } else {
                        hi = mid;
                    }
                }
                probe = std::clamp(lo - 1, good + 1, bad - 1);
            }
            const std::size_t end = place(probe);
            const qreal drawn = drawnWidth(rowStart, end);
            const qreal advances = advancesTo(end);
            if (drawn > 0 && advances > 0 && std::isfinite(advances)) {
                scale = drawn / advances;
            }
            (drawn <= width_ ? good : bad) = probe;
        }
        return good;
    };
    // The longest start of [rowStart, hi) that fits, cut between whole characters, at
    // least one character however wide.
    const auto bisect = [&](std::size_t rowStart, std::size_t hi) {
        // Inside a word the drawn width need not grow with each letter (joining forms), so
        // the tries here start from the advances alone: the same bytes, the same cut.
        const QScopedValueRollback<qreal> alone(shapedScale_, 1);
        findEnds(rowStart, hi);
        return ends[static_cast<std::size_t>(lastFitting(rowStart, ends, 0))];
    };
    std::vector<std::size_t> afterBlanks;
    std::size_t rowStart = from;
    while (rowStart < to) {
        std::size_t limit = std::min(to, rowStart + kMaxRowBytes);
        if (limit < to) {
            limit =
                std::max(rowStart + decodeAt(rowStart).length, decoder.characterStart(line, limit));
        }
        // Where the row may end when it holds a blank: behind each run of blanks (however
        // far it reaches), and at the end of the line.
        afterBlanks.clear();
        for (std::size_t i = rowStart; i < limit; i += unit) {
            if (blank(i) && (i + unit >= to || !blank(i + unit))) {
                afterBlanks.push_back(i + unit);
            }
        }
        if (limit < to && blank(limit - unit) && blank(limit)) {
            std::size_t end = limit;
            while (end < to && blank(end)) {
                end += unit;
            }
            afterBlanks.push_back(end);
        }
        if (limit == to && (afterBlanks.empty() || afterBlanks.back() != to)) {
            afterBlanks.push_back(to);
        }
        // The advances summed, up to three widths; `far` where they pass half a width more
        // than the row's, which the drawn row rarely reaches.
        std::size_t far = std::string_view::npos;
        summed.clear();
        qreal sum = 0;
        for (std::size_t at = rowStart;;) {
            summed.emplace_back(at, sum);
            if (far == std::string_view::npos && (sum > 1.5 * width_ || at >= limit)) {
                far = at;
            }
            if (at >= limit || sum > 3 * width_) {
                break;
            }
            const Decoded d = decodeAt(at);
            const int kind = MarkGlyphs::kindOf(d.code, d.valid);
            sum += kind >= 0        ? widths_.marks()->advance(kind)
                   : d.code == '\t' ? widths_.tabStop()
                                    : widths_.advance(d.code);
            at += d.length;
        }
        const auto n = static_cast<std::ptrdiff_t>(afterBlanks.size());
        const std::ptrdiff_t k = lastFitting(rowStart, afterBlanks, -1);
        std::size_t cut = 0;
        if (k >= 0) {
            cut = afterBlanks[static_cast<std::size_t>(k)];
        } else {
            // No blank in sight fits: the first word alone is wider than the box.
            std::size_t hi = n > 0 ? std::min(afterBlanks.front(), limit) : limit;
            if (far < hi && !fits(rowStart, far)) {
                hi = far;
            }
            cut = bisect(rowStart, hi);
        }
        if (cut >= to) {
            return;
        }
        if (!rows.push(cut, true)) {
            return;
        }
        rowStart = cut;
    }
}

Row WrapMap::rowAt(std::size_t offset) {
    const std::size_t k = chunkOf(offset);
    const std::size_t start = starts_[k];
    const std::size_t bytes = chunks_[k].bytes;
    const std::size_t within = std::min(offset - start, bytes);
    const std::vector<std::uint32_t>& rows = rowStarts(k, within);
    const auto after = std::upper_bound(rows.begin(), rows.end(), within);
    const std::size_t i = static_cast<std::size_t>(after - rows.begin()) - 1;
    const std::size_t end = i + 1 < rows.size() ? start + rows[i + 1] : start + bytes;
    return Row{start + rows[i], end};
}

Row WrapMap::next(const Row& row) {
    const Row after = rowAt(row.end);
    return after.start == row.start ? row : after;
}

Row WrapMap::previous(const Row& row) {
    return row.start == 0 ? row : rowAt(row.start - 1);
}

std::size_t WrapMap::indexOf(std::size_t offset) {
    const std::size_t k = chunkOf(offset);
    const std::size_t within = std::min(offset - starts_[k], chunks_[k].bytes);
    const std::vector<std::uint32_t>& rows = rowStarts(k, within);
    const std::size_t i = static_cast<std::size_t>(
                              std::upper_bound(rows.begin(), rows.end(), within) - rows.begin()) -
                          1;
    refresh();  // the chunk may just have been wrapped
    return rowsBefore_[k] + i;
}

Row WrapMap::rowByIndex(std::size_t index) {
    refresh();
    auto after = std::upper_bound(rowsBefore_.begin(), rowsBefore_.end(), index);
    std::size_t k = static_cast<std::size_t>(after - rowsBefore_.begin()) - 1;
    const std::size_t skip = index - rowsBefore_[k];
    Rows& known = cachedRows(k);
    // Guesses wrapped up to the row of the index; each wrapping may change how many there are.
    while (!known.known() && known.exact <= skip + 1) {
        wrapGuesses(k, known, known.starts[std::min(skip + 1, known.starts.size() - 1)]);
    }
    const std::vector<std::uint32_t>& rows = known.starts;
    const std::size_t i = std::min(skip, rows.size() - 1);
    refresh();
    return rowAt(starts_[k] + rows[i]);
}

std::size_t WrapMap::rowCount() {
    refresh();
    return totalRows_;
}

bool WrapMap::wrapSome(const QElapsedTimer& clock, qint64 budgetMs) {
    // Settling a chunk changes only row counts, so the chunk starts stay right for the
    // whole sweep: summing them again for every chunk made a sweep quadratic.
    refresh();
    while (unwrapped_ > 0) {
        if (clock.elapsed() >= budgetMs) {
            return true;
        }
        if (sweep_ >= chunks_.size()) {
            sweep_ = 0;
        }
        if (!chunks_[sweep_].wrapped) {
            // Rows no one looks at are counted from the advances alone, never shaped: a
            // chunk on screen is wrapped again as drawn (rowStarts), which corrects them.
            const QScopedValueRollback<bool> estimate(estimating_, true);
            measures_ = kMeasuresPerChunk;
            const std::size_t rows =
                withBytes(document_, starts_[sweep_], starts_[sweep_] + chunks_[sweep_].bytes,
                          [&](std::string_view bytes) {
                              return wrap(bytes, sweep_ + 1 == chunks_.size()).starts.size();
                          });
            settle(chunks_[sweep_], rows);
        }
        ++sweep_;
    }
    return false;
}

std::size_t WrapMap::rowsBetween(std::size_t from, std::size_t to) {
    std::size_t rows = 1;
    for (Row row = rowAt(from);; ++rows) {
        const Row after = next(row);
        if (after == row || after.start >= to) {
            return rows;
        }
        row = after;
    }
}

}  // namespace textview
