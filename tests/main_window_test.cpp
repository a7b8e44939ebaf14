// The program's windows, menu, file commands and text box, driven through the real widgets.
#include <gtest/gtest.h>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "TApplication.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "editortext_contract.h"
#include "error_of.h"
#include "iconvert.h"
#include "modal.h"
#include "scratch_dir.h"
#include "textfile.h"

using namespace std::string_literals;

namespace {

// Goes through vcl::fromQString so that a window title can be compared directly with the plain
// string literals in the tests.
std::string caption(const QWidget* w) {
    return vcl::fromQString(w->windowTitle());
}

// Form1 to Form4 and Application are globals that outlive a test, so what one test does to them is
// seen by the next. SetUp resets just the text and the two dialog file names; capacity and window
// size are put back by the tests that change them.
class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        Form1->mmo1->replaceText("");
        // Save writes to the name held in dlgOpen1, so clearing it means that Save fails until a
        // test opens a file or sets a name. The error box test relies on this.
        Form1->dlgOpen1.FileName.clear();
        Form1->dlgSave1.FileName.clear();
    }
    // GoogleTest builds a new fixture object for each test, so every test has its own directory
    // object, and the entries() counts cover just the files that the test made.
    ScratchDir dir;
};

TEST_F(MainWindow, FourWindowsExistAndOnlyTheMainOneIsShown) {
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_EQ(caption(Form1), "ФЕЛМ");
    EXPECT_EQ(caption(Form2), "Поиск");
    EXPECT_EQ(caption(Form3), "О программе");
    EXPECT_EQ(caption(Form4), "Настройки");
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_FALSE(Form3->isVisible());
    EXPECT_FALSE(Form4->isVisible());
    EXPECT_EQ(Form1->mmo1->size(), QSize(775, 489));
    EXPECT_EQ(Application->Title(), "forms_tests");
}

// Compares the menu bar with a table by position, so a moved, added or missing item fails as
// surely as a renamed one. The object names do not follow the order on screen: N9 stands before N2
// in the first menu.
TEST_F(MainWindow, MenuIsExactlyTheDesignedOne) {
    struct Item {
        const char* name;
        const char* caption;
    };
    const std::vector<std::pair<Item, std::vector<Item>>> expected = {
        {{"N1", "Файл"},
         {{"N9", "Сохранить"}, {"N2", "Сохранить как"}, {"N3", "Открыть"}, {"N4", "Выход"}}},
        {{"N5", "Правка"}, {{"N6", "Найти"}, {"N10", "Шрифты"}, {"N12", "Кодировка"}}},
        {{"N7", "Программа"}, {{"N8", "О программе"}, {"N11", "Настройки"}}},
    };
    const auto bar = Form1->mm1->actions();
    // ASSERT rather than EXPECT, because the loop indexes bar with positions taken from the table;
    // a shorter menu bar would be read past its end. The item count below is asserted for the same
    // reason.
    ASSERT_EQ(bar.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t m = 0; m < expected.size(); ++m) {
        QMenu* menu = bar[static_cast<qsizetype>(m)]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName().toStdString(), expected[m].first.name);
        EXPECT_EQ(vcl::fromQString(menu->title()), expected[m].first.caption);
        const auto items = menu->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[m].second.size()));
        for (std::size_t i = 0; i < expected[m].second.size(); ++i) {
            const QAction* item = items[static_cast<qsizetype>(i)];
            // A submenu ("Кодировка", its items in legacy_code_pages_test) goes by its name.
            const QObject* named = item;
            // The action that opens a submenu belongs to the submenu's QMenu, and it is the QMenu
            // that carries the designed object name. The caption is still read from the action.
            if (item->menu() != nullptr) {
                named = item->menu();
            }
            EXPECT_EQ(named->objectName().toStdString(), expected[m].second[i].name);
            EXPECT_EQ(vcl::fromQString(item->text()), expected[m].second[i].caption);
            EXPECT_TRUE(item->isEnabled());
            EXPECT_FALSE(item->isSeparator() || item->isCheckable());
            EXPECT_TRUE(item->shortcut().isEmpty() && item->icon().isNull());
        }
        EXPECT_EQ(menu->font(), Form1->mm1->font()) << "drop-downs look like the bar";
    }
}

// The rows fit a comparison of the last character with '.' (0x2E): space, '!', '"' and ')' sort
// before it and get no stop, while digits, letters and '/' (0x2F) sort after it and do. A stop is
// not doubled, and an empty message stays empty.
TEST(ErrorBoxText, AFullStopFollowsALetterOrDigitOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"Stream write error", "Stream write error."},
        {"Ends in a stop.", "Ends in a stop."},
        {"Ends in a bracket)", "Ends in a bracket)"},
        {"Ends in a bang!", "Ends in a bang!"},
        {"Ends in a space ", "Ends in a space "},
        {"Quoted \"x\"", "Quoted \"x\""},
        {"", ""},
        {"Файл не найден", "Файл не найден."},
        {"code 7", "code 7."},
        {"slash/", "slash/."},
    };
    for (const auto& [message, shown] : cases) {
        EXPECT_EQ(TApplication::ErrorBoxText(message), shown);
    }
}

// The directory goes first, then everything from the first stop, then all but the first character
// is lowered: "/opt/FELM.Editor.bin" gives "FELM", then "Felm". The first character keeps its
// case, so "felm" is not capitalised. The Cyrillic row needs lowering by character, not by byte.
TEST(Title, IsTheProgramNameCutAtItsFirstStopAndLowered) {
    EXPECT_EQ(TApplication::TitleOf("/usr/bin/felm"), "felm");
    EXPECT_EQ(TApplication::TitleOf("/opt/FELM.Editor.bin"), "Felm");
    EXPECT_EQ(TApplication::TitleOf("ПРОГРАММА"), "Программа");
}

TEST_F(MainWindow, AnErrorInAHandlerShowsTheBoxAndTheProgramGoesOn) {
    Form1->mmo1->replaceText("unsaved");
    // SetUp left the open name empty, so Save tries to create a file called "" and its handler
    // fails. The exception must end in the box and not leave trigger(), or the lines after it
    // would not run.
    const ErrorBox box = errorBoxOf([] { Form1->N9->trigger(); });
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(box.title, Application->Title());
    EXPECT_EQ(box.text, "Cannot create file \"\". No such file or directory.");
    EXPECT_EQ(Form1->mmo1->text(), "unsaved");

    // Calls Guard directly with an ordinary std::runtime_error, which shows that the box is not
    // reserved for file errors. The message gains its stop by the ErrorBoxText rule: "boom"
    // becomes "boom.".
    const ErrorBox thrown =
        errorBoxOf([] { Application->Guard([] { throw std::runtime_error("boom"); }); });
    EXPECT_EQ(thrown.text, "boom.");
    // The menu still works after the errors.
    Form1->N11->trigger();
    EXPECT_TRUE(Form4->isVisible());
    // Hides the settings window again, since the first test expects it hidden and tests can be
    // repeated or shuffled within one process.
    Form4->close();
}

TEST_F(MainWindow, OpenThenSaveWritesBackToTheOpenedFile) {
    dir.write("a.txt", "one\ntwo");
    chooseFile(dir.path("a.txt"), [] { Form1->N3->trigger(); });
    // Loading turns a lone LF into CR LF, so the 7 bytes on disk become 8 in the box.
    EXPECT_EQ(Form1->mmo1->text(), "one\r\ntwo");
    EXPECT_EQ(Form1->dlgOpen1.FileName, dir.path("a.txt"));
    Form1->mmo1->replaceText("changed");
    // No chooseFile is needed around this trigger: Save asks for nothing and reuses the name that
    // Open stored.
    Form1->N9->trigger();
    EXPECT_EQ(dir.read("a.txt"), "changed");
}

TEST_F(MainWindow, SaveAsAddsTheExtensionOnlyWhenItIsMissing) {
    Form1->mmo1->replaceText("x\ny");
    chooseFile(dir.path("a"), [] { Form1->N2->trigger(); });
    EXPECT_EQ(dir.read("a.txt"), "x\r\ny");
    // The name is stored with the extension added, not as it was typed in the dialog.
    EXPECT_EQ(Form1->dlgSave1.FileName, dir.path("a.txt"));
    chooseFile(dir.path("b.txt"), [] { Form1->N2->trigger(); });
    EXPECT_EQ(dir.read("b.txt"), "x\r\ny");
    // The extension is matched without regard to case, so "c.TXT" keeps its name and does not
    // become "c.TXT.txt".
    chooseFile(dir.path("c.TXT"), [] { Form1->N2->trigger(); });
    EXPECT_TRUE(std::filesystem::exists(dir.path("c.TXT")));
    EXPECT_EQ(dir.entries(), 3u) << "no doubled extension, no stray file";
    // Only the last extension counts: ".txt" in the middle of the name does not stop a second one
    // from being added after ".bak".
    EXPECT_EQ(WithTextExtension("notes.txt.bak"), "notes.txt.bak.txt");
}

TEST_F(MainWindow, OpeningAMissingNameFailsButSaveThenCreatesIt) {
    Form1->mmo1->replaceText("kept");
    const std::string missing = dir.path("new.txt");
    ErrorBox box;
    // The two helpers are nested because one trigger() shows two modal windows in turn: the file
    // dialog, answered by chooseFile, then the error box, caught by errorBoxOf while the same
    // handler is still running.
    chooseFile(missing, [&] { box = errorBoxOf([] { Form1->N3->trigger(); }); });
    EXPECT_EQ(box.text, "Cannot open file \"" + missing + "\". No such file or directory.");
    EXPECT_EQ(Form1->mmo1->text(), "kept");
    EXPECT_EQ(Form1->dlgOpen1.FileName, missing) << "the name survives the failed load";
    Form1->N9->trigger();
    EXPECT_EQ(dir.read("new.txt"), "kept");
}

TEST_F(MainWindow, CancelledDialogsChangeNothing) {
    dir.write("a.txt", "file");
    Form1->dlgOpen1.FileName = dir.path("a.txt");
    Form1->dlgSave1.FileName = dir.path("b.txt");
    Form1->mmo1->replaceText("text");
    // An empty path makes chooseFile cancel the dialog. Both names were set beforehand, so a
    // handler that stored a name despite the cancel would be noticed.
    chooseFile("", [] { Form1->N3->trigger(); });
    chooseFile("", [] { Form1->N2->trigger(); });
    EXPECT_EQ(Form1->mmo1->text(), "text");
    EXPECT_EQ(Form1->dlgOpen1.FileName, dir.path("a.txt"));
    EXPECT_EQ(Form1->dlgSave1.FileName, dir.path("b.txt"));
    EXPECT_EQ(dir.read("a.txt"), "file");
    EXPECT_EQ(dir.entries(), 1u);
}

// Open and Save As keep separate names, and Save follows the one from Open. So other.txt stays at
// "edited", the text when Save As ran, while the later "edited again" goes to opened.txt.
TEST_F(MainWindow, SaveAfterSaveAsStillWritesTheOpenedFile) {
    dir.write("opened.txt", "o");
    chooseFile(dir.path("opened.txt"), [] { Form1->N3->trigger(); });
    Form1->mmo1->replaceText("edited");
    chooseFile(dir.path("other"), [] { Form1->N2->trigger(); });
    Form1->mmo1->replaceText("edited again");
    Form1->N9->trigger();
    EXPECT_EQ(dir.read("opened.txt"), "edited again");
    EXPECT_EQ(dir.read("other.txt"), "edited");
}

TEST_F(MainWindow, TheFileDialogStartsWithItsOwnNameAndFilter) {
    Form1->dlgSave1.FileName = dir.path("proposed.txt");
    std::string shown;
    QStringList filters;
    // Must exist before the trigger, which does not return until the dialog has been answered. An
    // ASSERT in this lambda leaves just the lambda, not the test; shown and filters would then
    // stay empty and fail the checks below.
    ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // value(0) gives an empty string when nothing is selected, where indexing would go out of
        // range.
        shown = vcl::fromQString(dialog->selectedFiles().value(0));
        filters = dialog->nameFilters();
        dialog->reject();
    });
    Form1->N2->trigger();
    EXPECT_EQ(shown, dir.path("proposed.txt"));
    EXPECT_EQ(filters, QStringList{"TEXT (*.txt)"});
}

// --- the text box ---

struct MemoFactory {
    // Hands TMemo to the shared contract tests as a plain EditorText, so they can use nothing but
    // the interface. The capacity is set before any text goes in.
    static std::unique_ptr<textcore::EditorText> make(std::size_t capacity) {
        auto memo = std::make_unique<TMemo>();
        memo->SetCapacity(capacity);
        return memo;
    }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Memo, EditorTextContract, ::testing::Types<MemoFactory>);

std::string lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    return text;
}

// Whether the text at a byte position is inside the visible part of the box.
bool onScreen(TMemo* memo, std::size_t position) {
    // An empty rectangle counts as not visible. Only the top left corner is tested, so a row cut
    // off by the lower edge still counts as on screen.
    const QRect row = memo->Engine().rowRect(position);
    return !row.isEmpty() && memo->Engine().widget()->rect().contains(row.topLeft());
}

// Where keys typed into the box go.
QWidget* keys(TMemo* memo) {
    return memo->Engine().widget();
}

void typeText(QWidget* target, const QString& text) {
    // QTest::keyClicks takes Latin-1 only; these events carry any text, as a keyboard does.
    for (const QChar c : text) {
        // The key code is 0 and the character travels in the event's text. One event is sent per
        // UTF-16 unit, so the text should stay within characters that need a single unit.
        // sendEvent delivers at once, so no event loop has to run.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}

// A box that takes a picture of what the window shows when a load shows the beginning of a
// large file: what was painted by then, since no event runs until the load ends.
class PreviewedMemo : public TMemo {
  public:
    void showPreview(std::string_view beginning, const textcore::CodePage& codePage) override {
        // The base class must draw the preview first; a picture taken before this call would show
        // the old text.
        TMemo::showPreview(beginning, codePage);
        previews.push_back(shownArea());
        busy = QApplication::overrideCursor() != nullptr;
    }
    // The box as drawn, but for the scroll bar, whose thumb tells how long the text is, and
    // for the blinking caret at the start of the text.
    QRect area() const { return QRect(4, 0, width() - 44, height()); }
    // Renders the widget afresh, unlike shownArea(), which reads what has already been painted.
    // Both convert to RGB32 so that the two images can be compared pixel by pixel.
    QImage textArea() { return grab(area()).toImage().convertToFormat(QImage::Format_RGB32); }
    // The same part of the window as painted so far (the offscreen platform's screen is the
    // window's backing store), without letting a pending paint run.
    QImage shownArea() {
        // grabWindow takes coordinates relative to the window, so the area is shifted by the box's
        // position in it.
        const QRect at = area().translated(mapTo(window(), QPoint(0, 0)));
        return window()
            ->screen()
            ->grabWindow(window()->winId(), at.x(), at.y(), at.width(), at.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    std::vector<QImage> previews;
    bool busy = false;
};

TEST_F(MainWindow, ALargeFileShowsItsBeginningWhileItLoads) {
    // In windows-1251: the picture must show the letters the loaded text will show.
    std::string text;
    while (text.size() < (std::size_t{17} << 20)) {
        // The running size makes every line different, so a preview taken from the wrong place in
        // the file could not match the picture of the loaded text.
        text +=
            *iconvert("строка " + std::to_string(text.size()) + " файла, который долго читать\r\n",
                      "UTF-8", "CP1251");
    }
    dir.write("large.txt", text);
    PreviewedMemo memo;
    memo.SetScrollBars(ssVertical);
    memo.resize(500, 300);
    memo.show();
    // Gives the window a known picture before the load. The events must run afterwards so that
    // this text is really painted and not just scheduled.
    memo.replaceText("the old text");
    QApplication::processEvents();
    const QImage before = memo.textArea();

    textcore::loadFromFile(memo, dir.path("large.txt"));
    QApplication::processEvents();
    // Exactly one preview per load; asserted because front() on an empty vector is undefined.
    ASSERT_EQ(memo.previews.size(), 1u);
    EXPECT_TRUE(memo.busy);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(memo.previews.front(), memo.textArea())
        << "the window shows the first screen while the file loads";
    EXPECT_NE(memo.previews.front(), before);
    // Compared inside EXPECT_TRUE so that a failure does not print 17 MiB of text twice. The box
    // holds the file's own windows-1251 bytes, not a conversion of them.
    EXPECT_TRUE(memo.length() == text.size() && memo.text() == text);
    EXPECT_EQ(&memo.codePage(), &textcore::windows1251CodePage());

    // A load that fails after the preview leaves the old text, and its picture, in place.
    memo.replaceText("the old text");
    memo.previews.clear();
    std::string lf = text;
    std::erase(lf, '\r');
    dir.write("lf.txt", lf);
    // The file has several hundred thousand lines, and each LF gains a CR on loading, far more
    // than the 10 spare bytes. The load therefore gets past its preview and fails later.
    memo.SetCapacity(lf.size() + 10);  // fits as read, not once its breaks are CR LF
    QApplication::processEvents();
    EXPECT_EQ(errorOf([&] { textcore::loadFromFile(memo, dir.path("lf.txt")); }),
              "Text exceeds memo capacity");
    QApplication::processEvents();
    EXPECT_EQ(memo.previews.size(), 1u);
    EXPECT_EQ(memo.text(), "the old text");
    EXPECT_EQ(memo.textArea(), before);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindow, EnterInTheBoxGivesCrLf) {
    TMemo* memo = Form1->mmo1;
    QTest::keyClicks(keys(memo), "ab");
    QTest::keyClick(keys(memo), Qt::Key_Return);
    typeText(keys(memo), QString::fromUtf8("вд"));
    EXPECT_EQ(memo->text(), "ab\r\nвд");
}

TEST_F(MainWindow, SelectionCountsBytesAndScrollsIntoView) {
    TMemo* memo = Form1->mmo1;
    memo->replaceText("0123456789");
    memo->SetSelStart(5);
    memo->SetSelLength(3);
    EXPECT_EQ(memo->SelStart(), 5u);
    EXPECT_EQ(memo->SelLength(), 3u);

    const std::string text = lines(2000) + "the end";
    memo->replaceText(text);
    QApplication::processEvents();
    const std::size_t at = text.find("the end");
    // The end must start out of view, or the check after the selection would prove nothing about
    // scrolling.
    ASSERT_FALSE(onScreen(memo, at));
    memo->SetSelStart(at);
    memo->SetSelLength(7);
    QApplication::processEvents();
    EXPECT_EQ(memo->SelStart(), at);
    EXPECT_TRUE(onScreen(memo, at + 7));
}

TEST_F(MainWindow, TheSameTextAgainKeepsSelectionAndScrollPosition) {
    TMemo* memo = Form1->mmo1;
    memo->replaceText(lines(500));
    memo->SetSelStart(4000);
    memo->SetSelLength(2);
    QApplication::processEvents();
    const std::size_t top = memo->Engine().firstVisibleOffset();
    ASSERT_GT(top, 0u);
    std::string lf = lines(500);
    std::erase(lf, '\r');
    // The LF copy equals the present text once its breaks are CR LF, so the comparison must be
    // made after that conversion. Otherwise the box would treat it as new text and lose the
    // selection.
    memo->replaceText(lf);
    EXPECT_EQ(memo->SelStart(), 4000u);
    EXPECT_EQ(memo->SelLength(), 2u);
    QApplication::processEvents();
    EXPECT_EQ(memo->Engine().firstVisibleOffset(), top);
}

TEST_F(MainWindow, WrappedLinesAddNoBreaksToTheText) {
    TMemo* memo = Form1->mmo1;
    std::string longLine;
    for (int i = 0; i < 300; ++i) {
        longLine += "word ";
    }
    memo->replaceText(longLine);
    QApplication::processEvents();
    EXPECT_GT(memo->Engine().rowsOfLine(0), 1);
    EXPECT_EQ(memo->text(), longLine);
    Form1->resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(memo->text(), longLine);
    // Gives the shared form its designed size back: the 775 by 489 of the box plus the height of
    // the menu bar.
    Form1->resize(775, 489 + Form1->mm1->height());
}

TEST_F(MainWindow, BytesThatAreNotUtf8SurviveLoadEditAndSave) {
    // Each piece breaks UTF-8 in its own way: a lead byte without its followers, bytes that never
    // occur, and a lone continuation byte. The zero byte near the end catches code that stops at a
    // terminator. The break is already CR LF, so loading has nothing to convert.
    const std::string bytes = "caf\xe9 \xff\xfe\r\n\xc3(\x80 end"s + '\0' + "z";
    dir.write("latin.txt", bytes);
    chooseFile(dir.path("latin.txt"), [] { Form1->N3->trigger(); });
    TMemo* memo = Form1->mmo1;
    memo->SetFocus();
    memo->SetSelStart(memo->length());
    QTest::keyClick(keys(memo), Qt::Key_X);
    Form1->N9->trigger();
    EXPECT_EQ(dir.read("latin.txt"), bytes + "x");
}

TEST_F(MainWindow, TypingIntoAFullBoxInsertsNothing) {
    TMemo* memo = Form1->mmo1;
    memo->replaceText("12345");
    // One byte is free: "a" fits and "b" is refused.
    memo->SetCapacity(6);
    memo->SetSelStart(5);
    QTest::keyClicks(keys(memo), "ab");
    // Raised again before the check, since the box is shared and a low limit would spill into
    // later tests.
    memo->SetCapacity(TMemo::kCapacity);
    EXPECT_EQ(memo->text(), "12345a");
}

TEST_F(MainWindow, PastingIntoAFullBoxInsertsNothing) {
    TMemo* memo = Form1->mmo1;
    memo->replaceText("12345");
    QApplication::clipboard()->setText("pasted text");
    // Three bytes are free and the clipboard holds eleven. The paste is refused whole, not cut
    // down to "pas".
    memo->SetCapacity(8);
    memo->SetSelStart(5);
    memo->Engine().paste();
    memo->SetCapacity(TMemo::kCapacity);
    EXPECT_EQ(memo->text(), "12345");
    memo->Engine().paste();
    EXPECT_EQ(memo->text(), "12345pasted text") << "with room again, the paste works";
}

// Saving through the menu to places that cannot take the file: the error box says why, the
// file that was there is untouched, and the editor goes on.
TEST_F(MainWindow, AFailedSaveShowsWhyAndKeepsTheOldFile) {
    dir.write("old.txt", "old contents");
    std::filesystem::create_directory(dir.path("folder"));
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    Form1->mmo1->replaceText(std::string(10000, 'n'));
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {dir.path("folder"), "Cannot create file \"" + dir.path("folder") + "\". Is a directory."},
        {dir.path("fifo"), "Cannot create file \"" + dir.path("fifo") + "\". Invalid argument."},
        {dir.path("none/x.txt"),
         "Cannot create file \"" + dir.path("none/x.txt") + "\". No such file or directory."},
    };
    for (const auto& c : cases) {
        // Setting the name directly points Save at the target without going through the open
        // dialog, which could not load these paths.
        Form1->dlgOpen1.FileName = c.name;
        EXPECT_EQ(errorBoxOf([] { Form1->N9->trigger(); }).text, c.message);
    }

    // A full disk, as the file-size limit of this process makes it.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Lowers just the soft limit to 100 bytes; keeping the hard limit is what lets the process
    // raise it again. Going over the limit also raises SIGXFSZ, whose default action ends the
    // process, so the error is seen only where that signal is ignored or handled.
    const rlimit low{100, saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    chooseFile(dir.path("old.txt"), [] { Form1->N3->trigger(); });
    Form1->mmo1->replaceText(std::string(10000, 'n'));
    // The limit is put back right after this save and before the checks, because it applies to
    // every file the process writes.
    const ErrorBox full = errorBoxOf([] { Form1->N9->trigger(); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(full.text, "Stream write error.");
    EXPECT_EQ(dir.read("old.txt"), "old contents");
    // The three are old.txt, the folder and the fifo.
    EXPECT_EQ(dir.entries(), 3u) << "no temporary file left behind";

    Form1->N9->trigger();
    EXPECT_EQ(dir.read("old.txt"), std::string(10000, 'n')) << "the editor goes on";
}

TEST_F(MainWindow, CutAndPasteKeepBytesThatAreNotUtf8) {
    TMemo* memo = Form1->mmo1;
    const std::string line = "caf\xe9 \xff\xfe\r\n";
    memo->replaceText(line + "end");
    memo->SetSelStart(0);
    // Nine bytes including the CR LF, so the cut takes the whole line and leaves "end".
    memo->SetSelLength(line.size());
    memo->Engine().cut();
    EXPECT_EQ(memo->text(), "end");
    memo->SetSelStart(3);
    // The caret ends up after the pasted bytes, so the second paste follows the first. Both must
    // return the bytes exactly, which a trip through Unicode text alone would not do for \xe9,
    // \xff and \xfe.
    memo->Engine().paste();
    memo->Engine().paste();
    EXPECT_EQ(memo->text(), "end" + line + line);
}

TEST_F(MainWindow, TheRightClickMenuSpeaksRussian) {
    TMemo* memo = Form1->mmo1;
    memo->replaceText("some text");
    memo->SetSelStart(0);
    memo->SetSelLength(4);
    // "Вставить" is offered when the clipboard holds text; a fresh test process has none.
    QGuiApplication::clipboard()->setText("clip");
    QStringList captions;
    QList<bool> enabled;
    // Started before the event is sent, because sendEvent does not return while the menu runs its
    // own loop; the timer fires inside that loop. Closing the menu is what lets the test go on.
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* action : menu->actions()) {
                if (!action->isSeparator()) {
                    captions << action->text();
                    enabled << action->isEnabled();
                }
            }
            menu->close();
        }
    });
    // Where a right click lands: the innermost widget under the pointer.
    QWidget* view = memo->Engine().widget();
    QWidget* target = view->childAt(5, 5) != nullptr ? view->childAt(5, 5) : view;
    const QPoint at = target->mapFrom(view, QPoint(5, 5));
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    EXPECT_EQ(captions.join('|').toStdString(),
              "Отменить|Повторить|Вырезать|Копировать|Вставить|Удалить|Выделить все");
    // Undo and redo are off because replaceText leaves no step to take back. Cut, copy and delete
    // are on because four bytes are selected.
    EXPECT_EQ(enabled, (QList<bool>{false, false, true, true, true, true, true}));
}

TEST_F(MainWindow, TabMovesOnInsteadOfInsertingATab) {
    TMemo* memo = Form1->mmo1;
    QTest::keyClick(keys(memo), Qt::Key_Tab);
    EXPECT_EQ(memo->text(), "");
}

// Answers the font dialog: picks bold italic at 14 points in red, then OK or Cancel.
void chooseFont(bool confirm) {
    ModalAnswer answer([confirm](QWidget* modal) {
        auto* style = modal->findChild<QComboBox*>("style");
        auto* size = modal->findChild<QComboBox*>("size");
        auto* color = modal->findChild<QComboBox*>("color");
        auto* buttons = modal->findChild<QDialogButtonBox*>("buttons");
        ASSERT_TRUE(style && size && color && buttons);
        style->setCurrentIndex(style->findText(QString::fromUtf8("Полужирный курсив")));
        size->setCurrentIndex(size->findText("14"));
        color->setCurrentIndex(color->findText(QString::fromUtf8("Красный")));
        // The choices are made the same way in both cases, so a cancel shows that they are
        // dropped, not that none were made.
        buttons->button(confirm ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    Form1->N10->trigger();
    EXPECT_TRUE(answer.answered());
}

TEST_F(MainWindow, TheFontDialogChangesTheBoxFontOnlyWhenConfirmed) {
    TMemo* memo = Form1->mmo1;
    memo->replaceText("text");
    const TFont before = memo->Font();
    EXPECT_EQ(before.Name, "Tahoma");
    EXPECT_EQ(before.Height, -11);
    chooseFont(false);
    EXPECT_EQ(memo->Font(), before);

    chooseFont(true);
    const TFont chosen = memo->Font();
    // A negative height is the character height in pixels: 14 points at 96 dots per inch is 14 *
    // 96 / 72 = 18.67, rounded to 19.
    EXPECT_EQ(chosen.Height, -19);
    EXPECT_TRUE(chosen.Style.bold && chosen.Style.italic);
    EXPECT_EQ(chosen.Color, 0xFF0000u);
    EXPECT_EQ(chosen, Form1->dlgFont1.Font);
    // The engine draws every byte in it, in red.
    const QFont shown = memo->Engine().shownFont();
    EXPECT_TRUE(shown.bold());
    EXPECT_TRUE(shown.italic());
    // The point size is worked back from the rounded pixel height, 19 * 72 / 96 = 14.25, so it is
    // not exactly the 14 that was picked.
    EXPECT_DOUBLE_EQ(shown.pointSizeF(), 14.25);
    const QImage screen = memo->Engine().widget()->grab().toImage();
    int red = 0;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            // Smoothed letter edges blend red with the background, so only pixels close to pure
            // red are counted.
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 10) << "the text is drawn in red";
    EXPECT_EQ(memo->text(), "text");
}

TEST_F(MainWindow, ExitClosesTheProgramsMainWindow) {
    // Closing the main window ends the loop; here there is none, so it only hides.
    Form2->Show();
    Form1->N4->trigger();
    EXPECT_FALSE(Form1->isVisible());
    // Later tests need the main window visible, so it is shown again. Closing Form2 afterwards
    // must leave it open.
    Form1->Show();
    Form2->close();
    EXPECT_TRUE(Form1->isVisible());
}

}  // namespace
