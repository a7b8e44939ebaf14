#include "textfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <random>

#include "errors.h"
#include "filedescriptor.h"

namespace textcore {

namespace {

// One read or write call moves at most this much; Linux moves at most ~2 GiB per call.
constexpr std::size_t kChunk = std::size_t{1} << 30;

// Linux has no sharing modes; advisory locks say the same among programs that ask: a
// reader is refused while another holds the file for writing, and the other way round.
bool tryLock(int fd, int kind) {
    return ::flock(fd, kind | LOCK_NB) == 0;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A save replaces the file a symbolic link points to, not the link itself, so the link
// survives the save. A dangling link names where the file is to be created.
std::string followLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::string link(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 256, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            return path;
        }
        link.resize(static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : directoryOf(path) + "/" + link;
    }
    return path;  // a loop of links: stat() on it reports ELOOP
}

// The temporary file a save writes before it takes the target's place. Where the file system
// allows, it has no name until the moment it replaces the target, so a save killed while
// writing leaves nothing behind; elsewhere it is a hidden file beside the target. It removes
// itself unless the save got as far as renaming it. It is named relative to its folder: its
// name is longer than a short target's, and a target path just within the system's limit
// must not become too long for its temporary file.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& target)
        : prefix_("." + baseOf(target).substr(0, 200) + ".") {
        // O_PATH: a folder the user may write and search but not list still takes the save.
        folder_.reset(::open(directoryOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder_) {
            error_ = errno;
            return;
        }
        // An unnamed file is given its name through /proc; without either, a named one.
        // 0666 under the umask: a new file gets the permissions any new file would.
        fd_.reset(::openat(folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (fd_ && ::access(procPath().c_str(), F_OK) == 0) {
            return;
        }
        fd_.reset();
        withFreshName([this](const std::string& name) {
            fd_.reset(::openat(folder_.get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
            return static_cast<bool>(fd_);
        });
        if (!fd_) {
            error_ = errno;
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        fd_.reset();
        if (!name_.empty()) {
            ::unlinkat(folder_.get(), name_.c_str(), 0);
        }
    }

    int fd() const { return fd_.get(); }
    int error() const { return error_; }
    // Gives the temporary file the target's name, in the same folder. On failure errno says
    // why.
    bool renameTo(const std::string& target) {
        if (name_.empty() && !withFreshName([this](const std::string& name) {
                return ::linkat(AT_FDCWD, procPath().c_str(), folder_.get(), name.c_str(),
                                AT_SYMLINK_FOLLOW) == 0;
            })) {
            return false;
        }
        if (::renameat(folder_.get(), name_.c_str(), folder_.get(), baseOf(target).c_str()) != 0) {
            return false;
        }
        name_.clear();
        return true;
    }

  private:
    std::string procPath() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

    // Tries hidden names beside the target until `create` succeeds with one or fails for
    // another reason than the name being taken.
    template <typename Create>
    bool withFreshName(Create&& create) {
        static std::mt19937 random{std::random_device{}()};
        static constexpr char kLetters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = prefix_;
            for (int i = 0; i < 6; ++i) {
                name += kLetters[pick(random)];
            }
            if (create(name)) {
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }

    std::string prefix_;
    FileDescriptor folder_;
    FileDescriptor fd_;
    std::string name_;
    int error_ = 0;
};

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kChunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw WriteError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A regular file is the only thing a load reads and a save replaces: a FIFO would block,
// a device would flood the editor or be destroyed by the rename.
int notRegularFileError(mode_t mode) {
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

}  // namespace

void loadFromFile(EditorText& editor, const std::string& fileName) {
    if (fileName.empty()) {
        throw FileOpenError(fileName, ENOENT);
    }
    // Opening a device can have effects of its own (a tape rewinds, a terminal attaches),
    // so anything but a regular file is refused before it is opened.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) {
        throw FileOpenError(fileName, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw FileOpenError(fileName, notRegularFileError(st.st_mode));
    }
    // O_NONBLOCK: should the name have become a FIFO since the stat, the open cannot hang.
    FileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        throw FileOpenError(fileName, errno);
    }
    if (::fstat(fd.get(), &st) != 0) {
        throw FileOpenError(fileName, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw FileOpenError(fileName, notRegularFileError(st.st_mode));
    }
    if (!tryLock(fd.get(), LOCK_SH)) {
        throw FileOpenError(fileName, EBUSY);
    }
    // Normalising never shortens a text, so a file larger than the capacity is refused
    // before its bytes are read into memory.
    const auto size = static_cast<std::size_t>(st.st_size);
    checkCapacity(editor, size);

    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, std::min(size - got, kChunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw FileOpenError(fileName, errno);
        }
        if (n == 0) {
            break;  // the file shrank since fstat: keep only what was read
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    editor.replaceText(std::move(bytes));
}

void saveToFile(const EditorText& editor, const std::string& fileName) {
    if (fileName.empty()) {
        throw FileCreateError(fileName, ENOENT);
    }
    const std::string target = followLinks(fileName);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        throw FileCreateError(fileName, errno);
    }
    FileDescriptor original;
    if (exists) {
        if (!S_ISREG(old.st_mode)) {
            throw FileCreateError(fileName, notRegularFileError(old.st_mode));
        }
        // The replacement is refused where overwriting in place would be: a file the user
        // may not write stays as it is, even in a folder the user may write.
        original.reset(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!original) {
            throw FileCreateError(fileName, errno);
        }
        if (!tryLock(original.get(), LOCK_EX)) {
            throw FileCreateError(fileName, EBUSY);
        }
    }

    TemporaryFile temporary(target);
    if (temporary.fd() < 0) {
        throw FileCreateError(fileName, temporary.error());
    }
    editor.forEachPiece([&](std::string_view piece) {
        writeAll(temporary.fd(), piece);
        return true;
    });
    if (exists) {
        // Owner first: a change of owner clears the set-id bits that fchmod then restores.
        // Only root may give a file away; anyone else's file keeps them anyway.
        (void)::fchown(temporary.fd(), old.st_uid, old.st_gid);
        (void)::fchmod(temporary.fd(), old.st_mode & 07777);
    }
    if (::fsync(temporary.fd()) != 0) {
        throw WriteError();
    }
    if (!temporary.renameTo(target)) {
        throw FileCreateError(fileName, errno);
    }
    // The rename is durable only once the folder is; a failure here loses nothing.
    FileDescriptor folder(::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) {
        (void)::fsync(folder.get());
    }
}

}  // namespace textcore
