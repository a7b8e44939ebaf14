#include "TFileDialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include "qtstrings.h"

namespace {

// "TEXT|*.txt" becomes the entry "TEXT (*.txt)", shown as "TEXT" alone.
QString nameFilter(const std::string& filter) {
    const QString text = vcl::toQString(filter);
    const auto bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0) {
        return text;
    }
    return text.left(bar) + QStringLiteral(" (") + text.mid(bar + 1).replace(';', ' ') +
           QLatin1Char(')');
}

}  // namespace

bool TOpenDialog::Execute() {
    QFileDialog dialog(owner_);
    // Qt's own dialog looks and behaves the same on every desktop, in Russian.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (!Filter.empty()) {
        dialog.setNameFilter(nameFilter(Filter));
    }
    configure(dialog);
    if (!FileName.empty()) {
        dialog.selectFile(vcl::fileNameToQString(FileName));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    FileName =
        vcl::fileNameFromQString(QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath());
    return true;
}

void TOpenDialog::configure(QFileDialog& dialog) const {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A name of a file that does not exist is accepted; the load then says so.
    dialog.setFileMode(QFileDialog::AnyFile);
}

void TSaveDialog::configure(QFileDialog& dialog) const {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
}
