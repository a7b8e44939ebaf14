// The widget tests run real widgets in a real application, on the offscreen platform unless
// the caller chose another (a display, to watch them).
#include <gtest/gtest.h>

#include "TApplication.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
