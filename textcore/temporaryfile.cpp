#include "temporaryfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace textcore {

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

TemporaryFile::TemporaryFile(const std::string& folder, std::string prefix)
    : prefix_(std::move(prefix)) {
    // O_PATH: a folder the user may write and search but not list still takes the file.
    folder_.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    create();
}

TemporaryFile::TemporaryFile(int folder, std::string prefix) : prefix_(std::move(prefix)) {
    folder_.reset(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    create();
}

void TemporaryFile::create() {
    if (!folder_) {
        error_ = errno;
        return;
    }
    // An unnamed file is given its name through /proc; without either, a named one. Both are
    // created 0600: a named one can be opened by anyone watching the folder the moment it
    // appears, before any later chmod, and an unnamed one takes a name before it is renamed.
    // The file gets the mode it is to have (the old file's, or a new file's) from its owner.
    fd_.reset(::openat(folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd_ && ::access(procPath().c_str(), F_OK) == 0) {
        return;
    }
    fd_.reset();
    withFreshName([this](const std::string& name) {
        fd_.reset(::openat(folder_.get(), name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        return static_cast<bool>(fd_);
    });
    if (!fd_) {
        error_ = errno;
    }
}

TemporaryFile::~TemporaryFile() {
    fd_.reset();
    if (!name_.empty()) {
        ::unlinkat(folder_.get(), name_.c_str(), 0);
    }
}

bool TemporaryFile::giveName() {
    return !name_.empty() || withFreshName([this](const std::string& name) {
        return ::linkat(AT_FDCWD, procPath().c_str(), folder_.get(), name.c_str(),
                        AT_SYMLINK_FOLLOW) == 0;
    });
}

bool TemporaryFile::renameTo(const std::string& base) {
    if (!giveName() || ::renameat(folder_.get(), name_.c_str(), folder_.get(), base.c_str()) != 0) {
        return false;
    }
    name_.clear();
    return true;
}

bool TemporaryFile::linkAs(const std::string& base) {
    if (name_.empty()) {
        return ::linkat(AT_FDCWD, procPath().c_str(), folder_.get(), base.c_str(),
                        AT_SYMLINK_FOLLOW) == 0;
    }
    if (::linkat(folder_.get(), name_.c_str(), folder_.get(), base.c_str(), 0) != 0) {
        return false;
    }
    ::unlinkat(folder_.get(), name_.c_str(), 0);
    name_.clear();
    return true;
}

void TemporaryFile::syncFolder() const {
    // An O_PATH descriptor cannot be synced; a failure here loses no bytes, only the
    // certainty that a name outlives a crash.
    FileDescriptor folder(::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) {
        (void)::fsync(folder.get());
    }
}

std::string TemporaryFile::procPath() const {
    return "/proc/self/fd/" + std::to_string(fd_.get());
}

// Tries fresh names until `create` succeeds with one or fails for another reason than the
// name being taken.
template <typename Create>
bool TemporaryFile::withFreshName(Create&& create) {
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

}  // namespace textcore
