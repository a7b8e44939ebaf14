// The save point of a document's undo history: whether the text is the one last loaded or
// saved.
#include <gtest/gtest.h>

#include "document.h"

using textcore::Document;

TEST(SavePoint, UndoAndRedoBackToTheSavedStateCountAsUnchanged) {
    Document doc;
    EXPECT_FALSE(doc.isModified()) << "an empty new document";
    doc.replaceAll("saved");
    EXPECT_FALSE(doc.isModified()) << "a new text";
    doc.insert(5, "!", Document::Undo::Typing);
    EXPECT_TRUE(doc.isModified());
    doc.undo();
    EXPECT_FALSE(doc.isModified());
    doc.redo();
    EXPECT_TRUE(doc.isModified());

    // Saved in the middle of typing: typing on is a step of its own, so undo comes back
    // to exactly the saved text.
    doc.markClean();
    EXPECT_FALSE(doc.isModified());
    doc.insert(6, "?", Document::Undo::Typing);
    EXPECT_TRUE(doc.isModified());
    doc.undo();
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(doc.text(), "saved!");
    // Undone past the save point and redone to it.
    doc.undo();
    EXPECT_TRUE(doc.isModified());
    doc.redo();
    EXPECT_FALSE(doc.isModified());

    // Undone past it and edited otherwise: the saved state cannot come back.
    doc.undo();
    doc.insert(0, "x");
    doc.undo();
    EXPECT_EQ(doc.text(), "saved");
    EXPECT_TRUE(doc.isModified());
    doc.redo();
    EXPECT_TRUE(doc.isModified());
}

TEST(SavePoint, MarkModifiedHoldsUntilTheNextSaveOrNewText) {
    Document doc;
    doc.replaceAll("recovered");
    doc.markModified();
    EXPECT_TRUE(doc.isModified());
    doc.insert(0, "a");
    doc.undo();
    EXPECT_TRUE(doc.isModified()) << "no state of a never saved text is the saved one";
    doc.markClean();
    EXPECT_FALSE(doc.isModified());
    doc.markModified();
    doc.replaceAll("loaded");
    EXPECT_FALSE(doc.isModified());
}
