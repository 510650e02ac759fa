#include "toolkit/TApplication.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    // Test discovery runs this binary without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    velmor::TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
