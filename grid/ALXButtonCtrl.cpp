/*
 * Turns a Qt check box into an in-place grid cell control. SetValue loads a cell into the box and
 * records the resulting state, IsModified compares the box with that record, and GetValue writes
 * text and state back into the remembered cell. User clicks are reported to the grid window by
 * message, and navigation keys are handed to the parent instead of the box. A box without a
 * caption takes its own path in both placement and painting, chosen by IsBareBox.
 */
#include "grid/ALXButtonCtrl.h"

#include "grid/CellCtrlTools.h"
#include "grid/GridMessages.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace
{
constexpr int kBoxWidth = 13;
constexpr int kMinCenteredCell = 16;
} // namespace

bool CALXButtonCtrl::Create(unsigned style, QWidget* parent, int id)
{
    m_style = style;
    setParent(parent);
    setText(QString());
    // Only the low four bits choose the kind: a style ending in 0x5 or 0x6 gives three states, one
    // ending in 0x3 gives two.
    const unsigned type = style & CellCtrlStyle::ButtonTypeMask;
    setTristate(type == CellCtrlStyle::ButtonThreeState || type == CellCtrlStyle::ButtonAutoThreeState);
    setObjectName(QStringLiteral("cell%1").arg(id));
    // The cell's window colour behind the box.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Base));
    setPalette(colours);
    setGeometry(0, 0, 0, 100);
    hide();
    // clicked fires for the user and for click(), but not for setCheckState, so loading a value
    // posts nothing.
    connect(this, &QAbstractButton::clicked, this,
            [this] { CellCtrl::PostToGridWindow(this, WM_CELLCTRL_CLICKED); });
    return true;
}

bool CALXButtonCtrl::IsBareBox() const
{
    // Types 0x0, 0x1 and 0x8 come out as push kinds; 0x2, 0x5 and 0x9 do not.
    const bool pushKind = !(m_style & 0x2) && !(m_style & 0x4) && !((m_style & 0x1) && (m_style & 0x8));
    return text().isEmpty() && !pushKind;
}

bool CALXButtonCtrl::Show(int x, int y, int width, int height)
{
    QRect rect(x + 2, y + 2, width - 3, height - 3);
    // Centres the box in the cell: with x = 100 and width = 40 the left edge is 100 + 2 + 12 = 114
    // and the box is 13 wide. Cells narrower than 16 keep the plain inset.
    if (IsBareBox() && width >= kMinCenteredCell)
        rect = QRect(x + 2 + (width - kMinCenteredCell) / 2, y + 2, kBoxWidth, height - 3);
    CellCtrl::Show(this, rect);
    return true;
}

bool CALXButtonCtrl::Hide()
{
    CellCtrl::Hide(this, true);
    return true;
}

void CALXButtonCtrl::SetValue(const SGridCellText& cell)
{
    m_value = cell;
    setText(cell.m_text);
    Qt::CheckState state = Qt::Unchecked;
    // A 2 on a two-state box, like any value other than 1, loads as unchecked, and GetValue then
    // returns 0 for it.
    if (cell.m_value == 1)
        state = Qt::Checked;
    else if (cell.m_value == 2 && isTristate())
        state = Qt::PartiallyChecked;
    setCheckState(state);
    m_storedState = checkState();
}

SGridCellText CALXButtonCtrl::GetValue()
{
    m_value.m_text = text();
    const Qt::CheckState state = checkState();
    m_value.m_value = state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
    return m_value;
}

bool CALXButtonCtrl::Validate()
{
    // Accepts the current state as the new baseline, so IsModified is false afterwards.
    m_storedState = checkState();
    return true;
}

void CALXButtonCtrl::SetModify(bool modified)
{
    if (!modified)
        m_storedState = checkState();
    else if (!IsModified())
        // Marked as changed: remember a state the box does not show.
        m_storedState = checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked;
}

// click() goes through nextCheckState and emits clicked, so a forwarded click also sends the grid
// its message.
void CALXButtonCtrl::ForwardClick(unsigned, int, int)
{
    // The click that made the cell current toggles the box at once.
    if (isEnabled() && isVisible())
        click();
}

void CALXButtonCtrl::keyPressEvent(QKeyEvent* event)
{
    if (CellCtrl::IsNavigationKey(event->key()))
    {
        // Qt reports Shift+Tab as Key_Backtab; the parent is given Key_Tab for both.
        CellCtrl::PostKeyToParent(this, *event, event->key() == Qt::Key_Backtab ? Qt::Key_Tab : event->key());
        return;
    }
    QCheckBox::keyPressEvent(event);
}

void CALXButtonCtrl::nextCheckState()
{
    // A three-state box goes unchecked, checked, indeterminate.
    if (!isTristate())
    {
        QCheckBox::nextCheckState();
        return;
    }
    // The base class would go from unchecked to indeterminate first, hence the explicit order.
    const Qt::CheckState state = checkState();
    setCheckState(state == Qt::Unchecked ? Qt::Checked
                  : state == Qt::Checked ? Qt::PartiallyChecked
                                         : Qt::Unchecked);
}

void CALXButtonCtrl::paintEvent(QPaintEvent* event)
{
    if (!IsBareBox())
    {
        QCheckBox::paintEvent(event);
        return;
    }
    // A bare box is drawn as the grid draws its check cells: the indicator alone, fitted to the control.
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The indicator stays square and never exceeds the control: 13 by 17 gives side 13, drawn 2
    // pixels down.
    const int side = std::min({width(), height(), kBoxWidth});
    option.rect = QRect((width() - side) / 2, (height() - side) / 2, side, side);
    option.state &= ~QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
}
