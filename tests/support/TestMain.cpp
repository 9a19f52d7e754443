#include "support/TestMain.h"

#include <gtest/gtest.h>

// The one gtest main: a Qt application object for the whole run, a QApplication for a test of
// widgets (HG_TEST_MAIN_WIDGETS), else a QCoreApplication, as the service has.
#ifdef HG_TEST_MAIN_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

// Weak: the program's own definition, where it has one, takes its place.
__attribute__((weak)) std::optional<int> BeforeTests(int& /*argc*/, char** /*argv*/) {
    return std::nullopt;
}

int main(int argc, char** argv) {
    if (const std::optional<int> code = BeforeTests(argc, argv)) {
        return *code;
    }
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
