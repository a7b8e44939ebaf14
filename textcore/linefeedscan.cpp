#include "linefeedscan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

namespace textcore {

// memchr slows to a crawl on a text of empty lines: the bytes are compared sixteen at a time.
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

namespace {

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

}  // namespace

std::size_t countUnits(std::string_view bytes, std::string_view unit) {
    return unit.size() == 2 ? countUnits<2>(bytes, unit) : countUnits<4>(bytes, unit);
}

void findUnits(std::string_view bytes, std::string_view unit, std::size_t base,
               std::vector<std::uint32_t>& positions) {
    if (unit.size() == 2) {
        findUnits<2>(bytes, unit, base, positions);
    } else {
        findUnits<4>(bytes, unit, base, positions);
    }
}

}  // namespace textcore
