// Files in the legacy Cyrillic code pages through the windows, as a user handles them:
// opened through the menu, typed into, searched with the find window and saved. The bytes
// are never converted; what is typed lands as bytes of the file's code page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <string>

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
    std::string openIn(const char* iconvName) {
        const std::string bytes = encoded(kText, iconvName);
        dir.write("text.txt", bytes);
        std::string said;
        chooseFile(dir.path("text.txt"),
                   [&] { said = errorBoxOf([] { Form1->N3->trigger(); }).text; });
        EXPECT_EQ(said, "");
        return bytes;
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

}  // namespace
