/*
 * Has two threads send numbered warnings through qWarning while the main thread keeps reading what
 * LogCapture holds. Each line names its writer and index, so a counter for each writer gives the
 * text expected next, and a lost, doubled or torn line shows as a mismatch.
 */
#include "tests/testmain/LogCapture.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

TOLVANE_THREADED_SUITE(LogCaptureTest);

namespace
{
std::string LineOf(int writer, int index)
{
    return "writer " + std::to_string(writer) + " line " + std::to_string(index);
}
}

// Two threads log at once while the test reads: every line arrives whole, once, in its writer's order.
TEST(LogCaptureTest, TwoThreadsLoggingAtOnceLoseNoLineAndReadersSeeWholeLines)
{
    constexpr int Writers = 2;
    constexpr int LinesEach = 2000;
    LogCapture capture;
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < Writers; ++writer)
        writers.emplace_back([writer, &ready, &finished] {
            // Each writer counts itself in and waits for the other, so that one does not finish
            // before the other has begun.
            ready.fetch_add(1);
            while (ready.load() < Writers)
                std::this_thread::yield();
            for (int index = 0; index < LinesEach; ++index)
                qWarning("%s", LineOf(writer, index).c_str());
            finished.fetch_add(1);
        });
    std::vector<int> next(Writers, 0);
    size_t read = 0;
    const auto readLines = [&] {
        const auto lines = LogCapture::Lines();
        // Lines only ever come on top: what was read stays as it was.
        for (; read < lines.size(); ++read)
        {
            const auto& [type, text] = lines[read];
            EXPECT_EQ(type, QtWarningMsg);
            const int writer = text.rfind("writer 1 ", 0) == 0 ? 1 : 0;
            ASSERT_EQ(text, LineOf(writer, next[writer])) << "line " << read;
            ++next[writer];
        }
    };
    // A failed ASSERT_EQ leaves only the lambda, so the loop asks for it here; the writers must
    // still be joined, as destroying a joinable std::thread ends the program.
    while (finished.load() < Writers && !::testing::Test::HasFatalFailure())
        readLines();
    for (auto& writer : writers)
        writer.join();
    // Checks the lines logged after the loop's last pass.
    readLines();
    EXPECT_EQ(LogCapture::Lines().size(), size_t(Writers * LinesEach));
    EXPECT_EQ(LogCapture::Count(QtWarningMsg, "writer 1 line 1999"), 1);
}
