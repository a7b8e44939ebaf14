#include "linebreaks.h"

namespace textcore {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// Walks the text once, handing each piece to the sink: a line break (already normalised or
// not) or a run of bytes to copy. Both passes use it, so they cannot disagree on where the
// breaks are.
template <typename Sink>
void scan(std::string_view text, const CodePage& codePage, Sink&& sink) {
    std::size_t runStart = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == CR || c == LF) {
            sink.copy(text.substr(runStart, i - runStart));
            if (c == CR && i + 1 < n && text[i + 1] == LF) {
                sink.lineBreak(true);
                i += 2;
            } else {
                sink.lineBreak(false);
                i += 1;
            }
            runStart = i;
        } else if (static_cast<unsigned char>(c) < 0x80) {
            ++i;
        } else {
            i += codePage.charLength(text, i);
        }
    }
    sink.copy(text.substr(runStart));
}

}  // namespace

std::size_t normalizedLength(std::string_view text, const CodePage& codePage) {
    struct Counter {
        std::size_t length = 0;
        void copy(std::string_view run) { length += run.size(); }
        void lineBreak(bool) { length += 2; }
    } counter;
    scan(text, codePage, counter);
    return counter.length;
}

std::string normalizeLineBreaks(std::string_view text, const CodePage& codePage) {
    const std::size_t length = normalizedLength(text, codePage);
    if (length == text.size()) {
        return std::string(text);
    }
    struct Writer {
        std::string out;
        void copy(std::string_view run) { out.append(run); }
        void lineBreak(bool) { out.append("\r\n", 2); }
    } writer;
    writer.out.reserve(length);
    scan(text, codePage, writer);
    return std::move(writer.out);
}

}  // namespace textcore
