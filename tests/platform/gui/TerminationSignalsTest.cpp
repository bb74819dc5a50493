#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace
{
std::vector<int> RaiseAndCollect(int signal)
{
    std::vector<int> heard;
    TerminationSignals watcher([&](int number) { heard.push_back(number); });
    EXPECT_TRUE(watcher.IsInstalled());
    std::raise(signal);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return heard;
}

// The signal reaches the event loop as a call, and the process lives on to close in order.
TEST(TerminationSignals, SigtermAndSigintAreHandedToTheEventLoop)
{
    for (const int signal : {SIGTERM, SIGINT})
    {
        struct sigaction before = {};
        ::sigaction(signal, nullptr, &before);
        if (before.sa_handler == SIG_IGN)
            continue; // started to ignore it (a background job): covered by the next test
        EXPECT_EQ(RaiseAndCollect(signal), std::vector<int>{signal});
        struct sigaction after = {};
        ::sigaction(signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler) << "the handler the process had is back";
    }
    TerminationSignals first([](int) {});
    TerminationSignals second([](int) {});
    EXPECT_TRUE(first.IsInstalled());
    EXPECT_FALSE(second.IsInstalled()) << "one watcher at a time";
}

TEST(TerminationSignals, ASignalTheProgramWasStartedToIgnoreStaysIgnored)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    ::sigaction(SIGINT, &ignore, &previous);
    EXPECT_TRUE(RaiseAndCollect(SIGINT).empty());
    ::sigaction(SIGINT, &previous, nullptr);
}
} // namespace
