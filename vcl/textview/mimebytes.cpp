#include "mimebytes.h"

#include "MemoEngine.h"
#include "linebreaks.h"

namespace textview {

QStringList BytesMimeData::formats() const {
    return {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8"),
            QString::fromLatin1(kMemoBytesMimeType), QString::fromLatin1(kMemoCodePageMimeType)};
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
    if (type == QLatin1String(kMemoCodePageMimeType)) {
        const std::string_view name = decoder_.codePage().name();
        return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
    }
    if (type.startsWith(QLatin1String("text/plain"))) {
        // Bytes that are no character of the code page become U+FFFD here; the exact bytes
        // travel beside.
        const QByteArray& held = bytes();
        const std::string_view heldBytes(held.constData(), static_cast<std::size_t>(held.size()));
        QString text = decoder_.toQString(heldBytes);
        // Other programs get the line breaks of their world; this program's own paste takes
        // the exact bytes.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (preferred.id() == QMetaType::QByteArray) {
            return text.toUtf8();
        }
        return text;
    }
    return {};
}

namespace {

std::optional<std::string> rawBytesOf(const QMimeData* mime, const textcore::CodePage& codePage) {
    if (mime == nullptr) {
        return std::string();
    }
    if (mime->hasFormat(QLatin1String(kMemoBytesMimeType))) {
        // Bytes from a box that did not say its code page are UTF-8, as all texts were.
        const QByteArray from = mime->hasFormat(QLatin1String(kMemoCodePageMimeType))
                                    ? mime->data(QLatin1String(kMemoCodePageMimeType))
                                    : QByteArray("UTF-8");
        const std::string_view name = codePage.name();
        if (from == QByteArray(name.data(), static_cast<qsizetype>(name.size()))) {
            const QByteArray bytes = mime->data(QLatin1String(kMemoBytesMimeType));
            std::string exact(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            if (exact.size() % codePage.unitSize() == 0) {
                return exact;
            }
            // Bytes that are not whole units (this program never offers such, but the format
            // may come from anywhere) would shift every unit behind them: they go in as the
            // characters they read as, a cut unit as U+FFFD, as typing puts characters in.
            return textcore::encodeUtf8(textcore::toUtf8(exact, codePage), codePage);
        }
    }
    const QByteArray utf8 = mime->text().toUtf8();
    return textcore::encodeUtf8(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), codePage);
}

}  // namespace

std::optional<std::string> bytesOf(const QMimeData* mime, const textcore::CodePage& codePage) {
    std::optional<std::string> bytes = rawBytesOf(mime, codePage);
    if (bytes) {
        textcore::normalizeLineBreaksInPlace(*bytes, codePage);
    }
    return bytes;
}

bool offersText(const QMimeData* mime) {
    return mime != nullptr &&
           (mime->hasText() || mime->hasFormat(QLatin1String(kMemoBytesMimeType)));
}

}  // namespace textview
