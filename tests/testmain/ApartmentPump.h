#pragma once

#include "platform/com/Apartment.h"

#include <chrono>
#include <functional>
#include <poll.h>

// Runs what arrives for this thread's apartment (calls and events from another one) until the condition
// holds; false when it does not within a minute.
inline bool PumpUntil(const std::function<bool()>& condition)
{
    const std::shared_ptr<Dispatcher> dispatcher = CurrentDispatcher();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd ready{dispatcher->Fd(), POLLIN, 0};
        ::poll(&ready, 1, 100);
        ThreadMessage message;
        while (dispatcher->PeekMessage(&message))
        {
        }
    }
    return true;
}
