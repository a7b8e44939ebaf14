// How plausible a text is as Cyrillic writing when its bytes are read in a given single-byte
// code page. Made for telling windows-1251, KOI8-R and IBM866 apart where a general detector
// has too little to go on: a few words, words in capitals, Russian inside English or code.
#pragma once

#include <string_view>

#include "codepage.h"

namespace textcore {

// The sum over the text of what its bytes, read in `page`, say for Cyrillic writing: each
// word of Cyrillic letters scores its letter pairs (with its start and end) from a table
// built from Russian, Ukrainian, Belarusian, Bulgarian and Serbian texts; a word that mixes
// Cyrillic and Latin letters or has a capital after a small letter, a sign glued between
// letters and a byte that is no character cost. ASCII outside words counts nothing. Above
// 0: more like Cyrillic text than like letters drawn at random; the larger, the surer.
int cyrillicScore(std::string_view text, const SingleByteCodePage& page);

}  // namespace textcore
