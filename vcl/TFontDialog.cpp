#include "TFontDialog.h"

// Placeholder until the dialog is built: it offers no choice yet.
bool TFontDialog::Execute() { return false; }
