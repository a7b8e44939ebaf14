// Faults a save or a load must survive with nothing lost: a full disk, a kill in the middle
// of a save, targets that are not files, files changed behind the editor's back, hostile
// names and binary files. Each fault really happens. Mounts are made in a mount namespace
// of a forked child, so nobody else sees them and they vanish with the child, whatever
// becomes of the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "editortext.h"
#include "error_of.h"
#include "errors.h"
#include "filedescriptor.h"
#include "linebreaks.h"
#include "progress.h"
#include "scratch_dir.h"
#include "textfile.h"

using textcore::loadFromFile;
using textcore::MemoryText;
using textcore::saveToFile;
namespace fs = std::filesystem;

namespace {

// Both a load from and a save to the name fail, each with its message and the system's reason.
void expectRefused(MemoryText& text, const std::string& name, const std::string& reason) {
    EXPECT_EQ(errorOf([&] { loadFromFile(text, name); }),
              "Cannot open file \"" + name + "\". " + reason);
    EXPECT_EQ(errorOf([&] { saveToFile(text, name); }),
              "Cannot create file \"" + name + "\". " + reason);
}

// The whole file in one read, so that checking 100 MB stays quick in a sanitizer build.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Gives the calling child a mount namespace of its own. False where mounting is not allowed
// (not root, or a container without the capability).
bool privateMounts() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

constexpr const char* kNoMounts = "no mounts here";

// The two ways a save replaces a file: by renaming a new file over it, or in place (after a
// copy of its old bytes) where a rename would lose something, here a second hard link.
enum class Way { Rename, InPlace };

std::string wayName(Way way) {
    return way == Way::Rename ? "by rename" : "in place";
}

// Sets up f.txt in the folder for a save the given way; in place it gets a second name, and
// a folder "cache" is made to stand for the user's cache folder.
void prepareTarget(const std::string& folder, const std::string& old, Way way) {
    writeFile(folder + "/f.txt", old);
    if (way == Way::InPlace) {
        fs::create_hard_link(folder + "/f.txt", folder + "/link.txt");
        fs::create_directory(folder + "/cache");
    }
}

// A save that is to fail over an existing file: its message, whether the old file is still
// byte for byte the same, and which names the folder and the cache folder hold beside it
// (none: no temporary file or copy left).
std::string failedSave(const std::string& folder, const std::string& old,
                       const std::string& newText, Way way,
                       const textcore::Progress& progress = {}) {
    prepareTarget(folder, old, way);
    ::setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);  // in this child only
    MemoryText text;
    text.replaceText(newText);
    const std::string target = folder + "/f.txt";
    const std::string error =
        errorOf([&] { saveToFile(text, target, textcore::Existing::Replace, progress); });
    std::string others;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "f.txt" && name != "link.txt" && name != "cache" && name != "felm") {
            others += " " + name;
        }
    }
    return error + " | " + (readFile(target) == old ? "old file kept" : "old file changed") +
           " | others:" + others;
}

TEST(DiskFull, ASaveThatRunsOutOfSpaceKeepsTheOldFile) {
    ScratchDir dir;
    const std::string disk = dir.path("disk");
    fs::create_directory(disk);
    const std::string message = "Cannot create file \"" + disk + "/f.txt\". ";
    struct Case {
        const char* what;
        Way way;
        const char* tmpfsOptions;
        std::string old;
        std::string newText;
        std::string message;
        bool sizeLimitWillDo;  // where mounting is not allowed
    } cases[] = {
        {"no room for the new bytes", Way::Rename, "size=64k", "the old file\r\n",
         std::string(1 << 20, 'x'), "Stream write error", true},
        {"no room for the new bytes", Way::InPlace, "size=64k", "the old file\r\n",
         std::string(1 << 20, 'x'), "Stream write error", true},
        // The old file takes 48 of the 64 KiB, so its copy fits neither beside it nor in the
        // cache folder, which is on the same disk.
        {"no room for the copy of the old bytes", Way::InPlace, "size=64k",
         std::string(48 << 10, 'o'), "new", message + "No space left on device", false},
        // The folder and the old file take every inode (in place also its second name, which
        // tmpfs counts, and the cache folder): neither the temporary file nor the copy of the
        // old bytes can be made.
        {"no inode for the temporary file", Way::Rename, "size=1m,nr_inodes=2", "the old file\r\n",
         "new", message + "No space left on device", false},
        {"no inode for the copy", Way::InPlace, "size=1m,nr_inodes=4", "the old file\r\n", "new",
         message + "No space left on device", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + wayName(c.way));
        const std::string answer = inChild([&] {
            if (!privateMounts() || ::mount("felm", disk.c_str(), "tmpfs", 0, c.tmpfsOptions)) {
                return std::string(kNoMounts);
            }
            return failedSave(disk, c.old, c.newText, c.way);
        });
        if (answer != kNoMounts) {
            EXPECT_EQ(answer, c.message + " | old file kept | others:");
            continue;
        }
        if (!c.sizeLimitWillDo) {
            GTEST_SKIP() << "filling a disk needs a tmpfs, and mounting is not allowed";
        }
        // Without mounts the file-size limit fills the "disk" for one child process.
        const std::string limited = inChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{100, 100};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            return failedSave(disk, c.old, c.newText, c.way);
        });
        fs::remove_all(disk);
        fs::create_directory(disk);
        EXPECT_EQ(limited, c.message + " | old file kept | others:");
    }
}

// A save of many slices, told between them, runs out of space halfway through: the same
// message, nothing lost, nothing left behind.
TEST(DiskFull, ASaveThatFillsTheDiskHalfwayKeepsTheOldFile) {
    ScratchDir dir;
    const std::string disk = dir.path("disk");
    fs::create_directory(disk);
    const std::string newText(3 * textcore::kProgressSlice, 'x');
    for (const Way way : {Way::Rename, Way::InPlace}) {
        SCOPED_TRACE(wayName(way));
        const std::string answer = inChild([&] {
            const std::string size = std::to_string(textcore::kProgressSlice * 3 / 2);
            if (!privateMounts() ||
                ::mount("felm", disk.c_str(), "tmpfs", 0, ("size=" + size).c_str())) {
                return std::string(kNoMounts);
            }
            std::size_t told = 0;
            const std::string result =
                failedSave(disk, "the old file\r\n", newText, way, [&](std::size_t, std::size_t) {
                    ++told;
                    return true;
                });
            return result + " | told " + std::to_string(told);
        });
        if (answer == kNoMounts) {
            GTEST_SKIP() << "filling a disk needs a tmpfs, and mounting is not allowed";
        }
        EXPECT_EQ(answer, "Stream write error | old file kept | others: | told 1");
    }
}

// A save in place copies the old bytes before it writes the new ones: one bar counts both.
TEST(SaveProgress, InPlaceCountsTheCopyOfTheOldBytesAndThenTheNewOnes) {
    ScratchDir dir;
    const std::string folder = dir.root().string();
    const std::size_t mib = std::size_t{1} << 20;
    prepareTarget(folder, std::string(10 * mib, 'o'), Way::InPlace);
    ::setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
    MemoryText text;
    text.replaceText(std::string(10 * mib, 'n'));
    std::vector<std::pair<std::size_t, std::size_t>> told;
    saveToFile(text, dir.path("f.txt"), textcore::Existing::Replace,
               [&](std::size_t done, std::size_t total) {
                   told.emplace_back(done / mib, total / mib);
                   return true;
               });
    ::unsetenv("XDG_CACHE_HOME");
    const std::vector<std::pair<std::size_t, std::size_t>> expected{{8, 20}, {18, 20}, {20, 20}};
    EXPECT_EQ(told, expected);
    EXPECT_TRUE(readFile(dir.path("link.txt")) == std::string(10 * mib, 'n')) << "in place";
}

// Numbered lines, so that a mix of two files or a piece out of place shows; the number is
// counted up in place because a sanitizer build formats millions of them slowly.
std::string numberedLines(char letter, std::size_t bytes) {
    std::string line = std::string(48, letter) + " 0000000000\r\n";
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes) {
        text += line;
        std::size_t digit = line.size() - 3;
        while (line[digit] == '9') {
            line[digit--] = '0';
        }
        ++line[digit];
    }
    return text;
}

// An editor text handed out in pieces which, after a given number of them, tells the test
// and waits to be killed: the kill lands at an exact moment of the save, whatever the speed
// of the disk.
class PausingText final : public textcore::EditorText {
  public:
    PausingText(std::string text, std::size_t pieces, std::size_t pauseAfter, int tell)
        : text_(std::move(text)), pieces_(pieces), pauseAfter_(pauseAfter), tell_(tell) {}
    std::string text() const override { return text_; }
    std::size_t length() const override { return text_.size(); }
    std::size_t capacity() const override { return static_cast<std::size_t>(-1); }
    // The pieces are the text cut in `pieces` equal parts, as far as [from, to) reaches them.
    void forEachPiece(std::size_t from, std::size_t to,
                      const std::function<bool(std::string_view)>& piece) const override {
        const std::size_t size = (text_.size() + pieces_ - 1) / pieces_;
        while (from < to) {
            const std::size_t end = std::min(to, (from / size + 1) * size);
            piece(std::string_view(text_).substr(from, end - from));
            from = end;
            if (end % size == 0 || end == text_.size()) {
                if (++handedOut_ == pauseAfter_) {
                    (void)::write(tell_, "!", 1);
                    for (;;) {
                        ::pause();
                    }
                }
            }
        }
    }

  protected:
    void store(std::string) override {}

  private:
    std::string text_;
    std::size_t pieces_;
    std::size_t pauseAfter_;
    int tell_;
    mutable std::size_t handedOut_ = 0;  // whole pieces
};

// Saves the text, handed out in `pieces`, in a child that is killed once `pauseAfter` of them
// are written; `prepare` runs in the child first. False when the save ended before that.
bool killedWhileSaving(const std::string& text, std::size_t pieces, std::size_t pauseAfter,
                       const std::string& target, const std::function<void()>& prepare = {}) {
    int tell[2];
    if (::pipe(tell) != 0) {
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(tell[0]);
        try {
            if (prepare) {
                prepare();
            }
            saveToFile(PausingText(text, pieces, pauseAfter, tell[1]), target);
        } catch (...) {
        }
        ::_exit(0);
    }
    ::close(tell[1]);
    char told = 0;
    const bool reached = pid > 0 && ::read(tell[0], &told, 1) == 1;
    ::close(tell[0]);
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return reached;
}

TEST(KilledSave, LeavesTheOldFileWholeOrRecoverable) {
    constexpr std::size_t kPieces = 8;
    const std::string old = numberedLines('o', 1 << 20);
    const std::string newText = numberedLines('n', 8 << 20);
    const struct {
        const char* what;
        std::size_t pauseAfter;
    } moments[] = {
        {"first piece written", 1},
        {"half written", kPieces / 2},
        {"all written, before the sync", kPieces},
    };
    for (const Way way : {Way::Rename, Way::InPlace}) {
        ScratchDir dir;
        const std::string folder = dir.root().string();
        const std::string target = dir.path("f.txt");
        const bool unnamedFiles =
            textcore::FileDescriptor(::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600)).get() >= 0;
        for (const auto& m : moments) {
            SCOPED_TRACE(std::string(m.what) + ", " + wayName(way));
            fs::remove_all(folder);
            fs::create_directory(folder);
            prepareTarget(folder, old, way);
            EXPECT_TRUE(killedWhileSaving(newText, kPieces, m.pauseAfter, target))
                << "the save ended before the moment";

            std::vector<std::string> leftovers = namesIn(folder);
            std::erase_if(leftovers, [](const std::string& n) {
                return n == "f.txt" || n == "link.txt" || n == "cache";
            });
            if (way == Way::Rename) {
                // The target is untouched until the rename, and the temporary file has no name
                // until just before it (on file systems without unnamed files it has one).
                EXPECT_TRUE(readFile(target) == old);
                EXPECT_LE(leftovers.size(), unnamedFiles ? 0u : 1u);
            } else {
                // Overwriting has begun: the complete copy of the old bytes is beside it.
                ASSERT_EQ(leftovers.size(), 1u);
                EXPECT_EQ(leftovers[0].rfind(".f.txt.felm-old.", 0), 0u) << leftovers[0];
                EXPECT_TRUE(readFile(dir.path(leftovers[0])) == old);
                const std::string now = readFile(target);
                const std::size_t written = (newText.size() / kPieces) * m.pauseAfter;
                EXPECT_TRUE(now.compare(0, written, newText, 0, written) == 0);
                EXPECT_TRUE(readFile(dir.path("link.txt")) == now) << "still one file";
            }
            for (const auto& name : leftovers) {
                EXPECT_EQ(name.rfind(".f.txt.", 0), 0u) << name;
            }
        }
        // A later save does not mind a leftover, and leaves it alone.
        const std::size_t before = dir.entries();
        MemoryText small;
        small.replaceText("after the kills");
        saveToFile(small, target);
        EXPECT_EQ(readFile(target), "after the kills");
        EXPECT_EQ(dir.entries(), before);
    }
}

// Root saving another user's file in place (`sudo -E`, a second hard link) and killed: the
// copy of the old bytes beside the file is that user's, so that he can recover from it as
// docs/reliability.md tells him to; it stays private.
TEST(KilledSave, AsRootTheCopyBesideTheFileIsTheFileOwners) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root saves another user's file";
    }
    ScratchDir dir;
    ::chmod(dir.root().c_str(), 0755);
    const std::string folder = dir.path("home");
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ::chmod(folder.c_str(), 0700);
    const std::string target = folder + "/f.txt";
    const std::string old = numberedLines('o', 1 << 20);
    writeFile(target, old);
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    fs::create_hard_link(target, folder + "/link.txt");
    ASSERT_TRUE(killedWhileSaving(numberedLines('n', 2 << 20), 2, 1, target))
        << "the save ended before the moment";
    std::vector<std::string> copies = namesIn(folder);
    std::erase_if(copies, [](const std::string& n) { return n == "f.txt" || n == "link.txt"; });
    ASSERT_EQ(copies.size(), 1u);
    const std::string copy = folder + "/" + copies[0];
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string recovered = inChild([&] {
        if (!becomeNobody()) {
            return std::string("cannot drop privileges");
        }
        return std::string(std::system(("cat '" + copy + "' > '" + target + "'").c_str()) == 0
                               ? "recovered"
                               : "refused");
    });
    EXPECT_EQ(recovered, "recovered");
    EXPECT_TRUE(readFile(target) == old);
}

// Where the folder may not be written, the copy of the old bytes waits in the user's cache
// folder under the file's whole path, and recovering from it as docs/reliability.md says
// gives the old file back.
TEST(KilledSave, InAReadOnlyFolderTheOldBytesWaitInTheCache) {
    ScratchDir dir;
    ::chmod(dir.root().c_str(), 0755);
    const std::string folder = dir.path("read-only");
    const std::string cache = dir.path("cache");
    fs::create_directory(folder);
    fs::create_directory(cache);
    ::chmod(cache.c_str(), 0777);
    const std::string target = folder + "/f.txt";
    const std::string old = numberedLines('o', 1 << 20);
    writeFile(target, old);
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    ::chmod(folder.c_str(), 0755);

    if (inChild([] { return std::string(becomeNobody() ? "nobody" : ""); }) != "nobody") {
        GTEST_SKIP() << "this machine does not let root become an unprivileged user";
    }
    const bool reached = killedWhileSaving(numberedLines('n', 2 << 20), 2, 1, target, [&] {
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        becomeNobody();
    });
    ASSERT_TRUE(reached) << "the save ended before the moment";
    EXPECT_FALSE(readFile(target) == old) << "overwriting had begun";
    EXPECT_EQ(namesIn(folder).size(), 1u);
    std::string flattened = target;
    std::replace(flattened.begin(), flattened.end(), '/', '%');
    const std::vector<std::string> copies = namesIn(cache + "/felm");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].rfind(flattened + ".", 0), 0u) << copies[0];
    EXPECT_EQ(copies[0].size(), flattened.size() + 7);
    const std::string copy = cache + "/felm/" + copies[0];
    EXPECT_EQ(std::system(("cat '" + copy + "' > '" + target + "'").c_str()), 0);
    EXPECT_TRUE(readFile(target) == old);
}

TEST(Targets, SocketsAndDevicesAreNeitherReadNorReplaced) {
    ScratchDir dir;
    const std::string socketName = dir.path("sock");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketName.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketName.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("/dev/full", dir.path("full-link"));

    const std::string names[] = {socketName, "/dev/full", dir.path("full-link")};
    MemoryText text;
    text.replaceText("kept");
    for (const auto& name : names) {
        expectRefused(text, name, "Invalid argument");
    }
    EXPECT_EQ(text.text(), "kept");
    ::close(sock);
    EXPECT_TRUE(fs::is_socket(socketName));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_TRUE(fs::is_symlink(dir.path("full-link")));
    EXPECT_EQ(dir.entries(), 2u) << "no temporary file left behind";
}

TEST(Targets, AReadOnlyMountRefusesTheSaveAndStillLoads) {
    ScratchDir dir;
    const std::string ro = dir.path("ro");
    fs::create_directory(ro);
    writeFile(ro + "/f.txt", "old\r\n");
    const std::string answer = inChild([&] {
        if (!privateMounts() || ::mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) ||
            ::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr)) {
            return std::string(kNoMounts);
        }
        MemoryText text;
        text.replaceText("new");
        std::string answer = errorOf([&] { saveToFile(text, ro + "/f.txt"); }) + " | " +
                             errorOf([&] { saveToFile(text, ro + "/new.txt"); }) + " | ";
        loadFromFile(text, ro + "/f.txt");
        return answer + text.text();
    });
    if (answer == kNoMounts) {
        GTEST_SKIP() << "a read-only bind mount needs root with the right to mount";
    }
    EXPECT_EQ(answer, "Cannot create file \"" + ro + "/f.txt\". Read-only file system | " +
                          "Cannot create file \"" + ro + "/new.txt\". Read-only file system | " +
                          "old\r\n");
    EXPECT_EQ(readFile(ro + "/f.txt"), "old\r\n");
    EXPECT_EQ(namesIn(ro).size(), 1u) << "no temporary file left behind";
}

// A file bind-mounted over another (as containers do with /etc/hosts) cannot be renamed
// over: the rename reports EBUSY. The save goes in place instead: the mounted file holds the
// new text, the file under the mount is untouched, nothing is left beside them.
TEST(Targets, ABindMountedFileIsSavedInPlace) {
    ScratchDir dir;
    const std::string folder = dir.root().string();
    const std::string target = dir.path("hosts");
    const std::string source = dir.path("mounted");
    writeFile(target, "under the mount\n");
    writeFile(source, "the mounted file\n");
    const std::string answer = inChild([&] {
        if (!privateMounts() ||
            ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return std::string(kNoMounts);
        }
        ::setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
        MemoryText text;
        text.replaceText("new\r\n");
        std::string answer = errorOf([&] { saveToFile(text, target); });
        answer += " | " + readFile(target) + " | ";
        ::umount(target.c_str());
        return answer + readFile(target);
    });
    if (answer == kNoMounts) {
        GTEST_SKIP() << "a bind mount needs root with the right to mount";
    }
    EXPECT_EQ(answer, " | new\r\n | under the mount\n");
    EXPECT_EQ(readFile(source), "new\r\n");
    auto names = namesIn(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hosts", "mounted"}));
}

// A folder with the append-only attribute takes new names but lets none go: a temporary file
// could be neither renamed over the file nor removed. An existing file is saved in place (the
// copy of its old bytes in the cache folder), a new one takes its name at once, and a save
// that fails (the file-size limit) leaves nothing new behind.
TEST(Targets, AnAppendOnlyFolderIsLeftNothingItCannotLetGo) {
    ScratchDir dir;
    const std::string folder = dir.path("append-only");
    fs::create_directory(folder);
    const std::string cache = dir.path("cache");
    writeFile(folder + "/f.txt", "the old text\r\n");
    struct stat before {};
    ASSERT_EQ(::stat((folder + "/f.txt").c_str(), &before), 0);
    textcore::FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    if (::ioctl(handle.get(), FS_IOC_GETFLAGS, &flags) != 0 ||
        (flags |= FS_APPEND_FL, ::ioctl(handle.get(), FS_IOC_SETFLAGS, &flags)) != 0) {
        GTEST_SKIP() << "the append-only attribute cannot be set here: " << std::strerror(errno);
    }
    const std::string answer = inChild([&] {
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        MemoryText text;
        text.replaceText("the new text\r\n");
        std::string answer = errorOf([&] { saveToFile(text, folder + "/f.txt"); });
        answer += " | " + errorOf([&] { saveToFile(text, folder + "/g.txt"); }) + " | ";
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        text.replaceText(std::string(2 << 20, 'x'));
        return answer + errorOf([&] { saveToFile(text, folder + "/f.txt"); });
    });
    flags &= ~FS_APPEND_FL;
    ::ioctl(handle.get(), FS_IOC_SETFLAGS, &flags);
    EXPECT_EQ(answer, " |  | Stream write error");
    EXPECT_EQ(readFile(folder + "/f.txt"), "the new text\r\n");
    EXPECT_EQ(readFile(folder + "/g.txt"), "the new text\r\n");
    struct stat after {};
    ::stat((folder + "/f.txt").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "saved in place";
    auto names = namesIn(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"f.txt", "g.txt"}));
    EXPECT_TRUE(!fs::exists(cache + "/felm") || fs::is_empty(cache + "/felm"));
}

// The window asks before Save writes over a file another program changed (see
// unsaved_changes_test.cpp); once the user said "Да", the save writes the whole text.
TEST(ChangedBehindTheEditor, AfterTheWarningTheSaveWritesTheWholeEditorText) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"rewritten longer",
         [](const std::string& f) { writeFile(f, std::string(5000, 'o') + "\n"); }},
        {"truncated", [](const std::string& f) { ::truncate(f.c_str(), 0); }},
        {"deleted", [](const std::string& f) { ::unlink(f.c_str()); }},
        {"replaced by another file",
         [](const std::string& f) {
             writeFile(f + ".other", "other");
             ::rename((f + ".other").c_str(), f.c_str());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string file = dir.path("f.txt");
        writeFile(file, "line one\nline two\n");
        MemoryText text;
        loadFromFile(text, file);
        inChild([&] {
            c.change(file);
            return std::string();
        });
        saveToFile(text, file);
        EXPECT_EQ(readFile(file), "line one\r\nline two\r\n");
        EXPECT_EQ(dir.entries(), 1u);
    }
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(Names, OddButValidNamesSaveAndLoad) {
    const std::string names[] = {
        "with  spaces .txt",
        "quotes \"double\" and 'single'",
        "new\nline",
        "-dash",
        "--",
        "Привет, мир.txt",
        "bytes \xff\xfe and a cut \xd0.txt",
        std::string(NAME_MAX, 'n'),
        // As long as a name may be, in two-byte characters cut at an odd byte by the
        // temporary file's shortened name.
        "x" + repeated("ж", NAME_MAX / 2),
    };
    ScratchDir dir;
    MemoryText text;
    text.replaceText("text\r\n");
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir.path(name);
        saveToFile(text, path);
        text.replaceText("changed text\r\n");
        saveToFile(text, path);  // now over an existing file
        MemoryText loaded;
        loadFromFile(loaded, path);
        EXPECT_EQ(loaded.text(), "changed text\r\n");
        EXPECT_EQ(dir.entries(), 1u);
        fs::remove(path);
        text.replaceText("text\r\n");

        const std::string missing = dir.path("missing/" + name);
        EXPECT_EQ(errorOf([&] { loadFromFile(loaded, missing); }),
                  "Cannot open file \"" + missing + "\". No such file or directory");
    }
}

TEST(Names, NamesLongerThanTheSystemAllowsGiveTheMessages) {
    ScratchDir dir;
    std::string tooLongPath = dir.root().string();
    while (tooLongPath.size() <= PATH_MAX) {
        tooLongPath += "/" + std::string(200, 'p');
    }
    tooLongPath.resize(PATH_MAX + 1);
    tooLongPath.back() = 'p';
    const std::string names[] = {dir.path(std::string(NAME_MAX + 1, 'n')),
                                 dir.path(repeated("ж", NAME_MAX / 2 + 1)), tooLongPath};
    MemoryText text;
    text.replaceText("kept");
    for (const auto& name : names) {
        expectRefused(text, name, "File name too long");
    }
    EXPECT_EQ(text.text(), "kept");
    EXPECT_EQ(dir.entries(), 0u);
}

// A path one byte short of the system's limit is a name like any other: the temporary file
// beside it, whose name is longer than a short name, must not push the save over the limit.
TEST(Names, TheLongestPathTheSystemAllowsSaves) {
    ScratchDir dir;
    const std::string name = "short.txt";
    const std::size_t folderSize = PATH_MAX - 1 - 1 - name.size();
    std::string folder = dir.root().string();
    while (folder.size() < folderSize) {
        folder +=
            "/" + std::string(std::min<std::size_t>(200, folderSize - folder.size() - 1), 'd');
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder.size();
    }
    const std::string path = folder + "/" + name;
    ASSERT_EQ(path.size(), std::size_t{PATH_MAX - 1});
    MemoryText text;
    text.replaceText("deep");
    EXPECT_EQ(errorOf([&] { saveToFile(text, path); }), "");
    EXPECT_EQ(errorOf([&] { saveToFile(text, path); }), "") << "over the existing file";
    EXPECT_EQ(readFile(path), "deep");
    EXPECT_EQ(namesIn(folder).size(), 1u);
}

// Random bytes with every CR and every LF written as a CR LF pair: a binary file that holds
// no lone line break, built without the code under test.
std::string binaryWithoutLoneBreaks(std::size_t size) {
    std::mt19937 random(20240613);
    std::string bytes;
    while (bytes.size() < size) {
        const char b = static_cast<char>(random() & 0xff);
        bytes += (b == '\r' || b == '\n') ? std::string("\r\n") : std::string(1, b);
    }
    return bytes;
}

std::string randomBytes(std::size_t size) {
    std::mt19937 random(19700101);
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        b = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

// Lone CR and LF bytes of a binary file become CR LF when it loads, the only change a load
// makes. So a binary without them comes back byte for byte; any other binary differs only
// by that normalisation after its first round and is byte-identical from then on.
TEST(BinaryFiles, LoadAndSaveBackByteIdenticalAfterOneNormalisingRound) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string bytes;
        bool hasLoneBreaks;
    } cases[] = {
        {"this test program", readFile("/proc/self/exe"), true},
        {"random bytes", randomBytes(1 << 20), true},
        {"random bytes without lone CR or LF", binaryWithoutLoneBreaks(1 << 20), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.bytes.size(), 100000u);
        const std::string file = dir.path("binary");
        writeFile(file, c.bytes);

        MemoryText text;
        loadFromFile(text, file);
        EXPECT_EQ(text.text(), textcore::normalizeLineBreaks(c.bytes));
        saveToFile(text, file);
        const std::string firstRound = readFile(file);
        EXPECT_EQ(firstRound, text.text());
        EXPECT_EQ(firstRound != c.bytes, c.hasLoneBreaks);

        MemoryText again;
        loadFromFile(again, file);
        saveToFile(again, file);
        EXPECT_TRUE(readFile(file) == firstRound) << "a second round changed the file";
        EXPECT_EQ(dir.entries(), 1u);
    }
}

}  // namespace
