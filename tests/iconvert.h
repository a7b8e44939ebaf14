// glibc's iconv(3), the tests' independent word on what the bytes of a code page are, and
// the legacy Cyrillic code pages by the names iconv knows them by.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "codepage.h"

struct CyrillicPage {
    const textcore::CodePage& page;
    const char* iconvName;
};
inline const CyrillicPage kCyrillicPages[] = {
    {textcore::windows1251CodePage(), "CP1251"},
    {textcore::koi8rCodePage(), "KOI8-R"},
    {textcore::ibm866CodePage(), "IBM866"},
};

// iconv(3) from one encoding to another; none when some character has no place in the target.
inline std::optional<std::string> iconvert(const std::string& in, const char* from,
                                           const char* to) {
    iconv_t cd = ::iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " -> " << to;
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t done = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}
