/*
 * Adapts the colour button to a grid cell: SetValue hands the cell's number to the button as its
 * colour, and GetValue reads the button's colour back into the remembered cell. Navigation keys go
 * to the parent, all others to the button.
 */
#include "grid/ALXColourCtrl.h"

#include "grid/CellCtrlTools.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QKeyEvent>

namespace
{
constexpr int kPaletteColumns = 5;
} // namespace

bool CALXColourCtrl::Create(unsigned style, QWidget* parent, int id)
{
    setParent(parent);
    setText(QString());
    setObjectName(QStringLiteral("cell%1").arg(id));
    EnableOtherButton(ToQString(LoadString(IDS_GRID_OTHER_COLOUR)));
    SetColour(kNoColour);
    SetColumnsNumber(kPaletteColumns);
    setGeometry(0, 0, 0, 1000);
    hide();
    // The signal is the only thing here that marks a change by itself.
    connect(this, &ColourButton::colourPicked, this, [this] { m_modified = 1; });
    return true;
}

bool CALXColourCtrl::Show(int x, int y, int width, int height)
{
    CellCtrl::Show(this, QRect(x + 1, y + 1, width, height));
    return true;
}

bool CALXColourCtrl::Hide()
{
    CellCtrl::Hide(this, false);
    return true;
}

void CALXColourCtrl::SetValue(const SGridCellText& cell)
{
    m_value = cell;
    // Loading leaves m_modified as it is; SetModify(false) clears it.
    SetColour(cell.m_value);
}

SGridCellText CALXColourCtrl::GetValue()
{
    m_value.m_value = GetColour();
    return m_value;
}

void CALXColourCtrl::keyPressEvent(QKeyEvent* event)
{
    if (CellCtrl::IsNavigationKey(event->key()))
    {
        CellCtrl::PostKeyToParent(this, *event, event->key() == Qt::Key_Backtab ? Qt::Key_Tab : event->key());
        return;
    }
    ColourButton::keyPressEvent(event);
}
