/*
 * Gives a dock window its identity at construction and its content later: Create attaches it to
 * the frame, makes its handle and runs OnCreate, then fills in an empty panel if that left no
 * widget. MakePage strips the bar of its title bar and docking features.
 */
#include "shell/DockingBar.h"

#include "platform/StringConv.h"

#include <QFrame>
#include <QMainWindow>

CDockingBar::CDockingBar(int controlId, std::string caption, BarKind kind, QSize initialSize)
    : m_controlId(controlId), m_kind(kind), m_initialSize(initialSize)
{
    setWindowTitle(ToQString(caption));
    // Two bars may share a control id (the two observation chart bars), so the object name adds the
    // caption; the numeric id stays a property.
    setObjectName(QStringLiteral("bar%1_%2").arg(controlId).arg(ToQString(caption).remove(QLatin1Char(' '))));
    setProperty("controlId", controlId);
}

CDockingBar::~CDockingBar() = default;

bool CDockingBar::Create(QMainWindow* frame, bool gripper)
{
    // A repeated call changes nothing: the frame and gripper of the first successful one stand.
    if (m_created)
        return true;
    setParent(frame);
    m_gripper = gripper;
    DockWidgetFeatures features = DockWidgetClosable | DockWidgetFloatable | DockWidgetMovable;
    setFeatures(features);
    if (!gripper)
        setTitleBarWidget(new QWidget(this));
    // The handle exists before OnCreate runs, so a failure there has to destroy it again;
    // m_created then stays false.
    CreateHandle(this);
    if (!OnCreate())
    {
        DestroyHandle();
        return false;
    }
    if (!widget())
    {
        // A bar without content yet shows its place.
        auto* empty = new QFrame(this);
        empty->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        empty->setMinimumSize(120, 60);
        setWidget(empty);
    }
    m_created = true;
    return true;
}

std::string CDockingBar::Caption() const
{
    return FromQString(windowTitle());
}

void MakeDockPage(QDockWidget* bar)
{
    bar->setFeatures(QDockWidget::NoDockWidgetFeatures);
    bar->setFloating(false);
    // A bar created without a gripper already has its blank title widget and keeps it.
    if (!bar->titleBarWidget())
        bar->setTitleBarWidget(new QWidget(bar));
}

void CDockingBar::MakePage()
{
    m_page = true;
    MakeDockPage(this);
}

QSize CDockingBar::sizeHint() const
{
    // A size with a negative side is invalid and falls through to Qt's own hint.
    if (m_kind == BarKind::Docking && m_initialSize.isValid())
        return m_initialSize;
    return QDockWidget::sizeHint();
}

bool CDockingBar::OnCreate()
{
    return true;
}
