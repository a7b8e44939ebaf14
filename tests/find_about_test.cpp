// The find window, and the about and settings windows, through their real widgets.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "ProgressBox.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "modal.h"

namespace {

// Drives the search from Form2 and checks its effect on Form1->mmo1. The forms are globals shared
// by the tests, so SetUp() puts the memo text back and makes Form2 the active window, while text
// left in edt1 carries over. Offsets count bytes, with a line break stored as CR LF: "alpha" takes
// 5 and its break 2, so the second line starts at 7, "gamma" at 12, the third line at 19 and "мир"
// at 24.
class FindWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        Form1->Show();
        Form1->mmo1->replaceText("alpha\nbeta gamma\nbeta мир");
        activate(Form2);
    }
    void TearDown() override { Form2->close(); }

    // Activation goes through the window system, so it is awaited, not assumed.
    static void activate(TForm* form) {
        // A failed ASSERT returns from this helper only. Called from SetUp() it keeps the test
        // body from running, but called from a test body it lets that body go on.
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    static void search(const char* text) {
        Form2->edt1->setText(QString::fromUtf8(text));
        QTest::mouseClick(Form2->btn1, Qt::LeftButton);
        // Runs the event loop for a moment, so that events queued by the click are handled before
        // the caller reads the selection and the focus.
        QTest::qWait(20);
    }
};

TEST_F(FindWindow, AClickSelectsTheFirstOccurrenceInTheMainWindow) {
    search("beta");
    EXPECT_EQ(Form1->mmo1->SelStart(), 7u) << "the CR LF before it counts two";
    EXPECT_EQ(Form1->mmo1->SelLength(), 4u);
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form1));
    EXPECT_TRUE(Form1->mmo1->hasFocus());

    // The hit above handed activation to Form1, so Form2 has to be made active again. Moving the
    // selection off 7 then shows that the next 7 comes from a new search and is not left over.
    activate(Form2);
    Form1->mmo1->SetSelStart(0);
    search("beta");
    EXPECT_EQ(Form1->mmo1->SelStart(), 7u) << "every click starts from the top again";

    search("мир");
    // The third line starts at 19 and "beta " takes 5 more, which gives 24. Each of the three
    // Cyrillic letters is two bytes in UTF-8.
    EXPECT_EQ(Form1->mmo1->SelStart(), 24u);
    EXPECT_EQ(Form1->mmo1->SelLength(), 6u) << "the length counts bytes";
}

TEST_F(FindWindow, AMissChangesNeitherFocusNorSelection) {
    // This selection is neither empty nor at the start, so a miss that cleared or moved it would
    // show.
    Form1->mmo1->SetSelStart(1);
    Form1->mmo1->SetSelLength(2);
    activate(Form2);
    // A different letter case, an empty pattern, an absent word and a pattern longer than the
    // whole text must all count as misses.
    for (const char* miss : {"Beta", "", "delta", "alpha\nbeta gamma\nbeta мир and more"}) {
        search(miss);
        EXPECT_EQ(Form1->mmo1->SelStart(), 1u) << miss;
        EXPECT_EQ(Form1->mmo1->SelLength(), 2u) << miss;
        EXPECT_EQ(QApplication::activeWindow(), Form2) << miss;
        EXPECT_TRUE(Form2->edt1->hasFocus()) << miss;
    }
}

TEST_F(FindWindow, AMatchInTheLastLineOfALongTextIsScrolledIntoView) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "filler line\r\n";
    }
    // 3000 lines of 13 bytes put the needle at offset 39000, far below the first screenful.
    Form1->mmo1->replaceText(text + "needle");
    search("needle");
    QApplication::processEvents();
    const QRect row = Form1->mmo1->Engine().rowRect(text.size() + 6);
    EXPECT_EQ(Form1->mmo1->SelStart(), text.size());
    // An empty rectangle has to be ruled out: a default QRect has its corner at (0, 0), which
    // would pass the containment check below.
    EXPECT_FALSE(row.isEmpty());
    EXPECT_TRUE(Form1->mmo1->Engine().widget()->rect().contains(row.topLeft())) << row.top();
}

// A search long enough for its progress box (shown at once here): the user may stop it, which
// changes nothing; let run, it selects the first occurrence as any search does. The answers
// come from a timer, so the window's timers run while it searches.
TEST_F(FindWindow, ALongSearchShowsItsProgressAndCanBeStopped) {
    // The needle starts past two whole slices, which makes the search long enough for the progress
    // box.
    const std::size_t at = 2 * textcore::kProgressSlice + 5;
    Form1->mmo1->replaceText(std::string(at, 'x') + "needle");
    const ProgressDelay immediate(std::chrono::milliseconds(0));
    Form1->mmo1->SetSelStart(1);
    Form1->mmo1->SetSelLength(2);
    activate(Form2);
    bool stoppable = false;
    {
        // The answer is set up before search() is called, because it has to run while that call is
        // still under way.
        ModalAnswer answer([&](QWidget* box) {
            auto* stop = box->findChild<QPushButton*>(QStringLiteral("stop"));
            stoppable = stop != nullptr;
            if (stop != nullptr) {
                stop->click();
            }
        });
        search("needle");
        EXPECT_TRUE(answer.answered()) << "no progress box";
    }
    EXPECT_TRUE(stoppable);
    EXPECT_EQ(Form1->mmo1->SelStart(), 1u);
    EXPECT_EQ(Form1->mmo1->SelLength(), 2u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box went with the search";
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form2)) << "the find window is active again";

    {
        // This answer leaves the box alone, so the search runs to its end.
        ModalAnswer answer([](QWidget*) {});
        search("needle");
        EXPECT_TRUE(answer.answered()) << "no progress box";
    }
    EXPECT_EQ(Form1->mmo1->SelStart(), at);
    EXPECT_EQ(Form1->mmo1->SelLength(), 6u);
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form1));
    EXPECT_TRUE(Form1->mmo1->hasFocus());
}

TEST_F(FindWindow, TheButtonNeverTakesTheFocusAndTheTextOutlivesClosing) {
    EXPECT_EQ(Form2->btn1->focusPolicy(), Qt::NoFocus);
    search("zzz");
    EXPECT_TRUE(Form2->edt1->hasFocus());
    // Closing only hides the form. N6 shows the same window again, so edt1 still holds its text.
    Form2->close();
    EXPECT_FALSE(Form2->isVisible());
    Form1->N6->trigger();
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form2->edt1->text(), "zzz");
    Form1->N6->trigger();  // already open: only brought to the front, nothing changes
    EXPECT_EQ(Form2->edt1->text(), "zzz");
}

// A reader names the search box by its label and can press the button it cannot focus.
TEST_F(FindWindow, TheSearchBoxIsLabelledAndTheButtonCanBePressedByAReader) {
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(Form2->edt1);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(QAccessible::Name), Form2->lbl1->text());
    const auto labels = edit->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->object(), Form2->lbl1);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(Form2->btn1);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->actionInterface(), nullptr);
    EXPECT_TRUE(button->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    Form2->edt1->setText("gamma");
    // The reader's press must do what a mouse click does, here finding "gamma" at 7 + 5 = 12,
    // without making the button focusable.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTest::qWait(20);
    EXPECT_EQ(Form1->mmo1->SelStart(), 12u) << "the press searched";
    EXPECT_EQ(Form2->btn1->focusPolicy(), Qt::NoFocus);
}

TEST_F(FindWindow, TheSearchBoxSelectsItsTextWhenEnteredButNotWhenClicked) {
    Form2->edt1->setText("word");
    Form2->edt1->deselect();
    Form1->mmo1->setFocus();
    // The focus events are delivered straight to the box and differ only in their reason, so the
    // result does not hang on the window system.
    QFocusEvent tab(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(Form2->edt1, &tab);
    EXPECT_EQ(Form2->edt1->selectedText(), "word");
    // Clears the selection made by the tab event, or the check after the click would still see it.
    Form2->edt1->deselect();
    QFocusEvent click(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(Form2->edt1, &click);
    EXPECT_EQ(Form2->edt1->selectedText(), "");
}

TEST(AboutWindow, HoldsItsFourLinesAndCannotBeChanged) {
    Form1->N8->trigger();
    ASSERT_TRUE(Form3->isVisible());
    // The comparison is exact: the first three lines end in a space before their CR LF, and the
    // last has no line break.
    const std::string expected =
        "Имя программы - ФЕЛМ (Квирлитон) \r\n"
        "Автор - команда разработчиков ФЕЛМ \r\n"
        "Простой текстовый редактор \r\n"
        "Версия - 1.1";
    EXPECT_EQ(Form3->mmo1->text(), expected);
    Form3->mmo1->setFocus();
    // The keys go to the engine's widget and try a character, a line break and a deletion, none of
    // which may change the text.
    QTest::keyClicks(Form3->mmo1->Engine().widget(), "typed");
    QTest::keyClick(Form3->mmo1->Engine().widget(), Qt::Key_Return);
    QTest::keyClick(Form3->mmo1->Engine().widget(), Qt::Key_Delete);
    EXPECT_EQ(Form3->mmo1->text(), expected);
    EXPECT_EQ(Form3->mmo1->size(), QSize(360, 205));
    Form3->close();
    Form1->N8->trigger();
    EXPECT_TRUE(Form3->isVisible());
    EXPECT_EQ(Form3->mmo1->text(), expected);
}

TEST(SettingsWindow, SaysItIsStillBeingDevelopedAndShowsOnce) {
    Form1->N11->trigger();
    Form1->N11->trigger();
    EXPECT_TRUE(Form4->isVisible());
    EXPECT_EQ(Form4->lbl1->Caption(), "Данная форма находится в разработке");
    EXPECT_EQ(Form4->lbl1->pos(), QPoint(40, 24));
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The condition adds 1 for a visible window with this title, so a second settings window
        // made by the second trigger would bring the count to 2.
        shown += w->isVisible() && w->windowTitle() == QString::fromUtf8("Настройки");
    }
    EXPECT_EQ(shown, 1);
}

// A reader announces a window with its focused control; the settings window has none, so
// its text is its description. The main window stays Qt's own main window.
TEST(Windows, AreToldAsDialogsAndOneWithoutAControlByItsText) {
    const struct {
        TForm* form;
        QAccessible::Role role;
        QString description;
    } cases[] = {
        {Form1, QAccessible::Window, {}},
        {Form2, QAccessible::Dialog, {}},
        {Form3, QAccessible::Dialog, {}},
        {Form4, QAccessible::Dialog, QString::fromUtf8("Данная форма находится в разработке")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.form->windowTitle().toStdString());
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(entry.form);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->role(), entry.role);
        EXPECT_EQ(window->text(QAccessible::Name), entry.form->windowTitle());
        // The first three windows expect an empty description, so text added to one of them fails
        // here too.
        EXPECT_EQ(window->text(QAccessible::Description), entry.description);
    }
}

}  // namespace
