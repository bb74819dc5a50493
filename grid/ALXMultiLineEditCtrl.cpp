/*
 * Edits a cell's text in a plain-text editor laid over the cell. Create readies the hidden widget,
 * SetValue loads a text and keeps a copy, and Show places the editor with all its text selected.
 * Every text change refreshes m_value and posts a notice to the grid window. Key presses go
 * through CellCtrl::RouteTextKey first, and the editor handles those it declines.
 */
#include "grid/ALXMultiLineEditCtrl.h"

#include "grid/CellCtrlTools.h"
#include "grid/GridMessages.h"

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
    // The inset leaves the cell's edges uncovered: a 100 by 20 cell at (10, 30) gives an editor of
    // 97 by 17 at (12, 32).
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

void CALXMultiLineEditCtrl::keyPressEvent(QKeyEvent* event)
{
    const auto restore = [this]
    {
        // setPlainText resets the undo history, so undoing to the end leads back to the text
        // SetValue loaded.
        while (document()->isUndoAvailable())
            undo();
        if (toPlainText() == m_loaded)
            document()->setModified(false);
    };
    if (!CellCtrl::RouteTextKey(this, *event, m_style, toPlainText().length(), textCursor().position(),
                                restore))
        QPlainTextEdit::keyPressEvent(event);
}
