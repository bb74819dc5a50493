#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into an orderly close on the thread that made the watcher (the user-interface
// thread): the signal handler only writes the signal's number into a pipe, and the thread's event loop
// hands it to `onSignal`. From the first signal on, both signals have their usual effect again, so a
// second one ends a program whose close hangs. A signal that the program was started to ignore stays
// ignored. One watcher at a time; the destructor restores the handlers that were there before.
class TerminationSignals : public QObject
{
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the handlers could not be installed (another watcher exists, or the system refused).
    bool IsInstalled() const { return m_installed; }

private:
    void OnReadable();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};
