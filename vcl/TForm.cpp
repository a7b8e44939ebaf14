#include "TForm.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QVariant>

#include "TFont.h"

namespace {

// What a screen reader is told of a window. The program's other windows are its dialogs (a
// reader announces a dialog with its text, a frame with its name only); one where no control
// takes the focus is described by its labels, which nothing else would make a reader speak.
class FormAccessible : public QAccessibleWidget {
  public:
    explicit FormAccessible(TForm* form)
        : QAccessibleWidget(form, form->IsMain() ? QAccessible::Window : QAccessible::Dialog) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Description && widget()->accessibleDescription().isEmpty()) {
            QStringList texts;
            for (QWidget* child : widget()->findChildren<QWidget*>()) {
                if (child->focusPolicy() != Qt::NoFocus && child->isVisibleTo(widget()) &&
                    child->isEnabled()) {
                    return {};
                }
                if (auto* label = qobject_cast<QLabel*>(child)) {
                    texts << label->text();
                }
            }
            return texts.join(QLatin1Char(' '));
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* accessibleOf(const QString&, QObject* object) {
    auto* form = qobject_cast<TForm*>(object);
    // The main window stays Qt's own, with its menu bar.
    return form != nullptr && !form->IsMain() ? new FormAccessible(form) : nullptr;
}

// A sizeable window's frame at 96 dpi: a 4-pixel border all round under a 19-pixel caption,
// and a menu bar 20 pixels high. The designed outer sizes include them.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 31;
constexpr int kMenuHeight = 20;

// The local files a drag carries, as byte names. A file manager sends them as file: URLs,
// percent-encoded byte for byte, so a name that is not UTF-8 is taken from the encoded path
// rather than through a QString. Empty when the drag carries anything else as well.
std::vector<std::string> localFiles(const QMimeData* data) {
    std::vector<std::string> names;
    if (data == nullptr || !data->hasUrls()) {
        return names;
    }
    for (const QUrl& url : data->urls()) {
        const QString host = url.host();
        if (!url.isLocalFile() || !(host.isEmpty() || host == QLatin1String("localhost"))) {
            return {};
        }
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (path.isEmpty()) {
            return {};
        }
        names.push_back(path.toStdString());
    }
    return names;
}

}  // namespace

TForm::TForm(QWidget* parent) : QMainWindow(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleOf);
        return true;
    }();
    (void)installed;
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

void TForm::acceptFileDrops(std::function<void(const std::vector<std::string>&)> handler) {
    dropFiles_ = std::move(handler);
    setAcceptDrops(true);
    // The controls take drops of their own (the text box takes dragged text); files dropped
    // on them are caught before they see the drag and belong to the window.
    installEventFilter(this);
    for (QWidget* control : findChildren<QWidget*>()) {
        control->installEventFilter(this);
    }
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (dropFiles_ &&
        (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::vector<std::string> names = localFiles(drop->mimeData());
        if (!names.empty()) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            if (type == QEvent::Drop) {
                // The file manager waits for the drop to end: open after it has.
                QMetaObject::invokeMethod(
                    this, [this, names] { dropFiles_(names); }, Qt::QueuedConnection);
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
