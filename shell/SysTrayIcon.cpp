/*
 * Keeps a list of icon records, pushes them to a notification area and turns the area's click
 * reports into virtual calls. AddIcon only stores a record; ShowIcon brings it into the area, and
 * later changes to tooltip or balloon are sent with Modify as the whole record. The record's flags
 * select the fields the area takes, and zero flags make ShowIcon add the icon instead of modifying
 * it. Clicks travel the other way, from the QSystemTrayIcon signal through the stored handler into
 * OnTrayMessage.
 */
#include "shell/SysTrayIcon.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <map>

namespace
{
// At most `chars` UTF-16 units, never ending inside a surrogate pair.
QString CutText(const QString& text, int chars)
{
    if (text.size() <= chars)
        return text;
    // left() counts UTF-16 units, so it can split a character. With a limit of 63 and a high
    // surrogate as unit 63, the lone half is dropped and 62 units remain.
    QString cut = text.left(chars);
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

QSystemTrayIcon::MessageIcon MessageIconOf(int kind)
{
    switch (kind)
    {
    case NIIF_INFO:
        return QSystemTrayIcon::Information;
    case NIIF_WARNING:
        return QSystemTrayIcon::Warning;
    case NIIF_ERROR:
        return QSystemTrayIcon::Critical;
    // NIIF_NONE and unknown kinds end here, so the balloon appears without a symbol.
    default:
        return QSystemTrayIcon::NoIcon;
    }
}

// One QSystemTrayIcon per icon id; a click arrives as the mouse message of its kind.
class DesktopTrayArea final : public ITrayArea
{
public:
    void SetMouseHandler(std::function<void(unsigned, unsigned)> mouse) override { m_mouse = std::move(mouse); }

    bool Add(const STrayIconRecord& record) override
    {
        if (m_icons.count(record.id))
            return false;
        auto icon = std::make_unique<QSystemTrayIcon>();
        // The lambda needs its own copy of the id, because the record is only borrowed for this
        // call.
        const unsigned id = record.id;
        // The icon is its own context object, so the connection ends with it. Since the map owns
        // the icons, none of them outlives the area that the lambda points to.
        QObject::connect(icon.get(), &QSystemTrayIcon::activated, icon.get(),
                         [this, id](QSystemTrayIcon::ActivationReason reason) { Activated(id, reason); });
        // The icon must be in the map before Modify runs, as Modify finds it by id and answers
        // false otherwise.
        m_icons[id] = std::move(icon);
        return Modify(record);
    }

    bool Modify(const STrayIconRecord& record) override
    {
        const auto found = m_icons.find(record.id);
        if (found == m_icons.end())
            return false;
        QSystemTrayIcon& icon = *found->second;
        if (record.flags & NIF_ICON)
            icon.setIcon(record.icon);
        if (record.flags & NIF_TIP)
            icon.setToolTip(record.tooltip);
        // The icon comes before show(), and show() before the balloon, because Qt displays a
        // message only for a visible tray icon. On an icon already visible the call changes
        // nothing.
        icon.show();
        if (record.flags & NIF_INFO)
            icon.showMessage(record.balloonTitle, record.balloonText, MessageIconOf(record.balloonIcon),
                             static_cast<int>(record.timeoutMs));
        return true;
    }

    // Erasing the entry destroys the QSystemTrayIcon, which also takes it off the desktop; an id
    // that is not in the map answers false.
    bool Delete(unsigned id) override { return m_icons.erase(id) != 0; }
    bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

private:
    void Activated(unsigned id, QSystemTrayIcon::ActivationReason reason)
    {
        // The handler is empty before it is set and after CSysTrayIcon has detached itself;
        // calling an empty std::function would throw.
        if (!m_mouse)
            return;
        switch (reason)
        {
        // Qt reports a finished click as one activation, so the press and the release are both
        // sent here, in that order. Receivers may then act on either one.
        case QSystemTrayIcon::Trigger:
            m_mouse(id, WM_LBUTTONDOWN);
            m_mouse(id, WM_LBUTTONUP);
            break;
        case QSystemTrayIcon::DoubleClick:
            m_mouse(id, WM_LBUTTONDBLCLK);
            break;
        case QSystemTrayIcon::Context:
            m_mouse(id, WM_RBUTTONDOWN);
            m_mouse(id, WM_RBUTTONUP);
            break;
        case QSystemTrayIcon::MiddleClick:
            m_mouse(id, WM_MBUTTONDOWN);
            m_mouse(id, WM_MBUTTONUP);
            break;
        default:
            break;
        }
    }

    // Receives the icon id and the mouse message; set and cleared by CSysTrayIcon.
    std::function<void(unsigned, unsigned)> m_mouse;
    std::map<unsigned, std::unique_ptr<QSystemTrayIcon>> m_icons;
};
} // namespace

std::unique_ptr<ITrayArea> MakeDesktopTrayArea()
{
    return std::make_unique<DesktopTrayArea>();
}

// The handler captures this object's address, which is why the destructor has to clear it again.
CSysTrayIcon::CSysTrayIcon(std::unique_ptr<ITrayArea> area)
    : m_area(area ? std::move(area) : MakeDesktopTrayArea())
{
    m_area->SetMouseHandler([this](unsigned id, unsigned message) { OnTrayMessage(id, message); });
}

CSysTrayIcon::~CSysTrayIcon()
{
    // Hidden or never shown icons are passed too; the area just answers false for them and the
    // result is not needed.
    for (const STrayIconRecord& record : m_icons)
        m_area->Delete(record.id);
    m_area->SetMouseHandler({});
}

// The pointer leads into the vector, so it holds only until AddIcon or RemoveIcon changes the
// list.
STrayIconRecord* CSysTrayIcon::Find(unsigned id)
{
    const auto found = std::find_if(m_icons.begin(), m_icons.end(), [id](const auto& r) { return r.id == id; });
    return found == m_icons.end() ? nullptr : &*found;
}

const STrayIconRecord* CSysTrayIcon::Record(unsigned id) const
{
    // The cast only lets the const caller share the search; Find itself changes nothing.
    return const_cast<CSysTrayIcon*>(this)->Find(id);
}

bool CSysTrayIcon::AddIcon(const QIcon& icon, unsigned id, const QString& tooltip)
{
    if (Find(id) || icon.isNull())
        return false;
    // The flags stay zero here, which is what makes the first ShowIcon call Add.
    STrayIconRecord record;
    record.id = id;
    record.icon = icon;
    record.tooltip = CutText(tooltip, STrayIconRecord::kTooltipChars);
    m_icons.push_back(std::move(record));
    return true;
}

bool CSysTrayIcon::ShowIcon(unsigned id)
{
    STrayIconRecord* record = Find(id);
    if (!record)
        return false;
    // Must be read before the next line overwrites the flags.
    const bool shown = record->flags != 0;
    // Assigned rather than combined, so that NIF_INFO from an earlier balloon is dropped and
    // showing the icon again does not repeat the message.
    record->flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    return shown ? m_area->Modify(*record) : m_area->Add(*record);
}

bool CSysTrayIcon::ShowBalloon(unsigned id, const QString& title, const QString& text, int iconKind,
                               unsigned timeoutSeconds)
{
    STrayIconRecord* record = Find(id);
    if (!record)
        return false;
    record->balloonIcon = iconKind;
    record->flags |= NIF_INFO;
    // The caller gives seconds, the record holds milliseconds: 10 becomes 10000.
    record->timeoutMs = timeoutSeconds * 1000;
    record->balloonTitle = CutText(title, STrayIconRecord::kBalloonTitleChars);
    record->balloonText = CutText(text, STrayIconRecord::kBalloonTextChars);
    return m_area->Modify(*record);
}

bool CSysTrayIcon::SetTooltip(unsigned id, const QString& text)
{
    STrayIconRecord* record = Find(id);
    if (!record)
        return false;
    record->tooltip = CutText(text, STrayIconRecord::kTooltipChars);
    record->flags |= NIF_TIP;
    return m_area->Modify(*record);
}

bool CSysTrayIcon::HideIcon(unsigned id)
{
    STrayIconRecord* record = Find(id);
    if (!record)
        return false;
    // Zero flags send the next ShowIcon through Add, which is needed because Delete destroys the
    // area's icon.
    record->flags = 0;
    return m_area->Delete(id);
}

bool CSysTrayIcon::RemoveIcon(unsigned id)
{
    if (!Find(id))
        return false;
    const bool deleted = m_area->Delete(id);
    // The record goes whatever the area answered, so the id is free for AddIcon again.
    std::erase_if(m_icons, [id](const auto& r) { return r.id == id; });
    return deleted;
}

void CSysTrayIcon::TrackMenu(QMenu* menu, int x, int y, QWidget* window)
{
    if (window)
    {
        // The window is activated before the menu opens, since on Windows a tray menu may
        // otherwise stay open when the person clicks elsewhere.
        window->raise();
        window->activateWindow();
    }
    // popup() returns at once, so the menu has to outlive this call.
    if (menu)
        menu->popup(QPoint(x, y));
}

void CSysTrayIcon::OnTrayMessage(unsigned id, unsigned mouseMessage)
{
    // The area reports no coordinates, so the position is that of the cursor when the message is
    // handled.
    const QPoint cursor = QCursor::pos();
    switch (mouseMessage)
    {
    case WM_MOUSEMOVE:
        OnMouseMove(id, cursor);
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown(id, cursor);
        break;
    case WM_RBUTTONDOWN:
        OnRButtonDown(id, cursor);
        break;
    case WM_MBUTTONDOWN:
        OnMButtonDown(id, cursor);
        break;
    case WM_LBUTTONUP:
        OnLButtonUp(id, cursor);
        break;
    case WM_RBUTTONUP:
        OnRButtonUp(id, cursor);
        break;
    case WM_MBUTTONUP:
        OnMButtonUp(id, cursor);
        break;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(id, cursor);
        break;
    case WM_RBUTTONDBLCLK:
        OnRButtonDblClk(id, cursor);
        break;
    case WM_MBUTTONDBLCLK:
        OnMButtonDblClk(id, cursor);
        break;
    default:
        break;
    }
}
