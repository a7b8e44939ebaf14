// Text on the clipboard and in drag and drop. Beside Unicode text every copy carries the
// exact bytes (kMemoBytesMimeType), and the Unicode text is made only when some program
// asks for it: a copy of 100 MB costs one copy of the bytes, not a UTF-16 text twice their
// size that nobody may ever paste.
#pragma once

#include <QByteArray>
#include <QMimeData>
#include <functional>
#include <string>

namespace textview {

class BytesMimeData : public QMimeData {
    Q_OBJECT

  public:
    explicit BytesMimeData(QByteArray bytes) : bytes_(std::move(bytes)) {}
    // Bytes made only when a program asks for them (X11's primary selection, offered at
    // every change of the selection and mostly never read).
    explicit BytesMimeData(std::function<QByteArray()> bytes) : make_(std::move(bytes)) {}

    QStringList formats() const override;
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

  protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override;

  private:
    const QByteArray& bytes() const;

    mutable QByteArray bytes_;
    mutable std::function<QByteArray()> make_;
};

// What a paste or a drop inserts: this program's exact bytes when they are there, else the
// UTF-8 of the text; line breaks not yet made CR LF.
std::string bytesOf(const QMimeData* mime);
bool offersText(const QMimeData* mime);

}  // namespace textview
