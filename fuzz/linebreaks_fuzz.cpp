// Line-break normalisation against references written the obvious way, through both ways
// the rules find breaks: memchr where the code page allows it (UTF-8), and walking character
// by character (any other code page).
//
// For UTF-8 the reference may go byte by byte, because no byte of a multi-byte UTF-8
// character (trail bytes are 0x80-0xBF) can be a CR or an LF; equality with it therefore
// also proves that no character is split and that every other byte keeps its place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codepage.h"
#include "linebreaks.h"

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

struct Reference {
    std::string text;
    std::size_t loneBreaks = 0;
};

Reference normalizeByBytes(std::string_view in) {
    Reference r;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == CR && i + 1 < in.size() && in[i + 1] == LF) {
            r.text += "\r\n";
            ++i;
        } else if (in[i] == CR || in[i] == LF) {
            r.text += "\r\n";
            ++r.loneBreaks;
        } else {
            r.text += in[i];
        }
    }
    return r;
}

bool hasLoneBreak(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == CR && (i + 1 == s.size() || s[i + 1] != LF)) {
            return true;
        }
        if (s[i] == LF && (i == 0 || s[i - 1] != CR)) {
            return true;
        }
    }
    return false;
}

template <typename Char>
std::basic_string<Char> withoutBreaks(std::basic_string_view<Char> s) {
    std::basic_string<Char> out;
    for (const Char c : s) {
        if (c != Char{CR} && c != Char{LF}) {
            out += c;
        }
    }
    return out;
}

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// UTF-8 without the promise that makes the rules use memchr: the character walk.
class WalkedUtf8 final : public textcore::CodePage {
  public:
    std::size_t charLength(std::string_view text, std::size_t at) const override {
        return textcore::systemCodePage().charLength(text, at);
    }
};

// A double-byte code page in which a lead byte (0x80 and up) owns the byte after it whatever
// that is, even a CR or an LF: such a byte is part of a character, not a line break.
class AnyTrailDoubleByte final : public textcore::CodePage {
  public:
    std::size_t charLength(std::string_view text, std::size_t at) const override {
        return static_cast<unsigned char>(text[at]) >= 0x80 && at + 1 < text.size() ? 2 : 1;
    }
};

// Character by character: a CR or LF starting a character is a break, anything else is
// copied whole.
std::string normalizeByCharacters(std::string_view in, const textcore::CodePage& codePage) {
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        if (in[i] == CR || in[i] == LF) {
            i += in[i] == CR && i + 1 < in.size() && in[i + 1] == LF ? 2 : 1;
            out += "\r\n";
            continue;
        }
        const std::size_t length =
            static_cast<unsigned char>(in[i]) < 0x80 ? 1 : codePage.charLength(in, i);
        out.append(in.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string out = textcore::normalizeLineBreaks(in);
    const Reference expected = normalizeByBytes(in);

    check(!hasLoneBreak(out));
    check(textcore::normalizeLineBreaks(out) == out);
    check(out.size() == in.size() + expected.loneBreaks);
    check(textcore::normalizedLength(in) == out.size());
    check(withoutBreaks<char>(out) == withoutBreaks(in));
    check(out == expected.text);

    static const WalkedUtf8 walked;
    check(textcore::normalizeLineBreaks(in, walked) == out);
    check(textcore::normalizedLength(in, walked) == out.size());

    static const AnyTrailDoubleByte doubleByte;
    const std::string byPairs = textcore::normalizeLineBreaks(in, doubleByte);
    check(byPairs == normalizeByCharacters(in, doubleByte));
    check(textcore::normalizedLength(in, doubleByte) == byPairs.size());
    check(textcore::normalizeLineBreaks(byPairs, doubleByte) == byPairs);

    // In units wider than a byte only whole CR and LF units are breaks: read in the code
    // page, the text keeps every other character in place and has no lone break left.
    for (const textcore::CodePage* wide :
         {static_cast<const textcore::CodePage*>(&textcore::utf16leCodePage()),
          static_cast<const textcore::CodePage*>(&textcore::utf16beCodePage()),
          static_cast<const textcore::CodePage*>(&textcore::utf32leCodePage())}) {
        const std::string units = textcore::normalizeLineBreaks(in, *wide);
        check(textcore::normalizedLength(in, *wide) == units.size());
        check(textcore::normalizeLineBreaks(units, *wide) == units);
        const std::u32string shown = textcore::toUtf32(units, *wide);
        check(withoutBreaks<char32_t>(shown) ==
              withoutBreaks<char32_t>(textcore::toUtf32(in, *wide)));
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const bool crBeforeLf =
                shown[i] == U'\r' && i + 1 < shown.size() && shown[i + 1] == U'\n';
            check(shown[i] != U'\r' || crBeforeLf);
            check(shown[i] != U'\n' || (i > 0 && shown[i - 1] == U'\r'));
        }
    }
    return 0;
}
