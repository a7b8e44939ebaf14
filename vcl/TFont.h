// A font as the windows hand it around: face, height, style, charset and colour. Height
// counts pixels at 96 dpi, negative for the character height without internal leading, so
// -11 is 8 points.
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>
#include <string>

// 0x00RRGGBB for a plain colour; with the high byte set, a colour of the system's theme.
using TColor = std::uint32_t;
inline constexpr TColor clWindowText = 0xFF000008;

inline constexpr int DEFAULT_CHARSET = 1;
inline constexpr int kDesignDpi = 96;

struct TFontStyles {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    friend bool operator==(const TFontStyles&, const TFontStyles&) = default;
};

struct TFont {
    std::string Name = "Tahoma";
    int Height = -11;
    TFontStyles Style;
    int Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;

    // Size in points, derived from Height at the design resolution: exact, and rounded to
    // whole points as a font dialog shows it.
    double PointSize() const;
    int Size() const;
    void SetSize(int points);

    QFont toQFont() const;
    QColor qColor() const;
    friend bool operator==(const TFont&, const TFont&) = default;
};

QColor toQColor(TColor color);
TColor fromQColor(const QColor& color);
