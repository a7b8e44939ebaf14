#include "mimebytes.h"

#include "MemoEngine.h"

namespace textview {

QStringList BytesMimeData::formats() const {
    return {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8"),
            QString::fromLatin1(kMemoBytesMimeType)};
}

const QByteArray& BytesMimeData::bytes() const {
    if (make_) {
        bytes_ = make_();
        make_ = nullptr;
    }
    return bytes_;
}

QVariant BytesMimeData::retrieveData(const QString& type, QMetaType preferred) const {
    if (type == QLatin1String(kMemoBytesMimeType)) {
        return bytes();
    }
    if (type.startsWith(QLatin1String("text/plain"))) {
        // Bytes that are not UTF-8 become U+FFFD here; the exact bytes travel beside.
        const QString text = QString::fromUtf8(bytes());
        if (preferred.id() == QMetaType::QByteArray) {
            return text.toUtf8();
        }
        return text;
    }
    return {};
}

std::string bytesOf(const QMimeData* mime) {
    if (mime == nullptr) {
        return {};
    }
    if (mime->hasFormat(QLatin1String(kMemoBytesMimeType))) {
        const QByteArray bytes = mime->data(QLatin1String(kMemoBytesMimeType));
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    const QByteArray utf8 = mime->text().toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

bool offersText(const QMimeData* mime) {
    return mime != nullptr &&
           (mime->hasText() || mime->hasFormat(QLatin1String(kMemoBytesMimeType)));
}

}  // namespace textview
