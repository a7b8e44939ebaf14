#include "cyrillicscore.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>

#include "letterpairs.h"

namespace textcore {

namespace {

// What a word or a byte costs or earns, in the unit of the letter-pair table (half bits).
// A word that breaks the rules of writing costs about as much as a good word earns, so one
// such word outweighs a chance pair of letters that happens to read well.
constexpr int kMixedScripts = -16;       // "Grцяe": Latin-1 or UTF-8 read as Cyrillic
constexpr int kCapitalAfterSmall = -16;  // "дЮ", "пРИВЕТ": the other code page's case
constexpr int kGluedSign = -6;           // "Р«С": a sign between two letters
constexpr int kSign = -1;                // a sign that is not ASCII: rarer than letters in any text
// What any letter or sign above ASCII must earn to count for the text: real words earn four
// times as much a letter, letters drawn at random about as much.
constexpr int kAboveAscii = -2;
constexpr int kBoxByLetter = -3;  // "╗Я": tables keep their lines apart from the words
constexpr int kUnassigned = -24;  // a byte the code page leaves unassigned, a control byte

enum class Kind : std::uint8_t {
    Blank,     // ASCII that is no letter: spaces, digits, signs, line breaks
    Latin,     // an ASCII letter
    Cyrillic,  // a Cyrillic letter
    Sign,      // any other character above ASCII: quotes, dashes, "№"
    Neutral,   // the no-break space: as plain as a space
    Box,       // box drawing and blocks: DOS tables and menus
    Nothing,   // no character of the code page, or a control byte no text holds
};

struct ByteKind {
    Kind kind = Kind::Blank;
    std::uint8_t letter = 0;  // symbol of the letter-pair table
    bool capital = false;
};

using ByteKinds = std::array<ByteKind, 256>;

ByteKind kindOfCodePoint(char32_t c) {
    if (c >= 0x430 && c <= 0x45F) {
        return {Kind::Cyrillic, static_cast<std::uint8_t>(c - 0x430 + 1), false};
    }
    if (c >= 0x410 && c <= 0x42F) {
        return {Kind::Cyrillic, static_cast<std::uint8_t>(c - 0x410 + 1), true};
    }
    if (c >= 0x400 && c <= 0x40F) {
        return {Kind::Cyrillic, static_cast<std::uint8_t>(c - 0x400 + 0x20 + 1), true};
    }
    if (c == 0x491 || c == 0x490) {
        return {Kind::Cyrillic, tables::kLetterSymbols - 1, c == 0x490};
    }
    if (c == kNoCharacter) {
        return {Kind::Nothing};
    }
    if (c == 0xA0) {
        return {Kind::Neutral};
    }
    if (c >= 0x2500 && c <= 0x259F) {
        return {Kind::Box};
    }
    return {Kind::Sign};
}

ByteKinds makeByteKinds(const SingleByteCodePage& page) {
    ByteKinds kinds{};
    for (int byte = 0; byte < 0x80; ++byte) {
        const bool small = byte >= 'a' && byte <= 'z';
        const bool capital = byte >= 'A' && byte <= 'Z';
        // Tabs, line and page breaks and DOS's end-of-file mark are text; other control
        // bytes are not (UTF-16 and binary data are full of them).
        const bool control = (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' &&
                              byte != '\f' && byte != 0x1A) ||
                             byte == 0x7F;
        kinds[byte] = {small || capital ? Kind::Latin
                       : control        ? Kind::Nothing
                                        : Kind::Blank,
                       0, capital};
    }
    for (int byte = 0x80; byte < 0x100; ++byte) {
        kinds[byte] = kindOfCodePoint(page.upperHalf()[byte - 0x80]);
    }
    return kinds;
}

const ByteKinds& byteKinds(const SingleByteCodePage& page) {
    static std::mutex mutex;
    static std::map<const SingleByteCodePage*, ByteKinds> made;
    const std::lock_guard lock(mutex);
    auto found = made.find(&page);
    if (found == made.end()) {
        found = made.emplace(&page, makeByteKinds(page)).first;
    }
    return found->second;
}

// One word at a time: the letters since the last byte that is none.
class Words {
  public:
    void letter(const ByteKind& k) {
        if (k.kind == Kind::Latin) {
            latin_ = true;
            return;
        }
        cyrillic_ = true;
        if (k.capital && small_) {
            capitalAfterSmall_ = true;
        }
        small_ = small_ || !k.capital;
        // A run of one letter ("ААААА", a ruled line "────" read as letters) is a filler:
        // its pair counts once.
        ++letters_;
        if (!(k.letter == last_ && k.letter == beforeLast_)) {
            pairs_ += tables::letterPairs[last_][k.letter];
        }
        beforeLast_ = last_;
        last_ = k.letter;
    }
    // The score of the word that ends here, 0 when there was none or it had no Cyrillic.
    int end() {
        int score = 0;
        if (cyrillic_) {
            score = latin_ ? kMixedScripts
                           : pairs_ + tables::letterPairs[last_][0] +
                                 (capitalAfterSmall_ ? kCapitalAfterSmall : 0);
            // One letter alone is as often a stray byte as a word ("а", "в", "я").
            if (letters_ == 1) {
                score = std::min(score, 0);
            }
        }
        *this = Words{};
        return score;
    }

  private:
    bool cyrillic_ = false;
    bool latin_ = false;
    bool small_ = false;
    bool capitalAfterSmall_ = false;
    int pairs_ = 0;
    int letters_ = 0;
    std::uint8_t last_ = 0;
    std::uint8_t beforeLast_ = 0;
};

}  // namespace

int cyrillicScore(std::string_view text, const SingleByteCodePage& page) {
    const ByteKinds& kinds = byteKinds(page);
    int score = 0;
    Words word;
    Kind before = Kind::Blank;  // the kinds of the two bytes before this one
    Kind last = Kind::Blank;
    for (const char c : text) {
        const ByteKind& k = kinds[static_cast<unsigned char>(c)];
        const bool isLetter = k.kind == Kind::Latin || k.kind == Kind::Cyrillic;
        const bool lastLetter = last == Kind::Latin || last == Kind::Cyrillic;
        if (isLetter) {
            // A no-break space between words is typesetting ("в\u00A0городе"), not a sign.
            if ((last == Kind::Sign || last == Kind::Box) &&
                (before == Kind::Latin || before == Kind::Cyrillic)) {
                score += kGluedSign;
            }
            score += last == Kind::Box ? kBoxByLetter : 0;
            score += k.kind == Kind::Cyrillic ? kAboveAscii : 0;
            word.letter(k);
        } else {
            score += word.end();
            switch (k.kind) {
                case Kind::Sign:
                    score += kAboveAscii + kSign;
                    break;
                case Kind::Nothing:
                    score += kUnassigned;
                    break;
                case Kind::Box:
                    score += lastLetter ? kBoxByLetter : 0;
                    break;
                default:
                    break;
            }
        }
        before = last;
        last = k.kind;
    }
    return score + word.end();
}

}  // namespace textcore
