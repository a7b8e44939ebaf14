// Loading any bytes and saving them back through a real file: what is loaded is the file
// normalised in the code page the load chose (UTF-16 and UTF-32 in their units), what is
// saved is exactly the editor text, and saving it over the file it came from and loading
// again gives the same text in the same code page, with no temporary file or copy left
// beside it. Inputs whose first byte is odd give the file a second hard link, so that the
// save goes in place (after a copy of the old bytes) instead of by rename, and the link
// shares the text.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "codepage.h"
#include "editortext.h"
#include "linebreaks.h"
#include "textfile.h"

namespace {

namespace fs = std::filesystem;

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Every input fsyncs a file: on tmpfs that costs nothing, on a disk it would set the pace.
class Folder {
  public:
    Folder() {
        const fs::path base = fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0
                                  ? fs::path("/dev/shm")
                                  : fs::temp_directory_path();
        std::string pattern = (base / "felm-fuzz-XXXXXX").string();
        check(::mkdtemp(pattern.data()) != nullptr);
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

const fs::path& folder() {
    static const Folder folder;
    return folder.path();
}

void writeRaw(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0);
    check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

std::string readRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    check(fd >= 0);
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::size_t entries(const fs::path& path) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(path)) {
        ++count;
    }
    return count;
}

std::u32string withoutBreaks(std::u32string text) {
    std::erase_if(text, [](char32_t c) { return c == U'\r' || c == U'\n'; });
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string file = (folder() / "file.txt").string();
    writeRaw(file, raw);

    textcore::MemoryText loaded;
    textcore::loadFromFile(loaded, file);
    const textcore::CodePage& codePage = loaded.codePage();
    check(loaded.text() == textcore::normalizeLineBreaks(raw, codePage));
    // Only line breaks were added: read in the text's code page (UTF-16 and UTF-32 in their
    // units, none shifted), every other character is where it was.
    check(withoutBreaks(textcore::toUtf32(loaded.text(), codePage)) ==
          withoutBreaks(textcore::toUtf32(raw, codePage)));

    const std::string link = (folder() / "link.txt").string();
    const bool inPlace = size > 0 && (data[0] & 1) != 0;
    if (inPlace) {
        check(::link(file.c_str(), link.c_str()) == 0);
    }
    textcore::saveToFile(loaded, file);
    check(readRaw(file) == loaded.text());
    check(entries(folder()) == (inPlace ? 2u : 1u));
    if (inPlace) {
        check(readRaw(link) == loaded.text());
        check(::unlink(link.c_str()) == 0);
    }

    textcore::MemoryText again;
    textcore::loadFromFile(again, file);
    check(again.text() == loaded.text());
    check(&again.codePage() == &codePage);
    return 0;
}
