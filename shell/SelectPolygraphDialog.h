#pragma once

#include "foundation/BCGPDialog.h"
#include "traces/PolyFileInfo.h"

#include <string>
#include <vector>

class CNyxarDoc;
class CRecordingConfig;
class ClassRegistry;
class QCheckBox;
class QListWidget;

// The layout manager: lists the trace-layout (mode 0) or trend-layout (mode 1) files of the configuration
// folder and renames, copies and deletes them. Trace layouts that do not fit the configuration can be
// hidden. Afterwards the caller reads whether files changed and the current layout's name after them.
class CSelectPolygraphDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 155;
    static constexpr int IDC_LAYOUT_LIST = 1043;
    static constexpr int IDC_RENAME = 1073;
    static constexpr int IDC_DELETE = 1074;
    static constexpr int IDC_COMPATIBLE_ONLY = 1075;
    static constexpr int IDC_COPY = 1076;
    static constexpr unsigned kHelpTopic = 30460;
    static constexpr int kTraceLayouts = 0;
    static constexpr int kTrendLayouts = 1;
    // A delete takes at most this many selected items.
    static constexpr int kMaxDelete = 20;

    // Montage objects come from `registry`; `configuration` may be null (then no trace layout fits).
    CSelectPolygraphDialog(CNyxarDoc* document, const CRecordingConfig* configuration, int mode,
                           const std::string& currentName, const ClassRegistry& registry,
                           QWidget* parent = nullptr);
    ~CSelectPolygraphDialog() override;

    // Out: the current layout's name after renames and deletions; true after any change to the files.
    std::string m_strCurrentName;
    bool m_bChanged = false;

    const std::vector<CPolyFileInfo>& Entries() const { return m_entries; }
    QListWidget* List() const { return m_list; }
    QCheckBox* CompatibleOnlyCheck() const { return m_compatibleOnly; }

    void OnRename();
    void OnCopy();
    void OnDelete();
    void OnCompatibleOnlyChanged();

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;

private:
    void Scan();
    void FillList();
    void UpdateButtons();
    // The entry a list index shows; null outside the list.
    CPolyFileInfo* EntryOfItem(int item);
    bool IsShown(const CPolyFileInfo& entry) const;
    int SingleSelection() const;
    // Asks for the new name of a rename or a copy; empty when the user cancelled, the name was refused or
    // the entry's file has gone.
    std::string AskName(const CPolyFileInfo& entry, bool rename);
    std::string LayoutFileName(const std::string& name) const;
    // The path of a file named `fileName` (ignoring case) in the folder; empty when there is none.
    std::string FindFileNoCase(const std::string& fileName) const;
    bool CheckStillThere(const CPolyFileInfo& entry);
    void ShowMessage(const std::string& text, unsigned captionId, unsigned flags = 0);

    [[maybe_unused]] CNyxarDoc* m_pDoc;
    const CRecordingConfig* m_pConfig;
    const ClassRegistry& m_registry;
    int m_nMode;
    bool m_bCompatibleOnly = false;
    std::string m_strFolder;
    std::vector<CPolyFileInfo> m_entries;
    QListWidget* m_list;
    QCheckBox* m_compatibleOnly;
};
