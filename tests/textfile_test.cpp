// Loading and saving text files, in a scratch folder per test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "child_process.h"
#include "editortext.h"
#include "error_of.h"
#include "errors.h"
#include "linebreaks.h"
#include "scratch_dir.h"
#include "textfile.h"

using namespace std::string_literals;
using textcore::loadFromFile;
using textcore::MemoryText;
using textcore::saveToFile;

namespace {

// Runs loads and saves against real files and checks the bytes, permission bits and folder entries
// they leave, as well as the text in the box. A refusal is checked by its exact message, which
// errorOf hands back as a string, and by what must have stayed unchanged. Steps that alter or
// measure a whole process, such as a file-size limit, dropped privileges or peak memory, run in a
// child that answers with one string for the parent to compare. The last tests change the source
// while it is being read, first with a traced child and then with a thread that writes into a
// pipe.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// GoogleTest builds a new fixture object for each test, so neither files, text nor the store
// counter carry over from one to the next.
class TextFile : public ::testing::Test {
  protected:
    ScratchDir dir;
    MemoryText text;
};

// In counting order LF (10) and CR (13) have two other bytes between them, so each is a lone break
// and grows to CR LF: 256 + 2 = 258. For that reason the file is compared with the box's text and
// not with `all`.
TEST_F(TextFile, EveryByteValueSurvivesASaveAndALoad) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    text.replaceText(all);
    saveToFile(text, dir.path("all.bin"));
    EXPECT_EQ(dir.read("all.bin"), text.text());

    MemoryText again;
    loadFromFile(again, dir.path("all.bin"));
    EXPECT_EQ(again.text(), text.text());
    EXPECT_EQ(again.length(), 258u) << "the lone LF and CR each gain one byte";
}

// A save writes the text as the box holds it, so loading and saving an LF file changes it on disk:
// 13 bytes become 15 here. A file that has CR LF already comes back byte for byte.
TEST_F(TextFile, LfBreaksLoadAsCrLfAndSaveOneByteLongerEach) {
    dir.write("unix.txt", "one\ntwo\nthree");
    loadFromFile(text, dir.path("unix.txt"));
    EXPECT_EQ(text.text(), "one\r\ntwo\r\nthree");
    saveToFile(text, dir.path("unix.txt"));
    EXPECT_EQ(dir.read("unix.txt"), "one\r\ntwo\r\nthree");
    dir.write("ends.txt", "x\r\n");
    loadFromFile(text, dir.path("ends.txt"));
    saveToFile(text, dir.path("ends.txt"));
    EXPECT_EQ(dir.read("ends.txt"), "x\r\n");
}

// An empty file must still replace the old text, and saving an empty text must still create the
// file although there is no byte to write.
TEST_F(TextFile, EmptyFilesAndEmptyTexts) {
    text.replaceText("old");
    dir.write("empty.txt", "");
    loadFromFile(text, dir.path("empty.txt"));
    EXPECT_EQ(text.text(), "");
    saveToFile(text, dir.path("new.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir.path("new.txt")));
    EXPECT_EQ(std::filesystem::file_size(dir.path("new.txt")), 0u);
}

// One zero byte is the last of the file, so any step that took the text for a C string would cut
// it short.
TEST_F(TextFile, ZeroBytesAreKeptWholeThroughLoadAndSave) {
    const std::string bytes = "head\0tail\r\nmore\0"s;
    dir.write("zero.bin", bytes);
    loadFromFile(text, dir.path("zero.bin"));
    EXPECT_EQ(text.text(), bytes);
    saveToFile(text, dir.path("zero.bin"));
    EXPECT_EQ(dir.read("zero.bin"), bytes);
}

// The two files differ in their bytes but not once normalised, so the second load must not count
// as a new text.
TEST_F(TextFile, LoadingTheSameTextAgainChangesNothing) {
    dir.write("a.txt", "a\nb");
    loadFromFile(text, dir.path("a.txt"));
    dir.write("b.txt", "a\r\nb");
    loadFromFile(text, dir.path("b.txt"));
    EXPECT_EQ(text.stores(), 1);
}

// Each name fails for a different reason, and the text must be the same after every one. The FIFO
// has no writer, so a plain blocking open would wait for one, and /dev/zero never ends; both have
// to be refused without being read.
TEST_F(TextFile, FilesThatCannotBeLoadedLeaveTheTextAlone) {
    dir.write("locked.txt", "x");
    std::filesystem::create_directory(dir.path("folder"));
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir.path("nowhere"), dir.path("dangling"));
    // An flock belongs to the open file and not to the process, so this descriptor conflicts with
    // the one the load opens even though both are in the same process.
    const int holder = ::open(dir.path("locked.txt").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    struct Case {
        std::string name;
        std::string message;
    } cases[] = {
        {"", "Cannot open file \"\". No such file or directory"},
        {dir.path("missing.txt"),
         "Cannot open file \"" + dir.path("missing.txt") + "\". No such file or directory"},
        {dir.path("folder"), "Cannot open file \"" + dir.path("folder") + "\". Is a directory"},
        {dir.path("fifo"), "Cannot open file \"" + dir.path("fifo") + "\". Invalid argument"},
        {"/dev/zero", "Cannot open file \"/dev/zero\". Invalid argument"},
        {dir.path("dangling"),
         "Cannot open file \"" + dir.path("dangling") + "\". No such file or directory"},
        {dir.path("locked.txt"),
         "Cannot open file \"" + dir.path("locked.txt") + "\". Device or resource busy"},
    };
    text.replaceText("kept");
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf<textcore::FileOpenError>([&] { loadFromFile(text, c.name); }), c.message);
        EXPECT_EQ(text.text(), "kept");
    }
    ::close(holder);
    // The counterpart to the refusal: the same file loads once the descriptor is closed, so it was
    // the lock that stood in the way.
    loadFromFile(text, dir.path("locked.txt"));
    EXPECT_EQ(text.text(), "x") << "the lock is gone with its holder";
}

TEST_F(TextFile, RelativeNamesAreShownAbsolute) {
    const auto cwd = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back before the check. By then
    // the message is a finished string and no longer depends on the folder.
    std::filesystem::current_path(dir.root());
    const std::string message =
        errorOf<textcore::FileOpenError>([&] { loadFromFile(text, "nope.txt"); });
    std::filesystem::current_path(cwd);
    EXPECT_EQ(message,
              "Cannot open file \"" + dir.path("nope.txt") + "\". No such file or directory");
}

TEST_F(TextFile, AFileBeyondTheCapacityIsRefusedBeforeItIsRead) {
    MemoryText small(16);
    small.replaceText("kept");
    const std::string big = dir.path("big.bin");
    // Sparse: 64 GiB on paper, nothing on disk. Reading it first would exhaust memory.
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
        // Sets the size without writing any data. The cast comes before the shift because 64 << 30
        // does not fit in an int.
        ASSERT_EQ(::ftruncate(fd, off_t{64} << 30), 0);
        ::close(fd);
    }
    EXPECT_EQ(errorOf<textcore::InvalidOperation>([&] { loadFromFile(small, big); }),
              "Text exceeds memo capacity");
    dir.write("grows.txt", "1234567\n1234567\n");  // 16 bytes, 18 once normalised
    // This file passes a check of its size alone, since 16 is just the capacity; it is the two
    // added CR bytes that make it too long.
    EXPECT_THROW(loadFromFile(small, dir.path("grows.txt")), textcore::InvalidOperation);
    EXPECT_EQ(small.text(), "kept");
}

// The process's memory in KiB, as /proc/self/status reports it under `field`.
// A file that fits the capacity but whose lone LF line breaks take it beyond once each is
// CR LF: refused from a count, before a normalised copy is built, so the refused load holds
// no more than the file's bytes (the peak resident memory of the loading child is measured;
// a sanitizer build adds an eighth for its shadow memory).
TEST_F(TextFile, ATextThatNormalisingTakesBeyondTheCapacityIsRefusedWithinTheFileSize) {
    constexpr std::size_t kSize = 32 << 20;
    std::string lines;
    lines.reserve(kSize);
    while (lines.size() < kSize) {
        // Each line is 64 bytes, which divides 32 MiB exactly: the file has just the size of the
        // capacity and 524288 lone LFs. Normalised it would need 34078720 bytes against the
        // 33554432 allowed.
        lines.append(63, 'x').append(1, '\n');
    }
    dir.write("lf.txt", lines);
    lines = std::string();
    const std::string answer = inChild([&] {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the reset takes effect before the first measurement.
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        // What the child already holds, so that only the growth caused by the load is judged.
        const std::size_t before = memoryKiB("VmRSS");
        MemoryText box(kSize);
        box.replaceText("kept");
        const std::string error =
            errorOf<textcore::InvalidOperation>([&] { loadFromFile(box, dir.path("lf.txt")); });
        const std::size_t peak = memoryKiB("VmHWM");
        // The allowance is 32 + 8 + 4 = 44 MiB, or 45056 KiB: room for the file's bytes but not
        // for a second copy of them. A `before` of 0 means that nothing was measured and must not
        // pass as a success.
        return error + " | " + box.text() + " | " +
               (before > 0 && peak - before <= (kSize + kSize / 4 + (4 << 20)) / 1024
                    ? "within the file size"
                    : std::to_string(peak - before) + " KiB more");
    });
    EXPECT_EQ(answer, "Text exceeds memo capacity | kept | within the file size");
}

// The new text is shorter than the old one, so a file written over without being cut would show
// its old tail. The mode is set with chmod because the umask could take bits from a mode given at
// creation.
TEST_F(TextFile, SaveReplacesAFileAndKeepsItsPermissions) {
    dir.write("f.txt", "old contents that are longer");
    ASSERT_EQ(::chmod(dir.path("f.txt").c_str(), 0640), 0);
    text.replaceText("new");
    saveToFile(text, dir.path("f.txt"));
    EXPECT_EQ(dir.read("f.txt"), "new");
    EXPECT_EQ(modeOf(dir.path("f.txt")), 0640u);
    EXPECT_EQ(dir.entries(), 1u) << "no temporary file left behind";
}

// The link's target is relative, so it must be resolved from the folder of the link and not from
// the current one. The link itself has to stay a link.
TEST_F(TextFile, SaveThroughASymbolicLinkReplacesItsTarget) {
    std::filesystem::create_directory(dir.path("real"));
    dir.write("real/f.txt", "old");
    std::filesystem::create_symlink("real/f.txt", dir.path("link.txt"));
    text.replaceText("new");
    saveToFile(text, dir.path("link.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.txt")));
    EXPECT_EQ(dir.read("real/f.txt"), "new");

    // The target does not exist yet. A load through such a link fails, but a save creates the file
    // the link points to.
    std::filesystem::create_symlink("real/later.txt", dir.path("dangling.txt"));
    saveToFile(text, dir.path("dangling.txt"));
    EXPECT_EQ(dir.read("real/later.txt"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("dangling.txt")));
}

// One case for each way a name can fail: no name, no folder, a folder, a FIFO, a plain file used
// as a folder, and a name of 300 bytes where Linux file systems commonly allow 255.
TEST_F(TextFile, NamesThatCannotBeCreatedRaiseTheCreateMessage) {
    std::filesystem::create_directory(dir.path("folder"));
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    dir.write("plain", "p");
    struct Case {
        std::string name;
        std::string message;
    } cases[] = {
        {"", "Cannot create file \"\". No such file or directory"},
        {dir.path("no/such/f.txt"),
         "Cannot create file \"" + dir.path("no/such/f.txt") + "\". No such file or directory"},
        {dir.path("folder"), "Cannot create file \"" + dir.path("folder") + "\". Is a directory"},
        {dir.path("fifo"), "Cannot create file \"" + dir.path("fifo") + "\". Invalid argument"},
        {dir.path("plain/f.txt"),
         "Cannot create file \"" + dir.path("plain/f.txt") + "\". Not a directory"},
        {dir.path(std::string(300, 'n')),
         "Cannot create file \"" + dir.path(std::string(300, 'n')) + "\". File name too long"},
    };
    text.replaceText("text");
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf<textcore::FileCreateError>([&] { saveToFile(text, c.name); }), c.message);
    }
    EXPECT_EQ(dir.read("plain"), "p");
    // The three entries are the folder, the FIFO and the plain file made above.
    EXPECT_EQ(dir.entries(), 3u) << "no temporary file left behind";
}

// A shared lock lets other shared locks through, so the refusal shows that a save asks for the
// file to itself.
TEST_F(TextFile, AFileLockedByAnotherWriterIsNotReplaced) {
    dir.write("f.txt", "old");
    const int holder = ::open(dir.path("f.txt").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_SH), 0);
    text.replaceText("new");
    EXPECT_EQ(errorOf<textcore::FileCreateError>([&] { saveToFile(text, dir.path("f.txt")); }),
              "Cannot create file \"" + dir.path("f.txt") + "\". Device or resource busy");
    ::close(holder);
    EXPECT_EQ(dir.read("f.txt"), "old");
}

TEST_F(TextFile, AWriteThatFailsLeavesTheOldFileWhole) {
    dir.write("f.txt", "the old file");
    ASSERT_EQ(::chmod(dir.path("f.txt").c_str(), 0604), 0);
    const std::string answer = inChild([&] {
        // The file-size limit makes the disk "full" after 100 bytes for this child only.
        ::signal(SIGXFSZ, SIG_IGN);
        // Beyond the limit the kernel sends SIGXFSZ, which would end the child; as it is ignored,
        // write fails with an error instead. Of the 10000 bytes the first 100 may still be
        // written, so the failure can come in the middle of the save, when a partly written file
        // exists.
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        MemoryText big;
        big.replaceText(std::string(10000, 'x'));
        return errorOf<textcore::WriteError>([&] { saveToFile(big, dir.path("f.txt")); });
    });
    EXPECT_EQ(answer, "Stream write error");
    EXPECT_EQ(dir.read("f.txt"), "the old file");
    EXPECT_EQ(modeOf(dir.path("f.txt")), 0604u);
    EXPECT_EQ(dir.entries(), 1u) << "no temporary file left behind";
}

// The file alone refuses: its folder may be written, so only the check on the file itself
// stands between the user and a replaced read-only file. A new name in a folder the user may
// not write is refused by the folder.
TEST_F(TextFile, NoWritePermissionRaisesTheCreateMessage) {
    namespace fs = std::filesystem;
    // The two folders separate the two refusals: in the first anyone may create files but the file
    // is read-only, while in the second only the owner may create any. The modes are set with
    // chmod, free of the umask, and the scratch folder is opened so that the other user can reach
    // them.
    fs::create_directory(dir.path("open"));
    fs::create_directory(dir.path("closed"));
    dir.write("open/mine.txt", "old");
    ::chmod(dir.path("open/mine.txt").c_str(), 0444);
    ::chmod(dir.path("open").c_str(), 0777);
    ::chmod(dir.path("closed").c_str(), 0755);
    ::chmod(dir.root().c_str(), 0755);
    // Root passes over permission bits, so the saves must run as an ordinary user. The change is
    // made in a child because the test process still needs its own rights afterwards.
    const std::string answer = inChild([&] {
        if (!becomeNobody()) {
            return std::string("cannot drop privileges");
        }
        MemoryText t;
        t.replaceText("new");
        // Both messages travel in the child's single answer, parted by a bar.
        return errorOf<textcore::FileCreateError>(
                   [&] { saveToFile(t, dir.path("open/mine.txt")); }) +
               "|" + errorOf<textcore::FileCreateError>([&] {
                   saveToFile(t, dir.path("closed/other.txt"));
               });
    });
    if (answer == "cannot drop privileges") {
        GTEST_SKIP() << "this machine does not let root become an unprivileged user";
    }
    EXPECT_EQ(answer, "Cannot create file \"" + dir.path("open/mine.txt") +
                          "\". Permission denied|" + "Cannot create file \"" +
                          dir.path("closed/other.txt") + "\". Permission denied");
    EXPECT_EQ(dir.read("open/mine.txt"), "old");
    // This folder would have accepted a temporary file, so the count of one shows that none was
    // left there.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path("open")), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(dir.path("closed")));
}

// Files under /proc report size 0 yet have content; a load reads to the end whatever the
// size said, and checks the capacity as the bytes come.
TEST_F(TextFile, AFileThatReportsNoSizeLoadsWhole) {
    for (const char* name : {"/proc/version", "/proc/self/mountinfo"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::stat(name, &st), 0);
        // Holds the test to its premise: if the kernel gave a real size here, the load would no
        // longer be tried on a file that reports none.
        ASSERT_EQ(st.st_size, 0);
        loadFromFile(text, name);
        // A second, independent read gives the expected bytes. It is normalised before the
        // comparison because these files use lone LFs.
        std::ifstream in(name, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(text.text(), textcore::normalizeLineBreaks(bytes));
    }
    MemoryText small(16);
    small.replaceText("kept");
    EXPECT_EQ(errorOf<textcore::InvalidOperation>([&] { loadFromFile(small, "/proc/version"); }),
              "Text exceeds memo capacity");
    EXPECT_EQ(small.text(), "kept");
}

// A file that grows after its size was taken: the loading child is traced and held at its
// flock call, which comes after the size and before the first read, while the test appends.
TEST_F(TextFile, BytesAppendedDuringTheLoadAreRead) {
#if defined(__x86_64__)
    const std::string file = dir.path("grows.txt");
    dir.write("grows.txt", "first\n");
    // The child sends its loaded text back through this pipe, as its memory is not shared with the
    // test.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(answer[0]);
        // Stays the answer when tracing is refused, which lets the parent skip the test instead of
        // failing it.
        std::string loaded = "not traced";
        // The child stops itself here, so the parent can set its options before the load makes its
        // first call.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 && ::raise(SIGSTOP) == 0) {
            try {
                MemoryText t;
                loadFromFile(t, file);
                loaded = t.text();
            } catch (const std::exception& e) {
                loaded = e.what();
            }
        }
        (void)::write(answer[1], loaded.data(), loaded.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    int status = 0;
    bool appended = false;
    // Waits for the child's own SIGSTOP. If tracing was refused the child has exited instead, and
    // the loop is passed over.
    if (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        // The signal to hand to the child when it goes on; 0 stands for none, which also swallows
        // the SIGSTOP that began the trace.
        int deliver = 0;
        while (::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) == 0 &&
               ::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
            // PTRACE_O_TRACESYSGOOD marks system-call stops with the 0x80 bit, which tells them
            // from a real SIGTRAP. Any other signal is kept and delivered when the child next goes
            // on.
            deliver = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
            user_regs_struct registers{};
            // orig_rax holds the number of the call. The first stop that matches is the entry of
            // flock, so the child has not yet taken the lock when the bytes are added.
            if (deliver == 0 && ::ptrace(PTRACE_GETREGS, pid, nullptr, &registers) == 0 &&
                registers.orig_rax == SYS_flock) {
                // The temporary stream closes at the end of the statement, so the bytes are in the
                // file before the child is let go.
                std::ofstream(file, std::ios::binary | std::ios::app) << "second\n";
                appended = true;
                ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
                break;
            }
        }
    }
    std::string loaded;
    char buffer[256];
    // The parent has closed its own write end, so read returns 0 once the child has exited; with
    // that end open the loop would wait for ever.
    for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) {
        loaded.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(answer[0]);
    ::waitpid(pid, &status, 0);
    if (loaded == "not traced") {
        GTEST_SKIP() << "this machine does not let a test trace its child";
    }
    // Without this check, a load that never called flock would show up only as a missing second
    // line.
    EXPECT_TRUE(appended) << "the load never took its lock";
    EXPECT_EQ(loaded, "first\r\nsecond\r\n");
#else
    GTEST_SKIP() << "the trace reads the system call from x86-64 registers";
#endif
}

// A source that goes on after its reported size: the bytes that come later are read too, and
// one that never ends is refused once it passes the capacity instead of eating memory.
TEST(ReadToEnd, ReadsWhatComesAfterTheReportedSizeAndStopsAtTheCapacity) {
    // The endless writer goes on after the read end is closed. SIGPIPE would then end the whole
    // test program; ignored, it leaves write to return -1, which ends the writer's loop.
    const auto oldPipeHandler = ::signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* what;
        std::size_t capacity;
        bool endless;
    } cases[] = {{"grows while read", 1 << 20, false}, {"never ends", 1 << 20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::string first(1000, 'a');
        // The writer needs a thread of its own because a pipe holds only a limited amount: written
        // from the reading thread, it would fill up and block before anyone read from it.
        std::thread writer([&] {
            (void)::write(fds[1], first.data(), first.size());
            // Leaves the pipe empty for a while after the 1000 reported bytes. The read has to
            // wait there, since only a closed write end means the end of the source.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string more(4096, 'b');
            for (int i = 0; i < 100 || c.endless; ++i) {
                if (::write(fds[1], more.data(), more.size()) < 0) {
                    break;  // the reader is gone
                }
            }
            ::close(fds[1]);
        });
        MemoryText limit(c.capacity);
        std::string read;
        const std::string error = errorOf<textcore::InvalidOperation>(
            [&] { read = textcore::readToEnd(fds[0], "pipe", first.size(), limit); });
        ::close(fds[0]);
        // The read end must be closed before this join: the endless writer may be blocked on a
        // full pipe, and only losing its reader wakes it.
        writer.join();
        if (c.endless) {
            EXPECT_EQ(error, "Text exceeds memo capacity");
        } else {
            EXPECT_EQ(error, "");
            // 100 blocks of 4096 bytes make 409600, and with the first 1000 the total is 410600,
            // well below the capacity of 1048576.
            EXPECT_EQ(read, first + std::string(409600, 'b'));
        }
    }
    ::signal(SIGPIPE, oldPipeHandler);
}

}  // namespace
