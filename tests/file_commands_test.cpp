// The file commands through the menu where a load failed: Save must not replace a file the
// user never saw, yet still creates a file at a name where there is none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTest>

#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Unit1.h"
#include "child_process.h"
#include "filedescriptor.h"
#include "kernel_setting.h"
#include "modal.h"
#include "progress.h"
#include "scratch_dir.h"

namespace {

class FileCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        Form1->mmo1->replaceText("text of another file");
        Form1->dlgOpen1.FileName.clear();
    }
    // Open through the menu; returns what the error box said.
    std::string open(const std::string& name) {
        std::string said;
        chooseFile(name, [&] { said = errorBoxOf([] { Form1->N3->trigger(); }).text; });
        return said;
    }
    std::string save() {
        return errorBoxOf([] { Form1->N9->trigger(); }).text;
    }
    // Save As through the menu; returns what the error box said.
    std::string saveAs(const std::string& name) {
        std::string said;
        chooseFile(name, [&] { said = errorBoxOf([] { Form1->N2->trigger(); }).text; });
        return said;
    }
    ScratchDir dir;
};

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST_F(FileCommands, SaveDoesNotReplaceAFileWhoseLoadFailed) {
    const std::string locked = dir.path("locked.txt");
    dir.write("locked.txt", "another program's text\r\n");
    {
        textcore::FileDescriptor holder(::open(locked.c_str(), O_RDONLY));
        ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
        EXPECT_EQ(open(locked), "Cannot open file \"" + locked + "\". Device or resource busy.");
    }
    // The other program is gone; the box still holds a text that has nothing to do with it.
    EXPECT_EQ(save(), "Cannot create file \"" + locked + "\". File exists.");
    EXPECT_EQ(dir.read("locked.txt"), "another program's text\r\n");

    // Beyond the box's capacity on paper, nothing on disk.
    const std::string big = dir.path("big.txt");
    dir.write("big.txt", "head");
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(TMemo::kCapacity) + 1), 0);
    const struct stat before = statOf(big);
    EXPECT_EQ(open(big), "Text exceeds memo capacity.");
    EXPECT_EQ(save(), "Cannot create file \"" + big + "\". File exists.");
    const struct stat after = statOf(big);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    std::string head(5, 'x');
    std::ifstream(big, std::ios::binary).read(head.data(), 5);
    EXPECT_EQ(head, std::string("head") + '\0');
    EXPECT_EQ(Form1->mmo1->text(), "text of another file");
    EXPECT_EQ(dir.entries(), 2u) << "nothing written beside them";
}

TEST_F(FileCommands, ANameForAMissingFileStillCreatesIt) {
    const std::string name = dir.path("new.txt");
    EXPECT_EQ(open(name), "Cannot open file \"" + name + "\". No such file or directory.");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(dir.read("new.txt"), "text of another file");
    Form1->mmo1->replaceText("second save");
    EXPECT_EQ(save(), "") << "saved to by this run, so it may be replaced";
    EXPECT_EQ(dir.read("new.txt"), "second save");

    // Should another program create the file between the failed open and the save, it stays.
    const std::string late = dir.path("late.txt");
    EXPECT_NE(open(late), "");
    dir.write("late.txt", "theirs");
    EXPECT_EQ(save(), "Cannot create file \"" + late + "\". File exists.");
    EXPECT_EQ(dir.read("late.txt"), "theirs");
}

TEST_F(FileCommands, AFileSeenByLoadOrSaveAsMayBeReplaced) {
    const std::string name = dir.path("seen.txt");
    dir.write("seen.txt", "seen");
    EXPECT_EQ(open(name), "");
    Form1->mmo1->replaceText("edited");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(dir.read("seen.txt"), "edited");

    // A failed load forgets it; Save As to that very name shows it again.
    textcore::FileDescriptor holder(::open(name.c_str(), O_RDONLY));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
    EXPECT_NE(open(name), "");
    holder.reset();
    EXPECT_EQ(save(), "Cannot create file \"" + name + "\". File exists.");
    chooseFile(name, [] { Form1->N2->trigger(); });
    Form1->mmo1->replaceText("after save as");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(dir.read("seen.txt"), "after save as");
}

// A save long enough for its progress box (shown at once here): the box cannot be closed
// halfway, the file keeps its old bytes while the new ones are written, and then holds the
// whole editor text.
TEST_F(FileCommands, ALongSaveShowsItsProgressAndKeepsTheOldFileUntilItIsDone) {
    const std::string name = dir.path("big.txt");
    dir.write("big.txt", "the old text");
    EXPECT_EQ(open(name), "");
    std::string text(2 * textcore::kProgressSlice + 5, 'y');
    text += "\r\nthe end";
    Form1->mmo1->replaceText(text);
    const ProgressDelay immediate(std::chrono::milliseconds(0));
    bool stoppable = true;
    bool stayed = false;
    std::string meanwhile;
    {
        ModalAnswer answer([&](QWidget* box) {
            stoppable = box->findChild<QPushButton*>() != nullptr;
            QTest::keyClick(box, Qt::Key_Escape);
            box->close();
            stayed = box->isVisible();
            meanwhile = dir.read("big.txt");
        });
        Form1->N9->trigger();
        EXPECT_TRUE(answer.answered()) << "no progress box";
    }
    EXPECT_FALSE(stoppable);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(meanwhile, "the old text");
    EXPECT_TRUE(dir.read("big.txt") == text);
    EXPECT_FALSE(Form1->mmo1->Modified());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Save As into a sticky folder anyone may write (as /tmp), where another user (65533) got
// first: a file made there under the name, and a link there to the user's private file. Both
// are refused with the system's message and receive nothing. The link is refused by the
// kernel's link protection, which the test switches on for the while.
TEST_F(FileCommands, SaveAsInASharedFolderGivesAnotherUsersFileAndLinkNothing) {
    ::chmod(dir.root().c_str(), 0755);
    const std::string shared = dir.path("shared");
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    dir.write("thesis.txt", "my thesis");
    ::chmod(dir.path("thesis.txt").c_str(), 0600);
    const std::string letter = shared + "/letter.txt";
    const std::string report = shared + "/report.txt";
    const std::string planted = inChild([&] {
        if (!becomeUser(65533)) {
            return std::string("cannot drop privileges");
        }
        std::ofstream(letter) << "theirs";
        return std::to_string(::chmod(letter.c_str(), 0666)) +
               std::to_string(::symlink(dir.path("thesis.txt").c_str(), report.c_str()));
    });
    if (planted == "cannot drop privileges") {
        GTEST_SKIP() << "this machine does not let root become an unprivileged user";
    }
    ASSERT_EQ(planted, "00");

    EXPECT_EQ(saveAs(letter), "Cannot create file \"" + letter + "\". Permission denied.");
    EXPECT_EQ(dir.read("shared/letter.txt"), "theirs");
    KernelSetting links("protected_symlinks", "1");
    if (!links.set()) {
        GTEST_SKIP() << "the kernel's link protection is off here and may not be switched on ("
                     << links.path() << ")";
    }
    EXPECT_EQ(saveAs(report), "Cannot create file \"" + report + "\". Permission denied.");
    EXPECT_EQ(dir.read("thesis.txt"), "my thesis");
    EXPECT_TRUE(std::filesystem::is_symlink(report));
    EXPECT_EQ(dir.entries(), 2u) << "nothing new beside the thesis";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared),
                            std::filesystem::directory_iterator()),
              2);
}

// Positions beyond 2 GiB: a file larger than that opens, takes a key at its end and saves
// byte for byte. Sparse, so it costs no disk until the save writes it. In the sanitized test
// build its scans of 2 GiB take a minute and a half, so it runs only when FELM_LARGE_TESTS is
// set.
TEST_F(FileCommands, AFileLargerThanTwoGibibytesOpensAndSavesAfterAnEdit) {
    if (std::getenv("FELM_LARGE_TESTS") == nullptr) {
        GTEST_SKIP() << "set FELM_LARGE_TESTS=1 to open and save a file of 2 GiB";
    }
    const std::string name = dir.path("large.txt");
    const off_t size = (off_t{2} << 30) + 10;
    dir.write("large.txt", "head\r\n");
    {
        textcore::FileDescriptor fd(::open(name.c_str(), O_WRONLY));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::pwrite(fd.get(), "tail", 4, size - 4), 4);
    }
    EXPECT_EQ(open(name), "");
    TMemo& memo = *Form1->mmo1;
    ASSERT_EQ(memo.length(), static_cast<std::size_t>(size));
    QTest::keyClick(memo.Engine().widget(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(memo.SelStart(), static_cast<std::size_t>(size));
    QTest::keyClicks(memo.Engine().widget(), "!");
    EXPECT_EQ(save(), "");
    const struct stat saved = statOf(name);
    EXPECT_EQ(saved.st_size, size + 1);
    std::string head(6, 'x');
    std::string end(6, 'x');
    std::string middle(4, 'x');
    {
        textcore::FileDescriptor fd(::open(name.c_str(), O_RDONLY));
        ASSERT_TRUE(fd);
        EXPECT_EQ(::pread(fd.get(), head.data(), 6, 0), 6);
        EXPECT_EQ(::pread(fd.get(), end.data(), 6, size - 5), 6);
        EXPECT_EQ(::pread(fd.get(), middle.data(), 4, off_t{1} << 31), 4);
    }
    EXPECT_EQ(head, "head\r\n");
    EXPECT_EQ(end, std::string("\0tail!", 6));
    EXPECT_EQ(middle, std::string(4, '\0'));
    memo.replaceText("text of another file");  // frees the memory before the next test
}

}  // namespace
