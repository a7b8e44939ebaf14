// Files from outside the open dialog: named on the command line or dropped from a file
// manager. Both take the open command's own path.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "CommandLine.h"
#include "Unit1.h"
#include "modal.h"
#include "scratch_dir.h"

namespace {

// Puts the program's name in front, as argv[0], so each test passes only what a user would type.
// The vector is taken by value, so the insert leaves the caller's list alone, but the strings
// behind the pointers must outlive the call.
CommandLine parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "felm");
    return ParseCommandLine(arguments);
}

std::string currentFolder() {
    // With a null buffer and size 0 the C library allocates as much as the path needs; the bytes
    // are copied into the string before that buffer is freed.
    char* folder = ::getcwd(nullptr, 0);
    std::string path = folder;
    std::free(folder);
    return path;
}

TEST(CommandLine, HelpAndVersionPrintAndExitZero) {
    for (const auto* option : {"--help", "--version"}) {
        // A file name follows the option on purpose: help and version win over it, and fileName
        // must stay empty.
        const CommandLine help = parse({option, "file.txt"});
        EXPECT_EQ(help.exitStatus, 0) << option;
        EXPECT_TRUE(help.fileName.empty()) << option;
    }
    // rfind with position 0 can match only at the very start, so this pins the first line and
    // leaves the rest of the help text free to change.
    EXPECT_EQ(parse({"--help"}).output.rfind("Использование: felm [ФАЙЛ]\n", 0), 0u);
    EXPECT_EQ(parse({"--version"}).output, "ФЕЛМ " FELM_VERSION "\n");
}

TEST(CommandLine, MistakesExitTwoWithAMessageAndOpenNothing) {
    // An option is recognised after a file name too, as in "a.txt -x". After "--" nothing is an
    // option, so "--help" there counts as a second file name. The hint line common to all the
    // messages is added in the loop.
    const struct {
        std::vector<const char*> arguments;
        std::string message;
    } cases[] = {
        {{"--helpme"}, "felm: неизвестный параметр «--helpme»\n"},
        {{"a.txt", "-x"}, "felm: неизвестный параметр «-x»\n"},
        {{"a.txt", "b.txt"},
         "felm: открывается только один файл, а задано несколько: «a.txt», «b.txt»\n"},
        {{"--", "a.txt", "--help"},
         "felm: открывается только один файл, а задано несколько: «a.txt», «--help»\n"},
        {{""}, "felm: пустое имя файла\n"},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.arguments);
        EXPECT_EQ(line.exitStatus, 2) << c.message;
        EXPECT_EQ(line.output, c.message + "Справка: felm --help\n");
        EXPECT_TRUE(line.fileName.empty());
    }
}

TEST(CommandLine, TheFileNameIsKeptAsBytesAndMadeAbsolute) {
    const std::string here = currentFolder();
    const std::string notUtf8 = "\xe7\xe0\xec\xe5\xf2\xea\xe8.txt";  // "заметки" in windows-1251
    // "." and doubled slashes are dropped, but ".." stays: cutting "x/.." out of a path by text
    // alone names another folder when x is a symbolic link. A lone "-" is an ordinary file name,
    // and no arguments at all give an empty name without an error.
    const struct {
        std::vector<const char*> arguments;
        std::string fileName;
    } cases[] = {
        {{}, ""},
        {{"notes.txt"}, here + "/notes.txt"},
        {{"./sub//notes.txt"}, here + "/sub/notes.txt"},
        {{"../up/./x"}, here + "/../up/x"},
        {{"/abs/./name"}, "/abs/name"},
        {{"--", "-dash.txt"}, here + "/-dash.txt"},
        {{"-"}, here + "/-"},
        {{notUtf8.c_str()}, here + "/" + notUtf8},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.arguments);
        EXPECT_FALSE(line.exitStatus) << c.fileName;
        EXPECT_EQ(line.fileName, c.fileName);
    }
}

// The tests share one Form1, so text and file name left by one would leak into the next; SetUp
// empties both. The scratch folder is new for each test, as each gets its own fixture object.
class OpenFromOutside : public ::testing::Test {
  protected:
    void SetUp() override {
        Form1->mmo1->replaceText("");
        Form1->dlgOpen1.FileName.clear();
    }
    ScratchDir dir;
};

// What felm FILE does at start: the open waits for the message loop.
ErrorBox openAtStart(const std::string& name) {
    return errorBoxOf([&] {
        Form1->OpenWhenShown(name);
        // This holds only if the name was empty before the call, so a caller that opens several
        // files clears it each time.
        EXPECT_TRUE(Form1->dlgOpen1.FileName.empty()) << "opened before the loop ran";
        // The queued open runs in here. If it fails, the error box waits in its own event loop,
        // where the timer of errorBoxOf presses OK, so this returns with the box already closed.
        QApplication::processEvents();
    });
}

TEST_F(OpenFromOutside, AFileNamedAtStartOpensAndSaveWritesBack) {
    // A name in windows-1251, not UTF-8, as an old archive unpacks it.
    const std::string name = dir.path("\xe7\xe0\xec\xe5\xf2\xea\xe8.txt");
    dir.write("\xe7\xe0\xec\xe5\xf2\xea\xe8.txt", "one\ntwo");
    const ErrorBox box = openAtStart(name);
    EXPECT_FALSE(box.shown) << box.text;
    // The box holds CR LF where the file had a bare line feed.
    EXPECT_EQ(Form1->mmo1->text(), "one\r\ntwo");
    EXPECT_EQ(Form1->dlgOpen1.FileName, name);
    Form1->mmo1->replaceText("changed");
    Form1->N9->trigger();
    EXPECT_EQ(dir.read("\xe7\xe0\xec\xe5\xf2\xea\xe8.txt"), "changed");
    // Had the name been altered on its way through the form, Save would have made a second file
    // beside the first.
    EXPECT_EQ(dir.entries(), 1u);
}

TEST_F(OpenFromOutside, AFileThatCannotBeOpenedShowsTheErrorBoxAndTheEmptyText) {
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string name, message;
    } cases[] = {
        {dir.path("missing.txt"),
         "Cannot open file \"" + dir.path("missing.txt") + "\". No such file or directory."},
        // A FIFO would block a plain open until a writer came; it is refused at once.
        {fifo, "Cannot open file \"" + fifo + "\". Invalid argument."},
        {dir.path(""), "Cannot open file \"" + dir.path("") + "\". Is a directory."},
    };
    for (const auto& c : cases) {
        Form1->dlgOpen1.FileName.clear();
        const ErrorBox box = openAtStart(c.name);
        EXPECT_TRUE(box.shown) << c.name;
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(Form1->mmo1->text(), "");
        EXPECT_EQ(Form1->dlgOpen1.FileName, c.name) << "Save would create the file there";
    }
    // The name of a missing file is kept after the error, so typing and saving creates it, as with
    // a new document.
    Form1->dlgOpen1.FileName.clear();
    EXPECT_TRUE(openAtStart(dir.path("missing.txt")).shown);
    Form1->mmo1->replaceText("typed");
    Form1->N9->trigger();
    EXPECT_EQ(dir.read("missing.txt"), "typed");
}

// Sends a whole drag, enter, move and drop, to a widget as the window system does, and
// lets the queued work run. Returns whether the drop was accepted.
bool drop(QWidget* target, QMimeData* data) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                          Qt::NoModifier);
    // The enter must come first: Qt passes the move and the drop on to the widget that accepted
    // the enter, which may be a parent of the target.
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    // An open put off until after the drop runs here, while the caller's mime data still exists.
    QApplication::processEvents();
    return dropped.isAccepted();
}

// A file manager's URL for a byte name: every byte that is not plain ASCII percent-encoded.
QUrl fileUrl(const std::string& name) {
    return QUrl(QStringLiteral("file://") +
                QString::fromLatin1(QByteArray::fromStdString(name).toPercentEncoding("/")));
}

// Where a drop on the text box lands: the surface its engine draws the text on.
QWidget* boxSurface() {
    QWidget* engine = Form1->mmo1->Engine().widget();
    // A scroll area receives drops on its viewport, not on itself; an engine of another kind is
    // the target directly.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(engine)) {
        return area->viewport();
    }
    return engine;
}

TEST_F(OpenFromOutside, AFileDroppedOnTheBoxOrTheWindowOpensLikeOpen) {
    const std::string name = "d\xff\xfe.txt";  // not UTF-8
    dir.write(name, "dropped\nfile");
    dir.write("second.txt", "second");
    Form1->mmo1->replaceText("before");
    QWidget* targets[] = {boxSurface(), Form1->mm1, Form1};
    for (QWidget* target : targets) {
        // Reset for each target, so the text opened by the previous drop cannot pass for the
        // result of this one.
        Form1->mmo1->replaceText("before");
        QMimeData data;
        // Of two files only the first is opened, and the text offered along with them is ignored.
        data.setUrls({fileUrl(dir.path(name)), fileUrl(dir.path("second.txt"))});
        data.setText(QStringLiteral("file name as text, not to be inserted"));
        EXPECT_TRUE(drop(target, &data)) << target->objectName().toStdString();
        EXPECT_EQ(Form1->mmo1->text(), "dropped\r\nfile") << target->objectName().toStdString();
        EXPECT_EQ(Form1->dlgOpen1.FileName, dir.path(name));
    }
    Form1->mmo1->replaceText("changed");
    Form1->N9->trigger();
    EXPECT_EQ(dir.read(name), "changed");
}

TEST_F(OpenFromOutside, DroppedTextIsStillInsertedAndRemoteFilesAreNotOpened) {
    Form1->mmo1->replaceText("");
    QMimeData text;
    text.setText(QStringLiteral("перетащено"));
    EXPECT_TRUE(drop(boxSurface(), &text));
    EXPECT_EQ(Form1->mmo1->text(), "перетащено");
    EXPECT_TRUE(Form1->dlgOpen1.FileName.empty());

    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/a.txt"))});
    // Whether the drop is accepted is left open; what counts is that no file name is set and the
    // text dropped before stays as it was, without the URL added.
    drop(Form1, &remote);
    EXPECT_TRUE(Form1->dlgOpen1.FileName.empty());
    EXPECT_EQ(Form1->mmo1->text(), "перетащено");
}

}  // namespace
