#include "TApplication.h"

#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSettings>
#include <csignal>
#include <filesystem>
#include <system_error>

#include "TForm.h"
#include "qtstrings.h"

TApplication* Application = nullptr;

namespace {

std::string programPath(const char* argv0) {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) {
        return argv0 != nullptr ? argv0 : "";
    }
    return path.string();
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : qt_(argc, argv) {
    Application = this;
    title_ = TitleOf(programPath(argc > 0 ? argv[0] : nullptr));
    QApplication::setApplicationName(vcl::toQString(title_));
    QGuiApplication::setDesktopFileName(QStringLiteral("felm"));
    QApplication::setQuitOnLastWindowClosed(false);

    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/felm-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/felm-256.png"), QSize(256, 256));
    QApplication::setWindowIcon(icon);

    // The whole interface is Russian, so are Qt's own dialog buttons, whatever the locale.
    if (qtTexts_.load(QStringLiteral("qtbase_ru"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts_);
    }
    // The windows are laid out for Tahoma. Without it, Liberation Sans sets their texts to
    // nearly the same widths (DejaVu Sans runs some 15% wider and clips the labels).
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});

    // The program keeps nothing between runs. Qt's file dialog would keep its history and
    // folder in the user's QtProject.conf, written and synced to the disk (twice, with a lock
    // file) as the dialog closes: between Enter and the load, where a busy disk made the
    // first screen of a file wait up to half a second. Its user settings go where no file can
    // be made, so nothing is written; the folder last visited is still kept within a run.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));

    // Under a file-size limit the kernel would kill the program in the middle of a save;
    // ignored, the write fails instead and the save reports it.
    std::signal(SIGXFSZ, SIG_IGN);
}

TApplication::~TApplication() {
    // Windows go in the reverse order of their creation, the main window last.
    while (!forms_.empty()) {
        forms_.pop_back();
    }
    Application = nullptr;
}

void TApplication::adopt(TForm* form) {
    forms_.emplace_back(form);
    if (mainForm_ == nullptr) {
        mainForm_ = form;
        form->SetMain(true);
    }
}

int TApplication::Run() {
    if (mainForm_ != nullptr) {
        mainForm_->Show();
    }
    return QApplication::exec();
}

void TApplication::Terminate() {
    QApplication::quit();
}

void TApplication::ShowException(const std::string& message) noexcept {
    try {
        QWidget* parent = QApplication::activeWindow();
        if (parent == nullptr) {
            parent = mainForm_;
        }
        QMessageBox box(QMessageBox::Critical, vcl::toQString(title_),
                        vcl::toQString(ErrorBoxText(message)), QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);  // a file name must never be read as markup
        box.exec();
    } catch (...) {
        // Nothing is left to report an error in showing an error.
    }
}

std::string TApplication::ErrorBoxText(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        message += '.';
    }
    return message;
}

std::string TApplication::TitleOf(const std::string& programPath) {
    std::string name = std::filesystem::path(programPath).filename().string();
    name = name.substr(0, name.find('.'));
    const QString text = vcl::toQString(name);
    if (text.isEmpty()) {
        return {};
    }
    return vcl::fromQString(text.left(1) + text.mid(1).toLower());
}
