#include "grid/ALXEditCtrl.h"

#include "grid/CellCtrlTools.h"
#include "grid/GridMessages.h"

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
    // Selecting again what is all selected would only repaint it.
    if (selectionStart() != 0 || selectionLength() != text().size())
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

void CALXEditCtrl::keyPressEvent(QKeyEvent* event)
{
    const auto restore = [this]
    {
        // Back to the loaded text; the control stays open.
        while (isUndoAvailable())
            undo();
    };
    if (!CellCtrl::RouteTextKey(this, *event, m_style, text().length(), cursorPosition(), restore))
        QLineEdit::keyPressEvent(event);
}
