#include "linebreaks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "largebuffer.h"

namespace textcore {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// Finds the CR and LF bytes of a text from left to right. In code pages where such a byte
// can only be itself, memchr finds them far faster than walking character by character;
// the next LF is remembered, so a text of lone CRs is still scanned only once.
class BreakFinder {
  public:
    BreakFinder(std::string_view text, const CodePage& codePage)
        : text_(text),
          codePage_(codePage),
          fast_(codePage.asciiIsAlwaysASCII()),
          nextLf_(fast_ ? find(LF, 0, text.size()) : text.size()) {}

    // The position of the next CR or LF at or after `from`, or the text's size.
    std::size_t next(std::size_t from) {
        const std::size_t n = text_.size();
        if (!fast_) {
            std::size_t i = from;
            while (i < n && text_[i] != CR && text_[i] != LF) {
                i += static_cast<unsigned char>(text_[i]) < 0x80 ? 1
                                                                 : codePage_.charLength(text_, i);
            }
            return std::min(i, n);
        }
        if (nextLf_ < from) {
            nextLf_ = find(LF, from, n);
        }
        return find(CR, from, nextLf_);
    }

  private:
    std::size_t find(char byte, std::size_t from, std::size_t to) const {
        const auto* hit =
            static_cast<const char*>(std::memchr(text_.data() + from, byte, to - from));
        return hit != nullptr ? static_cast<std::size_t>(hit - text_.data()) : to;
    }

    std::string_view text_;
    const CodePage& codePage_;
    const bool fast_;
    std::size_t nextLf_;
};

// The same walk in units wider than a byte (UTF-16, UTF-32): a break is a CR or LF unit at
// a unit's place, never a byte of another unit ("Њ" is 0A 04 in UTF-16LE) nor a byte of a
// break shifted by one. Units are compared as they lie in memory, so the byte order costs
// nothing; a cut unit at the end is copied as it is.
template <typename Unit, typename Sink>
void scanUnits(std::string_view text, std::string_view lineBreak, Sink&& sink) {
    constexpr std::size_t w = sizeof(Unit);
    const auto unitAt = [](const char* p) {
        Unit u;
        std::memcpy(&u, p, w);
        return u;
    };
    const Unit cr = unitAt(lineBreak.data());
    const Unit lf = unitAt(lineBreak.data() + w);
    const std::size_t whole = text.size() - text.size() % w;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < whole;) {
        const Unit u = unitAt(text.data() + i);
        if (u != cr && u != lf) {
            i += w;
            continue;
        }
        sink.copy(text.substr(runStart, i - runStart));
        i += u == cr && i + 2 * w <= whole && unitAt(text.data() + i + w) == lf ? 2 * w : w;
        sink.lineBreak();
        runStart = i;
    }
    sink.copy(text.substr(runStart));
}

// Walks the text once, handing each piece to the sink: a line break or a run of bytes to
// copy. Both passes use it, so they cannot disagree on where the breaks are.
template <typename Sink>
void scan(std::string_view text, const CodePage& codePage, Sink&& sink) {
    if (codePage.unitSize() == 2) {
        scanUnits<std::uint16_t>(text, codePage.lineBreak(), sink);
        return;
    }
    if (codePage.unitSize() == 4) {
        scanUnits<std::uint32_t>(text, codePage.lineBreak(), sink);
        return;
    }
    const std::size_t n = text.size();
    BreakFinder breaks(text, codePage);
    std::size_t runStart = 0;
    for (std::size_t i = breaks.next(0); i < n; i = breaks.next(runStart)) {
        sink.copy(text.substr(runStart, i - runStart));
        i += text[i] == CR && i + 1 < n && text[i + 1] == LF ? 2 : 1;
        sink.lineBreak();
        runStart = i;
    }
    sink.copy(text.substr(runStart));
}

// True when every CR is followed by an LF and every LF follows a CR: the case of nearly
// every file this editor saved, and the one a load must tell fast (the scan above makes
// two calls per line, some 25 ms for 100 MB of short lines). Sixteen bytes at a time, the
// CR bits shifted onto the LF bits they must meet.
bool breaksAreCrLf(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    std::uint32_t carry = 0;  // the byte before this block was a CR
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8(CR);
    const __m128i lf = _mm_set1_epi8(LF);
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto crs = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
        const auto lfs = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
        if ((((crs << 1) | carry) & 0xFFFF) != lfs) {
            return false;
        }
        carry = crs >> 15;
    }
#endif
    for (; i < n; ++i) {
        if ((p[i] == LF) != (carry != 0)) {
            return false;
        }
        carry = p[i] == CR ? 1 : 0;
    }
    return carry == 0;
}

}  // namespace

std::size_t normalizedLength(std::string_view text, const CodePage& codePage) {
    if (codePage.asciiIsAlwaysASCII() && breaksAreCrLf(text)) {
        return text.size();
    }
    struct Counter {
        std::size_t breakLength;
        std::size_t length = 0;
        void copy(std::string_view run) { length += run.size(); }
        void lineBreak() { length += breakLength; }
    } counter{codePage.lineBreak().size()};
    scan(text, codePage, counter);
    return counter.length;
}

std::string normalizeLineBreaks(std::string_view text, const CodePage& codePage) {
    const std::size_t length = normalizedLength(text, codePage);
    if (length == text.size()) {
        return std::string(text);
    }
    struct Writer {
        std::string_view breakUnits;
        std::string out;
        void copy(std::string_view run) { out.append(run); }
        void lineBreak() { out.append(breakUnits); }
    } writer{codePage.lineBreak(), {}};
    reserveLarge(writer.out, length);
    scan(text, codePage, writer);
    return std::move(writer.out);
}

void normalizeLineBreaksInPlace(std::string& text, const CodePage& codePage) {
    if (normalizedLength(text, codePage) != text.size()) {
        text = normalizeLineBreaks(text, codePage);
    }
}

}  // namespace textcore
