// The about window: the program's name, its authors, what it is and its version.
#pragma once

#include "TForm.h"
#include "ui_Unit3.h"

class TForm3 : public TForm, public Ui_TForm3 {
    Q_OBJECT

  public:
    explicit TForm3(QWidget* parent = nullptr);
};

extern TForm3* Form3;
