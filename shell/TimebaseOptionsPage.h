#pragma once

#include "foundation/BCGPPropertyPage.h"
#include "grid/ALXGridCtrl.h"
#include "res/FrameMessages.h"
#include "shell/TimebaseInfo.h"

#include <memory>
#include <vector>

struct SOptionsContext;

// The timebase grid: one row per display timebase with its minor interval and minors per major, each
// chosen from a drop-down list. A new minor interval that no longer offers the row's minors per major
// resets it to 1.
class CTimebaseCtrl : public CALXGridCtrl
{
public:
    enum ColumnId
    {
        IDC_TIMEBASE = 500,
        IDC_MINOR = 501,
        IDC_MAJOR = 502
    };

    explicit CTimebaseCtrl(QWidget* parent = nullptr);
    ~CTimebaseCtrl() override;

    // Rebuilds the 15 records from the built-in table and the stored settings, one row each.
    void Fill();
    bool IsTimebaseModified(int seconds) const;
    int GetMinorInterval(int seconds) const;
    int GetMinorsPerMajor(int seconds) const;
    // The record of a row; null outside the table.
    CTimebaseInfo* Record(int row) const;

    // What choosing entry `position` of the current cell's list does (the WM_CELLCTRL_SELCHANGE work).
    void OnSelectionChange();

    void LoadCellCtrl(int column, int row, CALXCellCtrl* control) override;
    bool CommitCell(int column, int row) override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const CTimebaseInfo* Find(int seconds) const;
    void FitColumnsOnce();

    std::vector<std::unique_ptr<CTimebaseInfo>> m_records;
    bool m_bColumnsFitted = false;
};

// "Timebase Options": the grid of the timebases; OK stores the timebases the person changed, at once.
class CTimebaseOptionsPage : public CBCGPPropertyPage
{
public:
    static constexpr unsigned IDD = 451;
    static constexpr unsigned kHelpTopic = 32190;
    static constexpr int IDC_GRID = 1200;

    explicit CTimebaseOptionsPage(SOptionsContext& context);

    bool OnApply() override;
    void OnOK() override;
    CTimebaseCtrl& Grid() { return m_grid; }

protected:
    bool OnInitDialog() override;

private:
    SOptionsContext& m_context;
    CTimebaseCtrl m_grid;
};
