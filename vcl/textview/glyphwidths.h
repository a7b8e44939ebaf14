// The width model behind wrapping: how far one character advances the pen in the box's font.
// Wrapping the text that is off screen measures every character, so the advances are asked
// of Qt once per code point and kept: flat tables for ASCII and Cyrillic, where nearly all
// of this editor's text lives, and a hash for the rest.
#pragma once

#include <QFont>
#include <QString>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "markglyphs.h"

namespace textview {

class GlyphWidths {
  public:
    // Tabs stop every this many spaces, as in a terminal or a plain edit control.
    static constexpr int kTabSpaces = 8;

    void setFont(const QFont& font);
    const QFont& font() const { return font_; }
    // The marks for bytes that are not text, for this font (rows laid out keep them).
    const std::shared_ptr<const MarkGlyphs>& marks() const { return marks_; }

    // Advance of a valid, printable code point (not a tab, not a control character).
    qreal advance(char32_t code) {
        if (code < 0x80) {
            return ascii_[code];
        }
        if (code >= 0x400 && code < 0x500) {
            qreal& width = cyrillic_[code - 0x400];
            if (width < 0) {
                width = measure(code);
            }
            return width;
        }
        return other(code).width;
    }
    // The same for counting rows in idle time, where a slice must not wait on many new
    // characters (each asked of Qt): while `measures` lasts a new code point of the box's
    // font is measured (and kept); others are guessed from their kind, since measuring
    // them would load fallback fonts (fontconfig, some milliseconds each) for characters
    // no one may look at. The rows on screen are always placed by measured advances.
    qreal advanceOrGuess(char32_t code, int& measures) {
        if (code < 0x80) {
            return ascii_[code];
        }
        if (code >= 0x400 && code < 0x500 && cyrillic_[code - 0x400] >= 0) {
            return cyrillic_[code - 0x400];
        }
        const auto found = others_.find(code);
        if (found != others_.end()) {
            return found->second.width;
        }
        if (measures > 0 && ownGlyph(code)) {
            --measures;
            return advance(code);
        }
        return guess(code);
    }
    // Whether a row holding `code` must be measured as Qt shapes it, because the sum of
    // advances is not what is drawn: letters that join or reorder (Arabic, Indic scripts),
    // marks and format characters (drawn or not depending on their neighbours), and
    // characters the box's font lacks (drawn from a fallback font, with its own metrics).
    bool shaped(char32_t code) {
        if (code < 0x80) {
            return false;
        }
        if (code >= 0x400 && code < 0x500 && !(code >= 0x483 && code <= 0x489)) {
            return false;  // Cyrillic letters; 0x483-0x489 are combining marks
        }
        return other(code).shaped;
    }
    // The same in units (see below): as many fillers' units as the mark has fillers.
    std::uint32_t markUnits(int kind) const;
    qreal tabStop() const { return tabStop_; }
    // Where a tab that starts at `x` ends, both in units (see below), as Qt's layout puts it:
    // Qt divides in 1/64 pixel and rounds the quotient, so a tab that starts a hair before
    // a stop goes on to the next one.
    std::uint64_t tabEndUnits(std::uint64_t x) const {
        constexpr std::uint64_t kUnitsPerFixed = kUnitsPerPixel / 64;
        const std::uint64_t fixed = (x + kUnitsPerFixed - 1) / kUnitsPerFixed;
        const std::uint64_t quotient = (fixed * 64 + tabStopFixed_ / 2) / tabStopFixed_;
        return (quotient / 64 + 1) * tabStopFixed_ * kUnitsPerFixed;
    }
    // For loops that measure plain text by the megabyte: the advance of each byte that is a
    // printable character on its own, in units of 1/kUnitsPerPixel pixel rounded up (so a
    // sum that fits a width in units fits it in pixels), and kNotPlain for every other byte,
    // so one out-of-place byte makes any sum of a row's length exceed any width.
    static constexpr int kUnitsPerPixel = 1024;
    static constexpr std::uint32_t kNotPlain = std::uint32_t{1} << 30;
    const std::array<std::uint32_t, 256>& plainUnits() const { return plainUnits_; }
    static std::uint64_t unitsOf(qreal pixels) {
        return static_cast<std::uint64_t>(std::ceil(pixels * kUnitsPerPixel));
    }

  private:
    struct Other {
        qreal width = 0;
        bool shaped = false;
    };
    qreal measure(char32_t code) const;
    qreal guess(char32_t code) const;
    bool ownGlyph(char32_t code) const;
    const Other& other(char32_t code);

    QFont font_;
    std::shared_ptr<const MarkGlyphs> marks_;
    qreal tabStop_ = 8;
    std::uint64_t tabStopFixed_ = 8 * 64;  // the stop as Qt's layout holds it, in 1/64 px
    std::array<qreal, 128> ascii_{};
    std::array<std::uint32_t, 256> plainUnits_{};
    std::array<qreal, 256> cyrillic_{};
    std::unordered_map<char32_t, Other> others_;
};

}  // namespace textview
