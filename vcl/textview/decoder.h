// The text's bytes read as characters of its code page, for everything the view shows or
// steps over. UTF-8 goes through decodeUtf8; a single-byte code page (windows-1251, KOI8-R,
// IBM866) through its table, one byte a character. The choice is one inline pointer test,
// so the UTF-8 paths that run over megabytes pay no virtual call per character.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <string_view>

#include "codepage.h"
#include "utf8.h"

namespace textview {

class Decoder {
  public:
    Decoder() = default;
    // Any code page that is not a single-byte one is drawn as UTF-8; UTF-16 and UTF-32 are
    // still kept as the text's code page, so that what is typed is encoded into their units
    // and the recovery journal names them.
    explicit Decoder(const textcore::CodePage& codePage) : codePage_(&codePage) {
        if (const auto* single = dynamic_cast<const textcore::SingleByteCodePage*>(&codePage)) {
            upperHalf_ = &single->upperHalf();
        }
    }

    const textcore::CodePage& codePage() const { return *codePage_; }
    // One byte a character: every offset is a caret position.
    bool singleByte() const { return upperHalf_ != nullptr; }

    // The character at `at` (< bytes.size()); a byte that is none is taken alone, invalid.
    Decoded decode(std::string_view bytes, std::size_t at) const {
        if (upperHalf_ == nullptr) {
            return decodeUtf8(bytes, at);
        }
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            return {byte, 1, true};
        }
        const char32_t code = (*upperHalf_)[byte - 0x80];
        return code == textcore::kNoCharacter ? Decoded{byte, 1, false} : Decoded{code, 1, true};
    }

    // The start of the character that holds byte `at`.
    std::size_t characterStart(std::string_view bytes, std::size_t at) const {
        return upperHalf_ == nullptr ? textview::characterStart(bytes, at) : at;
    }

    // The bytes as Unicode for other programs and screen readers: a byte that is no
    // character of the code page becomes U+FFFD.
    QString toQString(std::string_view bytes) const {
        if (upperHalf_ == nullptr) {
            return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        }
        QString text;
        text.reserve(static_cast<qsizetype>(bytes.size()));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const Decoded d = decode(bytes, i);
            // Every character of these code pages lies in the Basic Multilingual Plane.
            text += QChar(static_cast<char16_t>(d.valid ? d.code : 0xFFFD));
        }
        return text;
    }

  private:
    const textcore::CodePage* codePage_ = &textcore::systemCodePage();
    const std::array<char32_t, 128>* upperHalf_ = nullptr;
};

}  // namespace textview
