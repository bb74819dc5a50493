#include "editor/CalDialogSupport.h"

#include "editor/EditorSupport.h"
#include "foundation/BCGPDialog.h"
#include "foundation/NumberFormat.h"
#include "grid/ALXGridCtrl.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QLabel>

void ShowCalibrationError(QWidget* owner, unsigned stringId)
{
    ShowEditorMessage(owner, LoadString(stringId == 0 ? IDS_CAL_SETTINGS_INVALID : stringId));
}

QString CalNumberText(double value, int decimals)
{
    std::string text;
    FormatLocaleNumber(value, decimals, false, text);
    return ToQString(text);
}

QLabel* MakeSunkenLabel()
{
    auto* label = new QLabel;
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

int LayoutAcquireButtons(CBCGPDialog& dialog, const CALXGridCtrl& grid, int rowCount, const QRect& column,
                         int firstId, int firstRow)
{
    const QRect area = grid.geometry();
    const int height = grid.GetRowHeight();
    int used = 0;
    for (int row = 0; row < rowCount && used < kCalAcquireButtons; ++row)
    {
        const int y = grid.GetRowY(row + grid.GetFixedRowCount());
        if (y <= 0)
            continue;
        if (used == 0)
            firstRow = row;
        dialog.GetDlgItem(firstId + used)->setGeometry(column.left(), area.top() + y, column.width(), height);
        ++used;
    }
    for (int i = 0; i < kCalAcquireButtons; ++i)
        dialog.GetDlgItem(firstId + i)->setVisible(i < used);
    dialog.update(QRect(column.left(), area.top(), column.width(), area.height()));
    return firstRow;
}
