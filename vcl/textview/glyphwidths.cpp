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
    const QFontMetricsF metrics(font_);
    tabStop_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char(' ')) * kTabSpaces);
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
    for (char32_t code = 0; code < 128; ++code) {
        ascii_[code] = code < 0x20 || code == 0x7F ? 0 : measure(code);
    }
    marks_ = std::make_shared<const MarkGlyphs>(font_, ascii_[MarkGlyphs::kFiller]);
    plainUnits_.fill(kNotPlain);
    for (char32_t code = 0x20; code < 0x7F; ++code) {
        plainUnits_[code] = static_cast<std::uint32_t>(unitsOf(ascii_[code]));
    }
    // A mark is laid out as fillers: its width is theirs, summed as the layout sums them.
    for (unsigned byte = 0; byte < 0x20; ++byte) {
        if (byte != '\t' && byte != '\n') {
            plainUnits_[byte] = markUnits(static_cast<int>(byte));
        }
    }
    plainUnits_[0x7F] = markUnits(0x7F);
    cyrillic_.fill(-1);
    others_.clear();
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

qreal GlyphWidths::measure(char32_t code) const {
    if (const int kind = MarkGlyphs::kindOf(code, true); kind >= 0) {
        return marks_->advance(kind);
    }
    if (takesNoRoom(code)) {
        return 0;
    }
    return QFontMetricsF(font_).horizontalAdvance(QString::fromUcs4(&code, 1));
}

bool GlyphWidths::ownGlyph(char32_t code) const {
    return QFontMetricsF(font_).inFontUcs4(code);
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
    return (wide ? 2 : 1) * ascii_['0'];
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
    if (found != others_.end()) {
        return found->second;
    }
    Other other;
    other.width = measure(code);
    if (MarkGlyphs::kindOf(code, true) >= 0) {
        return others_.emplace(code, other).first->second;  // a separator's mark
    }
    switch (QChar::category(code)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
            other.shaped = true;
            break;
        default:
            other.shaped = !simpleScript(QChar::script(code)) || !ownGlyph(code);
            break;
    }
    return others_.emplace(code, other).first->second;
}

}  // namespace textview
