// The width model behind wrapping: how far one character advances the pen in the box's font.
// Wrapping the text that is off screen measures every character, so the advances are asked
// of Qt once per code point and kept: flat tables for ASCII and Cyrillic, where nearly all
// of this editor's text lives, and a hash for the rest.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>
#include <QString>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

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
    qreal advance(char32_t code) { return glyph(code).width; }
    // What a row ending in `code` is drawn wider than its advances add up to, in units (see
    // below): Qt counts the part of a row's last glyph that leans past its own advance (an
    // italic f, a bold one, a fallback font's glyph) into the row's width, and draws it
    // there. The advance and the lean of a character together, as the wrap sums them.
    struct Units {
        std::uint64_t advance = 0;
        std::uint32_t lean = 0;
    };
    Units units(char32_t code) {
        const Glyph& measured = glyph(code);
        return {measured.units, measured.lean};
    }
    // The same for counting rows in idle time, where a slice must not wait on many new
    // characters (each asked of Qt): while `measures` lasts a new code point of the box's
    // font is measured (and kept); others are guessed from their kind (and the guess kept),
    // since measuring them would load fallback fonts (fontconfig, some milliseconds each)
    // for characters no one may look at. The rows on screen are always placed by measured
    // advances.
    Units unitsOrGuess(char32_t code, int& measures) {
        if (code < 0x80) {
            return {ascii_[code].units, ascii_[code].lean};
        }
        if (code >= 0x400 && code < 0x500 && cyrillic_[code - 0x400].width >= 0) {
            return {cyrillic_[code - 0x400].units, cyrillic_[code - 0x400].lean};
        }
        const auto found = others_.find(code);
        if (found != others_.end()) {
            return {found->second.units, found->second.lean};
        }
        return newOrGuess(code, measures);
    }
    // Whether a row holding `code` must be measured as Qt shapes it, because the sum of
    // advances is not what is drawn: letters that join or reorder (Arabic, Indic scripts),
    // marks and format characters (drawn or not depending on their neighbours), and
    // symbols the box's font lacks (drawn from the fallback font of their neighbours'
    // script). Letters of other scripts the box's font lacks are summed: their advances and
    // leans are measured from the fallback font that draws them.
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
    // The lean of a mark: its room is fillers.
    std::uint32_t markLean() const { return plainLeans_[MarkGlyphs::kFiller]; }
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
    // The leans of the same bytes (see units), in units; 0 for the others.
    const std::array<std::uint32_t, 256>& plainLeans() const { return plainLeans_; }
    // The largest of them: what a row of plain bytes that ends in blanks may lean.
    std::uint32_t plainLeanMax() const { return plainLeanMax_; }
    static std::uint64_t unitsOf(qreal pixels) {
        return static_cast<std::uint64_t>(std::ceil(pixels * kUnitsPerPixel));
    }

    // Characters of 0x80 and above whose units are known already, by code point, for the
    // wrap's loop over megabytes of text in other scripts: one look in a flat page, where
    // the long way asks a hash and the kind of the character each time. An advance of
    // kNotPlain where the character must go the long way (not asked yet, or a mark).
    class KnownUnits {
      public:
        struct Entry {
            std::uint64_t advance = kNotPlain;
            std::uint32_t lean = 0;
            // Summed alike in rows as drawn: measured, not shaped (see knownUnits).
            bool drawn = false;
        };
        using Page = std::array<Entry, 256>;
        // The page of `code`'s 256 neighbours (text in one script stays in a page or
        // two), or null where none of them is known.
        const Page* page(char32_t code) const {
            const std::size_t page = code >> 8;
            return page < pages_.size() ? pages_[page].get() : nullptr;
        }
        void set(char32_t code, Units units, bool drawn);
        void clear() { pages_.clear(); }

      private:
        std::vector<std::unique_ptr<Page>> pages_;
    };
    // What counting rows in idle time sums (unitsOrGuess), guesses and shaped characters
    // too; rows as drawn take only the entries that say `drawn`.
    const KnownUnits& knownUnits() const { return known_; }
    bool drawnAlike(char32_t code) const {
        const KnownUnits::Page* page = known_.page(code);
        return page != nullptr && (*page)[code & 0xFF].drawn;
    }

  private:
    struct Glyph {
        qreal width = -1;         // not measured yet
        std::uint32_t units = 0;  // the width in units
        std::uint32_t lean = 0;
    };
    struct Other : Glyph {
        bool shaped = false;
        bool guessed = false;  // by unitsOrGuess: measured when asked for
    };
    const Glyph& glyph(char32_t code) {
        if (code < 0x80) {
            return ascii_[code];
        }
        if (code >= 0x400 && code < 0x500) {
            Glyph& cyrillic = cyrillic_[code - 0x400];
            if (cyrillic.width < 0) {
                cyrillic = measure(code);
                known(code, {cyrillic.units, cyrillic.lean}, code < 0x483 || code > 0x489);
            }
            return cyrillic;
        }
        return other(code);
    }
    static Glyph glyphOf(qreal width, std::uint32_t lean) {
        return {width, static_cast<std::uint32_t>(unitsOf(width)), lean};
    }
    Glyph measure(char32_t code) const;
    std::uint32_t leanOf(char32_t code) const;
    qreal guess(char32_t code) const;
    bool ownGlyph(char32_t code) const;
    const Other& other(char32_t code);
    Units newOrGuess(char32_t code, int& measures);
    // Keeps a character's units for the loops that sum them; `drawn`: measured and summed
    // alike in rows as drawn (not shaped, not a guess).
    void known(char32_t code, Units units, bool drawn);

    QFont font_;
    std::shared_ptr<const MarkGlyphs> marks_;
    qreal tabStop_ = 8;
    std::uint64_t tabStopFixed_ = 8 * 64;  // the stop as Qt's layout holds it, in 1/64 px
    // Asked of Qt for every character measured: kept for the font.
    QFontMetricsF metrics_{QFont()};
    QRawFont own_;  // the box's font itself, without the fallback fonts Qt draws others from
    std::array<Glyph, 128> ascii_{};
    std::array<std::uint32_t, 256> plainUnits_{};
    std::array<std::uint32_t, 256> plainLeans_{};
    std::uint32_t plainLeanMax_ = 0;
    std::array<Glyph, 256> cyrillic_{};
    std::unordered_map<char32_t, Other> others_;
    KnownUnits known_;
};

}  // namespace textview
