// The find window: a search text and a button that selects its first occurrence in the
// main window's text.
#pragma once

#include "StdCtrls.h"
#include "TForm.h"
#include "ui_Unit2.h"

class TForm2 : public TForm, public Ui_TForm2 {
    Q_OBJECT

  public:
    explicit TForm2(QWidget* parent = nullptr);

    void btn1Click();
};

extern TForm2* Form2;
