/*
 * Keeps the data types of a configuration as grid rows whose group, rate, range and filter are
 * positions in the device's choice lists, not the values themselves. Capabilities have to be
 * loaded first: reading a configuration turns its values into positions, and saving turns them
 * back. Which lists a row refers to depends on its group, or on the union list where the device
 * has no groups. Edits end in Changed, which marks the cached text stale and tells the owner
 * window. The drop-down lists carry the same positions as item data, so a committed choice is
 * stored without a search.
 */
#include "editor/DataTypeInputCtrl.h"

#include "editor/EditorSupport.h"
#include "foundation/NumberFormat.h"
#include "grid/ALXComboBoxCtrl.h"
#include "grid/GridMessages.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "recording/ChannelCapInfo.h"
#include "res/StringIds.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <algorithm>

namespace
{
constexpr char kNewDataType[] = "New Data Type";

// Null for an index outside the list, -1 included. The pointer leads into the vector and is good
// only until the lists are replaced.
template <class T> const T* At(const std::vector<T>& values, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < values.size()
               ? &values[static_cast<std::size_t>(index)]
               : nullptr;
}

// The first match, or 0 when there is none: in {500, 1000, 2000}, 1000 gives 1 and 750 gives 0,
// the same as 500 does. Offers tells the last two apart.
template <class T> int PositionOf(const std::vector<T>& values, const T& value)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == value)
            return static_cast<int>(i);
    return 0;
}

template <class T> bool Offers(const std::vector<T>& values, const T& value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}
} // namespace

CDataTypeInputCtrl::CDataTypeInputCtrl(QWidget* parent) : CEditorGrid(parent)
{
    // Group and filter are declared without a control because whether their cells open one depends
    // on the device and the row; the overrides of CreateCellCtrl and GetCellCtrl decide it cell by
    // cell.
    AppendColumns({
        {IDC_NAME, IDS_EDITOR_NAME, 75, CellCtrlKind::Edit, kEditStyle},
        {IDC_GROUP, IDS_EDITOR_CHANNEL_GROUP, 120, CellCtrlKind::None, kDropListStyle},
        {IDC_RATE, IDS_EDITOR_RATE, 50, CellCtrlKind::ComboBox, kDropListStyle},
        {IDC_RANGE, IDS_EDITOR_RANGE, 60, CellCtrlKind::ComboBox, kDropListStyle},
        {IDC_FILTER, IDS_EDITOR_HARDWARE_FILTER, 80, CellCtrlKind::None, kDropListStyle},
    });
}

CDataTypeInputCtrl::~CDataTypeInputCtrl()
{
    // Called while the rows and this class's overrides still exist; once the base destructor runs,
    // virtual calls no longer reach them.
    PrepareDestroy();
}

// The lists the row's positions count in. On a device with groups the result is null for a row
// whose group index is -1 or out of range, so callers test it. The pointer leads into m_choices
// and does not outlive a LoadCapabilities or Clear.
const SChoiceLists* CDataTypeInputCtrl::ListsOf(const SDataTypeSetting& setting) const
{
    if (!m_choices.HasGroups())
        return &m_choices.m_union;
    return At(m_choices.m_groups, setting.m_groupIndex);
}

// Turns the id a file carries into a position: with groups of ids 4 and 9, 9 gives 1 and 5 gives
// -1. An id of -1 means the file named no group and is not looked up.
int CDataTypeInputCtrl::FindGroupIndex(std::int32_t groupId) const
{
    if (groupId == -1)
        return -1;
    for (std::size_t i = 0; i < m_choices.m_groups.size(); ++i)
        if (m_choices.m_groups[i].m_id == groupId)
            return static_cast<int>(i);
    return -1;
}

// Leaves the grid itself untouched, so callers follow up with RowsReplaced once the new rows, if
// there are any, are in place.
void CDataTypeInputCtrl::DropRows()
{
    m_rows.clear();
    m_valuesNotHeld.clear();
    m_bTextStale = true;
}

void CDataTypeInputCtrl::LoadCapabilities(const std::string& capabilitiesText)
{
    // Ended while its row still exists. The rows then go because their positions would point at
    // other values in the new lists.
    EndEdit(true);
    DropRows();
    m_bGroupListFilled = false;
    m_choices = ReadDataTypeChoices(capabilitiesText);
    RowsReplaced(0);
}

void CDataTypeInputCtrl::AddDataTypeRow(const std::string& name, std::int32_t rate, float range, float filter,
                                        int group)
{
    auto setting = std::make_unique<SDataTypeSetting>();
    setting->m_name = name;
    // On a device with groups, a row without one is matched against the union list here, but
    // ListsOf finds it no lists afterwards: its rate, range and filter cells stay blank until a
    // group is chosen.
    setting->m_groupIndex = group;
    // A value the device does not offer falls back to its first choice.
    const SChoiceLists* lists = group == -1 ? &m_choices.m_union : ListsOf(*setting);
    if (lists)
    {
        setting->m_sampleRateIndex = PositionOf(lists->m_sampleRates, rate);
        setting->m_rangeIndex = PositionOf(lists->m_ranges, range);
        setting->m_filterIndex = PositionOf(lists->m_filters, filter);
        // A value the file leaves out (read as -1) is not lost.
        const auto notOffered = [&](bool offered, const char* what, const std::string& value)
        {
            // With 500 and 1000 offered, a rate of 750 takes position 0, so the row shows 500 and
            // the message names 750/s.
            if (!offered)
                m_valuesNotHeld.push_back(
                    FormatString("data type \"%s\": the device does not offer its %s %s", name.c_str(), what,
                                 value.c_str()));
        };
        notOffered(rate == -1 || Offers(lists->m_sampleRates, rate), "rate", FormatInt(rate) + "/s");
        notOffered(range == -1.0f || Offers(lists->m_ranges, range), "range", FormatShortestFloat(range));
        notOffered(filter == -1.0f || Offers(lists->m_filters, filter), "filter",
                   FormatShortestFloat(filter) + " Hz");
    }
    m_rows.push_back(std::move(setting));
}

bool CDataTypeInputCtrl::LoadFromXml(const std::string& path)
{
    XmlDocument document;
    // A file that cannot be loaded takes the same path as a null document: the rows are emptied
    // and the result is false.
    return LoadFromXml(document.Load(path) ? &document : nullptr);
}

bool CDataTypeInputCtrl::LoadFromXml(const XmlDocument* document)
{
    // What was typed into the open control is committed to the rows read before, as on leaving the cell. An
    // untouched open control stays open while its cell reads as it shows.
    const bool keepOpen = IsCellCtrlUpToDate();
    if (!keepOpen)
        EndEdit(true);
    // Moved aside before DropRows clears them, to be compared with the new rows below.
    const std::vector<std::unique_ptr<SDataTypeSetting>> shown = std::move(m_rows);
    DropRows();
    // Reset only after EndEdit, since a commit goes through Changed and would set the flag again.
    m_bModified = false;
    bool loaded = document != nullptr;
    if (loaded)
    {
        try
        {
            // A document without this section still counts as loaded, with no rows.
            const XmlNode section = document->SelectSingleNode("./TOLVANE/DEVICE/DATATYPES");
            for (const XmlNode& element : section ? section.ChildElements() : std::vector<XmlNode>{})
            {
                if (element.Name() != "DATATYPE")
                    continue;
                std::string name;
                std::int32_t rate = -1;
                float range = -1.0f;
                float filter = -1.0f;
                std::int32_t groupId = -1;
                for (const XmlNode& child : element.ChildElements())
                {
                    const std::string tag = child.Name();
                    if (tag == "NAME")
                        name = child.Text();
                    else if (tag == "SAMPLERATE")
                        rate = ParseLeadingInt(child.Text());
                    else if (tag == "RANGE")
                        StoreFiniteFloat(child.Text(), range);
                    else if (tag == "HPFILTER")
                        StoreFiniteFloat(child.Text(), filter);
                    else if (tag == "GROUPID")
                        groupId = ParseLeadingInt(child.Text());
                }
                // Added once all child elements are read, so their order in the file does not
                // matter; the group has to be known before the other values can be turned into
                // positions.
                AddDataTypeRow(name, rate, range, filter, FindGroupIndex(groupId));
            }
        }
        catch (const std::exception&)
        {
            // A failure halfway leaves no partial list: the rows read so far go, and so do the
            // messages about their values.
            DropRows();
            loaded = false;
        }
    }
    // Rows read as they were shown are not painted again.
    RowsReplaced(RowCount(),
                 !std::ranges::equal(shown, m_rows, [](const auto& a, const auto& b) { return *a == *b; }));
    WidenColumnToContents(kNameColumn);
    // The control left open is checked again, now against the new rows, and ended if its cell
    // reads differently.
    if (keepOpen && !IsCellCtrlUpToDate())
        EndEdit(true);
    return loaded;
}

// The reverse of AddDataTypeRow: position 1 in {500, 1000} is written as 1000. Values are written
// rather than positions, so the text can be matched against another device's lists.
void CDataTypeInputCtrl::SaveSection(XmlDocument& document, XmlNode element) const
{
    for (const auto& setting : m_rows)
    {
        XmlNode dataType = element.AppendElement("DATATYPE");
        dataType.AppendTextElement("NAME", setting->m_name);
        const SChoiceLists* lists = ListsOf(*setting);
        // With groups, a non-null result means At accepted m_groupIndex, so the group is indexed
        // without another check. Otherwise GROUPID is left out, which reads back as -1.
        if (m_choices.HasGroups() && lists)
            dataType.AppendTextElement(
                "GROUPID",
                FormatInt(m_choices.m_groups[static_cast<std::size_t>(setting->m_groupIndex)].m_id));
        // A choice outside its list (or a row without a group) is written as 0.
        const std::int32_t* rate = lists ? At(lists->m_sampleRates, setting->m_sampleRateIndex) : nullptr;
        const float* range = lists ? At(lists->m_ranges, setting->m_rangeIndex) : nullptr;
        const float* filter = lists ? At(lists->m_filters, setting->m_filterIndex) : nullptr;
        dataType.AppendTextElement("SAMPLERATE", FormatInt(rate ? *rate : 0));
        dataType.AppendTextElement("RANGE", FormatShortestFloat(range ? *range : 0.0f));
        dataType.AppendTextElement("HPFILTER", FormatShortestFloat(filter ? *filter : 0.0f));
    }
}

// Rebuilds the text only after DropRows or Changed marked it stale. Code that alters m_rows
// without going through either would get the old text back here.
std::string CDataTypeInputCtrl::SaveToXml()
{
    if (m_bTextStale)
    {
        XmlDocument document;
        XmlNode section = document.AppendChild(document.CreateElement("DATATYPES"));
        SaveSection(document, section);
        m_text = section.Xml();
        m_bTextStale = false;
    }
    return m_text;
}

// Unlike LoadCapabilities, this forgets the device's choices as well, so rows loaded afterwards
// find no lists until capabilities are loaded again. The open cell is ended first because its
// commit would set m_bModified.
void CDataTypeInputCtrl::Clear()
{
    EndEdit(true);
    DropRows();
    m_choices = {};
    m_bGroupListFilled = false;
    m_bModified = false;
    RowsReplaced(0);
}

// The message is posted, not sent, so the owner reacts after the running edit has returned and the
// rows and the grid agree again.
void CDataTypeInputCtrl::Changed()
{
    m_bModified = true;
    m_bTextStale = true;
    if (m_owner.id)
        PostMessage(m_owner, WM_DATATYPES_CHANGED, 0, 0);
}

void CDataTypeInputCtrl::OnAddDataType()
{
    EndEdit(false);
    auto taken = [this](const std::string& name)
    {
        for (const auto& setting : m_rows)
            if (setting->m_name == name)
                return true;
        return false;
    };
    // The first free name is taken: "New Data Type", then "New Data Type(1)", "New Data Type(2)"
    // and so on. A number freed by a deletion is used again.
    std::string name = kNewDataType;
    for (int count = 1; taken(name); ++count)
        name = FormatString("%s(%d)", kNewDataType, count);
    auto setting = std::make_unique<SDataTypeSetting>();
    setting->m_name = name;
    // The row joins m_rows before the grid is told, so that RowCount() - 1 is already its position
    // and its texts can be read.
    m_rows.push_back(std::move(setting));
    InsertRows(RowCount() - 1, 1);
    WidenColumnToContents(kNameColumn);
    SetCurrentDataCell(0, RowCount() - 1);
    Changed();
}

// Deletes the row the context menu was opened on, which need not be the one with the current cell.
void CDataTypeInputCtrl::OnDeleteDataType()
{
    if (!IsDeleteEnabled())
        return;
    // Ended before the erase: CommitCell finds its row by number, and after the erase that number
    // belongs to the next row.
    EndEdit(false);
    const int row = m_contextRow;
    m_rows.erase(m_rows.begin() + row);
    DeleteRows(row, 1);
    Changed();
}

// Decides whether a group or filter cell can be opened. A filter list with a single entry leaves
// nothing to choose, so that cell gets no control, and neither does a row without lists.
bool CDataTypeInputCtrl::UsesExtraList(int columnId, int row) const
{
    if (columnId == IDC_GROUP)
        return m_choices.HasGroups();
    if (columnId == IDC_FILTER && IsRow(row))
    {
        const SChoiceLists* lists = ListsOf(Row(row));
        return lists && lists->m_filters.size() > 1;
    }
    return false;
}

CALXCellCtrl* CDataTypeInputCtrl::CreateCellCtrl(int column, int row, unsigned style, int id)
{
    const int columnId = GetColumnCtrlId(column, row);
    if (columnId != IDC_GROUP && columnId != IDC_FILTER)
        return CEditorGrid::CreateCellCtrl(column, row, style, id);
    // A reference to the member, so the list made at the first request is stored and serves the
    // later rows of that column too.
    CALXComboBoxCtrl*& list = columnId == IDC_GROUP ? m_pGroupList : m_pFilterList;
    if (!list)
        list = MakeOwnList(IDC_EXTRA_LIST);
    return UsesExtraList(columnId, row) ? list : nullptr;
}

void CDataTypeInputCtrl::SetCellCtrl(int column, int row, CALXCellCtrl* control)
{
    const int columnId = GetColumnCtrlId(column, row);
    // The two extra lists stay the grid's own; their columns keep no control.
    if (columnId != IDC_GROUP && columnId != IDC_FILTER)
        CEditorGrid::SetCellCtrl(column, row, control);
}

// Uses the same test as CreateCellCtrl, and the two must stay in step: CommitCell reads the chosen
// value from the control returned here and stores nothing if it is null.
CALXCellCtrl* CDataTypeInputCtrl::GetCellCtrl(int column, int row) const
{
    const int columnId = GetColumnCtrlId(column, row);
    if (columnId == IDC_GROUP)
        return UsesExtraList(columnId, row) ? m_pGroupList : nullptr;
    if (columnId == IDC_FILTER)
        return UsesExtraList(columnId, row) ? m_pFilterList : nullptr;
    return CEditorGrid::GetCellCtrl(column, row);
}

// Fills the drop-down before the base class loads the cell into it, since the cell's position can
// only be selected among items already there. Each item carries its position in the list as data.
void CDataTypeInputCtrl::LoadCellCtrl(int column, int row, CALXCellCtrl* control)
{
    auto* combo = dynamic_cast<CALXComboBoxCtrl*>(control);
    if (combo && IsRow(row))
    {
        const SDataTypeSetting& setting = Row(row);
        const SChoiceLists* lists = ListsOf(setting);
        switch (GetColumnCtrlId(column, row))
        {
        case IDC_GROUP:
            // The groups are the same for each row, so this list is filled once and again only
            // after new capabilities or Clear reset the flag. Rates and ranges are refilled each
            // time, as they can differ with the row's group.
            if (m_choices.HasGroups() && !m_bGroupListFilled)
            {
                combo->clear();
                for (std::size_t i = 0; i < m_choices.m_groups.size(); ++i)
                    combo->AddItem(ToQString(m_choices.m_groups[i].m_name), static_cast<int>(i));
                m_bGroupListFilled = true;
            }
            break;
        case IDC_RATE:
            combo->clear();
            if (lists)
                for (std::size_t i = 0; i < lists->m_sampleRates.size(); ++i)
                    combo->AddItem(ToQString(FormatInt(lists->m_sampleRates[i])), static_cast<int>(i));
            break;
        case IDC_RANGE:
            combo->clear();
            if (lists)
                for (std::size_t i = 0; i < lists->m_ranges.size(); ++i)
                    combo->AddItem(ToQString(FormatValueWithUnit(lists->m_ranges[i], "v")),
                                   static_cast<int>(i));
            break;
        case IDC_FILTER:
            if (m_choices.m_severalFilters && lists && lists->m_filters.size() > 1)
            {
                combo->clear();
                for (std::size_t i = 0; i < lists->m_filters.size(); ++i)
                    combo->AddItem(FilterText(lists->m_filters[i], 3), static_cast<int>(i));
            }
            break;
        default:
            break;
        }
    }
    CEditorGrid::LoadCellCtrl(column, row, control);
}

bool CDataTypeInputCtrl::CommitCell(int column, int row)
{
    CALXCellCtrl* control = GetCellCtrl(column, row);
    if (!control || !IsRow(row))
        return CEditorGrid::CommitCell(column, row);
    const SGridCellText value = control->GetValue();
    SDataTypeSetting& setting = *m_rows[static_cast<std::size_t>(row)];
    switch (GetColumnCtrlId(column, row))
    {
    case IDC_NAME:
        setting.m_name = FromQString(value.m_text);
        WidenColumnToContents(kNameColumn);
        break;
    case IDC_RATE:
        // The position LoadCellCtrl attached to the item, not the rate shown in it.
        setting.m_sampleRateIndex = value.m_value;
        break;
    case IDC_RANGE:
        setting.m_rangeIndex = value.m_value;
        break;
    case IDC_FILTER:
        setting.m_filterIndex = value.m_value;
        break;
    case IDC_GROUP:
        // Choosing the same group again keeps the row's other choices.
        if (m_choices.HasGroups() && value.m_value != setting.m_groupIndex)
        {
            // Another group offers other values: start from its first ones.
            setting.m_groupIndex = value.m_value;
            setting.m_sampleRateIndex = setting.m_rangeIndex = setting.m_filterIndex = 0;
            // The rate, range and filter cells now read differently too, so the whole row is
            // repainted and not just the edited cell.
            InvalidateRow(row);
        }
        break;
    default:
        break;
    }
    // The new value is not compared with the old one: a commit that gets this far marks the data
    // types as modified.
    Changed();
    return CEditorGrid::CommitCell(column, row);
}

// Gives a cell both its text and, for the columns with lists, the position behind it. A position
// outside its list leaves the text empty but is still passed on, so position 2 in a list of two
// shows a blank cell.
void CDataTypeInputCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    if (!IsRow(row))
    {
        CEditorGrid::GetCellText(cell, column, row);
        return;
    }
    const SDataTypeSetting& setting = Row(row);
    const SChoiceLists* lists = ListsOf(setting);
    *cell = SGridCellText{};
    switch (GetColumnCtrlId(column, row))
    {
    case IDC_NAME:
        cell->m_text = ToQString(setting.m_name);
        break;
    case IDC_GROUP:
        if (!m_choices.HasGroups())
            cell->m_text = LoadQString(IDS_NOT_APPLICABLE);
        else
        {
            if (const SChannelGroup* group = At(m_choices.m_groups, setting.m_groupIndex))
                cell->m_text = ToQString(group->m_name);
            cell->m_value = setting.m_groupIndex;
        }
        break;
    case IDC_RATE:
        if (const std::int32_t* rate = lists ? At(lists->m_sampleRates, setting.m_sampleRateIndex) : nullptr)
            cell->m_text = ToQString(FormatInt(*rate));
        cell->m_value = setting.m_sampleRateIndex;
        break;
    case IDC_RANGE:
        if (const float* range = lists ? At(lists->m_ranges, setting.m_rangeIndex) : nullptr)
            cell->m_text = ToQString(FormatValueWithUnit(*range, "v"));
        cell->m_value = setting.m_rangeIndex;
        break;
    case IDC_FILTER:
        if (const float* filter = lists ? At(lists->m_filters, setting.m_filterIndex) : nullptr)
            cell->m_text = FilterText(*filter, m_choices.HasGroups() ? 3 : 2);
        cell->m_value = setting.m_filterIndex;
        break;
    default:
        break;
    }
}

void CDataTypeInputCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // Stored before the menu is built, because deleting acts on this row after the menu has
    // closed.
    m_contextRow = DataRowAt(event->pos());
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Add Data Type"))->setData(ID_ADD_DATA_TYPE);
    QAction* remove = menu.addAction(QStringLiteral("&Delete Data Type"));
    remove->setData(ID_DELETE_DATA_TYPE);
    remove->setEnabled(IsDeleteEnabled());
    // The commands come back as the ids set with setData; a menu closed without a choice matches
    // neither and changes nothing.
    switch (TrackCommandMenu(menu, event->globalPos()))
    {
    case ID_ADD_DATA_TYPE:
        OnAddDataType();
        break;
    case ID_DELETE_DATA_TYPE:
        OnDeleteDataType();
        break;
    default:
        break;
    }
}
