/*
 * Saves the configuration and the three display files, with the bars doing the writing and the
 * document supplying names and paths. The bars' modified flags decide what needs saving;
 * PromptSaveModified and SaveAllFiles repeat prompt, disk check and writing until nothing fails or
 * the user cancels. Writes go through WriteKind, and a successful one records the file's stamp,
 * against which the next save checks for changes made elsewhere. A kind that fails is marked
 * modified again so that the next pass offers it.
 */
#include "shell/FileSaver.h"

#include "foundation/AppServices.h"
#include "platform/FileNames.h"
#include "platform/Files.h"
#include "platform/ModalService.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/TextUtil.h"
#include "platform/com/ClassRegistry.h"
#include "res/BroadcastCodes.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/SaveErrorDialog.h"
#include "shell/SavePolygraphDialog.h"

#include <vector>

namespace
{
// These indexes address the name arrays, kExtensions and ConfigFileBit alike, so the order here
// and in CurrentNames must stay the same.
constexpr int kConfiguration = 0;
constexpr int kTraceLayout = 1;
constexpr int kTrendLayout = 2;
constexpr int kObsChart = 3;
// Indexed by kind: kTrendLayout is 2 and gives ".tnd.xml".
constexpr std::array<const char*, kConfigFileKindCount> kExtensions = {".xml", ".pol.xml", ".tnd.xml",
                                                                       ".obs.xml"};
// The order in which chosen kinds are saved: the display files first, the configuration last.
constexpr std::array<int, kConfigFileKindCount> kChosenOrder = {kTraceLayout, kTrendLayout, kObsChart,
                                                                kConfiguration};

// With computeOnly true this just answers the path; with false it also makes the name the
// document's current one. An index outside the first three kinds is treated as the observation
// chart.
std::string ComputePath(ISaveDocument& document, int index, const std::string& name, bool computeOnly)
{
    switch (index)
    {
    case kConfiguration:
        return document.MakeConfigurationPath(name, computeOnly);
    case kTraceLayout:
        return document.SetTraceLayoutName(name, computeOnly);
    case kTrendLayout:
        return document.SetTrendLayoutName(name, computeOnly);
    default:
        return document.SetObsChartName(name, computeOnly);
    }
}

std::string CurrentPath(const ISaveDocument& document, int index)
{
    switch (index)
    {
    case kConfiguration:
        return document.GetConfigurationPath();
    case kTraceLayout:
        return document.GetTraceLayoutPath();
    case kTrendLayout:
        return document.GetTrendLayoutPath();
    default:
        return document.GetObsChartPath();
    }
}
} // namespace

CFileSaver::CFileSaver(ISaveFrame& frame, IConfigSectionSource& sections, const ClassRegistry& registry)
    : m_frame(frame), m_registry(registry), m_configWriter(sections)
{
}

bool CFileSaver::IsConfigurationModified()
{
    return m_configWriter.IsConfigurationModified();
}

// One modified pane settles the answer. The meter list is stored in the same file, so its flag
// counts too, and a bar that does not exist counts as unmodified.
bool CFileSaver::IsTraceLayoutModified()
{
    for (int pane = 0; pane < m_frame.GetTracePaneCount(); ++pane)
        if (ITracePaneWriter* writer = m_frame.GetTracePaneWriter(pane); writer && writer->IsPaneModified())
            return true;
    IMeterListWriter* meters = m_frame.GetMeterListWriter();
    return meters && meters->IsMeterListModified();
}

bool CFileSaver::IsTrendLayoutModified()
{
    IDisplayFileWriter* writer = m_frame.GetTrendLayoutWriter();
    return writer && writer->IsDisplayFileModified();
}

bool CFileSaver::IsObsChartModified()
{
    IDisplayFileWriter* writer = m_frame.GetObsChartWriter();
    return writer && writer->IsDisplayFileModified();
}

bool CFileSaver::IsAnyFileModified()
{
    return IsConfigurationModified() || IsTraceLayoutModified() || IsTrendLayoutModified() ||
           IsObsChartModified();
}

// The bits match ConfigFileBit of the kind indexes: with the configuration and the trend layout
// modified, the result holds those two bits and zero means nothing to save.
int CFileSaver::ModifiedMask()
{
    return (IsConfigurationModified() ? CONFIG_FILE_CONFIGURATION : 0) |
           (IsTraceLayoutModified() ? CONFIG_FILE_TRACE_LAYOUT : 0) |
           (IsTrendLayoutModified() ? CONFIG_FILE_TREND_LAYOUT : 0) |
           (IsObsChartModified() ? CONFIG_FILE_OBS_CHART : 0);
}

// Listed in kind index order, because callers read names[index].
CFileSaver::KindNames CFileSaver::CurrentNames() const
{
    return {m_document->GetConfigurationName(), m_document->GetTraceLayoutName(),
            m_document->GetTrendLayoutName(), m_document->GetObsChartName()};
}

// Leaves the document's name for the kind alone; callers set it through ComputePath after a
// successful write.
bool CFileSaver::WriteKind(int index, const std::string& path)
{
    switch (index)
    {
    case kConfiguration:
        return WriteConfigurationFile(path);
    case kTraceLayout:
        return SaveTraceLayout(path);
    case kTrendLayout:
        return SaveTrendLayout(path);
    default:
        return SaveObsChart(path);
    }
}

// The stamp is taken after the write, so it describes the new content. After a failed write the
// earlier stamp stays, and a change made by others is still noticed.
bool CFileSaver::Written(const std::string& path, bool written)
{
    if (written && m_document)
        m_document->SetKnownVersion(path, StampFile(path));
    return written;
}

// Asks about one file at a time, before anything is written. No accepts the overwrite and goes on
// to the next file; Yes or Cancel ends the questions for the whole set. With two changed files, No
// to the first and Yes to the second returns AnotherName, and neither file has been touched.
CFileSaver::ChangedFiles CFileSaver::AskAboutChangedFiles(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
    {
        const FileStamp known = m_document->GetKnownVersion(path);
        const FileStamp now = StampFile(path);
        // A file the document never read or wrote, or one that is gone, holds nothing to lose.
        if (!known.exists || !now.exists || known.SameContent(now))
            continue;
        switch (ShowMessageBox(m_frame.GetSaveOwner(),
                               FormatString(LoadString(IDS_FILE_CHANGED_ON_DISK).c_str(), path.c_str()),
                               AppServices().AppName(), MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON1))
        {
        case IDYES:
            return ChangedFiles::AnotherName;
        case IDNO:
            break;
        default:
            return ChangedFiles::Cancel;
        }
    }
    return ChangedFiles::Write;
}

// Runs the disk check first and goes on to the configuration's unwritable values just when writing
// is still intended and the configuration is among the kinds in the mask.
CFileSaver::ChangedFiles CFileSaver::AskBeforeWriting(const std::vector<std::string>& paths, int mask)
{
    const ChangedFiles changed = AskAboutChangedFiles(paths);
    if (changed != ChangedFiles::Write || !(mask & CONFIG_FILE_CONFIGURATION))
        return changed;
    const std::vector<std::string> values = m_configWriter.ValuesNotWritten();
    if (values.empty())
        return changed;
    std::string text = LoadString(IDS_SAVE_VALUES_NOT_WRITTEN);
    for (const std::string& value : values)
        text += "\n" + value;
    text += "\n\n" + LoadString(IDS_SAVE_WITHOUT_THEM);
    // OK returns `changed`, which can only be Write at this point; any other answer cancels the
    // whole save, display files included.
    return ShowMessageBox(m_frame.GetSaveOwner(), text, AppServices().AppName(),
                          MB_OKCANCEL | MB_ICONWARNING) == IDOK
               ? changed
               : ChangedFiles::Cancel;
}

// Lists the kinds in saving order, not in index order. ChosenPaths and SaveChosen both use it, so
// the paths checked on disk are the ones written.
std::vector<std::pair<int, std::string>> CFileSaver::ChosenNames(const CConfigPromptSave& prompt) const
{
    std::vector<std::pair<int, std::string>> chosen;
    for (const int index : kChosenOrder)
    {
        if (!(prompt.m_nFileMask & ConfigFileBit(index)))
            continue;
        // A copy, as the prompt stays unchanged. For the configuration "Night.xml" is cut from
        // nine characters to five, "Night", and the suffix added later gives "Night.xml" again.
        // The comparison minds letter case.
        std::string name = prompt.m_strNames[index];
        // The prompt asked about the configuration file under a typed ".xml" ending as it stands; the file
        // written must be that one, not one with the ending doubled.
        if (index == kConfiguration && name.ends_with(kExtensions[kConfiguration]))
            name.resize(name.size() - 4);
        chosen.emplace_back(index, std::move(name));
    }
    return chosen;
}

// Paths are computed without making the names current, so cancelling the questions that follow
// leaves the document as it was.
std::vector<std::string> CFileSaver::ChosenPaths(const CConfigPromptSave& prompt) const
{
    std::vector<std::string> paths;
    for (const auto& [index, name] : ChosenNames(prompt))
        paths.push_back(ComputePath(*m_document, index, name, true));
    return paths;
}

void CFileSaver::MarkModifiedAgain(int index)
{
    switch (index)
    {
    case kConfiguration:
        // The sections keep their own flags when the file is not written; this only makes sure.
        if (IConfigSectionWriter* channels =
                m_configWriter.Sections().GetSectionWriter(ConfigSection::Channels))
            channels->SetSectionModified(true);
        break;
    case kTraceLayout:
        // Marking the first pane is enough, since one modified pane makes the whole trace layout
        // count as modified.
        if (m_frame.GetTracePaneCount() > 0)
            if (ITracePaneWriter* pane = m_frame.GetTracePaneWriter(0))
                pane->SetPaneModified(true);
        break;
    case kTrendLayout:
        if (IDisplayFileWriter* writer = m_frame.GetTrendLayoutWriter())
            writer->SetDisplayFileModified(true);
        break;
    default:
        if (IDisplayFileWriter* writer = m_frame.GetObsChartWriter())
            writer->SetDisplayFileModified(true);
        break;
    }
}

// Keeps the full file name for the error dialog: a trend layout "Night" is recorded as
// "Night.tnd.xml".
void CFileSaver::RecordFailure(Failures& failures, int index, const std::string& name)
{
    failures.mask |= ConfigFileBit(index);
    failures.names[index] = name + kExtensions[index];
    MarkModifiedAgain(index);
}

// Writes the chosen kinds one after another; a failure is recorded and does not stop the rest. The
// result holds the display kinds saved, without the configuration, which has no list or combo box
// to refresh.
int CFileSaver::SaveChosen(const CConfigPromptSave& prompt, Failures& failures)
{
    int savedDisplayKinds = 0;
    for (const auto& [index, name] : ChosenNames(prompt))
    {
        if (WriteKind(index, ComputePath(*m_document, index, name, true)))
        {
            // The name becomes current only after its file was written. As the configuration comes
            // last, the document already carries the new display names when it is written.
            ComputePath(*m_document, index, name, false);
            if (index != kConfiguration)
                savedDisplayKinds |= ConfigFileBit(index);
        }
        else
            RecordFailure(failures, index, name);
    }
    return savedDisplayKinds;
}

// A missing folder is named first as the likely cause; the list of failed files follows in either
// case.
void CFileSaver::ShowFailures(const Failures& failures)
{
    const std::string folder = FolderText(m_document->GetConfigurationFolder());
    if (!folder.empty() && !FolderExists(folder))
        ShowMessage(ReplaceAll(LoadString(IDS_SAVE_FOLDER_MISSING), "%s", folder), AppServices().AppName(),
                    MB_OK | MB_ICONEXCLAMATION);
    CSaveErrorDialog dialog(failures.mask, failures.names, m_frame.GetSaveOwner());
    dialog.DoModal();
}

// True means the caller may go on, not that everything was saved: a kind left out of the prompt's
// mask is not written and does not hold up the result. False comes from a cancelled prompt or
// question. The display lists are not refreshed here, unlike in SaveAllFiles.
bool CFileSaver::PromptSaveModified()
{
    if (!m_document)
        return true;
    for (;;)
    {
        // Read afresh in each pass, so that a retry offers what is still modified under the names
        // now current.
        const int mask = ModifiedMask();
        if (mask == 0)
            return true;
        const KindNames names = CurrentNames();
        CConfigPromptSave prompt(mask, names[0], names[1], names[2], names[3],
                                 FolderText(m_document->GetConfigurationFolder()), false,
                                 m_frame.GetSaveOwner());
        if (prompt.DoModal() != IDOK)
            return false;
        const ChangedFiles changed = AskBeforeWriting(ChosenPaths(prompt), prompt.m_nFileMask);
        if (changed == ChangedFiles::Cancel)
            return false;
        if (changed == ChangedFiles::AnotherName)
            continue;
        Failures failures;
        SaveChosen(prompt, failures);
        if (failures.mask == 0)
            return true;
        ShowFailures(failures);
    }
}

// Writes modified files straight to their current paths when it can, and goes through the prompt
// when forced, after a failure or when a name is missing.
void CFileSaver::SaveAllFiles(bool forcePrompt)
{
    if (!m_document)
        return;
    Failures failures;
    int savedDisplayKinds = 0;
    for (;;)
    {
        const int mask = ModifiedMask();
        const KindNames names = CurrentNames();
        bool ask = forcePrompt || failures.mask != 0;
        // A missing name matters just for a modified kind: a changed trend layout without a name
        // brings up the prompt, an unchanged one does not.
        for (int index = 0; index < kConfigFileKindCount && !ask; ++index)
            ask = (mask & ConfigFileBit(index)) && names[index].empty();
        if (!ask)
        {
            // With nothing modified the list stays empty, no question is asked, nothing is written
            // and the loop ends.
            std::vector<std::string> paths;
            for (int index = 0; index < kConfigFileKindCount; ++index)
                if (mask & ConfigFileBit(index))
                    paths.push_back(CurrentPath(*m_document, index));
            const ChangedFiles changed = AskBeforeWriting(paths, mask);
            if (changed == ChangedFiles::Cancel)
                break;
            if (changed == ChangedFiles::AnotherName)
            {
                // Sends this and later passes to the prompt, where another name can be typed.
                forcePrompt = true;
                continue;
            }
            failures = {};
            // Here the kinds go in index order, the configuration first; no names change on this
            // route, so the order chosen for the prompt is not needed.
            for (int index = 0; index < kConfigFileKindCount; ++index)
                if ((mask & ConfigFileBit(index)) && !WriteKind(index, CurrentPath(*m_document, index)))
                    RecordFailure(failures, index, names[index]);
        }
        else
        {
            CConfigPromptSave prompt(mask, names[0], names[1], names[2], names[3],
                                     FolderText(m_document->GetConfigurationFolder()), true,
                                     m_frame.GetSaveOwner());
            if (prompt.DoModal() != IDOK)
                break; // what earlier passes saved is still announced below
            const ChangedFiles changed = AskBeforeWriting(ChosenPaths(prompt), prompt.m_nFileMask);
            if (changed == ChangedFiles::Cancel)
                break;
            if (changed == ChangedFiles::AnotherName)
            {
                forcePrompt = true;
                continue;
            }
            // Forgets the previous pass's failures; otherwise a kind saved this time would still
            // count as failed and the loop would not end.
            failures = {};
            // Gathered over the passes: if the trend layout is saved in the first and the chart in
            // the second, both are announced.
            savedDisplayKinds |= SaveChosen(prompt, failures);
        }
        if (failures.mask == 0)
            break;
        ShowFailures(failures);
    }
    if (savedDisplayKinds != 0)
        AnnounceSavedDisplayFiles(savedDisplayKinds);
}

// The order matters: the scan renews the document's lists, the combo boxes are filled from those
// lists, and the broadcast comes last so that its receivers find both up to date.
void CFileSaver::AnnounceSavedDisplayFiles(int kinds)
{
    m_document->ScanDisplayFiles((kinds & CONFIG_FILE_TRACE_LAYOUT) != 0,
                                 (kinds & CONFIG_FILE_TREND_LAYOUT) != 0,
                                 (kinds & CONFIG_FILE_OBS_CHART) != 0);
    for (const int kind : {CONFIG_FILE_TRACE_LAYOUT, CONFIG_FILE_TREND_LAYOUT, CONFIG_FILE_OBS_CHART})
        if (kinds & kind)
            m_frame.RefillDisplayCombo(kind);
    m_document->Broadcast(DN_FILES_SAVED, 0);
}

bool CFileSaver::WriteConfigurationFile(const std::string& path)
{
    if (!m_document)
        return false;
    return Written(path, m_configWriter.Write(path, m_document->GetDriverName()));
}

// Takes a snapshot of the flags before BuildMontage, which clears them as a side effect. A pane
// without a writer is noted as unmodified.
CFileSaver::LayoutFlags CFileSaver::ReadLayoutFlags()
{
    LayoutFlags flags;
    flags.panes.resize(static_cast<std::size_t>(m_frame.GetTracePaneCount()));
    for (std::size_t pane = 0; pane < flags.panes.size(); ++pane)
        if (ITracePaneWriter* writer = m_frame.GetTracePaneWriter(static_cast<int>(pane)))
            flags.panes[pane] = writer->IsPaneModified();
    IMeterListWriter* meters = m_frame.GetMeterListWriter();
    flags.meters = meters && meters->IsMeterListModified();
    return flags;
}

// Sets the flags in both directions, so a pane that was unmodified at the snapshot becomes
// unmodified again.
void CFileSaver::RestoreLayoutFlags(const LayoutFlags& flags)
{
    for (std::size_t pane = 0; pane < flags.panes.size(); ++pane)
        if (ITracePaneWriter* writer = m_frame.GetTracePaneWriter(static_cast<int>(pane)))
            writer->SetPaneModified(flags.panes[pane]);
    if (IMeterListWriter* meters = m_frame.GetMeterListWriter())
        meters->SetMeterListModified(flags.meters);
}

// Builds a montage from what the bars show and throws when a step fails. The panes lose their
// modified flags on the way, so callers take ReadLayoutFlags first and decide afterwards whether
// to restore them.
ComPtr<IQvMontage> CFileSaver::BuildMontage()
{
    ComPtr<IQvMontage> montage;
    ThrowIfFailed(m_registry.CreateInstance(kMontageProgId, &montage), "create the montage");
    ThrowIfFailed(montage->SetLabelWidth(m_document->GetLabelWidth()));
    ComPtr<IQvCollection> panes;
    ThrowIfFailed(montage->GetTracePanes(panes.Put()));
    for (int pane = 0; pane < m_frame.GetTracePaneCount(); ++pane)
    {
        ITracePaneWriter* writer = m_frame.GetTracePaneWriter(pane);
        const ComPtr<IQvTracePane> tracePane = writer ? writer->SaveToTracePane() : ComPtr<IQvTracePane>();
        // One pane that cannot be made fails the whole montage; skipping it would produce a layout
        // with that pane missing.
        if (!tracePane)
            throw ComError(E_FAIL, "a trace pane could not be written");
        ThrowIfFailed(panes->Add(tracePane.Get()));
    }
    ComPtr<IQvMeterBar> meterBar;
    IMeterListWriter* meters = m_frame.GetMeterListWriter();
    // A success code other than S_OK passes ThrowIfFailed but is taken as no meter bar to fill,
    // and the montage is returned without its meters.
    if (ThrowIfFailed(montage->GetMeterBar(meterBar.Put())) == S_OK && meters)
        ThrowIfFailed(meters->FillMeterBar(meterBar.Get()));
    return montage;
}

// Gives the layout as text without saving it, so the flags are restored on success as well as on
// failure.
std::string CFileSaver::MontageText()
{
    if (!m_document)
        return {};
    const LayoutFlags flags = ReadLayoutFlags();
    std::string text;
    try
    {
        ThrowIfFailed(BuildMontage()->SaveToText(&text));
    }
    catch (const std::exception&)
    {
        // Drops whatever was written to the text before the failure, so that callers get either a
        // whole layout or an empty string.
        text.clear();
    }
    RestoreLayoutFlags(flags);
    return text;
}

bool CFileSaver::SaveTraceLayout(const std::string& path)
{
    if (!m_document)
        return false;
    // Making a pane object clears the pane's flags; a layout that is not written must stay modified.
    const LayoutFlags flags = ReadLayoutFlags();
    ComPtr<IQvMontage> montage;
    try
    {
        montage = BuildMontage();
        ThrowIfFailed(montage->Save(path));
    }
    catch (const std::exception&)
    {
        RestoreLayoutFlags(flags);
        return false;
    }
    // The panes cleared their flags while the montage was built; the meter list's flag is cleared
    // here, once the file exists.
    if (IMeterListWriter* meters = m_frame.GetMeterListWriter())
        meters->SetMeterListModified(false);
    // The document's layout is now what the panes show: the view builds its panes from it again whenever
    // the device's frames change, and the layout it had loaded may lack the panes added since.
    m_document->SetWrittenTraceLayout(montage.Get());
    // Reached after a successful save, so this call just records the new stamp.
    return Written(path, true);
}

bool CFileSaver::SaveTrendLayout(const std::string& path)
{
    IDisplayFileWriter* writer = m_frame.GetTrendLayoutWriter();
    // A missing editor counts as a failed write, and no stamp is recorded then.
    return Written(path, writer && writer->SaveDisplayFile(path));
}

bool CFileSaver::SaveObsChart(const std::string& path)
{
    IDisplayFileWriter* writer = m_frame.GetObsChartWriter();
    return Written(path, writer && writer->SaveDisplayFile(path));
}

void CFileSaver::ShowMessage(const std::string& text, const std::string& caption, unsigned flags)
{
    ShowMessageBox(m_frame.GetSaveOwner(), text, caption, flags);
}

void CFileSaver::OnSaveTraceLayout()
{
    SaveDisplayFileAs(kTraceLayout);
}

void CFileSaver::OnSaveTrendLayout()
{
    SaveDisplayFileAs(kTrendLayout);
}

void CFileSaver::OnSaveObsChart()
{
    SaveDisplayFileAs(kObsChart);
}

// Asks for a name and runs the checks in order: acceptable name, existing folder, no clash in
// letter case, consent to overwrite. Nothing is written or renamed until all of them have passed.
void CFileSaver::SaveDisplayFileAs(int index)
{
    if (!m_document)
        return;
    const int kind = ConfigFileBit(index);
    const std::string current = CurrentNames()[index];
    // The dialog counts display kinds from zero, so kTraceLayout, 1, is passed as 0.
    CSavePolygraphDialog dialog(index - 1, m_document->GetDisplayFileNames(kind), current,
                                m_frame.GetSaveOwner());
    if (dialog.DoModal() != IDOK || dialog.m_strEnteredName.empty())
        return;
    const std::string& name = dialog.m_strEnteredName;
    const bool sameName = name == current;
    const std::string folder = FolderText(m_document->GetConfigurationFolder());
    if (folder.empty())
        return;
    const std::string appName = AppServices().AppName();
    std::string fileName = name;
    // A chart name typed with its suffix, in any letter case, is kept as it is: "Ward.obs.xml"
    // stays, while "Ward" becomes "Ward.obs.xml".
    if (index != kObsChart || !EndsWithNoCase(fileName, kExtensions[kObsChart]))
        fileName += kExtensions[index];
    if (const std::string refusal = SaveNameRefusal(name, fileName); !refusal.empty())
    {
        ShowMessage(refusal, appName, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!FolderExists(folder))
    {
        ShowMessage(ReplaceAll(LoadString(IDS_SAVE_FOLDER_MISSING), "%s", folder), appName,
                    MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const std::string path = folder + fileName;
    const bool exists = FileExists(path);
    // Looked for just when the exact name is free, since an exact match is an overwrite and is
    // handled below.
    if (!exists)
        if (const std::string clash = FindNameInOtherCase(folder, fileName); !clash.empty())
        {
            ShowMessage(
                FormatString(LoadString(IDS_SAVE_NAME_CASE_CLASH).c_str(), clash.c_str(), fileName.c_str()),
                appName, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
    // The trace layout is overwritten under its own name without asking; the others always ask.
    const bool askedToOverwrite = exists && (index != kTraceLayout || !sameName);
    // With "Night" current, saving the trace layout as "Night" skips this question and meets the
    // disk check below; saving it as an existing "Day" asks here.
    if (askedToOverwrite && ShowMessageBox(m_frame.GetSaveOwner(), LoadString(IDS_FILE_EXISTS_CONTINUE),
                                           index == kObsChart ? appName : std::string(), MB_YESNO) != IDYES)
        return;
    // Unasked, the file is written over only when nobody else changed it since the document had it.
    if (!askedToOverwrite)
        switch (AskAboutChangedFiles({path}))
        {
        case ChangedFiles::Write:
            break;
        case ChangedFiles::AnotherName:
            // Starts over with a new dialog; the return after it keeps this call from also writing
            // the name just rejected.
            SaveDisplayFileAs(index);
            return;
        case ChangedFiles::Cancel:
            return;
        }
    switch (index)
    {
    case kTraceLayout:
        // The rows are already marked saved when the montage fails; the writer has restored the flags.
        if (!WriteKind(index, path))
            ShowMessage(LoadString(IDS_SAVE_TRACE_FAILED), appName, MB_OK | MB_ICONEXCLAMATION);
        // The layout saved is the one shown from now on: the toolbar selects it, and New Study and the
        // configuration's defaults name it.
        else if (!sameName)
            ComputePath(*m_document, index, name, false);
        // Runs after a failed write too, so the list shows what the folder really holds.
        m_document->ScanDisplayFiles(true, false, false);
        m_frame.RefillDisplayCombo(kind);
        break;
    case kTrendLayout:
    case kObsChart:
        if (!WriteKind(index, path))
        {
            ShowMessage(LoadString(index == kTrendLayout ? IDS_SAVE_TREND_FAILED : IDS_SAVE_OBS_CHART_FAILED),
                        appName, MB_OK);
            break;
        }
        // Refreshes the list of the kind saved; the document's current trend layout or chart name
        // is not changed by this route.
        m_document->ScanDisplayFiles(false, index == kTrendLayout, index == kObsChart);
        m_frame.RefillDisplayCombo(kind);
        break;
    }
}
