#pragma once

#include "grid/GridTypes.h"

#include <QPoint>
#include <cstdint>

class QFont;
class QImage;
class QWidget;
struct SDragInfo;

enum class GridAxis
{
    Horizontal,
    Vertical
};

// The pointer shapes the grid asks for.
enum class GridCursor
{
    Arrow,
    ResizeColumn,
    DropMove,   // a row dragged over a window that takes it
    DropInsert, // the same with Shift
    DropCopy,   // the same with Control
    NoDrop
};

// The window the grid engine draws into and scrolls; the engine does not own it. The scroll bars belong to
// the window itself: an axis can scroll exactly while its bar is shown.
class IGridHost
{
public:
    virtual ~IGridHost() = default;

    // Parent of the cell controls; null when there is no real window.
    virtual QWidget* Window() { return nullptr; }
    // What the notifications carry as the grid window.
    virtual std::uintptr_t WindowParam() { return reinterpret_cast<std::uintptr_t>(Window()); }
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

    virtual void SetGridCursor(GridCursor cursor) {}
    // The line that follows a column border while it is dragged; null removes it.
    virtual void ShowTrackingLine(const GridRect* line) {}
    virtual QPoint ClientToScreen(QPoint point) const { return point; }

    // Row dragging: the image that follows the pointer, and the question to the window under a screen
    // point whether it takes the drop (its answer; 0 when there is no window).
    virtual void BeginDragImage(const QImage& image, QPoint hotSpot, QPoint screenPoint) {}
    virtual void MoveDragImage(QPoint screenPoint) {}
    virtual void EndDragImage() {}
    virtual std::intptr_t QueryDropTarget(QPoint screenPoint, SDragInfo* info) { return 0; }

    // Notifications to the window that contains the grid: sent ones are handled before the call returns,
    // posted ones later, and never after the grid window is gone. Post answers false when nobody listens.
    virtual std::intptr_t SendToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual bool PostToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};
