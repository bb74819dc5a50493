#pragma once

#include "editor/CalDialogSupport.h"
#include "editor/EditorGrid.h"

#include <string>
#include <vector>

class CChannelCapInfo;

// The steps of a step calibration: each step label with the device's reading for it, one per row.
class CStepGridCalCtrl : public CEditorGrid
{
public:
    static constexpr int IDC_LABEL = 300;
    static constexpr int IDC_READING = 301;

    struct SStepPoint
    {
        std::string m_label;
        float m_reading = 0.0f;
    };

    explicit CStepGridCalCtrl(QWidget* parent = nullptr);
    ~CStepGridCalCtrl() override;

    // One row per label, each with reading 0.
    void LoadLabels(const std::vector<std::string>& labels);
    // The reading of a row; an edit open on that reading shows it too.
    void SetReading(int row, float reading);
    // Every reading back to 0.
    void ClearReadings();
    int GetStepCount() const { return static_cast<int>(m_steps.size()); }
    const std::vector<SStepPoint>& Steps() const { return m_steps; }
    std::vector<float> Readings() const;
    std::vector<std::string> Labels() const;
    static QString FormatReading(float reading);
    void CommitPendingEdit() { EndEdit(false); }

    // Grid callbacks.
    bool CommitCell(int column, int row) override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;
    void OnScrolled() override;
    bool AreColumnsFitted() const { return m_bColumnsFitted; }

protected:
    // Once, when the window is narrower than the two columns, both are narrowed alike to fit it.
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowReadingInEdit(int row, float reading);

    std::vector<SStepPoint> m_steps;
    bool m_bColumnsFitted = false;
};

// Calibrates one step input against the device: for each of the input's step labels the device's reading
// while the input is in that state, taken from the live readings or typed, sent on OK as the override.
class CStepCalDialog : public CCalDialogBase
{
public:
    static constexpr unsigned IDD = 177;
    static constexpr int IDC_GRID = 1078;
    static constexpr int IDC_DELETE_OVERRIDE = 1226;
    static constexpr unsigned kHelpTopic = 30130;

    CStepCalDialog(CChannelCapInfo* input, bool preCalibrated, CNyxarDoc* document, QWidget* parent);
    ~CStepCalDialog() override;

    // CCalNotifier.
    void OnRawValue(float reading) override;
    void OnCalibrationXml(std::string text) override;

    std::string BuildCalibrationXml() const;
    CStepGridCalCtrl& Grid() { return *m_grid; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

private:
    void LayoutAcquireButtons();
    LRESULT OnPointsChanged(WPARAM code, LPARAM);

    CStepGridCalCtrl* m_grid;
};
