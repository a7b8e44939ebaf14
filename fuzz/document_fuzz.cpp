// The document against the plain one: random edits, typing, undo, redo, searches and
// switches of the line feed between "\n" and the units of UTF-16 and UTF-32, with blocks of
// a few bytes so that every operation meets block boundaries, and everything a view asks of
// it compared after each step.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "plain_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::size_t used = 1;
    const auto next = [&]() -> std::uint8_t { return used < size ? data[used++] : 0; };
    DocumentSession session(2 + data[0] % 64);
    // Everything is compared after every eighth step and at the end; the bytes and one line
    // after the others, so that long inputs still run quickly.
    std::string fault;
    for (int step = 1; used < size && fault.empty(); ++step) {
        fault = randomStep(session, next, step % 8 == 0);
    }
    if (fault.empty()) {
        fault = differences(session.doc, session.model);
    }
    if (!fault.empty()) {
        std::fprintf(stderr, "document differs: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
