/*
 * Converts by copying in both directions: text as UTF-8, file names through QFile's encoding.
 */
#include "qtstrings.h"

#include <QFile>

namespace vcl {

QString toQString(std::string_view bytes) {
    // Invalid UTF-8 turns into U+FFFD here, so fromQString cannot give such bytes back.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string fromQString(const QString& text) {
    return text.toUtf8().toStdString();
}

std::string fileNameFromQString(const QString& name) {
    return QFile::encodeName(name).toStdString();
}

QString fileNameToQString(const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
}

}  // namespace vcl
