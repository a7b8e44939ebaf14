// The text's bytes read as characters of its code page, for everything the view shows or
// steps over. UTF-8 goes through decodeUtf8; a single-byte code page (windows-1251, KOI8-R,
// IBM866) through its table, one byte a character; UTF-16 and UTF-32 unit by unit, counted
// from the first byte of whatever the caller reads (a line, a row, a window), which the view
// always starts at a unit. The choice is one inline test, so the UTF-8 paths that run over
// megabytes pay no virtual call per character.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "codepage.h"
#include "utf8.h"

namespace textview {

class Decoder {
  public:
    Decoder() = default;
    explicit Decoder(const textcore::CodePage& codePage) : codePage_(&codePage) {
        if (const auto* single = dynamic_cast<const textcore::SingleByteCodePage*>(&codePage)) {
            upperHalf_ = &single->upperHalf();
        } else if (const auto* wide = dynamic_cast<const textcore::WideCodePage*>(&codePage)) {
            wide_ = wide;
            unit_ = wide->unitSize();
            bigEndian_ = wide->bigEndian();
            const std::string_view lineFeed = wide->lineBreak().substr(unit_);
            lineFeedByte_ = lineFeed.find('\n');
        }
    }

    const textcore::CodePage& codePage() const { return *codePage_; }
    // One byte a character: every offset is a caret position.
    bool singleByte() const { return upperHalf_ != nullptr; }
    // Bytes of one code unit: 1, or 2 and 4 for UTF-16 and UTF-32.
    std::size_t unitSize() const { return unit_; }
    // Every byte below 0x80 is that ASCII character: the paths that read such bytes without
    // decoding them hold. In UTF-16 and UTF-32 they are halves of units.
    bool asciiBytes() const { return wide_ == nullptr; }

    // The character at `at` (< bytes.size()); a byte that is none is taken alone, invalid. In
    // UTF-16 and UTF-32 a unit that is none (a lone surrogate, a cut unit at the end) is taken
    // whole, and its code is the byte a mark shows for it: the unit's high byte.
    Decoded decode(std::string_view bytes, std::size_t at) const {
        if (upperHalf_ != nullptr) {
            const auto byte = static_cast<unsigned char>(bytes[at]);
            if (byte < 0x80) {
                return {byte, 1, true};
            }
            const char32_t code = (*upperHalf_)[byte - 0x80];
            return code == textcore::kNoCharacter ? Decoded{byte, 1, false}
                                                  : Decoded{code, 1, true};
        }
        if (wide_ != nullptr) {
            return decodeWide(bytes, at);
        }
        return decodeUtf8(bytes, at);
    }

    // The start of the character that holds byte `at`.
    std::size_t characterStart(std::string_view bytes, std::size_t at) const {
        if (upperHalf_ != nullptr) {
            return at;
        }
        if (wide_ != nullptr) {
            return wideCharacterStart(bytes, at);
        }
        return textview::characterStart(bytes, at);
    }

    // Is the character at `at` the ASCII character `c` (a CR, an LF, a blank)?
    bool is(std::string_view bytes, std::size_t at, char c) const {
        if (wide_ == nullptr) {
            return at < bytes.size() && bytes[at] == c;
        }
        const auto code = static_cast<char32_t>(static_cast<unsigned char>(c));
        if (unit_ == 2) {
            return at + 2 <= bytes.size() && unit16(bytes, at) == code;
        }
        return at + unit_ <= bytes.size() && wide_->unit(bytes, at) == code;
    }

    // The UTF-16 unit at `at` (at + 2 <= bytes.size()), for loops that read units by the
    // million.
    char32_t unit16(std::string_view bytes, std::size_t at) const {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return bigEndian_ ? char32_t(first << 8 | second) : char32_t(second << 8 | first);
    }
    // Is the character before `at` the ASCII character `c`?
    bool isBefore(std::string_view bytes, std::size_t at, char c) const {
        return at >= unit_ && at % unit_ == 0 && is(bytes, at - unit_, c);
    }

    // Where the first line feed at or after `from` starts, or npos. In UTF-16 and UTF-32 the
    // byte 0A is looked for at memory speed, and taken where it is the line feed unit.
    std::size_t findLineFeed(std::string_view bytes, std::size_t from) const {
        for (std::size_t at = from + lineFeedByte_; at < bytes.size();) {
            const void* lf = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
            if (lf == nullptr) {
                return std::string_view::npos;
            }
            const auto found =
                static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
            const std::size_t start = found - lineFeedByte_;
            if (wide_ == nullptr || ((start - from) % unit_ == 0 && is(bytes, start, '\n'))) {
                return start;
            }
            at = found + 1;
        }
        return std::string_view::npos;
    }
    // Where the last line feed that ends before `end` starts, or npos.
    std::size_t findLastLineFeed(std::string_view bytes, std::size_t end) const {
        end -= end % unit_;
        for (std::size_t before = end; before > lineFeedByte_;) {
            const void* lf = memrchr(bytes.data() + lineFeedByte_, '\n', before - lineFeedByte_);
            if (lf == nullptr) {
                return std::string_view::npos;
            }
            const auto found =
                static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
            const std::size_t start = found - lineFeedByte_;
            if (wide_ == nullptr ||
                (start % unit_ == 0 && start + unit_ <= end && is(bytes, start, '\n'))) {
                return start;
            }
            before = found;
        }
        return std::string_view::npos;
    }

    // The bytes as Unicode for other programs and screen readers: a byte that is no
    // character of the code page becomes U+FFFD.
    QString toQString(std::string_view bytes) const {
        if (upperHalf_ == nullptr && wide_ == nullptr) {
            return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        }
        QString text;
        text.reserve(static_cast<qsizetype>(bytes.size()));
        for (std::size_t i = 0; i < bytes.size();) {
            const Decoded d = decode(bytes, i);
            // Not QString::fromUcs4, which drops a leading U+FEFF as a byte order mark.
            text += QChar::fromUcs4(d.valid ? d.code : 0xFFFD);
            i += d.length;
        }
        return text;
    }

  private:
    Decoded decodeWide(std::string_view bytes, std::size_t at) const {
        if (unit_ == 2 && at + 2 <= bytes.size()) {
            const char32_t unit = unit16(bytes, at);
            if (unit < 0xD800 || unit > 0xDFFF) {
                return {unit, 2, true};
            }
        }
        const textcore::Decoded d = wide_->decode(bytes, at);
        if (d.codePoint != textcore::kNoCharacter) {
            return {d.codePoint, static_cast<unsigned>(d.length), true};
        }
        if (d.length < unit_) {
            return {static_cast<unsigned char>(bytes[at]), static_cast<unsigned>(d.length), false};
        }
        unsigned char high = 0;
        for (char32_t unit = wide_->unit(bytes, at); unit != 0; unit >>= 8) {
            high = static_cast<unsigned char>(unit & 0xFF);
        }
        return {high, static_cast<unsigned>(d.length), false};
    }

    std::size_t wideCharacterStart(std::string_view bytes, std::size_t at) const {
        const std::size_t start = at - at % unit_;
        if (unit_ == 2 && start >= 2 && start + 2 <= bytes.size()) {
            // Behind the first half of a surrogate pair: the pair is one character.
            const char32_t unit = wide_->unit(bytes, start);
            if (unit >= 0xDC00 && unit <= 0xDFFF && decodeWide(bytes, start - 2).length == 4) {
                return start - 2;
            }
        }
        return start;
    }

    const textcore::CodePage* codePage_ = &textcore::systemCodePage();
    const std::array<char32_t, 128>* upperHalf_ = nullptr;
    const textcore::WideCodePage* wide_ = nullptr;
    std::size_t unit_ = 1;
    bool bigEndian_ = false;
    std::size_t lineFeedByte_ = 0;  // where the byte 0A stands in the line feed unit
};

}  // namespace textview
