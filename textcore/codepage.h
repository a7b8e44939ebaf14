// Which bytes of the editor text belong together as one character, and which character
// they are. The line-break rules must never take a trail byte of a multi-byte character
// for a CR or an LF, and must never split a character; a view draws the text's bytes as
// the characters of its code page, and typed text is encoded into it. The bytes themselves
// are never converted: this is the one place that knows how characters are built.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace textcore {

// What a code page makes of the bytes where a character starts.
struct Decoded {
    char32_t codePoint;  // kNoCharacter: the bytes are no character of the code page
    std::size_t length;  // bytes taken, at least 1
};
inline constexpr char32_t kNoCharacter = 0xFFFFFFFF;

class CodePage {
  public:
    virtual ~CodePage() = default;
    // The name iconv and the MIME registry know it by ("UTF-8", "windows-1251" ...).
    virtual std::string_view name() const { return {}; }
    // Bytes of the character that starts at text[at]: 1 for a single-byte character and
    // for a byte that does not start a complete multi-byte character.
    virtual std::size_t charLength(std::string_view text, std::size_t at) const = 0;
    // True when no byte below 0x80 can belong to a multi-byte character: then every CR and
    // LF byte is a line break, and the rules may look for them without walking characters.
    virtual bool asciiIsAlwaysASCII() const { return false; }
    // The character at text[at] (at < text.size()). A byte that is no character is taken
    // alone: a view draws it as a mark, and it stays in the text as it is. This base knows
    // ASCII only.
    virtual Decoded decode(std::string_view text, std::size_t at) const;
    // Appends the bytes of `c` in this code page; false, appending nothing, when the code
    // page has no such character. This base knows ASCII only.
    virtual bool encode(char32_t c, std::string& out) const;
    // A line break of the code page, CR LF, in its code units: "\r\n" for every code page of
    // one-byte units. Its first half is the CR unit, its second the LF unit.
    virtual std::string_view lineBreak() const { return "\r\n"; }
    // Bytes of one code unit: the steps in which the text is read from its first byte on.
    std::size_t unitSize() const { return lineBreak().size() / 2; }
};

// UTF-8: a lead byte owns only the continuation bytes (0x80-0xBF) that follow it, so an
// invalid or cut sequence is taken byte by byte. For display only well-formed sequences are
// characters: an overlong form, a surrogate or a value beyond U+10FFFF is a run of marks.
class Utf8CodePage final : public CodePage {
  public:
    std::string_view name() const override { return "UTF-8"; }
    std::size_t charLength(std::string_view text, std::size_t at) const override;
    bool asciiIsAlwaysASCII() const override { return true; }
    Decoded decode(std::string_view text, std::size_t at) const override;
    bool encode(char32_t c, std::string& out) const override;
};

// A code page of one byte a character whose lower half is ASCII: no lead bytes, so every
// CR and LF byte is a line break and positions count characters.
class SingleByteCodePage final : public CodePage {
  public:
    SingleByteCodePage(std::string_view name, const std::array<char32_t, 128>& upperHalf);
    std::string_view name() const override { return name_; }
    std::size_t charLength(std::string_view, std::size_t) const override { return 1; }
    bool asciiIsAlwaysASCII() const override { return true; }
    Decoded decode(std::string_view text, std::size_t at) const override;
    bool encode(char32_t c, std::string& out) const override;
    // The character of each byte from 0x80 on, for views that decode by the megabyte.
    const std::array<char32_t, 128>& upperHalf() const { return upperHalf_; }

  private:
    std::string_view name_;
    const std::array<char32_t, 128>& upperHalf_;
    std::vector<std::pair<char32_t, unsigned char>> byCodePoint_;  // sorted, for encode
};

// UTF-16 and UTF-32 in either byte order. A character is one unit, or in UTF-16 a surrogate
// pair; units are counted from the text's first byte, a byte-order mark included (it is
// the character U+FEFF and stays in the text). A lone surrogate, a unit beyond U+10FFFF and
// a cut unit at the end are no characters: each is taken whole, so the units after it keep
// their places, and none is ever changed.
class WideCodePage final : public CodePage {
  public:
    enum class Width : unsigned char { Utf16 = 2, Utf32 = 4 };
    WideCodePage(Width width, bool bigEndian);
    std::string_view name() const override { return name_; }
    std::size_t charLength(std::string_view text, std::size_t at) const override {
        return decode(text, at).length;
    }
    Decoded decode(std::string_view text, std::size_t at) const override;
    bool encode(char32_t c, std::string& out) const override;
    std::string_view lineBreak() const override { return lineBreak_; }
    bool bigEndian() const { return bigEndian_; }
    // The unit at text[at] (at + unitSize() <= text.size()).
    char32_t unit(std::string_view text, std::size_t at) const;

  private:
    void appendUnit(char32_t unit, std::string& out) const;

    std::size_t width_;
    bool bigEndian_;
    std::string_view name_;
    std::string lineBreak_;
};

// The code page of the editor text: UTF-8, the system encoding of Linux desktops, whatever
// the locale says (a C/POSIX locale still gets UTF-8 file contents).
const CodePage& systemCodePage();
// The legacy Cyrillic code pages a loaded file may be in.
const SingleByteCodePage& windows1251CodePage();
const SingleByteCodePage& koi8rCodePage();
const SingleByteCodePage& ibm866CodePage();
// The Unicode code pages of wider units a loaded file may be in.
const WideCodePage& utf16leCodePage();
const WideCodePage& utf16beCodePage();
const WideCodePage& utf32leCodePage();
const WideCodePage& utf32beCodePage();

// The code page of that name() among all of the above; none for any other name.
const CodePage* codePageNamed(std::string_view name);

// The text's bytes as Unicode for a view or for other programs: each character of the code
// page as itself, each byte that is none as U+FFFD.
std::u32string toUtf32(std::string_view bytes, const CodePage& codePage);
std::string toUtf8(std::string_view bytes, const CodePage& codePage);

// A UTF-8 string (typed, pasted, searched for) as bytes of the code page; none when some
// character has no place there, so nothing is ever silently replaced. UTF-8 gives the bytes
// back unchanged, invalid ones included, as the text box keeps them.
std::optional<std::string> encodeUtf8(std::string_view text, const CodePage& codePage);

// True when the bytes are well-formed UTF-8 throughout (ASCII and no bytes at all are).
bool isValidUtf8(std::string_view bytes);

}  // namespace textcore
