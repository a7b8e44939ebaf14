/*
 * Turns the stored signed pixel height, face name and packed colour into the points, QFont and
 * QColor that Qt works with, and back again for size and colour.
 */
#include "TFont.h"

#include <QGuiApplication>
#include <QPalette>
#include <cmath>

#include "qtstrings.h"

double TFont::PointSize() const {
    return std::abs(Height) * 72.0 / kDesignDpi;
}

int TFont::Size() const {
    return static_cast<int>(std::lround(PointSize()));
}

void TFont::SetSize(int points) {
    // Stored negative, as a character height: 11 points is 14.67 pixels, so Height becomes -15.
    Height = -static_cast<int>(std::lround(points * static_cast<double>(kDesignDpi) / 72.0));
}

QFont TFont::toQFont() const {
    QFont font(vcl::toQString(Name));
    // QFont refuses a pixel size of zero or less, so a Height of 0 becomes 1.
    font.setPixelSize(std::max(1, std::abs(Height)));
    font.setBold(Style.bold);
    font.setItalic(Style.italic);
    font.setUnderline(Style.underline);
    font.setStrikeOut(Style.strikeOut);
    return font;
}

QColor TFont::qColor() const {
    return toQColor(Color);
}

QColor toQColor(TColor color) {
    if (color == clWindowText) {
        return QGuiApplication::palette().color(QPalette::WindowText);
    }
    return QColor(static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>(color & 0xFF));
}

TColor fromQColor(const QColor& color) {
    return (static_cast<TColor>(color.red()) << 16) | (static_cast<TColor>(color.green()) << 8) |
           static_cast<TColor>(color.blue());
}
