// Line-break normalisation against a byte-by-byte reference. The reference may ignore
// characters because no byte of a multi-byte UTF-8 character (trail bytes are 0x80-0xBF)
// can be a CR or an LF; equality with it therefore also proves that no character is split
// and that every other byte keeps its place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "linebreaks.h"

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

struct Reference {
    std::string text;
    std::size_t loneBreaks = 0;
};

Reference normalizeByBytes(std::string_view in) {
    Reference r;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == CR && i + 1 < in.size() && in[i + 1] == LF) {
            r.text += "\r\n";
            ++i;
        } else if (in[i] == CR || in[i] == LF) {
            r.text += "\r\n";
            ++r.loneBreaks;
        } else {
            r.text += in[i];
        }
    }
    return r;
}

bool hasLoneBreak(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == CR && (i + 1 == s.size() || s[i + 1] != LF)) {
            return true;
        }
        if (s[i] == LF && (i == 0 || s[i - 1] != CR)) {
            return true;
        }
    }
    return false;
}

std::string withoutBreaks(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c != CR && c != LF) {
            out += c;
        }
    }
    return out;
}

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string out = textcore::normalizeLineBreaks(in);
    const Reference expected = normalizeByBytes(in);

    check(!hasLoneBreak(out));
    check(textcore::normalizeLineBreaks(out) == out);
    check(out.size() == in.size() + expected.loneBreaks);
    check(textcore::normalizedLength(in) == out.size());
    check(withoutBreaks(out) == withoutBreaks(in));
    check(out == expected.text);
    return 0;
}
