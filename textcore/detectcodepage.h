// Which code page a loaded text is read in. Nothing is converted: the choice only tells a
// view how to draw the bytes and how to encode what is typed into them.
#pragma once

#include <string_view>

#include "codepage.h"

namespace textcore {

// UTF-8 for well-formed UTF-8 (ASCII and the empty text included). Otherwise windows-1251,
// KOI8-R or IBM866 when the bytes read as Cyrillic text in it, as uchardet judges; anything
// else (stray bytes in UTF-8, binary data, other languages) stays UTF-8, shown with marks.
// Only 64 KiB from the line of the first byte that is not ASCII on are looked at, so the
// choice costs the same for any size of text.
const CodePage& detectCodePage(std::string_view bytes);

}  // namespace textcore
