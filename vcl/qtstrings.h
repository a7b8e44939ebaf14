// Where the bytes of the program meet the QStrings of the widgets. Only captions, file
// names and the edit box's text cross here; the editor text never does.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace vcl {

QString toQString(std::string_view bytes);
std::string fromQString(const QString& text);

// File names are bytes on Linux; Qt's own encoding of them is used so that a name the
// dialog returns opens the same file.
std::string fileNameFromQString(const QString& name);
QString fileNameToQString(const std::string& name);

}  // namespace vcl
