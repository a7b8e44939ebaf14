#include "textfile.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "detectcodepage.h"
#include "errors.h"
#include "filedescriptor.h"
#include "largebuffer.h"
#include "linebreaks.h"
#include "safetycopy.h"
#include "temporaryfile.h"

namespace textcore {

namespace {

// One read or write call moves at most this much; Linux moves at most ~2 GiB per call.
constexpr std::size_t kChunk = std::size_t{1} << 30;

// Files from this size on show their beginning while they load: enough bytes for the
// first screen of any window, however narrow its lines.
constexpr std::size_t kPreviewFrom = std::size_t{16} << 20;
constexpr std::size_t kPreviewBytes = std::size_t{64} << 10;

// Linux has no sharing modes; advisory locks say the same among programs that ask: a
// reader is refused while another holds the file for writing, and the other way round.
bool tryLock(int fd, int kind) {
    return ::flock(fd, kind | LOCK_NB) == 0;
}

// A save replaces the file a symbolic link points to, not the link itself, so the link
// survives the save. A dangling link names where the file is to be created.
std::string followLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::string link(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 256, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            return path;
        }
        link.resize(static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : directoryOf(path) + "/" + link;
    }
    return path;  // a loop of links: stat() on it reports ELOOP
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kChunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw WriteError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Writes the editor text piece by piece at the descriptor's position; returns its length.
off_t writeText(int fd, const EditorText& editor) {
    off_t written = 0;
    editor.forEachPiece([&](std::string_view piece) {
        writeAll(fd, piece);
        written += static_cast<off_t>(piece.size());
        return true;
    });
    return written;
}

// A regular file is the only thing a load reads and a save replaces: a FIFO would block,
// a device would flood the editor or be destroyed by the rename.
int notRegularFileError(mode_t mode) {
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

// Gives the new file what the old one is besides its bytes: owner and group, the mode
// with its ACLs, and the extended attributes (security labels included), with the
// library calls the system's own copy tools use. False when any of it cannot be given:
// then the old file is not replaced by this one.
bool takeIdentity(int fd, const std::string& name, int original, const std::string& target,
                  const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        return false;
    }
    // Owner first: a change of owner clears the set-id bits, which the mode then restores.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    // Extended attributes that stand for permissions (the ACLs) are perm_copy_fd's.
    return perm_copy_fd(target.c_str(), original, name.c_str(), fd, nullptr) == 0 &&
           attr_copy_fd(target.c_str(), original, name.c_str(), fd, nullptr, nullptr) == 0 &&
           ::fchmod(fd, old.st_mode & 07777) == 0;
}

// The new bytes in a temporary file beside the target, which then takes the target's name:
// the target is the whole old file until the rename and the whole new one after it.
void replaceByRename(const EditorText& editor, const std::string& fileName,
                     const std::string& target, TemporaryFile& temporary, Existing existing,
                     const struct stat* old) {
    writeText(temporary.fd(), editor);
    // Writing clears the set-id bits of a file the writer may not keep them on; put them back.
    if (old && (old->st_mode & (S_ISUID | S_ISGID)) &&
        ::fchmod(temporary.fd(), old->st_mode & 07777) != 0) {
        throw FileCreateError(fileName, errno);
    }
    if (::fsync(temporary.fd()) != 0) {
        throw WriteError();
    }
    const bool renamed = existing == Existing::Replace ? temporary.renameTo(baseOf(target))
                                                       : temporary.linkAs(baseOf(target));
    if (!renamed) {
        throw FileCreateError(fileName, errno);
    }
    // The rename is durable only once the folder is; a failure there loses nothing.
    temporary.syncFolder();
}

// The new bytes over the old ones in the file itself, so that it stays the same file (its
// owner, links and everything else untouched), after a complete copy of the old bytes was
// made and synced: any failure puts them back before it is reported.
void overwriteInPlace(const EditorText& editor, const std::string& fileName,
                      const std::string& target, int original) {
    if ((::fcntl(original, F_GETFL) & O_ACCMODE) == O_WRONLY) {
        throw FileCreateError(fileName, EACCES);  // its old bytes cannot be read for the copy
    }
    SafetyCopy copy(original, target, fileName);
    try {
        if (::lseek(original, 0, SEEK_SET) != 0) {
            throw WriteError();
        }
        const off_t length = writeText(original, editor);
        if (::ftruncate(original, length) != 0 || ::fsync(original) != 0) {
            throw WriteError();
        }
    } catch (const Exception& e) {
        if (!copy.restoreInto(original)) {
            throw Exception(e.message() + ". The old file is kept in \"" + copy.keep() + "\"");
        }
        throw;
    }
}

}  // namespace

std::string readToEnd(int fd, const std::string& fileName, std::size_t sizeHint,
                      const EditorText& editor) {
    // One byte beyond the reported size, so that the read that finds the end needs no room.
    const std::size_t limit = std::min(editor.capacity(), std::string().max_size() - 1);
    std::string bytes;
    reserveLarge(bytes, std::min(sizeHint, limit) + 1);
    bytes.resize(std::min(sizeHint, limit) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            const std::size_t grown = std::min(std::max(2 * got, std::size_t{1} << 16), limit + 1);
            reserveLarge(bytes, grown);
            bytes.resize(grown);
        }
        const ssize_t n = ::read(fd, bytes.data() + got, std::min(bytes.size() - got, kChunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw FileOpenError(fileName, errno);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        checkCapacity(editor, got);
    }
    bytes.resize(got);
    return bytes;
}

void loadFromFile(EditorText& editor, const std::string& fileName) {
    if (fileName.empty()) {
        throw FileOpenError(fileName, ENOENT);
    }
    // Opening a device can have effects of its own (a tape rewinds, a terminal attaches),
    // so anything but a regular file is refused before it is opened.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) {
        throw FileOpenError(fileName, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw FileOpenError(fileName, notRegularFileError(st.st_mode));
    }
    // O_NONBLOCK: should the name have become a FIFO since the stat, the open cannot hang.
    FileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        throw FileOpenError(fileName, errno);
    }
    if (::fstat(fd.get(), &st) != 0) {
        throw FileOpenError(fileName, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        throw FileOpenError(fileName, notRegularFileError(st.st_mode));
    }
    if (!tryLock(fd.get(), LOCK_SH)) {
        throw FileOpenError(fileName, EBUSY);
    }
    // Normalising never shortens a text, so a file that reports a size beyond the capacity
    // is refused before its bytes are read into memory. The size only guides the reading:
    // a file may grow while it is read, and some (under /proc) report none at all.
    const auto size = static_cast<std::size_t>(st.st_size);
    checkCapacity(editor, size);
    // Reading a large file into fresh memory takes a person-noticeable while (a quarter of a
    // second for 100 MB here, seconds for a gigabyte); its first screen is on show meanwhile.
    struct Preview {
        EditorText& editor;
        ~Preview() { editor.endPreview(); }
    } preview{editor};
    if (size >= kPreviewFrom) {
        std::string beginning(kPreviewBytes, '\0');
        const ssize_t got = ::pread(fd.get(), beginning.data(), beginning.size(), 0);
        if (got > 0) {
            beginning.resize(static_cast<std::size_t>(got));
            editor.showPreview(normalizeLineBreaks(beginning), detectCodePage(beginning));
        }
    }
    std::string bytes = readToEnd(fd.get(), fileName, size, editor);
    // Each loaded text is read in the code page its bytes are in; nothing is converted.
    const CodePage& codePage = detectCodePage(bytes);
    editor.replaceText(std::move(bytes), codePage);
}

void saveToFile(const EditorText& editor, const std::string& fileName, Existing existing) {
    if (fileName.empty()) {
        throw FileCreateError(fileName, ENOENT);
    }
    const std::string target = followLinks(fileName);
    const std::string folder = directoryOf(target);
    // Appended rather than "." + name: g++ 12 warns falsely (-Wrestrict) on that sum.
    std::string temporaryPrefix = ".";
    temporaryPrefix.append(baseOf(target), 0, 200).append(".");

    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) {
        if (errno != ENOENT) {
            throw FileCreateError(fileName, errno);
        }
        TemporaryFile temporary(folder, temporaryPrefix);
        if (temporary.fd() < 0) {
            throw FileCreateError(fileName, temporary.error());
        }
        // Should a file have come to the name meanwhile, it is replaced only when allowed.
        replaceByRename(editor, fileName, target, temporary, existing, nullptr);
        return;
    }
    if (!S_ISREG(old.st_mode)) {
        throw FileCreateError(fileName, notRegularFileError(old.st_mode));
    }
    if (existing == Existing::Keep) {
        throw FileCreateError(fileName, EEXIST);
    }
    // The replacement is refused where overwriting in place would be: a file the user may
    // not write stays as it is, even in a folder the user may write. Reading is needed only
    // for a save in place.
    constexpr int kOpen = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    FileDescriptor original(::open(target.c_str(), O_RDWR | kOpen));
    if (!original && errno == EACCES) {
        original.reset(::open(target.c_str(), O_WRONLY | kOpen));
    }
    if (!original || ::fstat(original.get(), &old) != 0) {
        throw FileCreateError(fileName, errno);
    }
    if (!tryLock(original.get(), LOCK_EX)) {
        throw FileCreateError(fileName, EBUSY);
    }

    // A rename would split hard links, and is possible only in a folder the user may write.
    if (old.st_nlink == 1) {
        TemporaryFile temporary(folder, temporaryPrefix);
        if (temporary.fd() >= 0 &&
            takeIdentity(temporary.fd(), temporaryPrefix, original.get(), target, old)) {
            replaceByRename(editor, fileName, target, temporary, existing, &old);
            return;
        }
        if (temporary.fd() < 0 && temporary.error() != EACCES && temporary.error() != EPERM) {
            throw FileCreateError(fileName, temporary.error());
        }
    }
    overwriteInPlace(editor, fileName, target, original.get());
}

}  // namespace textcore
