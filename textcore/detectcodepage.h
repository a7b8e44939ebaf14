// Which code page a loaded text is read in. Nothing is converted: the choice only tells a
// view how to draw the bytes and how to encode what is typed into them.
#pragma once

#include <string_view>

#include "codepage.h"

namespace textcore {

// UTF-16 or UTF-32 as a byte-order mark at the start says, and UTF-16 without one where its
// first 64 KiB read clearly as text in one byte order: Latin or Cyrillic, or the letters of
// any script with spaces or line breaks, where UTF-8 reads no better (see unmarkedUtf16); an
// odd last byte is then a stray byte of its own. Else UTF-8 for well-formed UTF-8 (ASCII and
// the empty text included), for UTF-8 with a few stray bytes and for anything with a zero
// byte (binary data). Otherwise the one of windows-1251, KOI8-R and IBM866 in which the bytes
// read most like Cyrillic writing (cyrillicScore), windows-1251 when it reads as well as
// another, uchardet's choice when it reads nearly as well; nothing that reads like writing in
// any of them stays UTF-8, shown with marks: never another code page's letters.
//
// Only 64 KiB from the line of the first byte that is not ASCII on are looked at, so the
// choice costs the same for any size of text.
const CodePage& detectCodePage(std::string_view bytes);

}  // namespace textcore
