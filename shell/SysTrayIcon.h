#pragma once

#include <QIcon>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

// Flags of an icon record: which of its fields the notification area takes.
constexpr unsigned NIF_MESSAGE = 0x1;
constexpr unsigned NIF_ICON = 0x2;
constexpr unsigned NIF_TIP = 0x4;
constexpr unsigned NIF_INFO = 0x10;

// Balloon icon kinds.
constexpr int NIIF_NONE = 0;
constexpr int NIIF_INFO = 1;
constexpr int NIIF_WARNING = 2;
constexpr int NIIF_ERROR = 3;

// Mouse messages the tray window receives with an icon's id.
constexpr unsigned WM_MOUSEMOVE = 0x200;
constexpr unsigned WM_LBUTTONDOWN = 0x201;
constexpr unsigned WM_LBUTTONUP = 0x202;
constexpr unsigned WM_LBUTTONDBLCLK = 0x203;
constexpr unsigned WM_RBUTTONDOWN = 0x204;
constexpr unsigned WM_RBUTTONUP = 0x205;
constexpr unsigned WM_RBUTTONDBLCLK = 0x206;
constexpr unsigned WM_MBUTTONDOWN = 0x207;
constexpr unsigned WM_MBUTTONUP = 0x208;
constexpr unsigned WM_MBUTTONDBLCLK = 0x209;

// One icon of the notification area as the tray keeps it. Texts are cut to what their fields hold
// (tooltip 127, balloon title 63, balloon text 255 characters).
struct STrayIconRecord
{
    static constexpr int kTooltipChars = 127;
    static constexpr int kBalloonTitleChars = 63;
    static constexpr int kBalloonTextChars = 255;

    unsigned id = 0;
    unsigned flags = 0;
    QIcon icon;
    QString tooltip;
    QString balloonTitle;
    QString balloonText;
    unsigned timeoutMs = 0;
    int balloonIcon = NIIF_NONE;
};

// Where icon records go: the desktop's notification area, or a test's recorder. `mouse` is how the area
// reports a click on an icon (its id and the mouse message).
class ITrayArea
{
public:
    virtual ~ITrayArea() = default;
    virtual void SetMouseHandler(std::function<void(unsigned id, unsigned message)> mouse) = 0;
    virtual bool Add(const STrayIconRecord& record) = 0;
    virtual bool Modify(const STrayIconRecord& record) = 0;
    virtual bool Delete(unsigned id) = 0;
    // False where the desktop has no notification area: a message there would reach nobody.
    virtual bool IsAvailable() const { return true; }
};

// The notification area of the desktop, one QSystemTrayIcon per shown icon.
std::unique_ptr<ITrayArea> MakeDesktopTrayArea();

// Icons of the notification area with tooltips and balloon messages; the area's mouse callbacks become
// the virtual operations below. Ids are chosen by the caller; an operation on an unknown id answers false.
class CSysTrayIcon
{
public:
    // Without an area the desktop's notification area is used.
    explicit CSysTrayIcon(std::unique_ptr<ITrayArea> area = {});
    virtual ~CSysTrayIcon();
    CSysTrayIcon(const CSysTrayIcon&) = delete;
    CSysTrayIcon& operator=(const CSysTrayIcon&) = delete;

    // Adds a record (not shown yet); false when the id is taken or the icon is null.
    bool AddIcon(const QIcon& icon, unsigned id, const QString& tooltip);
    // Adds the icon to the area the first time, modifies it afterwards.
    bool ShowIcon(unsigned id);
    bool ShowBalloon(unsigned id, const QString& title, const QString& text, int iconKind, unsigned timeoutSeconds);
    bool SetTooltip(unsigned id, const QString& text);
    // Takes the icon out of the area; the record stays.
    bool HideIcon(unsigned id);
    // Takes the icon out of the area and forgets it.
    bool RemoveIcon(unsigned id);
    // The popup menu at (x, y), after bringing the window to the front.
    void TrackMenu(QMenu* menu, int x, int y, QWidget* window);

    const STrayIconRecord* Record(unsigned id) const;
    bool IsAvailable() const { return m_area->IsAvailable(); }

    // What the area reports for an icon: the matching mouse operation; other messages are ignored.
    void OnTrayMessage(unsigned id, unsigned mouseMessage);

    virtual void OnLButtonDown(unsigned id, QPoint cursor) {}
    virtual void OnRButtonDown(unsigned id, QPoint cursor) {}
    virtual void OnMButtonDown(unsigned id, QPoint cursor) {}
    virtual void OnLButtonUp(unsigned id, QPoint cursor) {}
    virtual void OnRButtonUp(unsigned id, QPoint cursor) {}
    virtual void OnMButtonUp(unsigned id, QPoint cursor) {}
    virtual void OnLButtonDblClk(unsigned id, QPoint cursor) {}
    virtual void OnRButtonDblClk(unsigned id, QPoint cursor) {}
    virtual void OnMButtonDblClk(unsigned id, QPoint cursor) {}
    virtual void OnMouseMove(unsigned id, QPoint cursor) {}

private:
    STrayIconRecord* Find(unsigned id);

    std::unique_ptr<ITrayArea> m_area;
    std::vector<STrayIconRecord> m_icons;
};

// The main frame's tray icon.
class CCustomSysTrayIcon : public CSysTrayIcon
{
public:
    using CSysTrayIcon::CSysTrayIcon;
};
