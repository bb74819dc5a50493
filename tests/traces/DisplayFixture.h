#pragma once

#include "platform/Window.h"
#include "res/FrameMessages.h"
#include "traces/QvMultiPolyCtrl.h"

#include <QApplication>
#include <QWidget>
#include <vector>

// The display with every invalidated rectangle recorded.
class RecordingDisplay : public CQvMultiPolyCtrl
{
public:
    std::vector<TraceRect> invalidated;
    bool InvalidatedWhole() const
    {
        for (const TraceRect& r : invalidated)
            if (r == TraceRect{0, 0, width(), height()})
                return true;
        return false;
    }

protected:
    void InvalidateRect(const TraceRect& rect) override
    {
        if (!rect.IsEmpty())
            invalidated.push_back(rect);
        CQvMultiPolyCtrl::InvalidateRect(rect);
    }
};

// The display's parent: a window at the top left of the screen that keeps the notifications it receives.
class DisplayHost : public QWidget, public MessageWindow
{
public:
    struct SNotice
    {
        int code;
        LPARAM data;
    };

    explicit DisplayHost(QSize size = QSize(800, 400), QPoint origin = QPoint(0, 0))
    {
        setGeometry(QRect(origin, size));
        CreateHandle(this);
        OnMessage(WM_TRACEVIEW_NOTIFY,
                  [this](Message& m)
                  {
                      notices.push_back({static_cast<int>(m.wParam), m.lParam});
                      return LRESULT(0);
                  });
        display.Create(QRect(QPoint(0, 0), size), this, 429);
        show();
        QApplication::processEvents();
    }
    // The notifications posted since the last call.
    std::vector<SNotice> Take()
    {
        QApplication::processEvents();
        return std::exchange(notices, {});
    }

    RecordingDisplay display;
    std::vector<SNotice> notices;
};
