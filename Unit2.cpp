#include "Unit2.h"

#include "Unit1.h"
#include "search.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : TForm(parent) {
    setupUi(this);
    ApplyDesign();
    lbl1->adjustSize();
    OnClick(btn1, &TForm2::btn1Click);
}

void TForm2::btn1Click() {
    const std::string pattern = edt1->Text();
    const std::size_t position = textcore::findFirst(pattern, Form1->mmo1->text());
    if (position == 0) {
        return;
    }
    Form1->mmo1->SetFocus();
    Form1->mmo1->SetSelStart(position - 1);
    Form1->mmo1->SetSelLength(pattern.size());
}
