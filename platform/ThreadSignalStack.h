#pragma once

#include <cstddef>

// An alternate signal stack for the calling thread while the object lives, so that a fatal signal
// handler (the crash report) still runs when the thread's own stack overflowed. Every thread the program
// starts makes one first thing in its body. A thread that has an alternate stack already keeps it.
class ThreadSignalStack
{
public:
    ThreadSignalStack();
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

    bool Installed() const { return m_memory != nullptr; }

private:
    void* m_memory = nullptr;
    std::size_t m_size = 0;
};
