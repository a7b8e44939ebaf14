#include "detectcodepage.h"

#include <uchardet/uchardet.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace textcore {

namespace {

// uchardet reads some 5 MB a second. Its statistics settle long before 64 KiB of text, so
// that much is read, from the line of the first byte that is not ASCII on (a long English
// preamble must not use up the sample).
constexpr std::size_t kSample = std::size_t{64} << 10;

// Eight bytes at a time: a plain English file is passed over at memory speed.
std::size_t firstNonAscii(std::string_view bytes) {
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) {
            break;
        }
    }
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) {
        ++at;
    }
    return at;
}

std::string_view sample(std::string_view bytes, std::size_t first) {
    const std::size_t lineBreak = bytes.find_last_of("\r\n", first);
    const std::size_t start = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
    return bytes.substr(start, kSample);
}

// The sample without a UTF-8 character its end may have cut (with the character before it,
// when that is simpler): a cut sequence must not make a UTF-8 text look invalid.
std::string_view withoutCutCharacter(std::string_view part) {
    std::size_t end = part.size();
    for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(part[end - 1]) & 0xC0) == 0x80;
         ++k) {
        --end;
    }
    if (end > 0 && static_cast<unsigned char>(part[end - 1]) >= 0xC0) {
        --end;
    }
    return part.substr(0, end);
}

struct Detector {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

}  // namespace

const CodePage& detectCodePage(std::string_view bytes) {
    const std::size_t first = firstNonAscii(bytes);
    if (first == bytes.size()) {
        return systemCodePage();  // ASCII, or nothing at all
    }
    const std::string_view part = sample(bytes, first);
    // Only the sample is checked, so a load of 100 MB pays no more for the choice than one of
    // 100 KB. A text that is UTF-8 there is UTF-8 (well-formed UTF-8 throughout always is);
    // a stray byte further on is a mark, as in any UTF-8 text.
    const bool cut = part.data() + part.size() != bytes.data() + bytes.size();
    if (isValidUtf8(cut ? withoutCutCharacter(part) : part)) {
        return systemCodePage();
    }
    const std::unique_ptr<uchardet, Detector> detector(uchardet_new());
    if (!detector) {
        return systemCodePage();
    }
    if (uchardet_handle_data(detector.get(), part.data(), part.size()) != 0) {
        return systemCodePage();
    }
    uchardet_data_end(detector.get());
    const char* found = uchardet_get_charset(detector.get());
    if (found == nullptr) {
        return systemCodePage();
    }
    for (const CodePage* page : {&windows1251CodePage(), &koi8rCodePage(), &ibm866CodePage()}) {
        if (::strcasecmp(found, std::string(page->name()).c_str()) == 0) {
            return *page;
        }
    }
    return systemCodePage();
}

}  // namespace textcore
