// Shared main of every test program: a private data home for the whole run, so no test ever reads or
// writes the user's settings.
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    ThreadedSuites::InstallCheck();
    TempHome home;
    return RUN_ALL_TESTS();
}
