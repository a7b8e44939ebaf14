#include "detectcodepage.h"

#include <uchardet/uchardet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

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

}  // namespace

const CodePage& detectCodePage(std::string_view bytes) {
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
    // Zero bytes: UTF-16 or binary data, never a text in an 8-bit code page.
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
