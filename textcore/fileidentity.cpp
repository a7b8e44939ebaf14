/*
 * Takes a file's identity from a single stat call, so its five values belong together.
 */
#include "fileidentity.h"

#include <sys/stat.h>

namespace textcore {

std::optional<FileIdentity> identityOf(const std::string& name) {
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) != 0) {
        return std::nullopt;
    }
    // Another file renamed over the name usually shows in the inode.
    return FileIdentity{
        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

}  // namespace textcore
