// Reading the editor's bytes as UTF-8 one character at a time. The text may hold bytes that
// are not UTF-8 at all; each such byte is a character of its own for the view (shown as a
// mark, stepped over as one), so decoding never fails and never swallows a neighbour.
#pragma once

#include <cstddef>
#include <string_view>

namespace textview {

struct Decoded {
    char32_t code = 0;    // the code point; for an invalid byte, the byte itself
    unsigned length = 1;  // bytes taken, 1 to 4
    bool valid = true;    // false: a byte that starts no well-formed sequence
};

// Decodes the character at `at` (< bytes.size()): shortest forms only, no surrogates,
// nothing beyond U+10FFFF, as the Unicode standard defines well-formed UTF-8.
inline Decoded decodeUtf8(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    unsigned length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return {lead, 1, false};
    }
    if (at + length > bytes.size()) {
        return {lead, 1, false};
    }
    for (unsigned i = 1; i < length; ++i) {
        const unsigned char trail = byte(at + i);
        if ((trail & 0xC0) != 0x80) {
            return {lead, 1, false};
        }
        code = (code << 6) | (trail & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return {lead, 1, false};
    }
    return {code, length, true};
}

// The start of the character that holds byte `at`: a caret never stands inside a sequence.
// Only a well-formed sequence pulls the position back; a stray trail byte is a character.
inline std::size_t characterStart(std::string_view bytes, std::size_t at) {
    for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
        const unsigned char c = static_cast<unsigned char>(bytes[at - back]);
        if ((c & 0xC0) != 0x80) {
            const Decoded d = decodeUtf8(bytes, at - back);
            return d.valid && d.length > back ? at - back : at;
        }
    }
    return at;
}

}  // namespace textview
