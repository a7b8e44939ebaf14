// Which bytes of the editor text belong together as one character. The line-break rules
// must never take a trail byte of a multi-byte character for a CR or an LF, and must never
// split a character; this is the one place that knows how characters are built.
#pragma once

#include <cstddef>
#include <string_view>

namespace textcore {

class CodePage {
  public:
    virtual ~CodePage() = default;
    // Bytes of the character that starts at text[at]: 1 for a single-byte character and
    // for a byte that does not start a complete multi-byte character.
    virtual std::size_t charLength(std::string_view text, std::size_t at) const = 0;
    // True when no byte below 0x80 can belong to a multi-byte character: then every CR and
    // LF byte is a line break, and the rules may look for them without walking characters.
    virtual bool asciiIsAlwaysASCII() const { return false; }
};

// UTF-8: a lead byte owns only the continuation bytes (0x80-0xBF) that follow it, so an
// invalid or cut sequence is taken byte by byte.
class Utf8CodePage final : public CodePage {
  public:
    std::size_t charLength(std::string_view text, std::size_t at) const override;
    bool asciiIsAlwaysASCII() const override { return true; }
};

// The code page of the editor text: UTF-8, the system encoding of Linux desktops, whatever
// the locale says (a C/POSIX locale still gets UTF-8 file contents).
const CodePage& systemCodePage();

}  // namespace textcore
