/*
 * Measures and paints the boxed labels. A label's width is rounded up to whole filler digits,
 * which gives the room a row's layout keeps for it, and drawing centres the label in the rectangle
 * handed in. Both steps fill per-kind caches on first use from const methods, without a lock, and
 * the caches hold for the font and filler width given at construction.
 */
#include "markglyphs.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <algorithm>
#include <cmath>

namespace textview {

namespace {

constexpr qreal kAir = 1.5;  // on each side of a label, the box's stroke included

}  // namespace

// An advance below 1, zero included, counts as 1, because fillers() divides by it.
MarkGlyphs::MarkGlyphs(const QFont& font, qreal fillerAdvance)
    : font_(font), filler_(std::max<qreal>(1, fillerAdvance)) {
    font_.setUnderline(false);
    font_.setStrikeOut(false);
    font_.setBold(false);
    font_.setItalic(false);
    font_.setKerning(false);
    // A font sized in pixels reports a point size of -1 and is scaled by its pixels instead: 15
    // gives 10.
    if (font.pointSizeF() > 0) {
        font_.setPointSizeF(std::max(4.0, font.pointSizeF() * 0.7));
    } else {
        font_.setPixelSize(std::max(4, font.pixelSize() * 7 / 10));
    }
    fillers_.fill(0);
}

QString MarkGlyphs::label(int kind) {
    switch (kind) {
        case 0:
            return QStringLiteral("NUL");
        case '\r':
            return QStringLiteral("CR");
        case kLineSeparator:
            return QStringLiteral("LS");
        case kParagraphSeparator:
            return QStringLiteral("PS");
        default:
            // Two hex digits, zero-padded: 7 gives 07, 0x1B gives 1B.
            return QStringLiteral("%1").arg(kind, 2, 16, QLatin1Char('0')).toUpper();
    }
}

int MarkGlyphs::fillers(int kind) const {
    // The -1 that kindOf() returns for ordinary characters must not get here, as it would index
    // outside the array.
    int& count = fillers_[static_cast<std::size_t>(kind)];
    if (count == 0) {
        const qreal width = QFontMetricsF(font_).horizontalAdvance(label(kind)) + 2 * kAir;
        // The small subtraction absorbs rounding noise: 21.0000001 over 7 stays 3 fillers, not 4.
        // At least 1 is stored, so 0 can mean not yet measured.
        count = std::max(1, static_cast<int>(std::ceil(width / filler_ - 1e-6)));
    }
    return count;
}

void MarkGlyphs::draw(QPainter& painter, int kind, const QRectF& room, const QColor& back,
                      const QColor& box, const QColor& text) const {
    std::optional<QStaticText>& prepared = texts_[static_cast<std::size_t>(kind)];
    if (!prepared) {
        prepared.emplace(label(kind));
        prepared->setTextFormat(Qt::PlainText);
        prepared->setPerformanceHint(QStaticText::AggressiveCaching);
        // Must be the font set on the painter below, or the text is laid out again when drawn.
        prepared->prepare(QTransform(), font_);
    }
    const QSizeF size = prepared->size();
    painter.fillRect(room, back);
    painter.setPen(QPen(box, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(room.adjusted(0.5, 1, -0.5, -1));
    painter.setPen(text);
    painter.setFont(font_);
    painter.drawStaticText(QPointF(room.x() + (room.width() - size.width()) / 2,
                                   room.y() + (room.height() - size.height()) / 2),
                           *prepared);
}

}  // namespace textview
