#include <QApplication>
#include <gtest/gtest.h>

// A gtest main with a QApplication, for tests of widgets and of code on the Qt event loop.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
