// Text on the clipboard and in drag and drop. Beside Unicode text every copy carries the
// exact bytes (kMemoBytesMimeType) and their code page, and the Unicode text is made only
// when some program asks for it: a copy of 100 MB costs one copy of the bytes, not a UTF-16
// text twice their size that nobody may ever paste.
#pragma once

#include <QByteArray>
#include <QMimeData>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "decoder.h"

namespace textview {

class BytesMimeData : public QMimeData {
    Q_OBJECT

  public:
    BytesMimeData(QByteArray bytes, const Decoder& decoder)
        : bytes_(std::move(bytes)), decoder_(decoder) {}
    // Bytes made only when a program asks for them (X11's primary selection, offered at
    // every change of the selection and mostly never read).
    BytesMimeData(std::function<QByteArray()> bytes, const Decoder& decoder)
        : make_(std::move(bytes)), decoder_(decoder) {}

    // Takes the bytes now, while they are still the ones offered.
    void takeBytes() { bytes(); }

    QStringList formats() const override;
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

  protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override;

  private:
    const QByteArray& bytes() const;

    mutable QByteArray bytes_;
    mutable std::function<QByteArray()> make_;
    Decoder decoder_;  // the code page of the bytes
};

// The bytes as other programs take plain text: UTF-8, a CR LF pair as LF, a byte that is no
// character of the code page as U+FFFD. Made straight from the bytes, a run of ASCII at a
// time, without a UTF-16 text between: a 60 MB copy is served at the pace a paste asks.
QByteArray plainUtf8(std::string_view bytes, const Decoder& decoder);

// What a paste or a drop inserts into a text in `codePage`: this program's exact bytes when
// they come from a text in the same code page, else the Unicode text encoded into it; none
// when the code page cannot hold it. Line breaks made CR LF, as every insertion has them.
std::optional<std::string> bytesOf(const QMimeData* mime, const textcore::CodePage& codePage);
bool offersText(const QMimeData* mime);

}  // namespace textview
