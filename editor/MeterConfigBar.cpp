/*
 * Edits the list of meters, one input name per row, and keeps the document's meter bar in step
 * with it. When a trace layout is loaded, the bar reads the names from the montage's meter bar
 * into the grid, which looks each one up among the inputs on offer. Edits in the grid post
 * WM_METERLIST_CHANGED to the bar, which builds a new meter bar from the rows and gives it to the
 * document. A font change takes the same message with another code and ends in a broadcast.
 * SetOwner has to come before edits, since the grid posts nothing without an owner.
 */
#include "editor/MeterConfigBar.h"

#include "editor/EditorSupport.h"
#include "editor/MeterFont.h"
#include "grid/ALXComboBoxCtrl.h"
#include "platform/StringConv.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/SafeArray.h"
#include "platform/ui/PickerDialogs.h"
#include "recording/ChannelList.h"
#include "res/StringIds.h"
#include "res/BroadcastCodes.h"
#include "shell/NyxarDoc.h"

#include <QContextMenuEvent>
#include <algorithm>

namespace
{
constexpr ColourRef kUnresolvedText = MakeColourRef(196, 32, 32);

bool IsOffered(const SChannelListEntry& entry)
{
    // An entry of type 1 or 2 with sample rate -1 is left out unless it is a user input.
    return (entry.m_type == 1 || entry.m_type == 2) && (entry.m_sampleRate != -1 || entry.m_userInput);
}
} // namespace

// Returns the names in array order, or an empty list if there is no bar or no array. Where an
// element cannot be read, the names before it are kept.
std::vector<std::string> GetMeterNames(IQvMeterBar* meterBar)
{
    std::vector<std::string> names;
    SafeArray* array = nullptr;
    if (!meterBar || meterBar->GetMeters(&array) != S_OK || !array)
        return names;
    long first = 0;
    // With these starting bounds the range is empty. The upper bound is inclusive, so bounds 0 and
    // 2 give three names.
    long last = -1;
    if (SUCCEEDED(array->GetLBound(0, &first)) && SUCCEEDED(array->GetUBound(0, &last)))
        for (long i = first; i <= last; ++i)
        {
            std::string name;
            if (FAILED(array->GetElement({i}, &name)))
                break;
            names.push_back(std::move(name));
        }
    // The array handed out by GetMeters is released here; the names were read into strings of
    // their own.
    SafeArray::Destroy(array);
    return names;
}

CMeterConfigControl::CMeterConfigControl(QWidget* parent) : CEditorGrid(parent)
{
    AppendColumns({{IDC_METER, IDS_METER_INPUT, 120, CellCtrlKind::ComboBox, kDropListStyle}});
}

CMeterConfigControl::~CMeterConfigControl()
{
    PrepareDestroy();
}

// A meter's channelIndex counts in this filtered list, not in the channel list: if A and C are
// offered but B between them is not, C has index 1 here and 2 in the channel list. The list is
// built afresh on each call, so it follows the document's current channels.
std::vector<std::string> CMeterConfigControl::OfferedNames() const
{
    std::vector<std::string> names;
    const std::shared_ptr<CChannelList> list = m_pDocument ? m_pDocument->GetChannelList() : nullptr;
    if (!list)
        return names;
    for (int i = 0; i < list->GetChannelCount(); ++i)
        if (const SChannelListEntry* entry = list->GetChannel(i); entry && IsOffered(*entry))
            names.push_back(entry->m_name);
    return names;
}

void CMeterConfigControl::Post(WPARAM what)
{
    if (m_owner.id)
        PostMessage(m_owner, WM_METERLIST_CHANGED, what, 0);
}

// Replaces the rows with the bar's meters. A name that is not on offer keeps its row with index -1
// and is marked unresolved, which GetCellColours shows in another text colour, so no meter of the
// layout is lost.
void CMeterConfigControl::LoadFromMeterBar(IQvMeterBar* meterBar)
{
    EndEdit(true);
    m_meters.clear();
    const std::vector<std::string> offered = OfferedNames();
    for (const std::string& name : GetMeterNames(meterBar))
    {
        CMeterInfo meter{name, -1, false};
        const auto found = std::find(offered.begin(), offered.end(), name);
        if (found != offered.end())
        {
            meter.channelIndex = static_cast<std::int32_t>(found - offered.begin());
            meter.resolved = true;
        }
        m_meters.push_back(std::move(meter));
    }
    RowsReplaced(static_cast<int>(m_meters.size()));
    // Freshly loaded rows match their source, so they do not count as a change.
    m_bModified = false;
}

// Writes the named meters to the bar in row order. Rows without a name, such as one just inserted,
// are skipped; if none has a name, SetMeters is not called. clearModified is false for the live
// update after an edit, so that the change still counts as unsaved.
void CMeterConfigControl::FillMeterBar(IQvMeterBar* meterBar, bool clearModified)
{
    std::vector<const std::string*> names;
    for (const CMeterInfo& meter : m_meters)
        if (!meter.name.empty())
            names.push_back(&meter.name);
    if (meterBar && !names.empty())
        if (SafeArray* array = SafeArray::CreateVector(VT_BSTR, 0, static_cast<unsigned long>(names.size())))
        {
            bool filled = true;
            for (std::size_t k = 0; k < names.size() && filled; ++k)
                filled = SUCCEEDED(array->PutElement({static_cast<long>(k)}, names[k]));
            // A partly filled array is not handed over; the bar then keeps the meters it had.
            if (filled)
                meterBar->SetMeters(array);
            SafeArray::Destroy(array);
        }
    if (clearModified)
        m_bModified = false;
}

void CMeterConfigControl::Clear()
{
    EndEdit(true);
    m_meters.clear();
    RowsReplaced(0);
    m_bModified = false;
}

void CMeterConfigControl::LoadCellCtrl(int column, int row, CALXCellCtrl* control)
{
    auto* combo = dynamic_cast<CALXComboBoxCtrl*>(control);
    if (combo && row >= 0 && row < static_cast<int>(m_meters.size()))
    {
        // The entries are rebuilt each time a cell is opened, as the inputs on offer may have
        // changed. Their data is the index that GetCellText reports as the cell's value.
        combo->clear();
        const std::vector<std::string> offered = OfferedNames();
        for (std::size_t i = 0; i < offered.size(); ++i)
            combo->AddItem(ToQString(offered[i]), static_cast<int>(i));
    }
    // Comes after the entries are in place and before SelectNone, so that loading the cell's value
    // cannot undo the empty selection.
    CEditorGrid::LoadCellCtrl(column, row, control);
    // A meter that names no offered input selects no entry, so that any choice is a change.
    if (combo && row >= 0 && row < static_cast<int>(m_meters.size()) &&
        m_meters[static_cast<std::size_t>(row)].channelIndex == -1)
        combo->SelectNone();
}

// Takes the chosen name into the row and looks up its index anew, since the offered list may
// differ from the one the drop-down was filled with.
bool CMeterConfigControl::CommitCell(int column, int row)
{
    CALXCellCtrl* control = GetCellCtrl(column, row);
    if (!control || row < 0 || row >= static_cast<int>(m_meters.size()))
        return true;
    CMeterInfo& meter = m_meters[static_cast<std::size_t>(row)];
    meter.name = FromQString(control->GetValue().m_text);
    const std::vector<std::string> offered = OfferedNames();
    const auto found = std::find(offered.begin(), offered.end(), meter.name);
    meter.channelIndex = found == offered.end() ? -1 : static_cast<std::int32_t>(found - offered.begin());
    meter.resolved = true;
    // Posted, so the bar reads the rows after this method has finished with them.
    Post(kMeterListEdited);
    m_bModified = true;
    InvalidateRow(row);
    return true;
}

const SCellColours* CMeterConfigControl::GetCellColours(int column, int row) const
{
    if (row >= 0 && row < static_cast<int>(m_meters.size()) && !m_meters[static_cast<std::size_t>(row)].resolved)
    {
        // The caller gets a pointer, so the colours live in a member rather than a local. They are
        // copied from m_colours on each call, so the other colours follow the grid's current ones,
        // and the next unresolved cell overwrites them.
        m_unresolvedColours = m_colours;
        m_unresolvedColours.m_cellText = m_unresolvedColours.m_currentText = kUnresolvedText;
        return &m_unresolvedColours;
    }
    return CEditorGrid::GetCellColours(column, row);
}

void CMeterConfigControl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    if (row < 0 || row >= static_cast<int>(m_meters.size()))
    {
        CEditorGrid::GetCellText(cell, column, row);
        return;
    }
    const CMeterInfo& meter = m_meters[static_cast<std::size_t>(row)];
    cell->m_text = ToQString(meter.name);
    cell->m_value = meter.channelIndex;
}

// Follows an input's new name in each row that shows it, as several meters may name the same
// input. `edited` says whether the rename counts as a change to save; either way the bar is told,
// so that the document's meter bar gets the new name.
void CMeterConfigControl::RenameInput(const std::string& previous, const std::string& name, bool edited)
{
    bool renamed = false;
    for (std::size_t row = 0; row < m_meters.size(); ++row)
        if (!previous.empty() && m_meters[row].name == previous)
        {
            m_meters[row].name = name;
            InvalidateRow(static_cast<int>(row));
            renamed = true;
        }
    if (!renamed)
        return;
    // An earlier unsaved change stays marked even if this rename does not count as one.
    m_bModified = m_bModified || edited;
    Post(kMeterListEdited);
}

void CMeterConfigControl::OnCommand(int id)
{
    const int count = static_cast<int>(m_meters.size());
    switch (id)
    {
    case ID_INSERT_METER:
        // The position may equal the count, which appends: with three meters, row 7 becomes 3 and
        // row -1 becomes 0.
        m_contextRow = std::clamp(m_contextRow, 0, count);
        m_meters.insert(m_meters.begin() + m_contextRow, CMeterInfo{});
        InsertRows(m_contextRow, 1);
        // Nothing is posted here, because a row without a name is not written to the meter bar;
        // CommitCell posts once an input is chosen.
        m_bModified = true;
        break;
    case ID_DELETE_METER:
        if (!IsDeleteEnabled())
            break;
        // Ends the edit without keeping it, before the meter and its row go; otherwise its text
        // could be committed to the meter that moves up.
        EndEdit(true);
        m_meters.erase(m_meters.begin() + m_contextRow);
        DeleteRows(m_contextRow, 1);
        Post(kMeterListEdited);
        m_bModified = true;
        break;
    case ID_METER_FONT:
    {
        // A cancelled dialog returns no font, and then nothing is saved or posted.
        if (const std::optional<QFont> font =
                RunFontDialog(this, ReadMeterFont().ToControlFont(), MeterFontChoices()))
            ApplyChosenFont(*font);
        break;
    }
    default:
        break;
    }
}

FontDialogChoices CMeterConfigControl::MeterFontChoices()
{
    FontDialogChoices choices;
    choices.effects = false;
    choices.writingSystem = false;
    choices.scalableOnly = true;
    return choices;
}

void CMeterConfigControl::ApplyChosenFont(const QFont& font)
{
    if (!WriteMeterFont(SMeterFont::FromFont(font)))
        ShowEditorMessage(this, "The meter font could not be saved.");
    Post(kMeterFontChanged);
}

void CMeterConfigControl::contextMenuEvent(QContextMenuEvent* event)
{
    if (!BeginContextMenu(event))
        return;
    // A dismissed menu returns 0, which OnCommand ignores. BeginContextMenu comes first, as the
    // commands and the state of the delete entry depend on the row the menu was opened for.
    OnCommand(TrackCommandMenu(this, event->globalPos(),
                               {{ID_INSERT_METER, "&Insert Meter"},
                                {ID_DELETE_METER, "&Delete Meter", IsDeleteEnabled()},
                                {ID_METER_FONT, "&Change Meter Font"}}));
}

CMeterConfigBar::CMeterConfigBar(int controlId, const std::string& caption, QSize initialSize,
                                 ClassRegistry& registry)
    : CEditorGridBar(controlId, caption, initialSize, kHelpTopic), m_registry(registry)
{
    OnMessage(WM_METERLIST_CHANGED, &CMeterConfigBar::OnMeterListChanged);
}

CMeterConfigBar::~CMeterConfigBar() = default;

bool CMeterConfigBar::OnCreate()
{
    if (!CreateGrid(m_grid))
        return false;
    // Until the owner is set, Post drops its messages, so this follows directly on the grid's
    // creation.
    m_grid.SetOwner(GetSafeHwnd());
    return true;
}

void CMeterConfigBar::Notify(CNyxarDoc* document, int code, std::intptr_t)
{
    // Taken over for each code, before the code is looked at: loading the meters needs the
    // document's channel list to resolve the names.
    m_pDocument = document;
    m_grid.SetDocument(document);
    if (code == DN_TRACE_LAYOUT_LOADED && document)
    {
        // A layout the montage server cannot answer for leaves the list as it was.
        ComPtr<IQvMontage> montage = document->GetMontage();
        ComPtr<IQvMeterBar> meterBar;
        if (montage && SUCCEEDED(montage->GetMeterBar(meterBar.Put())) && meterBar)
            m_grid.LoadFromMeterBar(meterBar.Get());
    }
    else if (code == DN_CONFIG_CLOSED)
        m_grid.Clear();
    else if (code == DN_INPUT_CHANGED && document)
    {
        std::string name;
        std::string previous;
        // As the trace rows: a layout made from the configuration has no file to keep in step.
        if (document->GetRenamedInput(&name, &previous) == kInputRenamed)
            m_grid.RenameInput(previous, name, !document->GetTraceLayoutPath().empty());
    }
}

// Writes the rows to the given bar and clears the modified mark, unlike the update after an edit.
HRESULT CMeterConfigBar::FillMeterBar(IQvMeterBar* meterBar)
{
    m_grid.FillMeterBar(meterBar, true);
    return S_OK;
}

LRESULT CMeterConfigBar::OnMeterListChanged(WPARAM what, LPARAM)
{
    // The message was posted, so the document may have gone by the time it arrives.
    if (!m_pDocument)
        return 0;
    if (what == kMeterListEdited)
    {
        ComPtr<IQvMeterBar> meterBar;
        // Each edit builds a new meter bar from all the rows instead of altering the document's
        // present one. If it cannot be created, the document keeps the bar it has.
        if (SUCCEEDED(m_registry.CreateInstance(kMeterBarProgId, &meterBar)) && meterBar)
        {
            m_grid.FillMeterBar(meterBar.Get(), false);
            m_pDocument->SetMeterBar(meterBar.Get());
        }
    }
    else if (what == kMeterFontChanged)
        m_pDocument->Broadcast(DN_METER_FONT_CHANGED, 0, this);
    return 0;
}
