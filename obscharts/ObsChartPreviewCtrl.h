#pragma once

#include "grid/ALXGridCtrl.h"

// The template editor's preview: the template's columns as the live chart will show them, over one empty
// row. It starts with the "Time" column. While the person drags a column boundary it tells its parent
// (WM_OBSPREVIEW_CHANGED), so that the template becomes modified.
class CObsChartPreviewCtrl : public CALXGridCtrl
{
public:
    static constexpr int kTimeColumnCtrlId = 400;

    explicit CObsChartPreviewCtrl(QWidget* parent = nullptr);
    ~CObsChartPreviewCtrl() override;

    // Appends the standard "Time" column (150 pixels, an edit cell control with id 400).
    void AppendTimeColumn();
    void RemoveAllColumns() { DeleteAllColumns(); }
    // The column's title; empty outside the columns.
    QString ColumnTitle(int column) const;
    // Makes the single empty data row again after the columns changed.
    void ResetRow();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};
