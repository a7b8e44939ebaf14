// A file that is written completely before it takes a name in its folder.
#pragma once

#include <string>

#include "filedescriptor.h"

namespace textcore {

// The folder part of a path ("." for a bare name) and the name after the last slash.
std::string directoryOf(const std::string& path);
std::string baseOf(const std::string& path);

// Where the file system allows, the file has no name until it is given one, so a process
// killed while writing it leaves nothing behind; elsewhere it has a fresh hidden name from
// the start. Either way it is readable and writable by its owner only from its creation on:
// others watching the folder never see its bytes. Whatever name it has is removed with it,
// unless it took a final one. Names are relative to a descriptor of the folder, so a long
// folder path never makes them too long.
class TemporaryFile {
  public:
    // An empty file, open for reading and writing, in the folder; its names start with
    // `prefix`. On failure fd() is negative and error() says why.
    TemporaryFile(const std::string& folder, std::string prefix);
    // The same in the folder of a descriptor (an O_PATH one will do), which it duplicates.
    TemporaryFile(int folder, std::string prefix);
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    int fd() const { return fd_.get(); }
    int error() const { return error_; }
    // The name it has in its folder, or "" while it has none.
    const std::string& name() const { return name_; }

    // Each returns false with errno set on failure.
    // Gives it a fresh name starting with the prefix, unless it has one.
    bool giveName();
    // Takes the name `base` in its folder, replacing whatever has it.
    bool renameTo(const std::string& base);
    // Takes the name `base` in its folder only where nothing has it (EEXIST otherwise).
    bool linkAs(const std::string& base);
    // Leaves the name it has in place: the file outlives this object.
    void keep() { name_.clear(); }
    // Makes its folder's entries durable, so that a name it took survives a crash.
    void syncFolder() const;

  private:
    void create();
    std::string procPath() const;
    template <typename Create>
    bool withFreshName(Create&& create);

    std::string prefix_;
    FileDescriptor folder_;
    FileDescriptor fd_;
    std::string name_;
    int error_ = 0;
};

}  // namespace textcore
