/*
 * Maps a private block, registers it as the calling thread's alternate signal stack, and on
 * destruction unregisters and unmaps it; m_memory stays null unless registration succeeded.
 */
#include "platform/ThreadSignalStack.h"

#include <algorithm>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
constexpr std::size_t kStackSize = 64 * 1024;
}

ThreadSignalStack::ThreadSignalStack()
{
    stack_t current{};
    // An existing stack is left alone, also by the destructor.
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const long minimum = ::sysconf(_SC_MINSIGSTKSZ);
    const std::size_t usable = std::max(kStackSize, minimum > 0 ? static_cast<std::size_t>(minimum) * 4 : 0);
    // Rounds up to whole pages and adds the guard page: 65536 bytes with 4096-byte pages give
    // 69632.
    const std::size_t size = (usable + page - 1) / page * page + page;
    void* memory =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    // The lowest page guards against a handler that overruns the stack.
    ::mprotect(memory, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = size - page;
    if (::sigaltstack(&stack, nullptr) != 0)
    {
        ::munmap(memory, size);
        return;
    }
    m_memory = memory;
    m_size = size;
}

ThreadSignalStack::~ThreadSignalStack()
{
    if (!m_memory)
        return;
    // Unregistered before unmapping, so no signal can be delivered onto freed memory.
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    ::sigaltstack(&disable, nullptr);
    ::munmap(m_memory, m_size);
}
