/*
 * Shows a fixed text in a memo that wraps it, has no scroll bars and cannot be edited.
 */
#include "Unit3.h"

TForm3* Form3 = nullptr;

namespace {

const char* const kAboutText =
    "Имя программы - ФЕЛМ (Квирлитон) \r\n"
    "Автор - команда разработчиков ФЕЛМ \r\n"
    "Простой текстовый редактор \r\n"
    "Версия - 1.1";

}  // namespace

TForm3::TForm3(QWidget* parent) : TForm(parent) {
    setupUi(this);
    ApplyDesign();
    mmo1->SetScrollBars(ssNone);
    mmo1->SetWordWrap(true);
    mmo1->replaceText(kAboutText);
    mmo1->SetReadOnly(true);
}
