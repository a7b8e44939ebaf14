// The font dialog driven through its real widgets: a zero-delay timer answers the modal
// dialog that Execute() opens, the way a user would.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <ostream>

#include "TFontDialog.h"
#include "qtstrings.h"

// Readable failure messages instead of byte dumps.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// Names only the style flags that are set, so the font from someFont() prints "-16 bold underline"
// after its name and "colour 800000" at the end. std::hex stays in force on a stream, so std::dec
// puts it back for whatever is printed next.
void PrintTo(const TFont& font, std::ostream* out) {
    *out << '{' << font.Name << ", " << font.Height << (font.Style.bold ? " bold" : "")
         << (font.Style.italic ? " italic" : "") << (font.Style.underline ? " underline" : "")
         << (font.Style.strikeOut ? " strikeout" : "") << ", charset " << font.Charset
         << ", colour " << std::hex << font.Color << std::dec << '}';
}

namespace {

// Pointers into the dialog that is open, filled by execute() and handed to the test's answer. The
// widgets belong to the dialog's window, so use the pointers only inside that callback.
struct Controls {
    QDialog* window = nullptr;
    QComboBox* face = nullptr;
    QComboBox* style = nullptr;
    QComboBox* size = nullptr;
    QCheckBox* strikeOut = nullptr;
    QCheckBox* underline = nullptr;
    QComboBox* color = nullptr;
    QLabel* sample = nullptr;
    QDialogButtonBox* buttons = nullptr;

    // The button is found by its standard role, so the lookup does not depend on its caption.
    QPushButton* ok() const { return buttons->button(QDialogButtonBox::Ok); }
    QPushButton* cancel() const { return buttons->button(QDialogButtonBox::Cancel); }

    void typeSize(const char* text) const {
        // Emptying the entry first keeps new digits from joining the old ones: "30" typed after
        // "12" would read "1230". An empty text simply leaves the entry blank.
        size->lineEdit()->clear();
        QTest::keyClicks(size->lineEdit(), text);
    }
};

void select(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    // A text that is not listed gives index -1, and setCurrentIndex(-1) would clear the box. The
    // ASSERT leaves only this helper, so the caller's code goes on.
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
}

// A face the system has that differs from the one shown.
QString anotherFace(const QComboBox* face) {
    for (int i = 0; i < face->count(); ++i) {
        const QString family = face->itemText(i);
        // hasFamily() passes over an entry that the box lists but the system lacks.
        if (family != face->currentText() && QFontDatabase::hasFamily(family)) {
            return family;
        }
    }
    // Empty when there is no second family, so a test that depends on the change has to check the
    // result.
    return {};
}

// Runs the dialog; `answer` sees it open and is expected to close it. A dialog left open
// would hang the test, so it is closed here with a failure instead.
bool execute(TFontDialog& dialog, const std::function<void(const Controls&)>& answer) {
    // Execute() blocks in the dialog's own event loop, so the answer is queued beforehand and runs
    // from inside that loop. It is captured by reference, which holds only until execute()
    // returns.
    QTimer::singleShot(0, [&answer] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (window == nullptr) {
            ADD_FAILURE() << "Execute() showed no modal dialog";
            // Without a modal widget there is nothing to hand to the answer. Rejecting the visible
            // dialogs lets Execute() return if it is waiting on one of them.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* stray = qobject_cast<QDialog*>(widget); stray && stray->isVisible()) {
                    stray->reject();
                }
            }
            return;
        }
        Controls c;
        c.window = window;
        // The lookup goes by type and object name, so these names are a contract between the
        // dialog and its tests. A renamed or retyped control comes back null.
        c.face = window->findChild<QComboBox*>("face");
        c.style = window->findChild<QComboBox*>("style");
        c.size = window->findChild<QComboBox*>("size");
        c.strikeOut = window->findChild<QCheckBox*>("strikeOut");
        c.underline = window->findChild<QCheckBox*>("underline");
        c.color = window->findChild<QComboBox*>("color");
        c.sample = window->findChild<QLabel*>("sample");
        c.buttons = window->findChild<QDialogButtonBox*>("buttons");
        // The answers use these pointers without checking them, so a single null skips the answer
        // and leaves the closing to the code below.
        if (!c.face || !c.style || !c.size || !c.strikeOut || !c.underline || !c.color ||
            !c.sample || !c.buttons) {
            ADD_FAILURE() << "a control of the dialog is missing";
        } else {
            answer(c);
        }
        // Also reached when an ASSERT inside the answer fails: that returns from the callback
        // before the click that would close the dialog, and without this reject() Execute() would
        // go on waiting.
        if (window->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            window->reject();
        }
    });
    return dialog.Execute();
}

// The height is a negative count of pixels: 12 points at 96 dpi is 12 * 96 / 72 = 16.
TFont someFont() {
    TFont font;
    font.Name = "DejaVu Serif";
    font.Height = -16;  // 12 points
    font.Style = {.bold = true, .italic = false, .underline = true, .strikeOut = false};
    font.Charset = 204;
    font.Color = 0x800000;
    return font;
}

TEST(FontDialog, CancelAndCloseLeaveTheFontAsItWas) {
    for (const bool viaButton : {true, false}) {
        SCOPED_TRACE(viaButton ? "Cancel button" : "window closed");
        TFontDialog dialog;
        dialog.Font = someFont();
        const TFont before = dialog.Font;
        const bool confirmed = execute(dialog, [viaButton](const Controls& c) {
            // All six choices are changed before the dialog is dismissed, so an equal font
            // afterwards shows that the changes were dropped, not that none were made.
            select(c.face, anotherFace(c.face));
            c.style->setCurrentIndex(3);
            c.typeSize("30");
            c.strikeOut->click();
            c.underline->click();
            select(c.color, QString::fromUtf8("Лайм"));
            if (viaButton) {
                QTest::mouseClick(c.cancel(), Qt::LeftButton);
            } else {
                c.window->close();
            }
        });
        EXPECT_FALSE(confirmed);
        EXPECT_EQ(dialog.Font, before);
    }
}

TEST(FontDialog, OkAppliesEveryChoiceAndTheSampleShowsItFirst) {
    QWidget owner;
    TFontDialog dialog(&owner);
    // No choice made below concerns the charset. It is set here so that the last check can show
    // that OK leaves it alone.
    dialog.Font.Charset = 204;
    QString face;
    const bool confirmed = execute(dialog, [&](const Controls& c) {
        EXPECT_EQ(c.window->parentWidget(), &owner);
        face = anotherFace(c.face);
        // A failure here returns from the callback only. execute() then rejects the dialog, and
        // ASSERT_TRUE(confirmed) ends the test.
        ASSERT_FALSE(face.isEmpty());
        select(c.face, face);
        select(c.style, QString::fromUtf8("Полужирный курсив"));
        c.typeSize("13");  // not one of the listed sizes
        c.strikeOut->click();
        c.underline->click();
        select(c.color, QString::fromUtf8("Фуксия"));

        // The sample is read before OK is pressed, so it has to follow the controls as they
        // change. 13 points is 13 * 96 / 72 = 17.33 pixels, taken as 17.
        const QFont shown = c.sample->font();
        EXPECT_EQ(shown.family(), face);
        EXPECT_EQ(shown.pixelSize(), 17);
        EXPECT_TRUE(shown.bold());
        EXPECT_TRUE(shown.italic());
        EXPECT_TRUE(shown.strikeOut());
        EXPECT_TRUE(shown.underline());
        EXPECT_EQ(c.sample->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0xFF));

        QTest::mouseClick(c.ok(), Qt::LeftButton);
    });
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(dialog.Font.Name, vcl::fromQString(face));
    EXPECT_EQ(dialog.Font.Height, -17);  // 13 points at 96 dpi
    EXPECT_EQ(dialog.Font.Style,
              (TFontStyles{.bold = true, .italic = true, .underline = true, .strikeOut = true}));
    EXPECT_EQ(dialog.Font.Color, 0xFF00FFu);
    EXPECT_EQ(dialog.Font.Charset, 204);
}

TEST(FontDialog, OpensWithTheFontLastConfirmed) {
    TFontDialog dialog;
    QString face;
    ASSERT_TRUE(execute(dialog, [&](const Controls& c) {
        face = anotherFace(c.face);
        select(c.face, face);
        select(c.style, QString::fromUtf8("Курсив"));
        // 20 points is 26.67 pixels, but the height is kept in whole pixels, so reopening has to
        // turn the rounded value back into exactly 20.
        select(c.size, "20");
        c.underline->click();
        select(c.color, QString::fromUtf8("Сизый"));
        QTest::mouseClick(c.ok(), Qt::LeftButton);
    }));
    const TFont confirmed = dialog.Font;

    // The second run changes nothing and cancels, so both the controls on opening and the font
    // afterwards must match what the first run confirmed.
    EXPECT_FALSE(execute(dialog, [&](const Controls& c) {
        EXPECT_EQ(c.face->currentText(), face);
        EXPECT_EQ(c.style->currentText(), QString::fromUtf8("Курсив"));
        EXPECT_EQ(c.size->currentText(), "20");
        EXPECT_FALSE(c.strikeOut->isChecked());
        EXPECT_TRUE(c.underline->isChecked());
        EXPECT_EQ(c.color->currentText(), QString::fromUtf8("Сизый"));
        QTest::mouseClick(c.cancel(), Qt::LeftButton);
    }));
    EXPECT_EQ(dialog.Font, confirmed);
}

// A face or colour that the lists lack is shown and survives OK unchanged; only a theme
// colour is resolved to the colour it stands for.
TEST(FontDialog, FacesAndColoursOutsideTheListsAreKept) {
    const QString missing = QString::fromUtf8("Нет Такого Шрифта");
    // If the system had a face of this name, the test would say nothing about missing ones.
    ASSERT_FALSE(QFontDatabase::families().contains(missing));

    TFontDialog dialog;
    dialog.Font = someFont();
    dialog.Font.Name = vcl::fromQString(missing);
    dialog.Font.Color = 0x123456;
    dialog.Font.Height = -14;  // 10.5 points, shown as 11: an untouched size keeps it
    // Writing the shown 11 back would give 11 * 96 / 72 = 14.67 pixels, which rounds to 15 and not
    // 14, so the comparison below would catch it.
    const TFont before = dialog.Font;
    ASSERT_TRUE(execute(dialog, [&](const Controls& c) {
        EXPECT_EQ(c.face->currentText(), missing);
        EXPECT_EQ(c.color->currentData().value<TColor>(), 0x123456u);
        QTest::mouseClick(c.ok(), Qt::LeftButton);
    }));
    EXPECT_EQ(dialog.Font, before);

    dialog.Font.Color = clWindowText;
    // Converting the theme colour to a QColor and back gives the colour it stands for now. The
    // dialog must offer that one on opening and store it on OK.
    const TColor resolved = fromQColor(toQColor(clWindowText));
    ASSERT_TRUE(execute(dialog, [&](const Controls& c) {
        EXPECT_EQ(c.color->currentData().value<TColor>(), resolved);
        QTest::mouseClick(c.ok(), Qt::LeftButton);
    }));
    EXPECT_EQ(dialog.Font.Color, resolved);
}

TEST(FontDialog, SizeMustBeAWholeNumberFrom1To1638) {
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {{"1", true},  {"1638", true},  {"13", true},
                 {"0", false}, {"1639", false}, {"", false}};
    TFontDialog dialog;
    ASSERT_TRUE(execute(dialog, [&](const Controls& c) {
        // The cases take both ends of the range and the values just outside them. One dialog stays
        // open throughout, which works because typeSize() clears the entry before typing.
        for (const auto& entry : cases) {
            c.typeSize(entry.typed);
            EXPECT_EQ(c.ok()->isEnabled(), entry.accepted) << '"' << entry.typed << '"';
        }
        // The table ends with the empty entry, which leaves OK disabled, so a valid size is typed
        // again before the click. 1638 points is 1638 * 96 / 72 = 2184 pixels.
        c.typeSize("1638");
        QTest::mouseClick(c.ok(), Qt::LeftButton);
    }));
    EXPECT_EQ(dialog.Font.Height, -2184);
}

// The size typed is the size taken: the box completes nothing from its list ("1" is not
// "10", "7" is not "72").
TEST(FontDialog, TheSizeTypedIsTheSizeTaken) {
    for (const char* typed : {"1", "7", "2", "16", "1638"}) {
        SCOPED_TRACE(typed);
        TFontDialog dialog;
        ASSERT_TRUE(execute(dialog, [&](const Controls& c) {
            // Typed as a user does, into the focused box.
            c.window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(c.window));
            c.size->setFocus();
            c.size->lineEdit()->selectAll();
            // The keys go to the combo box, which passes them to its entry. selectAll() makes the
            // first key replace the size shown instead of adding to it.
            QTest::keyClicks(c.size, typed);
            EXPECT_EQ(c.size->lineEdit()->text(), QString::fromLatin1(typed));
            // Inline completion would leave the part it added selected: "1" completed to "10"
            // would have its "0" selected.
            EXPECT_FALSE(c.size->lineEdit()->hasSelectedText());
            QTest::mouseClick(c.ok(), Qt::LeftButton);
        }));
        TFont expected;
        expected.SetSize(QString::fromLatin1(typed).toInt());
        EXPECT_EQ(dialog.Font.Height, expected.Height);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when QApplication is constructed, so the default has to be in the
    // environment before that. A value set by whoever runs the tests is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Tests register themselves before main() starts, so one defined further down runs as well.
    return RUN_ALL_TESTS();
}

// A reader names each field by its label, not by the value it holds, and reads the value as
// the box's text (a box that takes no typing) or its entry's (the size).
TEST(FontDialog, FieldsAreNamedByTheirLabelsAndReadByTheirValues) {
    TFontDialog dialog;
    dialog.Font = someFont();
    execute(dialog, [](const Controls& c) {
        const std::pair<QWidget*, const char*> fields[] = {
            {c.face, "Шрифт"}, {c.style, "Начертание"}, {c.size, "Размер"}, {c.color, "Цвет"}};
        for (const auto& [field, label] : fields) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
            ASSERT_NE(accessible, nullptr);
            EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(label));
        }
        // The font opens as bold, so another style is chosen to make sure that a reader gets the
        // current entry and not the one first shown.
        select(c.style, QString::fromUtf8("Курсив"));
        for (QComboBox* box : {c.face, c.style, c.color}) {
            SCOPED_TRACE(box->objectName().toStdString());
            QAccessibleTextInterface* value =
                QAccessible::queryAccessibleInterface(box)->textInterface();
            ASSERT_NE(value, nullptr);
            // An end of -1 asks for the text up to its end.
            EXPECT_EQ(value->text(0, -1), box->currentText());
            EXPECT_EQ(value->characterCount(), box->currentText().size());
            int start = -1;
            int end = -1;
            value->selection(0, &start, &end);
            // The whole value is reported as selected: for "Курсив", six characters, the range is
            // 0 to 6.
            EXPECT_EQ(std::pair(start, end), std::pair(0, int(box->currentText().size())));
        }
        EXPECT_EQ(c.style->currentText(), QString::fromUtf8("Курсив"));
        // The size box is read through its entry, a child of its own.
        QAccessibleInterface* size = QAccessible::queryAccessibleInterface(c.size);
        EXPECT_EQ(size->textInterface(), nullptr);
        bool entryRead = false;
        // The entry's place among the children is not assumed; a child with a text interface is
        // compared with "12", which is the 16 pixels of someFont() in points.
        for (int i = 0; i < size->childCount(); ++i) {
            if (QAccessibleTextInterface* entry = size->child(i)->textInterface()) {
                entryRead = entry->text(0, entry->characterCount()) == "12";
            }
        }
        EXPECT_TRUE(entryRead);
        // The result does not matter here, but the answer still has to close the dialog, or
        // execute() records a failure.
        c.window->reject();
    });
}
