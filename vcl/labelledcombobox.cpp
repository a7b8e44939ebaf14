#include "labelledcombobox.h"

#include <QAccessibleWidget>
#include <QLineEdit>
#include <algorithm>

namespace {

class LabelledComboBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit LabelledComboBoxAccessible(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // An editable box has its entry as a child, which readers read instead.
        if (type == QAccessible::TextInterface && !box()->isEditable()) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return widget()->accessibleName();
        }
        if (kind == QAccessible::Value) {
            return box()->currentText();
        }
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.editable = box()->isEditable();
        return state;
    }
    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << showMenuAction();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction()) {
            box()->showPopup();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

    // The value as a read-only text, shown selected as a box's chosen entry is: a reader
    // speaks a selected text that comes in.
    void selection(int index, int* start, int* end) const override {
        *start = 0;
        *end = index == 0 ? characterCount() : 0;
    }
    int selectionCount() const override { return characterCount() > 0 ? 1 : 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString value = box()->currentText();
        if (end < 0 || end > value.size()) {
            end = static_cast<int>(value.size());
        }
        start = std::clamp(start, 0, end);
        return value.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(box()->currentText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

  private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* accessibleOf(const QString&, QObject* object) {
    // Asked by the box's own class name, before Qt's factory is asked for a QComboBox.
    if (auto* box = qobject_cast<LabelledComboBox*>(object)) {
        return new LabelledComboBoxAccessible(box);
    }
    return nullptr;
}

}  // namespace

LabelledComboBox::LabelledComboBox(QWidget* parent) : QComboBox(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleOf);
        return true;
    }();
    (void)installed;
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString& value) {
        // Not while the dialog is being filled: nothing is shown to be told of yet.
        if (!isEditable() && isVisible() && QAccessible::isActive() && value != toldValue_) {
            // Of its proper class: a bare text event is misread by Qt's bridge.
            QAccessibleTextUpdateEvent event(this, 0, toldValue_, value);
            QAccessible::updateAccessibility(&event);
        }
        toldValue_ = value;
    });
}
