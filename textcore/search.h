#pragma once

#include <cstddef>
#include <string_view>

#include "codepage.h"
#include "editortext.h"

namespace textcore {

// 1-based position of the leftmost occurrence of pattern in text, 0 when there is none.
// Bytes are compared exactly (case counts); an empty pattern or text gives 0.
std::size_t findFirst(std::string_view pattern, std::string_view text);

// Where the find window's phrase first stands in the text: 1-based position (0: nowhere)
// and length, both in bytes of the text.
struct Found {
    std::size_t position = 0;
    std::size_t length = 0;
};
// The phrase, typed as UTF-8, is first encoded into the text's code page; a phrase that the
// code page cannot hold is not found, not even where the text's bytes happen to spell it.
Found findPhrase(std::string_view phrase, std::string_view text, const CodePage& codePage);
// The same in the editor text, searched where the box keeps it.
Found findPhrase(std::string_view phrase, const EditorText& text, const CodePage& codePage);

}  // namespace textcore
