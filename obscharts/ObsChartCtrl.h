#pragma once

#include "grid/ALXButtonCtrl.h"
#include "grid/ALXGridCtrl.h"

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CChannelInfo;
class CObsChartCtrl;
struct SDataFrame;

// The internal error of the live chart and its bar: sets the shared flag (after which both ignore their
// work) and tells the person once, with the code.
void ReportObsChartError(bool* errorFlag, int code);

// The binding of a live-chart column to a channel: where the channel's value lies in a data frame and how
// it is written (a linear value with its unit, or a stepped value's label).
class CObsChartCtrlHelper
{
public:
    void SetName(const std::string& name) { m_strName = name; }
    void SetType(const std::string& type) { m_strType = type; }
    void SetColumn(int column) { m_nColumn = column; }
    const std::string& GetName() const { return m_strName; }
    const std::string& GetType() const { return m_strType; }
    int GetColumn() const { return m_nColumn; }
    int GetKind() const { return m_nKind; }

    void BindInput(const CChannelInfo& channel);
    // The channel's value in the frame as the column shows it; empty without a value.
    QString FormatValue(const SDataFrame& frame) const;

private:
    std::string m_strName;
    int m_nValueIndex = -1;
    int m_nColumn = -1;
    std::string m_strType;
    QStringList m_stepLabels;
    QString m_strUnit;
    int m_nKind = 0;
};

// The push button over the current cell of the Confirm column. It never reports a change of its own (the
// grid never commits the Confirm column); a press asks the chart to confirm the row, unless the row shows
// "Confirmed" already.
class CConfirmButtonCtrl : public CALXButtonCtrl
{
public:
    explicit CConfirmButtonCtrl(CObsChartCtrl& chart) : m_chart(chart) {}

    bool Create(unsigned style, QWidget* parent, int id) override;
    bool Show(int x, int y, int width, int height) override;
    bool IsModified() const override { return false; }
    void ForwardClick(unsigned flags, int x, int y) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void nextCheckState() override {}
    void paintEvent(QPaintEvent* event) override;

private:
    void RequestConfirm();

    CObsChartCtrl& m_chart;
};

// The live observation chart: the template's columns, then "Confirm" and "Confirmed Time". A row is added
// when one falls due by the template's frequency or when the person inserts one; the columns bound to
// channels take the channels' values, the others what the person types. Confirming a row stamps it and
// hands it to the parent (WM_OBSCHART_ROW 1, row), which stores it in the study; an added row is announced
// the same way (WM_OBSCHART_ROW 2, row).
class CObsChartCtrl : public CALXGridCtrl
{
public:
    static constexpr int kConfirmCtrlId = 800;
    static constexpr int kConfirmWidth = 75;
    static constexpr int kConfirmedTimeWidth = 150;
    static constexpr unsigned kInsertRowCommand = 32958;
    using Clock = std::function<QDateTime()>;

    // `errorFlag` is the owner's; a chart without one keeps its own.
    CObsChartCtrl(QWidget* owner, bool* errorFlag, bool readOnly);
    ~CObsChartCtrl() override;

    // The local time, for tests that fix it.
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime Now() const { return m_clock(); }

    // Makes the Confirm column's button; false when it could not be made.
    virtual bool CreateControls();
    // Rebuilds the chart from a template: every row, cell and binding goes first. Always 1; a template that
    // cannot be read leaves the chart without columns.
    virtual int OpenTemplate(const std::string& path);
    int CreateColumnsFromFile(const std::string& path);
    // Appends the rows a template file saved; 1 when it held any.
    virtual int LoadSavedData(const std::string& path);
    // Writes every bound column's value of the frame into the row; the row is no longer pending.
    virtual void FillRowValues(const SDataFrame& frame, int row);

    void SetScheduleActive(bool active);
    // A new start begins a new schedule: the rows fall due from it.
    void SetStartTime(const QDateTime& start)
    {
        m_scheduleStart = start;
        m_nextDue.reset();
    }
    // 1 when a row fell due (and was added).
    int CheckSchedule();
    bool IsRowPending() const { return m_bRowPending; }
    std::optional<QDateTime> NextDueTime() const { return m_nextDue; }
    int GetFrequency() const { return m_nFrequency; }

    int GetBindingCount() const { return static_cast<int>(m_bindings.size()); }
    // Null for an empty slot.
    CObsChartCtrlHelper* GetBinding(int slot) const;
    void RemoveHelper(int slot);
    bool IsButtonColumn(int column) const;
    QString GetColumnTitle(int column) const;
    QString GetCellText(int column, int row) const;
    // True when the template asks for the tray message rather than the chart.
    bool IsTrayNotify() const { return m_strNotifyMethod != QStringLiteral("NOTIFY_OBSCHART"); }

    void SetCellText(int column, int row, const QString& text);
    int AppendRow();
    // The rows' "Time" columns of the last row take the time, with seconds.
    void SetRowTime(const QDateTime& time);
    // "Insert Row...": a row at the end with the current time, pending, announced to the parent.
    void OnInsertRow();
    // WM_OBSCHART_CONFIRM: confirms the current row.
    LRESULT OnConfirm(WPARAM, LPARAM);

    // CALXGrid.
    void GetCellText(SGridCellText* cell, int column, int row) const override;
    bool CommitCell(int column, int row) override;
    bool DestroyCellCtrl(int column) override;
    bool HasContextMenu() const override { return true; }
    void OnContextMenu(QPoint clientPoint, QPoint screenPoint) override;

    // The row time and the confirmation time as the chart writes them.
    static QString FormatRowTime(const QDateTime& time);
    static QString FormatConfirmedTime(const QDateTime& time);

private:
    void ResetGrid();
    void AdvanceSchedule();
    int ConfirmColumn() const;
    int Key(int column, int row) const { return row * GetColumnCount(-1) + column; }
    bool HasFailed() const { return *m_pErrorFlag; }
    LRESULT OnEditChange(WPARAM, LPARAM);

    QWidget* m_owner;
    int m_nFrequency = 0;
    bool m_bScheduleActive = false;
    std::optional<QDateTime> m_nextDue;
    bool m_bRowPending = false;
    bool m_bReadOnly;
    std::map<int, QString> m_cells;
    QString m_strNotifyMethod;
    bool m_bOwnErrorFlag = false;
    bool* m_pErrorFlag;
    std::vector<std::unique_ptr<CObsChartCtrlHelper>> m_bindings;
    std::unique_ptr<CConfirmButtonCtrl> m_confirmButton;
    std::optional<QDateTime> m_scheduleStart;
    Clock m_clock = [] { return QDateTime::currentDateTime(); };
};
