// Nothing typed is thrown away or written over another program's work without a question:
// closing, opening, dropping and naming a file with unsaved changes in the box, and saving
// over a file that changed since it was read.
#include <gtest/gtest.h>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Unit1.h"
#include "full_disk.h"
#include "journal.h"
#include "modal.h"
#include "scratch_dir.h"

namespace {

struct Question {
    bool shown = false;
    std::string text;
    std::string defaultButton;
    std::string escapeButton;
    std::vector<std::string> buttons;
};

std::string textOf(QAbstractButton* button) {
    return button != nullptr ? vcl::fromQString(button->text()) : std::string();
}

// Answers the modal windows that show during `action`, in turn: a message box is answered
// with the button of that text ("Escape" presses the key, "Close" closes the box as its
// title bar's button does) and its question recorded; a file dialog with the name (or "" to
// cancel) next in `files`; an error box with OK, its text going to `errors`.
struct Answers {
    explicit Answers(std::vector<std::string> pressed = {}, std::vector<std::string> names = {})
        : buttons(std::move(pressed)), files(std::move(names)) {}

    std::vector<std::string> buttons;
    std::vector<std::string> files;
    std::vector<Question> questions;
    std::vector<std::string> errors;
    int fileDialogs = 0;
    std::size_t nextButton = 0;
    std::size_t nextFile = 0;

    void during(const std::function<void()>& action) {
        auto alive = std::make_shared<bool>(true);
        std::function<void()> poll;
        QElapsedTimer started;
        started.start();
        poll = [this, alive, &poll, started] {
            if (!*alive) {
                return;
            }
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal->isVisible()) {
                answer(modal);
            }
            if (started.elapsed() < 10000) {
                QTimer::singleShot(10, [alive, &poll] {
                    if (*alive) {
                        poll();
                    }
                });
            }
        };
        QTimer::singleShot(0, [alive, &poll] {
            if (*alive) {
                poll();
            }
        });
        action();
        *alive = false;
    }

    void answer(QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            ++fileDialogs;
            const std::string name = nextFile < files.size() ? files[nextFile++] : "";
            if (name.empty()) {
                dialog->reject();
            } else {
                dialog->selectFile(vcl::fileNameToQString(name));
                QMetaObject::invokeMethod(dialog, "accept");
            }
            return;
        }
        if (qobject_cast<QProgressDialog*>(modal) != nullptr) {
            return;  // shows how far a long task has come, and goes by itself
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            ADD_FAILURE() << "an unexpected modal window";
            modal->close();
            return;
        }
        if (box->icon() == QMessageBox::Critical) {
            errors.push_back(vcl::fromQString(box->text()));
            box->button(QMessageBox::Ok)->click();
            return;
        }
        Question q{true,
                   vcl::fromQString(box->text()),
                   textOf(box->defaultButton()),
                   textOf(box->escapeButton()),
                   {}};
        for (QAbstractButton* button : box->buttons()) {
            q.buttons.push_back(textOf(button));
        }
        std::sort(q.buttons.begin(), q.buttons.end());
        questions.push_back(q);
        const std::string press = nextButton < buttons.size() ? buttons[nextButton++] : "Escape";
        if (press == "Escape") {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        if (press == "Close") {  // the title bar's close button
            box->close();
            return;
        }
        for (QAbstractButton* button : box->buttons()) {
            if (textOf(button) == press) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << press;
        box->close();
    }
};

QWidget* typingTarget() {
    return Form1->mmo1->Engine().widget();
}

void type(const char* text) {
    QTest::keyClicks(typingTarget(), text);
}

void undo() {
    QTest::keyClick(typingTarget(), Qt::Key_Z, Qt::ControlModifier);
}

// Another program's hand on a file: a shell command, run as a process of its own (a fork
// of this process, with the journal's and Qt's threads, could not safely allocate).
void elsewhere(const std::string& command) {
    // The clock the file system stamps files with moves in steps of a few milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class UnsavedChanges : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("f.txt", "saved\r\n");
        Form1->Show();
        Form1->OpenFile(file);
        ASSERT_EQ(Form1->mmo1->text(), "saved\r\n");
        ASSERT_FALSE(Form1->mmo1->Modified());
        Form1->mmo1->SetSelStart(0);
    }
    void TearDown() override {
        Form1->mmo1->replaceText("");
        Form1->dlgOpen1.FileName.clear();
        Form1->Show();
    }
    std::string askSave() const { return "Сохранить изменения в файле \"" + file + "\"?"; }

    ScratchDir dir;
    const std::string file = dir.path("f.txt");
};

TEST_F(UnsavedChanges, TheBoxKnowsWhetherItsTextDiffersFromTheSavedOne) {
    type("ab");
    EXPECT_TRUE(Form1->mmo1->Modified());
    Form1->RecoveryJournal()->flush();
    const std::string journal = Form1->RecoveryJournal()->path();
    EXPECT_EQ(::access(journal.c_str(), F_OK), 0) << "the edits are in the journal";
    undo();
    EXPECT_FALSE(Form1->mmo1->Modified()) << "undone back to the loaded text";
    Form1->RecoveryJournal()->flush();
    EXPECT_NE(::access(journal.c_str(), F_OK), 0) << "nothing is left to recover";
    type("c");
    Form1->N9->trigger();
    EXPECT_FALSE(Form1->mmo1->Modified()) << "saved";
    EXPECT_EQ(dir.read("f.txt"), "csaved\r\n");

    type("d");
    // A failed save leaves it changed: the file's folder is gone.
    Form1->dlgOpen1.FileName = dir.path("gone/f.txt");
    EXPECT_NE(errorBoxOf([] { Form1->N9->trigger(); }).text, "");
    EXPECT_TRUE(Form1->mmo1->Modified());
    // So does a failed load, which leaves the text as it was.
    Answers answers{{"Нет"}};
    answers.during(
        [&] { Application->Guard([&] { Form1->FormDropFiles({dir.path("missing.txt")}); }); });
    EXPECT_EQ(answers.errors.size(), 1u);
    EXPECT_EQ(Form1->mmo1->text(), "cdsaved\r\n");
    EXPECT_TRUE(Form1->mmo1->Modified());
    // Save As that succeeds marks it unchanged.
    Answers saveAs{{}, {dir.path("other")}};
    saveAs.during([] { Form1->N2->trigger(); });
    EXPECT_EQ(dir.read("other.txt"), "cdsaved\r\n");
    EXPECT_FALSE(Form1->mmo1->Modified());
}

TEST_F(UnsavedChanges, ClosingAsksAboutChangesAndEachAnswerDoesWhatItSays) {
    enum class State { Unchanged, Changed, UndoneBack };
    const std::pair<const char*, std::function<void()>> closers[] = {
        {"Выход", [] { Form1->N4->trigger(); }},
        {"the title bar", [] { Form1->close(); }},
    };
    for (const auto& [closer, close] : closers) {
        for (State state : {State::Unchanged, State::Changed, State::UndoneBack}) {
            for (const char* press : {"Да", "Нет", "Отмена", "Escape"}) {
                SCOPED_TRACE(std::string(closer) + ", state " +
                             std::to_string(static_cast<int>(state)) + ", " + press);
                TearDown();
                SetUp();
                if (state != State::Unchanged) {
                    type("new ");
                }
                if (state == State::UndoneBack) {
                    undo();
                }
                Answers answers{{press}};
                answers.during(close);
                if (state != State::Changed) {
                    EXPECT_TRUE(answers.questions.empty());
                    EXPECT_FALSE(Form1->isVisible());
                    EXPECT_EQ(dir.read("f.txt"), "saved\r\n");
                    continue;
                }
                ASSERT_EQ(answers.questions.size(), 1u);
                const Question& q = answers.questions[0];
                EXPECT_EQ(q.text, askSave());
                EXPECT_EQ(q.buttons, (std::vector<std::string>{"Да", "Нет", "Отмена"}));
                EXPECT_EQ(q.defaultButton, "Да");
                EXPECT_EQ(q.escapeButton, "Отмена");
                const std::string answer = press;
                const bool closed = answer == "Да" || answer == "Нет";
                EXPECT_EQ(Form1->isVisible(), !closed);
                EXPECT_EQ(dir.read("f.txt"), answer == "Да" ? "new saved\r\n" : "saved\r\n");
                EXPECT_EQ(Form1->mmo1->text(), "new saved\r\n");
                EXPECT_EQ(Form1->mmo1->Modified(), answer != "Да");
            }
        }
    }
}

TEST_F(UnsavedChanges, WithoutAnOpenNameYesSavesAsAndGoesOnOnlyWhenThatSaved) {
    Form1->mmo1->replaceText("");
    Form1->dlgOpen1.FileName.clear();
    type("typed");
    // The save dialog cancelled: nothing was saved, so the window stays.
    Answers cancelled{{"Да"}, {""}};
    cancelled.during([] { Form1->close(); });
    ASSERT_EQ(cancelled.questions.size(), 1u);
    EXPECT_EQ(cancelled.questions[0].text, "Сохранить изменения?");
    EXPECT_EQ(cancelled.fileDialogs, 1);
    EXPECT_TRUE(Form1->isVisible());

    Answers saved{{"Да"}, {dir.path("new")}};
    saved.during([] { Form1->close(); });
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_EQ(dir.read("new.txt"), "typed");
}

TEST_F(UnsavedChanges, AFailedSaveKeepsTheWindowOpen) {
    type("new ");
    Form1->dlgOpen1.FileName = dir.path("gone/f.txt");
    Answers answers{{"Да"}};
    answers.during([] { Form1->close(); });
    EXPECT_EQ(answers.questions.size(), 1u);
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_NE(answers.errors[0].find("Cannot create file"), std::string::npos);
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_TRUE(Form1->mmo1->Modified());
}

TEST_F(UnsavedChanges, OpeningDroppingOrNamingAnotherFileAsksFirst) {
    dir.write("g.txt", "other file");
    const std::string other = dir.path("g.txt");
    const std::pair<const char*, std::function<void()>> openers[] = {
        {"Открыть", [] { Form1->N3->trigger(); }},
        {"a drop", [&] { Form1->FormDropFiles({other}); }},
        {"the command line",
         [&] {
             Form1->OpenWhenShown(other);
             QTest::qWait(50);
         }},
    };
    for (const auto& [opener, open] : openers) {
        for (const char* press : {"Да", "Нет", "Отмена", "Escape"}) {
            SCOPED_TRACE(std::string(opener) + ", " + press);
            TearDown();
            SetUp();
            type("new ");
            Answers answers{{press}, {other}};
            answers.during(open);
            ASSERT_EQ(answers.questions.size(), 1u);
            EXPECT_EQ(answers.questions[0].text, askSave());
            const std::string answer = press;
            const bool opened = answer == "Да" || answer == "Нет";
            EXPECT_EQ(Form1->mmo1->text(), opened ? "other file" : "new saved\r\n");
            EXPECT_EQ(Form1->dlgOpen1.FileName, opened ? other : file);
            EXPECT_EQ(dir.read("f.txt"), answer == "Да" ? "new saved\r\n" : "saved\r\n");
            EXPECT_EQ(answers.fileDialogs, opened && std::string(opener) == "Открыть" ? 1 : 0);
        }
    }
    // An unchanged text is opened over without a question.
    TearDown();
    SetUp();
    Answers none{{}, {other}};
    none.during([] { Form1->N3->trigger(); });
    EXPECT_TRUE(none.questions.empty());
    EXPECT_EQ(Form1->mmo1->text(), "other file");
}

TEST_F(UnsavedChanges, SaveAsksBeforeWritingOverAnotherProgramsChanges) {
    // (The scratch folder's name needs no quoting beyond single quotes.)
    const std::pair<const char*, const char*> changes[] = {
        {"rewritten", "printf 'their text\\r\\n' > '%s'"},
        {"same size, new content", "printf 'SAVED\\r\\n' > '%s'"},
        {"only touched", "touch '%s'"},
        {"replaced by another file", "printf 'their text\\r\\n' > '%s.new' && mv '%s.new' '%s'"},
    };
    for (const auto& [what, change] : changes) {
        for (const char* press : {"Да", "Нет", "Escape"}) {
            SCOPED_TRACE(std::string(what) + ", " + press);
            TearDown();
            SetUp();
            type("mine ");
            std::string command = change;
            for (std::size_t at; (at = command.find("%s")) != std::string::npos;) {
                command.replace(at, 2, file);
            }
            elsewhere(command);
            const std::string theirs = dir.read("f.txt");
            Answers answers{{press}};
            answers.during([] { Form1->N9->trigger(); });
            ASSERT_EQ(answers.questions.size(), 1u);
            const Question& q = answers.questions[0];
            EXPECT_EQ(q.text,
                      "Файл \"" + file + "\" был изменён другой программой. Сохранить поверх?");
            EXPECT_EQ(q.buttons, (std::vector<std::string>{"Да", "Нет"}));
            EXPECT_EQ(q.defaultButton, "Нет");
            const bool yes = std::string(press) == "Да";
            EXPECT_EQ(dir.read("f.txt"), yes ? "mine saved\r\n" : theirs);
            EXPECT_EQ(Form1->mmo1->Modified(), !yes);
            EXPECT_EQ(dir.entries(), 1u);
            // Written over, the file is ours again; left alone, it is still theirs.
            Answers again{{"Нет"}};
            again.during([] { Form1->N9->trigger(); });
            EXPECT_EQ(again.questions.size(), yes ? 0u : 1u);
        }
    }
}

TEST_F(UnsavedChanges, AFileDeletedMeanwhileIsWrittenWithoutAQuestion) {
    type("mine ");
    elsewhere("rm '" + file + "'");
    Answers answers;
    answers.during([] { Form1->N9->trigger(); });
    EXPECT_TRUE(answers.questions.empty());
    EXPECT_EQ(dir.read("f.txt"), "mine saved\r\n");
    // Our own saves change the file too, and never count as another program's.
    type("again ");
    Answers second;
    second.during([] { Form1->N9->trigger(); });
    EXPECT_TRUE(second.questions.empty());
    EXPECT_EQ(dir.read("f.txt"), "mine again saved\r\n");
}

}  // namespace

namespace {

// A journal left by a process that is gone, written as that process would have.
std::string leaveJournal(const textcore::JournalBase& base,
                         const std::vector<textcore::JournalEdit>& edits) {
    const std::string path = std::string(std::getenv("XDG_STATE_HOME")) + "/felm/gone.journal";
    std::string bytes = textcore::journalMagic() + textcore::encodeBase(base);
    for (const auto& edit : edits) {
        bytes += textcore::encodeEdit(edit);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return path;
}

textcore::JournalBase baseOfFile(const std::string& file, const std::string& text) {
    textcore::Document loaded;
    loaded.replaceAll(text);
    textcore::JournalBase base;
    base.open = {file, true, textcore::identityOf(file)};
    base.fromFile = true;
    base.fileName = file;
    base.identity = textcore::identityOf(file).value_or(textcore::FileIdentity{});
    base.length = loaded.length();
    base.hash = textcore::hashOf(loaded);
    return base;
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

TEST_F(UnsavedChanges, AtStartTheTextOfAJournalWhoseProcessIsGoneIsOfferedBack) {
    ASSERT_NE(Form1->RecoveryJournal(), nullptr);
    const std::vector<textcore::JournalEdit> edits = {{0, 0, "typed "}, {11, 2, "!"}};
    // Escape and the title bar's close button answer nothing: the text stays empty and the
    // journal waits for the next start; only "Нет" throws it away.
    for (const char* press : {"Escape", "Close", "Да", "Нет"}) {
        SCOPED_TRACE(press);
        TearDown();
        const std::string journal = leaveJournal(baseOfFile(file, "saved\r\n"), edits);
        Answers answers{{press}};
        answers.during([] { Form1->OfferRecovery(); });
        ASSERT_EQ(answers.questions.size(), 1u);
        const Question& q = answers.questions[0];
        EXPECT_EQ(q.text, "Восстановить несохранённый текст файла \"" + file + "\"?");
        EXPECT_EQ(q.buttons, (std::vector<std::string>{"Да", "Нет"}));
        EXPECT_EQ(q.defaultButton, "Да");
        Form1->RecoveryJournal()->flush();
        if (std::string(press) != "Да") {
            EXPECT_EQ(Form1->mmo1->text(), "");
            EXPECT_FALSE(Form1->mmo1->Modified());
            EXPECT_EQ(exists(journal), std::string(press) != "Нет");
            if (exists(journal)) {
                Answers again{{"Нет"}};
                again.during([] { Form1->OfferRecovery(); });
                EXPECT_EQ(again.questions.size(), 1u) << "offered again at the next start";
                EXPECT_FALSE(exists(journal));
            }
            continue;
        }
        // Loaded as Открыть loads it, the edits made again, and not saved.
        EXPECT_EQ(Form1->mmo1->text(), "typed saved!");
        EXPECT_EQ(Form1->dlgOpen1.FileName, file);
        EXPECT_TRUE(Form1->mmo1->Modified());
        EXPECT_EQ(dir.read("f.txt"), "saved\r\n");
        // Safe in this process's journal, the old one is gone (renamed while it was rebuilt).
        EXPECT_FALSE(exists(journal));
        EXPECT_FALSE(exists(journal + ".recovering"));
        const std::string ours = Form1->RecoveryJournal()->path();
        ASSERT_FALSE(ours.empty());
        // Saved, the text needs no journal any more; Save writes without a warning.
        Answers save;
        save.during([] { Form1->N9->trigger(); });
        EXPECT_TRUE(save.questions.empty());
        EXPECT_EQ(dir.read("f.txt"), "typed saved!");
        Form1->RecoveryJournal()->flush();
        EXPECT_FALSE(exists(ours));
    }
}

// A text in UTF-16 comes back in its own units: read as UTF-8, its CR LF units would look
// like lone break bytes and be given more, shifting every unit after the first break.
TEST_F(UnsavedChanges, ARecoveredUtf16TextKeepsItsUnits) {
    using namespace std::string_literals;
    const std::string units =
        "\xff\xfe"
        "a\0\r\0\n\0\x0a\x04"s;  // the mark, "a", CR LF, "Њ"
    textcore::JournalBase whole;
    whole.open = {file, true, textcore::identityOf(file)};
    whole.text = units;
    whole.length = units.size();
    whole.codePage = "UTF-16LE";
    TearDown();
    const std::string journal = leaveJournal(whole, {{units.size(), 0, "b\0"s}});
    ::unlink(file.c_str());
    Answers yes{{"Да"}};
    yes.during([] { Form1->OfferRecovery(); });
    EXPECT_EQ(Form1->mmo1->text(), units + "b\0"s);
    EXPECT_EQ(Form1->mmo1->codePage().name(), "UTF-16LE");
    Answers save;
    save.during([] { Form1->N9->trigger(); });
    EXPECT_EQ(dir.read("f.txt"), units + "b\0"s);
    Form1->RecoveryJournal()->flush();
    EXPECT_FALSE(exists(journal));
}

TEST_F(UnsavedChanges, ARecoveredTextNeedsTheJournalsOwnCopyWhenTheFileChanged) {
    // Compacted into the whole text: the file may have changed or gone, the text comes back.
    textcore::JournalBase whole;
    whole.open = {file, true, textcore::identityOf(file)};
    whole.text = "the whole text";
    whole.length = whole.text.size();
    TearDown();
    const std::string compacted = leaveJournal(whole, {{4, 5, "WHOLE"}});
    ::unlink(file.c_str());
    Answers yes{{"Да"}};
    yes.during([] { Form1->OfferRecovery(); });
    EXPECT_EQ(Form1->mmo1->text(), "the WHOLE text");
    EXPECT_EQ(Form1->dlgOpen1.FileName, file);
    EXPECT_TRUE(Form1->mmo1->Modified());
    // The file is gone: Save writes it without a question.
    Answers save;
    save.during([] { Form1->N9->trigger(); });
    EXPECT_TRUE(save.questions.empty());
    EXPECT_EQ(dir.read("f.txt"), "the WHOLE text");
    Form1->RecoveryJournal()->flush();
    EXPECT_FALSE(exists(compacted));

    // Edits against a file that has changed since cannot be made again: the journal is set
    // aside, the message says where, and no later start offers it again.
    TearDown();
    dir.write("f.txt", "saved\r\n");
    const std::string kept = leaveJournal(baseOfFile(file, "saved\r\n"), {{0, 0, "typed "}});
    dir.write("f.txt", "changed by someone\r\n");
    Answers changed{{"Да"}};
    changed.during([] { Form1->OfferRecovery(); });
    ASSERT_EQ(changed.questions.size(), 2u);
    const std::string setAside = kept + ".set-aside";
    EXPECT_NE(changed.questions[1].text.find("\"" + setAside + "\""), std::string::npos)
        << changed.questions[1].text;
    EXPECT_FALSE(exists(kept));
    EXPECT_TRUE(exists(setAside));
    EXPECT_FALSE(Form1->mmo1->Modified());
    Answers later;
    later.during([] { Form1->OfferRecovery(); });
    EXPECT_TRUE(later.questions.empty());
    ::unlink(setAside.c_str());
}

// A file read in a code page the user chose ("Правка → Кодировка" reads the file's own
// bytes again in it) comes back read in that code page: its edits fit only that reading.
// Here "上" and an LF unit in UTF-16LE, which detection reads as UTF-8.
TEST_F(UnsavedChanges, ATextReadInAChosenCodePageIsRecoveredInIt) {
    using namespace std::string_literals;
    dir.write("f.txt", "\x0a\x4e\n\0"s);
    const std::string loaded = "\x0a\x4e\r\0\n\0"s;
    TearDown();
    textcore::JournalBase base = baseOfFile(file, loaded);
    base.codePage = "UTF-16LE";
    const std::string journal = leaveJournal(base, {{0, 0, "\x36\x04"s}});  // "ж"
    Answers yes{{"Да"}};
    yes.during([] { Form1->OfferRecovery(); });
    EXPECT_EQ(yes.questions.size(), 1u);
    EXPECT_EQ(Form1->mmo1->text(), "\x36\x04"s + loaded);
    EXPECT_EQ(Form1->mmo1->codePage().name(), "UTF-16LE");
    EXPECT_TRUE(Form1->mmo1->Modified());
    EXPECT_FALSE(exists(journal + ".set-aside"));
    Form1->RecoveryJournal()->flush();
}

// A journal whose text cannot be rebuilt never keeps the program from starting, nor comes
// back at every start: one whose text is beyond the box's capacity, and one that a process
// which died rebuilding it (out of memory) left renamed, are set aside, kept for the user,
// who is told where; the box is empty and the window goes on.
TEST_F(UnsavedChanges, AJournalThatCannotBeRebuiltIsSetAsideAndTheStartGoesOn) {
    textcore::JournalBase whole;
    whole.text = std::string(100, 'w');
    whole.length = whole.text.size();
    TearDown();
    const std::string tooLarge = leaveJournal(whole, {{0, 0, "typed "}});
    Form1->mmo1->SetCapacity(64);
    Answers yes{{"Да"}};
    yes.during([] { Form1->OfferRecovery(); });
    Form1->mmo1->SetCapacity(TMemo::kCapacity);
    ASSERT_EQ(yes.questions.size(), 2u);
    EXPECT_EQ(yes.questions[1].text,
              "Несохранённый текст не удалось восстановить. Он сохранён в \"" + tooLarge +
                  ".set-aside\".");
    EXPECT_EQ(Form1->mmo1->text(), "");
    EXPECT_FALSE(exists(tooLarge));
    EXPECT_TRUE(exists(tooLarge + ".set-aside"));
    ::unlink((tooLarge + ".set-aside").c_str());

    const std::string dying = leaveJournal(whole, {});
    ASSERT_EQ(::rename(dying.c_str(), (dying + ".recovering").c_str()), 0);
    Answers told;
    told.during([] { Form1->OfferRecovery(); });
    ASSERT_EQ(told.questions.size(), 1u);
    EXPECT_EQ(told.questions[0].text,
              "Несохранённый текст не удалось восстановить при прошлом запуске. Он сохранён в \"" +
                  dying + ".set-aside\".");
    EXPECT_TRUE(exists(dying + ".set-aside"));
    Answers again;
    again.during([] { Form1->OfferRecovery(); });
    EXPECT_TRUE(again.questions.empty());
    ::unlink((dying + ".set-aside").c_str());
}

// A large journal is read and rebuilt with the window alive: its events are handled while
// the journal is read (before the question) and while the text is rebuilt (after it, the
// text half made), not only once all is done. A timer stands for the window's events.
// Before the mend it came round at neither time.
TEST_F(UnsavedChanges, ALargeJournalIsRebuiltWithTheWindowAlive) {
    constexpr std::size_t kHalf = std::size_t{32} << 20;
    textcore::JournalBase whole;
    whole.text = std::string(kHalf, 'w');
    whole.length = whole.text.size();
    TearDown();
    const std::string journal = leaveJournal(whole, {{16, 0, std::string(kHalf, 'p')}});
    whole = {};
    Answers yes{{"Да"}};
    int whileRead = 0;
    int whileRebuilt = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const std::size_t length = Form1->mmo1->Document()->length();
        whileRead += yes.questions.empty() && QApplication::activeModalWidget() == nullptr;
        whileRebuilt += length > kHalf && length < 2 * kHalf;
    });
    timer.start(1);
    yes.during([] { Form1->OfferRecovery(); });
    timer.stop();
    EXPECT_EQ(yes.questions.size(), 1u);
    EXPECT_EQ(Form1->mmo1->Document()->length(), 2 * kHalf);
    EXPECT_GT(whileRead, 0) << "the window's events waited while the journal was read";
    EXPECT_GT(whileRebuilt, 0) << "the window's events waited while the text was rebuilt";
    Form1->RecoveryJournal()->flush();
    EXPECT_FALSE(exists(journal + ".recovering"));
}

namespace {

// What the window's status bar says, "" while it is hidden.
std::string statusMessage() {
    auto* bar = Form1->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    return bar != nullptr && bar->isVisible() ? vcl::fromQString(bar->currentMessage()) : "";
}

bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

}  // namespace

// The journals' folder fills while the user types: the window says so once, in its status
// bar, and the typing goes on; with room again the text is written whole without a key
// being pressed, the window says so, and every edit since is in the journal a start reads.
TEST_F(UnsavedChanges, AFullDiskIsToldWithoutStoppingTheTypingAndTheTextIsProtectedAgain) {
    textcore::Journal* journal = Form1->RecoveryJournal();
    ASSERT_NE(journal, nullptr);
    full_disk::folder = std::string(std::getenv("XDG_STATE_HOME")) + "/felm";
    journal->setWriteCall(&full_disk::write);
    struct Restore {
        textcore::Journal* journal;
        ~Restore() {
            full_disk::makeRoom();
            journal->setWriteCall(&::write);
        }
    } restore{journal};

    type("one ");
    journal->flush();
    EXPECT_EQ(statusMessage(), "");
    full_disk::fill();
    type("two ");
    journal->flush();
    ASSERT_TRUE(waitUntil([] { return !statusMessage().empty(); }, 5000));
    EXPECT_EQ(statusMessage(),
              "Нет места на диске для журнала восстановления (" + full_disk::folder +
                  "): несохранённый текст не защищён от сбоев, пока место не появится. "
                  "Освободите место или сохраните файл.");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "typing is not interrupted";
    auto* bar = Form1->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    std::vector<std::string> told;
    const QMetaObject::Connection listening = QObject::connect(
        bar, &QStatusBar::messageChanged, bar,
        [&told](const QString& message) { told.push_back(vcl::fromQString(message)); });
    type("three ");
    journal->flush();
    QApplication::processEvents();
    EXPECT_TRUE(told.empty()) << "told once";
    EXPECT_EQ(Form1->mmo1->text(), "one two three saved\r\n");

    full_disk::makeRoom();
    ASSERT_TRUE(waitUntil([] { return statusMessage().find("снова") != std::string::npos; }, 5000));
    EXPECT_EQ(told, (std::vector<std::string>{
                        "Журнал восстановления снова записывается: несохранённый текст защищён "
                        "от сбоев."}));
    type("four ");
    journal->flush();

    // What a start after a kill would rebuild.
    std::ifstream in(journal->path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const textcore::JournalBytes read = textcore::journalBytesOf(bytes);
    const textcore::JournalContents contents = textcore::readJournal(read);
    ASSERT_TRUE(contents.valid);
    EXPECT_FALSE(contents.damaged);
    EXPECT_FALSE(contents.base.fromFile) << "written whole when room came back";
    std::string text;
    ASSERT_TRUE(textcore::readJournalText(read, contents, text));
    textcore::Document rebuilt;
    rebuilt.replaceAll(std::move(text));
    ASSERT_TRUE(textcore::replayJournal(read, contents, [&](const textcore::JournalEdit& e) {
        rebuilt.replace(e.at, e.at + e.removed, e.inserted);
    }));
    EXPECT_EQ(rebuilt.text(), "one two three four saved\r\n");
    QObject::disconnect(listening);
    bar->clearMessage();
}
