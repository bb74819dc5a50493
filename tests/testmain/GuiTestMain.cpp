// Main of the test programs that need widgets: as TestMain, with a QApplication on the offscreen platform.
#include "tests/testmain/TempHome.h"

#include <QApplication>
#include <cstdlib>
#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TempHome home;
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
