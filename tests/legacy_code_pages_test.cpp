// Files in the legacy Cyrillic code pages through the windows, as a user handles them:
// opened through the menu, typed into, searched with the find window and saved. The bytes
// are never converted; what is typed lands as bytes of the file's code page.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <tuple>
#include <vector>

#include "Unit1.h"
#include "Unit2.h"
#include "iconvert.h"
#include "modal.h"
#include "scratch_dir.h"

namespace {

// A sentence long enough for the code page to be told (short texts: codepage_test).
const std::string kText =
    "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\nПривет, мир!\r\n";

struct FileKind {
    const char* iconvName;
    std::string_view codePage;  // the code page the load must choose
};
// UTF-8 in the middle: each load chooses again.
const FileKind kKinds[] = {
    {"CP1251", "windows-1251"}, {"KOI8-R", "KOI8-R"}, {"UTF-8", "UTF-8"}, {"IBM866", "IBM866"}};

std::string encoded(const std::string& utf8, const char* iconvName) {
    return iconvert(utf8, "UTF-8", iconvName).value_or("");
}

class LegacyCodePages : public ::testing::Test {
  protected:
    void SetUp() override {
        Form1->mmo1->replaceText("");
        Form1->dlgOpen1.FileName.clear();
    }
    void TearDown() override { Form2->close(); }

    // Writes the text in that encoding and opens it through "Файл → Открыть".
    std::string openIn(const char* iconvName, const std::string& text = kText) {
        const std::string bytes = encoded(text, iconvName);
        dir.write("text.txt", bytes);
        std::string said;
        chooseFile(dir.path("text.txt"),
                   [&] { said = errorBoxOf([] { Form1->N3->trigger(); }).text; });
        EXPECT_EQ(said, "");
        return bytes;
    }
    // The items of "Правка → Кодировка" that show a check mark when the user opens it.
    static std::vector<std::string> checkedCodePageItems() {
        Form1->N12->popup(QPoint(0, 0));
        std::vector<std::string> checked;
        for (const QAction* item : Form1->N12->actions()) {
            if (item->isChecked()) {
                checked.push_back(vcl::fromQString(item->text()));
            }
        }
        Form1->N12->hide();
        return checked;
    }
    static void typeText(const QString& text) {
        // QTest::keyClicks takes Latin-1 only; these events carry any text, as a keyboard does.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(Form1->mmo1->Engine().widget(), &press);
        }
    }
    ScratchDir dir;
};

TEST_F(LegacyCodePages, OpenTypeAndSaveKeepTheBytesInTheFilesCodePage) {
    for (const FileKind& kind : kKinds) {
        SCOPED_TRACE(kind.iconvName);
        std::string expected = openIn(kind.iconvName);
        EXPECT_EQ(Form1->mmo1->codePage().name(), kind.codePage);
        QWidget* box = Form1->mmo1->Engine().widget();
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        // "€" has a place in windows-1251 and UTF-8 only; "中" in UTF-8 only.
        for (const char* typed : {"Ёлка", " ", "€", "中", "!"}) {
            typeText(QString::fromUtf8(typed));
            expected += encoded(typed, kind.iconvName);
        }
        EXPECT_EQ(Form1->mmo1->text(), expected);
        EXPECT_EQ(errorBoxOf([] { Form1->N9->trigger(); }).text, "");
        EXPECT_EQ(dir.read("text.txt"), expected);
    }
}

// A file from Windows saved as "Unicode" (UTF-16 with a mark, as Notepad, PowerShell's ">"
// and every .reg export write it), opened and saved at once: the same bytes. Its lone
// break units become CR LF units; no byte 0A or 0D inside another unit is touched.
TEST_F(LegacyCodePages, OpenAndSaveKeepAUtf16FileByteForByte) {
    const struct {
        const char* iconvName;
        std::string text;
        std::string saved;  // in UTF-8; empty: the text as it was
    } cases[] = {
        {"UTF-16LE", "\uFEFFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Њ]\r\n",
         ""},
        {"UTF-16BE", "\uFEFF" + kText + "ഊЊ😊", ""},
        {"UTF-16LE", "Привет,\nЊ мир!\rč\n", "Привет,\r\nЊ мир!\r\nč\r\n"},
        {"UTF-32LE", "\uFEFF" + kText + "Њ😊", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iconvName + (": " + c.text));
        openIn(c.iconvName, c.text);
        EXPECT_EQ(Form1->mmo1->codePage().name(), c.iconvName);
        EXPECT_EQ(errorBoxOf([] { Form1->N9->trigger(); }).text, "");
        EXPECT_EQ(dir.read("text.txt"), encoded(c.saved.empty() ? c.text : c.saved, c.iconvName));
    }
}

// Typed text, Enter and Backspace add and take whole units; the caret never stands inside
// a unit, between the halves of a pair or before the mark, so no later unit shifts.
TEST_F(LegacyCodePages, TypingIntoAUtf16FileAddsWholeUnits) {
    for (const char* iconvName : {"UTF-16LE", "UTF-16BE", "UTF-32LE"}) {
        SCOPED_TRACE(iconvName);
        openIn(iconvName, "\uFEFFЊ😊\r\nč");
        QWidget* box = Form1->mmo1->Engine().widget();
        // Other programs get the characters.
        QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(box, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("Њ😊"));
        QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
        typeText("x");                        // after the mark
        QTest::keyClick(box, Qt::Key_Right);  // over "Њ"
        QTest::keyClick(box, Qt::Key_Right);  // over the whole pair
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Right);  // over CR LF as one
        typeText("ё");
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        typeText("ab");
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClick(box, Qt::Key_Left);
        QTest::keyClick(box, Qt::Key_Left);
        QTest::keyClick(box, Qt::Key_Backspace);  // "ё"
        const std::string expected = encoded("\uFEFFxЊ😊\r\n\r\nča", iconvName);
        EXPECT_EQ(Form1->mmo1->text(), expected);
        EXPECT_EQ(errorBoxOf([] { Form1->N9->trigger(); }).text, "");
        EXPECT_EQ(dir.read("text.txt"), expected);
        // Undone step by step, the file's own units come back.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        }
        EXPECT_EQ(Form1->mmo1->text(), encoded("\uFEFFЊ😊\r\nč", iconvName));
        Form1->mmo1->SetModified(false);  // the next file opens without a question
    }
}

// An input method that replaces what stands before the caret replaces whole units.
TEST_F(LegacyCodePages, AnInputMethodReplacesWholeUnitsOfAUtf16File) {
    openIn("UTF-16LE", "\uFEFFab");
    QWidget* box = Form1->mmo1->Engine().widget();
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QInputMethodEvent event;
    event.setCommitString(QStringLiteral("x"), -1, 1);
    QApplication::sendEvent(box, &event);
    EXPECT_EQ(Form1->mmo1->text(), encoded("\uFEFFax", "UTF-16LE"));
    Form1->mmo1->SetModified(false);
}

TEST_F(LegacyCodePages, TheFindWindowFindsACyrillicPhraseInEachCodePage) {
    for (const FileKind& kind : kKinds) {
        SCOPED_TRACE(kind.iconvName);
        const std::string bytes = openIn(kind.iconvName);
        const std::string phrase = encoded("мир", kind.iconvName);
        Form2->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form2));
        for (const char* miss : {"МИР", "мир中"}) {
            Form2->edt1->setText(QString::fromUtf8(miss));
            QTest::mouseClick(Form2->btn1, Qt::LeftButton);
            EXPECT_EQ(Form1->mmo1->SelLength(), 0u) << miss;
        }
        Form2->edt1->setText(QString::fromUtf8("мир"));
        QTest::mouseClick(Form2->btn1, Qt::LeftButton);
        EXPECT_EQ(Form1->mmo1->SelStart(), bytes.rfind(phrase));
        EXPECT_EQ(Form1->mmo1->SelLength(), phrase.size());
        Form2->close();
    }
}

// "Кодировка" is the last item of "Правка": radio items, enabled, without shortcuts.
TEST_F(LegacyCodePages, TheCodePageMenuHoldsSevenRadioItems) {
    EXPECT_EQ(Form1->N5->actions().back(), Form1->N12->menuAction());
    EXPECT_EQ(vcl::fromQString(Form1->N12->title()), "Кодировка");
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"N13", "Автоматически"}, {"N14", "UTF-8"},     {"N15", "Windows-1251"}, {"N16", "KOI8-R"},
        {"N17", "DOS (866)"},     {"N18", "UTF-16 LE"}, {"N19", "UTF-16 BE"},
    };
    const auto items = Form1->N12->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QAction* item = items[static_cast<qsizetype>(i)];
        EXPECT_EQ(item->objectName().toStdString(), expected[i].first);
        EXPECT_EQ(vcl::fromQString(item->text()), expected[i].second);
        EXPECT_TRUE(item->isEnabled() && item->isCheckable());
        ASSERT_NE(item->actionGroup(), nullptr) << "drawn as a radio item";
        EXPECT_TRUE(item->actionGroup()->isExclusive());
        EXPECT_TRUE(item->shortcut().isEmpty() && item->icon().isNull());
    }
}

// Правка → Кодировка: the same bytes read in the chosen code page at once. Nothing is
// converted, so the bytes, the undo history, the selection and the scroll position stay;
// the check marks show the code page in use, and "Автоматически" while it is the loaded one.
TEST_F(LegacyCodePages, AChosenCodePageReadsTheSameBytesAndKeepsHistorySelectionAndScroll) {
    std::string lines;
    for (int i = 0; i < 200; ++i) {
        lines += "Строка " + std::to_string(i) + ": съешь же ещё этих булок.\r\n";
    }
    const std::string bytes = openIn("CP1251", lines);
    ASSERT_EQ(Form1->mmo1->codePage().name(), "windows-1251");
    EXPECT_EQ(checkedCodePageItems(), (std::vector<std::string>{"Автоматически", "Windows-1251"}));
    QWidget* box = Form1->mmo1->Engine().widget();
    auto* view = qobject_cast<QAbstractScrollArea*>(box);
    ASSERT_NE(view, nullptr);
    // One step of history: a letter typed at the start.
    QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
    typeText(QString::fromUtf8("Ж"));
    const std::string typed = encoded("Ж", "CP1251") + bytes;
    ASSERT_EQ(Form1->mmo1->text(), typed);
    const std::size_t start = typed.find(encoded("Строка 120", "CP1251")) + 3;
    Form1->mmo1->SetSelStart(start);
    Form1->mmo1->SetSelLength(25);
    view->verticalScrollBar()->setValue(60);
    ASSERT_EQ(view->verticalScrollBar()->value(), 60);

    const struct {
        QAction* item;
        std::string_view codePage;
        std::vector<std::string> checked;
    } choices[] = {
        {Form1->N16, "KOI8-R", {"KOI8-R"}},
        {Form1->N17, "IBM866", {"DOS (866)"}},
        {Form1->N14, "UTF-8", {"UTF-8"}},
        {Form1->N15, "windows-1251", {"Автоматически", "Windows-1251"}},
        {Form1->N16, "KOI8-R", {"KOI8-R"}},
        {Form1->N13, "windows-1251", {"Автоматически", "Windows-1251"}},
        {Form1->N13, "windows-1251", {"Автоматически", "Windows-1251"}},
    };
    for (const auto& choice : choices) {
        SCOPED_TRACE(vcl::fromQString(choice.item->text()));
        choice.item->trigger();
        EXPECT_EQ(Form1->mmo1->codePage().name(), choice.codePage);
        EXPECT_EQ(checkedCodePageItems(), choice.checked);
        EXPECT_EQ(Form1->mmo1->text(), typed);
        EXPECT_EQ(Form1->mmo1->SelStart(), start);
        EXPECT_EQ(Form1->mmo1->SelLength(), 25u);
        EXPECT_EQ(view->verticalScrollBar()->value(), 60);
    }
    Form1->N16->trigger();
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Form1->mmo1->text(), bytes) << "the typed letter is undone";
}

// UTF-16 without a mark that detection cannot tell (Chinese), set right through the menu:
// the same bytes read in units at once, typing goes in as units, undo and the bytes stay.
TEST_F(LegacyCodePages, AUtf16FileWithoutAMarkIsSetRightThroughTheMenu) {
    const std::string bytes = openIn("UTF-16LE", "日本語のテキストです");
    ASSERT_EQ(Form1->mmo1->codePage().name(), "UTF-8") << "no longer a miss of detection";
    QWidget* box = Form1->mmo1->Engine().widget();
    for (const auto& [item, name, checked] : {std::tuple{Form1->N19, "UTF-16BE", "UTF-16 BE"},
                                              std::tuple{Form1->N18, "UTF-16LE", "UTF-16 LE"}}) {
        item->trigger();
        EXPECT_EQ(Form1->mmo1->codePage().name(), name);
        EXPECT_EQ(checkedCodePageItems(), std::vector<std::string>{checked});
        EXPECT_EQ(Form1->mmo1->text(), bytes);
    }
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    typeText("!");
    EXPECT_EQ(Form1->mmo1->text(), encoded("日本語のテキストです!", "UTF-16LE"));
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("日本語のテキストです!"));
    Form1->N13->trigger();
    EXPECT_EQ(Form1->mmo1->codePage().name(), "UTF-8");
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Form1->mmo1->text(), bytes) << "the typed letter is undone";
    // The next load chooses again.
    openIn("UTF-16LE", "\uFEFFтекст");
    EXPECT_EQ(checkedCodePageItems(), (std::vector<std::string>{"Автоматически", "UTF-16 LE"}));
    Form1->mmo1->SetModified(false);
}

// UTF-16 too short for detection to tell, read as UTF-8 at first: each 0A byte, inside "上"
// (4E0A) as in a break unit, was made a line break. Chosen before any edit, "UTF-16 LE"
// reads the file's own bytes again, its LF units made CR LF units and nothing else moved, and
// Save writes exactly that; "Автоматически" goes back to the load's reading. Once edited, a
// choice reads the text's bytes as they are, as it always did.
TEST_F(LegacyCodePages, AChosenCodePageReadsTheFilesOwnBytesUntilTheTextIsEdited) {
    const std::string bytes = openIn("UTF-16LE", "上\n日本\n");
    ASSERT_EQ(Form1->mmo1->codePage().name(), "UTF-8") << "no longer a miss of detection";
    const std::string asUtf8 = Form1->mmo1->text();
    ASSERT_NE(asUtf8, bytes) << "the 0A bytes were made line breaks";
    Form1->N18->trigger();
    EXPECT_EQ(Form1->mmo1->codePage().name(), "UTF-16LE");
    EXPECT_EQ(checkedCodePageItems(), std::vector<std::string>{"UTF-16 LE"});
    EXPECT_EQ(Form1->mmo1->text(), encoded("上\r\n日本\r\n", "UTF-16LE"));
    EXPECT_FALSE(Form1->mmo1->Modified());
    Form1->N13->trigger();
    EXPECT_EQ(Form1->mmo1->text(), asUtf8);
    EXPECT_EQ(checkedCodePageItems(), (std::vector<std::string>{"Автоматически", "UTF-8"}));
    Form1->N18->trigger();
    QWidget* box = Form1->mmo1->Engine().widget();
    QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
    typeText(QString::fromUtf8("ж"));
    const std::string typed = encoded("ж上\r\n日本\r\n", "UTF-16LE");
    EXPECT_EQ(Form1->mmo1->text(), typed);
    EXPECT_EQ(errorBoxOf([] { Form1->N9->trigger(); }).text, "");
    EXPECT_EQ(dir.read("text.txt"), typed);

    // Edited: the same bytes, whatever the file holds.
    typeText("a");
    const std::string edited = Form1->mmo1->text();
    Form1->N19->trigger();
    EXPECT_EQ(Form1->mmo1->codePage().name(), "UTF-16BE");
    EXPECT_EQ(Form1->mmo1->text(), edited);
    Form1->N18->trigger();
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Form1->mmo1->text(), typed) << "the edit is undone, its history kept";
    Form1->mmo1->SetModified(false);
}

// A windows-1251 file detection misses (it reads these few letters as KOI8-R), set right
// through the menu: typing, the find window and the clipboard then use windows-1251.
TEST_F(LegacyCodePages, AFileReadWrongIsSetRightThroughTheMenu) {
    openIn("CP1251", "У неё");
    ASSERT_EQ(Form1->mmo1->codePage().name(), "KOI8-R") << "no longer a miss of detection";
    Form1->N15->trigger();
    EXPECT_EQ(checkedCodePageItems(), std::vector<std::string>{"Windows-1251"});
    QWidget* box = Form1->mmo1->Engine().widget();
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    typeText(QString::fromUtf8(" кот"));
    const std::string expected = encoded("У неё кот", "CP1251");
    EXPECT_EQ(Form1->mmo1->text(), expected);
    EXPECT_EQ(errorBoxOf([] { Form1->N9->trigger(); }).text, "");
    EXPECT_EQ(dir.read("text.txt"), expected);

    Form2->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form2));
    Form2->edt1->setText(QString::fromUtf8("неё"));
    QTest::mouseClick(Form2->btn1, Qt::LeftButton);
    EXPECT_EQ(Form1->mmo1->SelStart(), 2u);
    EXPECT_EQ(Form1->mmo1->SelLength(), 3u);
    Form2->close();
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("неё"));
}

// Bytes that were characters of their own in one code page may be parts of one character
// in another: a caret or anchor between them goes to the character's start, so that typing
// never splits it.
TEST_F(LegacyCodePages, ACaretInsideACharacterOfTheChosenCodePageGoesToItsStart) {
    Form1->mmo1->replaceText("\xE2\x82\xAC uro");  // "€ uro" in UTF-8
    Form1->N15->trigger();
    ASSERT_EQ(Form1->mmo1->codePage().name(), "windows-1251");
    Form1->mmo1->SetSelStart(1);
    Form1->mmo1->SetSelLength(1);
    ASSERT_EQ(Form1->mmo1->SelStart(), 1u) << "three characters of their own in windows-1251";
    Form1->N14->trigger();
    EXPECT_EQ(Form1->mmo1->SelStart(), 0u);
    EXPECT_EQ(Form1->mmo1->SelLength(), 0u);
    typeText("x");
    EXPECT_EQ(Form1->mmo1->text(), "x\xE2\x82\xAC uro");
}

// The choice belongs to the text: the next load chooses again, and so does any other text.
TEST_F(LegacyCodePages, AChoiceSurvivesNoLoad) {
    const std::string bytes = openIn("CP1251");
    Form1->N16->trigger();
    ASSERT_EQ(Form1->mmo1->codePage().name(), "KOI8-R");
    openIn("CP1251");
    EXPECT_EQ(Form1->mmo1->codePage().name(), "windows-1251");
    EXPECT_EQ(checkedCodePageItems(), (std::vector<std::string>{"Автоматически", "Windows-1251"}));
    EXPECT_EQ(Form1->mmo1->text(), bytes);
    Form1->N17->trigger();
    Form1->mmo1->replaceText("");
    EXPECT_EQ(Form1->mmo1->codePage().name(), "UTF-8");
    EXPECT_EQ(checkedCodePageItems(), (std::vector<std::string>{"Автоматически", "UTF-8"}));
}

}  // namespace
