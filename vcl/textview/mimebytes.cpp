#include "mimebytes.h"

#include <cstdint>
#include <cstring>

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
        // travel beside. Other programs get the line breaks of their world; this program's
        // own paste takes the exact bytes.
        const QByteArray& held = bytes();
        QByteArray text = plainUtf8(
            std::string_view(held.constData(), static_cast<std::size_t>(held.size())), decoder_);
        if (preferred.id() == QMetaType::QByteArray) {
            return text;  // what the window system asks for: no UTF-16 text made on the way
        }
        return QString::fromUtf8(text);
    }
    return {};
}

namespace {

// The length of the well-formed UTF-8 sequence of more than one byte at `at`, 0 for none
// (Unicode's table 3-7: no overlong forms, no surrogates, nothing past U+10FFFF).
std::size_t wellFormedUtf8(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t k) {
        return at + k < bytes.size() ? static_cast<unsigned char>(bytes[at + k]) : 0u;
    };
    const unsigned lead = byte(0);
    const auto trail = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF) {
        return trail(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned second = byte(1);
        const bool ok = lead == 0xE0   ? second >= 0xA0 && second <= 0xBF
                        : lead == 0xED ? second >= 0x80 && second <= 0x9F
                                       : trail(1);
        return ok && trail(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned second = byte(1);
        const bool ok = lead == 0xF0   ? second >= 0x90 && second <= 0xBF
                        : lead == 0xF4 ? second >= 0x80 && second <= 0x8F
                                       : trail(1);
        return ok && trail(2) && trail(3) ? 4 : 0;
    }
    return 0;
}

}  // namespace

QByteArray plainUtf8(std::string_view bytes, const Decoder& decoder) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    const bool ascii = decoder.asciiBytes();  // a byte below 0x80 is that character
    const auto append = [&](char32_t code) {
        char units[4];
        int n = 0;
        if (code < 0x80) {
            units[n++] = static_cast<char>(code);
        } else if (code < 0x800) {
            units[n++] = static_cast<char>(0xC0 | (code >> 6));
            units[n++] = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            units[n++] = static_cast<char>(0xE0 | (code >> 12));
            units[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            units[n++] = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            units[n++] = static_cast<char>(0xF0 | (code >> 18));
            units[n++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            units[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            units[n++] = static_cast<char>(0x80 | (code & 0x3F));
        }
        out.append(units, n);
    };
    const bool utf8 = ascii && !decoder.singleByte();
    for (std::size_t i = 0; i < bytes.size();) {
        if (ascii) {
            // A run of characters that stay as they are: ASCII but a CR, and in UTF-8 every
            // well-formed sequence.
            std::size_t run = i;
            while (run < bytes.size()) {
                // Eight bytes at a time while they are all ASCII and none is a CR.
                constexpr std::uint64_t ones = 0x0101010101010101u;
                std::uint64_t word = 0;
                while (run + 8 <= bytes.size()) {
                    std::memcpy(&word, bytes.data() + run, 8);
                    const std::uint64_t cr = word ^ (ones * '\r');
                    if (((word | ((cr - ones) & ~cr)) & (ones * 0x80)) != 0) {
                        break;
                    }
                    run += 8;
                }
                if (run >= bytes.size()) {
                    break;
                }
                const auto byte = static_cast<unsigned char>(bytes[run]);
                if (byte < 0x80 && byte != '\r') {
                    ++run;
                } else if (const std::size_t length =
                               utf8 && byte >= 0x80 ? wellFormedUtf8(bytes, run) : 0) {
                    run += length;
                } else {
                    break;
                }
            }
            if (run > i) {
                out.append(bytes.data() + i, static_cast<qsizetype>(run - i));
                i = run;
                continue;
            }
        }
        const Decoded d = decoder.decode(bytes, i);
        if (d.valid && d.code == '\r' && i + d.length < bytes.size()) {
            const Decoded next = decoder.decode(bytes, i + d.length);
            if (next.valid && next.code == '\n') {
                i += d.length;  // the LF alone stands for the pair
                continue;
            }
        }
        if (utf8 && d.valid) {
            out.append(bytes.data() + i, static_cast<qsizetype>(d.length));  // already UTF-8
        } else {
            append(d.valid ? d.code : 0xFFFD);
        }
        i += d.length;
    }
    return out;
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
