/*
 * Sets up a form, then fits its label to its caption.
 */
#include "Unit4.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : TForm(parent) {
    setupUi(this);
    ApplyDesign();
    lbl1->adjustSize();
}
