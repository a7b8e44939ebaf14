// The text view engine on its own: wrapping, caret and selection in bytes, keys, editing,
// the clipboard and input methods, driven through real Qt events on the offscreen platform.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <random>

#include "iconvert.h"
#include "mimebytes.h"
#include "reader_model.h"
#include "screen_pixels.h"
#include "textview.h"
#include "textview_access.h"

using textview::TextView;
using textview::TextViewAccess;
using namespace std::string_literals;

namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

class View : public ::testing::Test {
  protected:
    void SetUp() override {
        window.resize(400, 300);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&view);
        layout->addWidget(&next);
        window.show();
        window.activateWindow();
        view.setFocus();
        QApplication::processEvents();
    }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&view, static_cast<Qt::Key>(key), modifiers);
    }
    // QTest::keyClicks asserts on text that is not Latin-1; a key event carries any text.
    void type(const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&view, &press);
        }
    }
    std::pair<std::size_t, std::size_t> selection() const {
        return {view.selStart(), view.selStart() + view.selLength()};
    }

    QWidget window;
    TextView view;
    QLineEdit next;
};

TEST_F(View, KeepsEveryByteAndShowsTheText) {
    const std::string bytes = "a\xFF\xC0\x80 \0z\tb\r\nВ\xE2\x82\r\n"s;
    view.store(bytes);
    EXPECT_EQ(view.text(), bytes);
    EXPECT_TRUE(view.holds(bytes));
    EXPECT_EQ(view.find("z\t"), 6u);
    const QImage withMarks = view.grab().toImage();
    view.store("a");
    EXPECT_NE(view.grab().toImage(), withMarks);
}

TEST_F(View, WrapsAtSpacesAndBreaksWordsWiderThanTheBox) {
    const std::string words = repeat("слово ", 200);
    view.store(words + "\r\n" + repeat("x", 2000) + "\r\nend");
    const int wordRows = view.rowsOfLine(0);
    EXPECT_GT(wordRows, 5);
    EXPECT_GT(view.rowsOfLine(words.size() + 2), 5);
    EXPECT_EQ(view.rowsOfLine(view.length()), 1);
    EXPECT_EQ(view.text(), words + "\r\n" + repeat("x", 2000) + "\r\nend");
    // A narrower box takes more rows; the text stays the same.
    window.resize(200, 300);
    QApplication::processEvents();
    EXPECT_GT(view.rowsOfLine(0), wordRows);
}

// After any run of edits the rows are those of the same text wrapped afresh, and no row
// starts inside a character or between CR and LF.
TEST_F(View, EditedRowsMatchAFreshWrap) {
    std::mt19937 random(9);
    const std::vector<std::string> pieces = {"a",    " ",  "\r\n", "слово ",
                                             "\xFF", "\t", "€",    "word "};
    std::string text;
    while (text.size() < 200000) {
        text += pieces[random() % pieces.size()];
    }
    view.store(text);
    TextView fresh;
    fresh.resize(view.size());
    fresh.show();
    QApplication::processEvents();
    ASSERT_EQ(fresh.viewport()->width(), view.viewport()->width());
    for (int edit = 0; edit < 150; ++edit) {
        const std::size_t length = view.length();
        std::size_t from = random() % (length + 1);
        std::size_t to = std::min(length, from + (edit % 3 == 0 ? random() % 40000 : random() % 8));
        // Never split a character or a CR LF: the view never does either.
        const std::string all = view.text();
        const auto inside = [&](std::size_t at) {
            return at > 0 && at < all.size() &&
                   (((static_cast<unsigned char>(all[at]) & 0xC0) == 0x80 &&
                     static_cast<unsigned char>(all[at - 1]) >= 0x80) ||
                    (all[at - 1] == '\r' && all[at] == '\n'));
        };
        while (inside(from)) {
            --from;
        }
        while (inside(to)) {
            ++to;
        }
        std::string inserted;
        for (std::size_t n = random() % (edit % 5 == 0 ? 3000 : 4); n > 0; --n) {
            inserted += pieces[random() % pieces.size()];
        }
        TextViewAccess::replace(view, from, to, inserted);
        fresh.store(view.text());
        const auto edited = TextViewAccess::rowStarts(view);
        const auto expected = TextViewAccess::rowStarts(fresh);
        const auto differ =
            std::mismatch(edited.begin(), edited.end(), expected.begin(), expected.end());
        ASSERT_TRUE(differ.first == edited.end() && differ.second == expected.end())
            << "edit " << edit << " at " << from << ".." << to << " (+" << inserted.size()
            << "): row " << (differ.first - edited.begin()) << " starts at "
            << (differ.first == edited.end() ? -1 : long(*differ.first)) << " instead of "
            << (differ.second == expected.end() ? -1 : long(*differ.second));
    }
    const std::string all = view.text();
    for (const std::size_t start : TextViewAccess::rowStarts(view)) {
        if (start > 0 && start < all.size()) {
            EXPECT_NE((static_cast<unsigned char>(all[start]) & 0xC0), 0x80u) << start;
            EXPECT_FALSE(all[start - 1] == '\r' && all[start] == '\n') << start;
        }
    }
}

TEST_F(View, RowsBreakAfterBlanksNotInsideWords) {
    view.store(repeat("abcdefgh ", 100));
    const std::string text = view.text();
    // Walk down the rows with the End key: every soft row ends in a blank, and End stands
    // before it, behind the row's last word.
    key(Qt::Key_Home, Qt::ControlModifier);
    for (int row = 0; row < 5; ++row) {
        key(Qt::Key_End);
        const std::size_t end = view.selStart();
        ASSERT_GT(end, 0u);
        EXPECT_EQ(text.substr(end - 1, 2), "h ") << "row " << row << " ends at " << end;
        key(Qt::Key_Down);
        key(Qt::Key_Home);
    }
    // Typed there, a letter joins the row's last word; a click behind the row's text finds
    // the same place.
    key(Qt::Key_Up);
    key(Qt::Key_End);
    const std::size_t end = view.selStart();
    type("X");
    EXPECT_EQ(view.text().substr(end - 8, 10), "abcdefghX ");
    key(Qt::Key_Home);
    const int y = view.viewport()->mapFrom(&view, view.rowRect(end).center()).y();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(view.viewport()->width() - 2, y));
    EXPECT_EQ(view.selStart(), end + 1);
}

// Up and Down aimed behind a row's text stop where End would: before the blank the row
// wraps after, not behind it at the start of the next row.
TEST_F(View, UpAndDownBehindARowsTextStopWhereEndWould) {
    view.store(repeat("abcdefgh ", 100) + "\r\n" + repeat("W", 300));
    const std::string text = view.text();
    const std::size_t below = text.find('W');
    view.setSelection(below, below);
    key(Qt::Key_End);  // far right, on a row of one word broken at the edge
    key(Qt::Key_Up);
    EXPECT_EQ(text.substr(view.selStart() - 1, 3), " \r\n");  // a line's last row: behind it
    for (int row = 0; row < 4; ++row) {
        key(Qt::Key_Up);
        const std::size_t up = view.selStart();
        EXPECT_EQ(text.substr(up - 1, 2), "h ") << "row " << row << " at " << up;
        key(Qt::Key_End);
        EXPECT_EQ(view.selStart(), up) << "row " << row;
    }
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(text.substr(view.selStart() - 1, 2), "h ");

    // Rows that wrap after two blanks, all alike: from behind a row's last word, Down lands
    // on the blanks of the next row, which is behind its text there, so where End goes.
    view.store(repeat("abcdefgh  ", 100));
    const std::string blanks = view.text();
    key(Qt::Key_End);
    key(Qt::Key_Left);
    ASSERT_EQ(blanks.substr(view.selStart() - 1, 3), "h  ");
    const std::size_t first = view.selStart();
    key(Qt::Key_Down);
    const std::size_t down = view.selStart();
    EXPECT_GT(down, first + 2);
    EXPECT_EQ(blanks.substr(down - 2, 3), "h  ") << down;
    key(Qt::Key_End);
    EXPECT_EQ(view.selStart(), down);
}

// Up and Down keep the x they started from; any other move of the caret, by key, mouse or
// call, starts a new one from where it put the caret.
TEST_F(View, UpAndDownForgetTheirXWhenTheCaretMovesOtherwise) {
    view.store("abcdef ghij\r\nab\r\nabcdef ghij\r\nabcdef ghij");
    const auto down = [&](std::size_t from) {
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        return view.selStart() - from;
    };
    view.setSelection(9, 9);
    EXPECT_EQ(down(9), 17u);  // past "ab" to the same column two lines down
    view.setSelection(1, 1);
    EXPECT_EQ(down(1), 17u);
    key(Qt::Key_Home, Qt::ControlModifier);
    key(Qt::Key_Right);
    EXPECT_EQ(down(1), 17u);
    const QPoint word = TextViewAccess::pointOf(view, 8).value();  // inside "ghij"
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, word);
    ASSERT_EQ(selection(), (std::pair<std::size_t, std::size_t>{7, 11}));
    EXPECT_EQ(down(11), 17u);
    // A deletion key forgets it too, even where it finds nothing to take.
    view.store("abcdef ghij\r\nab");
    view.setSelection(9, 9);
    key(Qt::Key_Down);
    ASSERT_EQ(view.selStart(), 15u);
    key(Qt::Key_Delete, Qt::ControlModifier);
    key(Qt::Key_Up);
    EXPECT_EQ(view.selStart(), 2u);
}

TEST_F(View, CaretNeverStopsInsideACharacterOrALineBreak) {
    // "е" + combining acute, a CR LF, a three-byte character, an invalid byte.
    const std::string bytes = "е\xCC\x81\r\n\xE2\x82\xAC\xFFz";
    view.store(bytes);
    std::vector<std::size_t> stops;
    for (int i = 0; i < 6; ++i) {
        key(Qt::Key_Right);
        stops.push_back(view.selStart());
    }
    EXPECT_EQ(stops, (std::vector<std::size_t>{4, 6, 9, 10, 11, 11}));
    for (std::size_t back : {10u, 9u, 6u, 4u, 0u}) {
        key(Qt::Key_Left);
        EXPECT_EQ(view.selStart(), back);
    }
    view.setSelection(1, 5);  // inside "е" and between CR and LF
    EXPECT_EQ(selection(), (std::pair<std::size_t, std::size_t>{0, 4}));
}

TEST_F(View, RightToLeftTextMovesInTextOrderAndIsDrawn) {
    const std::string hebrew = "ab שלום cd";
    view.store(hebrew);
    std::vector<std::size_t> stops;
    for (int i = 0; i < 5; ++i) {
        key(Qt::Key_Right);
        stops.push_back(view.selStart());
    }
    EXPECT_EQ(stops, (std::vector<std::size_t>{1, 2, 3, 5, 7}));
    key(Qt::Key_End);
    EXPECT_EQ(view.selStart(), hebrew.size());
    const QImage drawn = view.grab().toImage();
    view.store("ab  cd");
    EXPECT_NE(view.grab().toImage(), drawn);
}

TEST_F(View, BackspaceAndDeleteTakeWholeCharactersAndLineBreaks) {
    view.store("a\r\nВ\xFFz");
    view.setSelection(3, 3);
    key(Qt::Key_Backspace);
    EXPECT_EQ(view.text(), "aВ\xFFz");
    key(Qt::Key_Delete);
    EXPECT_EQ(view.text(), "a\xFFz");
    key(Qt::Key_Delete);
    EXPECT_EQ(view.text(), "az");
}

TEST_F(View, KeysMoveAndShiftExtends) {
    view.store("one two  three\r\nfour\r\nfive six");
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(view.selStart(), 4u);
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(view.selStart(), 9u);
    key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(selection(), (std::pair<std::size_t, std::size_t>{9, 14}));
    key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(view.selStart(), 9u);
    EXPECT_EQ(view.selLength(), 0u);
    key(Qt::Key_End);
    EXPECT_EQ(view.selStart(), 14u);
    key(Qt::Key_Down);
    EXPECT_EQ(view.selStart(), 20u);  // end of "four", the nearest place
    key(Qt::Key_Down);
    EXPECT_EQ(view.selStart(), 30u);  // the remembered x reaches further in "five six"
    key(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(selection(), (std::pair<std::size_t, std::size_t>{0, 30}));
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.selStart(), view.length());
}

TEST_F(View, TypingEnterUndoRedo) {
    type("ab");
    key(Qt::Key_Return);
    type("Жc");
    EXPECT_EQ(view.text(), "ab\r\nЖc");
    // Typing is one step, deleting another, and Enter ends a step and is one of its own.
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    EXPECT_EQ(view.text(), "ab\r\n");
    for (const char* before : {"ab\r\nЖc", "ab\r\n", "ab", ""}) {
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(view.text(), before);
    }
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Y, Qt::ControlModifier);
    }
    EXPECT_EQ(view.text(), "ab\r\n");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.text(), "ab\r\nЖc");
    key(Qt::Key_Left);  // typing elsewhere is a step of its own
    type("d");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.text(), "ab\r\nЖc");
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.text(), "ab\r\nЖdc");
}

// Which deletions one Ctrl+Z takes back, and where it leaves the caret: single characters
// deleted side by side go back together, a deleted selection, word or line break on its own.
TEST_F(View, DeletionsUndoInTheStepsOfTheReferenceBox) {
    struct Case {
        const char* text;
        std::size_t anchor, caret;
        const char* keys;  // up to four, as a QKeySequence reads them
        const char* afterUndo;
        std::size_t caretAfterUndo;
    };
    const Case cases[] = {
        {"hello world", 5, 5, "Backspace, Backspace", "hello world", 5},
        {"hello world", 5, 5, "Del, Del", "hello world", 7},
        {"hello world", 5, 5, "Del, Backspace", "hello world", 6},
        {"hello world", 0, 5, "Backspace, Del", " world", 1},
        {"hello world", 2, 5, "Backspace, Backspace", "he world", 2},
        {"hello world", 0, 1, "Ctrl+Del, Del", "ello world", 1},
        {"one two three four", 18, 18, "Ctrl+Backspace, Ctrl+Backspace", "one two three ", 14},
        {"one two three four", 18, 18, "Backspace, Ctrl+Backspace", "one two three fou", 17},
        {"one two three four", 18, 18, "Ctrl+Backspace, Backspace", "one two three ", 14},
        {"one two three four", 0, 0, "Ctrl+Del, Ctrl+Del", "two three four", 4},
        // A line break deleted is a step of its own.
        {"one\r\ntwo", 5, 5, "Backspace, Backspace", "onetwo", 3},
        {"one\r\ntwo", 6, 6, "Backspace, Backspace", "one\r\nwo", 5},
        {"one\r\ntwo", 2, 2, "Del, Del", "on\r\ntwo", 4},
    };
    for (const Case& c : cases) {
        view.store(c.text);
        view.setSelection(c.anchor, c.caret);
        const QKeySequence keys(QString::fromLatin1(c.keys));
        for (int i = 0; i < keys.count(); ++i) {
            key(keys[i].key(), keys[i].keyboardModifiers());
        }
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(view.text(), c.afterUndo) << c.text << ": " << c.keys;
        EXPECT_EQ(selection(), (std::pair{c.caretAfterUndo, c.caretAfterUndo}))
            << c.text << ": " << c.keys;
    }
}

// After an undo the step now last goes on as before it: typing right behind its typed text
// joins it while nothing else was typed since, a deletion beside its deletions joins them.
TEST_F(View, AStepMadeLastAgainByUndoGoesOn) {
    const auto undo = [&] { key(Qt::Key_Z, Qt::ControlModifier); };
    const auto caretAt = [&](std::size_t at) { view.setSelection(at, at); };
    view.store("hello world");
    caretAt(5);
    type("ab");
    key(Qt::Key_Delete, Qt::ControlModifier);
    undo();
    caretAt(7);
    type("cd");
    undo();
    EXPECT_EQ(view.text(), "hello world") << "the typing went on";

    view.store("hello world");
    caretAt(5);
    type("ab");
    caretAt(0);
    type("x");
    undo();
    caretAt(7);
    type("c");
    undo();
    EXPECT_EQ(view.text(), "helloab world") << "\"x\" was typed since";

    view.store("hello world");
    caretAt(5);
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    caretAt(0);
    type("x");
    undo();
    caretAt(3);
    key(Qt::Key_Backspace);
    undo();
    EXPECT_EQ(view.text(), "hello world") << "the deleting went on";
}

TEST_F(View, TypingReplacesTheSelection) {
    view.store("hello world");
    view.setSelection(0, 5);
    type("bye");
    EXPECT_EQ(view.text(), "bye world");
    EXPECT_EQ(selection(), (std::pair<std::size_t, std::size_t>{3, 3}));
}

TEST_F(View, TabMovesTheFocusAndInsertsNothing) {
    view.store("x");
    key(Qt::Key_Tab);
    EXPECT_EQ(view.text(), "x");
    EXPECT_TRUE(next.hasFocus());
}

TEST_F(View, AFullBoxTakesNothing) {
    view.store("abc");
    view.setCapacity(4);
    view.setSelection(3, 3);
    type("d");
    type("e");
    EXPECT_EQ(view.text(), "abcd");
    QGuiApplication::clipboard()->setText("xy");
    view.paste();
    EXPECT_EQ(view.text(), "abcd");
    view.setSelection(0, 2);  // replacing two bytes with two fits
    view.paste();
    EXPECT_EQ(view.text(), "xycd");
}

TEST_F(View, ReadOnlyKeepsSelectingAndCopying) {
    view.store("abc");
    view.setReadOnly(true);
    type("x");
    key(Qt::Key_Backspace);
    key(Qt::Key_Right, Qt::ShiftModifier);
    view.cut();
    EXPECT_EQ(view.text(), "abc");
    EXPECT_EQ(view.selLength(), 1u);
    view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "a");
    EXPECT_FALSE(view.canPaste());
}

TEST_F(View, ClipboardCarriesExactBytesAndPasteMakesCrLf) {
    view.store("a\xFF\r\nb");
    view.selectAll();
    view.copy();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // Other programs get LF line breaks; this box takes back the exact bytes.
    EXPECT_EQ(mime->text(), QString::fromUtf8("a\xEF\xBF\xBD\nb"));
    EXPECT_EQ(mime->data(kMemoBytesMimeType), QByteArray("a\xFF\r\nb"));
    view.setSelection(view.length(), view.length());
    view.paste();
    EXPECT_EQ(view.text(), "a\xFF\r\nba\xFF\r\nb");
    // Text from another program: its lone LF and CR become CR LF.
    QGuiApplication::clipboard()->setText("1\n2\r3");
    view.selectAll();
    view.paste();
    EXPECT_EQ(view.text(), "1\r\n2\r\n3");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.text(), "a\xFF\r\nba\xFF\r\nb");
}

TEST_F(View, HugeLineIsNeverWrappedWhole) {
    // 8 MB in one line without a blank: a jump to its end and a key there wrap only what
    // is shown.
    view.store(repeat("x", std::size_t{8} << 20));
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.selStart(), view.length());
    EXPECT_FALSE(view.rowRect(view.length()).isEmpty());
    type("y");
    EXPECT_EQ(view.length(), (std::size_t{8} << 20) + 1);
    EXPECT_FALSE(TextViewAccess::allWrapped(view));
    // Idle time wraps the rest, and the scroll bar's range becomes exact.
    while (!TextViewAccess::allWrapped(view)) {
        QApplication::processEvents();
    }
    EXPECT_GT(view.verticalScrollBar()->maximum(), 1000);
}

TEST_F(View, SetSelectionScrollsTheCaretIntoView) {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    view.store(text);
    const std::size_t at = text.find("line 15000");
    view.setSelection(at, at + 4);
    EXPECT_FALSE(view.rowRect(at + 4).isEmpty());
    EXPECT_GT(view.firstVisibleOffset(), 0u);
    key(Qt::Key_PageDown);
    EXPECT_GT(view.selStart(), at);
    EXPECT_FALSE(view.rowRect(view.selStart()).isEmpty());
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.firstVisibleOffset(), 0u);
}

TEST_F(View, WheelScrollsAndTheBarIsGreyedWhileAllFits) {
    view.store("short");
    EXPECT_FALSE(view.verticalScrollBar()->isEnabled());
    view.store(repeat("a line of text\r\n", 1000));
    EXPECT_TRUE(view.verticalScrollBar()->isEnabled());
    const QPointF at(10, 10);
    QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_EQ(view.firstVisibleOffset(), 3 * std::string("a line of text\r\n").size());
    EXPECT_EQ(view.selStart(), 0u);  // the caret stays where it was
}

// Whatever moves the top row, the last row stays at the bottom while there is text above.
// Text put back at the top row's start shows there: undoing the deletion of the first lines
// shows them again, as the reference does.
// A text of more rows than the bar's ints count: each step of the bar stands for several
// rows, and the bar still reaches every part of the text, its end the end.
TEST_F(View, TheBarReachesEveryRowOfATextLongerThanItCounts) {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    TextViewAccess::setBarMost(view, 100);
    view.store(text);
    TextViewAccess::wrapAll(view);
    QScrollBar& bar = *view.verticalScrollBar();
    EXPECT_LE(bar.maximum(), 100);
    EXPECT_GT(bar.maximum(), 50);
    bar.setValue(bar.maximum() / 2);
    const std::size_t middle = view.firstVisibleOffset();
    EXPECT_GT(middle, text.find("line 400"));
    EXPECT_LT(middle, text.find("line 600"));
    bar.setValue(bar.maximum());
    EXPECT_FALSE(view.rowRect(view.length()).isEmpty()) << "the end of the bar shows the end";
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar.value(), 0);
    view.setSelection(text.find("line 700"), text.find("line 700"));
    EXPECT_GT(bar.value(), bar.maximum() * 6 / 10);
    EXPECT_LT(bar.value(), bar.maximum() * 8 / 10);
}

TEST_F(View, TextInsertedAtTheTopRowShowsThere) {
    view.store(repeat("a line of text\r\n", 50));
    view.setSelection(0, 3 * 16);
    key(Qt::Key_Delete);
    EXPECT_EQ(view.firstVisibleOffset(), 0u);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(selection(), (std::pair<std::size_t, std::size_t>{48, 48}));
    EXPECT_EQ(view.firstVisibleOffset(), 0u);
}

TEST_F(View, TheViewNeverScrollsPastTheEndOfTheText) {
    const auto lines = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += "line " + std::to_string(i) + "\r\n";
        }
        return text;
    };
    const int page = view.viewport()->height() / view.rowRect(0).height();
    // The first row shown, counted in rows from the last one.
    const auto rowsShown = [&] {
        const std::string text = view.text();
        const std::size_t top = view.firstVisibleOffset();
        return std::count(text.begin() + static_cast<std::ptrdiff_t>(top), text.end(), '\n') + 1;
    };
    view.store(lines(10));
    key(Qt::Key_PageDown);
    key(Qt::Key_PageDown);
    EXPECT_EQ(view.firstVisibleOffset(), 0u) << "a short text stays where it is";
    EXPECT_EQ(view.selStart(), view.length()) << "the caret goes to the last row";

    view.store(lines(100));
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_PageDown);
    EXPECT_EQ(rowsShown(), page);
    // Deleting the last lines, or undoing a paste at the end, brings rows back from above.
    key(Qt::Key_Up, Qt::ShiftModifier);
    for (int i = 0; i < 60; ++i) {
        key(Qt::Key_Up, Qt::ShiftModifier);
    }
    key(Qt::Key_Delete);
    EXPECT_EQ(rowsShown(), page);
    key(Qt::Key_Z, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText(QString::fromStdString(lines(300)));
    key(Qt::Key_End, Qt::ControlModifier);
    view.paste();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rowsShown(), page);
    // A taller window at the end shows more rows above, not an empty half.
    window.resize(400, 600);
    QApplication::processEvents();
    EXPECT_EQ(rowsShown(), view.viewport()->height() / view.rowRect(view.length()).height());
    // Ctrl+A selects and leaves the view where it is.
    key(Qt::Key_Home, Qt::ControlModifier);
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.firstVisibleOffset(), 0u);
    EXPECT_EQ(view.selLength(), view.length());
}

// The line and paragraph separators would end Qt's row and hide the rest of it.
TEST_F(View, LineSeparatorsAreDrawnAsMarksAndTheRowGoesOn) {
    view.store("abc");
    const QImage abc = view.viewport()->grab().toImage();
    for (const char* separator : {"\u2028", "\u2029"}) {
        view.store(std::string("abc") + separator + "def ghi");
        key(Qt::Key_End);
        EXPECT_EQ(view.selStart(), view.length());
        const QRect caret = TextViewAccess::caretRect(view);
        EXPECT_GT(caret.left(), QFontMetrics(view.shownFont()).horizontalAdvance("abcdef ghi"));
        EXPECT_NE(view.viewport()->grab().toImage(), abc);
        type("x");
        view.store(std::string("abc") + separator);
        EXPECT_NE(view.viewport()->grab().toImage(), abc) << "the separator itself shows";
    }
}

// Bytes that are not text are drawn as marks, measured once for each kind: a row of them
// takes as many as fit the box as drawn, no fewer, and never draws past its edge.
TEST_F(View, RowsOfMarksHoldAsManyAsFitAsDrawn) {
    for (const std::string& piece :
         {"\0"s, "\xFF"s, "\x01\x7F\r"s, "\0a\xC3\x01"s, "\xE2\x80\xA8x"s, "\x1B[0m\xC0"s}) {
        const std::string text = repeat(piece, 3000 / piece.size());
        view.store(text);
        const std::vector<std::size_t> starts = TextViewAccess::rowStarts(view);
        ASSERT_GT(starts.size(), 3u) << piece;
        const qreal width = TextViewAccess::wrapWidth(view);
        for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
            const std::string_view row(text.data() + starts[k], starts[k + 1] - starts[k]);
            const std::size_t next = TextViewAccess::nextCharacter(view, starts[k + 1]);
            const std::string_view longer(text.data() + starts[k], next - starts[k]);
            EXPECT_LE(TextViewAccess::drawnWidth(view, row), width) << piece << " row " << k;
            EXPECT_GT(TextViewAccess::drawnWidth(view, longer), width) << piece << " row " << k;
        }
    }
}

// Rows of shaped text (joining and reordering scripts, marks, emoji) are counted from the
// advances while no one looks at them, and placed as drawn when shown: the count then
// matches the rows there are.
TEST_F(View, ShapedRowsCountedInIdleTimeAreCorrectedWhenShown) {
    std::string text;
    const char* const lines[] = {"مرحبا بالعالم هذا نص عربي طويل ", "नमस्ते दुनिया यह हिंदी पाठ है ",
                                 "สวัสดีชาวโลก นี่คือข้อความภาษาไทย ",
                                 "зда\u0301вствуй 👩‍💻 мир 🇷🇺 "};
    for (int k = 0; text.size() < 100000; ++k) {
        text += repeat(lines[k % 4], 1 + k % 7) + "\r\n";
    }
    view.store(text);
    TextViewAccess::wrapAll(view);
    const std::vector<std::size_t> starts = TextViewAccess::rowStarts(view);
    EXPECT_EQ(TextViewAccess::rowCount(view), starts.size());
    EXPECT_GT(starts.size(), 1000u);
}

// Nothing of such a row is shown past the edge: at the end of the text a click at the
// edge, or Up and Down aimed there, go behind the blanks too (the reference's rule), and a
// click on a blank inside the box stays on it.
TEST_F(View, TheCaretStaysAtTheRightEdgeWhenBlanksRunPastIt) {
    const std::string line = "word" + std::string(300, ' ');
    view.store(line + "\r\n" + line);
    key(Qt::Key_End);
    const QRect caret = TextViewAccess::caretRect(view);
    EXPECT_FALSE(caret.isEmpty());
    EXPECT_LE(caret.right(), view.viewport()->width() - 1);
    EXPECT_GT(caret.left(), view.viewport()->width() - 10);
    key(Qt::Key_Down);
    const std::size_t end = 2 * line.size() + 2;
    EXPECT_EQ(view.selStart(), end);
    key(Qt::Key_Up);
    EXPECT_EQ(view.selStart(), line.size());
    const int y = TextViewAccess::rowHeight(view) * 3 / 2;
    const int width = view.viewport()->width();
    for (const int x : {width - 2, width - 5}) {
        key(Qt::Key_Home);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(x, y));
        EXPECT_EQ(view.selStart(), end) << x;
        QTest::qWait(QApplication::doubleClickInterval() + 20);
    }
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(width / 2, y));
    EXPECT_GT(view.selStart(), line.size() + 6);
    EXPECT_LT(view.selStart(), end);
}

// Gathers the parts of a widget that were painted.
class PaintedParts : public QObject {
  public:
    explicit PaintedParts(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

// A key repaints the row it changed, not the screen (a whole screen for every key is what
// made typing slow to show), and what the window shows stays what the box holds.
TEST_F(View, AKeyRepaintsTheRowsItChangedOnly) {
    // The desktop's setting for a caret that does not blink: nothing paints on a timer.
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    const auto restore = qScopeGuard([&] { QApplication::setCursorFlashTime(flash); });
    std::string lines;
    for (int i = 0; i < 40; ++i) {
        lines += "line " + std::to_string(i) + "\r\n";
    }
    view.store(lines);
    for (int i = 0; i < 5; ++i) {
        key(Qt::Key_Down);
    }
    QApplication::processEvents();
    const int height = TextViewAccess::rowHeight(view);
    const QRect row(0, 5 * height, view.viewport()->width(), height);
    ASSERT_EQ(TextViewAccess::caretRect(view).top(), row.top());
    // With the rows beside it, where the ink of a tall glyph may reach.
    const QRect rows = row.adjusted(0, -height, 0, height);
    PaintedParts parts(view.viewport());
    type("x");
    paintPending();
    const QImage typed = onScreen(view.viewport());
    QTest::qWait(700);  // longer than half of any default flash time
    EXPECT_EQ(onScreen(view.viewport()), typed) << "the caret blinked";
    EXPECT_FALSE(parts.painted.isEmpty());
    EXPECT_TRUE((parts.painted - rows).isEmpty()) << parts.painted.boundingRect().height();

    // A line break moves every row below it.
    parts.painted = {};
    key(Qt::Key_Return);
    paintPending();
    const QRect below(0, rows.top(), row.width(), view.viewport()->height() - rows.top());
    EXPECT_TRUE((QRegion(below.adjusted(0, height, 0, 0)) - parts.painted).isEmpty());
    EXPECT_TRUE((parts.painted - below).isEmpty());

    // Moves, selections, undo, a scroll, a narrower box, the focus gone and back: the window
    // shows after each what a paint of the whole box shows.
    const std::vector<std::function<void()>> steps = {
        [&] { key(Qt::Key_Up, Qt::ShiftModifier); },
        [&] { type("y"); },
        [&] { key(Qt::Key_Z, Qt::ControlModifier); },
        [&] { key(Qt::Key_Z, Qt::ControlModifier); },
        [&] { key(Qt::Key_PageDown); },
        [&] { key(Qt::Key_End, Qt::ShiftModifier); },
        [&] { key(Qt::Key_Backspace); },
        [&] { view.setSelection(3, 40); },
        [&] { next.setFocus(); },
        [&] { view.setFocus(); },
        [&] { window.resize(260, 300); },
        [&] { view.verticalScrollBar()->setValue(2); },
        [&] { view.store("short"); },
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i]();
        QApplication::processEvents();
        ASSERT_EQ(onScreen(view.viewport()), freshPaint(view.viewport())) << "step " << i;
    }
}

// The box's marks for bytes that are not text are drawn in the text colour mixed into the
// background: a new background (a dark theme) gives them the new mix at once.
TEST_F(View, MarksFollowTheBackground) {
    view.store(
        "a\x01"
        "b");
    const auto markShown = [&](const QColor& base) {
        const QColor text = TextViewAccess::textColor(view);
        const auto mix = [](int t, int b) { return (t * 3 + b * 2) / 5; };
        const QRgb mark = qRgb(mix(text.red(), base.red()), mix(text.green(), base.green()),
                               mix(text.blue(), base.blue()));
        const QImage image = onScreen(view.viewport());
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == mark) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(markShown(view.palette().color(QPalette::Base)));
    QPalette dark = view.palette();
    dark.setColor(QPalette::Base, QColor(0, 0, 200));
    view.setPalette(dark);
    EXPECT_TRUE(markShown(QColor(0, 0, 200)));
}

// A pause of a second ends a group of typing, as a line break does.
TEST_F(View, APauseEndsAGroupOfTyping) {
    type("one");
    QTest::qWait(1100);
    type("two");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.text(), "one");
}

TEST_F(View, DraggingOutsideTheBoxScrollsOnWithoutMoreMoves) {
    view.store(repeat("a line of text\r\n", 500));
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(view.viewport(), QPoint(5, view.viewport()->height() + 40));
    const std::size_t first = view.firstVisibleOffset();
    QTest::qWait(600);
    const std::size_t later = view.firstVisibleOffset();
    EXPECT_GT(later, first) << "the box scrolls on while the pointer stays below it";
    EXPECT_GT(view.selLength(), later) << "and the selection grows with it";
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {},
                        QPoint(5, view.viewport()->height() + 40));
    const std::size_t stopped = view.firstVisibleOffset();
    QTest::qWait(300);
    EXPECT_EQ(view.firstVisibleOffset(), stopped) << "and stops when the button is let go";
}

// A drag into the row the bottom edge cuts selects into that row and leaves the text where
// it is, as the reference does: scrolling is the timer's work, once the pointer is outside.
TEST_F(View, DraggingIntoTheRowCutByTheBottomEdgeDoesNotScroll) {
    view.store(repeat("a line of text\r\n", 100));
    const int rowHeight = TextViewAccess::rowHeight(view);
    for (int extra = 0; view.viewport()->height() % rowHeight < 3 && extra < rowHeight; ++extra) {
        window.resize(400, 300 + extra);
        QApplication::processEvents();
    }
    const int height = view.viewport()->height();
    ASSERT_GE(height % rowHeight, 3) << "no row is cut by the bottom edge";
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(1, rowHeight / 2));
    QTest::mouseMove(view.viewport(), QPoint(1, height - 2));
    QTest::mouseMove(view.viewport(), QPoint(1, height - 1));
    EXPECT_EQ(view.firstVisibleOffset(), 0u);
    const std::size_t cutRow = static_cast<std::size_t>(height / rowHeight);
    EXPECT_EQ(selection(), (std::pair<std::size_t, std::size_t>{0, cutRow * 16}));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(1, height - 1));
    EXPECT_EQ(view.firstVisibleOffset(), 0u);
}

// A click on the blanks that end a wrapped row puts the caret where End does, before the
// last blank, wherever on them it lands (the reference's row ends where its blanks start).
TEST_F(View, AClickOnTheBlanksEndingARowGoesWhereEndGoes) {
    view.store(repeat("ab   ", 200));
    TextViewAccess::wrapAll(view);
    const std::size_t next = TextViewAccess::rowStarts(view).at(1);
    ASSERT_EQ(view.text().substr(next - 3, 3), "   ");
    for (const std::size_t at : {next - 3, next - 2, next - 1}) {
        const auto point = TextViewAccess::pointOf(view, at);
        ASSERT_TRUE(point);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, *point + QPoint(1, 0));
        EXPECT_EQ(selection(), (std::pair{next - 1, next - 1})) << "clicked at " << at;
        key(Qt::Key_Home);
        key(Qt::Key_End);
        EXPECT_EQ(selection(), (std::pair{next - 1, next - 1}));
        QTest::qWait(QApplication::doubleClickInterval() + 20);  // not a double click
    }
}

TEST_F(View, MouseClickDoubleClickAndDrag) {
    view.store("alpha beta gamma\r\nnext");
    const QRect row = view.rowRect(0);
    const QPoint inBeta(view.viewport()->mapFrom(&view, row.topLeft()) +
                        QPoint(0, row.height() / 2));
    const int betaX = QFontMetrics(view.shownFont()).horizontalAdvance("alpha be") + 2;
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(betaX, inBeta.y()));
    EXPECT_EQ(selection(), (std::pair<std::size_t, std::size_t>{6, 10}));
    // A third click right after the double click takes the whole line with its break.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(betaX, inBeta.y()));
    EXPECT_EQ(selection(), (std::pair<std::size_t, std::size_t>{0, 18}));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(1000, inBeta.y()), 1000);
    EXPECT_EQ(selection(), (std::pair<std::size_t, std::size_t>{16, 16}));
}

// A double click takes the word under the pointer even where the pointer is nearer the end of
// that word than its letter's start (the right half of a last letter), and on blanks the word
// before them, as the reference does; blanks that start or end a line hold no word.
TEST_F(View, DoubleClickOnBlanksTakesTheWordBeforeThem) {
    view.store("  alpha beta  gamma  \r\nnext");
    const QFontMetricsF metrics(view.shownFont());
    const int y = view.rowRect(0).center().y();
    const int interval = QApplication::doubleClickInterval();
    QApplication::setDoubleClickInterval(100);
    struct Case {
        const char* before;  // the text left of the character clicked
        const char* character;
        double within;  // where in that character, 0 its left edge, 1 its right
        std::pair<std::size_t, std::size_t> selected;
    };
    const Case cases[] = {
        {"  alpha bet", "a", 0.8, {8, 12}},
        {"  alpha beta", " ", 0.2, {8, 12}},
        {"  alpha beta ", " ", 0.2, {8, 12}},
        {"  alpha beta  ", "g", 0.2, {14, 19}},
        {"  alpha beta  gamma", " ", 0.2, {14, 19}},
        {"  alpha beta  gamma ", " ", 0.8, {21, 21}},
        {"", " ", 0.8, {0, 0}},
    };
    for (const Case& c : cases) {
        const qreal x = 2 + metrics.horizontalAdvance(QString::fromUtf8(c.before)) +
                        c.within * metrics.horizontalAdvance(QString::fromUtf8(c.character));
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(qRound(x), y));
        EXPECT_EQ(selection(), c.selected) << c.before << "|" << c.character << " at " << c.within;
        QTest::qWait(150);  // not a third click
    }
    QApplication::setDoubleClickInterval(interval);
}

TEST_F(View, InputMethodCommitsAndSeesOnlyNearbyText) {
    view.store(repeat("строка\r\n", 1000));
    view.setSelection(14, 14);  // the start of the second line
    QInputMethodEvent compose(QString::fromUtf8("ж"), {});
    QApplication::sendEvent(&view, &compose);
    EXPECT_EQ(view.length(), 14000u);  // composing changes no text
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("ё"));
    QApplication::sendEvent(&view, &commit);
    EXPECT_EQ(view.text().substr(14, 2), "ё");
    const QString around = view.inputMethodQuery(Qt::ImSurroundingText).toString();
    EXPECT_LT(around.size(), 100);
    EXPECT_EQ(around, QString::fromUtf8("ёстрока"));
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
}

// A click elsewhere while an input method composes keeps what it composed, where it was
// composed, as one step of typing: pinyin's "wen" shown as 文 stays 文.
TEST_F(View, AClickDuringACompositionKeepsWhatWasComposed) {
    view.store("first line\r\nsecond");
    view.setSelection(0, 0);
    QInputMethodEvent composing(QString::fromUtf8("文"), {});
    QApplication::sendEvent(&view, &composing);
    EXPECT_EQ(view.text(), "first line\r\nsecond") << "composing inserts nothing yet";
    const QPoint secondLine = view.rowRect(13).center() - view.viewport()->geometry().topLeft();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, secondLine);
    EXPECT_EQ(view.text(), "文first line\r\nsecond");
    EXPECT_GT(view.selStart(), 14u) << "the click still places the caret";
    view.undo();
    EXPECT_EQ(view.text(), "first line\r\nsecond");
}

TEST_F(View, SelectionIsHiddenWithoutTheFocus) {
    view.store("some selected text");
    view.setSelection(0, 0);
    next.setFocus();
    const QImage plain = view.grab().toImage();
    view.setFocus();
    view.selectAll();
    const QImage focused = view.grab().toImage();
    next.setFocus();
    EXPECT_EQ(view.grab().toImage(), plain);
    EXPECT_NE(focused, plain);
    EXPECT_EQ(view.selLength(), view.length());  // hidden, not lost
}

TEST_F(View, DropInsertsAtThePointWithCrLf) {
    view.store("left right");
    QMimeData mime;
    mime.setText("A\nB");
    const int x = QFontMetrics(view.shownFont()).horizontalAdvance("left") + 2;
    QDragEnterEvent enter(QPoint(x, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(x, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_EQ(view.text(), "leftA\r\nB right");
    EXPECT_EQ(selection(), (std::pair<std::size_t, std::size_t>{4, 8}));
}

TEST_F(View, RightClickAndMenuKeyAskForTheMenu) {
    view.store("text");
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy asked(&view, &QWidget::customContextMenuRequested);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 6),
                            view.viewport()->mapToGlobal(QPoint(5, 6)));
    QApplication::sendEvent(view.viewport(), &click);
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0),
                              view.mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(&view, &menuKey);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0][0].toPoint(), view.viewport()->mapTo(&view, QPoint(5, 6)));
    EXPECT_TRUE(view.rowRect(0).contains(asked[1][0].toPoint() - QPoint(0, 1)));
}

// --- screen readers ---

class ScreenReader : public View {
  protected:
    void SetUp() override {
        View::SetUp();
        model.listen();
        text = QAccessible::queryAccessibleInterface(&view)->textInterface();
        ASSERT_NE(text, nullptr);
    }
    void TearDown() override {
        model.stop();
        View::TearDown();
    }
    // The reader's copy, the box's answers and the bytes all tell the same text.
    void expectInStep(const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(model.takeFaults(), "");
        const QString truth = readable(view.text(), view.codePage());
        if (std::exchange(model.replacedWhole, false)) {
            // The event told the start of the new text; a reader re-reads the rest.
            EXPECT_EQ(firstDifference(model.text, truth.left(model.text.size())), "");
            EXPECT_TRUE(model.text.size() == truth.size() ||
                        model.text.size() >= qsizetype(textview::TextViewAccessible::kHeadTold));
            model.text = truth;
        }
        EXPECT_EQ(firstDifference(model.text, truth), "");
        EXPECT_EQ(text->characterCount(), truth.toUcs4().size());  // a surrogate pair is one
        EXPECT_EQ(text->text(0, text->characterCount()), truth);
        EXPECT_EQ(model.caret, text->cursorPosition());
    }

    // Loads, types, deletes, cuts, pastes and undoes as a user does, checking each step.
    void editLikeAUser() {
        const std::string loaded = "first line\r\nвторая строка\r\nthird\r\n";
        view.store(textcore::encodeUtf8(loaded, view.codePage()).value_or(""));
        model.text = text->text(0, -1);
        view.setSelection(0, 0);
        model.caret = 0;
        expectInStep("load");
        type("Ab");
        expectInStep("typing");
        key(Qt::Key_Backspace);
        expectInStep("Backspace");
        key(Qt::Key_End);
        key(Qt::Key_Delete);
        expectInStep("Delete of a line break");
        key(Qt::Key_Right, Qt::ShiftModifier);
        key(Qt::Key_Right, Qt::ShiftModifier);
        type("Ж");
        expectInStep("a selection typed over");
        key(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
        key(Qt::Key_X, Qt::ControlModifier);
        expectInStep("cut");
        key(Qt::Key_V, Qt::ControlModifier);
        key(Qt::Key_V, Qt::ControlModifier);
        expectInStep("paste");
        key(Qt::Key_Return);
        expectInStep("Enter");
        for (int i = 0; i < 6; ++i) {
            key(Qt::Key_Z, Qt::ControlModifier);
            expectInStep("undo");
        }
        key(Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        expectInStep("redo");
    }

    ReaderModel model;
    QAccessibleTextInterface* text = nullptr;
};

// Every edit a user makes reaches the reader as what it removed and what it inserted, at
// the right character offset: the reader's copy stays the text through all of them, in
// UTF-8 and in the units of UTF-16.
TEST_F(ScreenReader, IsToldEveryEditWithItsText) {
    editLikeAUser();
    view.setCodePage(textcore::utf16beCodePage());
    editLikeAUser();
    view.setCodePage(textcore::systemCodePage());
    // Bytes that join into one character with their neighbours: a CR and an LF brought
    // together, the halves of a letter.
    view.store("a\rX\nb\xD0|\xB6");
    model.caret = text->cursorPosition();
    expectInStep("second load");
    TextViewAccess::replace(view, 2, 3, "");
    expectInStep("CR and LF joined");
    TextViewAccess::replace(view, 5, 6, "");
    expectInStep("a letter joined");
    view.store("");
    expectInStep("emptied");
}

// A long stretch edited (all of it deleted and brought back) is told in pieces that each fit
// an event and add up to the text, a character beyond the Basic Multilingual Plane never cut
// in two. A long text replaced whole (a load, a code page switched) is told as one update
// bounded to the start of both texts, and the caret after it, also where it stayed.
TEST_F(ScreenReader, ALongTextIsToldInPiecesThatAddUp) {
    const std::size_t lines =
        textview::TextViewAccessible::kLongestTold / 32 * 5;  // more than a piece
    const std::string bytes = repeat("строка\r\n\xF0\x9F\x98\x80", lines);
    const auto expectOneBoundedUpdate = [&](const char* step, auto replace) {
        SCOPED_TRACE(step);
        model.caret = -1;
        model.longestTold = 0;
        int updates = 0;
        static int* counted = nullptr;
        counted = &updates;
        textview::TextViewAccessible::setListener([](QAccessibleEvent* event) {
            if (event->type() == QAccessible::TextUpdated) {
                ++*counted;
            } else if (event->type() == QAccessible::TextInserted ||
                       event->type() == QAccessible::TextRemoved) {
                *counted += 100;  // no piece may be told beside it
            }
            ReaderModel::handle(event);
        });
        replace();
        model.listen();
        EXPECT_EQ(updates, 1);
        EXPECT_TRUE(model.replacedWhole);
        EXPECT_LE(model.longestTold, qsizetype(textview::TextViewAccessible::kHeadTold) * 2);
        EXPECT_EQ(model.caret, text->cursorPosition()) << "the caret is told after it";
        expectInStep(step);
    };
    expectOneBoundedUpdate("long load", [&] { view.store(bytes); });
    EXPECT_EQ(text->characterCount(), int(lines * 8));
    const auto expectPieces = [&](const char* step) {
        SCOPED_TRACE(step);
        // In units: one character in eight of the text is a surrogate pair.
        EXPECT_GT(model.longestTold, qsizetype(textview::TextViewAccessible::kLongestTold / 2));
        EXPECT_LE(model.longestTold,
                  qsizetype(textview::TextViewAccessible::kLongestTold / 8 * 9 + 9));
        model.longestTold = 0;
    };
    view.setSelection(3, view.length() - 5);
    key(Qt::Key_Delete);
    expectInStep("nearly all deleted");
    expectPieces("nearly all deleted");
    key(Qt::Key_Z, Qt::ControlModifier);
    expectInStep("brought back");
    expectPieces("brought back");
    expectOneBoundedUpdate("code page switched",
                           [&] { view.setCodePage(textcore::windows1251CodePage()); });
    expectOneBoundedUpdate("a short text loaded over it", [&] { view.store("short"); });
    view.store("");
    expectInStep("emptied");
    expectOneBoundedUpdate("a long text loaded into an empty box", [&] { view.store(bytes); });
    // Pasting a long text into an empty box is an edit: told in pieces, as before.
    view.store("");
    expectInStep("emptied");
    QGuiApplication::clipboard()->setText(QString::fromUtf8("строка\n").repeated(qsizetype(lines)));
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(view.length(), lines * 8);  // in windows-1251 now
    expectInStep("a long paste into the empty box");
    expectPieces("a long paste into the empty box");
}

// "Speak font and attributes": the box's one font, its style and colours, as one run over the
// whole text at any offset.
TEST_F(ScreenReader, TellsTheFontAsTheAttributesOfOneRun) {
    view.store("first\r\nsecond line");
    const struct {
        TFontStyles style;
        TColor color;
        std::vector<const char*> expected;
    } cases[] = {
        {{},
         0x000000,
         {"font-weight:400", "font-style:normal", "text-underline-type:none", "color:rgb(0,0,0)"}},
        {{.bold = true, .italic = true, .underline = true, .strikeOut = true},
         0xFF8000,
         {"font-weight:700", "font-style:italic", "text-underline-type:single",
          "text-line-through-type:single", "color:rgb(255,128,0)"}},
    };
    for (const auto& entry : cases) {
        TFont font;
        font.Name = "DejaVu Sans";
        font.SetSize(12);
        font.Style = entry.style;
        font.Color = entry.color;
        view.setFont(font);
        for (const int offset : {0, 7, text->characterCount()}) {
            int start = -1;
            int end = -1;
            const QStringList attributes = text->attributes(offset, &start, &end).split(';');
            EXPECT_EQ(std::pair(start, end), std::pair(0, text->characterCount()));
            EXPECT_TRUE(attributes.contains("font-family:DejaVu Sans"))
                << attributes.join(';').toStdString();
            EXPECT_TRUE(attributes.contains("font-size:12pt"))
                << attributes.join(';').toStdString();
            for (const char* expected : entry.expected) {
                EXPECT_TRUE(attributes.contains(QString::fromLatin1(expected)))
                    << expected << " in " << attributes.join(';').toStdString();
            }
            for (const QString& attribute : attributes) {
                // The bridge splits on ':' and takes the second part.
                EXPECT_EQ(attribute.count(':'), 1) << attribute.toStdString();
                EXPECT_FALSE(attribute.endsWith(':')) << attribute.toStdString();
            }
        }
    }
}

// Plain text for other programs, made straight from the bytes, is what decoding the bytes
// to Unicode and making each CR LF an LF gives, in every code page, for any bytes: CR and LF
// apart or cut, invalid and zero bytes, sequences cut at the end.
TEST(Clipboard, PlainTextIsTheDecodedTextWithLineFeeds) {
    std::mt19937 random(35);
    const std::string pieces[] = {"\r",
                                  "\n",
                                  "\r\n",
                                  "abc",
                                  std::string(1, '\0'),
                                  "\xFF",
                                  "\xD0\xB6",
                                  "\xD0",
                                  "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80",
                                  "\xED\xA0\x80",
                                  "\xE0\x80\x80",
                                  "\xC0\xAF",
                                  "\xF4\x90\x80\x80",
                                  "\xEF\xBB\xBF",
                                  "\xF4\x8F\xBF\xBF",
                                  "\x0D\x00\x0A\x00",
                                  "\x00\xD8"};
    for (const textcore::CodePage* codePage : std::initializer_list<const textcore::CodePage*>{
             &textcore::systemCodePage(), &textcore::windows1251CodePage(),
             &textcore::koi8rCodePage(), &textcore::utf16leCodePage(), &textcore::utf16beCodePage(),
             &textcore::utf32leCodePage()}) {
        SCOPED_TRACE(std::string(codePage->name()));
        const textview::Decoder decoder(*codePage);
        for (int round = 0; round < 300; ++round) {
            std::string bytes;
            for (int k = random() % 12; k > 0; --k) {
                bytes += pieces[random() % std::size(pieces)];
            }
            QString reference = decoder.toQString(bytes);
            // Kept as the character it is: QString::fromUtf8 takes it for a byte order mark.
            if (codePage->name() == "UTF-8" && bytes.starts_with("\xEF\xBB\xBF")) {
                reference.prepend(QChar(0xFEFF));
            }
            reference.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            ASSERT_EQ(textview::plainUtf8(bytes, decoder), reference.toUtf8())
                << QByteArray::fromStdString(bytes).toHex().toStdString();
        }
    }
    // What the window system asks for, and what a program of this process asks for.
    const std::string bytes = "line\r\nстрока\xFF\r\n";
    textview::BytesMimeData mime(QByteArray::fromStdString(bytes),
                                 textview::Decoder(textcore::systemCodePage()));
    EXPECT_EQ(mime.data("text/plain;charset=utf-8"), QByteArray("line\nстрока\xEF\xBF\xBD\n"));
    EXPECT_EQ(mime.text(), QString::fromUtf8("line\nстрока\uFFFD\n"));
}

// A selection made, changed and cleared is told each time: a reader says "unselected".
TEST_F(ScreenReader, IsToldASelectionAndItsClearing) {
    view.store("some text");
    view.setSelection(0, 0);
    model.selections.clear();
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Left);
    const std::vector<std::pair<int, int>> told{{0, 1}, {0, 2}, {0, 0}};
    EXPECT_EQ(model.selections, told);
    EXPECT_EQ(model.caret, 0);
    key(Qt::Key_Right);
    EXPECT_EQ(model.selections.size(), 3u) << "no selection, nothing to clear";
    EXPECT_EQ(model.caret, 1);
}

// Offsets count characters from the start of the whole text, wherever the view is, and
// keep counting right through edits anywhere: the index behind them is checked against a
// count of its own after each of many random edits across its checkpoints.
TEST_F(ScreenReader, CountsTheWholeTextInCharacters) {
    std::string bytes = repeat("строка\r\n", 30000);
    view.store(bytes);
    model.text = text->text(0, -1);
    const int perLine = 7;  // six letters and the line break
    EXPECT_EQ(text->characterCount(), 30000 * perLine);
    const std::size_t line = 25000;
    view.setSelection(line * 14 + 4, line * 14 + 6);  // "ст|р|ока"
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, int(line) * perLine + 2);
    EXPECT_EQ(text->text(start, end), QString::fromUtf8("р"));
    EXPECT_EQ(text->cursorPosition(), end);
    EXPECT_EQ(model.caret, end);
    text->setCursorPosition(start - 3);
    EXPECT_EQ(view.selStart(), (line - 1) * 14 + 12) << "before the previous line's break";
    EXPECT_EQ(text->text(start - 3, start + 1), QString::fromUtf8("\nстр"));
    // A character beyond the Basic Multilingual Plane and a byte that is none count one.
    view.store(
        "a\xF0\x9F\x98\x80"
        "b\xFF"
        "c");
    EXPECT_EQ(text->characterCount(), 5);
    EXPECT_EQ(text->text(2, 5), QString::fromUtf8("b\xEF\xBF\xBD"
                                                  "c"));

    std::mt19937 random(25);
    const std::string pieces[] = {"\r", "\n", "\r\n", "ж", "\xD0", "\xB6", "xyz", "€", "\xE2\x82"};
    bytes = repeat("ab\r\nжж€\n", 4000);
    view.store(bytes);
    model.text = text->text(0, -1);
    for (int round = 0; round < 300; ++round) {
        const std::size_t length = view.length();
        const std::size_t from = random() % (length + 1);
        const std::size_t to = std::min(length, from + random() % 40);
        std::string inserted;
        for (std::size_t k = random() % 4; k > 0; --k) {
            inserted += pieces[random() % std::size(pieces)];
        }
        TextViewAccess::replace(view, from, to, inserted);
        if (HasFailure()) {
            break;
        }
        EXPECT_EQ(model.text.size(), text->characterCount());
        if (round % 50 == 0) {
            expectInStep("random edits");
        }
    }
    expectInStep("after random edits");
}

// An edit can join bytes before a checkpoint of the count into one character with what it
// brings: "\xE0\xA0" is two characters (a cut sequence) until a "\x80" after it completes
// it. Wherever the checkpoint falls among them, the count takes the join.
TEST_F(ScreenReader, AnEditJoiningBytesBeforeACheckpointIntoOneCharacterIsCounted) {
    for (std::size_t before = 8185; before < 8200; ++before) {
        SCOPED_TRACE(before);
        view.store(std::string(before, 'a') + "\xE0\xA0x" + repeat("b", 9000));
        model.text = text->text(0, -1);
        ASSERT_EQ(text->characterCount(), int(before + 3 + 9000));
        TextViewAccess::replace(view, before + 2, before + 3, "\x80");
        EXPECT_EQ(text->characterCount(), int(before + 1 + 9000));
        expectInStep("joined");
    }
}

// A line is the row on screen, as a sighted user sees it, and each character has its own
// box, where the caret stands before it.
TEST_F(ScreenReader, ALineIsARowAndACharacterHasItsOwnBox) {
    view.store(repeat("word ", 60) + "\r\nnext");
    TextViewAccess::wrapAll(view);
    const std::vector<std::size_t> rows = TextViewAccess::rowStarts(view);
    ASSERT_GT(rows.size(), 3u);
    int start = 0;
    int end = 0;
    const QString second =
        text->textAtOffset(int(rows[1]) + 2, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(start, int(rows[1]));
    EXPECT_EQ(end, int(rows[2]));
    EXPECT_EQ(second, readable(view.text(), view.codePage()).mid(start, end - start));
    text->textAfterOffset(int(rows[1]) + 2, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(start, int(rows[2]));
    text->textBeforeOffset(int(rows[1]) + 2, QAccessible::LineBoundary, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, int(rows[1])));
    EXPECT_EQ(text->textAtOffset(2, QAccessible::WordBoundary, &start, &end), "word ");
    text->attributes(int(rows[1]) + 2, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, text->characterCount()))
        << "plain text in one font is one run";

    int previousLeft = -1;
    for (int offset = int(rows[1]); offset < int(rows[1]) + 6; ++offset) {
        view.setSelection(std::size_t(offset), std::size_t(offset));
        const QRect box = text->characterRect(offset);
        const QRect caret =
            TextViewAccess::caretRect(view).translated(view.viewport()->mapToGlobal(QPoint(0, 0)));
        EXPECT_GT(box.left(), previousLeft);
        EXPECT_LE(std::abs(box.left() - (caret.left() + 1)), 1) << offset;
        EXPECT_EQ(box.top(), caret.top());
        EXPECT_GT(box.width(), 0);
        EXPECT_EQ(text->offsetAtPoint(box.center()), offset);
        previousLeft = box.left();
    }
}

// --- texts in the legacy Cyrillic code pages ---

// The bytes of a code page show, wrap, step and read out as their letters: exactly as the
// same letters held as UTF-8.
TEST_F(View, ALegacyCodePageIsShownWrappedAndSteppedAsItsLetters) {
    const std::string words = repeat("Съешь же ещё этих мягких французских булок ", 12);
    view.store(words);
    next.setFocus();  // no caret in the pictures
    QApplication::processEvents();
    const int rows = view.rowsOfLine(0);
    const QImage asUtf8 = view.grab().toImage();
    ASSERT_GT(rows, 3);
    for (const CyrillicPage& legacy : kCyrillicPages) {
        SCOPED_TRACE(legacy.iconvName);
        const std::string bytes = *iconvert(words, "UTF-8", legacy.iconvName);
        view.store(bytes);
        view.setCodePage(textcore::systemCodePage());
        const QImage withMarks = view.grab().toImage();
        view.setCodePage(legacy.page);
        EXPECT_EQ(view.codePage().name(), legacy.page.name());
        EXPECT_EQ(view.text(), bytes);
        EXPECT_EQ(view.rowsOfLine(0), rows);
        EXPECT_EQ(view.grab().toImage(), asUtf8);
        EXPECT_NE(withMarks, asUtf8);

        view.setFocus();
        view.setSelection(0, 0);
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        EXPECT_EQ(view.selStart(), 2u) << "one byte a letter";
        key(Qt::Key_Right, Qt::ControlModifier);
        EXPECT_EQ(view.selStart(), 6u) << "behind \"Съешь \"";
        key(Qt::Key_Backspace);
        key(Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(selection(), (std::pair<std::size_t, std::size_t>{0, 5}));
        EXPECT_EQ(view.text(), bytes.substr(0, 5) + bytes.substr(6));
        const int x =
            QFontMetrics(view.shownFont()).horizontalAdvance(QString::fromUtf8("Съешьже е")) + 2;
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                           QPoint(x, view.rowRect(0).center().y()));
        EXPECT_EQ(selection(), (std::pair<std::size_t, std::size_t>{8, 11})) << "\"ещё\"";

        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(&view)->textInterface();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(0, 9), QString::fromUtf8("Съешьже е"));
        next.setFocus();
    }
}

// Typed, committed and pasted text lands as bytes of the text's code page; a text holding a
// character the code page lacks inserts nothing. Copies give other programs Unicode.
TEST_F(View, TypedAndPastedTextIsEncodedIntoTheCodePage) {
    for (const CyrillicPage& legacy : kCyrillicPages) {
        SCOPED_TRACE(legacy.iconvName);
        view.store("");
        view.setCodePage(legacy.page);
        std::string expected;
        for (const char* typed : {"Ё", "ж", " ", "€", "中", "z"}) {
            type(QString::fromUtf8(typed));
            expected += iconvert(typed, "UTF-8", legacy.iconvName).value_or("");
        }
        EXPECT_EQ(view.text(), expected);
        EXPECT_EQ(expected.size(), legacy.page.name() == "windows-1251" ? 5u : 4u) << "€";

        QInputMethodEvent refused;
        refused.setCommitString(QString::fromUtf8("да中"));
        QApplication::sendEvent(&view, &refused);
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8("да"));
        QApplication::sendEvent(&view, &commit);
        expected += *iconvert("да", "UTF-8", legacy.iconvName);
        EXPECT_EQ(view.text(), expected);

        QGuiApplication::clipboard()->setText(QString::fromUtf8("щука\n中"));
        view.paste();
        EXPECT_EQ(view.text(), expected) << "nothing of a text it cannot hold";
        QGuiApplication::clipboard()->setText(QString::fromUtf8("щука\n"));
        view.paste();
        expected += *iconvert("щука\r\n", "UTF-8", legacy.iconvName);
        EXPECT_EQ(view.text(), expected);

        view.selectAll();
        view.copy();
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        const QString unicode = QString::fromUtf8(*iconvert(expected, legacy.iconvName, "UTF-8"));
        EXPECT_EQ(mime->text(),
                  QString(unicode).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_EQ(mime->data(kMemoBytesMimeType).toStdString(), expected);
        view.setSelection(view.length(), view.length());
        view.paste();
        EXPECT_EQ(view.text(), expected + expected) << "the same code page takes the bytes";
        // A text in another code page takes the letters, not the bytes.
        view.store("");
        view.setCodePage(textcore::systemCodePage());
        view.paste();
        EXPECT_EQ(QString::fromStdString(view.text()), unicode);
    }
}

// --- UTF-16 and UTF-32 ---

std::string inPage(const std::string& utf8, const textcore::CodePage& page) {
    return textcore::encodeUtf8(utf8, page).value_or("");
}

// A text in UTF-16 or UTF-32 is shown and edited as the same text in UTF-8 would be: the
// same pixels and the caret on the same character after every key, in whole units of its
// own. Bytes 0A and 0D inside other units ("Њ" 0A 04, "ਊ" 0A 0A, "഍" 0D 0D) break no line.
TEST(WideText, LooksAndMovesAsTheSameTextInUtf8) {
    const std::string text =
        "Њ中 ਊ഍ word😊 é\u0301 ع\r\nline two с ударе́нием, and a line that "
        "wraps: " +
        repeat("слово ", 20) + "\r\nshort\r\n" + repeat("Latin words only ", 12) + "\r\n\tlast";
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* typed;
    } steps[] = {
        {Qt::Key_Right, {}, nullptr},
        {Qt::Key_Right, Qt::ShiftModifier, nullptr},
        {Qt::Key_Right, Qt::ControlModifier, nullptr},
        {Qt::Key_Right, Qt::ControlModifier, nullptr},
        {Qt::Key_Right, Qt::ControlModifier, nullptr},
        {Qt::Key_Right, {}, nullptr},
        {Qt::Key_Right, {}, nullptr},
        {Qt::Key_Left, Qt::ControlModifier, nullptr},
        {Qt::Key_End, {}, nullptr},
        {Qt::Key_Right, {}, nullptr},
        {Qt::Key_Down, {}, nullptr},
        {Qt::Key_Down, Qt::ShiftModifier, nullptr},
        {Qt::Key_End, {}, nullptr},
        {0, {}, "ё😊"},
        {Qt::Key_Backspace, {}, nullptr},
        {Qt::Key_Return, {}, nullptr},
        {Qt::Key_Up, {}, nullptr},
        {Qt::Key_Delete, {}, nullptr},
        {Qt::Key_End, Qt::ControlModifier, nullptr},
        {Qt::Key_Left, Qt::ShiftModifier, nullptr},
        {Qt::Key_Left, Qt::ControlModifier, nullptr},
        {Qt::Key_Backspace, {}, nullptr},
        {Qt::Key_Z, Qt::ControlModifier, nullptr},
        {Qt::Key_Z, Qt::ControlModifier, nullptr},
    };
    for (const textcore::CodePage* page :
         {static_cast<const textcore::CodePage*>(&textcore::utf16leCodePage()),
          static_cast<const textcore::CodePage*>(&textcore::utf16beCodePage()),
          static_cast<const textcore::CodePage*>(&textcore::utf32leCodePage())}) {
        SCOPED_TRACE(std::string(page->name()));
        TextView utf8;
        TextView wide;
        wide.setCodePage(*page);
        utf8.store(text);
        wide.store(inPage(text, *page));
        for (TextView* view : {&utf8, &wide}) {
            view->resize(330, 260);
            view->show();
            TextViewAccess::wrapAll(*view);
        }
        const auto sameState = [&](const char* after) {
            SCOPED_TRACE(after);
            ASSERT_EQ(textcore::toUtf8(wide.text(), *page), utf8.text());
            const auto characters = [](const TextView& view, std::size_t offset) {
                return textcore::toUtf32(view.text().substr(0, offset), view.codePage()).size();
            };
            EXPECT_EQ(characters(wide, TextViewAccess::caret(wide)),
                      characters(utf8, TextViewAccess::caret(utf8)));
            EXPECT_EQ(characters(wide, TextViewAccess::anchor(wide)),
                      characters(utf8, TextViewAccess::anchor(utf8)));
            EXPECT_EQ(TextViewAccess::rowStarts(wide).size(),
                      TextViewAccess::rowStarts(utf8).size());
            EXPECT_EQ(wide.grab().toImage(), utf8.grab().toImage());
        };
        sameState("the text stored");
        for (const auto& step : steps) {
            for (TextView* view : {&utf8, &wide}) {
                if (step.typed != nullptr) {
                    for (const QChar c : QString::fromUtf8(step.typed)) {
                        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                        QApplication::sendEvent(view, &press);
                    }
                } else {
                    QTest::keyClick(view, static_cast<Qt::Key>(step.key), step.modifiers);
                }
                TextViewAccess::wrapAll(*view);
            }
            sameState(step.typed != nullptr ? step.typed
                                            : QKeySequence(step.key | step.modifiers.toInt())
                                                  .toString()
                                                  .toUtf8()
                                                  .constData());
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        // A double click takes the same word.
        wide.store(inPage(text, *page));
        const std::optional<QPoint> point =
            TextViewAccess::pointOf(wide, inPage("Њ中 ਊ഍ wo", *page).size());
        ASSERT_TRUE(point);
        QTest::mouseDClick(wide.viewport(), Qt::LeftButton, {}, *point);
        EXPECT_EQ(textcore::toUtf8(wide.text().substr(wide.selStart(), wide.selLength()), *page),
                  "word");
    }
}

// Only a match that starts a unit is the phrase; bytes that stand across two characters
// are not. Units that are no character (a lone surrogate, a cut unit at the end) are kept,
// shown as marks and stepped over whole.
TEST(WideText, FindsWholeUnitsAndKeepsBrokenOnes) {
    const textcore::CodePage& page = textcore::utf16leCodePage();
    TextView view;
    view.setCodePage(page);
    // U+4100 is 00 41: "A" (41 00) stands at byte 1 across it and U+0000.
    const std::string bait = "\x00\x41\x00\x00"s;
    view.store(bait + inPage("A", page) + "\x00\xD8"s + inPage("z", page) + "\x7A"s);
    EXPECT_EQ(view.find(inPage("A", page)), 4u);
    EXPECT_EQ(view.find(inPage("z", page)), 8u);
    view.setSelection(4, 4);
    std::vector<std::size_t> stops;
    for (std::size_t at = 4; at < view.length(); at = TextViewAccess::nextCharacter(view, at)) {
        stops.push_back(at);
    }
    EXPECT_EQ(stops, (std::vector<std::size_t>{4, 6, 8, 10}));
    EXPECT_EQ(TextViewAccess::nextCharacter(view, 10), 11u);
    EXPECT_EQ(view.text(), bait + "A\x00\x00\xD8z\x00\x7A"s);
}

}  // namespace
