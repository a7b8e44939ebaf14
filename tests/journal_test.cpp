// The recovery journal: its records read back, a journal cut short or damaged gives back
// every complete record, its files are private and never shared, it stays small, and a
// process killed while typing leaves exactly the typed text behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "document.h"
#include "full_disk.h"
#include "journal.h"
#include "scratch_dir.h"

using namespace textcore;

namespace {

JournalBase fileBase(const Document& doc, const std::string& name) {
    JournalBase base;
    base.open = {name, true, identityOf(name)};
    base.fromFile = true;
    base.fileName = name;
    base.identity = identityOf(name).value_or(FileIdentity{});
    base.length = doc.length();
    base.hash = hashOf(doc);
    base.codePage = "UTF-8";
    return base;
}

// Feeds every edit of DOC to JOURNAL, as the main window does.
void journalEdits(Document& doc, Journal& journal, const OpenNameState& open = {}) {
    doc.addListener([&doc, &journal, open](const DocumentChange& change) {
        journal.edit(
            doc, change, [&open] { return open; }, "UTF-8");
    });
}

// What a user does to a text: types, corrects, pastes, undoes. The same every time, so a
// test can do it twice and compare.
void typeInto(Document& doc, bool paced) {
    std::size_t caret = doc.length() / 2;
    const std::string words = "Набранный текст, ещё не сохранённый.\r\n";
    for (int round = 0; round < 3; ++round) {
        for (char c : words) {
            doc.insert(caret++, std::string(1, c), Document::Undo::Typing);
            if (paced && c == ' ') {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        }
        doc.erase(caret - 3, caret, Document::Undo::Typing);  // Backspace three times
        caret -= 3;
        const std::string pasted = std::string("<pasted\0bytes>", 14) + std::to_string(round);
        doc.replace(0, 2, pasted);
        caret += pasted.size() - 2;
    }
    doc.undo();
    doc.erase(doc.length() - 1, doc.length());
}

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// A journal read back as a start reads it, through its bytes: the last base with its own
// text, and the edits after it as the replay hands them out; `fits` when the replay took
// them.
struct ReadBack {
    bool valid = false;
    bool damaged = false;
    bool fits = false;
    JournalBase base;
    std::vector<JournalEdit> edits;
};

ReadBack readBack(const JournalBytes& bytes) {
    ReadBack back;
    const JournalContents contents = readJournal(bytes);
    back.valid = contents.valid;
    back.damaged = contents.damaged;
    back.base = contents.base;
    EXPECT_TRUE(readJournalText(bytes, contents, back.base.text));
    back.fits =
        replayJournal(bytes, contents, [&](const JournalEdit& e) { back.edits.push_back(e); });
    return back;
}

ReadBack readBack(std::string_view bytes) {
    return readBack(journalBytesOf(bytes));
}

void replay(Document& doc, const std::vector<JournalEdit>& edits) {
    for (const JournalEdit& e : edits) {
        doc.replace(e.at, e.at + e.removed, e.inserted);
    }
}

}  // namespace

TEST(JournalRecords, ReadBackAndReplayOntoTheText) {
    Document doc;
    doc.replaceAll("line one\r\nline two\r\n");
    JournalBase base;
    base.open = {"/a/b.txt", true, FileIdentity{1, 2, 3, 4, 5}};
    base.fromFile = true;
    base.fileName = "/a/c.txt";
    base.identity = {6, 7, 8, 9, 10};
    base.length = doc.length();
    base.hash = hashOf(doc);
    base.codePage = "windows-1251";
    const std::vector<JournalEdit> edits = {
        {0, 4, "LINE"}, {20, 0, std::string("\0\xff end", 6)}, {8, 2, ""}};
    std::string bytes = journalMagic() + encodeBase(base);
    for (const auto& edit : edits) {
        bytes += encodeEdit(edit);
    }
    const OpenNameState renamed{"/a/new.txt", false, std::nullopt};
    bytes += encodeOpenName(renamed);

    const ReadBack back = readBack(bytes);
    ASSERT_TRUE(back.valid);
    EXPECT_FALSE(back.damaged);
    EXPECT_TRUE(back.fits);
    EXPECT_EQ(back.edits, edits);
    JournalBase expected = base;
    expected.open = renamed;
    EXPECT_EQ(back.base, expected);

    replay(doc, back.edits);
    EXPECT_EQ(doc.text(), std::string("LINE oneline two\r\n\0\xff end", 24));
    // Edits that do not fit the text they would meet apply none at all.
    JournalBase three;
    three.text = "abc";
    const ReadBack unfit = readBack(journalMagic() + encodeBase(three) + encodeEdit({0, 1, "x"}) +
                                    encodeEdit({5, 1, ""}));
    EXPECT_TRUE(unfit.valid);
    EXPECT_FALSE(unfit.fits);
    EXPECT_TRUE(unfit.edits.empty());
    // A new base starts the edits afresh.
    const ReadBack rebased = readBack(bytes + encodeBase(JournalBase{}));
    EXPECT_TRUE(rebased.edits.empty());
    EXPECT_EQ(rebased.base, JournalBase{});
}

// An edit larger than a replay's piece comes back in pieces that make the same text, and a
// journal of a large text is read through without being held: the base's text and the edits
// are read from their place in it.
TEST(JournalRecords, ALargeEditComesBackInPiecesThatMakeTheSameText) {
    JournalBase base;
    base.text = "start end";
    std::string pasted(kReplayPiece * 2 + 5, 'p');
    for (std::size_t i = 0; i < pasted.size(); i += 4093) {
        pasted[i] = static_cast<char>('a' + i % 26);
    }
    const std::string bytes =
        journalMagic() + encodeBase(base) + encodeEdit({6, 3, pasted}) + encodeEdit({0, 1, "S"});
    const ReadBack back = readBack(bytes);
    ASSERT_TRUE(back.fits);
    EXPECT_EQ(back.edits.size(), 4u);
    Document doc;
    doc.replaceAll(back.base.text);
    replay(doc, back.edits);
    EXPECT_TRUE(doc.equals("Start " + pasted));
}

TEST(JournalRecords, ACutOrDamagedJournalGivesBackEveryCompleteRecord) {
    const std::string start =
        journalMagic() +
        encodeBase(JournalBase{{"/f.txt", false, {}}, false, "", {}, 0, 0, "whole text", "UTF-8"});
    const std::string head = start + encodeEdit({0, 0, "first "}) + encodeEdit({5, 3, ""});
    const std::string last = encodeEdit({2, 1, "the last edit"});
    const std::string whole = head + last;
    const std::vector<JournalEdit> kept = {{0, 0, "first "}, {5, 3, ""}};
    for (std::size_t cut = head.size(); cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const ReadBack back = readBack(std::string_view(whole).substr(0, cut));
        EXPECT_TRUE(back.valid);
        EXPECT_EQ(back.edits, kept);
        EXPECT_EQ(back.damaged, cut > head.size());
    }
    EXPECT_EQ(readBack(whole).edits.size(), 3u);
    // Any byte of the last record changed (a sector half written): that record is dropped.
    for (std::size_t at = head.size(); at < whole.size(); ++at) {
        std::string damaged = whole;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        const ReadBack back = readBack(damaged);
        EXPECT_EQ(back.edits, kept) << at;
        EXPECT_TRUE(back.damaged) << at;
    }
    // Earlier cuts never crash, and give back a prefix of the edits or nothing.
    for (std::size_t cut = 0; cut < head.size(); ++cut) {
        const ReadBack back = readBack(std::string_view(whole).substr(0, cut));
        EXPECT_EQ(back.valid, cut >= start.size()) << cut;
        ASSERT_LE(back.edits.size(), kept.size());
        EXPECT_TRUE(std::equal(back.edits.begin(), back.edits.end(), kept.begin())) << cut;
    }
}

class JournalFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_STATE_HOME", dir.path("state").c_str(), 1);
        folder = journalFolder();
        ASSERT_EQ(folder, dir.path("state/felm"));
    }
    void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().string());
        }
        return names;
    }
    ScratchDir dir;
    std::string folder;
};

TEST_F(JournalFiles, ArePrivateLockedWhileTheirProcessLivesAndRemovedOnDiscard) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(dir.path("state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "made on the way, private too";
    // A folder someone opened up is made private again.
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(journalFolder(), folder);
    ::stat(folder.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const mode_t oldMask = ::umask(0);  // a careless umask must not open the files up
    Document doc;
    Journal journal(folder);
    journal.reset({});
    journalEdits(doc, journal);
    journal.flush();
    EXPECT_TRUE(files().empty()) << "no file before the first edit";
    doc.insert(0, "typed");
    journal.flush();
    ::umask(oldMask);
    ASSERT_EQ(files().size(), 1u);
    const std::string path = journal.path();
    EXPECT_EQ(files()[0], path);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(findOrphanJournal(folder)) << "its process is alive";

    // A second process's journal never shares the file.
    Document other;
    Journal second(folder);
    second.reset({});
    journalEdits(other, second);
    other.insert(0, "other");
    second.flush();
    EXPECT_EQ(files().size(), 2u);
    EXPECT_NE(second.path(), path);
    second.discard();

    journal.discard();
    EXPECT_TRUE(files().empty());
}

// A journal someone else put into the folder while it was open to others (or a second name
// of one of the user's files) names a file of the user's with its identity as it is now:
// offered, "Да" and "Сохранить" would write that person's text over it without a question.
// Only a file this program could have written is taken: the user's own, 0600, one link,
// the file itself and not a link to it.
TEST_F(JournalFiles, APlantedJournalIsNeverOffered) {
    JournalBase base;
    base.open = {dir.path("bashrc"), true, FileIdentity{1, 2, 3, 4, 5}};
    base.text = "planted";
    base.length = base.text.size();
    const std::string bytes = journalMagic() + encodeBase(base);
    const std::string planted = folder + "/planted.journal";
    const std::string outside = dir.path("outside.journal");
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        std::function<void()> plant;
        bool offered;
    } cases[] = {
        {"the user's own, 0600, one link", [&] { dir.write("state/felm/planted.journal", bytes); },
         true},
        {"a second link",
         [&] {
             dir.write("outside.journal", bytes);
             ::chmod(outside.c_str(), 0600);
             ASSERT_EQ(::link(outside.c_str(), planted.c_str()), 0);
         },
         false},
        {"mode 0664",
         [&] {
             dir.write("state/felm/planted.journal", bytes);
             ::chmod(planted.c_str(), 0664);
         },
         false},
        {"a link to a journal",
         [&] {
             dir.write("outside.journal", bytes);
             ::chmod(outside.c_str(), 0600);
             std::filesystem::create_symlink(outside, planted);
         },
         false},
        {"another user's (root only)",
         [&] {
             dir.write("state/felm/planted.journal", bytes);
             ::chmod(planted.c_str(), 0600);
             if (root) {
                 ASSERT_EQ(::chown(planted.c_str(), 65533, 65533), 0);
             }
         },
         !root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(planted.c_str());
        ::unlink(outside.c_str());
        const mode_t oldMask = ::umask(077);
        c.plant();
        ::umask(oldMask);
        const std::optional<OrphanJournal> found = findOrphanJournal(folder);
        EXPECT_EQ(found.has_value(), c.offered);
        if (found) {
            EXPECT_EQ(found->contents.base.open, base.open);
        }
    }
    ::unlink(planted.c_str());
    if (!root) {
        GTEST_SKIP() << "a journal owned by another user needs root to be made";
    }
}

TEST_F(JournalFiles, StaysNoLargerThanTheTextAndStillRestoresIt) {
    dir.write("f.txt", std::string(1000, 'x'));
    Document doc;
    doc.replaceAll(std::string(1000, 'x'));
    Journal journal(folder);
    journal.reset(fileBase(doc, dir.path("f.txt")));
    journalEdits(doc, journal);
    std::uintmax_t largest = 0;
    for (int i = 0; i < 12000; ++i) {
        const std::size_t at = (static_cast<std::size_t>(i) * 7919) % (doc.length() + 1);
        if (i % 3 == 2) {
            doc.erase(at, std::min(doc.length(), at + 1), Document::Undo::Typing);
        } else {
            doc.insert(at, "ab", Document::Undo::Typing);
        }
        if (i % 1000 == 999) {
            journal.flush();
            largest = std::max(largest, std::filesystem::file_size(journal.path()));
        }
    }
    journal.flush();
    EXPECT_LE(largest, std::max<std::uintmax_t>(doc.length(), Journal::kCompactionFloor) + 4096);
    const ReadBack back = readBack(readFile(journal.path()));
    ASSERT_TRUE(back.valid);
    EXPECT_FALSE(back.base.fromFile) << "compacted into the text itself";
    ASSERT_TRUE(back.fits);
    Document restored;
    restored.replaceAll(back.base.text);
    replay(restored, back.edits);
    EXPECT_TRUE(restored.equals(doc.text()));
    journal.discard();
}

// The journals' folder fills while the user types, then has room again, and later the
// process dies: a record cut short by the full disk must not end the journal before the
// edits written after room came back. The cut is taken off again at once, nothing is added
// behind an edit that is missing, and the text is written whole as soon as there is room;
// the window is told when the text stops being protected and when it is again.
TEST_F(JournalFiles, AFullDiskLeavesNoCutRecordAndEveryEditWrittenAfterComesBack) {
    full_disk::folder = folder;
    Document doc;
    doc.replaceAll("Начало.\r\n");
    Journal journal(folder);
    journal.setWriteCall(&full_disk::write);
    std::mutex toldMutex;
    std::vector<bool> told;
    journal.onProtectionChanged([&](bool protecting) {
        std::lock_guard lock(toldMutex);
        told.push_back(protecting);
    });
    JournalBase base;
    base.text = doc.text();
    base.length = base.text.size();
    journal.reset(base);
    journalEdits(doc, journal);
    const auto typeWords = [&](int from, int to, std::chrono::milliseconds pause) {
        for (int i = from; i < to; ++i) {
            doc.insert(doc.length(), "слово" + std::to_string(i) + " ", Document::Undo::Typing);
            journal.flush();
            std::this_thread::sleep_for(pause);
        }
    };
    const auto rebuilt = [&] {
        const ReadBack back = readBack(readFile(journal.path()));
        EXPECT_TRUE(back.valid);
        EXPECT_FALSE(back.damaged) << "a record cut short stayed in the journal";
        EXPECT_TRUE(back.fits);
        Document restored;
        restored.replaceAll(back.base.fromFile ? std::string() : back.base.text);
        replay(restored, back.edits);
        return restored.text();
    };

    typeWords(0, 10, {});
    const std::string before = doc.text();
    const auto size = std::filesystem::file_size(journal.path());
    EXPECT_TRUE(journal.protecting());
    full_disk::fill();
    typeWords(10, 20, {});
    EXPECT_FALSE(journal.protecting());
    EXPECT_EQ(std::filesystem::file_size(journal.path()), size) << "cut back to its last record";
    EXPECT_EQ(rebuilt(), before);
    EXPECT_EQ(files().size(), 1u) << "no journal half written to replace it";

    // Room again: within the retry interval the text is written whole, and the edits after
    // that follow it.
    full_disk::makeRoom();
    typeWords(20, 30, Journal::kRetryInterval / 6);
    EXPECT_TRUE(journal.protecting());
    EXPECT_EQ(rebuilt(), doc.text());
    EXPECT_EQ(files().size(), 1u);
    {
        std::lock_guard lock(toldMutex);
        EXPECT_EQ(told, (std::vector<bool>{false, true})) << "told once each way";
    }
    journal.discard();
}

// A journal is rebuilt in about the memory of the text it rebuilds: read through in pieces,
// neither it nor its base's text nor an edit ever held twice. A 48 MiB journal (a 32 MiB
// text, a 16 MiB paste, scattered typing) is found, read and replayed into a document in a
// child whose peak resident memory is measured: at most the rebuilt text, a quarter of it
// (the sanitizers' shadow memory is an eighth) and 16 MiB. Reading the journal whole and
// then its records took three times the text; a 1 GB journal was killed in 4 GiB.
TEST_F(JournalFiles, ALargeJournalIsRebuiltInAboutTheMemoryOfItsText) {
    constexpr std::size_t kText = 32 << 20;
    constexpr std::size_t kPaste = 16 << 20;
    {
        JournalBase base;
        base.text.assign(kText, 'x');
        for (std::size_t i = 80; i < kText; i += 81) {
            base.text[i] = '\n';
        }
        base.length = kText;
        std::ofstream out(folder + "/large.journal", std::ios::binary);
        out << journalMagic() << encodeBase(base);
        out << encodeEdit({kText / 2, 0, std::string(kPaste, 'p')});
        for (std::uint64_t i = 0; i < 200; ++i) {
            out << encodeEdit({i * 100000, 1, "typed"});
        }
    }
    ::chmod((folder + "/large.journal").c_str(), 0600);
    const std::string answer = inChild([&] {
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::size_t before = memoryKiB("VmRSS");
        std::optional<OrphanJournal> orphan = findOrphanJournal(folder);
        if (!orphan) {
            return std::string("no journal found");
        }
        const JournalBytes bytes = journalBytesOf(orphan->lock.get());
        std::string text;
        Document doc;
        if (!readJournalText(bytes, orphan->contents, text)) {
            return std::string("no text");
        }
        doc.replaceAll(std::move(text));
        if (!replayJournal(bytes, orphan->contents, [&](const JournalEdit& e) {
                doc.replace(e.at, e.at + e.removed, e.inserted);
            })) {
            return std::string("not replayed");
        }
        const std::size_t peak = memoryKiB("VmHWM") - before;
        const std::size_t rebuilt = doc.length() / 1024;
        return std::to_string(doc.length()) + " bytes, " +
               (peak <= rebuilt + rebuilt / 4 + (16 << 10)
                    ? std::string("within the text's memory")
                    : std::to_string(peak) + " KiB at the peak for " + std::to_string(rebuilt) +
                          " KiB of text");
    });
    EXPECT_EQ(answer,
              std::to_string(kText + kPaste + 200 * 4) + " bytes, within the text's memory");
}

// A large paste is journalled straight from the document: the journal's share of the
// paste's peak memory is a constant, not copies of the pasted text (three of them: 954 MB for
// a paste of 500 MB). Two children paste 32 MiB into a text, one with a journal and one
// without; the journal's child may use at most 4 MiB more at its peak, and its journal gives
// the text back.
TEST_F(JournalFiles, ALargePasteCostsTheJournalNoCopyOfIt) {
    constexpr std::size_t kPaste = 32 << 20;
    const auto pasteCosts = [&](bool journalled) {
        return inChild([&] {
            std::string pasted(kPaste, 'p');
            for (std::size_t i = 0; i < kPaste; i += 4099) {
                pasted[i] = static_cast<char>('a' + i % 26);
            }
            Document doc;
            doc.replaceAll("typed before the paste");
            std::optional<Journal> journal;
            if (journalled) {
                journal.emplace(folder);
                journal->reset({});
                journalEdits(doc, *journal);
                doc.insert(0, "x");
                journal->flush();
            }
            std::ofstream("/proc/self/clear_refs") << "5";
            const std::size_t before = memoryKiB("VmRSS");
            doc.insert(5, pasted);
            const std::size_t peak = memoryKiB("VmHWM") - before;
            if (journalled) {
                journal->flush();
                const ReadBack back = readBack(readFile(journal->path()));
                Document restored;
                restored.replaceAll(back.base.text);
                replay(restored, back.edits);
                if (!back.fits || !restored.equals(doc.text())) {
                    return std::string("the journal does not give the text back");
                }
                journal->discard();
            }
            return std::to_string(peak);
        });
    };
    const std::string without = pasteCosts(false);
    const std::string with = pasteCosts(true);
    ASSERT_FALSE(without.empty());
    ASSERT_FALSE(with.empty());
    ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(with[0]))) << with;
    EXPECT_LE(std::stoul(with), std::stoul(without) + (4 << 10))
        << "KiB at the peak with the journal, against " << without << " without";
}

// Types into a text in a child process, which is then killed: a new start finds its
// journal (its process is gone) and restores exactly the typed text.
void killedWhileTyping(const std::string& folder, const std::string& file) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        Document doc;
        Journal journal(folder);
        if (file.empty()) {
            journal.reset({});
        } else {
            doc.replaceAll(readFile(file));
            journal.reset(fileBase(doc, file));
        }
        journalEdits(doc, journal, {file, true, identityOf(file)});
        typeInto(doc, true);
        (void)!::write(ready[1], "t", 1);
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // At most about a second of typing may be lost; after that second, nothing is.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    Document expected;
    Document restored;
    std::optional<OrphanJournal> orphan = findOrphanJournal(folder);
    ASSERT_TRUE(orphan);
    const JournalBase& base = orphan->contents.base;
    const JournalBytes bytes = journalBytesOf(orphan->lock.get());
    if (file.empty()) {
        EXPECT_FALSE(base.fromFile);
        std::string text;
        ASSERT_TRUE(readJournalText(bytes, orphan->contents, text));
        restored.replaceAll(std::move(text));
    } else {
        std::string bytes = readFile(file);
        expected.replaceAll(bytes);
        restored.replaceAll(std::move(bytes));
        ASSERT_TRUE(base.fromFile);
        EXPECT_EQ(base.fileName, file);
        EXPECT_EQ(base.identity, identityOf(file).value());
        EXPECT_EQ(base.length, restored.length());
        EXPECT_EQ(base.hash, hashOf(restored));
        EXPECT_EQ(base.open.name, file);
    }
    typeInto(expected, false);
    ASSERT_TRUE(replayJournal(bytes, orphan->contents, [&](const JournalEdit& e) {
        restored.replace(e.at, e.at + e.removed, e.inserted);
    }));
    EXPECT_EQ(restored.length(), expected.length());
    EXPECT_EQ(hashOf(restored), hashOf(expected));
    EXPECT_EQ(restored.text(0, 4096), expected.text(0, 4096));
    ::unlink(orphan->path.c_str());
}

TEST_F(JournalFiles, AProcessKilledAfterTypingIntoAnEmptyBoxLeavesTheTypedText) {
    killedWhileTyping(folder, "");
}

TEST_F(JournalFiles, AProcessKilledAfterTypingIntoA100MBFileLeavesTheTypedText) {
    const std::string file = dir.path("large.txt");
    {
        std::string chunk;
        while (chunk.size() < (std::size_t{1} << 20)) {
            chunk += static_cast<char>('a' + chunk.size() % 26);
            chunk += chunk.size() % 101 == 0 ? "\r\n" : "";
        }
        chunk.resize(std::size_t{1} << 20);
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 100; ++i) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
    killedWhileTyping(folder, file);
}
