#pragma once

#include "platform/Window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

// Runs the event loop until `done` holds or `limitMs` passed; true when it held. Between looks the loop
// sleeps until an event comes, or a millisecond's tick for a condition another thread changes without an
// event: a wait that spun took a whole core from the threads it waited for, and on a machine of two cores
// doubled the suite's time.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int limitMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!done())
    {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A payload that counts its destruction, so a test sees who freed it and when.
struct CountedPayload : MessagePayload
{
    CountedPayload(int* freed, int value = 0) : freed(freed), value(value) {}
    ~CountedPayload() override { ++*freed; }
    int* freed;
    int value;
};

struct Received
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    QThread* thread;
    int payloadValue; // -1 without a payload
};

// A top-level widget window that records every message it gets. Handled: kHandled (answers wParam * 2)
// and, when registered, `extra`; everything else ends in DefWindowProc, which records it too.
class RecordingWindow : public QWidget, public MessageWindow
{
public:
    static constexpr UINT kHandled = WM_USER + 1;

    explicit RecordingWindow(UINT extra = 0) : m_extra(extra)
    {
        CreateHandle(this);
        OnMessage(kHandled, &RecordingWindow::OnHandled);
        if (extra)
            OnMessage(extra, &RecordingWindow::OnExtra);
    }

    std::vector<Received> received;
    std::vector<UINT_PTR> timers;

protected:
    LRESULT DefWindowProc(Message& message) override
    {
        Record(message);
        return -1;
    }
    void OnTimer(UINT_PTR id) override { timers.push_back(id); }

private:
    LRESULT OnHandled(Message& message)
    {
        Record(message);
        return static_cast<LRESULT>(message.wParam * 2);
    }
    LRESULT OnExtra(WPARAM wParam, LPARAM lParam)
    {
        received.push_back({m_extra, wParam, lParam, QThread::currentThread(), -1});
        return 0;
    }
    void Record(const Message& message)
    {
        const auto* payload = message.Payload<CountedPayload>();
        received.push_back({message.message, message.wParam, message.lParam, QThread::currentThread(),
                            payload ? payload->value : -1});
    }

    UINT m_extra;
};
