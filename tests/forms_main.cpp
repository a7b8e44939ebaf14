// The window tests run inside the program itself: the application object and the four
// windows are made exactly as at start-up, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string_view>

#include "TApplication.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // --memo-engine=NAME runs every text box on that engine, as FELM_MEMO_ENGINE=NAME does.
    for (int i = 1; i < argc; ++i) {
        if (const std::string_view arg = argv[i]; arg.starts_with("--memo-engine=")) {
            qputenv("FELM_MEMO_ENGINE",
                    QByteArray(arg.substr(14).data(), static_cast<qsizetype>(arg.size() - 14)));
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The recovery journal goes to a folder of this run's own, never to the user's.
    char stateHome[] = "/tmp/felm-forms-state-XXXXXX";
    if (::mkdtemp(stateHome) == nullptr || ::setenv("XDG_STATE_HOME", stateHome, 1) != 0) {
        return 1;
    }
    int status = 0;
    {
        TApplication application(argc, argv);
        application.CreateForm(Form1);
        application.CreateForm(Form2);
        application.CreateForm(Form3);
        application.CreateForm(Form4);
        Form1->Show();
        status = RUN_ALL_TESTS();
    }
    std::filesystem::remove_all(stateHome);
    return status;
}
