#include "detectcodepage.h"

#include <uchardet/uchardet.h>

#include <cstring>
#include <memory>

namespace textcore {

namespace {

// uchardet reads some 5 MB a second. Its statistics settle long before 64 KiB of text, so
// that much is read, from the line of the first byte that is not ASCII on (a long English
// preamble must not use up the sample).
constexpr std::size_t kSample = std::size_t{64} << 10;

std::string_view sample(std::string_view bytes) {
    std::size_t first = 0;
    while (first < bytes.size() && static_cast<unsigned char>(bytes[first]) < 0x80) {
        ++first;
    }
    const std::size_t lineBreak = bytes.find_last_of("\r\n", first);
    const std::size_t start = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
    return bytes.substr(start, kSample);
}

struct Detector {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

}  // namespace

const CodePage& detectCodePage(std::string_view bytes) {
    if (isValidUtf8(bytes)) {
        return systemCodePage();
    }
    const std::unique_ptr<uchardet, Detector> detector(uchardet_new());
    if (!detector) {
        return systemCodePage();
    }
    const std::string_view part = sample(bytes);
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
