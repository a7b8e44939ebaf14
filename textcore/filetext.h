// A text kept in the file it was loaded from: pieces that stand for ranges of the opened
// file, read through its descriptor (pread, never a mapping: a file truncated under a mapping
// kills the reader with SIGBUS) into a bounded cache when they are asked for. What a piece
// holds is the editor text of its range: each lone CR or LF made CR LF, as a load does,
// which the counts made when the file was opened say exactly (see docs/decisions.md, "Files
// of any size"). Before each read the file is checked to be the one opened, unchanged (its
// device, inode, size and modification time); a file changed since is never read into the
// text: the read throws FileChangedError.
//
// Used by the document (Document::replaceAllFromFile) for texts of one-byte code pages.
#pragma once

#include <cstddef>
#include <vector>

#include "errors.h"
#include "textblocks.h"

namespace textcore {

// The bytes of a text kept in its file cannot be read: the file changed since it was opened.
class FileChangedError : public Exception {
  public:
    FileChangedError();
};

// The file open at `fd` (a regular file, read from its start) as blocks of the editor text of
// about `blockSize` bytes each, which read their bytes when asked for; at most `cacheBytes` of
// them are held in memory at once, the least recently read given up first. Reads the file
// once to count its line breaks (nothing of it is kept). Throws FileChangedError when the file
// changes while it is counted, and FileOpenError(`fileName`, errno) when it cannot be read.
std::vector<Piece> fileBlocks(int fd, const std::string& fileName, std::size_t blockSize,
                              std::size_t cacheBytes);

}  // namespace textcore
