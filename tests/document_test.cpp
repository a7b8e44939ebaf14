// The document under a text box: bytes, lines, pieces, edits and their undo history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document.h"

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
    doc.erase(doc.length() - 1, doc.length(), Document::Undo::Typing);  // backspace
    doc.closeUndoStep();
    doc.insert(0, "A", Document::Undo::Typing);
    EXPECT_EQ(doc.text(), "Axhell");

    auto r = doc.undo();
    EXPECT_EQ(doc.text(), "xhell");
    EXPECT_EQ(r.from, 0u);
    EXPECT_EQ(r.to, 0u);
    doc.undo();
    EXPECT_EQ(doc.text(), "x");
    EXPECT_FALSE(doc.canUndo());
    r = doc.redo();
    EXPECT_EQ(doc.text(), "xhell");
    EXPECT_EQ(r.to, 5u);
    doc.insert(5, "o");
    EXPECT_FALSE(doc.canRedo()) << "a new edit forgets what was undone";
    doc.replaceAll("new");
    EXPECT_FALSE(doc.canUndo());
}
