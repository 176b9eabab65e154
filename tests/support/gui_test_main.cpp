// main() of the GUI tests: a QApplication on Qt's offscreen platform, then GoogleTest.
#include "offscreen.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testsupport::useOffscreenPlatformUnlessChosen();
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
