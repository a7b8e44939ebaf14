#include "StdCtrls.h"

#include <QAccessible>
#include <QFocusEvent>

#include "qtstrings.h"

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

std::string TEdit::Text() const {
    return vcl::fromQString(text());
}

void TEdit::focusInEvent(QFocusEvent* event) {
    if (QAccessible::isActive()) {
        // Qt tells a reader of the focus only after this handler, whose selection and caret
        // events would come first: a reader then moves to the box silently and ignores the
        // focus, and a window opening is announced without the box that has the focus.
        QAccessibleEvent focused(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
    QLineEdit::focusInEvent(event);
    if (event->reason() != Qt::MouseFocusReason) {
        selectAll();
    }
}

std::string TLabel::Caption() const {
    return vcl::fromQString(text());
}

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}
