#pragma once

#include "foundation/BCGPDialog.h"

#include <string>
#include <vector>

class QComboBox;

// The name dialog of "Save Trace Layout...", "Save Trend Layout..." and "Save Observation Chart...":
// an editable list of the names of that kind in the configuration folder.
class CSavePolygraphDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 170;
    static constexpr int IDC_PROMPT = 1107;
    static constexpr int IDC_NAMES = 1185;
    static constexpr unsigned kHelpTopic = 30460;

    enum Mode
    {
        kTraceLayout = 0,
        kTrendLayout = 1,
        kObsChart = 2
    };

    CSavePolygraphDialog(int mode, std::vector<std::string> fileNames, const std::string& currentName,
                         QWidget* parent);
    ~CSavePolygraphDialog() override;

    int m_nMode;
    std::vector<std::string> m_fileNames;
    std::string m_strCurrentName;
    // The combo box's text after OK.
    std::string m_strEnteredName;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    QComboBox* m_names;
};
