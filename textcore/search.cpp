#include "search.h"

#include <string.h>

#include <algorithm>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textcore {

namespace {

// The first occurrence of p[0, m) in h[0, n), 1 <= m <= n, or null.
const char* locate(const char* h, std::size_t n, const char* p, std::size_t m) {
    if (m == 1) {
        return static_cast<const char*>(memchr(h, p[0], n));
    }
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixteen places at a time are tried on the pattern's first and last bytes, and only
    // where both stand are the bytes between compared: on text about three times the speed
    // of glibc's memmem. A text where that keeps failing late (a run of one letter searched
    // for a run of it ended by another) would make this quadratic; past a budget of
    // comparisons the rest goes to memmem, which is linear whatever the pattern.
    const __m128i first = _mm_set1_epi8(p[0]);
    const __m128i last = _mm_set1_epi8(p[m - 1]);
    std::size_t compared = 0;
    while (at + m - 1 + 16 <= n && compared <= 4 * at + (std::size_t{1} << 16)) {
        const auto* block = reinterpret_cast<const __m128i*>(h + at);
        const auto* blockEnd = reinterpret_cast<const __m128i*>(h + at + m - 1);
        auto candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(block), first),
                                            _mm_cmpeq_epi8(_mm_loadu_si128(blockEnd), last))));
        while (candidates != 0) {
            const std::size_t hit = at + static_cast<std::size_t>(__builtin_ctz(candidates));
            if (memcmp(h + hit + 1, p + 1, m - 2) == 0) {
                return h + hit;
            }
            compared += m;
            candidates &= candidates - 1;
        }
        at += 16;
    }
#endif
    // glibc's memmem is the two-way algorithm: linear time whatever the pattern, so a
    // pathological search text cannot freeze the editor on a large file.
    return static_cast<const char*>(memmem(h + at, n - at, p, m));
}

template <typename FindFirst>
Found findEncoded(std::string_view phrase, const CodePage& codePage, FindFirst&& findFirstOf) {
    const std::optional<std::string> bytes = encodeUtf8(phrase, codePage);
    if (!bytes) {
        return {};
    }
    const std::size_t position = findFirstOf(*bytes);
    return {position, position == 0 ? 0 : bytes->size()};
}

// 1-based position of the first counted occurrence in the text, read in slices; 0 when there
// is none or the progress stopped the search.
std::size_t findInPieces(std::string pattern, const EditorText& text, std::size_t unit,
                         const Progress& progress) {
    const std::size_t n = text.length();
    if (pattern.empty() || pattern.size() > n) {
        return 0;
    }
    PieceSearch search(std::move(pattern), unit);
    for (std::size_t from = 0; from < n;) {
        const std::size_t to = from + std::min(n - from, kProgressSlice);
        text.forEachPiece(from, to, [&](std::string_view piece) { return !search.feed(piece); });
        if (search.found() != std::string::npos) {
            return search.found() + 1;
        }
        from = to;
        if (from < n && progress && !progress(from, n)) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

std::size_t findFirst(std::string_view pattern, std::string_view text) {
    if (pattern.empty() || text.empty() || pattern.size() > text.size()) {
        return 0;
    }
    const char* hit = locate(text.data(), text.size(), pattern.data(), pattern.size());
    return hit == nullptr ? 0 : static_cast<std::size_t>(hit - text.data()) + 1;
}

PieceSearch::PieceSearch(std::string pattern, std::size_t unit)
    : pattern_(std::move(pattern)), unit_(std::max<std::size_t>(unit, 1)) {}

std::size_t PieceSearch::search(std::string_view bytes, std::size_t at, std::size_t before) const {
    const std::size_t m = pattern_.size();
    for (std::size_t from = 0; from + m <= bytes.size();) {
        const char* hit = locate(bytes.data() + from, bytes.size() - from, pattern_.data(), m);
        if (hit == nullptr) {
            return std::string::npos;
        }
        const auto offset = static_cast<std::size_t>(hit - bytes.data());
        if (offset >= before) {
            return std::string::npos;
        }
        if ((at + offset) % unit_ == 0) {
            return offset;
        }
        from = offset + 1;
    }
    return std::string::npos;
}

bool PieceSearch::feed(std::string_view piece) {
    const std::size_t m = pattern_.size();
    if (found_ != std::string::npos || m == 0) {
        return found_ != std::string::npos;
    }
    // An occurrence across the seam starts in the bytes kept from before, which come first.
    if (!carry_.empty()) {
        window_.assign(carry_);
        window_.append(piece.substr(0, m - 1));
        const std::size_t at = fed_ - carry_.size();
        if (const std::size_t hit = search(window_, at, carry_.size()); hit != std::string::npos) {
            found_ = at + hit;
            return true;
        }
    }
    if (const std::size_t hit = search(piece, fed_, std::string::npos); hit != std::string::npos) {
        found_ = fed_ + hit;
        return true;
    }
    fed_ += piece.size();
    if (piece.size() >= m - 1) {
        carry_.assign(piece.substr(piece.size() - (m - 1)));
    } else {
        carry_.append(piece);
        carry_.erase(0, carry_.size() - std::min(carry_.size(), m - 1));
    }
    return false;
}

Found findPhrase(std::string_view phrase, std::string_view text, const CodePage& codePage) {
    return findEncoded(phrase, codePage,
                       [&](std::string_view pattern) { return findFirst(pattern, text); });
}

Found findPhrase(std::string_view phrase, const EditorText& text, const CodePage& codePage,
                 const Progress& progress) {
    return findEncoded(phrase, codePage, [&](std::string_view pattern) {
        return findInPieces(std::string(pattern), text, codePage.unitSize(), progress);
    });
}

std::size_t EditorText::findFirst(std::string_view pattern) const {
    return findInPieces(std::string(pattern), *this, codePage().unitSize(), {});
}

}  // namespace textcore
