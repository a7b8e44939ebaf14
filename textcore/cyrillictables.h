// The upper halves of the single-byte Cyrillic code pages: the code point of each byte from
// 0x80 to 0xFF, kNoCharacter where the code page assigns none. The lower halves are ASCII.
#pragma once

#include <array>

namespace textcore::tables {

extern const std::array<char32_t, 128> windows1251;
extern const std::array<char32_t, 128> koi8r;
extern const std::array<char32_t, 128> ibm866;

}  // namespace textcore::tables
