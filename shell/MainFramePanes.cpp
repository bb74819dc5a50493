// The main frame's trace panes, the drags applied to them, and the three layout combo boxes.

#include "components/interfaces/Montage.h"
#include "foundation/AppServices.h"
#include "foundation/SettingsAccessors.h"
#include "grid/DragInfo.h"
#include "grid/GridMessages.h"
#include "platform/Files.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "platform/com/ClassRegistry.h"
#include "res/BroadcastCodes.h"
#include "res/CommandIds.h"
#include "res/FrameMessages.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/DefaultLayoutsBar.h"
#include "shell/MainFrame.h"
#include "shell/NyxarApp.h"
#include "shell/NyxarDoc.h"
#include "shell/OutlookWrapperBar.h"
#include "shell/TracePaneBar.h"
#include "shell/ViewHints.h"
#include "traces/PolyTraceCommonInfo.h"

#include <QApplication>
#include <QComboBox>
#include <QStyle>
#include <QSignalBlocker>

namespace
{
// A delete request must carry this value in wParam and the pane's index in lParam;
// OnDeletePaneRequest ignores the message otherwise.
constexpr WPARAM kDeletePaneTag = 10;

// The item whose text equals the name ignoring case; -1 when none does.
int FindItemNoCase(const QComboBox& combo, const std::string& name)
{
    // The first match wins: of two items that differ only in case, the later one cannot be found
    // by name.
    for (int i = 0; i < combo.count(); ++i)
        if (EqualsNoCase(FromQString(combo.itemText(i)), name))
            return i;
    return -1;
}

// Whether the combo box holds the empty item and then exactly `names`.
bool HoldsItems(const QComboBox& combo, const std::vector<std::string>& names)
{
    // The count includes the leading empty item, so three names need four items. Checking it first
    // keeps every index below in range. The texts are compared exactly, so a name that changed
    // only in case still causes a refill.
    if (combo.count() != static_cast<int>(names.size()) + 1 || !combo.itemText(0).isEmpty())
        return false;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (combo.itemText(static_cast<int>(i) + 1) != ToQString(names[i]))
            return false;
    return true;
}

// Refills a combo box: the empty item, then the names; selects `current` (item 0 when it is empty). A combo
// that already holds them is left as it is (every load refills the toolbar's combos, mostly with the same
// names), so that neither its list nor the toolbar is rebuilt and redrawn for nothing.
void FillCombo(QComboBox& combo, const std::vector<std::string>& names, const std::string& current)
{
    // Clearing, adding and selecting would each make the combo box report a new index, though the
    // user chose nothing. The blocker covers the whole refill and restores the signals on return.
    const QSignalBlocker quiet(combo);
    if (!HoldsItems(combo, names))
    {
        combo.clear();
        combo.addItem(QString());
        for (const std::string& name : names)
            combo.addItem(ToQString(name));
    }
    // A current name that is not in the list falls back to the empty item, because after a refill
    // the old index could stand for another name. SelectInCombo differs here: it keeps the
    // selection.
    const int found = current.empty() ? 0 : FindItemNoCase(combo, current);
    combo.setCurrentIndex(found >= 0 ? found : 0);
}

void SelectInCombo(QComboBox* combo, const std::string& name)
{
    if (!combo)
        return;
    const int found = name.empty() ? 0 : FindItemNoCase(*combo, name);
    if (found < 0)
        return;
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(found);
}
} // namespace

// --- Panes ---

bool CMainFrame::AddTracePane(int index, CNyxarDoc* document)
{
    // The index must equal the count so that a pane's number is also its place in m_tracePanes.
    // With 3 panes only index 3 is accepted; with 10 panes, index 10 fails the second test.
    if (index != TracePaneCount() || index >= kMaxTracePanes)
        return false;
    std::unique_ptr<ITracePaneBar> pane = m_paneFactory(index);
    // A pane that fails here is destroyed on return, before the group, the list or the document
    // has heard of it.
    if (!pane || !pane->CreateBar(this))
        return false;
    QDockWidget* window = pane->Window();
    window->setAllowedAreas(Qt::AllDockWidgetAreas);
    Group(1)->AddBar(window, true, false, false);
    // The move below empties `pane`, so the plain pointer is taken first. It stays valid because
    // the list then owns the object.
    ITracePaneBar* added = pane.get();
    m_tracePanes.push_back(std::move(pane));
    if (document)
    {
        // The pane is already in the list, so whoever is told here can find it through TracePane.
        // The new notifier alone gets DN_CONFIG_LOADED, since it was not registered for earlier
        // broadcasts; the views and then all notifiers learn of the added pane.
        document->AddNotifier(added->Notifier());
        added->Notifier()->Notify(document, DN_CONFIG_LOADED, 0);
        document->UpdateAllViews(HINT_PANE_ADDED, index);
        document->Broadcast(DN_PANES_CHANGED, 0);
    }
    return true;
}

// Announces nothing to views or notifiers. OnDeleteTracePane and OnDeletePaneRequest therefore
// send the view hint before calling it and the broadcast after it.
void CMainFrame::RemoveTracePane(int index, CNyxarDoc* document)
{
    if (TracePaneCount() < 2 || index < 0 || index >= TracePaneCount())
        return;
    // Taking the pane out of the list before erasing its slot keeps the bar alive while its
    // notifier and window are detached. It is destroyed only after that, so neither the document
    // nor the group is handed a dead object.
    std::unique_ptr<ITracePaneBar> pane = std::move(m_tracePanes[index]);
    m_tracePanes.erase(m_tracePanes.begin() + index);
    if (document)
        document->RemoveNotifier(pane->Notifier());
    Group(1)->RemoveBar(pane->Window());
    pane.reset();
    RenumberTracePanes(index);
}

// A pane keeps the control id it was made with; only its number and caption follow its place.
void CMainFrame::RenumberTracePanes(int from)
{
    // After pane 1 of panes 0 to 3 is removed, the old panes 2 and 3 stand at places 1 and 2, and
    // the loop from 1 gives them those numbers. Removing the last pane leaves nothing to do.
    for (int i = from; i < TracePaneCount(); ++i)
    {
        ITracePaneBar* pane = m_tracePanes[i].get();
        pane->SetPaneIndex(i);
        pane->Window()->setWindowTitle(ToQString(TracePaneCaption(i)));
        // The group is given only the window, not the text, so the title is set first.
        Group(1)->UpdateBarCaption(pane->Window());
    }
}

void CMainFrame::RemoveExtraTracePanes()
{
    // Going from the end means no remaining pane has to be renumbered: with 4 panes, 3, 2 and 1 go
    // in turn.
    for (int index = TracePaneCount() - 1; index >= 1; --index)
        RemoveTracePane(index, m_document);
}

void CMainFrame::OnAddTracePane()
{
    if (!m_document || TracePaneCount() >= kMaxTracePanes)
        return;
    AddTracePane(TracePaneCount(), m_document);
}

void CMainFrame::OnDeleteTracePane()
{
    if (!m_document || TracePaneCount() < 2)
        return;
    const int last = TracePaneCount() - 1;
    // The views are told while the index still names the pane that goes. The broadcast comes after
    // the removal, when the count and the numbers are the new ones.
    m_document->UpdateAllViews(HINT_PANE_REMOVED, last);
    RemoveTracePane(last, m_document);
    m_document->Broadcast(DN_PANES_CHANGED, 0);
}

LRESULT CMainFrame::OnDeletePaneRequest(WPARAM wParam, LPARAM lParam)
{
    // The whole range is checked here although RemoveTracePane checks it too, because the views
    // are told of the removal before that call. It also makes the narrowing of lParam to int
    // harmless.
    if (wParam != kDeletePaneTag || !m_document || TracePaneCount() < 2 || lParam < 0 ||
        lParam >= TracePaneCount())
        return 0;
    const int index = static_cast<int>(lParam);
    m_document->UpdateAllViews(HINT_PANE_REMOVED, index);
    RemoveTracePane(index, m_document);
    m_document->Broadcast(DN_PANES_CHANGED, 0);
    return 0;
}

// Brings the number of panes to the montage's count, keeping the panes that already exist, and
// then broadcasts the new layout. It copies no rows into the panes itself. A null montage only
// removes the extra panes.
void CMainFrame::LoadTracePanes(IQvMontage* montage)
{
    if (!m_document)
        return;
    if (!montage)
    {
        RemoveExtraTracePanes();
        return;
    }
    std::int32_t count = 0;
    try
    {
        // A count that cannot be read, whether by a failed result or an exception, ends the load
        // before any pane has been added or removed.
        ComPtr<IQvCollection> panes;
        if (FAILED(montage->GetTracePanes(panes.Put())) || !panes || FAILED(panes->Count(&count)))
            return;
    }
    catch (const ComError&)
    {
        return;
    }
    // With 2 panes and a count of 12, indexes 2 to 9 are added and 10 is refused, which ends the
    // loop. A pane whose bar cannot be made ends it too, since later indexes would no longer equal
    // the count.
    for (int index = TracePaneCount(); index < count; ++index)
        if (!AddTracePane(index, m_document))
            break;
    // Pane 0 stays even when the montage has none: with a count of 0 and 3 panes, panes 2 and 1
    // are removed.
    const int keep = std::max<int>(count, 1);
    for (int index = TracePaneCount() - 1; index >= keep; --index)
        RemoveTracePane(index, m_document);
    // Sent only once the number of panes is settled, so that receivers do not work on panes about
    // to go.
    m_document->Broadcast(DN_TRACE_LAYOUT_LOADED, 0);
    SelectTraceLayoutInCombo(m_document->GetTraceLayoutName());
}

bool CMainFrame::ConfirmTraceRemoval(const SDragInfo& drag)
{
    const ITracePaneBar* source = TracePane(drag.m_paneIndex);
    const CPolyTraceCommonInfo* row = source ? source->GetRow(drag.m_rowIndex) : nullptr;
    // A drag whose pane or row does not exist asks nothing and counts as a refusal.
    if (!row)
        return false;
    // A label let go outside every pane may be a slip of the hand: the trace and its settings go only
    // when the person says so.
    const std::string name = row->GetDisplayName();
    const std::string question = "Remove the trace " +
                                 (name.empty() ? std::string("without an input") : name) + " from " +
                                 TracePaneCaption(drag.m_paneIndex) + "?";
    // The second button, No, is the default, so a hasty Enter keeps the trace.
    return ShowMessageBox(this, question, AppServices().AppName(),
                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// The meaning of m_paneIndex depends on the kind: for kind 0 it is the pane that receives a
// channel, for kinds 1 and 2 the pane the row comes from. Kind 1 names its receiver in
// m_targetPane.
void CMainFrame::ApplyPaneEdit(const SDragInfo* drag)
{
    if (!drag)
        return;
    const bool copy = (drag->m_keyFlags & MouseKey::Control) != 0;
    switch (drag->m_kind)
    {
    case 0:
        if (ITracePaneBar* target = TracePane(drag->m_paneIndex))
            target->DropChannel(*drag);
        break;
    case 1:
    {
        ITracePaneBar* source = TracePane(drag->m_paneIndex);
        const CPolyTraceCommonInfo* row = source ? source->GetRow(drag->m_rowIndex) : nullptr;
        if (!row)
            return;
        // A plain move inside one pane is left to the pane. Past this point the target is the
        // source pane only for a copy, so an insertion never shifts the row that a move deletes
        // afterwards.
        if (drag->m_targetPane == drag->m_paneIndex && !copy)
        {
            source->MoveRow(drag->m_rowIndex, drag->m_targetPosition);
            return;
        }
        ITracePaneBar* target = TracePane(drag->m_targetPane);
        // Without a pane to take it, the row stays where it was, moved or copied.
        if (!target)
            return;
        // The row is copied first: inserting into its own pane may move it.
        const CPolyTraceCommonInfo moved = *row;
        target->InsertRowCopy(drag->m_targetPosition, moved);
        if (!copy)
        {
            // DeleteCurrentRow takes no index, so the row is made current first. It goes only
            // after its copy has been inserted in the other pane.
            source->SetCurrentRow(drag->m_rowIndex);
            source->DeleteCurrentRow();
        }
        break;
    }
    case 2:
        if (ITracePaneBar* source = TracePane(drag->m_paneIndex); source && ConfirmTraceRemoval(*drag))
        {
            source->SetCurrentRow(drag->m_rowIndex);
            source->DeleteCurrentRow();
        }
        break;
    default:
        break;
    }
}

// --- Combo boxes ---

void CMainFrame::MarkComboFilled(unsigned command)
{
    if (command == ID_TRACE_LAYOUT_COMBO)
        m_bCombosFilled[0] = true;
    else if (command == ID_TREND_LAYOUT_COMBO)
        m_bCombosFilled[1] = true;
    else if (command == ID_OBS_CHART_COMBO)
        m_bCombosFilled[2] = true;
    UpdateCommandUI();
}

void CMainFrame::FillTraceLayoutCombo()
{
    QComboBox* combo = ToolbarCombo(ID_TRACE_LAYOUT_COMBO);
    if (!combo || !m_document)
        return;
    // With the setting on, a current layout that is not compatible is missing from the list. The
    // combo box then shows the empty item while the document keeps its layout.
    const bool compatibleOnly = GetUseCompatiblePolygraphs() != 0;
    std::vector<std::string> names;
    for (const CPolyFileInfo& layout : m_document->GetFileLists().m_traceLayouts)
        if (!compatibleOnly || layout.m_compatible)
            names.push_back(layout.m_title);
    FillCombo(*combo, names, m_document->GetTraceLayoutName());
    MarkComboFilled(ID_TRACE_LAYOUT_COMBO);
}

void CMainFrame::FillTrendLayoutCombo()
{
    QComboBox* combo = ToolbarCombo(ID_TREND_LAYOUT_COMBO);
    if (!combo || !m_document)
        return;
    std::vector<std::string> names;
    for (const CPolyFileInfo& layout : m_document->GetFileLists().m_trendLayouts)
        names.push_back(layout.m_title);
    FillCombo(*combo, names, m_document->GetTrendLayoutName());
    MarkComboFilled(ID_TREND_LAYOUT_COMBO);
}

void CMainFrame::FillObsChartCombo()
{
    QComboBox* combo = ToolbarCombo(ID_OBS_CHART_COMBO);
    if (!combo || !m_document)
        return;
    std::vector<std::string> names;
    for (const CObsFileInfo& chart : m_document->GetFileLists().m_obsCharts)
        names.push_back(chart.m_title);
    // The document's chart name may end in ".obs", so the suffix is dropped before the search:
    // "night.obs" selects the title "night".
    FillCombo(*combo, names, WithoutSuffixNoCase(m_document->GetObsChartName(), ".obs"));
    MarkComboFilled(ID_OBS_CHART_COMBO);
}

void CMainFrame::SelectTraceLayoutInCombo(const std::string& name)
{
    // SelectInCombo would take an empty name as the empty item. Here it leaves the selection
    // alone; clearing goes through ClearTraceLayoutCombo.
    if (!name.empty())
        SelectInCombo(ToolbarCombo(ID_TRACE_LAYOUT_COMBO), name);
}

void CMainFrame::SelectTrendLayoutInCombo(const std::string& name)
{
    if (!name.empty())
        SelectInCombo(ToolbarCombo(ID_TREND_LAYOUT_COMBO), name);
}

void CMainFrame::SelectObsChartInCombo(const std::string& name)
{
    if (!name.empty())
        SelectInCombo(ToolbarCombo(ID_OBS_CHART_COMBO), WithoutSuffixNoCase(name, ".obs"));
}

void CMainFrame::ClearTraceLayoutCombo()
{
    SelectInCombo(ToolbarCombo(ID_TRACE_LAYOUT_COMBO), {});
}

void CMainFrame::ClearTrendLayoutCombo()
{
    SelectInCombo(ToolbarCombo(ID_TREND_LAYOUT_COMBO), {});
}

void CMainFrame::ClearObsChartCombo()
{
    SelectInCombo(ToolbarCombo(ID_OBS_CHART_COMBO), {});
}

// The document's requests: an empty name picks the first item.
void CMainFrame::SelectTraceLayoutItem(const std::string& name)
{
    name.empty() ? ClearTraceLayoutCombo() : SelectTraceLayoutInCombo(name);
}

void CMainFrame::SelectTrendLayoutItem(const std::string& name)
{
    name.empty() ? ClearTrendLayoutCombo() : SelectTrendLayoutInCombo(name);
}

void CMainFrame::SelectObsChartItem(const std::string& name)
{
    name.empty() ? ClearObsChartCombo() : SelectObsChartInCombo(name);
}

void CMainFrame::ResetDisplayCombos()
{
    ClearObsChartCombo();
    ClearTraceLayoutCombo();
    ClearTrendLayoutCombo();
}

void CMainFrame::OnTraceLayoutSelected(const std::string& text)
{
    // Cleared before the load, so everything the load sets off already finds the list closed.
    m_bDropDownOpen = false;
    if (!text.empty())
        LoadTraceLayoutByName(text);
    else
    {
        if (m_document)
            m_document->SetTraceLayoutName({}, false);
        // The cast gives null both for an empty slot and for a bar without this interface; the
        // reset is then skipped.
        if (auto* defaults = dynamic_cast<IDefaultLayoutsBar*>(Bar(BarSlot::Defaults)))
            defaults->ResetTraceLayout();
    }
}

void CMainFrame::OnTrendLayoutSelected(const std::string& text)
{
    if (!text.empty())
        LoadTrendLayoutByName(text);
    else if (auto* defaults = dynamic_cast<IDefaultLayoutsBar*>(Bar(BarSlot::Defaults)))
        defaults->ResetTrendLayout();
}

void CMainFrame::OnObsChartSelected(const std::string& text)
{
    if (m_document)
        m_document->SelectObsChart(text);
}

void CMainFrame::LoadTraceLayoutByName(const std::string& name)
{
    if (!m_document)
        return;
    // Searches all trace layouts, including those FillTraceLayoutCombo leaves out as not
    // compatible. The first matching title is loaded and the search ends, even if its file cannot
    // be read.
    for (const CPolyFileInfo& layout : m_document->GetFileLists().m_traceLayouts)
        if (EqualsNoCase(layout.m_title, name))
        {
            LoadTraceLayoutFile(layout.m_path);
            return;
        }
}

bool CMainFrame::LoadTraceLayoutFile(const std::string& path)
{
    // The file is read into a new montage, and the document is touched only after that succeeded.
    // This is what keeps the current layout when any step fails.
    ComPtr<IQvMontage> montage;
    if (!m_document || FAILED(m_app.GetClassRegistry().CreateInstance(kMontageProgId, &montage)) || !montage)
        return false;
    // Stamped before it is read: a change made after the stamp shows when the layout is saved.
    const FileStamp version = StampFile(path);
    try
    {
        if (FAILED(montage->Load(path)))
            return false;
    }
    catch (const ComError&)
    {
        return false;
    }
    m_document->SetKnownVersion(path, version);
    m_document->SetMontage(montage.Get(), path);
    return true;
}

void CMainFrame::LoadTrendLayoutByName(const std::string& name)
{
    if (!m_document)
        return;
    for (const CPolyFileInfo& layout : m_document->GetFileLists().m_trendLayouts)
    {
        if (layout.m_title == name)
        {
            m_document->LoadTrendLayout(layout.m_path);
            return;
        }
    }
}

void CMainFrame::SetTrayArea(std::unique_ptr<ITrayArea> area)
{
    // The assignment destroys the previous tray icon object, so the icon has to be added again to
    // the new one.
    m_trayIcon = std::make_unique<CCustomSysTrayIcon>(std::move(area));
    // The program's icon; a program started without one shows the desktop's computer icon.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    m_trayIcon->AddIcon(icon, kObsChartTrayId, QString());
}

LRESULT CMainFrame::OnObsChartNotify(WPARAM, LPARAM lParam)
{
    CDockingBar* bar = Bar(BarSlot::ObsChart);
    if (!bar)
        return 0;
    // Showing alone is not enough for a dock that shares its place with others as tabs: raising
    // brings its tab to the front, and activating gives its window the focus.
    const auto showBar = [bar]
    {
        bar->show();
        bar->raise();
        bar->activateWindow();
    };
    if (lParam == 0)
    {
        showBar();
        return 0;
    }
    // Values other than 0 and 1 are ignored, and a visible chart needs no message.
    if (lParam != 1 || bar->isVisible())
        return 0;
    if (!m_trayIcon->IsAvailable())
    {
        // Without a tray the message would reach nobody: the chart shows the waiting row itself.
        showBar();
        return 0;
    }
    // The icon was added without being shown, so it is shown before the balloon that belongs to
    // it.
    m_trayIcon->ShowIcon(kObsChartTrayId);
    m_trayIcon->ShowBalloon(kObsChartTrayId, ToQString(LoadString(IDS_OBS_TRAY_TITLE)),
                            ToQString(LoadString(IDS_OBS_TRAY_TEXT)), NIIF_INFO, 30);
    return 0;
}
