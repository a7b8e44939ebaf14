// A combo box that a screen reader names by its label. Qt's own accessible combo box names
// itself on Linux by its current value ("Tahoma") and leaves the label to a relation; a
// reader then announces the value twice and never the field. The value of a box that takes
// no typing is its text for readers (Qt's bridge passes no value of a combo box on), told
// anew as the choice changes, the way a reader hears an editable box's entry.
#pragma once

#include <QComboBox>
#include <QString>

class LabelledComboBox : public QComboBox {
    Q_OBJECT

  public:
    explicit LabelledComboBox(QWidget* parent = nullptr);
    // The box is named `label` for readers from now on; its value stays its value.
    void setLabel(const QString& label) { setAccessibleName(label); }

  private:
    QString toldValue_;  // the value a reader last heard
};
