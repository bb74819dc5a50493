#pragma once

#include "foundation/BCGPDialog.h"
#include "shell/NyxarDoc.h"

#include <string>
#include <vector>

class CMainFrame;
class QListWidget;

// "Manage Observation Charts": lists the chart templates of the configuration folder and renames, copies
// and deletes their files. Afterwards the caller reads whether the folder changed and the current chart's
// name as renames and deletions left it.
class CManageObsChartDlg : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 197;
    static constexpr int IDC_LIST = 1200;
    static constexpr int IDC_RENAME = 1201;
    static constexpr int IDC_COPY = 1202;
    static constexpr int IDC_DELETE = 1203;
    static constexpr unsigned kHelpTopic = 40130;
    // A delete takes at most this many selected charts.
    static constexpr int kMaxDelete = 20;

    CManageObsChartDlg(const std::string& currentName, QWidget* parent = nullptr);
    ~CManageObsChartDlg() override;

    // Out: the current chart's name; 1 once files of the folder were changed.
    std::string m_strCurrentName;
    int m_nChanged = 0;

    const std::vector<CObsFileInfo>& Entries() const { return m_entries; }
    QListWidget* List() const { return m_list; }

    void OnRename();
    void OnCopy();
    void OnDelete();

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;

private:
    void Scan();
    void FillList();
    void UpdateButtons();
    int SingleSelection() const;
    // The new name for a copy or rename of an entry; empty when the person cancelled or the name was refused.
    std::string AskName(const CObsFileInfo& entry, unsigned captionId);
    // The path of a chart renamed or copied to `name`: the entry's folder, the name and the extensions of
    // the entry's file name.
    static std::string TargetPath(const CObsFileInfo& entry, const std::string& name);

    std::vector<CObsFileInfo> m_entries;
    QListWidget* m_list;
};

// The frame's "Manage Observation Charts": runs the manager over the document's current chart; when files
// changed, rescans the folder, takes the chart's new name and refills the chart combo box.
void OnManageObsCharts(CMainFrame& frame);
