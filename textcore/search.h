#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "codepage.h"
#include "editortext.h"
#include "progress.h"

namespace textcore {

// 1-based position of the leftmost occurrence of pattern in text, 0 when there is none.
// Bytes are compared exactly (case counts); an empty pattern or text gives 0.
std::size_t findFirst(std::string_view pattern, std::string_view text);

// The first occurrence of a pattern in a text handed over piece by piece, with no piece
// kept: an occurrence across pieces is found from the last bytes of the one before, which it
// keeps. Only occurrences that start at a multiple of `unit` from the text's first byte count
// (a phrase in UTF-16 starts a unit).
class PieceSearch {
  public:
    explicit PieceSearch(std::string pattern, std::size_t unit = 1);
    // Searches the next piece; true once found.
    bool feed(std::string_view piece);
    // Offset of the occurrence from the first byte fed, once found.
    std::size_t found() const { return found_; }

  private:
    // The first counted occurrence in `bytes`, which start at `at` of the text, among those
    // that start before `before`; npos when none.
    std::size_t search(std::string_view bytes, std::size_t at, std::size_t before) const;

    std::string pattern_;
    std::size_t unit_;
    std::size_t fed_ = 0;
    std::size_t found_ = std::string::npos;
    std::string carry_;  // the last pattern_.size() - 1 bytes fed
    std::string window_;
};

// Where the find window's phrase first stands in the text: 1-based position (0: nowhere)
// and length, both in bytes of the text.
struct Found {
    std::size_t position = 0;
    std::size_t length = 0;
};
// The phrase, typed as UTF-8, is first encoded into the text's code page; a phrase that the
// code page cannot hold is not found, not even where the text's bytes happen to spell it.
Found findPhrase(std::string_view phrase, std::string_view text, const CodePage& codePage);
// The same in the editor text, read where the box keeps it, slice by slice, telling
// `progress` after each: a search the progress stops finds nothing.
Found findPhrase(std::string_view phrase, const EditorText& text, const CodePage& codePage,
                 const Progress& progress = {});

}  // namespace textcore
