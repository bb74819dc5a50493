/*
 * A Qt scroll area put behind the IGridHost interface, so the grid engine can ask for its window,
 * style, scroll bars and focus without depending on the widget class. The container can install
 * two callbacks, one for notifications and one that may supply the layout rectangle. The empty
 * scrollContentsBy replaces Qt's default, which updates the whole viewport when a bar moves;
 * shifting and repainting have their own calls in ScrollContent and the Invalidate methods.
 */
#pragma once

#include "grid/GridHost.h"

#include <QAbstractScrollArea>
#include <functional>

class CALXGridCore;

// A scroll-area window that hosts a grid engine: it paints through the engine, hands scroll-bar requests,
// wheel turns and resizes to it, and carries the engine's notifications to whoever contains the grid.
class CGridHostWidget : public QAbstractScrollArea, public IGridHost
{
    Q_OBJECT

public:
    using NotifyHandler =
        std::function<std::intptr_t(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)>;
    using LayoutHook = std::function<bool(GridRect& rect)>;

    explicit CGridHostWidget(QWidget* parent = nullptr);
    ~CGridHostWidget() override;

    void AttachGrid(CALXGridCore* grid);
    // Stores the bits and nothing more: no repaint or new layout starts here, and the engine sees
    // the change when it next asks GridStyle().
    void SetGridStyle(unsigned style) { m_gridStyle = style; }
    void SetNotifyHandler(NotifyHandler handler) { m_notify = std::move(handler); }
    void SetParentLayoutHook(LayoutHook hook) { m_layoutHook = std::move(hook); }

    // The viewport and not the widget itself, so the window handed out excludes the frame and the
    // scroll bars.
    QWidget* Window() override { return viewport(); }
    unsigned GridStyle() const override { return m_gridStyle; }
    GridRect ClientRect() const override;
    // Without a hook this answers false and leaves rect untouched; a hook may rewrite rect in
    // place, and its own answer is returned.
    bool QueryParentLayout(GridRect& rect) override { return m_layoutHook && m_layoutHook(rect); }
    int ScrollBarExtent(GridAxis axis) const override;
    bool IsScrollBarShown(GridAxis axis) const override;
    void ShowScrollBar(GridAxis axis, bool show) override;
    void SetScrollInfo(GridAxis axis, int maximum, int page) override;
    void SetScrollPos(GridAxis axis, int position) override;
    void ScrollContent(int dx, int dy, const GridRect& area) override;
    void Invalidate(const GridRect& rect) override;
    void InvalidateAll() override;
    void UpdateNow() override;
    int FontHeight(const QFont& font) const override;
    int WheelScrollLines() const override;
    bool IsShiftDown() const override;
    void SetFocus() override;
    bool IsFocusOnParent() const override;
    void SetCapture() override;
    void ReleaseCapture() override;
    std::intptr_t SendToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    bool PostToParent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

protected:
    bool HasNotifyHandler() const { return static_cast<bool>(m_notify); }
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override {}

private:
    void OnBarAction(GridAxis axis, int action);

    CALXGridCore* m_pGrid = nullptr;
    unsigned m_gridStyle = 0;
    NotifyHandler m_notify;
    LayoutHook m_layoutHook;
    bool m_inBarAction = false;
};
