#include "codepage.h"

namespace textcore {

std::size_t Utf8CodePage::charLength(std::string_view text, std::size_t at) const {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t expected = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        expected = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        expected = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        expected = 4;
    }
    if (expected == 1 || text.size() - at < expected) {
        return 1;
    }
    for (std::size_t i = 1; i < expected; ++i) {
        const auto trail = static_cast<unsigned char>(text[at + i]);
        if (trail < 0x80 || trail > 0xBF) {
            return 1;
        }
    }
    return expected;
}

const CodePage& systemCodePage() {
    static const Utf8CodePage utf8;
    return utf8;
}

}  // namespace textcore
