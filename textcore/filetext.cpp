#include "filetext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "linefeedscan.h"

namespace textcore {

FileChangedError::FileChangedError()
    : Exception("The file changed on disk since it was opened; its text cannot be read") {}

namespace {

// Bytes counted at a time while the file is opened.
constexpr std::size_t kCountedAtOnce = std::size_t{4} << 20;

// The blocks read last stay in memory whatever the budget: a reader walking the text holds
// the bytes of the block before while it reads the next (the document's pieces are valid
// until the next change, or until this many other blocks were read).
constexpr std::size_t kAlwaysHeld = 4;

class FileBytes;

// The file the text is kept in, open for as long as a piece of it is in the text or its undo
// history, and the blocks of it held in memory.
class OpenedFile {
  public:
    OpenedFile(int fd, const std::string& fileName, const struct stat& st, std::size_t cacheBytes)
        : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), opened_(st), budget_(cacheBytes) {
        if (fd_ < 0) {
            throw FileOpenError(fileName, errno);
        }
    }
    ~OpenedFile() { ::close(fd_); }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    // [at, at + n) of the file as it was opened. Checked before and after: a write to the
    // file changes its modification time before the bytes, so a read that raced one is
    // caught afterwards.
    void read(off_t at, char* out, std::size_t n) const {
        check();
        while (n > 0) {
            const ssize_t got = ::pread(fd_, out, n, at);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                throw FileChangedError();  // shorter than it was, or unreadable now
            }
            out += got;
            n -= static_cast<std::size_t>(got);
            at += got;
        }
        check();
    }

    // `block` was read into memory: it is the most recently used, and blocks read longest
    // ago are given up while more than the budget is held.
    std::list<const FileBytes*>::iterator held(const FileBytes* block, std::size_t bytes);
    // `place` (of a block in memory) was read again: it is the most recently used.
    void used(std::list<const FileBytes*>::iterator place) const {
        recent_.splice(recent_.begin(), recent_, place);
    }
    void released(std::list<const FileBytes*>::iterator place, std::size_t bytes) const {
        recent_.erase(place);
        heldBytes_ -= bytes;
    }

  private:
    void check() const {
        struct stat now {};
        if (::fstat(fd_, &now) != 0 || now.st_dev != opened_.st_dev ||
            now.st_ino != opened_.st_ino || now.st_size != opened_.st_size ||
            now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec) {
            throw FileChangedError();
        }
    }

    const int fd_;
    const struct stat opened_;
    const std::size_t budget_;
    mutable std::size_t heldBytes_ = 0;
    mutable std::list<const FileBytes*> recent_;  // the most recently used first
};

// Makes the line breaks of `raw` CR LF, as a load does, knowing whether the byte before it
// is a CR and the byte after it an LF.
void normaliseInto(std::string_view raw, bool afterCR, bool beforeLF, std::string& out) {
    std::size_t i = 0;
    while (i < raw.size()) {
        // A plain loop: find_first_of tests each byte against the set with a call.
        std::size_t j = i;
        while (j < raw.size() && raw[j] != '\r' && raw[j] != '\n') {
            ++j;
        }
        if (j == raw.size()) {
            out.append(raw.substr(i));
            return;
        }
        out.append(raw.substr(i, j - i));
        if (raw[j] == '\r') {
            out += '\r';
            if (!(j + 1 < raw.size() ? raw[j + 1] == '\n' : beforeLF)) {
                out += '\n';
            }
        } else {
            if (!(j > 0 ? raw[j - 1] == '\r' : afterCR)) {
                out += '\r';
            }
            out += '\n';
        }
        i = j + 1;
    }
}

// One block of the file as editor text, read when asked for.
class FileBytes final : public StoredBytes {
  public:
    FileBytes(std::shared_ptr<OpenedFile> file, off_t at, std::size_t raw, std::size_t size,
              bool afterCR, bool beforeLF)
        : StoredBytes(size),
          file_(std::move(file)),
          at_(at),
          raw_(raw),
          afterCR_(afterCR),
          beforeLF_(beforeLF) {
        cached_ = true;
    }
    ~FileBytes() override {
        if (data_ != nullptr) {
            file_->released(place_, size());
        }
    }

    // Given up by the cache: read again when next asked for.
    void evict() const {
        data_ = nullptr;
        std::string().swap(bytes_);  // an assignment of an empty string keeps the room
    }

  protected:
    void used() const override { file_->used(place_); }
    void load() const override {
        std::string raw(raw_, '\0');
        file_->read(at_, raw.data(), raw_);
        std::string text;
        text.reserve(size());
        normaliseInto(raw, afterCR_, beforeLF_, text);
        if (text.size() != size()) {
            throw FileChangedError();
        }
        bytes_ = std::move(text);
        place_ = file_->held(this, size());
        data_ = bytes_.data();
    }

  private:
    const std::shared_ptr<OpenedFile> file_;
    const off_t at_;
    const std::size_t raw_;
    const bool afterCR_;
    const bool beforeLF_;
    mutable std::string bytes_;
    mutable std::list<const FileBytes*>::iterator place_;
};

std::list<const FileBytes*>::iterator OpenedFile::held(const FileBytes* block, std::size_t bytes) {
    recent_.push_front(block);
    heldBytes_ += bytes;
    while (heldBytes_ > budget_ && recent_.size() > kAlwaysHeld) {
        const FileBytes* oldest = recent_.back();
        recent_.pop_back();
        heldBytes_ -= oldest->size();
        oldest->evict();
    }
    return recent_.begin();
}

}  // namespace

std::vector<Piece> fileBlocks(int fd, const std::string& fileName, std::size_t blockSize,
                              std::size_t cacheBytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw FileOpenError(fileName, errno);
    }
    const auto file = std::make_shared<OpenedFile>(fd, fileName, st, cacheBytes);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::vector<Piece> blocks;
    blocks.reserve(static_cast<std::size_t>(size / blockSize + 1));
    const std::size_t perChunk = std::max(blockSize, kCountedAtOnce / blockSize * blockSize);
    std::string chunk;
    char before = '\0';  // the last byte of the block before
    for (std::uint64_t at = 0; at < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(perChunk, size - at));
        // One byte more, to know whether a CR at the end is half of a CR LF.
        const std::size_t peek = at + n < size ? 1 : 0;
        chunk.resize(n + peek);
        file->read(static_cast<off_t>(at), chunk.data(), n + peek);
        for (std::size_t b = 0; b < n; b += blockSize) {
            const std::size_t length = std::min(blockSize, n - b);
            const std::string_view raw(chunk.data() + b, length);
            const bool afterCR = before == '\r';
            const bool beforeLF = b + length < n + peek && chunk[b + length] == '\n';
            const std::size_t lf = countLineFeeds(raw);
            std::size_t cr = 0;
            std::size_t pairs = 0;  // CRs of the block followed by an LF
            const char* end = raw.data() + length;
            for (const char* p = raw.data();
                 (p = static_cast<const char*>(
                      std::memchr(p, '\r', static_cast<std::size_t>(end - p)))) != nullptr;
                 ++p) {
                ++cr;
                pairs += (p + 1 < end ? p[1] == '\n' : beforeLF) ? 1 : 0;
            }
            // The LFs of the block that end a CR LF: the pairs, less one whose LF is in the
            // next block, and one whose CR ends the block before.
            const std::size_t pairedLF = pairs - (raw.back() == '\r' && beforeLF ? 1 : 0) +
                                         (afterCR && raw.front() == '\n' ? 1 : 0);
            const std::size_t loneCR = cr - pairs;
            const std::size_t loneLF = lf - pairedLF;
            const std::size_t textSize = length + loneCR + loneLF;
            blocks.push_back(
                Piece{std::make_shared<const FileBytes>(file, static_cast<off_t>(at + b), length,
                                                        textSize, afterCR, beforeLF),
                      0, textSize, lf + loneCR});
            before = raw.back();
        }
        at += n;
    }
    return blocks;
}

}  // namespace textcore
