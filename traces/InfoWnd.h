#pragma once

#include "platform/Window.h"

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

// Where the value window goes: 10 right of and 15 below the cursor (screen coordinates), flush with the
// right edge of the area when it would leave it, and above the cursor when it would leave the bottom.
QPoint PlaceInfoWindow(QPoint cursorOnScreen, QSize size, const QRect& area);

// The value window: a small tooltip-coloured pop-up that shows a text next to a point of its owner.
class CInfoWnd : public QWidget, public MessageWindow
{
public:
    static constexpr UINT_PTR kHideTimer = 512;
    static constexpr unsigned kHideIntervalMs = 100;

    CInfoWnd();
    ~CInfoWnd() override;

    void SetOwner(QWidget* owner) { m_pOwner = owner; }
    void SetAutoHide(bool on);
    void SetText(const QString& text);
    // Shows the window at `point` (owner client coordinates), or hides it when show is false or no point.
    void Show(bool show, const QPoint* point);
    void Reposition();

    bool IsShowing() const { return m_bVisible; }
    const QString& GetText() const { return m_strText; }
    QPoint GetPosition() const { return m_ptPosition; }
    // The screen area the window keeps inside; tests give one in place of the screens.
    void SetScreenArea(const std::optional<QRect>& area) { m_screenArea = area; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void OnTimer(UINT_PTR id) override;

private:
    QRect ScreenArea() const;
    void HideWindow();

    QPointer<QWidget> m_pOwner;
    bool m_bVisible = false;
    bool m_bAutoHide = true;
    QString m_strText;
    QPoint m_ptPosition;
    std::optional<QFont> m_font;
    int m_nLineHeight = 0;
    int m_nTextMargin = 0;
    std::optional<QRect> m_screenArea;
};
