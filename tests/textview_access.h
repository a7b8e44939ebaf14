// What the text box tests look at inside the box: how far the text is wrapped, its rows,
// caret and anchor, and where it draws them, which no public call tells.
#pragma once

#include <QApplication>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "rowlayout.h"
#include "textview.h"

namespace textview {

struct TextViewAccess {
    static bool allWrapped(TextView& view) { return view.wrap_.allWrapped(); }
    static void wrapAll(TextView& view) {
        while (!view.wrap_.allWrapped()) {
            QApplication::processEvents();
        }
    }
    static std::size_t caret(const TextView& view) { return view.caret_; }
    static std::size_t anchor(const TextView& view) { return view.anchor_; }
    // The x Up and Down keep, from the left of the rows; -1 while there is none.
    static qreal goalX(const TextView& view) { return view.desiredX_; }
    static void setGoalX(TextView& view, qreal x) { view.desiredX_ = x; }
    static QRect caretRect(const TextView& view) { return view.caretRect(); }
    static int rowHeight(const TextView& view) { return view.rowHeight_; }
    static QColor textColor(const TextView& view) { return view.textColor_; }
    static void replace(TextView& view, std::size_t from, std::size_t to, std::string_view bytes) {
        view.document_.replace(from, to, bytes);
    }
    static qreal wrapWidth(const TextView& view) { return view.wrapWidth(); }
    // How wide `content` is drawn as one row, and how many rows the box counts now
    // (estimated where it has not placed them yet).
    static qreal drawnWidth(TextView& view, std::string_view content) {
        return RowLayout(content, view.widths_, view.decoder_, Qt::black).naturalWidth();
    }
    static std::size_t rowCount(TextView& view) { return view.wrap_.rowCount(); }
    // The most the scroll bar counts: an int's range, made small to try a text of more rows.
    static void setBarMost(TextView& view, int most) { view.barMost_ = most; }
    static std::size_t nextCharacter(const TextView& view, std::size_t offset) {
        return view.nextCharacter(offset);
    }
    // Every row start, walking the rows from the top of the text.
    static std::vector<std::size_t> rowStarts(TextView& view) {
        std::vector<std::size_t> starts;
        for (Row row = view.wrap_.rowAt(0);; row = view.wrap_.next(row)) {
            if (!starts.empty() && starts.back() == row.start) {
                break;
            }
            starts.push_back(row.start);
        }
        return starts;
    }
    // Where a click puts the caret at `offset` (a row start counts to the row it starts),
    // in viewport coordinates; nullopt when that row is off screen.
    static std::optional<QPoint> pointOf(TextView& view, std::size_t offset) {
        const Row row = view.wrap_.rowAt(offset);
        const std::optional<int> index = view.screenRowOf(row);
        if (!index) {
            return std::nullopt;
        }
        const std::string content = view.rowContent(row);
        const qreal x = view.layoutOf(row, content)->xOf(offset - row.start);
        constexpr int kMargin = 2;  // as textview.cpp leaves it
        return QPoint(kMargin + static_cast<int>(std::lround(x)),
                      *index * view.rowHeight_ + view.rowHeight_ / 2);
    }
};

}  // namespace textview
