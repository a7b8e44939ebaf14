// The old bytes of a file that a save overwrites in place, kept aside until the new bytes
// are safely in: a failed save puts them back, and after a crash the user finds them.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "progress.h"

namespace textcore {

class TemporaryFile;

class SafetyCopy {
  public:
    // Copies every byte of `original`, from its start to its end, into a new file beside
    // `target` in `folder` (hidden: ".NAME.felm-old.XXXXXX"; a negative `folder` when a copy
    // there could not be removed again) or, where that fails, in the user's cache folder
    // (felm/ in $XDG_CACHE_HOME or ~/.cache, named after the target's whole path with "%" for
    // each "/"; that folder only when it is the user's own). Beside the file the copy is
    // given the file's owner and group where the user may (root). The copy is readable by its
    // owner only from its creation on, synced, and has its name only once it is complete.
    // `size` is the size the save saw: a file that grows far beyond it (another program
    // writing it, or no file at all) is not followed. Raises FileCreateError for `fileName`
    // when neither place takes it ("Device or resource busy" for such a file). `progress`
    // is told the bytes copied every slice.
    SafetyCopy(int original, off_t size, int folder, const std::string& target,
               const std::string& fileName, const Progress& progress = {});
    SafetyCopy(const SafetyCopy&) = delete;
    SafetyCopy& operator=(const SafetyCopy&) = delete;
    // Removes the copy unless it was kept.
    ~SafetyCopy();

    // Writes the old bytes back over `original` and syncs it. False when that fails.
    bool restoreInto(int original) const;
    // Leaves the copy where it is, for the user to recover from; returns its path.
    std::string keep();

  private:
    bool makeIn(int original, std::unique_ptr<TemporaryFile> file, const std::string& folder,
                off_t limit, bool besideTheFile, const Progress& progress);

    std::unique_ptr<TemporaryFile> file_;
    std::string folder_;
    off_t size_ = 0;
};

}  // namespace textcore
