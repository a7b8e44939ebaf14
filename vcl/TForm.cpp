#include "TForm.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

#include "TFont.h"

namespace {

// A sizeable window's frame at 96 dpi: a 4-pixel border all round under a 19-pixel caption,
// and a menu bar 20 pixels high. The designed outer sizes include them.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 31;
constexpr int kMenuHeight = 20;

}  // namespace

TForm::TForm(QWidget* parent) : QMainWindow(parent) {
    // Every window is laid out for Tahoma at 8 points.
    setFont(TFont().toQFont());
}

void TForm::ApplyDesign() {
    const int left = property("designLeft").toInt();
    const int top = property("designTop").toInt();
    int width = property("designWidth").toInt() - kFrameWidth;
    int height = property("designHeight").toInt() - kFrameHeight;
    if (QWidget* menu = menuWidget()) {
        // The client area keeps its designed size; the menu bar takes what this font needs.
        height += menu->sizeHint().height() - kMenuHeight;
        // Drop-down menus are windows of their own and do not inherit the window's font;
        // they are set in the menu bar's.
        for (QMenu* dropDown : menu->findChildren<QMenu*>()) {
            dropDown->setFont(menu->font());
        }
    }
    resize(width, height);
    move(left, top);
}

void TForm::Show() {
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void TForm::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // Closing the main window ends the program, whatever else is open; any other window
    // is only hidden and comes back as it was.
    if (main_ && event->isAccepted()) {
        Application->Terminate();
    }
}
