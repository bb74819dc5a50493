/*
 * Sets up a grid with one "Time" column over a single row, and posts a change message to the
 * parent for mouse moves made while a column is being resized.
 */
#include "obscharts/ObsChartPreviewCtrl.h"

#include "grid/ALXCellCtrl.h"
#include "obscharts/ObsChartTemplate.h"
#include "res/FrameMessages.h"

#include <QMouseEvent>

namespace
{
constexpr unsigned kEditStyle = kChildWindowStyle | 0x80; // ES_AUTOHSCROLL
} // namespace

CObsChartPreviewCtrl::CObsChartPreviewCtrl(QWidget* parent) : CALXGridCtrl(parent)
{
    setObjectName(QStringLiteral("obsChartPreview"));
    AppendTimeColumn();
    SetRowCount(1, false);
}

CObsChartPreviewCtrl::~CObsChartPreviewCtrl()
{
    PrepareDestroy();
}

void CObsChartPreviewCtrl::AppendTimeColumn()
{
    const int column = AppendColumn(kObsTimeColumnWidth, QString::fromUtf8(kObsTimeColumn), 0, 0, 0, 0, 0);
    SetColumnCtrl(column, CellCtrlKind::Edit, kEditStyle, kTimeColumnCtrlId);
}

QString CObsChartPreviewCtrl::ColumnTitle(int column) const
{
    ColInfo info;
    return GetColumnInfo(&info, column) ? info.m_title : QString();
}

void CObsChartPreviewCtrl::ResetRow()
{
    // Going through zero drops the old row, so the new one is made against the current columns;
    // asking for 1 again would not change the count.
    SetRowCount(0, false);
    SetRowCount(1, false);
    RecalcLayout();
    update();
}

void CObsChartPreviewCtrl::mouseMoveEvent(QMouseEvent* event)
{
    // Tested before the base class handles the move and can alter the resizing state.
    if (m_bResizing)
        PostToParent(WM_OBSPREVIEW_CHANGED, 0, 0);
    CALXGridCtrl::mouseMoveEvent(event);
}
