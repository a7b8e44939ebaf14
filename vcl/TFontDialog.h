// The font dialog: face, style, size, strikeout, underline and colour, with a sample, in
// Russian. Qt's own font dialog offers no colour, so this one is ours.
#pragma once

#include "TFont.h"

class QWidget;

class TFontDialog {
  public:
    explicit TFontDialog(QWidget* owner = nullptr) : owner_(owner) {}

    // The dialog's font: shown when it opens, replaced by the choice when it is confirmed.
    TFont Font;

    // Runs the dialog modally; true when the user confirmed it.
    bool Execute();

  private:
    QWidget* owner_;
};
