// A folder of the user's own for files no one else may see or touch: the recovery journals,
// the copies of old bytes that wait in the cache.
#pragma once

#include <string>

#include "filedescriptor.h"

namespace textcore {

// Opens PATH, making it (0700) when missing, as a folder owned by the user and not a link to
// one: someone else's folder, or a link where the folder should be, is not used (an empty
// descriptor). With `makePrivate` a folder of the user's that others may enter is made 0700
// again, or not used when that fails.
FileDescriptor openPrivateFolder(const std::string& path, bool makePrivate);

}  // namespace textcore
