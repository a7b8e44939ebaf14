#include "StdCtrls.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QTimer>

#include "qtstrings.h"

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

std::string TEdit::Text() const {
    return vcl::fromQString(text());
}

void TEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (event->reason() == Qt::MouseFocusReason) {
        return;
    }
    if (QAccessible::isActive()) {
        // Qt tells a reader of the focus only after this handler. A selection told before
        // it makes a reader (Orca) move to the box silently and then take the focus for one
        // it knows: a window opening would be announced without its box. So the text is
        // selected just after, once the focus is told.
        QTimer::singleShot(0, this, [this] {
            if (hasFocus()) {
                selectAll();
            }
        });
        return;
    }
    selectAll();
}

std::string TLabel::Caption() const {
    return vcl::fromQString(text());
}

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}
