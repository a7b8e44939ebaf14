#include "privatefolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace textcore {

FileDescriptor openPrivateFolder(const std::string& path, bool makePrivate) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // Checked on the descriptor that is then used, so nothing can be swapped in between.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        if (errno == ELOOP || errno == ENOTDIR) {
            errno = EACCES;  // a link or a file where the folder should be: not the user's
        }
        return {};
    }
    if (st.st_uid != ::geteuid()) {
        errno = EACCES;
        return {};
    }
    if (makePrivate && (st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
        return {};
    }
    return fd;
}

}  // namespace textcore
