#include "detectcodepage.h"

#include <uchardet/uchardet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "cyrillicscore.h"

namespace textcore {

namespace {

// uchardet reads some 5 MB a second. Its statistics settle long before 64 KiB of text, so
// that much is read, from the line of the first byte that is not ASCII on (a long English
// preamble must not use up the sample).
constexpr std::size_t kSample = std::size_t{64} << 10;

// Eight bytes at a time: a plain English file is passed over at memory speed.
std::size_t firstNonAscii(std::string_view bytes) {
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) {
            break;
        }
    }
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) {
        ++at;
    }
    return at;
}

std::string_view sample(std::string_view bytes, std::size_t first) {
    const std::size_t lineBreak = bytes.find_last_of("\r\n", first);
    const std::size_t start = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
    return bytes.substr(start, kSample);
}

// The sample without a UTF-8 character its end may have cut (with the character before it,
// when that is simpler): a cut sequence must not make a UTF-8 text look invalid.
std::string_view withoutCutCharacter(std::string_view part) {
    std::size_t end = part.size();
    for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(part[end - 1]) & 0xC0) == 0x80;
         ++k) {
        --end;
    }
    if (end > 0 && static_cast<unsigned char>(part[end - 1]) >= 0xC0) {
        --end;
    }
    return part.substr(0, end);
}

struct Detector {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

// uchardet's opinion: one of the three code pages, or none.
const CodePage* uchardetOpinion(std::string_view part,
                                const std::array<const SingleByteCodePage*, 3>& pages) {
    const std::unique_ptr<uchardet, Detector> detector(uchardet_new());
    if (!detector || uchardet_handle_data(detector.get(), part.data(), part.size()) != 0) {
        return nullptr;
    }
    uchardet_data_end(detector.get());
    const char* found = uchardet_get_charset(detector.get());
    for (const SingleByteCodePage* page : pages) {
        if (found != nullptr && ::strcasecmp(found, std::string(page->name()).c_str()) == 0) {
            return page;
        }
    }
    return nullptr;
}

// Well-formed UTF-8 characters beyond ASCII at least four times as many as bytes that are
// none: UTF-8 with a few stray bytes. A legacy Cyrillic text spells a UTF-8 character now
// and then by chance (in IBM866 "р" to "я" followed by two of "а" to "п"), never mostly.
bool mostlyUtf8(std::string_view part) {
    const CodePage& utf8 = systemCodePage();
    std::size_t characters = 0;
    std::size_t strays = 0;
    for (std::size_t at = 0; at < part.size();) {
        if (static_cast<unsigned char>(part[at]) < 0x80) {
            ++at;
            continue;
        }
        const Decoded d = utf8.decode(part, at);
        ++(d.codePoint == kNoCharacter ? strays : characters);
        at += d.length;
    }
    return characters >= 4 * strays;
}

// The scores of cyrillicScore: at least this much to be taken for Cyrillic at all (a short
// word in the right code page scores some 20), and how far apart two readings must be for
// one to win. uchardet's choice stands unless another reading is clearly better: its
// statistics see more than letter pairs in long texts; in a few words they see too little
// (it takes the capitals of windows-1251 for small letters of KOI8-R).
constexpr int kPlausible = 4;
constexpr int kClearlyBetter = 12;
constexpr int kAsGood = 4;

// A byte-order mark names UTF-16 or UTF-32 outright. FF FE 00 00 is UTF-32LE, as the other
// programs that look for marks read it, never UTF-16LE with a zero character first: a choice
// made from the first four bytes alone stays the same when line breaks are added.
const CodePage* byOrderMark(std::string_view bytes) {
    using namespace std::string_view_literals;
    for (const auto& [mark, page] : {std::pair{"\xFF\xFE\0\0"sv, &utf32leCodePage()},
                                     std::pair{"\0\0\xFE\xFF"sv, &utf32beCodePage()},
                                     std::pair{"\xFF\xFE"sv, &utf16leCodePage()},
                                     std::pair{"\xFE\xFF"sv, &utf16beCodePage()}}) {
        if (bytes.starts_with(mark)) {
            return page;
        }
    }
    return nullptr;
}

// How UTF-16 without a mark shows itself: in Latin text every other byte is 00 (or 01, 02),
// in Cyrillic text 04, always on the same side. Units that say so are ASCII text (tab, line
// breaks, printable), the Latin letters and signs up to U+024F (Czech, Polish, Turkish ...)
// and the Cyrillic block; punctuation such as "—", "…", "„" and "№" and a surrogate pair
// (emoji) say nothing either way.
enum class Evidence : unsigned char { For, Neutral, Against };

Evidence unitEvidence(char32_t unit) {
    if ((unit >= 0x20 && unit < 0x7F) || unit == '\t' || unit == '\n' || unit == '\r' ||
        (unit >= 0xA0 && unit <= 0x24F) || (unit >= 0x400 && unit <= 0x4FF)) {
        return Evidence::For;
    }
    if ((unit >= 0x2000 && unit <= 0x206F) || unit == 0x2116 || unit >= 0x10000) {
        return Evidence::Neutral;
    }
    return Evidence::Against;
}

// True when the sample reads, in this byte order, as well-formed UTF-16 (a pair cut by the
// sample's end aside) of which at least 19 units in 20 that say anything say Latin or
// Cyrillic text, and at least two do. Binary data fails on its zero units and control
// bytes, text in any 8-bit code page on having no zero bytes at all and 04 bytes (a control
// byte there) at most now and then, random bytes on the odds.
bool readsAsUtf16(std::string_view part, const WideCodePage& page) {
    std::size_t votes = 0;
    std::size_t against = 0;
    for (std::size_t at = 0; at + 2 <= part.size();) {
        const Decoded d = page.decode(part, at);
        if (d.codePoint == kNoCharacter) {
            if (at + d.length < part.size()) {
                return false;
            }
            break;
        }
        switch (unitEvidence(d.codePoint)) {
            case Evidence::For:
                ++votes;
                break;
            case Evidence::Against:
                ++against;
                break;
            case Evidence::Neutral:
                break;
        }
        at += d.length;
    }
    return votes >= 2 && against * 20 <= votes + against;
}

// UTF-16 without a mark, only where the evidence is strong: an even length, the first 64 KiB
// read as Latin or Cyrillic text in one byte order and not in the other, and nowhere the
// bytes 0D 0A. Such text has them only in units no Latin or Cyrillic text holds (U+0A0D,
// Malayalam in UTF-16BE), while a text whose lone line-break bytes were made CR LF (saved
// after it loaded as UTF-8) always has them: so that text is never read as UTF-16 when it
// loads again, in other units than it was saved in. The last look runs over the whole text,
// but only for one that reads as UTF-16 at its start, and at memory speed.
const CodePage* unmarkedUtf16(std::string_view bytes) {
    if (bytes.size() % 2 != 0 || bytes.size() < 4) {
        return nullptr;
    }
    const std::string_view part = bytes.substr(0, kSample);
    const bool little = readsAsUtf16(part, utf16leCodePage());
    const bool big = readsAsUtf16(part, utf16beCodePage());
    if (little == big || bytes.find("\r\n") != std::string_view::npos) {
        return nullptr;
    }
    return little ? &utf16leCodePage() : &utf16beCodePage();
}

}  // namespace

const CodePage& detectCodePage(std::string_view bytes) {
    if (const CodePage* marked = byOrderMark(bytes)) {
        return *marked;
    }
    // Before the look for bytes beyond ASCII: Latin text in UTF-16 has none.
    if (const CodePage* unmarked = unmarkedUtf16(bytes)) {
        return *unmarked;
    }
    const std::size_t first = firstNonAscii(bytes);
    if (first == bytes.size()) {
        return systemCodePage();  // ASCII, or nothing at all
    }
    const std::string_view part = sample(bytes, first);
    // Only the sample is checked, so a load of 100 MB pays no more for the choice than one of
    // 100 KB. A text that is UTF-8 there is UTF-8 (well-formed UTF-8 throughout always is);
    // a stray byte further on is a mark, as in any UTF-8 text.
    const bool cut = part.data() + part.size() != bytes.data() + bytes.size();
    if (isValidUtf8(cut ? withoutCutCharacter(part) : part)) {
        return systemCodePage();
    }
    // Zero bytes: binary data or UTF-16 that did not say so clearly, never a text in an 8-bit
    // code page.
    if (part.find('\0') != std::string_view::npos || mostlyUtf8(part)) {
        return systemCodePage();
    }
    const std::array<const SingleByteCodePage*, 3> pages = {&windows1251CodePage(),
                                                            &koi8rCodePage(), &ibm866CodePage()};
    std::array<int, 3> scores{};
    std::size_t best = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        scores[i] = cyrillicScore(part, *pages[i]);
        if (scores[i] > scores[best]) {
            best = i;
        }
    }
    const auto within = [&](std::size_t i, int margin) {
        return scores[i] >= kPlausible && scores[i] + margin >= scores[best];
    };
    // Bytes that read as well in windows-1251 as in another are windows-1251: by far the
    // most common of the three.
    if (within(0, kAsGood)) {
        return *pages[0];
    }
    const CodePage* opinion = uchardetOpinion(part, pages);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (opinion == pages[i] && within(i, kClearlyBetter)) {
            return *pages[i];
        }
    }
    // A miss shows marks, never another code page's letters.
    return scores[best] >= kPlausible ? *pages[best] : systemCodePage();
}

}  // namespace textcore
