// Reading a text file into the editor text and writing the editor text to a file. The file
// holds the bytes of the editor text and nothing else: no byte-order mark, no added line
// break at the end.
#pragma once

#include <cstddef>
#include <string>

#include "editortext.h"
#include "progress.h"

namespace textcore {

// Replaces the editor text with the content of the named regular file, read to its end
// whatever size the file reported, in the code page detectCodePage finds for its bytes. Raises
// FileOpenError when it cannot be read (missing, no access, not a regular file, locked by a writer,
// a read error) and InvalidOperation when it, line breaks normalised, exceeds the editor's
// capacity (known from a count before the normalised text is built); the editor text then
// stays. Given `readIn`, the bytes are read in that code page instead, line breaks in its
// units. The editor's givenCodePage becomes `given` where one is given (the file read again
// in another code page: the one its load chose stays), else the one detection finds.
void loadFromFile(EditorText& editor, const std::string& fileName, const CodePage* readIn = nullptr,
                  const CodePage* given = nullptr);

// What a save does when a file already has the name.
enum class Existing {
    Replace,  // replaces it without a question
    Keep,     // leaves it alone and fails with "File exists"
};

// Writes the editor text to the named file, creating it or (as `existing` says) replacing
// it. The file keeps what it is: a symbolic link stays a link (followed by the kernel, under
// its rules), and a replaced file keeps its owner, group, mode, ACLs, extended attributes,
// file capabilities (where the user may set them) and hard links. Usually the bytes go to a
// temporary file beside it, which then takes its place; where that file could not be given
// all of the old one's identity, the folder may not be written or never lets a name go
// (append-only), or the file cannot be renamed over (a bind-mounted file), the new bytes go
// over the old ones after a complete copy of those was made (see SafetyCopy). In a sticky
// folder anyone may write, a file made by neither the user nor the folder's owner is refused
// ("Permission denied"). Raises FileCreateError when the file cannot be created or replaced
// and WriteError when the bytes cannot be written; the old file then stays exactly as it
// was and no temporary file is left. The bytes are written from where the editor keeps them,
// slice by slice, with `progress` told after each; the editor text must not change meanwhile.
void saveToFile(const EditorText& editor, const std::string& fileName,
                Existing existing = Existing::Replace, const Progress& progress = {});

// Reads from the descriptor until end of file into a string; `sizeHint` is the size the
// file reports, which only sets the first allocation. Raises InvalidOperation as soon as
// more bytes have come than the editor's capacity (normalising never shortens a text), and
// FileOpenError for `fileName` on a read error.
std::string readToEnd(int fd, const std::string& fileName, std::size_t sizeHint,
                      const EditorText& editor);

}  // namespace textcore
