#include "grid/ALXEditCtrl.h"

#include "grid/CellCtrlTools.h"
#include "grid/GridMessages.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

bool CALXEditCtrl::Create(unsigned style, QWidget* parent, int id)
{
    m_style = style;
    setParent(parent);
    setFrame(false);
    setReadOnly(style & CellCtrlStyle::EditReadOnly);
    setObjectName(QStringLiteral("cell%1").arg(id));
    setGeometry(0, 0, 0, 0);
    hide();
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text)
            {
                m_value.m_text = text;
                CellCtrl::PostToGridWindow(this, WM_CELLCTRL_EDITCHANGE);
            });
    return true;
}

bool CALXEditCtrl::Show(int x, int y, int width, int height)
{
    CellCtrl::Show(this, QRect(x + 2, y + 2, width - 3, height - 3));
    selectAll();
    return true;
}

bool CALXEditCtrl::Hide()
{
    CellCtrl::Hide(this, true);
    return true;
}

void CALXEditCtrl::SetValue(const SGridCellText& cell)
{
    // setText also starts a new undo history, so Escape comes back to exactly this text.
    setModified(false);
    setText(cell.m_text);
    m_value.m_text = cell.m_text;
}

SGridCellText CALXEditCtrl::GetValue()
{
    m_value.m_text = text();
    return {m_value.m_text, -1};
}

bool CALXEditCtrl::Enable(bool enable)
{
    setEnabled(enable);
    return true;
}

bool CALXEditCtrl::DestroyWindow()
{
    hide();
    return true;
}

void CALXEditCtrl::SetFont(const QFont* font, bool)
{
    setFont(font ? *font : QFont());
}

bool CALXEditCtrl::CanPaste() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard && !clipboard->text().isEmpty();
}

void CALXEditCtrl::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    switch (key)
    {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        CellCtrl::PostKeyToParent(this, *event, Qt::Key_Tab);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        CellCtrl::PostKeyToParent(this, *event, Qt::Key_Down);
        return;
    case Qt::Key_Escape:
        // Back to the loaded text; the control stays open.
        while (isUndoAvailable())
            undo();
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (m_style & CellCtrlStyle::EditOwnHomeEnd)
            break;
        CellCtrl::PostKeyToParent(this, *event, key);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        CellCtrl::PostKeyToParent(this, *event, key);
        return;
    case Qt::Key_Left:
        if (!text().isEmpty() && cursorPosition() > 0)
            break;
        CellCtrl::PostKeyToParent(this, *event, key);
        return;
    case Qt::Key_Right:
        if (!text().isEmpty() && cursorPosition() < text().length())
            break;
        CellCtrl::PostKeyToParent(this, *event, key);
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}
