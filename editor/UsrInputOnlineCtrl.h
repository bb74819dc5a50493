#pragma once

#include "editor/EditorGrid.h"
#include "editor/UsrInpSetting.h"
#include "platform/Window.h"

#include <cstdint>
#include <string>
#include <vector>

class CALXEditCtrl;

// WM_USERINPUT_HELD: a number typed outside its input's limits, and what was stored in its place.
struct SUserInputHeld final : MessagePayload
{
    SUserInputHeld(std::string name, std::string typed, std::string stored)
        : m_name(std::move(name)), m_typed(std::move(typed)), m_stored(std::move(stored))
    {
    }
    std::string m_name;
    std::string m_typed;
    std::string m_stored;
};

// The grid in which the technician enters the current value of each user input during a recording: a
// drop-down list of labels for a Step input, a text box for an Upper/Lower one. Every entered change is
// reported to the owner window at once (WM_USERINPUT_VALUE, wParam the row), and every input again when
// 4 s passed without a change or report, checked once a second. A number typed outside its input's limits
// is stored as the limit, and the owner is told so (WM_USERINPUT_HELD).
class CUsrInputOnlineCtrl : public CEditorGrid
{
public:
    static constexpr int IDC_NAME = 150;
    static constexpr int IDC_VALUE = 151;
    static constexpr int IDC_VALUE_TEXT = 152;
    static constexpr UINT_PTR kReportTimer = 1;
    static constexpr UINT kReportTimerMs = 1000;

    explicit CUsrInputOnlineCtrl(HWND owner, QWidget* parent = nullptr);
    ~CUsrInputOnlineCtrl() override;

    // Reads the USERINPUTS section of a configuration file: false, with no rows, when the file does not
    // load.
    bool LoadFromXml(const std::string& path);
    // The value of a row (the step index for a Step input) and its input's id; id -1 and 0 outside the rows.
    float GetValue(int row, std::int32_t& id) const;
    // The first input with the id takes the last value of the series; an empty series changes nothing.
    void SetValueById(std::int32_t id, const std::vector<double>& values);
    int RowCount() const { return static_cast<int>(m_inputs.size()); }

    // Posts the reports that are due; the timer calls it once a second.
    void ReportDueInputs();

    // Grid callbacks.
    CALXCellCtrl* CreateCellCtrl(int column, int row, unsigned style, int id) override;
    void LoadCellCtrl(int column, int row, CALXCellCtrl* control) override;
    CALXCellCtrl* GetCellCtrl(int column, int row) const override;
    bool CommitCell(int column, int row) override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;

protected:
    void OnTimer(UINT_PTR id) override;

private:
    CUsrInpSetting* Input(int row) const;
    void Report(int row);

    HWND m_owner;
    UserInputList m_inputs;
    CALXEditCtrl* m_pValueText = nullptr;
};
