// Headless runs of Qt programs (tests and benchmarks): Qt's offscreen platform unless a platform is
// chosen (QT_QPA_PLATFORM), so they need no display. Call before the QApplication is made.
#ifndef QTB_TESTS_SUPPORT_OFFSCREEN_H
#define QTB_TESTS_SUPPORT_OFFSCREEN_H

#include <QByteArray>
#include <QtGlobal>

namespace testsupport {

inline void useOffscreenPlatformUnlessChosen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace testsupport

#endif
