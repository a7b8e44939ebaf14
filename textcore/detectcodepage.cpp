#include "detectcodepage.h"

#include <uchardet/uchardet.h>

#include <algorithm>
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

// The characters beyond ASCII that are well-formed UTF-8, and the bytes that are none.
struct Utf8Count {
    std::size_t characters = 0;
    std::size_t strays = 0;
};

Utf8Count countUtf8(std::string_view part) {
    const CodePage& utf8 = systemCodePage();
    Utf8Count count;
    for (std::size_t at = 0; at < part.size();) {
        if (static_cast<unsigned char>(part[at]) < 0x80) {
            ++at;
            continue;
        }
        const Decoded d = utf8.decode(part, at);
        ++(d.codePoint == kNoCharacter ? count.strays : count.characters);
        at += d.length;
    }
    return count;
}

// Well-formed UTF-8 characters beyond ASCII at least four times as many as bytes that are
// none: UTF-8 with a few stray bytes. A legacy Cyrillic text spells a UTF-8 character now
// and then by chance (in IBM866 "р" to "я" followed by two of "а" to "п"), never mostly.
bool mostlyUtf8(const Utf8Count& count) {
    return count.characters >= 4 * count.strays;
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

// Text of any other script in UTF-16 shows itself by its letters: units of the blocks of
// the world's alphabets, syllabaries and ideographs, with spaces and line breaks (whose
// units have a zero byte) between them. Random bytes land outside those blocks one unit in
// three (private use, surrogates, controls, blocks nobody writes in), and a text in an
// 8-bit code page or UTF-8 has no zero bytes for spaces.
Evidence scriptEvidence(char32_t unit) {
    struct Range {
        char32_t first;
        char32_t last;
        Evidence evidence;
    };
    static constexpr Range kRanges[] = {
        {0x09, 0x0A, Evidence::For},
        {0x0D, 0x0D, Evidence::For},
        {0x20, 0x7E, Evidence::For},
        {0xA0, 0x24F, Evidence::For},         // Latin
        {0x250, 0x36F, Evidence::Neutral},    // IPA, marks
        {0x370, 0x58F, Evidence::For},        // Greek, Cyrillic, Armenian
        {0x590, 0x7BF, Evidence::For},        // Hebrew, Arabic, Syriac, Thaana
        {0x900, 0x109F, Evidence::For},       // the scripts of India, Thai, Lao, Tibetan, Myanmar
        {0x10A0, 0x139F, Evidence::For},      // Georgian, Hangul letters, Ethiopic
        {0x1780, 0x17FF, Evidence::For},      // Khmer
        {0x1E00, 0x1FFF, Evidence::For},      // Vietnamese, Greek with accents
        {0x2000, 0x2BFF, Evidence::Neutral},  // punctuation, signs, arrows, box drawing
        {0x2E80, 0x2FDF, Evidence::Neutral},  // radicals
        {0x3000, 0x303F, Evidence::Neutral},  // CJK punctuation
        {0x3040, 0x31FF, Evidence::For},      // kana, bopomofo, Hangul letters
        {0x3200, 0x33FF, Evidence::Neutral},  // enclosed and squared signs
        {0x3400, 0x4DBF, Evidence::For},      // ideographs
        {0x4E00, 0x9FFF, Evidence::For},      // ideographs
        {0xAC00, 0xD7A3, Evidence::For},      // Hangul syllables
        {0xFE30, 0xFE4F, Evidence::Neutral},  // vertical punctuation
        {0xFEFF, 0xFEFF, Evidence::Neutral},
        {0xFF01, 0xFFEE, Evidence::For},         // full-width letters, digits and punctuation
        {0x10000, 0x10FFFF, Evidence::Neutral},  // a surrogate pair: emoji, rare ideographs
    };
    for (const Range& range : kRanges) {
        if (unit >= range.first && unit <= range.last) {
            return range.evidence;
        }
    }
    return Evidence::Against;
}

bool isSpace(char32_t unit) {
    return unit == ' ' || unit == '\n' || unit == '\r' || unit == '\t' || unit == 0x3000;
}

// What the sample is, read in one byte order. Not `wellFormed` where a surrogate has no
// partner (a pair cut by the sample's end aside); the votes of unitEvidence and of
// scriptEvidence; the units that are spaces or line breaks.
struct Utf16Reading {
    bool wellFormed = true;
    std::size_t latinFor = 0;
    std::size_t latinAgainst = 0;
    std::size_t scriptFor = 0;
    std::size_t scriptAgainst = 0;
    std::size_t spaces = 0;

    // At least 19 units in 20 that say anything say Latin or Cyrillic text, and at least two
    // do. Binary data fails on its zero units and control bytes, text in any 8-bit code page
    // on having no zero bytes at all and 04 bytes (a control byte there) at most now and then,
    // random bytes on the odds.
    bool latinOrCyrillic() const {
        return wellFormed && latinFor >= 2 && latinAgainst * 20 <= latinFor + latinAgainst;
    }
    // The same of the letters of any script, with more of them and at least two spaces or
    // line breaks.
    bool anyScript() const {
        return wellFormed && scriptFor >= 32 && spaces >= 2 &&
               scriptAgainst * 20 <= scriptFor + scriptAgainst;
    }
};

// How differently the bytes at even and at odd places are spread, from 0 (alike) to 1 (no
// byte value in common). In UTF-16 one byte of each unit says the script's block (00 for
// ASCII, 04 for Cyrillic, 4E to 9F for ideographs ...) and the other is spread wide: far
// apart. A text of one byte a character, read in pairs (ASCII text as ideographs, strings
// between zero bytes in a program), has the same letters at both: close.
double evenOddDistance(std::string_view part) {
    std::array<std::size_t, 256> even{};
    std::array<std::size_t, 256> odd{};
    const std::size_t units = part.size() / 2;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < units; ++i) {
        const auto first = static_cast<unsigned char>(part[2 * i]);
        const auto second = static_cast<unsigned char>(part[2 * i + 1]);
        // CR and LF units, in either byte order, as many as a load may add (see addedByALoad).
        if ((first == 0 && (second == '\r' || second == '\n')) ||
            (second == 0 && (first == '\r' || first == '\n'))) {
            continue;
        }
        ++even[first];
        ++odd[second];
        ++counted;
    }
    std::size_t shared = 0;
    for (std::size_t b = 0; b < 256; ++b) {
        shared += std::min(even[b], odd[b]);
    }
    return counted == 0 ? 0.0 : 1.0 - static_cast<double>(shared) / static_cast<double>(counted);
}

// A load makes every lone CR or LF unit a CR LF pair, and the file a save writes then must
// be taken for the same code page again (read in any other, its 0A bytes inside units would
// be made breaks). So nothing a load adds may count: a CR before an LF says no more than the
// LF alone, and a lone CR counts as an LF does; in the other byte order those units read as
// U+0D00 and U+0A00, which count for nothing either.
bool addedByALoad(char32_t unit, std::string_view part, std::size_t next,
                  const WideCodePage& page) {
    if (unit == 0x0D00 || unit == 0x0A00) {
        return true;
    }
    return unit == '\r' && next + 2 <= part.size() && page.decode(part, next).codePoint == '\n';
}

Utf16Reading readAsUtf16(std::string_view part, const WideCodePage& page) {
    Utf16Reading reading;
    for (std::size_t at = 0; at + 2 <= part.size();) {
        const Decoded d = page.decode(part, at);
        if (d.codePoint == kNoCharacter) {
            reading.wellFormed = at + d.length >= part.size();
            break;
        }
        if (addedByALoad(d.codePoint, part, at + d.length, page)) {
            at += d.length;
            continue;
        }
        const Evidence latin = unitEvidence(d.codePoint);
        const Evidence script = scriptEvidence(d.codePoint);
        reading.latinFor += latin == Evidence::For ? 1 : 0;
        reading.latinAgainst += latin == Evidence::Against ? 1 : 0;
        reading.scriptFor += script == Evidence::For ? 1 : 0;
        reading.scriptAgainst += script == Evidence::Against ? 1 : 0;
        reading.spaces += isSpace(d.codePoint) ? 1 : 0;
        at += d.length;
    }
    return reading;
}

// UTF-8 with characters beyond ASCII and few stray bytes: a reading at least as good as
// any in UTF-16.
bool utf8ReadsAsWell(std::string_view part) {
    const Utf8Count count = countUtf8(part);
    return count.characters != 0 && mostlyUtf8(count);
}

// UTF-16 without a mark, only where the evidence is strong: the first 64 KiB read as text
// in one byte order and not in the other, first as Latin or Cyrillic text (see unitEvidence),
// else as the letters of any script with spaces or line breaks between them, where UTF-8
// does not read as well; and nowhere the bytes 0D 0A. Such text has them only in units no
// such text holds (U+0A0D, Malayalam in UTF-16BE), while a text whose lone line-break bytes
// were made CR LF (saved after it loaded as UTF-8) always has them: so that text is never
// read as UTF-16 when it loads again, in other units than it was saved in. A last byte of
// its own (an odd length) is a stray byte, kept as one. The last look runs over the whole
// text, but only for one that reads as UTF-16 at its start, and at memory speed.
const CodePage* unmarkedUtf16(std::string_view bytes) {
    if (bytes.size() < 4) {
        return nullptr;
    }
    const std::string_view part = bytes.substr(0, kSample);
    const Utf16Reading little = readAsUtf16(part, utf16leCodePage());
    const Utf16Reading big = readAsUtf16(part, utf16beCodePage());
    const CodePage* chosen = nullptr;
    if (little.latinOrCyrillic() != big.latinOrCyrillic()) {
        chosen = little.latinOrCyrillic() ? &utf16leCodePage() : &utf16beCodePage();
    } else if (!little.latinOrCyrillic() && little.anyScript() != big.anyScript() &&
               evenOddDistance(part) >= 0.5 && !utf8ReadsAsWell(part)) {
        chosen = little.anyScript() ? &utf16leCodePage() : &utf16beCodePage();
    }
    if (chosen == nullptr || bytes.find("\r\n") != std::string_view::npos) {
        return nullptr;
    }
    return chosen;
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
    if (part.find('\0') != std::string_view::npos || mostlyUtf8(countUtf8(part))) {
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
