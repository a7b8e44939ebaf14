// Decoding for display and encoding of typed text, in each code page: what is shown is
// always well-formed UTF-8, a text whose bytes are all characters encodes back to exactly
// those bytes (UTF-16 and UTF-32 in their units), and the choice made at load never calls
// well-formed UTF-8 anything else unless it is UTF-16 text without a mark.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codepage.h"
#include "detectcodepage.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

// The first byte chooses the code page; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const textcore::CodePage* pages[] = {
        &textcore::systemCodePage(),  &textcore::windows1251CodePage(),
        &textcore::koi8rCodePage(),   &textcore::ibm866CodePage(),
        &textcore::utf16leCodePage(), &textcore::utf16beCodePage(),
        &textcore::utf32leCodePage(), &textcore::utf32beCodePage()};
    const textcore::CodePage& page = *pages[data[0] % 8];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    bool allCharacters = true;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
        const textcore::Decoded d = page.decode(text, at);
        check(d.length >= 1 && d.length <= text.size() - at);
        check(d.length <= page.charLength(text, at));
        allCharacters = allCharacters && d.codePoint != textcore::kNoCharacter;
        at += d.length;
    }
    const std::string shown = textcore::toUtf8(text, page);
    check(textcore::isValidUtf8(shown));
    check(textcore::toUtf32(text, page).size() == characters);
    if (allCharacters) {
        check(textcore::encodeUtf8(shown, page) == std::string(text));
    }
    const bool valid = textcore::isValidUtf8(text);
    if (&page == &textcore::systemCodePage()) {
        check(valid == allCharacters);
    }
    // Well-formed UTF-8 is read as UTF-8, unless it is UTF-16 text, whose Latin or Cyrillic
    // letters, spaces and line breaks have a unit with a byte 00 to 04: a text without such
    // control bytes always is. Nor is any such text (8-bit or UTF-8 text with stray bytes)
    // ever taken for UTF-16 without a mark.
    const textcore::CodePage& chosen = textcore::detectCodePage(text);
    const bool controlBytes = std::any_of(text.begin(), text.end(), [](char byte) {
        return static_cast<unsigned char>(byte) < 0x09;
    });
    check(!valid || controlBytes || &chosen == &textcore::systemCodePage());
    const bool marked = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
                        text.starts_with(std::string_view("\0\0\xFE\xFF", 4));
    const bool wide =
        &chosen == &textcore::utf16leCodePage() || &chosen == &textcore::utf16beCodePage();
    check(!wide || marked || controlBytes);
    return 0;
}
