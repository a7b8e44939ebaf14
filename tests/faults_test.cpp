// Faults a save or a load must survive with nothing lost: a full disk, a kill in the middle
// of a save, targets that are not files, files changed behind the editor's back, hostile
// names and binary files. Each fault really happens. Mounts are made in a mount namespace
// of a forked child, so nobody else sees them and they vanish with the child, whatever
// becomes of the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "editortext.h"
#include "error_of.h"
#include "errors.h"
#include "filedescriptor.h"
#include "linebreaks.h"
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

// A save that is to fail over an existing file: its message, whether the old file is still
// byte for byte the same, and how many names the folder holds (1: no temporary file left).
std::string failedSave(const std::string& folder, const std::string& old,
                       const std::string& newText) {
    const std::string target = folder + "/f.txt";
    writeFile(target, old);
    MemoryText text;
    text.replaceText(newText);
    const std::string error = errorOf([&] { saveToFile(text, target); });
    return error + " | " + (readFile(target) == old ? "old file kept" : "old file changed") +
           " | " + std::to_string(namesIn(folder).size()) + " name(s)";
}

TEST(DiskFull, ASaveThatRunsOutOfSpaceKeepsTheOldFile) {
    ScratchDir dir;
    const std::string disk = dir.path("disk");
    fs::create_directory(disk);
    const std::string old = "the old file\r\n";
    struct Case {
        const char* what;
        const char* tmpfsOptions;
        std::string newText;
        std::string message;
        bool sizeLimitWillDo;  // where mounting is not allowed
    } cases[] = {
        {"no room for the bytes", "size=64k", std::string(1 << 20, 'x'), "Stream write error",
         true},
        // The folder and the old file take both inodes: the temporary file cannot be made.
        {"no inode for the temporary file", "size=1m,nr_inodes=2", "new",
         "Cannot create file \"" + disk + "/f.txt\". No space left on device", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = inChild([&] {
            if (!privateMounts() || ::mount("felm", disk.c_str(), "tmpfs", 0, c.tmpfsOptions)) {
                return std::string(kNoMounts);
            }
            return failedSave(disk, old, c.newText);
        });
        if (answer != kNoMounts) {
            EXPECT_EQ(answer, c.message + " | old file kept | 1 name(s)");
            continue;
        }
        if (!c.sizeLimitWillDo) {
            GTEST_SKIP() << "running out of inodes needs a tmpfs, and mounting is not allowed";
        }
        // Without mounts the file-size limit fills the "disk" for one child process.
        const std::string limited = inChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{100, 100};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            return failedSave(disk, old, c.newText);
        });
        EXPECT_EQ(limited, c.message + " | old file kept | 1 name(s)");
    }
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

// Size of the temporary file the saving child writes, -1 while there is none: a hidden file
// beside the target, or an unnamed one in its folder, seen through the child's descriptors.
off_t temporarySize(const ScratchDir& dir, pid_t child) {
    struct stat st {};
    for (const auto& name : namesIn(dir.root().string())) {
        if (name.rfind(".f.txt.", 0) == 0 && ::stat(dir.path(name).c_str(), &st) == 0) {
            return st.st_size;
        }
    }
    const std::string unnamed = dir.root().string() + "/#";
    const std::string fds = "/proc/" + std::to_string(child) + "/fd";
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(fds, ec)) {
        const std::string link = fs::read_symlink(fd.path(), ec).string();
        if (!ec && link.rfind(unnamed, 0) == 0 && ::stat(fd.path().c_str(), &st) == 0) {
            return st.st_size;
        }
    }
    return -1;
}

TEST(KilledSave, LeavesTheWholeOldOrTheWholeNewFile) {
    ScratchDir dir;
    const std::string target = dir.path("f.txt");
    const std::string old = numberedLines('o', 1 << 20);
    MemoryText text;
    text.replaceText(numberedLines('n', 100 << 20));
    const std::string newText = text.text();
    const auto full = static_cast<off_t>(newText.size());

    struct Moment {
        const char* what;
        std::function<bool(off_t)> reached;
        bool oldFileOnly;  // the rename cannot have happened yet
    } moments[] = {
        {"first bytes written", [](off_t size) { return size > 0; }, true},
        {"half written", [&](off_t size) { return size >= full / 2; }, true},
        {"all written, syncing or renaming", [&](off_t size) { return size == full; }, false},
    };
    const bool unnamedFiles =
        textcore::FileDescriptor(::open(dir.root().c_str(), O_TMPFILE | O_WRONLY, 0600)).get() >= 0;
    std::vector<std::string> leftovers;
    for (const auto& m : moments) {
        SCOPED_TRACE(m.what);
        for (const auto& name : leftovers) {
            fs::remove(dir.path(name));  // so that the next save's temporary file is the one seen
        }
        writeFile(target, old);
        const pid_t pid = ::fork();
        if (pid == 0) {
            saveToFile(text, target);
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        bool killed = false;
        bool reaped = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!reaped && std::chrono::steady_clock::now() < deadline) {
            if (m.reached(temporarySize(dir, pid))) {
                killed = ::kill(pid, SIGKILL) == 0;
                break;
            }
            reaped = ::waitpid(pid, nullptr, WNOHANG) == pid;  // the save ended before the moment
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (!reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        EXPECT_TRUE(killed) << "the moment to kill was never seen";

        const std::string now = readFile(target);
        if (m.oldFileOnly) {
            EXPECT_TRUE(now == old) << "size now " << now.size();
        } else {
            EXPECT_TRUE(now == old || now == newText) << "size now " << now.size();
        }
        // The temporary file has no name while it is written, so a kill then leaves nothing.
        // It gets one just before it replaces the target: a kill in that instant, or on a file
        // system without unnamed files, may leave that one hidden file, nothing else.
        leftovers = namesIn(dir.root().string());
        std::erase(leftovers, "f.txt");
        EXPECT_LE(leftovers.size(), m.oldFileOnly && unnamedFiles ? 0u : 1u);
        for (const auto& name : leftovers) {
            EXPECT_EQ(name.rfind(".f.txt.", 0), 0u) << name;
        }
    }
    // A later save does not mind the leftover, and leaves it alone.
    MemoryText small;
    small.replaceText("after the kills");
    saveToFile(small, target);
    EXPECT_EQ(readFile(target), "after the kills");
    EXPECT_EQ(dir.entries(), 1 + leftovers.size());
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

TEST(ChangedBehindTheEditor, TheSaveStillWritesTheWholeEditorText) {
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
