#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Waits, outside any event loop, until the condition holds (another process or thread makes it so); false
// when it does not within a generous bound.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds bound = std::chrono::seconds(90))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
