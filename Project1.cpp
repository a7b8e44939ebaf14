// ФЕЛМ: a plain-text editor.
#include "CommandLine.h"
#include "TApplication.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

int main(int argc, char** argv) {
    const CommandLine command = ParseCommandLine({argv, static_cast<std::size_t>(argc)});
    if (command.exitStatus) {
        return command.Finish();
    }
    // Qt is shown the program's name only, so that no file name is ever taken for one of
    // its own options (-style, -platform ...).
    int qtArgc = argc > 0 ? 1 : 0;
    TApplication application(qtArgc, argv);
    application.CreateForm(Form1);
    application.CreateForm(Form2);
    application.CreateForm(Form3);
    application.CreateForm(Form4);
    Form1->OfferRecoveryWhenShown();
    if (!command.fileName.empty()) {
        Form1->OpenWhenShown(command.fileName);
    }
    return application.Run();
}
