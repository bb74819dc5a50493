/*
 * Runs the dialog that renames, copies and deletes chart files in the configuration folder, and
 * applies the outcome to the document. Scan reads the folder into m_entries and FillList shows
 * them in the same order, so a list row number doubles as an index into m_entries; each operation
 * relies on that and has to keep the two in step. Rename and copy share AskName and TargetPath for
 * the new name and path. The results are left in m_nChanged and m_strCurrentName, which
 * OnManageObsCharts reads once the dialog has closed.
 */
#include "obscharts/ManageObsChartDlg.h"

#include "acquisition/ConfigPromptSave.h"
#include "foundation/AppServices.h"
#include "foundation/CopyPolyDialog.h"
#include "foundation/SettingsAccessors.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/MainFrame.h"

#include <QListWidget>
#include <QPushButton>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

CManageObsChartDlg::CManageObsChartDlg(const std::string& currentName, QWidget* parent)
    : CBCGPDialog(IDD, parent), m_strCurrentName(currentName), m_list(new QListWidget)
{
    SetTemplateSize(214, 140);
    SetHelpID(kHelpTopic);
    setWindowTitle(ToQString(LoadString(IDS_OBS_MANAGE_CHARTS)));
    // Multiple selection by click, as the charts are picked one by one.
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
    Place(m_list, IDC_LIST, 7, 7, 142, 126);
    AddPushButton(IDC_RENAME, QStringLiteral("Rename"), 157, 7, 50, 14);
    AddPushButton(IDC_COPY, QStringLiteral("Copy"), 157, 25, 50, 14);
    AddPushButton(IDC_DELETE, QStringLiteral("Delete"), 157, 43, 50, 14);
    AddPushButton(IDCANCEL, QStringLiteral("Close"), 157, 119, 50, 14);
    // Connected after the buttons have been added, because UpdateButtons looks up all three and
    // uses the results without a null test.
    QObject::connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
}

CManageObsChartDlg::~CManageObsChartDlg() = default;

// The base class goes first, then the scan, as FillList builds its rows from the entries the scan
// has collected.
bool CManageObsChartDlg::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    Scan();
    FillList();
    return true;
}

void CManageObsChartDlg::OnCommand(int id)
{
    switch (id)
    {
    case IDC_RENAME:
        OnRename();
        break;
    case IDC_COPY:
        OnCopy();
        break;
    case IDC_DELETE:
        OnDelete();
        break;
    default:
        CBCGPDialog::OnCommand(id);
        break;
    }
}

// Rebuilds m_entries from nothing, in whatever order the file system delivers the names. An empty
// folder path or a folder that cannot be opened gives an empty list and no message.
void CManageObsChartDlg::Scan()
{
    m_entries.clear();
    const std::string folder = FolderText(NormalizeSeparators(GetConfigurationPath()));
    if (folder.empty())
        return;
    std::error_code error;
    std::filesystem::directory_iterator files(folder, error);
    // The error_code forms keep the file system calls from throwing; a failure halfway ends the
    // loop, and the entries found until then stay.
    for (; !error && files != std::filesystem::directory_iterator(); files.increment(error))
    {
        const std::string name = files->path().filename().string();
        if (IsObsChartName(name))
            m_entries.emplace_back(JoinPath(folder, name));
    }
}

void CManageObsChartDlg::FillList()
{
    m_list->clear();
    for (const CObsFileInfo& entry : m_entries)
        m_list->addItem(ToQString(entry.GetTitle()));
    // Called directly, so that the buttons are also right for an empty list, where no later
    // selection change might come to set them.
    UpdateButtons();
}

void CManageObsChartDlg::UpdateButtons()
{
    const auto selected = m_list->selectedItems().size();
    GetDlgItem(IDC_RENAME)->setEnabled(selected == 1);
    GetDlgItem(IDC_COPY)->setEnabled(selected == 1);
    GetDlgItem(IDC_DELETE)->setEnabled(selected >= 1);
}

// Gives -1 for no selection as well as for several, so callers need just one test for "not exactly
// one".
int CManageObsChartDlg::SingleSelection() const
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    return selected.size() == 1 ? m_list->row(selected.front()) : -1;
}

// Prompts with the present title filled in, then puts the answer through two checks: no path
// separators, and whatever SaveNameRefusal objects to. A refusal is shown here and comes back as
// an empty string, the same as a cancel, so callers stop on empty without a message of their own.
std::string CManageObsChartDlg::AskName(const CObsFileInfo& entry, unsigned captionId)
{
    CCopyPolyDialog dialog(nullptr, this);
    dialog.SetHelpID(kHelpTopic);
    dialog.m_strLabel = ToQString(LoadString(IDS_OBS_NEW_CHART_NAME));
    dialog.m_strCaption = ToQString(LoadString(captionId));
    dialog.m_strName = ToQString(entry.GetTitle());
    if (dialog.DoModal() != IDOK)
        return {};
    const std::string name = FromQString(dialog.m_strName);
    // A name is a file name in the folder, never a way into another folder.
    if (name.find_first_of("/\\") != std::string::npos)
    {
        ShowMessageBox(this, LoadString(IDS_OBS_NAME_INVALID), LoadString(IDS_LAYOUT_ERROR_CAPTION), MB_OK);
        return {};
    }
    // The check gets the complete file name next to the typed one, since the extensions that
    // TargetPath adds are part of what lands on disk.
    if (const std::string refusal = SaveNameRefusal(name, FileNamePart(TargetPath(entry, name)));
        !refusal.empty())
    {
        ShowMessageBox(this, refusal, LoadString(IDS_LAYOUT_ERROR_CAPTION), MB_OK);
        return {};
    }
    return name;
}

// Cuts the title off the front of the file name and keeps the rest. With the title Night and the
// file Night.obs.xml, substr(5) leaves .obs.xml, so the name Day becomes Day.obs.xml in the same
// folder. This needs the title to be the beginning of the file name; the min keeps substr from
// throwing when the title is the longer of the two, and then no extension is added.
std::string CManageObsChartDlg::TargetPath(const CObsFileInfo& entry, const std::string& name)
{
    const std::string& fileName = entry.GetFileName();
    return FolderPart(entry.GetPath()) + name + fileName.substr(std::min(entry.GetTitle().size(), fileName.size()));
}

void CManageObsChartDlg::OnRename()
{
    const int item = SingleSelection();
    if (item < 0 || item >= static_cast<int>(m_entries.size()))
        return;
    CObsFileInfo& entry = m_entries[static_cast<std::size_t>(item)];
    const std::string name = AskName(entry, IDS_OBS_RENAME_CHART);
    if (name.empty())
        return;
    const std::string newPath = TargetPath(entry, name);
    // Confirming the prompt with the old name unchanged also ends here, because the target is then
    // the chart's own file.
    if (FileExists(newPath))
    {
        ShowMessageBox(this, LoadString(IDS_RENAME_TARGET_EXISTS), LoadString(IDS_LAYOUT_ERROR_CAPTION), MB_OK);
        return;
    }
    // The move itself never replaces a file that appeared meanwhile.
    if (!MoveFileNoReplace(entry.GetPath(), newPath))
    {
        const std::string reason = std::strerror(errno);
        ShowMessageBox(this, errno == EEXIST ? LoadString(IDS_RENAME_TARGET_EXISTS)
                                             : FormatString(LoadString(IDS_OBS_RENAME_FAILED).c_str(), reason.c_str()),
                       LoadString(IDS_LAYOUT_ERROR_CAPTION), MB_OK);
        return;
    }
    // Must come before entry.Set, which replaces the title this comparison needs.
    if (m_strCurrentName == entry.GetTitle())
        m_strCurrentName = name;
    m_nChanged = 1;
    entry.Set(FileNamePart(newPath), name, newPath);
    // The item renamed is the one selected: two charts may differ in case alone.
    if (QListWidgetItem* shown = m_list->item(item))
        shown->setText(ToQString(name));
}

// Unlike a rename, a copy may replace an existing file once the person agrees. Neither m_entries
// nor the list gains a row for the new file; it is picked up by the next scan of the folder.
void CManageObsChartDlg::OnCopy()
{
    const int item = SingleSelection();
    if (item < 0 || item >= static_cast<int>(m_entries.size()))
        return;
    const CObsFileInfo entry = m_entries[static_cast<std::size_t>(item)];
    const std::string name = AskName(entry, IDS_OBS_COPY_CHART);
    if (name.empty())
        return;
    const std::string target = TargetPath(entry, name);
    if (FileExists(target) && ShowMessageBox(this, LoadString(IDS_FILE_EXISTS_CONTINUE),
                                             LoadString(IDS_WARNING_CAPTION), MB_YESNO) != IDYES)
        return;
    // Set ahead of the write, so the caller rescans the folder even when the copy fails.
    m_nChanged = 1;
    // Written whole and then renamed over the target: a failed copy leaves the target as it was.
    std::string content;
    std::string error;
    // A failed read short-circuits the write, so the target is never written from partial content;
    // both calls leave their reason in the same error text.
    if (!ReadFileText(entry.GetPath(), content, &error) || !WriteFileAtomic(target, content, &error))
        ShowMessageBox(this, FormatString(LoadString(IDS_OBS_COPY_FAILED).c_str(), error.c_str()),
                       LoadString(IDS_LAYOUT_ERROR_CAPTION), MB_OK);
}

// Collects the selected rows from the top down to the limit, then deletes them from the bottom up.
// With 25 charts selected, the upper 20 are taken and the other 5 stay in the list. With rows 1
// and 3 selected, erasing 3 first leaves row 1 still pointing at its own entry.
void CManageObsChartDlg::OnDelete()
{
    std::vector<int> items;
    for (int i = 0; i < m_list->count() && static_cast<int>(items.size()) < kMaxDelete; ++i)
        if (m_list->item(i)->isSelected())
            items.push_back(i);
    // From the highest: the lower items keep their places while the higher ones go.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
    {
        const int item = *it;
        if (item >= static_cast<int>(m_entries.size()))
            continue;
        const CObsFileInfo& entry = m_entries[static_cast<std::size_t>(item)];
        // Guards the pairing of row and entry: a file is removed only if the row's text is the
        // title of the entry at that index.
        if (FromQString(m_list->item(item)->text()) != entry.GetTitle())
            continue;
        if (::unlink(entry.GetPath().c_str()) != 0)
        {
            ShowMessageBox(AppServices().ActiveWindow(), LoadString(IDS_OBS_DELETE_FAILED), AppServices().AppName(),
                           MB_OK);
            // The first failure ends the run. Charts deleted before it stay deleted, and the
            // remaining ones keep both file and row.
            break;
        }
        // Has to precede the erase, after which the entry reference is no longer valid.
        if (m_strCurrentName == entry.GetTitle())
            m_strCurrentName.clear();
        m_entries.erase(m_entries.begin() + item);
        // takeItem passes ownership of the item to the caller, so it is deleted here.
        delete m_list->takeItem(item);
        m_nChanged = 1;
    }
}

void OnManageObsCharts(CMainFrame& frame)
{
    CNyxarDoc* document = frame.GetDocument();
    if (!document)
        return;
    const std::string current = document->GetObsChartName();
    CManageObsChartDlg dialog(current, &frame);
    dialog.DoModal();
    if (dialog.m_nChanged != 1)
        return;
    document->ScanDisplayFiles(false, false, true);
    // A rename of the current chart leaves its new name here and a deletion leaves an empty one;
    // changes to other charts leave the two equal, and the document's setting is not touched.
    if (dialog.m_strCurrentName != current)
        document->SetObsChartName(dialog.m_strCurrentName, false);
    frame.FillObsChartCombo();
}
