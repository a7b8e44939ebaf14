// The main window: the text box, the menu and the file and font dialogs.
#pragma once

#include <string>
#include <vector>

#include "TFileDialog.h"
#include "TFontDialog.h"
#include "TForm.h"
#include "textfile.h"
#include "ui_Unit1.h"

class TForm1 : public TForm, public Ui_TForm1 {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);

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
    void FormDropFiles(const std::vector<std::string>& fileNames);

    // Loads a file as if it had been chosen in the open dialog: the open name becomes
    // FILENAME (absolute), so Save writes back to it, even when the load fails.
    void OpenFile(const std::string& fileName);
    // Opens FILENAME as soon as the message loop runs, with the window already shown, so an
    // error box has the window behind it.
    void OpenWhenShown(const std::string& fileName);

  private:
    // Правка → Кодировка: the same bytes read in another code page, and the check marks.
    void ReadIn(const textcore::CodePage& codePage);
    void ShowCodePage();

    // Save replaces the file at the open name only when the user has seen it: this run
    // loaded it, or saved to that name, since the open dialog last named it. A failed load
    // keeps the name (a name for a missing file is how a new file starts), but the text in
    // the box then has nothing to do with the file that may be there.
    textcore::Existing ExistingOpenFile() const;
    void SawOpenFile(const std::string& name);

    std::string seenOpenFile_;
};

extern TForm1* Form1;

// The name Save As writes to: the chosen one, with ".txt" added unless it already ends so.
std::string WithTextExtension(std::string fileName);
