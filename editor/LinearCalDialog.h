#pragma once

#include "editor/CalibrationXml.h"
#include "editor/CalDialogSupport.h"
#include "editor/EditorGrid.h"

#include <array>
#include <string>
#include <vector>

class CCalGraphCtrl;
class CChannelCapInfo;
class QLabel;

// Codes of WM_CALPOINTS_CHANGED, from a calibration grid to its dialog.
constexpr WPARAM kCalPointsRowsChanged = 1;  // rows added, removed or scrolled: the Acquire buttons follow
constexpr WPARAM kCalPointsValueEdited = 2;  // a value or reading was edited: the curve follows

// The points of a linear calibration: a value in the input's unit and the device's reading for it, at most
// kMaxCalPoints of them, one per row.
class CLinearGridCalCtrl : public CEditorGrid
{
public:
    static constexpr int IDC_VALUE = 400;
    static constexpr int IDC_READING = 401;

    explicit CLinearGridCalCtrl(QWidget* parent = nullptr);
    ~CLinearGridCalCtrl() override;

    // A new point (0, 0) after the last; nothing with kMaxCalPoints.
    void AddPoint();
    // A point read from the device's text; no notification.
    void AppendPoint(float value, float reading);
    void DeleteCurrentPoint();
    // The device's reading for point `index`; an open edit of that reading shows it too.
    void SetReading(int index, float reading);
    void ClearPoints();
    int GetPointCount() const { return static_cast<int>(m_points.size()); }
    SCalPoint GetPoint(int index) const;
    const std::vector<SCalPoint>& Points() const { return m_points; }
    // Ends an edit in progress, keeping what was typed.
    void CommitPendingEdit() { EndEdit(false); }

    // Grid callbacks.
    bool CommitCell(int column, int row) override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;
    void OnScrolled() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void NotifyPointsChanged(WPARAM code);

    std::vector<SCalPoint> m_points;
    bool m_bColumnsFitted = false;
};

// Calibrates one linear input against the device: the device's points, new points taken from its live
// readings, the fitted curve, and on OK the points sent to the device as the input's override.
class CLinearCalDialog : public CCalDialogBase
{
public:
    static constexpr unsigned IDD = 176;
    static constexpr int IDC_ADD_POINT = 1088;
    static constexpr int IDC_DELETE_POINT = 1089;
    static constexpr int IDC_GRID = 1087;
    static constexpr int IDC_UPPER = 1101;
    static constexpr int IDC_LOWER = 1102;
    static constexpr int IDC_CURVE = 1105;
    static constexpr int IDC_LINEAR = 1106; // 1106 + order - 1
    static constexpr int IDC_DELETE_OVERRIDE = 1193;
    static constexpr unsigned kHelpTopic = 30350;

    CLinearCalDialog(CChannelCapInfo* input, bool preCalibrated, CNyxarDoc* document, QWidget* parent);
    ~CLinearCalDialog() override;

    // CCalNotifier.
    void OnRawValue(float reading) override;
    void OnCalibrationXml(std::string text) override;

    std::string BuildCalibrationXml() const;
    bool HasEnoughPoints() const { return m_grid->GetPointCount() >= 2; }
    int GetOrder() const { return m_order; }
    CLinearGridCalCtrl& Grid() { return *m_grid; }
    CCalGraphCtrl& Curve() { return *m_curve; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

private:
    void OnAddPoint();
    void OnDeletePoint();
    void OnDeleteOverride();
    LRESULT OnPointsChanged(WPARAM code, LPARAM);
    void InitControls();
    void FitLimitLabel(QLabel& label, int centreY);
    void UpdateOrderButtons();
    void SelectOrderButton();
    void RefreshCurve();
    void LayoutAcquireButtons();

    int m_order = 1;
    CLinearGridCalCtrl* m_grid;
    CCalGraphCtrl* m_curve;
};
