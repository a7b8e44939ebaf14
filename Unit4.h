// The settings window. The program has no settings yet; the window says so.
#pragma once

#include "StdCtrls.h"
#include "TForm.h"
#include "ui_Unit4.h"

class TForm4 : public TForm, public Ui_TForm4 {
    Q_OBJECT

  public:
    explicit TForm4(QWidget* parent = nullptr);
};

extern TForm4* Form4;
