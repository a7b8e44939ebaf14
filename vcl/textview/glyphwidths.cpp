#include "glyphwidths.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace textview {

void GlyphWidths::setFont(const QFont& font) {
    font_ = font;
    // Rows are drawn as wide as their advances add up (the wrap model), which kerning
    // pairs would change by a pixel here and there, now and then past the box's edge.
    font_.setKerning(false);
    metrics_ = QFontMetricsF(font_);
    own_ = QRawFont::fromFont(font_);
    tabStop_ = std::max<qreal>(1, metrics_.horizontalAdvance(QLatin1Char(' ')) * kTabSpaces);
    // The stop as Qt's layout keeps it (cut to 1/64 px, scaled for the font's resolution):
    // a lone tab reaches exactly the first stop.
    QTextLayout tab(QStringLiteral("\t"), font_);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(tabStop_);
    tab.setTextOption(option);
    tab.beginLayout();
    QTextLine line = tab.createLine();
    line.setLineWidth(1e6);
    tab.endLayout();
    tabStopFixed_ = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::llround(line.naturalTextWidth() * 64)));
    ascii_.fill(glyphOf(0, 0));
    for (char32_t code = 0x20; code < 0x7F; ++code) {
        ascii_[code] = measure(code);
    }
    ascii_[' '].lean = 0;  // blanks at a row's end hang past the edge; Qt counts no lean
    marks_ = std::make_shared<const MarkGlyphs>(font_, ascii_[MarkGlyphs::kFiller].width);
    plainUnits_.fill(kNotPlain);
    plainLeans_.fill(0);
    for (char32_t code = 0x20; code < 0x7F; ++code) {
        plainUnits_[code] = ascii_[code].units;
        plainLeans_[code] = ascii_[code].lean;
    }
    // A mark is laid out as fillers: its width is theirs, summed as the layout sums them.
    for (unsigned byte = 0; byte < 0x20; ++byte) {
        if (byte != '\t' && byte != '\n') {
            plainUnits_[byte] = markUnits(static_cast<int>(byte));
            plainLeans_[byte] = markLean();
        }
    }
    plainUnits_[0x7F] = markUnits(0x7F);
    plainLeans_[0x7F] = markLean();
    plainLeanMax_ = *std::max_element(plainLeans_.begin(), plainLeans_.end());
    cyrillic_.fill(Glyph{});
    others_.clear();
    known_.clear();
}

void GlyphWidths::KnownUnits::set(char32_t code, Units units, bool drawn) {
    constexpr char32_t kLast = 0x10FFFF;
    if (code > kLast) {
        return;
    }
    if (pages_.empty()) {
        pages_.resize((kLast >> 8) + 1);
    }
    auto& page = pages_[code >> 8];
    if (!page) {
        page = std::make_unique<Page>();
    }
    (*page)[code & 0xFF] = Entry{units.advance, units.lean, drawn};
}

void GlyphWidths::known(char32_t code, Units units, bool drawn) {
    // Marks are summed by their fillers, not by what measuring their code gives.
    if (code >= 0x80 && MarkGlyphs::kindOf(code, true) < 0) {
        known_.set(code, units, drawn);
    }
}

std::uint32_t GlyphWidths::markUnits(int kind) const {
    return static_cast<std::uint32_t>(marks_->fillers(kind)) * plainUnits_[MarkGlyphs::kFiller];
}

namespace {

// Combining marks and format characters take no room of their own; the metrics would give
// a lone mark the width of a dotted circle.
bool takesNoRoom(char32_t code) {
    switch (QChar::category(code)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
            return true;
        default:
            return false;
    }
}

}  // namespace

GlyphWidths::Glyph GlyphWidths::measure(char32_t code) const {
    if (const int kind = MarkGlyphs::kindOf(code, true); kind >= 0) {
        return glyphOf(marks_->advance(kind), markLean());
    }
    if (takesNoRoom(code)) {
        return glyphOf(0, 0);
    }
    // The metrics' font draws a character its own face lacks from a fallback font, with
    // that font's advance and bearings, as a row's layout does.
    return glyphOf(metrics_.horizontalAdvance(QString::fromUcs4(&code, 1)), leanOf(code));
}

std::uint32_t GlyphWidths::leanOf(char32_t code) const {
    // Qt takes the last glyph's negative right bearing, in its 1/64 px, as the row's lean.
    qreal bearing = 0;
    if (QChar::requiresSurrogates(code)) {
        QTextLayout layout(QString::fromUcs4(&code, 1), font_);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        bearing = line.horizontalAdvance() - line.naturalTextWidth();
    } else {
        bearing = metrics_.rightBearing(QChar(static_cast<char16_t>(code)));
    }
    return bearing < 0 ? static_cast<std::uint32_t>(unitsOf(std::round(-bearing * 64) / 64)) : 0;
}

GlyphWidths::Units GlyphWidths::newOrGuess(char32_t code, int& measures) {
    if (measures > 0 && ownGlyph(code)) {
        --measures;
        return units(code);
    }
    Other guessed;
    static_cast<Glyph&>(guessed) = glyphOf(guess(code), 0);
    guessed.guessed = true;
    others_.emplace(code, guessed);
    known(code, {guessed.units, 0}, false);
    return {guessed.units, 0};
}

bool GlyphWidths::ownGlyph(char32_t code) const {
    return own_.supportsCharacter(code);
}

qreal GlyphWidths::guess(char32_t code) const {
    if (takesNoRoom(code)) {
        return 0;
    }
    // Ideographs, syllables and pictographs take two cells of a terminal, two digits here.
    const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                      (code >= 0xFF00 && code <= 0xFF60) || (code >= 0x1F300 && code <= 0x1FAFF) ||
                      (code >= 0x20000 && code <= 0x3FFFD);
    return (wide ? 2 : 1) * ascii_['0'].width;
}

namespace {

// Scripts whose letters stand side by side as their advances say.
bool simpleScript(QChar::Script script) {
    switch (script) {
        case QChar::Script_Common:
        case QChar::Script_Latin:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
        case QChar::Script_Armenian:
        case QChar::Script_Hebrew:
        case QChar::Script_Georgian:
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
        case QChar::Script_Bopomofo:
            return true;
        default:
            return false;
    }
}

}  // namespace

const GlyphWidths::Other& GlyphWidths::other(char32_t code) {
    const auto found = others_.find(code);
    if (found != others_.end() && !found->second.guessed) {
        return found->second;
    }
    Other other;
    static_cast<Glyph&>(other) = measure(code);
    if (MarkGlyphs::kindOf(code, true) < 0) {
        switch (QChar::category(code)) {
            case QChar::Mark_NonSpacing:
            case QChar::Mark_SpacingCombining:
            case QChar::Mark_Enclosing:
            case QChar::Other_Format:
                other.shaped = true;
                break;
            default: {
                // A letter of a script the box's font lacks is drawn from the fallback font
                // for its script, alone or in a row: its advance and lean above are those.
                // A symbol or punctuation mark takes the script of its neighbours in a row,
                // and the fallback font with it.
                const QChar::Script script = QChar::script(code);
                other.shaped =
                    !simpleScript(script) ||
                    ((script == QChar::Script_Common || script == QChar::Script_Inherited) &&
                     !ownGlyph(code));
                break;
            }
        }
    }
    known(code, {other.units, other.lean}, !other.shaped);
    if (found != others_.end()) {
        found->second = other;
        return found->second;
    }
    return others_.emplace(code, other).first->second;
}

}  // namespace textview
