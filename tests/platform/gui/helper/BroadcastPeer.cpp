// A second running instance for the broadcast tests. It listens, tells its parent "ready" on stdout,
// and records every message that reaches its top-level window in received.txt of the data home. When the
// settings message comes, it broadcasts the answer message (wParam = the settings message's wParam + 1),
// gives its own answer the chance to come back to it (it must not), writes the file and ends.
#include "platform/BroadcastChannel.h"
#include "platform/DataFolders.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/Window.h"
#include "tests/platform/gui/WindowTestSupport.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace
{

constexpr int kLifetimeMs = 10000;
constexpr int kEchoWaitMs = 50;

class PeerWindow : public QWidget, public MessageWindow
{
public:
    PeerWindow()
        : m_settings(RegisterWindowMessage("QvQuillon3SysMod**")),
          m_answer(RegisterWindowMessage("TolvanePeerAnswer"))
    {
        CreateHandle(this);
    }

    std::string log;
    bool done = false;

protected:
    LRESULT DefWindowProc(Message& message) override
    {
        log += RegisteredMessageName(message.message) + " " + FormatUInt(message.wParam) + " " +
               FormatInt(message.lParam) + "\n";
        if (message.message == m_settings && !done)
        {
            PostMessage(HWND_BROADCAST, m_answer, message.wParam + 1, 0);
            done = true;
        }
        return 0;
    }

private:
    UINT m_settings;
    UINT m_answer;
};

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    BroadcastChannel channel;
    if (!channel.Start())
        return 2;
    PeerWindow window;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    ProcessEventsUntil([&] { return window.done; }, kLifetimeMs);
    ProcessEventsUntil([] { return false; }, kEchoWaitMs); // what still comes in, an echo included, is logged
    return WriteFileAtomic(DataHomeFolder() + "received.txt", window.log) && window.done ? 0 : 1;
}
