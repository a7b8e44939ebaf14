// Reading a text file into the editor text and writing the editor text to a file. The file
// holds the bytes of the editor text and nothing else: no byte-order mark, no added line
// break at the end.
#pragma once

#include <string>

#include "editortext.h"

namespace textcore {

// Replaces the editor text with the content of the named regular file. Raises FileOpenError
// when it cannot be read (missing, no access, not a regular file, locked by a writer) and
// InvalidOperation when it exceeds the editor's capacity; the editor text then stays.
void loadFromFile(EditorText& editor, const std::string& fileName);

// Writes the editor text to the named file, replacing it without a question. The bytes go
// to a temporary file beside it first, which then takes the file's place, so that a failed
// save never leaves the user's file damaged. Raises FileCreateError when the file cannot be
// created or replaced and WriteError when the bytes cannot be written; the old file then
// stays exactly as it was and no temporary file is left.
void saveToFile(const EditorText& editor, const std::string& fileName);

}  // namespace textcore
