#include "textfile.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <new>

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

// Writes the editor text piece by piece at the descriptor's position, straight from where
// the box keeps it, and tells the progress after each slice; returns its length. A save
// cannot be stopped halfway, so the progress's answer is not asked for.
off_t writeText(int fd, const EditorText& editor, const Progress& progress) {
    const std::size_t length = editor.length();
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    off_t written = 0;
    for (std::size_t from = 0; from < length;) {
        const std::size_t to = from + std::min(length - from, kProgressSlice);
        editor.forEachPiece(from, to, [&](std::string_view piece) {
            writeAll(fd, piece);
            written += static_cast<off_t>(piece.size());
            return true;
        });
        // The slice starts on its way to the disk now, and the one before it is waited for:
        // the disk works while the next slice is written, at most two slices wait in memory,
        // and the sync at the end finds little left to do, so the progress tells the truth
        // and the window is not frozen for the last seconds. Where the file system cannot
        // do this, the sync does it all.
        const off_t at = start + static_cast<off_t>(from);
        (void)::sync_file_range(fd, at, static_cast<off_t>(to - from), SYNC_FILE_RANGE_WRITE);
        if (from > 0) {
            (void)::sync_file_range(
                fd, at - static_cast<off_t>(kProgressSlice), static_cast<off_t>(kProgressSlice),
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        }
        from = to;
        if (progress) {
            progress(from, length);
        }
    }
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

// File capabilities (an extended attribute) go when a file is written, as the set-id bits
// do: the kernel takes them away. They are put back after the bytes where the user may set
// them, which is root; for anyone else they are lost as with any program that writes the file.
constexpr const char* kCapability = "security.capability";

std::string capabilityOf(int fd) {
    std::array<char, 256> value{};
    const ssize_t n = ::fgetxattr(fd, kCapability, value.data(), value.size());
    return n > 0 ? std::string(value.data(), static_cast<std::size_t>(n)) : std::string();
}

bool putCapabilityBack(int fd, const std::string& capability) {
    return capability.empty() ||
           ::fsetxattr(fd, kCapability, capability.data(), capability.size(), 0) == 0;
}

mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
        }
    }
    const mode_t mask = ::umask(022);  // without /proc the only way to read it is to set it
    ::umask(mask);
    return mask;
}

// Gives a file that was created private what any new file in the folder gets: the folder's
// default ACL where it has one (as the kernel derives it for a file created 0666), else
// 0666 under the umask.
bool giveNewFileMode(int fd, int folder) {
    const std::string folderPath = "/proc/self/fd/" + std::to_string(folder);
    if (acl_t inherited = ::acl_get_file(folderPath.c_str(), ACL_TYPE_DEFAULT)) {
        bool hasMask = false;
        acl_entry_t entry;
        for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(inherited, which, &entry) == 1;
             which = ACL_NEXT_ENTRY) {
            acl_tag_t tag;
            hasMask |= ::acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK;
        }
        bool any = false;
        for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(inherited, which, &entry) == 1;
             which = ACL_NEXT_ENTRY) {
            any = true;
            acl_tag_t tag;
            acl_permset_t permissions;
            if (::acl_get_tag_type(entry, &tag) == 0 &&
                (tag == ACL_USER_OBJ || tag == ACL_OTHER || tag == ACL_MASK ||
                 (tag == ACL_GROUP_OBJ && !hasMask)) &&
                ::acl_get_permset(entry, &permissions) == 0) {
                ::acl_delete_perm(permissions, ACL_EXECUTE);  // 0666: no one executes
            }
        }
        const bool given = any && ::acl_set_fd(fd, inherited) == 0;
        ::acl_free(inherited);
        if (any) {
            return given;
        }
    }
    return ::fchmod(fd, 0666 & ~currentUmask()) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where a save writes, as the kernel found it by the name: the folder that holds the file
// (after any links, which the kernel followed under its own rules), the file's name in it,
// and what the file was when the save looked.
struct Place {
    FileDescriptor folder;  // O_PATH
    std::string base;
    std::string path;  // the folder and the name, for the copy's name and messages
    bool exists = false;
    bool created = false;  // made by this save, through a dangling link
    struct stat st {};
};

// Takes `name`'s folder for the place when the name there is the file itself (no link).
int takeFolderOf(const std::string& name, Place& place) {
    place.folder.reset(::open(directoryOf(name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat entry {};
    if (!place.folder ||
        ::fstatat(place.folder.get(), baseOf(name).c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    if (!S_ISREG(entry.st_mode) || !sameFile(entry, place.st)) {
        return ENOENT;
    }
    place.base = baseOf(name);
    place.path = name;
    return 0;
}

// The kernel follows the name once, under its rules for links (in a shared folder it does
// not follow another user's link: "Permission denied"), and everything after works from
// what it found. Returns the error to report, or 0.
int locate(const std::string& fileName, Place& place) {
    FileDescriptor file(::open(fileName.c_str(), O_PATH | O_CLOEXEC));
    if (!file && errno == ENOENT) {
        struct stat link {};
        if (::lstat(fileName.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            place.folder.reset(
                ::open(directoryOf(fileName).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            place.base = baseOf(fileName);
            place.path = fileName;
            return place.folder ? 0 : errno;
        }
        // A dangling link names where the file is to be: the kernel creates it there (empty,
        // private) where its rules let the user follow the link.
        file.reset(
            ::open(fileName.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
        place.created = static_cast<bool>(file);
    }
    if (!file || ::fstat(file.get(), &place.st) != 0) {
        return errno;
    }
    if (!S_ISREG(place.st.st_mode)) {
        return notRegularFileError(place.st.st_mode);
    }
    place.exists = true;
    if (takeFolderOf(fileName, place) == 0) {
        return 0;
    }
    // The name is a link; the kernel tells where the file it reached is.
    std::array<char, PATH_MAX> path{};
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(file.get())).c_str(),
                                 path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) {
        return ENOENT;
    }
    return takeFolderOf(std::string(path.data(), static_cast<std::size_t>(n)), place);
}

// In a folder where anyone may make files but only remove their own (/tmp), a file that
// neither the user nor the folder's owner made may be another user's trap, put there to
// receive what the user saves under that name (and to be read by its maker). The kernel
// refuses to open such a file for creating (fs.protected_regular); a save does not write
// into it or replace it either, whatever that setting is. Returns the error, or 0.
int sharedFolderRefuses(int folder, const struct stat& file) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) {
        return errno;
    }
    const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    return shared && file.st_uid != ::geteuid() && file.st_uid != st.st_uid ? EACCES : 0;
}

// A folder with the append-only (or immutable) attribute takes new names and never lets one
// go: a temporary name there could be neither renamed over the file nor removed.
bool keepsNames(int folder) {
    struct statx sx {};
    return ::statx(folder, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) == 0 &&
           (sx.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
}

// The new bytes in a temporary file beside the target, which then takes the target's name:
// the target is the whole old file until the rename and the whole new one after it. False
// when the rename was refused where a save in place is still possible: the file is a mount
// point (a bind-mounted file: EBUSY), on another file system than its folder's entry
// (EXDEV), or may not be replaced (EPERM); the temporary file is then gone.
bool replaceByRename(const EditorText& editor, const std::string& fileName, const Place& place,
                     TemporaryFile& temporary, Existing existing, const struct stat* old,
                     const std::string& capability, const Progress& progress) {
    writeText(temporary.fd(), editor, progress);
    // Writing clears the set-id bits of a file the writer may not keep them on; put them back.
    if (old && (old->st_mode & (S_ISUID | S_ISGID)) &&
        ::fchmod(temporary.fd(), old->st_mode & 07777) != 0) {
        throw FileCreateError(fileName, errno);
    }
    // A new file became readable by others only now, with its bytes in.
    if (!old && !giveNewFileMode(temporary.fd(), place.folder.get())) {
        throw FileCreateError(fileName, errno);
    }
    if (!putCapabilityBack(temporary.fd(), capability)) {
        throw FileCreateError(fileName, errno);
    }
    if (::fsync(temporary.fd()) != 0) {
        throw WriteError();
    }
    const bool renamed = existing == Existing::Replace ? temporary.renameTo(place.base)
                                                       : temporary.linkAs(place.base);
    if (!renamed) {
        if (old && (errno == EBUSY || errno == EXDEV || errno == EPERM)) {
            return false;
        }
        throw FileCreateError(fileName, errno);
    }
    // The rename is durable only once the folder is; a failure there loses nothing.
    temporary.syncFolder();
    return true;
}

// The new bytes over the old ones in the file itself, so that it stays the same file (its
// owner, links and everything else untouched), after a complete copy of the old bytes was
// made and synced (beside it only where `beside`): any failure puts them back before it is
// reported.
void overwriteInPlace(const EditorText& editor, const std::string& fileName, const Place& place,
                      int original, const struct stat& old, const std::string& capability,
                      bool beside, const Progress& progress) {
    if ((::fcntl(original, F_GETFL) & O_ACCMODE) == O_WRONLY) {
        throw FileCreateError(fileName, EACCES);  // its old bytes cannot be read for the copy
    }
    // One bar for both: the old bytes copied, then the new ones written.
    const std::size_t oldSize = static_cast<std::size_t>(old.st_size);
    const std::size_t total = oldSize + editor.length();
    const auto part = [&progress, total](std::size_t offset, std::size_t length) {
        return Progress([&progress, total, offset, length](std::size_t done, std::size_t) {
            return !progress || progress(offset + std::min(done, length), total);
        });
    };
    SafetyCopy copy(original, old.st_size, beside ? place.folder.get() : -1, place.path, fileName,
                    part(0, oldSize));
    try {
        if (::lseek(original, 0, SEEK_SET) != 0) {
            throw WriteError();
        }
        const off_t length = writeText(original, editor, part(oldSize, editor.length()));
        if (::ftruncate(original, length) != 0) {
            throw WriteError();
        }
        (void)putCapabilityBack(original, capability);
        if (::fsync(original) != 0) {
            throw WriteError();
        }
    } catch (const Exception& e) {
        const bool restored = copy.restoreInto(original);
        (void)putCapabilityBack(original, capability);
        if (!restored) {
            throw Exception(e.message() + ". The old file is kept in \"" + copy.keep() + "\"");
        }
        throw;
    }
}

// Saves to the place found. False when what the name holds now is not the file the place
// describes (it was swapped since): nothing was written then.
bool saveAt(const EditorText& editor, const std::string& fileName, const Place& place,
            Existing existing, const Progress& progress) {
    // Appended rather than "." + name: g++ 12 warns falsely (-Wrestrict) on that sum.
    std::string temporaryPrefix = ".";
    temporaryPrefix.append(place.base, 0, 200).append(".");
    const bool appendOnly = keepsNames(place.folder.get());
    if (!place.exists) {
        TemporaryFile temporary(place.folder.get(), temporaryPrefix);
        if (temporary.fd() < 0) {
            throw FileCreateError(fileName, temporary.error());
        }
        // Should a file have come to the name meanwhile, it is replaced only when allowed. In
        // an append-only folder the file takes its name at once, never a temporary one.
        replaceByRename(editor, fileName, place, temporary, appendOnly ? Existing::Keep : existing,
                        nullptr, {}, progress);
        return true;
    }
    if (existing == Existing::Keep && !place.created) {
        throw FileCreateError(fileName, EEXIST);
    }
    if (const int error = sharedFolderRefuses(place.folder.get(), place.st)) {
        throw FileCreateError(fileName, error);
    }
    // The replacement is refused where overwriting in place would be: a file the user may
    // not write stays as it is, even in a folder the user may write. Reading is needed only
    // for a save in place. Not following a link here, and checking what was opened, the save
    // never writes anything but the regular file it decided on.
    constexpr int kOpen = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const char* base = place.base.c_str();
    FileDescriptor original(::openat(place.folder.get(), base, O_RDWR | kOpen));
    if (!original && errno == EACCES) {
        original.reset(::openat(place.folder.get(), base, O_WRONLY | kOpen));
    }
    if (!original && errno == ELOOP) {
        return false;  // a link has taken the name
    }
    if (place.created && original && !giveNewFileMode(original.get(), place.folder.get())) {
        throw FileCreateError(fileName, errno);
    }
    struct stat old {};
    if (!original || ::fstat(original.get(), &old) != 0) {
        throw FileCreateError(fileName, errno);
    }
    if (!S_ISREG(old.st_mode) || !sameFile(old, place.st)) {
        return false;
    }
    if (!tryLock(original.get(), LOCK_EX)) {
        throw FileCreateError(fileName, EBUSY);
    }
    const std::string capability = capabilityOf(original.get());

    // A rename would split hard links, and is possible only in a folder the user may write.
    if (old.st_nlink == 1 && !appendOnly) {
        TemporaryFile temporary(place.folder.get(), temporaryPrefix);
        if (temporary.fd() >= 0 &&
            takeIdentity(temporary.fd(), temporaryPrefix, original.get(), place.path, old) &&
            replaceByRename(editor, fileName, place, temporary, Existing::Replace, &old, capability,
                            progress)) {
            return true;
        }
        if (temporary.fd() < 0 && temporary.error() != EACCES && temporary.error() != EPERM) {
            throw FileCreateError(fileName, temporary.error());
        }
    }
    overwriteInPlace(editor, fileName, place, original.get(), old, capability, !appendOnly,
                     progress);
    return true;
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

void loadFromFile(EditorText& editor, const std::string& fileName, const CodePage* readIn,
                  const CodePage* given) {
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
            const CodePage& codePage = readIn != nullptr ? *readIn : detectCodePage(beginning);
            editor.showPreview(normalizeLineBreaks(beginning, codePage), codePage);
        }
    }
    std::string bytes;
    try {
        bytes = readToEnd(fd.get(), fileName, size, editor);
    } catch (const std::bad_alloc&) {
        // A text within the capacity that the memory free now cannot hold: the old text is
        // untouched, and the user is told why the file did not open.
        throw InvalidOperation("Text exceeds memo capacity");
    }
    // Each lone line break grows by a byte when the text is normalised; a text that may then
    // no longer fit is counted before anything is built, so a refused load never holds more
    // than the file's bytes.
    // Each loaded text is read in the code page its bytes are in; nothing is converted, and
    // only its own CR and LF characters are line breaks.
    const CodePage& detected = detectCodePage(bytes);
    const CodePage& codePage = readIn != nullptr ? *readIn : detected;
    if (bytes.size() > editor.capacity() / 2) {
        checkCapacity(editor, normalizedLength(bytes, codePage));
    }
    editor.replaceText(std::move(bytes), codePage, given != nullptr ? *given : detected);
}

void saveToFile(const EditorText& editor, const std::string& fileName, Existing existing,
                const Progress& progress) {
    if (fileName.empty()) {
        throw FileCreateError(fileName, ENOENT);
    }
    // Should the file be swapped for something else between the look and the open (anyone
    // who may write its folder can), the save looks again: what it decides on is what it
    // writes. A name that keeps changing is left alone.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Place place;
        if (const int error = locate(fileName, place)) {
            throw FileCreateError(fileName, error);
        }
        try {
            if (saveAt(editor, fileName, place, existing, progress)) {
                return;
            }
        } catch (...) {
            // A file this save created through a link goes again with a failed save.
            struct stat now {};
            if (place.created &&
                ::fstatat(place.folder.get(), place.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                sameFile(now, place.st) && now.st_size == 0) {
                ::unlinkat(place.folder.get(), place.base.c_str(), 0);
            }
            throw;
        }
    }
    throw FileCreateError(fileName, EBUSY);
}

}  // namespace textcore
