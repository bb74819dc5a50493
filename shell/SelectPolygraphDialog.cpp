/*
 * Manages the layout files of one kind in the configuration folder. Scan reads the folder into
 * m_entries when the dialog opens, FillList shows the entries that pass IsShown, and EntryOfItem
 * maps a row back to its entry by counting with the same test. Rename, copy and delete start from
 * the selection, act on the file first and update the dialog's own state only after that
 * succeeded. Pointers to entries go stale whenever m_entries loses an element, which
 * CheckStillThere and OnDelete can cause.
 */
#include "shell/SelectPolygraphDialog.h"

#include "acquisition/ConfigPromptSave.h"
#include "components/interfaces/Montage.h"
#include "foundation/CopyPolyDialog.h"
#include "foundation/SettingsAccessors.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "platform/com/ClassRegistry.h"
#include "recording/LayoutCompatibility.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "trends/TrendLayout.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

namespace
{
// The name is appended to the folder path, so a separator in it would lead to another folder. A
// name of blanks is refused, but a valid one is not trimmed.
bool IsValidLayoutName(const std::string& name)
{
    return !Trim(name).empty() && name.find_first_of("/\\") == std::string::npos;
}
} // namespace

// The dialog keeps the registry by reference and the configuration by pointer and owns neither, so
// both must outlive it.
CSelectPolygraphDialog::CSelectPolygraphDialog(CNyxarDoc* document, const CRecordingConfig* configuration,
                                               int mode, const std::string& currentName,
                                               const ClassRegistry& registry, QWidget* parent)
    : CBCGPDialog(IDD, parent), m_strCurrentName(currentName), m_pDoc(document), m_pConfig(configuration),
      m_registry(registry), m_nMode(mode), m_list(new QListWidget), m_compatibleOnly(new QCheckBox)
{
    SetTemplateSize(262, 180);
    SetHelpID(kHelpTopic);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Place(m_list, IDC_LAYOUT_LIST, 7, 7, 190, 148);
    AddPushButton(IDC_RENAME, QStringLiteral("Rename"), 205, 7, 50, 14);
    AddPushButton(IDC_COPY, QStringLiteral("Copy"), 205, 25, 50, 14);
    AddPushButton(IDC_DELETE, QStringLiteral("Delete"), 205, 43, 50, 14);
    AddPushButton(IDCANCEL, QStringLiteral("Close"), 205, 159, 50, 14);
    m_compatibleOnly->setText(QStringLiteral("Show only compatible trace layouts"));
    Place(m_compatibleOnly, IDC_COMPATIBLE_ONLY, 7, 161, 190, 10);
    // The signal clicked, unlike toggled, does not fire for setChecked, so restoring the stored
    // setting in OnInitDialog does not write it back.
    QObject::connect(m_compatibleOnly, &QCheckBox::clicked, this, [this] { OnCompatibleOnlyChanged(); });
    QObject::connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    QObject::connect(m_list, &QListWidget::itemDoubleClicked, this,
                     [this](QListWidgetItem* item)
                     {
                         m_list->clearSelection();
                         item->setSelected(true);
                     });
}

CSelectPolygraphDialog::~CSelectPolygraphDialog() = default;

bool CSelectPolygraphDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    if (m_nMode == kTraceLayouts)
    {
        setWindowTitle(ToQString(LoadString(IDS_MANAGE_TRACE_LAYOUTS)));
        m_bCompatibleOnly = GetUseCompatiblePolygraphs() != 0;
        m_compatibleOnly->setChecked(m_bCompatibleOnly);
    }
    else
    {
        setWindowTitle(ToQString(LoadString(IDS_MANAGE_TREND_LAYOUTS)));
        // m_bCompatibleOnly keeps its false here, so trend layouts are never filtered.
        m_compatibleOnly->setEnabled(false);
    }
    Scan();
    FillList();
    return true;
}

void CSelectPolygraphDialog::OnCommand(int id)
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

void CSelectPolygraphDialog::Scan()
{
    m_entries.clear();
    m_strFolder = FolderText(NormalizeSeparators(GetConfigurationPath()));
    if (m_strFolder.empty())
        return;
    ComPtr<IQvMontage> montage;
    // One montage object serves to load each trace layout in turn; when it cannot be created the
    // list stays empty. Trend layouts need none.
    if (m_nMode == kTraceLayouts && (FAILED(m_registry.CreateInstance(kMontageProgId, &montage)) || !montage))
        return;
    const std::string_view suffix = m_nMode == kTraceLayouts ? kTraceLayoutSuffix : kTrendLayoutSuffix;
    std::error_code error;
    std::filesystem::directory_iterator files(m_strFolder, error);
    for (; !error && files != std::filesystem::directory_iterator(); files.increment(error))
    {
        const std::string name = files->path().filename().string();
        if (!EndsWithNoCase(name, suffix))
            continue;
        const std::string path = m_strFolder + name;
        try
        {
            if (m_nMode == kTraceLayouts)
            {
                // Compatibility is worked out once and kept in the entry, so switching the filter
                // later needs no new scan. A layout that fails to load is left out.
                if (SUCCEEDED(montage->Load(path)))
                    m_entries.emplace_back(path, IsTraceLayoutCompatible(m_pConfig, montage.Get()));
            }
            else if (IsTrendLayoutFile(path))
                m_entries.emplace_back(path, true);
        }
        catch (const ComError&)
        {
            // A file that cannot be examined is not listed.
        }
    }
}

// FillList and EntryOfItem must both use this test; if they differed, a row would map to the wrong
// entry.
bool CSelectPolygraphDialog::IsShown(const CPolyFileInfo& entry) const
{
    return !m_bCompatibleOnly || entry.m_compatible;
}

void CSelectPolygraphDialog::FillList()
{
    m_list->clear();
    for (const CPolyFileInfo& entry : m_entries)
        if (IsShown(entry))
            m_list->addItem(ToQString(entry.m_title));
    UpdateButtons();
}

CPolyFileInfo* CSelectPolygraphDialog::EntryOfItem(int item)
{
    if (item < 0)
        return nullptr;
    // Only shown entries count down. With A and C compatible, B not, and the filter on, row 1 goes
    // to 0 at A, passes B unchanged and stops at C.
    for (CPolyFileInfo& entry : m_entries)
        if (IsShown(entry) && item-- == 0)
            return &entry;
    return nullptr;
}

void CSelectPolygraphDialog::UpdateButtons()
{
    const auto selected = m_list->selectedItems().size();
    GetDlgItem(IDC_RENAME)->setEnabled(selected == 1);
    GetDlgItem(IDC_COPY)->setEnabled(selected == 1);
    GetDlgItem(IDC_DELETE)->setEnabled(selected >= 1);
}

// The -1 makes EntryOfItem return null, which stops OnRename and OnCopy even when they are called
// directly, past the disabled buttons.
int CSelectPolygraphDialog::SingleSelection() const
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    return selected.size() == 1 ? m_list->row(selected.front()) : -1;
}

void CSelectPolygraphDialog::OnCompatibleOnlyChanged()
{
    if (m_nMode != kTraceLayouts)
        return;
    m_bCompatibleOnly = m_compatibleOnly->isChecked();
    SetUseCompatiblePolygraphs(m_bCompatibleOnly);
    FillList();
}

void CSelectPolygraphDialog::ShowMessage(const std::string& text, unsigned captionId, unsigned flags)
{
    ShowMessageBox(this, text, LoadString(captionId), flags);
}

// Checks run from the text to the disk: cancelled, invalid, refused, then file gone. On an empty
// result the caller must not touch the entry again, because CheckStillThere may have erased it
// from m_entries.
std::string CSelectPolygraphDialog::AskName(const CPolyFileInfo& entry, bool rename)
{
    const bool trace = m_nMode == kTraceLayouts;
    const unsigned captionId = rename ? (trace ? IDS_RENAME_TRACE_CAPTION : IDS_RENAME_TREND_CAPTION)
                                      : (trace ? IDS_COPY_TRACE_CAPTION : IDS_COPY_TREND_CAPTION);
    const unsigned promptId = rename ? (trace ? IDS_RENAME_TRACE_PROMPT : IDS_RENAME_TREND_PROMPT)
                                     : (trace ? IDS_COPY_TRACE_PROMPT : IDS_COPY_TREND_PROMPT);
    CCopyPolyDialog dialog(nullptr, this);
    dialog.SetHelpID(kHelpTopic);
    dialog.m_strCaption = ToQString(LoadString(captionId));
    dialog.m_strLabel = ToQString(LoadString(promptId));
    dialog.m_strName = ToQString(entry.m_title);
    if (dialog.DoModal() != IDOK)
        return {};
    const std::string name = FromQString(dialog.m_strName);
    if (!IsValidLayoutName(name))
    {
        ShowMessage(LoadString(IDS_LAYOUT_NAME_INVALID), IDS_LAYOUT_ERROR_CAPTION, MB_ICONERROR);
        return {};
    }
    if (const std::string refusal = SaveNameRefusal(name, LayoutFileName(name)); !refusal.empty())
    {
        ShowMessage(refusal, IDS_LAYOUT_ERROR_CAPTION, MB_ICONERROR);
        return {};
    }
    return CheckStillThere(entry) ? name : std::string();
}

// The file name is built from its parts, never by editing the old path.
std::string CSelectPolygraphDialog::LayoutFileName(const std::string& name) const
{
    return name + std::string(m_nMode == kTraceLayouts ? kTraceLayoutSuffix : kTrendLayoutSuffix);
}

// The path comes back in the spelling found on disk, built as Scan builds its paths, so callers
// can compare it exactly with an entry's path. An unreadable folder gives the same empty result as
// no match.
std::string CSelectPolygraphDialog::FindFileNoCase(const std::string& fileName) const
{
    std::error_code error;
    std::filesystem::directory_iterator files(m_strFolder, error);
    for (; !error && files != std::filesystem::directory_iterator(); files.increment(error))
        if (EqualsNoCase(files->path().filename().string(), fileName))
            return m_strFolder + files->path().filename().string();
    return {};
}

// A file that went away since the list was made is reported and leaves the list.
bool CSelectPolygraphDialog::CheckStillThere(const CPolyFileInfo& entry)
{
    if (FileExists(entry.m_path))
        return true;
    ShowMessage(FormatString(LoadString(IDS_LAYOUT_FILE_GONE).c_str(), entry.m_title.c_str()),
                IDS_LAYOUT_ERROR_CAPTION, MB_ICONERROR);
    // The path is copied because entry refers into m_entries, and erase_if moves elements while
    // the predicate still needs the path.
    const std::string gone = entry.m_path;
    std::erase_if(m_entries, [&](const CPolyFileInfo& e) { return e.m_path == gone; });
    m_bChanged = true;
    FillList();
    return false;
}

void CSelectPolygraphDialog::OnRename()
{
    const int item = SingleSelection();
    CPolyFileInfo* entry = EntryOfItem(item);
    if (!entry)
        return;
    const std::string name = AskName(*entry, true);
    if (name.empty())
        return;
    const std::string fileName = LayoutFileName(name);
    const std::string newPath = m_strFolder + fileName;
    // Layout names are looked up without regard to case, so a name taken in another case is taken; a
    // change of case alone renames the file itself.
    const std::string existing = FindFileNoCase(fileName);
    if (!existing.empty() && existing != entry->m_path)
    {
        ShowMessage(LoadString(IDS_RENAME_TARGET_EXISTS), IDS_LAYOUT_ERROR_CAPTION);
        return;
    }
    if (!MoveFileNoReplace(entry->m_path, newPath))
    {
        ShowMessage(FormatString(LoadString(IDS_RENAME_LAYOUT_FAILED).c_str(), std::strerror(errno)),
                    IDS_LAYOUT_ERROR_CAPTION, MB_ICONERROR);
        return;
    }
    // Compared before the entry is replaced, while m_title is still the old title.
    if (EqualsNoCase(m_strCurrentName, entry->m_title))
        m_strCurrentName = name;
    // The new entry takes the old one's place and its compatibility, as a rename leaves the
    // content alone. Rows keep their order, so one text update is enough.
    m_bChanged = true;
    *entry = CPolyFileInfo(newPath, entry->m_compatible);
    if (QListWidgetItem* shown = m_list->item(item))
        shown->setText(ToQString(entry->m_title));
}

void CSelectPolygraphDialog::OnCopy()
{
    const CPolyFileInfo* entry = EntryOfItem(SingleSelection());
    if (!entry)
        return;
    const std::string name = AskName(*entry, false);
    if (name.empty())
        return;
    const std::string fileName = LayoutFileName(name);
    std::string target = FindFileNoCase(fileName);
    // Copying a layout onto itself, also under another case, ends without a message.
    if (target == entry->m_path)
        return;
    if (!target.empty() && ShowMessageBox(this, LoadString(IDS_FILE_EXISTS_CONTINUE),
                                          LoadString(IDS_WARNING_CAPTION), MB_YESNO) != IDYES)
        return;
    // An existing target keeps its spelling on disk: copying to night when NIGHT exists overwrites
    // NIGHT and makes no second file.
    if (target.empty())
        target = m_strFolder + fileName;
    // Written whole to a temporary file and renamed: a failed copy leaves the target as it was.
    std::string content;
    std::string error;
    // A failed read skips the write, so error holds the reason of the step that failed.
    if (!ReadFileText(entry->m_path, content, &error) || !WriteFileAtomic(target, content, &error))
    {
        ShowMessage(FormatString(LoadString(IDS_COPY_LAYOUT_FAILED).c_str(), error.c_str()),
                    IDS_LAYOUT_ERROR_CAPTION, MB_ICONERROR);
        return;
    }
    m_bChanged = true;
}

void CSelectPolygraphDialog::OnDelete()
{
    std::vector<int> items;
    // Rows are taken from the top until the limit: of 25 selected, the first 20 are deleted and 5
    // stay selected.
    for (int i = 0; i < m_list->count() && static_cast<int>(items.size()) < kMaxDelete; ++i)
        if (m_list->item(i)->isSelected())
            items.push_back(i);
    // Going from the last row to the first keeps the remaining numbers valid: deleting row 1
    // before row 3 would move row 3 to 2.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
    {
        const CPolyFileInfo* entry = EntryOfItem(*it);
        if (!entry)
            continue;
        std::error_code error;
        // A file that is already gone counts as deleted.
        std::filesystem::remove(entry->m_path, error);
        // A failure ends the run: files deleted so far stay deleted, and the selected rows further
        // up are left alone.
        if (error)
        {
            ShowMessage(LoadString(IDS_DELETE_LAYOUT_FAILED), IDS_LAYOUT_ERROR_CAPTION, MB_ICONERROR);
            break;
        }
        // The title has to be read before the entry is erased; afterwards the pointer no longer
        // refers to it.
        if (EqualsNoCase(entry->m_title, m_strCurrentName))
            m_strCurrentName.clear();
        // takeItem hands over ownership, so the item has to be deleted here.
        delete m_list->takeItem(*it);
        m_bChanged = true;
        // The entry goes after its item: the mapping of the earlier items does not change.
        const std::string path = entry->m_path;
        std::erase_if(m_entries, [&](const CPolyFileInfo& e) { return e.m_path == path; });
    }
    UpdateButtons();
}
