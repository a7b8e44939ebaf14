#include "Unit1.h"

#include <QTimer>

#include <algorithm>
#include <cctype>

#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "textfile.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : TForm(parent), dlgOpen1(this), dlgSave1(this), dlgFont1(this) {
    setupUi(this);
    ApplyDesign();
    mmo1->SetScrollBars(ssVertical);
    mmo1->SetWordWrap(true);
    dlgOpen1.Filter = "TEXT|*.txt";
    dlgSave1.Filter = "TEXT|*.txt";

    OnClick(N4, &TForm1::N4Click);
    OnClick(N2, &TForm1::N2Click);
    OnClick(N3, &TForm1::N3Click);
    OnClick(N6, &TForm1::N6Click);
    OnClick(N8, &TForm1::N8Click);
    OnClick(N9, &TForm1::N9Click);
    OnClick(N10, &TForm1::N10Click);
    OnClick(N11, &TForm1::N11Click);
    OnDropFiles(&TForm1::FormDropFiles);
}

// Файл → Выход
void TForm1::N4Click() {
    Form1->close();
}

// Файл → Сохранить как
void TForm1::N2Click() {
    if (!dlgSave1.Execute()) {
        return;
    }
    dlgSave1.FileName = WithTextExtension(dlgSave1.FileName);
    textcore::saveToFile(*mmo1, dlgSave1.FileName);
    SawOpenFile(dlgSave1.FileName);
}

// Файл → Открыть
void TForm1::N3Click() {
    if (!dlgOpen1.Execute()) {
        return;
    }
    OpenFile(dlgOpen1.FileName);
}

void TForm1::OpenFile(const std::string& fileName) {
    dlgOpen1.FileName = fileName;
    seenOpenFile_.clear();
    textcore::loadFromFile(*mmo1, dlgOpen1.FileName);
    SawOpenFile(dlgOpen1.FileName);
}

void TForm1::OpenWhenShown(const std::string& fileName) {
    QTimer::singleShot(0, this,
                       [this, fileName] { Application->Guard([&] { OpenFile(fileName); }); });
}

// Files dropped on the window from a file manager: the first one is opened.
void TForm1::FormDropFiles(const std::vector<std::string>& fileNames) {
    OpenFile(fileNames.front());
}

// Правка → Найти
void TForm1::N6Click() {
    Form2->Show();
}

// Программа → О программе
void TForm1::N8Click() {
    Form3->Show();
}

// Файл → Сохранить
void TForm1::N9Click() {
    textcore::saveToFile(*mmo1, dlgOpen1.FileName, ExistingOpenFile());
    SawOpenFile(dlgOpen1.FileName);
}

// Правка → Шрифты
void TForm1::N10Click() {
    if (!dlgFont1.Execute()) {
        return;
    }
    mmo1->SetFont(dlgFont1.Font);
}

// Программа → Настройки
void TForm1::N11Click() {
    Form4->Show();
}

textcore::Existing TForm1::ExistingOpenFile() const {
    const bool seen = !seenOpenFile_.empty() && seenOpenFile_ == dlgOpen1.FileName;
    return seen ? textcore::Existing::Replace : textcore::Existing::Keep;
}

// Called after a load or a save of that name succeeded; only the open name counts.
void TForm1::SawOpenFile(const std::string& name) {
    if (name == dlgOpen1.FileName) {
        seenOpenFile_ = name;
    }
}

std::string WithTextExtension(std::string fileName) {
    static constexpr std::string_view kExtension = ".txt";
    const bool hasIt =
        fileName.size() >= kExtension.size() &&
        std::equal(kExtension.begin(), kExtension.end(), fileName.end() - kExtension.size(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    if (!hasIt) {
        fileName += kExtension;
    }
    return fileName;
}
