// What a file was when this program last read or wrote it, so that a later save can tell
// whether someone else changed or replaced it meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace textcore {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at NAME (a symbolic link is followed, as a save follows it);
// nothing when there is no file there or it cannot be looked at.
std::optional<FileIdentity> identityOf(const std::string& name);

}  // namespace textcore
