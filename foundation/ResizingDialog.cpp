/*
 * Lays out a dialog's registered controls as its size changes and keeps its geometry in the
 * profile between openings. Controls are registered with AddControl; OnInitDialog then takes the
 * template's size as the baseline and applies the remembered one, which reaches OnSize through
 * resizeEvent. OnSize works on differences from m_lastSize, so that member must follow each size
 * change the controls are moved for. OnDestroy saves the geometry and puts the size state back to
 * its start.
 */
#include "foundation/ResizingDialog.h"

#include "foundation/AppServices.h"
#include "foundation/WinRegistry.h"
#include "platform/NumberText.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QStyle>

namespace
{

// Built afresh for each use, so it follows the key and profile names that are current at that
// moment.
CWinRegistry ProfileRegistry()
{
    const IAppServices& services = AppServices();
    return CWinRegistry(false, services.RegistryKeyName(), services.ProfileName());
}

// A remembered place may lie on a screen that is gone: such a window comes back onto the nearest screen.
QRect OnScreen(const QRect& rect)
{
    // The centre decides which screen the window belongs to; if it lies on none, the primary
    // screen is taken. With no screen at all the rectangle is used unchanged.
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? KeptInside(rect, screen->availableGeometry()) : rect;
}

} // namespace

CResizingDialog::CResizingDialog(unsigned templateId, QWidget* parent, bool rememberPosition)
    : CBCGPDialog(templateId, parent), m_bRememberPosition(rememberPosition)
{
    // Turns off QDialog's own grip, since this class creates and places one itself.
    setSizeGripEnabled(false);
}

CResizingDialog::~CResizingDialog() = default;

void CResizingDialog::AddControl(int id, unsigned flags)
{
    // Packs id and flags into one word: id 1001 with flags 3 becomes 0x000303E9. Only the low 16
    // bits of each survive, so the test looks at just those bits of the flags.
    if ((flags & 0xFFFF) != 0)
        m_anchors.push_back((static_cast<std::uint32_t>(id) & 0xFFFF) | (flags << 16));
}

void CResizingDialog::GetProfileSection(std::string& section) const
{
    // Template 300 gives the section "12c".
    section = FormatString("%x", TemplateId());
}

bool CResizingDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    // The window as the template made it: its first size and the smallest it may become.
    m_minTrackSize = size();
    // Set before the remembered geometry is applied, so that a smaller stored size is raised to
    // the template's.
    setMinimumSize(m_minTrackSize);
    // With m_lastSize still zero this only records the baseline. It must come before the restore,
    // or the controls would not be moved by the difference between template and remembered size.
    OnSize(width(), height());
    if (m_bSizeGrip)
    {
        m_grip = new QSizeGrip(this);
        PlaceGrip();
        m_grip->show();
    }
    if (m_bRememberSize)
    {
        std::string section;
        GetProfileSection(section);
        const CWinRegistry profile = ProfileRegistry();
        const int x = profile.GetInt(section, "X", 0);
        const int y = profile.GetInt(section, "Y", 0);
        const int cx = profile.GetInt(section, "CX", 0);
        const int cy = profile.GetInt(section, "CY", 0);
        // Absent entries read as 0, so a zero width or height means nothing is remembered and the
        // template's size stays.
        if (cx != 0 && cy != 0)
        {
            if (m_bRememberPosition)
                setGeometry(OnScreen(QRect(x, y, cx, cy)));
            else
                resize(cx, cy);
            raise();
        }
    }
    return false;
}

void CResizingDialog::resizeEvent(QResizeEvent* event)
{
    CBCGPDialog::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

// Shifts anchored edges by the change since the last call: going from 400x300 to 450x300 gives dw
// 50 and dh 0, so a control with kAnchorMoveRight moves 50 pixels and one with kAnchorStretchRight
// grows by 50. A minimized window returns before m_lastSize changes, so restoring it moves nothing
// twice.
void CResizingDialog::OnSize(int width, int height)
{
    if (isMinimized() || QSize(width, height) == m_lastSize)
        return;
    const int dw = width - m_lastSize.width();
    const int dh = height - m_lastSize.height();
    // A dialog too large for its screen scrolls its page, which keeps the template's layout.
    if (m_lastSize.width() != 0 && !IsContentScrolled())
    {
        // Set only on a real change from the baseline; OnDestroy writes nothing to the profile
        // without it.
        m_bResized = true;
        for (const std::uint32_t anchor : m_anchors)
        {
            const unsigned flags = anchor >> 16;
            QWidget* control = GetDlgItem(static_cast<int>(anchor & 0xFFFF));
            if (flags == 0 || !control)
                continue;
            QRect rect = control->geometry();
            if (flags & kAnchorStretchRight)
                rect.setRight(rect.right() + dw);
            else if (flags & kAnchorMoveRight)
                rect.translate(dw, 0);
            if (flags & kAnchorStretchBottom)
                rect.setBottom(rect.bottom() + dh);
            else if (flags & kAnchorMoveDown)
                rect.translate(0, dh);
            control->setGeometry(rect);
        }
    }
    m_lastSize = QSize(width, height);
    if (m_bSizeGrip)
        PlaceGrip();
}

void CResizingDialog::PlaceGrip()
{
    // OnSize already runs in OnInitDialog before the grip exists.
    if (!m_grip)
        return;
    const int cx = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    m_grip->setGeometry(width() - cx, height() - cx, cx, cx);
    m_grip->raise();
}

void CResizingDialog::OnDestroy()
{
    if (m_bRememberSize && m_bResized && !m_lastSize.isEmpty())
    {
        std::string section;
        GetProfileSection(section);
        CWinRegistry profile = ProfileRegistry();
        // The client rectangle, which is what a reopened dialog is given back.
        const QRect rect = geometry();
        profile.WriteInt(section, "X", static_cast<std::uint32_t>(rect.x()));
        profile.WriteInt(section, "Y", static_cast<std::uint32_t>(rect.y()));
        profile.WriteInt(section, "CX", static_cast<std::uint32_t>(rect.width()));
        profile.WriteInt(section, "CY", static_cast<std::uint32_t>(rect.height()));
    }
    // Back to zero, so that the next OnInitDialog records a baseline again instead of moving
    // controls by a stale difference.
    m_minTrackSize = QSize();
    m_lastSize = QSize(0, 0);
    m_bResized = false;
    CBCGPDialog::OnDestroy();
}
