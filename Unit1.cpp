#include "Unit1.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSessionManager>
#include <QStatusBar>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "ProgressBox.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "qtstrings.h"
#include "textfile.h"

TForm1* Form1 = nullptr;

namespace {

enum class Answer { Yes, No, Cancel };

// Which buttons a question has beyond "Да" and "Нет", and what Escape and the box's close
// button answer: "Отмена" where it is a button; "Нет" for a plain question; and for a
// question whose "Нет" throws something away for good, "Отмена" without a button for it, so
// that only a deliberate "Нет" loses anything.
enum class Choices { YesNo, YesNoCancel, YesNoEscapeKeeps };

// A message box whose Escape key and close button leave it unanswered.
class UnansweredOnEscape : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Cancel)) {
            reject();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    // QMessageBox ignores a close without an escape button; a dialog's own close rejects.
    void closeEvent(QCloseEvent* event) override { QDialog::closeEvent(event); }
};

Answer ask(QWidget* parent, const std::string& question, Choices choices, Answer byDefault) {
    UnansweredOnEscape box(QMessageBox::Question, vcl::toQString(Application->Title()),
                           vcl::toQString(question), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);  // a file name must never be read as markup
    QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    QPushButton* stop = choices == Choices::YesNoCancel
                            ? box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole)
                            : nullptr;
    if (choices != Choices::YesNoEscapeKeeps) {
        box.setEscapeButton(stop != nullptr ? stop : no);
    }
    box.setDefaultButton(byDefault == Answer::Yes ? yes : byDefault == Answer::No ? no : stop);
    box.exec();
    if (box.clickedButton() == yes) {
        return Answer::Yes;
    }
    if (box.clickedButton() == no || choices == Choices::YesNo) {
        return Answer::No;
    }
    return Answer::Cancel;
}

}  // namespace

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
    OnClick(N18, &TForm1::N18Click);
    OnClick(N19, &TForm1::N19Click);
    // Two sets of radio items: "Автоматически" on its own, checked while the text is read in
    // the code page its load chose, and the code pages, one of them always checked.
    auto* automatic = new QActionGroup(this);
    automatic->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    automatic->addAction(N13);
    auto* codePages = new QActionGroup(this);
    for (QAction* item : {N14, N15, N16, N17, N18, N19}) {
        codePages->addAction(item);
    }
    connect(N12, &QMenu::aboutToShow, this, &TForm1::ShowCodePage);
    ShowCodePage();
    OnDropFiles(&TForm1::FormDropFiles);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TForm1::CommitData,
            Qt::DirectConnection);

    journalFolder_ = textcore::journalFolder();
    if (!journalFolder_.empty()) {
        journal_ = std::make_unique<textcore::Journal>(journalFolder_);
        cleanBase_ = textcore::JournalBase{};  // the empty text of the start
        journal_->reset(*cleanBase_);
        mmo1->SetOnEdit([this](const textcore::DocumentChange& change) {
            const textcore::Document* document = mmo1->Document();
            if (document == nullptr || replaying_) {
                return;
            }
            if (!mmo1->Modified() && cleanBase_) {
                // Undone back to the saved text: nothing is left to recover.
                textcore::JournalBase base = *cleanBase_;
                base.open = OpenName();
                journal_->reset(std::move(base));
                return;
            }
            journal_->edit(
                *document, change, [this] { return OpenName(); }, mmo1->codePage().name());
        });
        mmo1->SetOnReplaced([this] {
            cleanBase_.reset();
            journal_->forgetBase();
        });
        protectAgain_ = new QTimer(this);
        protectAgain_->setInterval(textcore::Journal::kRetryInterval);
        connect(protectAgain_, &QTimer::timeout, this, [this] {
            if (const textcore::Document* document = mmo1->Document()) {
                journal_->protectAgain(*document, OpenName(), mmo1->codePage().name());
            }
        });
        journal_->onProtectionChanged([this](bool protecting) {
            QMetaObject::invokeMethod(
                this, [this, protecting] { JournalProtection(protecting); }, Qt::QueuedConnection);
        });
    }
}

// The journal stays on the disk unless the window closed cleanly (closeEvent removed it).
TForm1::~TForm1() {
    if (journal_) {
        journal_->onProtectionChanged(nullptr);
    }
    mmo1->SetOnEdit(nullptr);
    mmo1->SetOnReplaced(nullptr);
}

// Файл → Выход
void TForm1::N4Click() {
    Form1->close();
}

// Файл → Сохранить как
void TForm1::N2Click() {
    SaveAs();
}

bool TForm1::SaveAs() {
    if (!dlgSave1.Execute()) {
        return false;
    }
    dlgSave1.FileName = WithTextExtension(dlgSave1.FileName);
    SaveTo(dlgSave1.FileName, textcore::Existing::Replace);
    Saved(dlgSave1.FileName);
    return true;
}

// Файл → Открыть
void TForm1::N3Click() {
    if (!SaveChangesFirst() || !dlgOpen1.Execute()) {
        return;
    }
    OpenFile(dlgOpen1.FileName);
}

void TForm1::OpenFile(const std::string& fileName, const textcore::CodePage* readIn) {
    dlgOpen1.FileName = fileName;
    seenOpenFile_.clear();
    openFileIdentity_.reset();
    // Taken before the read: a change made while the file is read then shows at the save.
    const std::optional<textcore::FileIdentity> identity = textcore::identityOf(fileName);
    try {
        textcore::loadFromFile(*mmo1, dlgOpen1.FileName, readIn);
    } catch (...) {
        if (journal_) {
            journal_->openNameChanged(OpenName());
        }
        throw;
    }
    openFileIdentity_ = identity;
    SawOpenFile(dlgOpen1.FileName);
    mmo1->SetModified(false);
    JournalFromFile(fileName, identity);
}

void TForm1::OpenWhenShown(const std::string& fileName) {
    QTimer::singleShot(0, this, [this, fileName] {
        Application->Guard([&] {
            if (SaveChangesFirst()) {
                OpenFile(fileName);
            }
        });
    });
}

// Files dropped on the window from a file manager: the first one is opened.
void TForm1::FormDropFiles(const std::vector<std::string>& fileNames) {
    if (SaveChangesFirst()) {
        OpenFile(fileNames.front());
    }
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
    Save();
}

bool TForm1::Save() {
    const std::string& name = dlgOpen1.FileName;
    const textcore::Existing existing = ExistingOpenFile();
    if (existing == textcore::Existing::Replace && openFileIdentity_) {
        // A file that is gone is simply written again: nobody's work is in the way.
        const std::optional<textcore::FileIdentity> now = textcore::identityOf(name);
        if (now && *now != *openFileIdentity_ &&
            ask(this, "Файл \"" + name + "\" был изменён другой программой. Сохранить поверх?",
                Choices::YesNo, Answer::No) != Answer::Yes) {
            return false;
        }
    }
    SaveTo(name, existing);
    Saved(name);
    return true;
}

void TForm1::SaveTo(const std::string& name, textcore::Existing existing) {
    // A long save shows how far it has come; it cannot be stopped halfway.
    ProgressBox progress(this, "Сохранение файла \"" + name + "\"…", false);
    textcore::saveToFile(*mmo1, name, existing, progress.Progress());
}

void TForm1::Saved(const std::string& name) {
    SawOpenFile(name);
    const std::optional<textcore::FileIdentity> identity = textcore::identityOf(name);
    if (name == dlgOpen1.FileName) {
        openFileIdentity_ = identity;
    }
    mmo1->SetModified(false);
    JournalFromFile(name, identity);
}

bool TForm1::SaveChangesFirst() {
    if (!mmo1->Modified()) {
        return true;
    }
    // The question names the file Save writes to, so the user sees where the text goes.
    const std::string& name = dlgOpen1.FileName;
    const std::string question =
        name.empty() ? "Сохранить изменения?" : "Сохранить изменения в файле \"" + name + "\"?";
    switch (ask(this, question, Choices::YesNoCancel, Answer::Yes)) {
        case Answer::Yes:
            return name.empty() ? SaveAs() : Save();
        case Answer::No:
            return true;
        case Answer::Cancel:
            break;
    }
    return false;
}

void TForm1::closeEvent(QCloseEvent* event) {
    const textcore::Document* document = mmo1->Document();
    bool goOn =
        discardedAtLogout_ && document != nullptr && document->version() == *discardedAtLogout_;
    if (!goOn) {
        Application->Guard([&] { goOn = SaveChangesFirst(); });
    }
    if (!goOn) {
        event->ignore();
        return;
    }
    TForm::closeEvent(event);
    if (event->isAccepted() && journal_) {
        journal_->discard();
    }
}

void TForm1::CommitData(QSessionManager& manager) {
    if (!mmo1->Modified()) {
        return;
    }
    if (!manager.allowsInteraction()) {
        // No question may be asked: the text stays unsaved, and the recovery journal
        // keeps it for the next start.
        if (journal_) {
            journal_->flush();
        }
        return;
    }
    bool goOn = false;
    Application->Guard([&] { goOn = SaveChangesFirst(); });
    manager.release();
    if (!goOn) {
        manager.cancel();
    } else if (const textcore::Document* document = mmo1->Document()) {
        discardedAtLogout_ = document->version();
    }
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

// Правка → Кодировка → UTF-16 LE
void TForm1::N18Click() {
    ReadIn(textcore::utf16leCodePage());
}

// Правка → Кодировка → UTF-16 BE
void TForm1::N19Click() {
    ReadIn(textcore::utf16beCodePage());
}

// The choice belongs to the text: the next load (or any other replacement) chooses again.
// Unedited since its load or save, the text is its file's bytes as that load read them: the
// file is read again in the chosen code page, as a load in it would have read it, its line
// breaks in that code page's units (a file read in the wrong one had each break byte inside a
// character made a line break). Once edited, or with the file changed since, the text's own
// bytes are read in the chosen code page: nothing is converted, nothing is lost, and the
// history of edits stays. Either way "Автоматически" stays the code page the load chose.
void TForm1::ReadIn(const textcore::CodePage& codePage) {
    const std::string name = dlgOpen1.FileName;
    const std::optional<textcore::FileIdentity> identity = openFileIdentity_;
    if (!mmo1->Modified() && ExistingOpenFile() == textcore::Existing::Replace && identity &&
        textcore::identityOf(name) == identity) {
        const textcore::CodePage* given = &mmo1->givenCodePage();
        bool read = false;
        try {
            textcore::loadFromFile(*mmo1, name, &codePage, given);
            read = true;
        } catch (const std::exception&) {
            // Unreadable now: the text stays, and is read in the code page as it is.
        }
        if (read) {
            mmo1->SetModified(false);
            JournalFromFile(name, identity);
            ShowCodePage();
            return;
        }
    }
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
    N18->setChecked(&inUse == &textcore::utf16leCodePage());
    N19->setChecked(&inUse == &textcore::utf16beCodePage());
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

textcore::OpenNameState TForm1::OpenName() const {
    const std::string& name = dlgOpen1.FileName;
    return {name, !name.empty() && seenOpenFile_ == name, openFileIdentity_};
}

void TForm1::SetOpenName(const textcore::OpenNameState& open) {
    dlgOpen1.FileName = open.name;
    seenOpenFile_ = open.seen ? open.name : std::string();
    openFileIdentity_ = open.identity;
    if (journal_) {
        journal_->openNameChanged(OpenName());
    }
}

void TForm1::JournalFromFile(const std::string& name,
                             const std::optional<textcore::FileIdentity>& identity) {
    const textcore::Document* document = mmo1->Document();
    if (!journal_ || document == nullptr) {
        return;
    }
    textcore::JournalBase base;
    base.open = OpenName();
    base.fromFile = true;
    base.fileName = name;
    base.identity = identity.value_or(textcore::FileIdentity{});
    base.length = document->length();
    base.hash = textcore::hashOf(*document);
    base.codePage = std::string(mmo1->codePage().name());
    cleanBase_ = base;
    journal_->reset(std::move(base));
}

void TForm1::JournalProtection(bool protecting) {
    // The bar is made the first time there is something to say, and shows only while it
    // says it: the window is the text box and its menu.
    QStatusBar* bar = findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (bar == nullptr) {
        bar = statusBar();
        connect(bar, &QStatusBar::messageChanged, bar,
                [bar](const QString& message) { bar->setVisible(!message.isEmpty()); });
    }
    if (protecting) {
        protectAgain_->stop();
        bar->showMessage(
            QStringLiteral(
                "Журнал восстановления снова записывается: несохранённый текст защищён от сбоев."),
            10000);
        return;
    }
    bar->showMessage(vcl::toQString("Нет места на диске для журнала восстановления (" +
                                    journalFolder_ +
                                    "): несохранённый текст не защищён от сбоев, пока место не "
                                    "появится. Освободите место или сохраните файл."));
    bar->show();
    protectAgain_->start();
}

void TForm1::OfferRecoveryWhenShown() {
    QTimer::singleShot(0, this, [this] { Application->Guard([&] { OfferRecovery(); }); });
}

namespace {

// A message the user must see before going on; the text is shown as it is.
void tell(QWidget* parent, const std::string& message) {
    QMessageBox box(QMessageBox::Warning, vcl::toQString(Application->Title()),
                    vcl::toQString(message), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Shown while a large journal is read or its text rebuilt, so that the window stays alive;
// it appears only when that takes more than a moment. `total` bytes of the journal are to be
// read (0: not known).
class JournalProgressBox {
  public:
    JournalProgressBox(QWidget* parent, const char* label, std::uint64_t total)
        : box_(vcl::toQString(label), QString(), 0, total != 0 ? 1000 : 0, parent), total_(total) {
        box_.setWindowTitle(vcl::toQString(Application->Title()));
        box_.setWindowModality(Qt::WindowModal);
        box_.setMinimumDuration(500);
        box_.setCancelButton(nullptr);  // nothing half rebuilt can be left behind
        box_.setAutoClose(false);
        box_.setAutoReset(false);
        box_.setValue(0);
    }
    textcore::JournalProgress callback() {
        return [this](std::uint64_t done) {
            // A busy box is shown by the timer its first value started; setting that value
            // again would start the timer again.
            if (total_ != 0) {
                box_.setValue(
                    static_cast<int>(std::min<std::uint64_t>(999, done / (total_ / 1000 + 1))));
            }
            // The window paints and its timers run; what the user types or clicks waits,
            // so that nothing edits or replaces the text while it is being rebuilt.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
    }

  private:
    QProgressDialog box_;
    std::uint64_t total_;
};

}  // namespace

void TForm1::OfferRecovery() {
    if (!journal_) {
        return;
    }
    // A text whose rebuilding ended its process (out of memory) is not tried again at every
    // start: its journal was set aside, and the user is told where.
    for (const std::string& path : textcore::setAsideAbandonedRecoveries(journalFolder_)) {
        tell(this,
             "Несохранённый текст не удалось восстановить при прошлом запуске. Он сохранён в \"" +
                 path + "\".");
    }
    std::optional<textcore::OrphanJournal> orphan;
    {
        JournalProgressBox progress(this, "Чтение несохранённого текста…", 0);
        orphan = textcore::findOrphanJournal(journalFolder_, progress.callback());
    }
    if (!orphan) {
        return;
    }
    const textcore::JournalBase& base = orphan->contents.base;
    const std::string& name = !base.open.name.empty() ? base.open.name : base.fileName;
    const std::string question = name.empty()
                                     ? "Восстановить несохранённый текст?"
                                     : "Восстановить несохранённый текст файла \"" + name + "\"?";
    switch (ask(this, question, Choices::YesNoEscapeKeeps, Answer::Yes)) {
        case Answer::Yes:
            break;
        case Answer::No:
            ::unlink(orphan->path.c_str());
            return;
        case Answer::Cancel:
            return;  // not answered: the journal waits for the next start
    }
    Recover(std::move(*orphan));
}

namespace {

const textcore::CodePage& codePageNamed(std::string_view name) {
    const textcore::CodePage* page = textcore::codePageNamed(name);
    return page != nullptr ? *page : textcore::systemCodePage();
}

}  // namespace

void TForm1::Recover(textcore::OrphanJournal orphan) {
    const textcore::JournalBase base = orphan.contents.base;
    textcore::Document* document = mmo1->Document();
    if (document == nullptr) {
        return;
    }
    // Renamed while it is rebuilt: should this process die doing it, the next start does not
    // offer the journal again but sets it aside.
    if (std::string recovering = textcore::markRecovering(orphan.path); !recovering.empty()) {
        orphan.path = std::move(recovering);
    }
    const textcore::JournalBytes bytes = textcore::journalBytesOf(orphan.lock.get());
    bool built = false;
    bool replayed = false;
    replaying_ = true;
    try {
        if (base.fromFile) {
            // Loaded as Открыть loads it; the edits apply only to the very text they were
            // made in, which the hash tells. The load took the text's length and hash for the
            // journal already.
            OpenFile(base.fileName, textcore::codePageNamed(base.codePage));
            built =
                cleanBase_ && cleanBase_->length == base.length && cleanBase_->hash == base.hash;
        } else {
            // A text beyond the box's capacity is not read only to be refused.
            std::string text;
            built = orphan.contents.textSize <= mmo1->capacity() &&
                    textcore::readJournalText(bytes, orphan.contents, text);
            if (built) {
                mmo1->replaceText(std::move(text), codePageNamed(base.codePage));
            }
        }
        if (built) {
            JournalProgressBox progress(this, "Восстановление несохранённого текста…",
                                        orphan.contents.end);
            replayed = true;
            built = textcore::replayJournal(
                bytes, orphan.contents,
                [&](const textcore::JournalEdit& edit) {
                    document->replace(edit.at, edit.at + edit.removed, edit.inserted);
                },
                progress.callback());
        }
    } catch (const std::exception&) {
        built = false;  // a file that cannot be loaded, a text beyond the box's capacity
    }
    replaying_ = false;
    if (!built) {
        if (replayed) {
            // Nothing half rebuilt stays in the box.
            mmo1->replaceText("");
            SetOpenName({});
        }
        // Set aside for the user to take from, never offered again.
        std::string kept = textcore::setAside(orphan.path);
        if (kept.empty()) {
            kept = orphan.path;
        }
        tell(this,
             base.fromFile && !replayed
                 ? "Файл \"" + base.fileName +
                       "\" изменился или недоступен, и несохранённый текст из него не "
                       "собрать. Правки сохранены в \"" +
                       kept + "\"."
                 : "Несохранённый текст не удалось восстановить. Он сохранён в \"" + kept + "\".");
        return;
    }
    SetOpenName(base.open);
    mmo1->SetModified(true);
    mmo1->SetSelStart(0);
    // The rebuilt text goes into this process's journal whole, in one base, straight from
    // the box: its edits were not journalled one by one.
    journal_->writeWhole(*document, OpenName(), mmo1->codePage().name());
    journal_->adopt(std::move(orphan));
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
