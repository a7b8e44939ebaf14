// Saving where other users may write too (a sticky folder anyone may write, like /tmp):
// another user's link or file does not receive the user's text, a file swapped for a link to
// a device between the save's look and its open is not opened, and the temporary files and
// copies of a save are readable by no one else from the moment they exist. Two users: nobody
// (65534) saves, 65533 is the other one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "editortext.h"
#include "error_of.h"
#include "filedescriptor.h"
#include "kernel_setting.h"
#include "safetycopy.h"
#include "scratch_dir.h"
#include "syscall_trace.h"
#include "textfile.h"

using textcore::loadFromFile;
using textcore::MemoryText;
using textcore::saveToFile;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kUser = 65534;
constexpr uid_t kOther = 65533;
constexpr const char* kNoUsers = "cannot drop privileges";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the file with exactly this mode, whatever the umask.
void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

struct stat lstatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The user's private home with a private file in it, a sticky folder anyone may write, and a
// cache folder for copies of old bytes.
class SharedFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ::chmod(dir.root().c_str(), 0755);
        fs::create_directory(home);
        ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
        ::chmod(home.c_str(), 0700);
        writeFile(thesis, "my thesis\r\n", 0600);
        ASSERT_EQ(::chown(thesis.c_str(), kUser, kUser), 0);
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        fs::create_directory(cache);
        ::chmod(cache.c_str(), 0777);
    }
    // Runs `body` as the given user in a child, with umask 022 and the cache folder.
    std::string as(uid_t uid, const std::function<std::string()>& body) {
        return inChild([&] {
            if (!becomeUser(uid)) {
                return std::string(kNoUsers);
            }
            ::umask(022);
            ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            return body();
        });
    }
    // What the user's save of `text` to `file` says ("" when it succeeded).
    std::string save(const std::string& file, const std::string& text) {
        return as(kUser, [&] {
            MemoryText t;
            t.replaceText(text);
            return errorOf([&] { saveToFile(t, file); });
        });
    }
    bool cacheIsEmpty() const {
        return !fs::exists(cache + "/felm") || fs::is_empty(cache + "/felm");
    }

    ScratchDir dir;
    const std::string home = dir.path("home");
    const std::string thesis = home + "/thesis.txt";
    const std::string shared = dir.path("shared");
    const std::string cache = dir.path("cache");
};

#define SKIP_WITHOUT_USERS(answer)                                                    \
    if ((answer) == kNoUsers) {                                                       \
        GTEST_SKIP() << "this machine does not let root become an unprivileged user"; \
    }

// Another user's link in the sticky folder: to the user's private file, and dangling into the
// user's home. The kernel does not follow it for the user, so neither a save nor a load goes
// through it; the user's own links there still work, the link staying a link.
TEST_F(SharedFolder, AnotherUsersLinkIsNotFollowed) {
    KernelSetting links("protected_symlinks", "1");
    if (!links.set()) {
        GTEST_SKIP() << "the kernel's link protection is off here and may not be switched on ("
                     << links.path() << ")";
    }
    const std::string planted = as(kOther, [&] {
        return std::to_string(::symlink(thesis.c_str(), (shared + "/report.txt").c_str())) +
               std::to_string(
                   ::symlink((home + "/created.txt").c_str(), (shared + "/new.txt").c_str()));
    });
    SKIP_WITHOUT_USERS(planted);
    ASSERT_EQ(planted, "00");
    for (const char* name : {"report.txt", "new.txt"}) {
        SCOPED_TRACE(name);
        const std::string link = shared + "/" + name;
        EXPECT_EQ(save(link, "not for them"),
                  "Cannot create file \"" + link + "\". Permission denied");
        EXPECT_EQ(as(kUser,
                     [&] {
                         MemoryText t;
                         return errorOf([&] { loadFromFile(t, link); });
                     }),
                  "Cannot open file \"" + link + "\". Permission denied");
        EXPECT_TRUE(fs::is_symlink(link));
    }
    EXPECT_EQ(readFile(thesis), "my thesis\r\n");
    EXPECT_EQ(namesIn(home), Names{"thesis.txt"});

    // The user's own links in the same folder are followed as ever.
    ASSERT_EQ(
        as(kUser,
           [&] {
               return std::to_string(::symlink(thesis.c_str(), (shared + "/mine.txt").c_str())) +
                      std::to_string(::symlink((home + "/new.txt").c_str(),
                                               (shared + "/mine-new.txt").c_str()));
           }),
        "00");
    EXPECT_EQ(save(shared + "/mine.txt", "my new thesis"), "");
    EXPECT_EQ(save(shared + "/mine-new.txt", "a new file"), "");
    EXPECT_EQ(readFile(thesis), "my new thesis");
    EXPECT_EQ(readFile(home + "/new.txt"), "a new file");
    EXPECT_EQ(lstatOf(home + "/new.txt").st_mode & 07777, 0644u) << "a new file's mode";
    EXPECT_EQ(lstatOf(thesis).st_mode & 07777, 0600u);
    EXPECT_TRUE(fs::is_symlink(shared + "/mine.txt"));
    EXPECT_TRUE(fs::is_symlink(shared + "/mine-new.txt"));
    EXPECT_EQ(namesIn(home), (Names{"new.txt", "thesis.txt"}));
    EXPECT_EQ(namesIn(shared), (Names{"mine-new.txt", "mine.txt", "new.txt", "report.txt"}));
}

// A file another user made first under the name the user saves to, in the sticky folder:
// refused, whatever the kernel's own protection of such files says, also when the user
// reaches it through a link of the user's own. Files of the folder's owner or of the user,
// and another user's file in a folder without the sticky bit, are saved.
TEST_F(SharedFolder, AFileAnotherUserMadeFirstIsNotWrittenInto) {
    const std::string open = dir.path("open");
    for (const char* setting : {"0", "2"}) {
        KernelSetting regular("protected_regular", setting);
        SCOPED_TRACE(std::string("fs.protected_regular ") +
                     (regular.set() ? setting : "as it was"));
        for (const auto& name : namesIn(shared)) {
            fs::remove(shared + "/" + name);
        }
        fs::remove_all(open);
        fs::create_directory(open);
        ::chmod(open.c_str(), 0777);
        const std::string made = as(kOther, [&] {
            writeFile(shared + "/letter.txt", "theirs", 0666);
            writeFile(open + "/letter.txt", "theirs", 0666);
            return std::string();
        });
        SKIP_WITHOUT_USERS(made);
        writeFile(shared + "/roots.txt", "root's", 0666);
        ASSERT_EQ(as(kUser,
                     [&] {
                         writeFile(shared + "/mine.txt", "mine");
                         return std::to_string(::symlink((shared + "/letter.txt").c_str(),
                                                         (shared + "/to-letter.txt").c_str()));
                     }),
                  "0");
        // The test looks at the link's target by its own name: with the kernel's link
        // protection on, even root may not follow the user's link in the sticky folder.
        const struct {
            std::string file;
            std::string target;
            uid_t owner;
            bool refused;
        } cases[] = {
            {shared + "/letter.txt", shared + "/letter.txt", kOther, true},
            {shared + "/to-letter.txt", shared + "/letter.txt", kOther, true},
            {shared + "/roots.txt", shared + "/roots.txt", 0, false},
            {shared + "/mine.txt", shared + "/mine.txt", kUser, false},
            {open + "/letter.txt", open + "/letter.txt", kOther, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file);
            const std::string before = readFile(c.target);
            ASSERT_FALSE(before.empty());
            EXPECT_EQ(save(c.file, "for the user's eyes"),
                      c.refused ? "Cannot create file \"" + c.file + "\". Permission denied" : "");
            EXPECT_EQ(readFile(c.target), c.refused ? before : "for the user's eyes");
            EXPECT_EQ(lstatOf(c.target).st_uid, c.owner);
        }
        EXPECT_EQ(namesIn(shared), (Names{"letter.txt", "mine.txt", "roots.txt", "to-letter.txt"}));
        EXPECT_EQ(namesIn(open), Names{"letter.txt"});
        EXPECT_TRUE(cacheIsEmpty());
    }
}

#if defined(__x86_64__)

// The first open of the file for writing: the moment between the save's look at the file and
// its open, where another user who may write the folder swaps the file for something else.
bool opensForWriting(const user_regs_struct& regs) {
    const auto flags = static_cast<int>(regs.rdx);
    return regs.orig_rax == SYS_openat && (flags & O_ACCMODE) == O_RDWR &&
           (flags & O_DIRECTORY) == 0;
}

// The file is swapped (renameat2 RENAME_EXCHANGE) for a link to /dev/zero right before the
// save opens it, where the save must go in place (the user may not write the folder) and
// would copy the old bytes. Nothing is opened but the file decided on: the save looks again
// and refuses the device. The file-size limit stops a copy of endless zeros in the test.
TEST_F(SharedFolder, AFileSwappedForALinkToADeviceIsNotOpened) {
    const std::string folder = dir.path("folder");
    fs::create_directory(folder);
    const std::string file = folder + "/f.txt";
    const std::string zero = folder + "/zero";
    writeFile(file, "the old text\r\n");
    ASSERT_EQ(::chown(file.c_str(), kUser, kUser), 0);
    fs::create_symlink("/dev/zero", zero);
    bool swapped = false;
    const std::string answer = traced(
        [&] {
            if (!becomeUser(kUser)) {
                return std::string(kNoUsers);
            }
            ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16 << 20, 16 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            MemoryText t;
            t.replaceText("new");
            return errorOf([&] { saveToFile(t, file); });
        },
        [&](SyscallStop& stop) {
            if (stop.entry && opensForWriting(stop.regs)) {
                swapped = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, zero.c_str(),
                                      RENAME_EXCHANGE) == 0;
                return false;
            }
            return true;
        });
    if (answer == kNotTraced) {
        GTEST_SKIP() << "this machine does not let a test trace its child";
    }
    SKIP_WITHOUT_USERS(answer);
    ASSERT_TRUE(swapped) << answer;
    EXPECT_EQ(answer, "Cannot create file \"" + file + "\". Invalid argument");
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(readFile(zero), "the old text\r\n") << "the file, now under the other name";
    EXPECT_EQ(namesIn(folder), (Names{"f.txt", "zero"}));
    EXPECT_TRUE(cacheIsEmpty());
}

// Every file a save creates (the temporary file, the copy of the old bytes) is readable by
// its owner only from its creation on, with and without unnamed temporary files: on file
// systems without them (NFS, CIFS, FUSE) each is named from the start, and anyone watching
// the folder could open it at once. The child saves with umask 0, the widest a new file can
// get; the test looks at each file the moment its creating call returns, and refuses
// O_TMPFILE (EOPNOTSUPP, as those file systems do) for the named way.
TEST_F(SharedFolder, TemporaryFilesAndCopiesArePrivateFromTheirCreation) {
    enum class Way { NewFile, Rename, InPlace };
    const std::string folder = dir.path("folder");
    const std::string file = folder + "/f.txt";
    for (const Way way : {Way::NewFile, Way::Rename, Way::InPlace}) {
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(way == Way::NewFile  ? "new file"
                                     : way == Way::Rename ? "by rename"
                                                          : "in place") +
                         (unnamed ? ", unnamed files" : ", named files"));
            fs::remove_all(folder);
            fs::create_directory(folder);
            if (way != Way::NewFile) {
                writeFile(file, "the old text\r\n", 0640);
            }
            if (way == Way::InPlace) {
                fs::create_hard_link(file, folder + "/link.txt");
            }
            std::vector<mode_t> created;
            int refused = 0;
            bool skip = false;
            bool creating = false;
            const std::string answer = traced(
                [&] {
                    ::umask(0);
                    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
                    MemoryText t;
                    t.replaceText("the new text\r\n");
                    return errorOf([&] { saveToFile(t, file); });
                },
                [&](SyscallStop& stop) {
                    if (stop.entry && stop.regs.orig_rax == SYS_openat) {
                        const auto flags = static_cast<int>(stop.regs.rdx);
                        const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
                        skip = tmpfile && !unnamed;
                        creating = !skip && (tmpfile || (flags & O_CREAT) != 0);
                        if (skip) {
                            stop.regs.orig_rax = static_cast<unsigned long long>(-1);
                            ++refused;
                        }
                    } else if (!stop.entry && skip) {
                        stop.regs.rax = static_cast<unsigned long long>(-EOPNOTSUPP);
                        skip = false;
                    } else if (!stop.entry && creating) {
                        creating = false;
                        const auto fd = static_cast<long long>(stop.regs.rax);
                        struct stat st {};
                        const std::string path =
                            "/proc/" + std::to_string(stop.pid) + "/fd/" + std::to_string(fd);
                        if (fd >= 0 && ::stat(path.c_str(), &st) == 0) {
                            created.push_back(st.st_mode & 07777);
                        }
                    }
                    return true;
                });
            if (answer == kNotTraced) {
                GTEST_SKIP() << "this machine does not let a test trace its child";
            }
            EXPECT_EQ(answer, "");
            EXPECT_EQ(created, std::vector<mode_t>{0600})
                << "one file made by the save, the temporary file or the copy, private";
            EXPECT_EQ(refused > 0, !unnamed);
            EXPECT_EQ(readFile(file), "the new text\r\n");
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, way == Way::NewFile ? 0666u : 0640u);
            EXPECT_EQ(namesIn(folder).size(), way == Way::InPlace ? 2u : 1u);
            EXPECT_TRUE(cacheIsEmpty());
        }
    }
}

#endif

// The user's cache folder in a folder all may write, where another user made felm/ first,
// or a link by that name to a folder of his: a save in place that needs the cache for its
// copy of the old bytes would put the copy where he can read its name (the path of the
// user's file) and remove it while the save needs it. Such a folder is not used: with no
// place for the copy the save is refused before the file is touched.
TEST_F(SharedFolder, AnotherUsersCacheFolderIsNotUsed) {
    const std::string locked = dir.path("locked");  // the user may not write here: in place
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0755);
    const std::string file = locked + "/f.txt";
    const std::string theirs = dir.path("theirs");
    fs::create_directory(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
    ::chmod(theirs.c_str(), 0777);
    const std::string felm = shared + "/felm";
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"made by him",
         [&] {
             fs::create_directory(felm);
             ::chmod(felm.c_str(), 0777);
             ASSERT_EQ(::chown(felm.c_str(), kOther, kOther), 0);
         }},
        {"a link of his",
         [&] {
             fs::create_symlink(theirs, felm);
             ASSERT_EQ(::lchown(felm.c_str(), kOther, kOther), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(felm);
        writeFile(file, "the old text\r\n");
        ASSERT_EQ(::chown(file.c_str(), kUser, kUser), 0);
        c.plant();
        const std::string answer = as(kUser, [&] {
            ::setenv("XDG_CACHE_HOME", shared.c_str(), 1);
            MemoryText t;
            t.replaceText("the new text\r\n");
            return errorOf([&] { saveToFile(t, file); });
        });
        SKIP_WITHOUT_USERS(answer);
        EXPECT_EQ(answer, "Cannot create file \"" + file + "\". Permission denied");
        EXPECT_EQ(readFile(file), "the old text\r\n");
        EXPECT_EQ(namesIn(locked), (Names{"f.txt"}));
        EXPECT_TRUE(namesIn(theirs).empty());
    }
}

// The copy of the old bytes follows a file that grows while it is copied only a little way
// beyond the size the save saw: /dev/zero, which never ends, stands for such a file. Refused
// as busy, nothing is left; without the bound the copy ends only at the test's file-size
// limit ("File too large").
TEST_F(SharedFolder, TheCopyOfTheOldBytesStopsNotFarBeyondTheSizeSeen) {
    const std::string file = dir.path("f.txt");
    const std::string answer = inChild([&] {
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 << 20, 64 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        textcore::FileDescriptor zero(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
        textcore::FileDescriptor folder(::open(dir.root().c_str(), O_PATH | O_CLOEXEC));
        return errorOf(
            [&] { textcore::SafetyCopy copy(zero.get(), 4096, folder.get(), file, file); });
    });
    EXPECT_EQ(answer, "Cannot create file \"" + file + "\". Device or resource busy");
    EXPECT_EQ(namesIn(dir.root().string()), (Names{"cache", "home", "shared"}));
    EXPECT_TRUE(cacheIsEmpty());
}

}  // namespace
