// The main window: the text box, the menu and the file and font dialogs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TFileDialog.h"
#include "TFontDialog.h"
#include "TForm.h"
#include "fileidentity.h"
#include "journal.h"
#include "textfile.h"
#include "ui_Unit1.h"

class QSessionManager;
class QTimer;

class TForm1 : public TForm, public Ui_TForm1 {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TOpenDialog dlgOpen1;
    TSaveDialog dlgSave1;
    TFontDialog dlgFont1;

    void N4Click();
    void N2Click();
    void N3Click();
    void N6Click();
    void N8Click();
    void N9Click();
    void N10Click();
    void N11Click();
    void N13Click();
    void N14Click();
    void N15Click();
    void N16Click();
    void N17Click();
    void N18Click();
    void N19Click();
    void FormDropFiles(const std::vector<std::string>& fileNames);

    // Loads a file as if it had been chosen in the open dialog: the open name becomes
    // FILENAME (absolute), so Save writes back to it, even when the load fails. Read in
    // `readIn` where one is given, else in the code page its bytes are found to be in.
    void OpenFile(const std::string& fileName, const textcore::CodePage* readIn = nullptr);
    // Opens FILENAME as soon as the message loop runs, with the window already shown, so an
    // error box has the window behind it.
    void OpenWhenShown(const std::string& fileName);

    // At start: when the recovery journal of a process that is gone is found, offers its
    // text back. Runs as soon as the message loop does, before a file named at start opens.
    void OfferRecoveryWhenShown();
    void OfferRecovery();
    // The journal of this process (none where there is no private folder for it).
    textcore::Journal* RecoveryJournal() const { return journal_.get(); }

  protected:
    // Closing by "Выход", the title bar or the window manager asks first about unsaved
    // changes; "Отмена" (or a failed save) keeps the window open.
    void closeEvent(QCloseEvent* event) override;

  private:
    // Правка → Кодировка: the text read in another code page (the file's own bytes again
    // while the text is the file's, else the same bytes), and the check marks.
    void ReadIn(const textcore::CodePage& codePage);
    void ShowCodePage();

    // Before the text is thrown away: when it has unsaved changes, asks whether to save
    // them. True when the caller may go on ("Да" and the save succeeded, or "Нет"). A
    // failed save raises its error.
    bool SaveChangesFirst();
    // Save and Save As; false when nothing was written because the user said no.
    bool Save();
    bool SaveAs();
    // Writes the text to the file, with a progress box should that take a while.
    void SaveTo(const std::string& name, textcore::Existing existing);
    // After a load or a save: the text is the file's, and Save will look for changes made
    // to the file after this.
    void Saved(const std::string& name);
    // A desktop logout: the question is asked where the session manager lets us.
    void CommitData(QSessionManager& manager);

    // The recovery journal's side of the window: what the open name is, what the text now
    // starts from, and the text of a journal brought back.
    textcore::OpenNameState OpenName() const;
    void SetOpenName(const textcore::OpenNameState& open);
    void JournalFromFile(const std::string& name,
                         const std::optional<textcore::FileIdentity>& identity);
    void Recover(textcore::OrphanJournal orphan);
    // The journal could not be written (a full disk), or can be again: the user is told in
    // the status bar, which shows only then, so that typing goes on; meanwhile the text is
    // tried again every little while, also when no key is pressed.
    void JournalProtection(bool protecting);

    // Save replaces the file at the open name only when the user has seen it: this run
    // loaded it, or saved to that name, since the open dialog last named it. A failed load
    // keeps the name (a name for a missing file is how a new file starts), but the text in
    // the box then has nothing to do with the file that may be there.
    textcore::Existing ExistingOpenFile() const;
    void SawOpenFile(const std::string& name);

    std::string seenOpenFile_;
    // The file at the open name as this run last loaded or saved it.
    std::optional<textcore::FileIdentity> openFileIdentity_;
    // The text's version when the logout's question was answered "Нет": the close that
    // follows is not asked again, unless the logout was called off and the text edited.
    std::optional<std::uint64_t> discardedAtLogout_;
    std::string journalFolder_;
    std::unique_ptr<textcore::Journal> journal_;
    // What the journal starts from when the text is the saved one; none for a text that
    // was replaced by other means than a load or a save.
    std::optional<textcore::JournalBase> cleanBase_;
    // A recovered text is being rebuilt: its edits are not journalled one by one.
    bool replaying_ = false;
    QTimer* protectAgain_ = nullptr;
};

extern TForm1* Form1;

// The name Save As writes to: the chosen one, with ".txt" added unless it already ends so.
std::string WithTextExtension(std::string fileName);
