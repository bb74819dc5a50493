// Shared main of every test program: a private data home and runtime folder for the whole run, so no test
// ever reads or writes the user's settings or leaves a socket behind.
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    EnterProgramFolder();
    ThreadedSuites::InstallCheck();
    if (ThreadedSuites::ListIfAsked(argc, argv))
        return 0;
    ::testing::InitGoogleMock(&argc, argv);
    TempHome home;
    UseRuntimeFolderOf(home);
    return RUN_ALL_TESTS();
}
