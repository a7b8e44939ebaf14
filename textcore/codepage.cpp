/*
 * Converts between the bytes of a code page and Unicode code points, one character at a time, with
 * whole-text conversion built on top. A page's decode gives a code point and the bytes it took, or
 * kNoCharacter for bytes that form no character; toUtf32 and toUtf8 advance by those lengths, so a
 * decode must take at least one byte. A page's encode appends to its output, or returns false and
 * leaves it untouched. The pages are function-local statics, built on first use and handed out by
 * reference.
 */
#include "codepage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cyrillictables.h"

namespace textcore {

namespace {

// Stands in for kNoCharacter in text for display, so converting such text back does not restore
// the original bytes.
constexpr char32_t kReplacement = 0xFFFD;

// Does not check the value: surrogates and anything above U+10FFFF must be dealt with by the
// caller. U+041F takes the second branch: 0xC0 | 0x10 is D0 and 0x80 | 0x1F is 9F.
void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// Fallback for pages that don't override it: only ASCII is known, and any other byte is one
// unknown character. As in every decode here, `at` must be below text.size().
Decoded CodePage::decode(std::string_view text, std::size_t at) const {
    const auto byte = static_cast<unsigned char>(text[at]);
    return {byte < 0x80 ? char32_t{byte} : kNoCharacter, 1};
}

bool CodePage::encode(char32_t c, std::string& out) const {
    if (c >= 0x80) {
        return false;
    }
    out += static_cast<char>(c);
    return true;
}

// Checks the shape alone, lead byte and continuation bytes, and leaves the value to decode. A
// malformed or cut sequence counts as 1, so its bytes are stepped over singly.
std::size_t Utf8CodePage::charLength(std::string_view text, std::size_t at) const {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t expected = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        expected = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        expected = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        expected = 4;
    }
    if (expected == 1 || text.size() - at < expected) {
        return 1;
    }
    for (std::size_t i = 1; i < expected; ++i) {
        const auto trail = static_cast<unsigned char>(text[at + i]);
        if (trail < 0x80 || trail > 0xBF) {
            return 1;
        }
    }
    return expected;
}

Decoded Utf8CodePage::decode(std::string_view text, std::size_t at) const {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    const std::size_t length = charLength(text, at);
    if (length == 1) {
        return {kNoCharacter, 1};
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F for length 2, 0x0F for 3 and 0x07
    // for 4.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. E0 80 80 has the
    // right shape but yields 0, below 0x800, so it is refused as overlong and only its first byte
    // is consumed.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return {kNoCharacter, 1};
    }
    return {c, length};
}

bool Utf8CodePage::encode(char32_t c, std::string& out) const {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return false;
    }
    appendUtf8(c, out);
    return true;
}

// Builds the reverse table for encode. Bytes without a character are left out, so encode can never
// produce them.
SingleByteCodePage::SingleByteCodePage(std::string_view name,
                                       const std::array<char32_t, 128>& upperHalf)
    : name_(name), upperHalf_(upperHalf) {
    for (std::size_t i = 0; i < upperHalf.size(); ++i) {
        if (upperHalf[i] != kNoCharacter) {
            byCodePoint_.emplace_back(upperHalf[i], static_cast<unsigned char>(0x80 + i));
        }
    }
    // encode searches this by bisection, so it must stay sorted by code point.
    std::sort(byCodePoint_.begin(), byCodePoint_.end());
}

Decoded SingleByteCodePage::decode(std::string_view text, std::size_t at) const {
    const auto byte = static_cast<unsigned char>(text[at]);
    return {byte < 0x80 ? char32_t{byte} : upperHalf_[byte - 0x80], 1};
}

bool SingleByteCodePage::encode(char32_t c, std::string& out) const {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return true;
    }
    // Byte 0 sorts before every stored byte (all are 0x80 or more), so the search lands on the
    // first entry for c if there is one.
    const auto found = std::lower_bound(byCodePoint_.begin(), byCodePoint_.end(),
                                        std::pair<char32_t, unsigned char>{c, 0});
    if (found == byCodePoint_.end() || found->first != c) {
        return false;
    }
    out += static_cast<char>(found->second);
    return true;
}

// The enumerator's value is used as the unit size in bytes. Width and byte order must be set
// before the body runs, because appendUnit reads both to build the line break; UTF-16LE gets 0D 00
// 0A 00.
WideCodePage::WideCodePage(Width width, bool bigEndian)
    : width_(static_cast<std::size_t>(width)), bigEndian_(bigEndian) {
    const bool utf16 = width == Width::Utf16;
    name_ = utf16 ? (bigEndian ? "UTF-16BE" : "UTF-16LE") : (bigEndian ? "UTF-32BE" : "UTF-32LE");
    appendUnit(U'\r', lineBreak_);
    appendUnit(U'\n', lineBreak_);
}

// Takes bytes from the most significant down, whichever end that is. In UTF-16LE, 0A 4E is read as
// 4E, then 0A, giving 0x4E0A. The caller must ensure a whole unit is left.
char32_t WideCodePage::unit(std::string_view text, std::size_t at) const {
    char32_t value = 0;
    for (std::size_t i = 0; i < width_; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + (bigEndian_ ? i : width_ - 1 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

void WideCodePage::appendUnit(char32_t unit, std::string& out) const {
    for (std::size_t i = 0; i < width_; ++i) {
        const std::size_t shift = 8 * (bigEndian_ ? width_ - 1 - i : i);
        out += static_cast<char>((unit >> shift) & 0xFF);
    }
}

Decoded WideCodePage::decode(std::string_view text, std::size_t at) const {
    const std::size_t left = text.size() - at;
    if (left < width_) {
        return {kNoCharacter, left};  // the cut unit at the end, whole
    }
    const char32_t first = unit(text, at);
    const bool surrogate = first >= 0xD800 && first <= 0xDFFF;
    // A UTF-32 unit stands alone, so surrogate values are no characters here even in pairs.
    if (width_ == 4) {
        return {surrogate || first > 0x10FFFF ? kNoCharacter : first, 4};
    }
    if (!surrogate) {
        return {first, 2};
    }
    if (first <= 0xDBFF && left >= 4) {
        const char32_t second = unit(text, at + 2);
        if (second >= 0xDC00 && second <= 0xDFFF) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            return {0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00), 4};
        }
    }
    // Only the unpaired unit is consumed; the one after it may be a good character and is decoded
    // on its own.
    return {kNoCharacter, 2};
}

bool WideCodePage::encode(char32_t c, std::string& out) const {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return false;
    }
    // The reverse of the pairing in decode: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
    // give D83D and lower bits 0x200 give DE00.
    if (width_ == 2 && c >= 0x10000) {
        appendUnit(0xD800 + ((c - 0x10000) >> 10), out);
        appendUnit(0xDC00 + ((c - 0x10000) & 0x3FF), out);
    } else {
        appendUnit(c, out);
    }
    return true;
}

const CodePage& systemCodePage() {
    static const Utf8CodePage utf8;
    return utf8;
}

namespace {

// The accessors below pick pages by position, so the order of this array must match their indexes.
const SingleByteCodePage& cyrillicPage(std::size_t which) {
    static const SingleByteCodePage pages[] = {
        {"windows-1251", tables::windows1251},
        {"KOI8-R", tables::koi8r},
        {"IBM866", tables::ibm866},
    };
    return pages[which];
}

}  // namespace

const SingleByteCodePage& windows1251CodePage() {
    return cyrillicPage(0);
}

const SingleByteCodePage& koi8rCodePage() {
    return cyrillicPage(1);
}

const SingleByteCodePage& ibm866CodePage() {
    return cyrillicPage(2);
}

namespace {

// Same rule as cyrillicPage: the indexes in the four accessors depend on this order.
const WideCodePage& widePage(std::size_t which) {
    using Width = WideCodePage::Width;
    static const WideCodePage pages[] = {
        {Width::Utf16, false},
        {Width::Utf16, true},
        {Width::Utf32, false},
        {Width::Utf32, true},
    };
    return pages[which];
}

}  // namespace

const WideCodePage& utf16leCodePage() {
    return widePage(0);
}

const WideCodePage& utf16beCodePage() {
    return widePage(1);
}

const WideCodePage& utf32leCodePage() {
    return widePage(2);
}

const WideCodePage& utf32beCodePage() {
    return widePage(3);
}

// The match is exact, including case, and an unknown name gives null. The casts give the braced
// list a single element type, without which it would not compile.
const CodePage* codePageNamed(std::string_view name) {
    for (const CodePage* page :
         {&systemCodePage(), static_cast<const CodePage*>(&windows1251CodePage()),
          static_cast<const CodePage*>(&koi8rCodePage()),
          static_cast<const CodePage*>(&ibm866CodePage()),
          static_cast<const CodePage*>(&utf16leCodePage()),
          static_cast<const CodePage*>(&utf16beCodePage()),
          static_cast<const CodePage*>(&utf32leCodePage()),
          static_cast<const CodePage*>(&utf32beCodePage())}) {
        if (page->name() == name) {
            return page;
        }
    }
    return nullptr;
}

std::u32string toUtf32(std::string_view bytes, const CodePage& codePage) {
    std::u32string text;
    // An upper bound: each decode consumes at least one byte and adds one code point.
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded d = codePage.decode(bytes, at);
        text += d.codePoint == kNoCharacter ? kReplacement : d.codePoint;
        at += d.length;
    }
    return text;
}

std::string toUtf8(std::string_view bytes, const CodePage& codePage) {
    std::string text;
    // Only a first guess, since the result can be longer: a one-byte Cyrillic letter becomes two
    // bytes.
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Decoded d = codePage.decode(bytes, at);
        appendUtf8(d.codePoint == kNoCharacter ? kReplacement : d.codePoint, text);
        at += d.length;
    }
    return text;
}

// For a UTF-8 target the text is returned as it is, without validation. For other pages, one
// malformed sequence or one character the page lacks makes the whole result nullopt, and the bytes
// gathered so far are dropped.
std::optional<std::string> encodeUtf8(std::string_view text, const CodePage& codePage) {
    if (dynamic_cast<const Utf8CodePage*>(&codePage) != nullptr) {
        return std::string(text);
    }
    static const Utf8CodePage utf8;
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Decoded d = utf8.decode(text, at);
        if (d.codePoint == kNoCharacter || !codePage.encode(d.codePoint, bytes)) {
            return std::nullopt;
        }
        at += d.length;
    }
    return bytes;
}

bool isValidUtf8(std::string_view bytes) {
    // Run over every loaded text, so written for speed (some 8 times faster than decoding
    // character by character); the fuzz target holds it to `Utf8CodePage::decode`.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    const auto continuation = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    while (p < end) {
        // Skips eight ASCII bytes at once: the mask tests the top bit of each, so byte order
        // doesn't matter. memcpy is used because p may be unaligned. If any bit is set, one
        // character is checked below and the fast test is tried again after it.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char lead = *p;
        const std::ptrdiff_t left = end - p;
        if (lead < 0x80) {
            p += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 2 || !continuation(p[1])) {
                return false;
            }
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            // E0 must not start an overlong form, ED not a surrogate.
            if (left < 3 || !continuation(p[1]) || !continuation(p[2]) ||
                (lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] > 0x9F)) {
                return false;
            }
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            // F0 must not start an overlong form, F4 nothing beyond U+10FFFF.
            if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3]) ||
                (lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F)) {
                return false;
            }
            p += 4;
        } else {
            // 80 to BF are continuation bytes without a lead, C0 and C1 could only start overlong
            // forms, and F5 upwards would exceed U+10FFFF.
            return false;
        }
    }
    return true;
}

}  // namespace textcore
