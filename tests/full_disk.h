// A disk that fills up, for the recovery journal: its files in one folder may take at most
// `capacity` bytes together. A write that would go past it writes what fits and then fails
// with "No space left on device", as a full disk does; cutting or removing a file gives
// its room back. Set as a journal's write call (Journal::setWriteCall).
#pragma once

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

namespace full_disk {

inline std::string folder;
inline std::atomic<std::uint64_t> capacity{std::numeric_limits<std::uint64_t>::max()};

inline std::uint64_t used() {
    std::uint64_t total = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode)) {
                total += static_cast<std::uint64_t>(st.st_size);
            }
        }
        ::closedir(dir);
    }
    return total;
}

inline ssize_t write(int fd, const void* bytes, std::size_t size) {
    const std::uint64_t now = used();
    const std::uint64_t room = capacity > now ? capacity - now : 0;
    if (room == 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, bytes, static_cast<std::size_t>(std::min<std::uint64_t>(size, room)));
}

// Full from now on but for `leaving` bytes: the next record is cut short.
inline void fill(std::uint64_t leaving = 10) {
    capacity = used() + leaving;
}

inline void makeRoom() {
    capacity = std::numeric_limits<std::uint64_t>::max();
}

}  // namespace full_disk
