#pragma once

#include "grid/GridTypes.h"

#include <cstdint>

class QFont;
class QWidget;

enum class GridAxis
{
    Horizontal,
    Vertical
};

// The window the grid engine draws into and scrolls; the engine does not own it. The scroll bars belong to
// the window itself: an axis can scroll exactly while its bar is shown.
class IGridHost
{
public:
    virtual ~IGridHost() = default;

    // Parent of the cell controls; null when there is no real window.
    virtual QWidget* Window() { return nullptr; }
    // The grid's own style options (GridStyle bits).
    virtual unsigned GridStyle() const = 0;
    // The client area inside the shown scroll bars.
    virtual GridRect ClientRect() const = 0;
    // The parent's answer to a layout query: true when it decides the client rectangle itself.
    virtual bool QueryParentLayout(GridRect& rect) { return false; }

    virtual int ScrollBarExtent(GridAxis axis) const = 0;
    virtual bool IsScrollBarShown(GridAxis axis) const = 0;
    virtual void ShowScrollBar(GridAxis axis, bool show) = 0;
    // Bar range 0..maximum of which page units are visible at a time (the thumb reaches maximum - page + 1).
    virtual void SetScrollInfo(GridAxis axis, int maximum, int page) = 0;
    virtual void SetScrollPos(GridAxis axis, int position) = 0;

    // Moves the pixels inside area by (dx, dy); the exposed part is repainted later.
    virtual void ScrollContent(int dx, int dy, const GridRect& area) = 0;
    virtual void Invalidate(const GridRect& rect) = 0;
    virtual void InvalidateAll() = 0;
    virtual void UpdateNow() = 0;

    virtual int FontHeight(const QFont& font) const = 0;
    // Lines per wheel notch; -1 asks for page scrolling.
    virtual int WheelScrollLines() const = 0;
    virtual bool IsShiftDown() const = 0;

    virtual void SetFocus() = 0;
    virtual bool IsFocusOnParent() const = 0;
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;

    // Notifications to the window that contains the grid: sent ones are handled before the call returns,
    // posted ones later, and never after the grid window is gone. Post answers false when nobody listens.
    virtual std::intptr_t SendToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual bool PostToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};
