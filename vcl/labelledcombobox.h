// A combo box that a screen reader names by its label. Qt's own accessible combo box names
// itself on Linux by its current value ("Tahoma") and leaves the label to a relation; a
// reader then announces the value twice and never the field.
#pragma once

#include <QComboBox>
#include <QString>

class LabelledComboBox : public QComboBox {
    Q_OBJECT

  public:
    explicit LabelledComboBox(QWidget* parent = nullptr);
    // The box is named `label` for readers from now on; its value stays its value.
    void setLabel(const QString& label) { setAccessibleName(label); }
};
