#pragma once

#include "platform/com/Apartment.h"
#include "recording/DataThread.h"
#include "recording/DataThreadRequests.h"
#include "tests/platform/gui/WindowTestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

// A request with an id the thread does not know; it tells when it is deleted.
class MarkerCommand final : public TCommand
{
public:
    MarkerCommand(std::atomic<int>* deleted, std::function<void()> onDelete = {})
        : TCommand(999), m_deleted(deleted), m_onDelete(std::move(onDelete))
    {
    }
    ~MarkerCommand() override
    {
        if (m_onDelete)
            m_onDelete();
        ++*m_deleted;
    }

private:
    std::atomic<int>* m_deleted;
    std::function<void()> m_onDelete;
};

// Waits until every request queued so far has run (two wakes, so the tick of the first ran too),
// every device event queued so far has been handled, and their notifications have arrived.
inline void SettleDataThread(CDataThread& thread)
{
    for (int i = 0; i < 2; ++i)
    {
        std::atomic<int> deleted{0};
        thread.PostCommand(std::make_unique<MarkerCommand>(&deleted));
        ASSERT_TRUE(ProcessEventsUntil([&] { return deleted.load() == 1; }));
    }
    std::atomic<bool> ran{false};
    ASSERT_TRUE(thread.GetDispatcher()->Post([&] { ran = true; }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return ran.load(); }));
    QCoreApplication::sendPostedEvents();
}
