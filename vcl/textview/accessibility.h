// What a screen reader sees of the text view: the rows on screen and the caret's row, as
// one piece of text with the caret and the selection inside it. A reader that counted
// characters from the start of a 100 MB text would cost a second per key; this costs a
// screen of text, whatever the size of the document.
#pragma once

#include <QAccessibleWidget>
#include <QString>
#include <cstddef>
#include <vector>

namespace textview {

class TextView;

// The part of the text a screen reader is given: bytes [from, to) decoded, bytes that are
// not UTF-8 as U+FFFD.
struct ReadableWindow {
    std::size_t from = 0;
    std::size_t to = 0;
    QString text;
    std::vector<std::size_t> byteOfIndex;  // text.size() + 1 entries, absolute offsets
    int indexOf(std::size_t offset) const;
};

class TextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit TextViewAccessible(TextView* view);

    static void install();  // once, before the first view is asked for

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    void selection(int index, int* start, int* end) const override;
    int selectionCount() const override;
    void addSelection(int start, int end) override;
    void removeSelection(int index) override;
    void setSelection(int index, int start, int end) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int start, int end) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int start, int end) override;
    QString attributes(int offset, int* start, int* end) const override;

  private:
    TextView* view() const;
};

}  // namespace textview
