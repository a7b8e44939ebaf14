// What a screen reader sees of the text view: the whole text, in characters counted from
// its start (characterindex.h), a CR LF pair being one character as in Qt's and GTK's edit
// boxes. Every question is answered from the index and the rows around the offset asked
// for, so a 100 MB text costs a reader no more than a small one. Each change is told as
// the removal of the text that went and the insertion of the text that came, at its
// character offset, followed by the caret and the selection where they changed. A long
// edited stretch (all of it deleted, an undo bringing it back, a long paste) is told in
// pieces of at most kLongestTold characters, so that neither the view nor the bridge to the
// reader holds a copy of a whole long text at once.
//
// A whole text replaced (a load, a code page switched) is told as one update event whose
// texts are bounded to kHeadTold characters from the start of the old and the new text: a
// reader that got a 100 MB text in pieces was busy with them for most of a minute and gave
// the program up, and AT-SPI has no event for "the text was replaced". A reader that keeps
// a copy re-reads it when the count it is told differs from its copy's; the caret is told
// after it in any case, so that a reader speaks the first line.
#pragma once

#include <QAccessibleWidget>
#include <QString>
#include <cstddef>

namespace textview {

class TextView;

// What the screen reader was last told of the caret and selection, and what a change
// about to happen removes: taken before the bytes go, told when they are gone.
struct ToldReader {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t caret = kNone;
    std::size_t selectionFrom = 0;
    std::size_t selectionTo = 0;

    // The next change replaces the whole text (a load, a code page switched).
    bool wholeTextNext = false;
    bool pending = false;
    bool whole = false;      // the pending change replaces a long text, told bounded
    std::size_t from = 0;    // character offset of the stretch the change may alter
    std::size_t behind = 0;  // characters behind it, the same before and after the change
    int sameBefore = 0;      // characters of the stretch before the change itself
    int sameAfter = 0;       // and behind it
    QString removed;         // empty when the removal was told already
};

class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
  public:
    // The most characters one event tells.
    static constexpr std::size_t kLongestTold = std::size_t{1} << 18;
    // The most characters of each text the event of a whole text replaced tells: more than
    // a screen shows of the smallest font on a large monitor.
    static constexpr std::size_t kHeadTold = std::size_t{1} << 14;

    explicit TextViewAccessible(TextView* view);

    static void install();  // once, before the first view is asked for
    // True while a reader listens; events and the work for them are spared otherwise.
    static bool listening();
    // Every event of the text views also goes to `listener`, with or without a reader on
    // the bus (the offscreen platform has none to switch on); null for none.
    static void setListener(QAccessible::UpdateHandler listener);
    // Sends an event to the reader and the listener.
    static void tell(QAccessibleEvent& event);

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
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int start, int end) override;
    QString attributes(int offset, int* start, int* end) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

  private:
    TextView* view() const;
    // The characters [from, to) of the unit of `type` that holds character `offset`.
    std::pair<int, int> unitAt(int offset, QAccessible::TextBoundaryType type) const;
    QString unitText(std::pair<int, int> unit, int* startOffset, int* endOffset) const;
};

}  // namespace textview
