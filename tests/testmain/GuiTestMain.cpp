// Main of the test programs that need widgets: as TestMain, with a QApplication on the offscreen platform.
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QApplication>
#include <cstdlib>
#include <gmock/gmock.h>
#include <string>

int main(int argc, char** argv)
{
    EnterProgramFolder();
    ThreadedSuites::InstallCheck();
    if (ThreadedSuites::ListIfAsked(argc, argv))
        return 0;
    ::testing::InitGoogleMock(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TempHome home;
    UseRuntimeFolderOf(home);
    // The offscreen screen is as large as the desktop the program is tried on (1600 x 1000), not its
    // default square: windows that fit their screen keep their own sizes there.
    if (std::string(std::getenv("QT_QPA_PLATFORM")) == "offscreen")
    {
        const std::string screens = home.WriteFile(
            "offscreen-screen.json", R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1600,)"
                                     R"( "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
