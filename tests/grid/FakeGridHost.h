/*
 * Implements IGridHost with plain public fields, so the grid engine can run in a test without a
 * window. A test sets the fields that answer the engine's questions, and the engine's commands
 * change other fields or are appended to lists which the test reads afterwards. Scroll bars work
 * in both directions: showing one changes the client area the engine is told next. Messages to the
 * parent are recorded and go no further.
 */
#pragma once

#include "grid/GridHost.h"

#include <QPoint>
#include <vector>

// A window stand-in for the grid engine: fixed outer size, scroll bars that take room when shown, and
// records of everything the engine asks of it.
class FakeGridHost : public IGridHost
{
public:
    struct Scroll
    {
        int dx;
        int dy;
        GridRect area;
    };
    // Sent and posted messages share one list, which keeps their relative order; `posted` tells
    // them apart.
    struct Message
    {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool posted;
    };

    unsigned style = 0;
    int width = 400;
    int height = 300;
    int barExtent = 17;
    // This and the three arrays after it are indexed through Index(): 0 is the horizontal bar, 1
    // the vertical one.
    bool shown[2] = {false, false};
    int maximum[2] = {0, 0};
    int page[2] = {0, 0};
    int position[2] = {0, 0};
    bool parentAnswers = false;
    GridRect parentRect;
    int fontHeight = 13;
    int wheelLines = 3;
    bool shift = false;
    bool focusOnParent = false;
    int focusRequests = 0;
    int invalidateAll = 0;
    // Nothing here empties the lists, so a test that looks at one step alone clears them before
    // it.
    std::vector<GridRect> invalidated;
    std::vector<Scroll> scrolls;
    std::vector<Message> messages;
    int captures = 0;
    bool captured = false;
    GridCursor cursor = GridCursor::Arrow;
    bool trackLineShown = false;
    GridRect trackLine;
    QPoint screenOffset{1000, 500};
    bool dragImage = false;
    std::intptr_t dropAnswer = 0;
    std::vector<QPoint> dropQueries;

    int CountOf(unsigned message) const
    {
        // The comparison adds 1 for a match and 0 otherwise. Sent and posted messages count alike.
        int n = 0;
        for (const Message& m : messages)
            n += m.message == message;
        return n;
    }

    static int Index(GridAxis axis) { return axis == GridAxis::Vertical ? 1 : 0; }

    unsigned GridStyle() const override { return style; }
    GridRect ClientRect() const override
    {
        // The vertical bar takes width and the horizontal one takes height. With the default 400 x
        // 300 and bars of 17, both shown leave 383 x 283.
        return {0, 0, width - (shown[1] ? barExtent : 0), height - (shown[0] ? barExtent : 0)};
    }
    bool QueryParentLayout(GridRect& rect) override
    {
        // Without an answer `rect` stays as the caller passed it, and the false result says so.
        if (parentAnswers)
            rect = parentRect;
        return parentAnswers;
    }
    int ScrollBarExtent(GridAxis) const override { return barExtent; }
    bool IsScrollBarShown(GridAxis axis) const override { return shown[Index(axis)]; }
    void ShowScrollBar(GridAxis axis, bool show) override { shown[Index(axis)] = show; }
    void SetScrollInfo(GridAxis axis, int max, int pageUnits) override
    {
        maximum[Index(axis)] = max;
        page[Index(axis)] = pageUnits;
    }
    void SetScrollPos(GridAxis axis, int pos) override { position[Index(axis)] = pos; }
    void ScrollContent(int dx, int dy, const GridRect& area) override { scrolls.push_back({dx, dy, area}); }
    void Invalidate(const GridRect& rect) override { invalidated.push_back(rect); }
    void InvalidateAll() override { ++invalidateAll; }
    void UpdateNow() override {}
    // The font is ignored, so layouts computed from this height do not depend on the fonts
    // installed on the machine.
    int FontHeight(const QFont&) const override { return fontHeight; }
    int WheelScrollLines() const override { return wheelLines; }
    bool IsShiftDown() const override { return shift; }
    void SetFocus() override { ++focusRequests; }
    bool IsFocusOnParent() const override { return focusOnParent; }
    void SetCapture() override
    {
        // The count is not lowered on release, so a test can tell that the mouse was captured even
        // after `captured` is false again.
        ++captures;
        captured = true;
    }
    void ReleaseCapture() override { captured = false; }
    void SetGridCursor(GridCursor shape) override { cursor = shape; }
    void ShowTrackingLine(const GridRect* line) override
    {
        // A null pointer hides the line. `trackLine` then keeps the last rectangle shown.
        trackLineShown = line != nullptr;
        if (line)
            trackLine = *line;
    }
    // With the default offset the client point (10, 20) becomes (1010, 520), so a mix-up of client
    // and screen coordinates shows in `dropQueries`.
    QPoint ClientToScreen(QPoint point) const override { return point + screenOffset; }
    void BeginDragImage(const QImage&, QPoint, QPoint) override { dragImage = true; }
    void EndDragImage() override { dragImage = false; }
    std::intptr_t QueryDropTarget(QPoint screenPoint, SDragInfo*) override
    {
        dropQueries.push_back(screenPoint);
        return dropAnswer;
    }
    std::intptr_t SendToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        messages.push_back({message, wParam, lParam, false});
        return 0;
    }
    bool PostToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        messages.push_back({message, wParam, lParam, true});
        return true;
    }
};
