// One screen row as Qt lays it out: the row's bytes decoded for display (invalid bytes and
// control characters as the room of a mark, see MarkGlyphs; tabs at their stops), shaped by
// QTextLayout (which also orders right-to-left runs), with the way back from a UTF-16 index of the
// display string to a byte of the row. Rows are short (a box width, at most
// WrapMap::kMaxRowBytes), so all of this is per row, never per line.
#pragma once

#include <QColor>
#include <QTextLayout>
#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decoder.h"
#include "glyphwidths.h"

class QPainter;

namespace textview {

// Text being composed by an input method, shown inside a row at `at` (a byte of the row).
struct Preedit {
    std::size_t at = 0;
    QString text;
    QList<QTextLayout::FormatRange> formats;  // relative to the preedit text
    friend bool operator==(const Preedit&, const Preedit&) = default;
};

class RowLayout {
  public:
    // Measured: only its widths are asked for. Drawn: how far its ink reaches past its row
    // is known too.
    enum class Use { Measured, Drawn };
    // `content` is the row without its line break.
    RowLayout(std::string_view content, GlyphWidths& widths, const Decoder& decoder,
              const QColor& markColor, const Preedit* preedit = nullptr, Use use = Use::Measured);

    std::size_t bytes() const { return indexOfByte_.size() - 1; }
    // The display index of a byte of the row (past the preedit when one stands before it).
    int indexOf(std::size_t byte) const;
    std::size_t byteAt(int index) const;
    qreal xOf(std::size_t byte) const { return xOfIndex(indexOf(byte)); }
    qreal xOfIndex(int index) const;
    std::size_t byteAtX(qreal x) const;
    qreal naturalWidth() const;
    const QTextLayout& layout() const { return layout_; }
    // Pixels the ink of a drawn row reaches above its top and below its bottom (a mark
    // stacked high, a fallback font's tall glyph); 0 when it stays in the row.
    qreal inkAbove() const { return inkAbove_; }
    qreal inkBelow() const { return inkBelow_; }

    // Draws the row with its top left at `origin`; bytes [selFrom, selTo) of the row are
    // drawn selected. The painter's background is the box's.
    void draw(QPainter& painter, const QPointF& origin, std::size_t selFrom, std::size_t selTo,
              const QColor& selBack, const QColor& selText) const;

  private:
    QTextLayout layout_;
    std::vector<int> indexOfByte_;            // bytes + 1 entries
    std::vector<std::uint32_t> byteOfIndex_;  // display length + 1 entries
    struct Mark {
        int index = 0;   // in the display string, before any preedit
        int length = 0;  // the fillers of its room
        int kind = 0;
    };
    std::vector<Mark> marks_;
    std::shared_ptr<const MarkGlyphs> markGlyphs_;
    QColor markColor_;
    int preeditIndex_ = -1;
    int preeditLength_ = 0;
    qreal inkAbove_ = 0;
    qreal inkBelow_ = 0;
};

// Recently drawn rows by their bytes: a row that only moved (typing above it, scrolling)
// is not shaped again. Cleared when the code page changes.
class RowLayoutCache {
  public:
    std::shared_ptr<const RowLayout> get(std::string_view content, GlyphWidths& widths,
                                         const Decoder& decoder, const QColor& markColor);
    // The row with the composition in it, kept while its bytes and the composition stay
    // (drawn again by a layout of its own, a mark could land elsewhere: see RowLayout).
    std::shared_ptr<const RowLayout> get(std::string_view content, GlyphWidths& widths,
                                         const Decoder& decoder, const QColor& markColor,
                                         const Preedit& preedit);
    void clear() {
        order_.clear();
        index_.clear();
        composed_.reset();
        inkAbove_ = 0;
        inkBelow_ = 0;
    }
    // The furthest any row laid out since the last clear() reaches with its ink above and
    // below its own box: where a row was or is drawn, its ink may be.
    qreal inkAbove() const { return inkAbove_; }
    qreal inkBelow() const { return inkBelow_; }

  private:
    static constexpr std::size_t kRows = 256;
    using Entry = std::pair<std::string, std::shared_ptr<const RowLayout>>;
    std::list<Entry> order_;  // most recent first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
    std::string composedContent_;
    Preedit composedPreedit_;
    std::shared_ptr<const RowLayout> composed_;
    qreal inkAbove_ = 0;
    qreal inkBelow_ = 0;
    const std::shared_ptr<const RowLayout>& kept(const std::shared_ptr<const RowLayout>& layout);
};

}  // namespace textview
