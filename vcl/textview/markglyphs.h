// The small boxed labels that stand for bytes that are not text (bytes that are not UTF-8,
// the zero byte, control characters) and for the line and paragraph separators. A file of
// such bytes is an ordinary input, so a mark must cost what a letter costs: in a row's
// layout a mark takes the room of a few filler digits of the box's font (laid out and
// wrapped like any plain letters, no text format and no shaping of its own), and its label
// is drawn over that room from prepared texts, one for each kind, measured once. (Not
// spaces: Qt sets a run of spaces narrower or wider than their advances say, by a pixel.)
#pragma once

#include <QFont>
#include <QStaticText>
#include <QString>
#include <array>
#include <optional>

class QColor;
class QPainter;
class QRectF;

namespace textview {

class MarkGlyphs {
  public:
    // A kind of mark: a byte (0-255) or one of the separators.
    static constexpr int kLineSeparator = 256;
    static constexpr int kParagraphSeparator = 257;
    static constexpr int kKinds = 258;

    // `font` is the box's font; the labels are written smaller, in a plain face.
    MarkGlyphs(const QFont& font, qreal fillerAdvance);
    static constexpr char16_t kFiller = u'0';

    // The kind of mark a character is drawn as, or -1 when it is drawn as itself. A byte or
    // unit that is no character comes with the byte its mark shows as its code.
    static int kindOf(char32_t code, bool valid) {
        if (!valid || (code < 0x20 && code != '\t') || code == 0x7F) {
            return static_cast<int>(code);
        }
        return code == 0x2028 ? kLineSeparator : code == 0x2029 ? kParagraphSeparator : -1;
    }
    static QString label(int kind);
    const QFont& font() const { return font_; }

    // How many fillers of the box's font a mark's room is: its label with a pixel of air
    // and the box's stroke on each side.
    int fillers(int kind) const;
    qreal advance(int kind) const { return fillers(kind) * filler_; }
    // Draws the boxed label of `kind` over `room` (the row's height, the mark's fillers
    // wide), which it first covers in `back`.
    void draw(QPainter& painter, int kind, const QRectF& room, const QColor& back,
              const QColor& box, const QColor& text) const;

  private:
    QFont font_;
    qreal filler_ = 1;
    mutable std::array<int, kKinds> fillers_{};
    mutable std::array<std::optional<QStaticText>, kKinds> texts_;
};

}  // namespace textview
