#include "Unit1.h"

#include <QActionGroup>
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
    OnClick(N13, &TForm1::N13Click);
    OnClick(N14, &TForm1::N14Click);
    OnClick(N15, &TForm1::N15Click);
    OnClick(N16, &TForm1::N16Click);
    OnClick(N17, &TForm1::N17Click);
    // Two sets of radio items: "Автоматически" on its own, checked while the text is read in
    // the code page its load chose, and the code pages, one of them always checked.
    auto* automatic = new QActionGroup(this);
    automatic->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    automatic->addAction(N13);
    auto* codePages = new QActionGroup(this);
    for (QAction* item : {N14, N15, N16, N17}) {
        codePages->addAction(item);
    }
    connect(N12, &QMenu::aboutToShow, this, &TForm1::ShowCodePage);
    ShowCodePage();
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

// Правка → Кодировка → Автоматически: back to the code page the load chose.
void TForm1::N13Click() {
    ReadIn(mmo1->givenCodePage());
}

// Правка → Кодировка → UTF-8
void TForm1::N14Click() {
    ReadIn(textcore::systemCodePage());
}

// Правка → Кодировка → Windows-1251
void TForm1::N15Click() {
    ReadIn(textcore::windows1251CodePage());
}

// Правка → Кодировка → KOI8-R
void TForm1::N16Click() {
    ReadIn(textcore::koi8rCodePage());
}

// Правка → Кодировка → DOS (866)
void TForm1::N17Click() {
    ReadIn(textcore::ibm866CodePage());
}

// The choice belongs to the text: the next load (or any other replacement) chooses again.
void TForm1::ReadIn(const textcore::CodePage& codePage) {
    mmo1->readIn(codePage);
    ShowCodePage();
}

void TForm1::ShowCodePage() {
    const textcore::CodePage& inUse = mmo1->codePage();
    N13->setChecked(&inUse == &mmo1->givenCodePage());
    N14->setChecked(&inUse == &textcore::systemCodePage());
    N15->setChecked(&inUse == &textcore::windows1251CodePage());
    N16->setChecked(&inUse == &textcore::koi8rCodePage());
    N17->setChecked(&inUse == &textcore::ibm866CodePage());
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
