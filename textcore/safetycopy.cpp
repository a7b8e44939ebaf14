#include "safetycopy.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "errors.h"
#include "privatefolder.h"
#include "temporaryfile.h"

namespace textcore {

namespace {

// Copies `from` from its start to its end into `to` from its start; false with errno set on
// failure, EBUSY when more than `limit` bytes come. Offsets are explicit, so the descriptors'
// own positions do not matter. `progress`, if any, is told the bytes copied (of the size the file
// had when the copy began) every slice.
bool copyBytes(int from, int to, off_t& copied, off_t limit, const Progress& progress = {}) {
    struct stat st {};
    if (::fstat(from, &st) != 0) {
        return false;
    }
    // As large as the file and one byte, so that one read finds its end, within 4 KiB..1 MiB.
    const auto size = std::clamp<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 4096,
                                              std::size_t{1} << 20);
    const auto buffer = std::make_unique_for_overwrite<char[]>(size);
    copied = 0;
    for (;;) {
        if (copied > limit) {
            errno = EBUSY;
            return false;
        }
        const ssize_t n = ::pread(from, buffer.get(), size, copied);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(to, buffer.get() + done, static_cast<std::size_t>(n - done),
                                       copied + done);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                if (w == 0) {
                    errno = ENOSPC;
                }
                return false;
            }
            done += w;
        }
        const off_t before = copied;
        copied += n;
        if (progress && before / static_cast<off_t>(kProgressSlice) !=
                            copied / static_cast<off_t>(kProgressSlice)) {
            progress(static_cast<std::size_t>(std::min(copied, st.st_size)),
                     static_cast<std::size_t>(st.st_size));
        }
    }
}

// felm/ in the user's cache folder, made (private) when missing, and path (empty when
// there is none). The same rules as the journals' folder: where the cache lies in a folder
// others may write, someone else may have made felm/ first, to read the copies' names or to
// remove a copy while a save needs it; such a folder is not used.
std::pair<FileDescriptor, std::string> cacheFolder() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.cache";
    } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
        base = std::string(user->pw_dir) + "/.cache";
    } else {
        errno = ENOENT;
        return {};
    }
    ::mkdir(base.c_str(), 0700);
    std::string folder = base + "/felm";
    FileDescriptor fd = openPrivateFolder(folder, true);
    if (!fd) {
        return {};
    }
    return {std::move(fd), std::move(folder)};
}

// The target's whole path in one name, as far as a name may be long.
std::string flattened(const std::string& target) {
    std::string name = absoluteName(target);
    std::replace(name.begin(), name.end(), '/', '%');
    return name.size() > 200 ? name.substr(name.size() - 200) : name;
}

}  // namespace

SafetyCopy::SafetyCopy(int original, off_t size, int folder, const std::string& target,
                       const std::string& fileName, const Progress& progress) {
    // A file that grows while it is copied is followed a good way, not without end: what
    // grows without end (a device swapped in for the file) would fill the disk.
    const off_t limit = size + size / 4 + (off_t{1} << 20);
    const std::string prefix = "." + baseOf(target).substr(0, 200) + ".felm-old.";
    if (folder >= 0 && makeIn(original, std::make_unique<TemporaryFile>(folder, prefix),
                              directoryOf(target), limit, true, progress)) {
        return;
    }
    // When neither place takes it, the reason worth telling is the one beside the file,
    // unless that was only a folder the user may not write.
    const int besideError = folder >= 0 ? errno : EPERM;
    if (besideError == EBUSY) {
        throw FileCreateError(fileName, EBUSY);
    }
    const auto [cacheFd, cache] = cacheFolder();
    if (!cacheFd ||
        !makeIn(original, std::make_unique<TemporaryFile>(cacheFd.get(), flattened(target) + "."),
                cache, limit, false, progress)) {
        const bool refused = besideError == EACCES || besideError == EPERM || besideError == EROFS;
        throw FileCreateError(fileName, refused ? errno : besideError);
    }
}

SafetyCopy::~SafetyCopy() = default;

bool SafetyCopy::makeIn(int original, std::unique_ptr<TemporaryFile> file,
                        const std::string& folder, off_t limit, bool besideTheFile,
                        const Progress& progress) {
    if (file->fd() < 0) {
        errno = file->error();
        return false;
    }
    // Beside the file the copy is for its owner to recover from, also when root saved it
    // (still 0600: of the file's group only its owner may read the copy). Only root can give
    // a file away; anyone else's copy stays theirs. In the cache the copy is the user's own.
    struct stat st {};
    if (besideTheFile && ::fstat(original, &st) == 0 &&
        (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(file->fd(), st.st_uid, st.st_gid) != 0) {
        // Not given away: the copy is still complete, and the saving user's.
    }
    if (!copyBytes(original, file->fd(), size_, limit, progress) || ::fsync(file->fd()) != 0 ||
        !file->giveName()) {
        const int why = errno;
        file.reset();  // the copy goes, unnamed or named
        errno = why;
        return false;
    }
    file->syncFolder();
    file_ = std::move(file);
    folder_ = folder;
    return true;
}

bool SafetyCopy::restoreInto(int original) const {
    off_t copied = 0;
    return copyBytes(file_->fd(), original, copied, size_) && copied == size_ &&
           ::ftruncate(original, size_) == 0 && ::fsync(original) == 0;
}

std::string SafetyCopy::keep() {
    const std::string path = absoluteName(folder_ + "/" + file_->name());
    file_->keep();
    return path;
}

}  // namespace textcore
