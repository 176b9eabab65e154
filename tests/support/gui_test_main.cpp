// main() of the GUI tests: a QApplication on Qt's offscreen platform, then GoogleTest.
#include "tests/support/offscreen.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    testsupport::useOffscreenPlatformUnlessChosen();
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
