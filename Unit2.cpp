#include "Unit2.h"

#include "ProgressBox.h"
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
    // The phrase is searched for in the text's own bytes, encoded into its code page, where
    // the box keeps them; a long search shows its progress and may be stopped, which finds
    // nothing.
    const textcore::Found found = [&] {
        ProgressBox progress(this, "Поиск в тексте…", true);
        return textcore::findPhrase(edt1->Text(), *Form1->mmo1, Form1->mmo1->codePage(),
                                    progress.Progress());
    }();
    if (found.position == 0) {
        return;
    }
    Form1->mmo1->SetFocus();
    Form1->mmo1->SetSelStart(found.position - 1);
    Form1->mmo1->SetSelLength(found.length);
}
