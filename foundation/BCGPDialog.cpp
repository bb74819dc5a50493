#include "foundation/BCGPDialog.h"

#include "foundation/AppServices.h"
#include "platform/ModalService.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSizeGrip>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace
{

// The frame the window manager draws around a dialog. Before it is first mapped a window may know none of
// its own yet; its owner's, drawn by the same window manager, is then the better guess.
QSize FrameExtent(const QWidget& dialog, const QWidget* owner)
{
    const QSize own = dialog.frameGeometry().size() - dialog.size();
    if (!owner || !owner->isVisible())
        return own;
    return own.expandedTo(owner->frameGeometry().size() - owner->geometry().size());
}

// The size of a window showing `content` in `room`: the content's own when it fits, else as much as fits
// with scroll bars where they are needed (a bar for one direction takes room from the other).
QSize ScrolledSize(const QSize& content, const QSize& room, int bar)
{
    bool tall = content.height() > room.height();
    bool wide = content.width() > room.width();
    if (!tall && !wide)
        return content;
    tall = tall || content.height() + bar > room.height();
    wide = wide || content.width() + (tall ? bar : 0) > room.width();
    return QSize(std::min(content.width() + (tall ? bar : 0), room.width()),
                 std::min(content.height() + (wide ? bar : 0), room.height()));
}

} // namespace

QRect KeptInside(const QRect& rect, const QRect& area)
{
    QRect moved = rect;
    moved.moveLeft(std::max(area.left(), std::min(rect.left(), area.right() + 1 - rect.width())));
    moved.moveTop(std::max(area.top(), std::min(rect.top(), area.bottom() + 1 - rect.height())));
    return moved;
}

CBCGPDialog::CBCGPDialog(unsigned templateId, QWidget* parent)
    : QDialog(parent), m_templateId(templateId), m_dlu(font())
{
    CreateHandle(this);
    // Templates have no context-help button in the caption.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

CBCGPDialog::~CBCGPDialog() = default;

int CBCGPDialog::DoModal()
{
    CreateWindowPart();
    const int result = RunModal(*this);
    DestroyWindowPart();
    return result;
}

void CBCGPDialog::EndDialog(int result)
{
    QDialog::done(result);
}

void CBCGPDialog::CreateWindowPart()
{
    if (m_windowCreated)
        return;
    m_windowCreated = true;
    if (OnInitDialog())
        focusNextChild();
}

void CBCGPDialog::DestroyWindowPart()
{
    if (!m_windowCreated)
        return;
    OnDestroy();
    m_windowCreated = false;
}

QWidget* CBCGPDialog::GetDlgItem(int id) const
{
    const auto found = m_controls.find(id);
    return found != m_controls.end() ? found->second.data() : nullptr;
}

QString CBCGPDialog::GetDlgItemText(int id) const
{
    QWidget* control = GetDlgItem(id);
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    return {};
}

void CBCGPDialog::SetDlgItemText(int id, const QString& text)
{
    QWidget* control = GetDlgItem(id);
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
}

void CBCGPDialog::SetBackgroundColor(const QColor& colour, bool repaint)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour);
    setPalette(palette);
    setAutoFillBackground(true);
    if (repaint)
        update();
}

void CBCGPDialog::OnCommand(int id)
{
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

bool CBCGPDialog::OnHelpInfo()
{
    if (m_helpId == 0)
        return false;
    ShowContextHelp(this, m_helpId);
    return true;
}

void CBCGPDialog::SetTemplateSize(int cx, int cy)
{
    resize(m_dlu.dx(cx), m_dlu.dy(cy));
}

void CBCGPDialog::PlaceWidget(QWidget* control, int id, int x, int y, int cx, int cy)
{
    control->setParent(ControlParent());
    control->setGeometry(m_dlu.Rect(x, y, cx, cy));
    RegisterControl(id, control);
}

QPushButton* CBCGPDialog::AddPushButton(int id, const QString& text, int x, int y, int cx, int cy,
                                        bool isDefault)
{
    auto* button = Place(new QPushButton(text), id, x, y, cx, cy);
    button->setDefault(isDefault);
    ConnectCommand(button, id);
    return button;
}

void CBCGPDialog::ConnectCommand(QAbstractButton* button, int id)
{
    QObject::connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
}

void CBCGPDialog::RegisterControl(int id, QWidget* control)
{
    if (id != -1)
        m_controls[id] = control;
}

QWidget* CBCGPDialog::ControlParent()
{
    return m_page ? m_page.data() : this;
}

void CBCGPDialog::showEvent(QShowEvent* event)
{
    CreateWindowPart();
    FitToScreen();
    QDialog::showEvent(event);
}

// A template larger than the screen would leave controls, often OK and Cancel, beyond its edge: such a
// dialog is shown as large as the screen allows, its controls on a page that scrolls. A dialog that fits
// keeps its controls on itself.
void CBCGPDialog::FitToScreen()
{
    if (m_page)
    {
        // Controls made since the last showing (OnInitDialog runs at each one) join the page.
        MoveControlsToPage();
        return;
    }
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : this->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize frame = FrameExtent(*this, owner);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QSize content = size();
    const QSize fitted = ScrolledSize(content, area.size() - frame, bar);
    if (fitted == content)
        return;

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    // The dialog's own background shows through, as it does behind controls placed on the dialog.
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_page = new QWidget;
    m_page->resize(content);
    m_scrollArea->setWidget(m_page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollArea);
    m_scrollArea->show();
    m_page->show();
    MoveControlsToPage();

    setMinimumSize(minimumSize().boundedTo(fitted));
    resize(fitted);
    // A dialog that placed itself is kept on the screen; one that did not is placed by QDialog, which
    // keeps it there.
    if (testAttribute(Qt::WA_Moved))
        move(KeptInside(QRect(pos(), fitted + frame), area).topLeft());
}

void CBCGPDialog::MoveControlsToPage()
{
    QWidget* focus = focusWidget();
    const QObjectList children = this->children();
    for (QObject* child : children)
    {
        auto* control = qobject_cast<QWidget*>(child);
        // Windows of their own stay owned by the dialog, and a size grip stays in its corner.
        if (!control || control == m_scrollArea || control->isWindow() || qobject_cast<QSizeGrip*>(control))
            continue;
        const bool hidden = control->isHidden() && control->testAttribute(Qt::WA_WState_ExplicitShowHide);
        control->setParent(m_page);
        if (!hidden)
            control->show();
    }
    // Leaving the dialog took the focus from the control that had it.
    if (focus && focusWidget() != focus)
        focus->setFocus();
}

void CBCGPDialog::closeEvent(QCloseEvent* event)
{
    // Closing is the dialog's decision: OnClose ends it (which hides it) or keeps it open.
    event->ignore();
    OnClose();
}

void CBCGPDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier && OnHelpInfo())
        return;
    QDialog::keyPressEvent(event);
}
