/*
 * Checks CDataThreadOwner first on its own, where the time range, the threshold and a queued
 * request work with no data thread, and then with a thread started through it. The connection test
 * hands the owner the fixture's registry and clock, and waits for window notices before it looks
 * at the devices made.
 */
#include "tests/recording/DataThreadFixture.h"

#include "recording/DataThreadOwner.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

TEST(DataThreadOwnerTest, TheRecordedRangeWidensToEveryInterval)
{
    CDataThreadOwner owner;
    double start = 0.0;
    double end = 0.0;
    EXPECT_FALSE(owner.GetDataTimeRange(&start, &end));
    struct Step
    {
        double start, length, rangeStart, rangeEnd;
    };
    // Start, length, then the range expected so far: 12+1 lies inside 10 to 15, 4+2 moves only the
    // start, and 14+10 moves only the end, to 24.
    const Step steps[] = {{10, 5, 10, 15}, {12, 1, 10, 15}, {4, 2, 4, 15}, {14, 10, 4, 24}};
    for (const Step& step : steps)
    {
        owner.ExtendDataTimeRange(step.start, step.length);
        ASSERT_TRUE(owner.GetDataTimeRange(&start, &end));
        EXPECT_EQ(start, step.rangeStart);
        EXPECT_EQ(end, step.rangeEnd);
    }
    owner.RaiseDataTimeThreshold(30.0);
    // A lower value must not pull the threshold back from 30.
    owner.RaiseDataTimeThreshold(20.0);
    EXPECT_EQ(owner.GetDataTimeThreshold(), 30.0);
}

TEST(DataThreadOwnerTest, ARequestWithoutAThreadIsFreedAtOnce)
{
    CDataThreadOwner owner;
    std::atomic<int> deleted{0};
    // The marker counts in its destructor, so a count of 1 with no waiting shows the request was
    // freed within the call.
    owner.QueueCommand(std::make_unique<MarkerCommand>(&deleted));
    EXPECT_EQ(deleted.load(), 1);
}

class DataThreadOwnerConnectionTest : public DataThreadTest
{
};

TOLVANE_THREADED_SUITE(DataThreadOwnerConnectionTest);

TEST_F(DataThreadOwnerConnectionTest, OneThreadServesEveryConnectionUntilTheDocumentCloses)
{
    SDataThreadServices services;
    services.registry = &registry;
    services.tick = [clock = clock] { return clock->NowMs(); };
    CDataThreadOwner owner(services);
    SDataConnectionSettings settings;
    settings.mainWindow = window.GetSafeHwnd();
    settings.driverProgId = kProgId;
    settings.connectionText = "Bedside 3";
    owner.StartDataConnection(settings);
    CDataThread* first = owner.GetDataThread();
    ASSERT_NE(first, nullptr);
    // Connecting finishes on the other thread; waiting here ties the second notice to the second
    // start.
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.CountOf(DTN_CONNECTION) == 1; }));
    owner.StartDataConnection(settings);
    EXPECT_EQ(owner.GetDataThread(), first);
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.CountOf(DTN_CONNECTION) == 2; }));
    // These references keep both devices readable after the thread has gone.
    const std::vector<ComPtr<LoggedDevice>> made = Devices();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->Connections(), 0u);

    owner.OnCloseDocument();
    EXPECT_EQ(owner.GetDataThread(), nullptr);
    EXPECT_EQ(made[1]->Connections(), 0u);
}
