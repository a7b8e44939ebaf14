// The document under a text box: bytes, lines, pieces, edits and their undo history.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "document.h"
#include "filedescriptor.h"
#include "filetext.h"
#include "linebreaks.h"
#include "plain_document.h"
#include "scratch_dir.h"

using textcore::Document;

TEST(Document, LinesEndAfterTheirLineFeed) {
    Document doc;
    EXPECT_EQ(doc.lineCount(), 1u);
    doc.replaceAll("ab\r\ncd\r\n\r\nx");
    ASSERT_EQ(doc.lineCount(), 4u);
    const std::vector<std::size_t> starts{0, 4, 8, 10, 11};
    for (std::size_t line = 0; line <= 4; ++line) {
        EXPECT_EQ(doc.lineStart(line), starts[line]) << line;
    }
    for (std::size_t offset = 0; offset <= doc.length(); ++offset) {
        const std::size_t line = doc.lineOf(offset);
        EXPECT_LE(doc.lineStart(line), offset);
        EXPECT_TRUE(offset < doc.lineStart(line + 1) || line + 1 == doc.lineCount()) << offset;
    }
}

TEST(Document, EditsKeepBytesAndLinesAndReportWhatChanged) {
    Document doc;
    std::vector<textcore::DocumentChange> seen;
    doc.addListener([&](const textcore::DocumentChange& c) { seen.push_back(c); });
    doc.replaceAll(std::string("one\r\ntwo\0\xff", 10));
    doc.insert(3, "!\r\n");
    doc.erase(0, 1);
    doc.replace(1, 2, "NE");
    EXPECT_EQ(doc.text(), std::string("nNE!\r\n\r\ntwo\0\xff", 13));
    EXPECT_EQ(doc.lineCount(), 3u);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].at, 3u);
    EXPECT_EQ(seen[1].inserted, 3u);
    EXPECT_EQ(seen[3].removed, 1u);
    EXPECT_EQ(seen[3].inserted, 2u);
    EXPECT_EQ(doc.find("two"), 8u);
    EXPECT_EQ(doc.find("\r\n", 5), 6u);
    EXPECT_EQ(doc.find("absent"), Document::npos);
    EXPECT_EQ(doc.find(""), Document::npos);
    std::string joined;
    doc.forEachPiece(2, 12, [&](std::string_view piece) {
        joined += piece;
        return true;
    });
    EXPECT_EQ(joined, doc.text(2, 12));
}

TEST(Document, TypingIsUndoneAsOneStepAndAReplacementStartsANewHistory) {
    Document doc;
    doc.replaceAll("x");
    for (char c : std::string("hello")) {
        doc.insert(doc.length(), std::string(1, c), Document::Undo::Typing);
    }
    // Deleting after typing is a step of its own, and a run of deletions is one.
    doc.erase(doc.length() - 1, doc.length(), Document::Undo::Typing);  // backspace
    doc.erase(doc.length() - 1, doc.length(), Document::Undo::Typing);
    doc.closeUndoStep();
    doc.insert(0, "A", Document::Undo::Typing);
    EXPECT_EQ(doc.text(), "Axhel");

    auto r = doc.undo();
    EXPECT_EQ(doc.text(), "xhel");
    EXPECT_EQ(r.from, 0u);
    EXPECT_EQ(r.to, 0u);
    doc.undo();
    EXPECT_EQ(doc.text(), "xhello");
    doc.undo();
    EXPECT_EQ(doc.text(), "x");
    EXPECT_FALSE(doc.canUndo());
    r = doc.redo();
    EXPECT_EQ(doc.text(), "xhello");
    EXPECT_EQ(r.to, 6u);
    doc.insert(6, "!", Document::Undo::Typing);
    EXPECT_FALSE(doc.canRedo()) << "a new edit forgets what was undone";
    doc.insert(7, "?", Document::Undo::Typing);
    doc.undo();
    EXPECT_EQ(doc.text(), "xhello") << "typed on after a redo, but \"A\" was typed since";
    doc.replaceAll("new");
    EXPECT_FALSE(doc.canUndo());
}

// A move is two edits that undo and redo as one step, whatever came before it.
TEST(Document, JoinedEditsUndoAsOneStep) {
    Document doc(3);
    doc.replaceAll("one two three");
    doc.insert(0, ">", Document::Undo::Typing);
    doc.erase(5, 9);                                           // " two" leaves
    doc.insert(doc.length(), " two", Document::Undo::Joined);  // and goes to the end
    EXPECT_EQ(doc.text(), ">one three two");
    const auto r = doc.undo();
    EXPECT_EQ(doc.text(), ">one two three");
    EXPECT_EQ(r.to, 9u);
    doc.undo();
    EXPECT_EQ(doc.text(), "one two three");
    doc.redo();
    doc.redo();
    EXPECT_EQ(doc.text(), ">one three two");
}

// An undone or redone step reaches the views as one change for each run of edits that
// touch: a thousand deletions come back as one insertion, laid out once; the two ends of a
// move stay two changes, each told while the text is as it left it.
TEST(Document, AStepIsToldAsOneChangeForEachRunOfTouchingEdits) {
    using Change = std::tuple<std::size_t, std::size_t, std::size_t, std::string>;
    struct Case {
        const char* name;
        std::function<void(Document&)> edit;
        std::vector<Change> undone;  // at, removed, inserted, the inserted bytes
        std::vector<Change> redone;
    };
    const auto keys = [](bool backspace, int count) {
        return [=](Document& doc) {
            for (int i = 0; i < count; ++i) {
                const std::size_t at = backspace ? 10 - static_cast<std::size_t>(i) - 1 : 2;
                doc.erase(at, at + 1, Document::Undo::Typing);
            }
        };
    };
    const std::vector<Case> cases = {
        {"Delete", keys(false, 6), {{2, 0, 6, "23456\xd0"}}, {{2, 6, 0, ""}}},
        {"Backspace", keys(true, 6), {{4, 0, 6, "456\xd0\xb6x"}}, {{4, 6, 0, ""}}},
        {"move",
         [](Document& doc) {
             doc.erase(1, 3);
             doc.insert(10, "12", Document::Undo::Joined);
         },
         {{10, 2, 0, ""}, {1, 0, 2, "12"}},
         {{1, 2, 0, ""}, {10, 0, 2, "12"}}},
    };
    for (const Case& c : cases) {
        Document doc(3);
        doc.replaceAll("0123456\xd0\xb6xyz");
        c.edit(doc);
        std::vector<Change> told;
        doc.addListener([&](const textcore::DocumentChange& change) {
            told.emplace_back(change.at, change.removed, change.inserted,
                              doc.text(change.at, change.at + change.inserted));
        });
        doc.undo();
        EXPECT_EQ(doc.text(), "0123456\xd0\xb6xyz") << c.name;
        EXPECT_EQ(told, c.undone) << c.name;
        told.clear();
        doc.redo();
        EXPECT_EQ(told, c.redone) << c.name;
    }
}

// Tiny blocks put block boundaries everywhere: inside CR LF, inside patterns, inside edits,
// inside the units of a wide line feed. Seeds 2 to 4 take some texts from a file, which is
// changed under them now and then.
TEST(Document, RandomEditsUndoAndRedoMatchThePlainDocument) {
    ScratchDir dir;
    for (const std::size_t blockSize : {2u, 3u, 8u, 64u}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            DocumentSession session(blockSize);
            if (seed >= 2) {
                session.file = dir.path("kept.txt");
                session.fileCache = seed == 2 ? 1024 : 0;
            }
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> byte(0, 255);
            for (int step = 0; step < 300; ++step) {
                const std::string fault =
                    randomStep(session, [&] { return static_cast<std::uint8_t>(byte(random)); });
                ASSERT_EQ(fault, "") << "block " << blockSize << ", seed " << seed << ", step "
                                     << step << ", text size " << session.model.text().size();
            }
        }
    }
}

TEST(Document, LineBreaksAndMatchesAcrossBlockBoundaries) {
    Document doc(4);
    doc.replaceAll("abc\r\ndef");  // blocks "abc\r" and "\ndef"
    EXPECT_EQ(doc.spanAt(3).bytes, "abc\r");
    EXPECT_EQ(doc.lineCount(), 2u);
    EXPECT_EQ(doc.lineStart(1), 5u);
    EXPECT_EQ(doc.lineOf(4), 0u);
    EXPECT_EQ(doc.lineOf(5), 1u);
    EXPECT_EQ(doc.find("\r\n"), 3u);
    EXPECT_EQ(doc.find("c\r\nd"), 2u);
    doc.erase(3, 4);  // the CR goes, the LF stays at the start of its block
    EXPECT_EQ(doc.text(), "abc\ndef");
    EXPECT_EQ(doc.lineStart(1), 4u);
    doc.undo();
    EXPECT_EQ(doc.text(), "abc\r\ndef");

    // Every placement of patterns shorter and longer than a block, in a filler that keeps
    // almost matching them.
    for (const std::string pattern : {"ab", "aab", "aaaab", "aaaaaaaaaab", "ba\r\nba"}) {
        for (std::size_t at = 0; at < 24; ++at) {
            std::string text(24, 'a');
            text.replace(at, pattern.size(), pattern);
            text.resize(24 + pattern.size(), 'a');
            PlainDocument model;
            model.replaceAll(text);
            Document blocks(3);
            blocks.replaceAll(text);
            for (std::size_t from = 0; from <= text.size(); ++from) {
                ASSERT_EQ(blocks.find(pattern, from), model.find(pattern, from))
                    << pattern << " at " << at << " from " << from;
            }
        }
    }
}

// A line feed of UTF-16 or UTF-32 ends a line only where it stands as a unit of the text:
// not where its bytes lie inside other units, not across two of them, not cut off at the end.
// Blocks of a few bytes put their boundaries inside units, at every phase.
TEST(Document, WideLineFeedsEndLinesOnlyWhereTheyStandAsUnits) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string unit;
        std::string text;
        std::vector<std::size_t> starts;
    };
    const std::vector<Case> cases = {
        {"UTF-16 LE: Њ (0A 04) and U+0A00 (00 0A) hold the byte 0A",
         "\n\0"s,
         "\x0a\x04\x00\x0a"
         "A\0\n\0"
         "B\0"s,
         {0, 8}},
        {"UTF-16 LE: 0A 00 at an odd offset", "\n\0"s, "\0\n\0A\n\0\n"s, {0, 6}},
        {"UTF-16 LE: a text of odd length ends in a cut unit", "\n\0"s, "\n\0A\0\n"s, {0, 2}},
        {"UTF-16 BE", "\0\n"s, "\x04\x0a\x0a\0\0\n\0\n"s, {0, 6, 8}},
        {"UTF-32 LE: 0A 00 00 00 across two units",
         "\n\0\0\0"s,
         "\n\0\0\0"
         "x\n\0\0"
         "\0\0\0\0"
         "\n\0\0\0"
         "\n\0\0"s,
         {0, 4, 16}},
        {"UTF-32 BE",
         "\0\0\0\n"s,
         "\0\0\0\n"
         "\0\0\0\0"
         "\n\0\0\0"
         "\n\0\0\0\n"s,
         {0, 4}},
        {"one byte: every LF", "\n"s, "\x0a\x04\n\0"s, {0, 1, 3}},
    };
    for (const Case& c : cases) {
        PlainDocument model;
        model.replaceAll(c.text);
        model.setLineFeed(c.unit);
        std::vector<std::size_t> starts{0};
        for (const std::size_t at : model.lineFeeds()) {
            starts.push_back(at + c.unit.size());
        }
        ASSERT_EQ(starts, c.starts) << c.name << ": the model";
        for (const std::size_t blockSize : {2u, 3u, 4u, 5u, 7u, 64u}) {
            // The line feed set before the text is loaded and after it.
            for (const bool first : {true, false}) {
                Document doc(blockSize);
                if (first) {
                    doc.setLineFeed(c.unit);
                }
                doc.replaceAll(c.text);
                doc.setLineFeed(c.unit);
                EXPECT_EQ(differences(doc, model), "") << c.name << ", blocks of " << blockSize;
            }
        }
    }
}

// One text, the line feed switched back and forth, and edits in between: an edit of odd
// length moves every unit behind it by half a unit, typing goes on after a cut unit at the
// end, and undo and redo put blocks back that were sliced at other phases.
TEST(Document, SwitchingTheLineFeedAndEditingKeepTheLinesOfThePlainDocument) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += std::string("\x0a\x04", 2) + (i % 3 == 0 ? std::string("\n\0", 2) : "") +
                std::string("\x00\x0a", 2) + (i % 5 == 0 ? std::string("\0\n", 2) : "");
    }
    text += '\n';  // odd length
    const std::vector<std::string_view> units = {{"\n\0", 2},     {"\n", 1},   {"\0\n", 2},
                                                 {"\n\0\0\0", 4}, {"\n\0", 2}, {"\0\0\0\n", 4}};
    // The edits are made with the line feed of UTF-16 LE or UTF-32 BE, then the lines are
    // compared with that one and with all others.
    for (const auto& [blockSize, editUnit] :
         {std::pair{2u, units[0]}, std::pair{5u, units[5]}, std::pair{16u, units[0]},
          std::pair{256u, units[5]}}) {
        DocumentSession s(blockSize);
        s.doc.setLineFeed(editUnit);
        s.model.setLineFeed(editUnit);
        s.doc.replaceAll(text);
        s.model.replaceAll(text);
        const auto check = [&](const std::string& what) {
            ASSERT_EQ(differences(s.doc, s.model), "") << what << ", blocks of " << blockSize;
            for (const std::string_view unit : units) {
                s.doc.setLineFeed(unit);
                s.model.setLineFeed(unit);
                ASSERT_EQ(differences(s.doc, s.model), "")
                    << what << ", then a line feed of " << unit.size() << " bytes, blocks of "
                    << blockSize;
            }
            s.doc.setLineFeed(editUnit);
            s.model.setLineFeed(editUnit);
        };
        const auto edit = [&](std::size_t from, std::size_t to, std::string_view bytes,
                              Document::Undo how = Document::Undo::Step) {
            s.doc.replace(from, to, bytes, how);
            s.model.replace(from, to, bytes, how);
        };
        check("loaded");
        edit(7, 7, "x");
        check("one byte inserted");
        edit(0, 3, "");
        check("three bytes erased at the start");
        const std::size_t end = s.model.text().size();
        edit(end, end, std::string("\0\n\0", 3), Document::Undo::Typing);
        edit(end + 3, end + 3, std::string("\0\0\n", 3), Document::Undo::Typing);
        check("typed after a cut unit");
        edit(10, 200, std::string("\n\0\0\0\n", 5));
        check("a replacement");
        for (int i = 0; i < 4; ++i) {
            s.doc.undo();
            s.model.undo();
            check("undone " + std::to_string(i + 1));
        }
        for (int i = 0; i < 4; ++i) {
            s.doc.redo();
            s.model.redo();
            check("redone " + std::to_string(i + 1));
        }
    }
}

// Blocks of megabytes: the vector scans count a million units in one go, and only those at
// their place.
TEST(Document, AMegabyteOfWideLineFeedsIsCountedWhole) {
    for (const std::string_view unit :
         {std::string_view("\n\0", 2), std::string_view("\0\0\0\n", 4)}) {
        const std::size_t units = (std::size_t{1} << 21) / unit.size() + 3;
        std::string text;
        for (std::size_t i = 0; i < units; ++i) {
            text += unit;
        }
        Document doc(std::size_t{4} << 20);
        doc.setLineFeed(unit);
        doc.replaceAll(text);
        EXPECT_EQ(doc.lineCount(), units + 1);
        EXPECT_EQ(doc.lineStart(units - 1), text.size() - unit.size());
        EXPECT_EQ(doc.lineOf(text.size() - 1), units - 1);
        doc.insert(0, "x");  // now none is at its place
        EXPECT_EQ(doc.lineCount(), 1u) << unit.size();
        doc.setLineFeed("\n");
        EXPECT_EQ(doc.lineCount(), units + 1);
        doc.undo();
        doc.setLineFeed(unit);
        EXPECT_EQ(doc.lineCount(), units + 1);
    }
}

// Deleting a line break is an undo step of its own, in the width of the line feed: "\n\0"
// at an even offset is one in UTF-16 LE, and not in UTF-16 BE, where Backspace over it
// joins the deletion before.
TEST(Document, DeletingAWideLineFeedIsAStepOfItsOwn) {
    for (const bool littleEndian : {true, false}) {
        Document doc(3);
        doc.setLineFeed(littleEndian ? std::string_view("\n\0", 2) : std::string_view("\0\n", 2));
        const std::string text("a\0\n\0b\0", 6);
        doc.replaceAll(text);
        doc.erase(4, 6, Document::Undo::Typing);  // Backspace over "b", then over "\n"
        doc.erase(2, 4, Document::Undo::Typing);
        doc.undo();
        EXPECT_EQ(doc.text(), littleEndian ? text.substr(0, 4) : text)
            << (littleEndian ? "LE" : "BE");
    }
}

// The loaded bytes are the document's own storage: a large deletion keeps them, and its undo
// puts the very same bytes back rather than a copy.
TEST(Document, LoadedBytesStayInPlaceThroughDeletionAndUndo) {
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    const std::string copy = text;
    const char* const storage = text.data();
    Document doc(4096);
    doc.replaceAll(std::move(text));
    EXPECT_EQ(doc.spanAt(0).bytes.data(), storage);
    const std::size_t n = doc.length();
    const std::size_t lines = doc.lineCount();

    doc.erase(100, n - 100);
    EXPECT_EQ(doc.length(), 200u);
    doc.insert(150, "x");
    doc.undo();
    doc.undo();
    EXPECT_TRUE(doc.equals(copy));
    EXPECT_EQ(doc.lineCount(), lines);
    EXPECT_EQ(doc.spanAt(n / 2).bytes.data(), storage + doc.spanAt(n / 2).start)
        << "the undo copied the deleted bytes";
    doc.redo();
    EXPECT_EQ(doc.text(), copy.substr(0, 100) + copy.substr(n - 100));
    doc.undo();
    EXPECT_TRUE(doc.equals(copy));
}

// A text kept in its file reads as the file's bytes with their line breaks made CR LF,
// whatever the blocks cut (between a CR and its LF, behind a lone CR), however few of the
// blocks the cache holds, and edits and their undo go on over it as over any text.
TEST(Document, ATextKeptInItsFileIsTheFileWithItsLineBreaksMadeCrLf) {
    ScratchDir dir;
    const std::string name = dir.path("kept.txt");
    const std::vector<std::string> files{
        "",
        "one line, no break",
        "lf\nlf\n\nend",
        "crlf\r\ncrlf\r\n\r\n",
        "cr\rcr\r\rend\r",
        std::string("mixed\r\n\n\r\r\n\n\r\0\xff\xd0\xb6\r", 19),
        "\n\r\n\r\r\n\n\n\r",
    };
    for (const std::size_t blockSize : {2u, 3u, 5u, 4096u}) {
        for (const std::size_t cache : {std::size_t{0}, std::size_t{1} << 20}) {
            for (const std::string& bytes : files) {
                dir.write("kept.txt", bytes);
                const std::string text = textcore::normalizeLineBreaks(bytes);
                Document doc(blockSize);
                textcore::FileDescriptor fd(::open(name.c_str(), O_RDONLY));
                doc.replaceAllFromFile(fd.get(), name, cache);
                Document plain(blockSize);
                plain.replaceAll(text);
                const std::string what = "block " + std::to_string(blockSize) + ", cache " +
                                         std::to_string(cache) + ", file \"" + bytes + "\"";
                ASSERT_EQ(doc.text(), text) << what;
                ASSERT_EQ(doc.lineCount(), plain.lineCount()) << what;
                for (std::size_t line = 0; line <= doc.lineCount(); ++line) {
                    EXPECT_EQ(doc.lineStart(line), plain.lineStart(line)) << what;
                }
                for (std::size_t at = 0; at <= text.size(); ++at) {
                    EXPECT_EQ(doc.lineOf(at), plain.lineOf(at)) << what << ", at " << at;
                }
                doc.insert(text.size() / 2, "\r\nnew\r\n");
                doc.erase(0, std::min<std::size_t>(3, doc.length()));
                doc.undo();
                doc.undo();
                EXPECT_EQ(doc.text(), text) << what;
                doc.setLineFeed(std::string_view("\n\0", 2));
                plain.setLineFeed(std::string_view("\n\0", 2));
                EXPECT_EQ(doc.lineCount(), plain.lineCount()) << what;
            }
        }
    }
}

// Another program changes the file under the text: what was read stays, what was not can no
// longer be read and says so, and nothing of the new bytes ever shows in the text.
TEST(Document, AFileChangedUnderItsTextIsNeverReadIntoIt) {
    ScratchDir dir;
    const std::string name = dir.path("kept.txt");
    std::string bytes;
    for (int i = 0; i < 200; ++i) {
        bytes += "line " + std::to_string(i) + "\n";
    }
    const std::string text = textcore::normalizeLineBreaks(bytes);
    const std::vector<std::function<void()>> changes{
        [&] { std::ofstream(name, std::ios::app) << "appended\n"; },
        [&] { ASSERT_EQ(::truncate(name.c_str(), 100), 0); },
        [&] {
            // Rewritten in place at the same size. Its modification time is set a second on,
            // as a file system with coarse times may not move it within a test.
            struct stat st {};
            ASSERT_EQ(::stat(name.c_str(), &st), 0);
            std::fstream(name, std::ios::in | std::ios::out | std::ios::binary)
                << std::string(bytes.size(), 'Z');
            const struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
        },
    };
    for (std::size_t c = 0; c < changes.size(); ++c) {
        dir.write("kept.txt", bytes);
        Document doc(64);
        {
            textcore::FileDescriptor fd(::open(name.c_str(), O_RDONLY));
            doc.replaceAllFromFile(fd.get(), name, 0);
        }
        EXPECT_EQ(doc.text(0, 100), text.substr(0, 100));  // read, and held
        doc.insert(0, "typed ");
        changes[c]();
        EXPECT_THROW(doc.text(), textcore::FileChangedError) << c;
        EXPECT_THROW(doc.find("line 199"), textcore::FileChangedError) << c;
        EXPECT_EQ(doc.text(0, 106), "typed " + text.substr(0, 100)) << c;
        EXPECT_EQ(doc.length(), text.size() + 6) << c;
        doc.erase(0, 6);
        doc.undo();
        EXPECT_EQ(doc.text(0, 10), "typed line") << c;
    }
}
