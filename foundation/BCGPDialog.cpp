#include "foundation/BCGPDialog.h"

#include "foundation/AppServices.h"
#include "platform/ModalService.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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
    control->setParent(this);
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

void CBCGPDialog::showEvent(QShowEvent* event)
{
    CreateWindowPart();
    QDialog::showEvent(event);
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
