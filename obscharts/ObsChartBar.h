#pragma once

#include "obscharts/ObsChartDocument.h"
#include "shell/DockingBar.h"

#include <string>

class CObsChartCtrl;
class QTimer;
struct SDataFrame;

// The docking bar of the live observation chart. It reads the chart the loaded configuration names, binds
// the chart's columns to the configuration's channels, stores every confirmed row in the running study,
// and asks the main frame to show the chart or a tray message when a new row waits.
class CObsChartBar : public CDockingBar
{
public:
    static constexpr unsigned kHelpTopic = 40130;

    // Without a resolver the bar reads the program's document.
    CObsChartBar(int controlId, const std::string& caption, QSize initialSize,
                 ObsChartDocumentResolver resolver = {});
    ~CObsChartBar() override;

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override;

    // Fills the row that waits for its values from a data frame.
    void FillPendingRow(const SDataFrame& frame);
    // 0 once the chart has failed, else 1: adds a row when one fell due.
    int OnScheduleTick();
    // While a study records, rows fall due from its start and the schedule is checked every second.
    void SetRecording(bool recording);
    bool IsScheduleTicking() const;
    static constexpr int kScheduleTickMs = 1000;
    void BindColumns();
    void UpdateCaption();

    CObsChartCtrl* Chart() const { return m_chart; }
    int PendingRow() const { return m_nPendingRow; }
    bool HasFailed() const { return m_bError; }
    // WM_OBSCHART_ROW from the chart.
    LRESULT OnObsChartRow(WPARAM wParam, LPARAM lParam);

protected:
    bool OnCreate() override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void WidenToColumns();
    void StoreRow(int row);

    ObsChartDocumentResolver m_resolver;
    QTimer* m_scheduleTimer = nullptr;
    CObsChartCtrl* m_chart = nullptr;
    IObsChartDocument* m_document = nullptr;
    int m_nPendingRow = -1;
    bool m_bError = false;
};
