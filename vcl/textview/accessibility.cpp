#include "accessibility.h"

#include <algorithm>

#include "textview.h"

namespace textview {

int ReadableWindow::indexOf(std::size_t offset) const {
    offset = std::clamp(offset, from, to);
    const auto at = std::lower_bound(byteOfIndex.begin(), byteOfIndex.end(), offset);
    return static_cast<int>(at - byteOfIndex.begin());
}

ReadableWindow TextView::readableWindow() const {
    ReadableWindow window;
    Row first = topRow();
    Row last = first;
    for (int i = 1; i < pageRows(); ++i) {
        last = wrap_.next(last);
    }
    const Row caret = caretRow();
    if (caret.start < first.start || caret.start > last.start) {
        first = last = caret;  // the caret is off screen: its row is what matters
    }
    window.from = first.start;
    window.to = last.end;
    const std::string bytes = document_.text(window.from, window.to);
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decoder_.decode(bytes, i);
        const char32_t code = d.valid ? d.code : 0xFFFD;
        const QString unit = QString::fromUcs4(&code, 1);
        for (int k = 0; k < unit.size(); ++k) {
            window.byteOfIndex.push_back(window.from + i);
        }
        window.text += unit;
        i += d.length;
    }
    window.byteOfIndex.push_back(window.to);
    return window;
}

void TextView::tellScreenReader(const textcore::DocumentChange* change) {
    if (!QAccessible::isActive()) {
        return;
    }
    const ReadableWindow window = readableWindow();
    if (change != nullptr && change->inserted > 0 && change->inserted <= 4096) {
        const std::string bytes = document_.text(change->at, change->at + change->inserted);
        QAccessibleTextInsertEvent inserted(this, window.indexOf(change->at),
                                            decoder_.toQString(bytes));
        QAccessible::updateAccessibility(&inserted);
    } else if (change != nullptr) {
        QAccessibleEvent updated(this, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&updated);
    }
    if (anchor_ != caret_) {
        QAccessibleTextSelectionEvent selected(this, window.indexOf(selStart()),
                                               window.indexOf(selStart() + selLength()));
        selected.setCursorPosition(window.indexOf(caret_));
        QAccessible::updateAccessibility(&selected);
    } else {
        QAccessibleTextCursorEvent moved(this, window.indexOf(caret_));
        QAccessible::updateAccessibility(&moved);
    }
}

namespace {

QAccessibleInterface* accessibleOf(const QString&, QObject* object) {
    if (auto* view = qobject_cast<TextView*>(object)) {
        return new TextViewAccessible(view);
    }
    return nullptr;
}

}  // namespace

TextViewAccessible::TextViewAccessible(TextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

void TextViewAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleOf);
        return true;
    }();
    (void)installed;
}

TextView* TextViewAccessible::view() const {
    return static_cast<TextView*>(widget());
}

void* TextViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextViewAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !view()->readOnly();
    state.readOnly = view()->readOnly();
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString TextViewAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) {
        return view()->readableWindow().text;
    }
    return QAccessibleWidget::text(kind);
}

void TextViewAccessible::selection(int index, int* start, int* end) const {
    *start = *end = 0;
    if (index == 0 && view()->selLength() > 0) {
        const ReadableWindow window = view()->readableWindow();
        *start = window.indexOf(view()->selStart());
        *end = window.indexOf(view()->selStart() + view()->selLength());
    }
}

int TextViewAccessible::selectionCount() const {
    return view()->selLength() > 0 ? 1 : 0;
}

void TextViewAccessible::addSelection(int start, int end) {
    setSelection(0, start, end);
}

void TextViewAccessible::removeSelection(int) {
    view()->setSelection(view()->caret_, view()->caret_);
}

void TextViewAccessible::setSelection(int, int start, int end) {
    const ReadableWindow window = view()->readableWindow();
    const auto byteOf = [&](int index) {
        return window.byteOfIndex[std::clamp<std::size_t>(index, 0, window.byteOfIndex.size() - 1)];
    };
    view()->setSelection(byteOf(start), byteOf(end));
}

int TextViewAccessible::cursorPosition() const {
    return view()->readableWindow().indexOf(view()->caret_);
}

void TextViewAccessible::setCursorPosition(int position) {
    setSelection(0, position, position);
}

QString TextViewAccessible::text(int start, int end) const {
    const QString text = view()->readableWindow().text;
    start = std::clamp(start, 0, int(text.size()));
    end = std::clamp(end, start, int(text.size()));
    return text.mid(start, end - start);
}

int TextViewAccessible::characterCount() const {
    return static_cast<int>(view()->readableWindow().text.size());
}

QRect TextViewAccessible::characterRect(int offset) const {
    const ReadableWindow window = view()->readableWindow();
    const std::size_t byte =
        window.byteOfIndex[std::clamp<std::size_t>(offset, 0, window.byteOfIndex.size() - 1)];
    const QRect row = view()->rowRect(byte);
    return row.isEmpty() ? QRect() : QRect(view()->mapToGlobal(row.topLeft()), row.size());
}

int TextViewAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint inViewport = view()->viewport()->mapFromGlobal(point);
    return view()->readableWindow().indexOf(view()->offsetAt(inViewport));
}

void TextViewAccessible::scrollToSubstring(int start, int end) {
    setSelection(0, start, end);
}

QString TextViewAccessible::attributes(int offset, int* start, int* end) const {
    *start = *end = offset;
    return {};
}

}  // namespace textview
