// What the window shows of a widget, as its parts were painted one by one, and a fresh paint
// of the whole widget: the same picture, or a part changed without being painted again.
// (The offscreen platform's screen is the window's own backing store.)
#pragma once

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

// Lets the event loop catch up (a widget that compares what changed in one pass of it
// paints in the next; a change may come from a timer): until a pass finds nothing to do.
inline void paintPending() {
    QAbstractEventDispatcher* dispatcher = QCoreApplication::eventDispatcher();
    for (int pass = 0; pass < 20 && dispatcher->processEvents(QEventLoop::AllEvents); ++pass) {
    }
}

inline QImage onScreen(QWidget* widget) {
    paintPending();
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The window painted afresh, cut to the widget: what the frame or a neighbour paints over
// the widget's edge is in both pictures.
inline QImage freshPaint(QWidget* widget) {
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return window->grab(QRect(at, widget->size())).toImage().convertToFormat(QImage::Format_RGB32);
}
