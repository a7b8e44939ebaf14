// The document against the plain one: random edits, typing, undo, redo, searches and
// switches of the line feed between "\n" and the units of UTF-16 and UTF-32, with blocks of
// a few bytes so that every operation meets block boundaries, and everything a view asks of
// it compared after each step. Half of the inputs also take texts from a file, kept there
// and read through a cache of a few blocks, and change the file under the text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "plain_document.h"

namespace {

// One file for the run, removed when it ends (by a destructor: a handler registered with
// atexit while the name is made would run after the name is gone).
struct ScratchFile {
    std::string name =
        (std::filesystem::temp_directory_path() / "felm-fuzz-document-XXXXXX").string();
    ScratchFile() {
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
    }
    ~ScratchFile() { ::unlink(name.c_str()); }
};

const std::string& scratchFile() {
    static const ScratchFile file;
    return file.name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::size_t used = 1;
    const auto next = [&]() -> std::uint8_t { return used < size ? data[used++] : 0; };
    DocumentSession session(2 + data[0] % 64);
    if (data[0] >= 128) {
        session.file = scratchFile();
        session.fileCache = data[0] % 2 == 0 ? 0 : 256;
    }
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
