/*
 * Carries a signal from its handler to the event loop through a pipe: the handler writes one byte,
 * the notifier wakes the loop, and OnReadable drains the pipe, puts the earlier handlers back and
 * runs the callback. The pipe ends and the earlier handlers are globals because a signal handler
 * is given no object. The write end also tells whether a watcher exists.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int kSignals[] = {SIGTERM, SIGINT};

// The pipe the handler writes to; -1 while no watcher exists.
std::atomic<int> g_writeEnd{-1};
int g_readEnd = -1;
struct sigaction g_previous[std::size(kSignals)];

extern "C" void OnTerminationSignal(int signal)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0)
    {
        const unsigned char number = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

void RestoreHandlers()
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
}
} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal))
{
    // m_installed stays false here, so this object's destructor leaves the other watcher's pipe
    // and handlers alone.
    if (g_writeEnd.load() >= 0)
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readEnd = ends[0];
    // Set before the handlers are installed, so that the first signal already finds the pipe.
    g_writeEnd.store(ends[1]);
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
    {
        // A signal the program was started to ignore (a background job's SIGINT, nohup) stays ignored.
        ::sigaction(kSignals[i], nullptr, &g_previous[i]);
        if (g_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::OnReadable);
    m_installed = true;
}

TerminationSignals::~TerminationSignals()
{
    if (!m_installed)
        return;
    // The handlers go back first, so that new signals no longer come to the pipe, and the notifier
    // is deleted while its descriptor is still open.
    RestoreHandlers();
    delete m_notifier;
    const int writeEnd = g_writeEnd.exchange(-1);
    ::close(writeEnd);
    ::close(g_readEnd);
    g_readEnd = -1;
}

void TerminationSignals::OnReadable()
{
    unsigned char number = 0;
    int signal = 0;
    // Empties the pipe but keeps the first number: SIGTERM (15) followed by SIGINT (2) reports 15.
    // The read end is non-blocking, so the loop ends once nothing is left.
    while (::read(g_readEnd, &number, 1) == 1)
        signal = signal ? signal : number;
    if (!signal)
        return;
    // A second signal while the program closes ends it the usual way.
    RestoreHandlers();
    if (m_onSignal)
        m_onSignal(signal);
}
