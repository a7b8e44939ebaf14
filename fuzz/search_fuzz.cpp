// The first-occurrence search against the obvious quadratic loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "search.h"

namespace {

std::size_t naiveFindFirst(std::string_view pattern, std::string_view text) {
    if (pattern.empty() || pattern.size() > text.size()) {
        return 0;
    }
    for (std::size_t at = 0; at + pattern.size() <= text.size(); ++at) {
        if (text.compare(at, pattern.size(), pattern) == 0) {
            return at + 1;
        }
    }
    return 0;
}

}  // namespace

// The first byte chooses the pattern: below 0x80 it is the length of a pattern that follows;
// from 0x80 on the pattern is cut from the text itself (at the offset in the second byte), so
// that hits, often several, are common rather than left to chance.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const char*>(data);
    const std::size_t head = data[0];
    std::string_view pattern;
    std::string_view text;
    if (head < 0x80) {
        const std::string_view rest(bytes + 1, size - 1);
        pattern = rest.substr(0, head);
        text = rest.substr(pattern.size());
    } else {
        text = std::string_view(bytes + 2, size - 2);
        const std::size_t at = text.empty() ? 0 : data[1] % text.size();
        pattern = text.substr(at, head - 0x80);
    }
    if (textcore::findFirst(pattern, text) != naiveFindFirst(pattern, text)) {
        std::abort();
    }
    return 0;
}
