#include "toolkit/TApplication.h"
#include "toolkit/TThread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    // Test discovery runs this binary without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    velmor::TApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // No worker may outlive the application its calls go through; each test stops its own.
    if (!velmor::TThread::WaitForAll(std::chrono::milliseconds(3000))) {
        std::fputs("a worker thread did not stop after the tests\n", stderr);
        std::_Exit(1);
    }
    return result;
}
