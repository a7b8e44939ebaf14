// How much a pair of Cyrillic letters says for a text being Cyrillic (see cyrillicscore.h).
// Symbol 0 is a word's start or end, 1-49 the small letters U+0430-U+045F and U+0491 (ґ),
// capitals counting as their small letter. Positive: the pair is common in Russian,
// Ukrainian, Belarusian, Bulgarian and Serbian texts; negative: rare or never seen there.
#pragma once

#include <array>

namespace textcore::tables {

inline constexpr int kLetterSymbols = 50;
extern const std::array<std::array<signed char, kLetterSymbols>, kLetterSymbols> letterPairs;

}  // namespace textcore::tables
