/*
 * Runs a combo box as an in-place grid cell, either with an edit part or as a pure drop-down list.
 * SetValue selects the item whose data equals the cell's number and keeps the shown text as the
 * reference that IsModified compares with; GetValue returns the text and the selected item's data.
 * Keys pass through HandleCommonKey first, in the edit part and in the box alike, so both move the
 * current cell in the same way. A forwarded click opens the list only once the mouse button is up,
 * which involves an application-wide event filter that Hide and DestroyWindow must take off again.
 */
#include "grid/ALXComboBoxCtrl.h"

#include "grid/CellColours.h"
#include "grid/CellCtrlTools.h"
#include "grid/GridMessages.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace
{
constexpr int kListRowsPerCell = 7;

// Keys both parts of a combo cell hand to the grid.
bool HandleCommonKey(QWidget* control, QKeyEvent* event)
{
    // True means the key is dealt with and the caller must not pass it to its base class.
    switch (event->key())
    {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        CellCtrl::PostKeyToParent(control, *event, Qt::Key_Tab);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter moves on as if Down had been pressed.
        CellCtrl::PostKeyToParent(control, *event, Qt::Key_Down);
        return true;
    case Qt::Key_Escape:
        // Swallowed: it is neither posted nor passed on, and the event stays accepted, so it does
        // not travel to a parent widget.
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
        CellCtrl::PostKeyToParent(control, *event, event->key());
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Shift+Up and Shift+Down are left to the caller, which uses them to change the selection.
        if (event->modifiers() & Qt::ShiftModifier)
            return false;
        CellCtrl::PostKeyToParent(control, *event, event->key());
        return true;
    default:
        return false;
    }
}
} // namespace

void CALXComboEditCtrl::keyPressEvent(QKeyEvent* event)
{
    // The combo, not this edit, is named as the control, so keys are posted the same way from both
    // parts of the cell.
    QWidget* combo = parentWidget();
    if (HandleCommonKey(combo, event))
        return;
    const int key = event->key();
    // Only the Shift combinations get this far. An ignored key event goes on to the parent widget,
    // so the combo's own keyPressEvent does the stepping.
    if ((key == Qt::Key_Up || key == Qt::Key_Down))
    {
        // With Shift they change the combo box's selection.
        event->ignore();
        return;
    }
    // Left leaves the cell only from the start of the text and Right only from its end: in "abc",
    // Left leaves at caret 0 and Right at caret 3, while between them the caret moves.
    if (key == Qt::Key_Left && (text().isEmpty() || cursorPosition() == 0))
    {
        CellCtrl::PostKeyToParent(combo, *event, key);
        return;
    }
    if (key == Qt::Key_Right && (text().isEmpty() || cursorPosition() >= text().length()))
    {
        CellCtrl::PostKeyToParent(combo, *event, key);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool CALXComboBoxCtrl::Create(unsigned style, QWidget* parent, int id)
{
    m_style = style;
    setParent(parent);
    // Types 1 and 2 get an edit part; 0 and 3 become a pure drop-down list, for which lineEdit()
    // is null.
    const unsigned type = style & CellCtrlStyle::ComboTypeMask;
    if (type == CellCtrlStyle::ComboDropDown || type == CellCtrlStyle::ComboSimple)
    {
        setEditable(true);
        // Replaces the plain line edit that setEditable created; the combo owns the new one.
        // Without it, the key routing above would not apply while typing.
        setLineEdit(new CALXComboEditCtrl(this));
        // Typed text must not become an item, since such an item would carry no value for the cell
        // to store.
        setInsertPolicy(QComboBox::NoInsert);
        setCompleter(nullptr);
    }
    setObjectName(QStringLiteral("cell%1").arg(id));
    setGeometry(0, 0, 0, 0);
    hide();
    // Only a choice of the person is reported; loading a value selects silently.
    connect(this, &QComboBox::activated, this,
            [this]
            {
                update();
                CellCtrl::PostToGridWindow(this, WM_CELLCTRL_SELCHANGE);
            });
    return true;
}

bool CALXComboBoxCtrl::Show(int x, int y, int width, int height)
{
    m_fieldHeight = height - kListRowsPerCell;
    m_dropHeight = kListRowsPerCell * height;
    // At most 6 items are visible before the list scrolls. The two heights above are only reported
    // through their getters: a 20-pixel cell gives 13 and 140.
    setMaxVisibleItems(std::max(1, kListRowsPerCell - 1));
    // A cell this narrow only gets its geometry and is enabled; CellCtrl::Show is not called, so
    // nothing here makes the control visible.
    if (width < 3)
    {
        setGeometry(x + 1, y + 1, std::max(0, width - 1), height - 1);
        setEnabled(true);
        return true;
    }
    CellCtrl::Show(this, QRect(x + 1, y + 1, width - 1, height - 1));
    return true;
}

bool CALXComboBoxCtrl::Hide()
{
    // The wait ends first, so that a later button release cannot open the list of a hidden cell.
    StopWaitingForRelease();
    if (m_dropped)
        hidePopup();
    CellCtrl::Hide(this, true);
    return true;
}

void CALXComboBoxCtrl::SetValue(const SGridCellText& cell)
{
    // -1 stands for text without an item, the same number GetValue returns when nothing is
    // selected.
    if (cell.m_value == -1)
    {
        // A drop-down list has no free text: its selection stays as it was.
        if (isEditable())
            setEditText(cell.m_text);
    }
    else
    {
        // The loop runs to the end: of several items with the same value the last one stays
        // selected, and with no match the earlier selection remains.
        for (int i = 0; i < count(); ++i)
            if (itemData(i).toInt() == cell.m_value)
                setCurrentIndex(i);
    }
    m_value = cell;
    // Taken from the box after the selection, not from the cell, so a loaded text that differs
    // from the item's text does not count as a change.
    m_reference = currentText();
    update();
}

SGridCellText CALXComboBoxCtrl::GetValue()
{
    m_value.m_text = currentText();
    const int index = currentIndex();
    m_value.m_value = index >= 0 ? itemData(index).toInt() : -1;
    return m_value;
}

void CALXComboBoxCtrl::SelectNone()
{
    setCurrentIndex(-1);
    SetModify(false);
}

bool CALXComboBoxCtrl::IsModified() const
{
    const QString text = currentText();
    if (text != m_reference)
        return true;
    // With equal texts, an empty reference counts as unmodified only while an item is selected.
    return m_reference.isEmpty() && currentIndex() < 0;
}

void CALXComboBoxCtrl::SetModify(bool modified)
{
    // For true on an unmodified box, the reference is made to differ: "Red" is then compared with
    // an empty string, and an empty text with "_".
    if (!modified)
        m_reference = currentText();
    else if (!IsModified())
        // A reference the text cannot equal.
        m_reference = m_reference.isEmpty() ? QStringLiteral("_") : QString();
}

// x counts from the cell's edge and the control starts one pixel further in, hence x - 1. The
// button is a square at the right end: at width 99 and height 19 it begins at 80, so x = 80 is
// ignored and x = 81 opens the list.
void CALXComboBoxCtrl::ForwardClick(unsigned flags, int x, int)
{
    // The click that made the cell current opens the list (for a drop-down, only on its button).
    if (isEditable() && x - 1 < width() - height())
        return;
    if (!(flags & MouseKey::LeftButton))
    {
        OpenLater();
        return;
    }
    // A list opened while the button is still down would take the button's release as a click outside
    // it and close at once: it opens when the click ends, as a list opened from its own box stays open.
    if (!m_bWaitingForRelease)
        qApp->installEventFilter(this);
    // Also keeps a second click from installing the filter again; StopWaitingForRelease resets
    // flag and filter together.
    m_bWaitingForRelease = true;
}

void CALXComboBoxCtrl::OpenLater()
{
    // Queued, so the list opens after the current mouse event has been handled. By then the cell
    // may have been hidden or disabled, hence the check inside the call.
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            if (isVisible() && isEnabled())
                showPopup();
        },
        Qt::QueuedConnection);
}

void CALXComboBoxCtrl::StopWaitingForRelease()
{
    // Returns at once when nothing is pending, so Hide and DestroyWindow can call it
    // unconditionally.
    if (!m_bWaitingForRelease)
        return;
    m_bWaitingForRelease = false;
    qApp->removeEventFilter(this);
}

// Sits on the application object because the release need not be delivered to this control: it
// follows the widget that took the press.
bool CALXComboBoxCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (m_bWaitingForRelease && event->type() == QEvent::MouseButtonRelease)
    {
        const auto* release = static_cast<QMouseEvent*>(event);
        // Releases of other buttons leave the wait running. A left release ends it wherever the
        // pointer is; the position only decides whether the list opens.
        if (release->button() == Qt::LeftButton)
        {
            StopWaitingForRelease();
            // A press dragged off the cell before its release is no click on the box.
            if (rect().contains(mapFromGlobal(release->globalPosition().toPoint())))
                OpenLater();
        }
    }
    // The release is only observed here, not consumed, so its real receiver still gets it.
    return QComboBox::eventFilter(watched, event);
}

bool CALXComboBoxCtrl::DestroyWindow()
{
    // Same order as in Hide: drop the filter, close the list, then let the base class finish.
    StopWaitingForRelease();
    if (m_dropped)
        hidePopup();
    return CCellWidget::DestroyWindow();
}

bool CALXComboBoxCtrl::CanCut() const
{
    return lineEdit() && lineEdit()->hasSelectedText();
}

bool CALXComboBoxCtrl::CanCopy() const
{
    // A drop-down list has no text selection, so there the whole shown text is what Copy takes.
    return lineEdit() ? lineEdit()->hasSelectedText() : !currentText().isEmpty();
}

bool CALXComboBoxCtrl::CanPaste() const
{
    return lineEdit() && CellCtrl::ClipboardHasText();
}

bool CALXComboBoxCtrl::CanUndo() const
{
    return lineEdit() && lineEdit()->isUndoAvailable();
}

// Cut, Paste and Undo act on the edit part alone and do nothing on a drop-down list.
void CALXComboBoxCtrl::Cut()
{
    if (lineEdit())
        lineEdit()->cut();
}

void CALXComboBoxCtrl::Copy()
{
    if (lineEdit())
        lineEdit()->copy();
    else
        CopyTextToClipboard(currentText());
}

void CALXComboBoxCtrl::Paste()
{
    if (lineEdit())
        lineEdit()->paste();
}

void CALXComboBoxCtrl::Undo()
{
    if (lineEdit())
        lineEdit()->undo();
}

void CALXComboBoxCtrl::showPopup()
{
    // Set before the list opens, so the button is already drawn pressed.
    m_dropped = true;
    update();
    QComboBox::showPopup();
}

void CALXComboBoxCtrl::hidePopup()
{
    QComboBox::hidePopup();
    // Qt calls hidePopup as well when a choice or a click outside closes the list, so the flag
    // follows those closings too.
    m_dropped = false;
    update();
}

void CALXComboBoxCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    GridRect rect = GridRect::FromQRect(this->rect());
    if (m_pFocusFrame)
        m_pFocusFrame->Draw(painter, rect);
    // The focus frame is drawn on the full rectangle; everything after it stays one pixel inside.
    rect.Deflate(1);
    if (rect.IsEmpty())
        return;
    const bool focused = hasFocus();
    const QPalette& colours = palette();
    painter.fillRect(rect.ToQRect(), colours.color(focused ? QPalette::Highlight : QPalette::Base));

    const int side = rect.Height();
    // The button is as wide as the inner height. An inner area of 98 by 18 leaves an 18-pixel
    // button and 98 - 18 - 2 = 78 pixels for text.
    const QRect button(rect.right - side, rect.top, side, side);
    // With an edit part, the child line edit paints the text itself.
    if (!isEditable())
    {
        painter.setFont(font());
        painter.setPen(colours.color(focused ? QPalette::HighlightedText : QPalette::Text));
        const QRect textRect(rect.left + 1, rect.top, std::max(0, rect.Width() - side - 2), rect.Height());
        const QString text = currentIndex() >= 0 ? currentText() : QString();
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    }

    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = button;
    option.state |= m_dropped ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
    // A quarter is cut from each side: 18 gives an inset of 4 and a 10-pixel arrow.
    option.rect = button.adjusted(side / 4, side / 4, -side / 4, -side / 4);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
}

void CALXComboBoxCtrl::keyPressEvent(QKeyEvent* event)
{
    if (HandleCommonKey(this, event))
        return;
    switch (event->key())
    {
    // Here no caret can use these keys, so they always move the current cell.
    case Qt::Key_Left:
    case Qt::Key_Right:
        CellCtrl::PostKeyToParent(this, *event, event->key());
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    {
        // Shift+Up and Shift+Down step through the items.
        QKeyEvent plain(QEvent::KeyPress, event->key(), event->modifiers() & ~Qt::ShiftModifier);
        // Without Shift the base class sees an ordinary arrow key and steps one item. It emits
        // activated for a step that changes the item, so the grid is told as after a choice from
        // the list.
        QComboBox::keyPressEvent(&plain);
        update();
        return;
    }
    default:
        QComboBox::keyPressEvent(event);
    }
}

void CALXComboBoxCtrl::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    // Background and text colours depend on hasFocus, so gaining or losing focus must repaint the
    // whole cell.
    update();
}

void CALXComboBoxCtrl::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    update();
}
