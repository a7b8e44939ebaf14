#include "search.h"

#include <string.h>

namespace textcore {

std::size_t findFirst(std::string_view pattern, std::string_view text) {
    if (pattern.empty() || text.empty() || pattern.size() > text.size()) {
        return 0;
    }
    // glibc's memmem is the two-way algorithm: linear time whatever the pattern, so a
    // pathological search text cannot freeze the editor on a large file.
    const void* hit = memmem(text.data(), text.size(), pattern.data(), pattern.size());
    if (hit == nullptr) {
        return 0;
    }
    return static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) + 1;
}

namespace {

template <typename FindFirst>
Found findEncoded(std::string_view phrase, const CodePage& codePage, FindFirst&& findFirstOf) {
    const std::optional<std::string> bytes = encodeUtf8(phrase, codePage);
    if (!bytes) {
        return {};
    }
    const std::size_t position = findFirstOf(*bytes);
    return {position, position == 0 ? 0 : bytes->size()};
}

}  // namespace

Found findPhrase(std::string_view phrase, std::string_view text, const CodePage& codePage) {
    return findEncoded(phrase, codePage,
                       [&](std::string_view pattern) { return findFirst(pattern, text); });
}

Found findPhrase(std::string_view phrase, const EditorText& text, const CodePage& codePage) {
    return findEncoded(phrase, codePage,
                       [&](std::string_view pattern) { return text.findFirst(pattern); });
}

}  // namespace textcore
