#include "grid/ALXMultiLineEditCtrl.h"

#include "grid/CellCtrlTools.h"
#include "grid/GridMessages.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

namespace
{
constexpr unsigned kAutoHorizontalScroll = 0x80;
} // namespace

bool CALXMultiLineEditCtrl::Create(unsigned style, QWidget* parent, int id)
{
    m_style = style;
    setParent(parent);
    setFrameStyle(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode((style & kAutoHorizontalScroll) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    document()->setDocumentMargin(0);
    setReadOnly(style & CellCtrlStyle::EditReadOnly);
    setObjectName(QStringLiteral("cell%1").arg(id));
    setGeometry(0, 0, 0, 0);
    hide();
    connect(this, &QPlainTextEdit::textChanged, this,
            [this]
            {
                m_value.m_text = toPlainText();
                CellCtrl::PostToGridWindow(this, WM_CELLCTRL_EDITCHANGE);
            });
    return true;
}

bool CALXMultiLineEditCtrl::Show(int x, int y, int width, int height)
{
    CellCtrl::Show(this, QRect(x + 2, y + 2, width - 3, height - 3));
    selectAll();
    ensureCursorVisible();
    return true;
}

bool CALXMultiLineEditCtrl::Hide()
{
    CellCtrl::Hide(this, true);
    return true;
}

void CALXMultiLineEditCtrl::SetValue(const SGridCellText& cell)
{
    m_loaded = cell.m_text;
    setPlainText(cell.m_text);
    document()->setModified(false);
    m_value.m_text = cell.m_text;
}

SGridCellText CALXMultiLineEditCtrl::GetValue()
{
    m_value.m_text = toPlainText();
    return {m_value.m_text, -1};
}

bool CALXMultiLineEditCtrl::Enable(bool enable)
{
    setEnabled(enable);
    return true;
}

bool CALXMultiLineEditCtrl::DestroyWindow()
{
    hide();
    return true;
}

void CALXMultiLineEditCtrl::SetFont(const QFont* font, bool)
{
    setFont(font ? *font : QFont());
}

bool CALXMultiLineEditCtrl::CanPaste() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard && !clipboard->text().isEmpty();
}

void CALXMultiLineEditCtrl::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const QString text = toPlainText();
    const int caret = textCursor().position();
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
        while (document()->isUndoAvailable())
            undo();
        if (toPlainText() == m_loaded)
            document()->setModified(false);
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
        if (!text.isEmpty() && caret > 0)
            break;
        CellCtrl::PostKeyToParent(this, *event, key);
        return;
    case Qt::Key_Right:
        if (!text.isEmpty() && caret < text.length())
            break;
        CellCtrl::PostKeyToParent(this, *event, key);
        return;
    default:
        break;
    }
    QPlainTextEdit::keyPressEvent(event);
}
