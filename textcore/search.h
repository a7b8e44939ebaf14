#pragma once

#include <cstddef>
#include <string_view>

namespace textcore {

// 1-based position of the leftmost occurrence of pattern in text, 0 when there is none.
// Bytes are compared exactly (case counts); an empty pattern or text gives 0.
std::size_t findFirst(std::string_view pattern, std::string_view text);

}  // namespace textcore
