// Line breaks of the editor text are always CR LF, in the code units of its code page.
#pragma once

#include <string>
#include <string_view>

#include "codepage.h"

namespace textcore {

// Every CR LF stays, every lone CR and lone LF becomes CR LF; multi-byte characters are
// copied whole, and in UTF-16 and UTF-32 only whole CR and LF units are breaks. Zero bytes are
// ordinary bytes: dropping what follows one would lose the tail of a file at its next save.
std::string normalizeLineBreaks(std::string_view text, const CodePage& codePage = systemCodePage());

// The same, done to `text` itself: a text that needs no change keeps its buffer, so a loaded
// file that already has CR LF breaks is never copied.
void normalizeLineBreaksInPlace(std::string& text, const CodePage& codePage = systemCodePage());

// The length normalizeLineBreaks would return, without building the string.
std::size_t normalizedLength(std::string_view text, const CodePage& codePage = systemCodePage());

}  // namespace textcore
