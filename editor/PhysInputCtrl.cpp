/*
 * Shows a device's inputs as grid rows and lets the user set their name, data type, rate, range,
 * filter and calibration. LoadCapabilities builds the rows from the device's description, and a
 * configuration file or a recording is then laid over them by input id, so the rows must exist
 * first. Edits go through CommitCell or the context menu into the CChannelCapInfo of the row, and
 * from there SaveSection writes XML and AddChannels fills the channel list. m_bModified marks
 * unsaved edits, while m_bChannelListChanged marks that the channel list has to be filled again.
 * The frame and the document are optional and are tested before each use.
 */
#include "editor/PhysInputCtrl.h"

#include "components/interfaces/Montage.h"
#include "editor/CalInternalWarningDialog.h"
#include "editor/EditorSupport.h"
#include "editor/LinearCalDialog.h"
#include "editor/LinearChannelDialog.h"
#include "editor/StepCalDialog.h"
#include "editor/StepChannelDialog.h"
#include "foundation/Notifiers.h"
#include "foundation/NumberFormat.h"
#include "grid/ALXComboBoxCtrl.h"
#include "grid/GridMessages.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "recording/ChannelInfo.h"
#include "recording/ChannelList.h"
#include "recording/RecordingConfig.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/AcquisitionCommands.h"
#include "shell/NyxarDoc.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

namespace
{
// The colour values hold blue in the high byte and red in the low one: 0xFF6060 is a blue,
// 0x0000C0 a red.
constexpr ColourRef kDataTypeText = 0xFF6060;  // blue
constexpr ColourRef kOffText = 0x606060;       // dark grey
constexpr ColourRef kImpedanceText = 0xA4A4A4; // light grey
constexpr ColourRef kRefusedText = 0x0000C0;   // red: a value of the file the device refuses

void Recolour(SCellColours& scheme, const SCellColours& base, ColourRef text)
{
    // The base is copied on each call, so a later change of the grid's colours carries over; only
    // the two text colours differ from it.
    scheme = base;
    scheme.m_cellText = scheme.m_currentText = text;
}

// Whether the input holds the file's own value, one the device does not offer, in a rate, range or filter
// column.
bool HoldsFileValue(const CChannelCapInfo& input, int columnId)
{
    switch (columnId)
    {
    case CPhysInputCtrl::IDC_RATE:
        return !input.IsSampleRateOffered();
    case CPhysInputCtrl::IDC_RANGE:
        return !input.IsRangeOffered();
    case CPhysInputCtrl::IDC_FILTER:
        return !input.IsFilterOffered();
    default:
        return false;
    }
}

// Zero for the other columns, so that loops over the offered values do nothing there.
std::int32_t OfferedCount(const CChannelCapInfo& input, int columnId)
{
    switch (columnId)
    {
    case CPhysInputCtrl::IDC_RATE:
        return input.GetOfferedSampleRateCount();
    case CPhysInputCtrl::IDC_RANGE:
        return input.GetOfferedRangeCount();
    case CPhysInputCtrl::IDC_FILTER:
        return input.GetOfferedHighPassFilterCount();
    default:
        return 0;
    }
}
} // namespace

// Works out which calibration commands suit an input. capabilityType is the kind the device gives
// it, effectiveType the kind in force now; an id of -1 means that no input serves as body position
// or light.
SInputMenuState GetInputMenuState(std::int32_t capabilityType, std::int32_t effectiveType,
                                  std::int32_t inputId, std::int32_t bodyPositionId, std::int32_t lightId)
{
    SInputMenuState state;
    // Only a kind that the device did not set itself can be cleared.
    state.m_clear = capabilityType == 0 && effectiveType > 0;
    // Linear and stepped settings exclude each other, and either rules out a new position or light
    // calibration. With no body position or light input assigned, a linear input keeps the
    // upper/lower command and loses step, position and light.
    const bool typed = effectiveType == kChannelTypeLinear || effectiveType == kChannelTypeStepped;
    if (bodyPositionId != -1 && inputId == bodyPositionId)
        state.m_upperLower = state.m_step = state.m_light = false;
    else if (lightId != -1 && inputId == lightId)
        state.m_upperLower = state.m_step = state.m_position = false;
    else
    {
        state.m_step = effectiveType != kChannelTypeLinear;
        state.m_upperLower = effectiveType != kChannelTypeStepped;
        state.m_position = bodyPositionId == -1 && !typed;
        state.m_light = lightId == -1 && !typed;
    }
    return state;
}

CPhysInputCtrl::CPhysInputCtrl(CFrameNotifier* frame, QWidget* parent) : CEditorGrid(parent), m_pFrame(frame)
{
    // The filter column is declared without a control because CreateCellCtrl and GetCellCtrl
    // decide row by row whether it gets a list. Number and impedance are for display only.
    AppendColumns({
        {IDC_NUMBER, IDS_EDITOR_NUMBER, 30, CellCtrlKind::None, kChildWindowStyle},
        {IDC_NAME, IDS_EDITOR_NAME, 80, CellCtrlKind::Edit, kEditStyle},
        {IDC_DATA_TYPE, IDS_EDITOR_DATA_TYPE, 80, CellCtrlKind::ComboBox, kDropListStyle},
        {IDC_RATE, IDS_EDITOR_RATE, 55, CellCtrlKind::ComboBox, kDropListStyle},
        {IDC_RANGE, IDS_EDITOR_RANGE, 60, CellCtrlKind::ComboBox, kDropListStyle},
        {IDC_FILTER, IDS_EDITOR_HARDWARE_FILTER, 60, CellCtrlKind::None, kDropListStyle},
        {IDC_IMPEDANCE, IDS_EDITOR_IMPEDANCE, 65, CellCtrlKind::None, kChildWindowStyle},
    });
    // Inputs are dragged by their name onto trace panes.
    SetDragColumn(kDragColumn);
}

CPhysInputCtrl::~CPhysInputCtrl()
{
    // Called here because the overrides of this class, such as GetCellCtrl, are out of reach once
    // its own destructor has finished.
    PrepareDestroy();
}

void CPhysInputCtrl::Clear()
{
    // The edit has to end while its row still exists.
    EndEdit(true);
    m_rows.clear();
    m_dataTypes.clear();
    m_valuesNotHeld.clear();
    m_bModified = false;
    // The inputs are gone from the channel list as well.
    m_bChannelListChanged = true;
    RowsReplaced(0);
}

// Appends one row for each child of a CHANNELS section. Rows already present stay, so reading
// another device's text calls for Clear() first. Text that does not parse leaves the rows as they
// were, though m_capabilities already holds it.
void CPhysInputCtrl::LoadCapabilities(const std::string& capabilitiesText)
{
    m_capabilities = capabilitiesText;
    XmlDocument document;
    if (!document.LoadXml(capabilitiesText))
        return;
    try
    {
        const XmlNode root = document.SelectSingleNode("./PSGCAPABILITIES");
        // A missing root gives an empty vector, so the loop simply has no sections to visit.
        for (const XmlNode& section : root ? root.ChildNodes() : std::vector<XmlNode>{})
            if (section.Name() == "CHANNELS")
                for (const XmlNode& input : section.ChildNodes())
                    m_rows.push_back(std::make_unique<CChannelCapInfo>(input));
    }
    catch (const CCapException& failure)
    {
        // Rows added before the failure are kept here too, and the steps after the try block run
        // on them.
        ShowEditorMessage(this, failure.what());
    }
    catch (const std::exception&)
    {
        // What was read before the fault stays.
    }
    m_bChannelListChanged = true;
    RowsReplaced(RowCount());
    WidenColumnToContents(kNameColumn);
    // The current cell ends on the first input; the step by way of row 1 needs a second row to
    // exist.
    if (RowCount() > 1)
    {
        SetCurrentDataCell(0, 1);
        SetCurrentDataCell(0, 0);
    }
}

void CPhysInputCtrl::ApplyDataTypes(const std::string& dataTypesText)
{
    // Cleared before parsing: text that cannot be read leaves no definitions, while the rows keep
    // the choices they had.
    m_dataTypes.clear();
    XmlDocument document;
    if (!document.LoadXml(dataTypesText))
        return;
    m_dataTypes = ReadDataTypeDefs(dataTypesText);
    for (int row = 0; row < RowCount(); ++row)
        if (Row(row).FillDataTypeChoices(m_dataTypes))
            InvalidateRow(row);
    // A caller that goes on to load a file has this flag cleared again by LoadFromXml.
    m_bModified = true;
    m_bChannelListChanged = true;
}

bool CPhysInputCtrl::ReloadFromConfiguration(const std::string& dataTypesText, const std::string& path)
{
    XmlDocument document;
    // A file that cannot be loaded is passed on as null: the inputs are still reset and the data
    // types applied, and the result is false.
    return ReloadFromConfiguration(dataTypesText, document.Load(path) ? &document : nullptr);
}

// Rebuilds the inputs' settings in three steps whose order matters: defaults first, so that inputs
// missing from the file do not keep old settings; then the data types, which fill the choices;
// then the file, whose data types are checked against those choices.
bool CPhysInputCtrl::ReloadFromConfiguration(const std::string& dataTypesText, const XmlDocument* document)
{
    EndEdit(true);
    for (auto& input : m_rows)
        input->ResetToDefault();
    ApplyDataTypes(dataTypesText);
    const bool loaded = LoadFromXml(document);
    // The span starts at row 0 and counts the fixed rows, so the heading is redrawn along with the
    // inputs.
    InvalidateRowSpan(0, GetFixedRowCount() + RowCount());
    WidenColumnToContents(kNameColumn);
    return loaded;
}

// Takes the settings from a recording instead of a configuration file. Each input first returns to
// its defaults and the device's name for it; a channel whose id no input has is passed over.
bool CPhysInputCtrl::ApplyRecordingConfig(const CRecordingConfig& config)
{
    EndEdit(true);
    // The definitions go too, so a data type picked later is looked up in an empty list until
    // ApplyDataTypes runs again.
    m_dataTypes.clear();
    for (auto& input : m_rows)
    {
        input->ResetToDefault();
        input->SetName(input->GetCapabilityName());
    }
    for (std::int32_t i = 0; i < config.GetChannelCount(); ++i)
    {
        const CChannelInfo& channel = config.GetChannel(i);
        if (CChannelCapInfo* input = FindInputById(channel.GetId()))
            input->ApplyChannelInfo(channel);
    }
    InvalidateRowSpan(0, GetFixedRowCount() + RowCount());
    return true;
}

CChannelCapInfo* CPhysInputCtrl::FindInputById(std::int32_t id)
{
    // A device numbers its inputs from 0 in row order, so the row at the id is nearly always the one.
    const auto row = static_cast<std::size_t>(id);
    // The id found in the row is compared as well, because the position alone proves nothing when
    // the numbering has gaps.
    if (id >= 0 && row < m_rows.size() && m_rows[row]->GetId() == id)
        return m_rows[row].get();
    // With ids 0, 1 and 3, a search for 3 finds no fourth row and comes here, where the third row
    // matches. If an id occurs twice, the first row found wins.
    for (auto& input : m_rows)
        if (input->GetId() == id)
            return input.get();
    return nullptr;
}

bool CPhysInputCtrl::LoadFromXml(const std::string& path)
{
    XmlDocument document;
    return LoadFromXml(document.Load(path) ? &document : nullptr);
}

// Lays the saved settings over the existing rows and notes in m_valuesNotHeld what the device
// could not take. Both that list and m_bModified are reset before anything can fail, so even a
// null document clears them.
bool CPhysInputCtrl::LoadFromXml(const XmlDocument* document)
{
    m_bModified = false;
    m_valuesNotHeld.clear();
    if (!document)
        return false;
    try
    {
        const XmlNode section = document->SelectSingleNode("./TOLVANE/DEVICE/CHANNELS");
        if (!section)
            return false;
        // One buffer serves all the text reads of the loop; text that must outlast the next read
        // is copied into a string of its own.
        std::string scratch;
        for (const XmlNodeView element : section.View().Elements())
        {
            const XmlNodeView id = element.ChildElement("ID");
            // Numbered from 1, as the page and the device's messages number inputs.
            const auto inputName = [&](const std::string& name)
            {
                // An input saved with id 4 is reported as "input 5".
                return id ? FormatString("input %d \"%s\"", static_cast<int>(id.TextInt(scratch)) + 1,
                                         name.c_str())
                          : FormatString("input \"%s\"", name.c_str());
            };
            // A saved input the device no longer has is left out.
            CChannelCapInfo* input = id ? FindInputById(id.TextInt(scratch)) : nullptr;
            // An element without an ID lands here as well and is reported by its name alone.
            if (!input)
            {
                const XmlNodeView name = element.ChildElement("NAME");
                m_valuesNotHeld.push_back(inputName(name ? std::string(name.Text(scratch)) : std::string()) +
                                          ": the device has no such input");
                continue;
            }
            input->LoadFromConfigXml(element);
            const XmlNodeView dataType = element.ChildElement("DATATYPE");
            const auto& choices = input->GetDataTypeChoices();
            // A negative index turns into a huge unsigned number, so the size test below catches
            // it along with one that is too large.
            const auto chosen = static_cast<std::size_t>(input->GetDataTypeIndex());
            // SaveSection writes DATATYPE only for a chosen type, so its presence means the input
            // should now hold that very name. Anything else is reported.
            if (dataType && (chosen >= choices.size() || choices[chosen] != dataType.Text(scratch)))
                m_valuesNotHeld.push_back(inputName(input->GetName()) +
                                          ": the input does not offer its data type \"" +
                                          std::string(dataType.Text(scratch)) + "\"");
        }
    }
    catch (const std::exception&)
    {
        // Inputs already handled keep what the file gave them; nothing is rolled back.
        return false;
    }
    m_bChannelListChanged = true;
    return true;
}

// Appends one CHANNEL per row, including inputs that are off, in the form LoadFromXml reads back.
// The current values are written, so a value the device does not offer survives a save.
void CPhysInputCtrl::SaveSection(XmlDocument& document, XmlNode element) const
{
    for (const auto& row : m_rows)
    {
        const CChannelCapInfo& input = *row;
        const std::int32_t type = input.GetType();
        XmlNode channel = element.AppendElement("CHANNEL");
        const int chosen = input.GetDataTypeIndex();
        const auto& choices = input.GetDataTypeChoices();
        // Index 0 stands for no data type and is left out, which LoadFromXml accepts without a
        // report.
        if (chosen > 0 && static_cast<std::size_t>(chosen) < choices.size())
            channel.AppendTextElement("DATATYPE", choices[static_cast<std::size_t>(chosen)]);
        channel.AppendTextElement("NAME", input.GetName());
        channel.AppendTextElement("ID", FormatInt(input.GetId()));
        channel.AppendTextElement("TYPE", FormatInt(type));
        channel.AppendTextElement("SAMPLERATE", FormatInt(input.GetSampleRate()));
        // What follows depends on the kind: a stepped input has step labels instead of a unit, and
        // only a linear one has upper and lower limits.
        if (type != kChannelTypeStepped)
            channel.AppendTextElement("UNIT", input.GetUnit());
        channel.AppendTextElement("HPFILTER", FormatShortestFloat(input.GetHighPassFilter()));
        channel.AppendTextElement("RANGE", FormatShortestFloat(input.GetRange()));
        if (type == kChannelTypeLinear)
        {
            channel.AppendTextElement("UPPER", FormatShortestFloat(input.GetUpper()));
            channel.AppendTextElement("LOWER", FormatShortestFloat(input.GetLower()));
        }
        if (type == kChannelTypeStepped)
        {
            XmlNode steps = channel.AppendElement("STEPS");
            for (const std::string& label : input.GetStepNames())
                steps.AppendTextElement("STEP", label);
        }
    }
}

std::string CPhysInputCtrl::CreateChannelsNode() const
{
    // The document only serves to build the section and is gone after the call; what is returned
    // is the text.
    XmlDocument document;
    XmlNode section = document.AppendChild(document.CreateElement("CHANNELS"));
    SaveSection(document, section);
    return section.Xml();
}

// Adds the inputs that record to the list, in row order. It adds only, so emptying the list
// beforehand is up to the caller.
void CPhysInputCtrl::AddChannels(CChannelList& list)
{
    for (const auto& row : m_rows)
    {
        const CChannelCapInfo& input = *row;
        // An input that is off records nothing and is no channel.
        if (input.GetSampleRate() <= 0)
            continue;
        const int chosen = input.GetDataTypeIndex();
        const auto& choices = input.GetDataTypeChoices();
        // Index 0 takes the input's own first choice; the text for "none" is used when the index
        // lies outside the choices, as with an input that has none.
        const std::string dataType = chosen >= 0 && static_cast<std::size_t>(chosen) < choices.size()
                                         ? choices[static_cast<std::size_t>(chosen)]
                                         : LoadString(IDS_DATATYPE_NONE);
        SChannelListEntry* entry = list.AddChannel(input.GetId(), input.GetName(), input.GetSampleRate(),
                                                   input.GetType(), input.GetRange(), input.GetUpper(),
                                                   input.GetLower(), input.GetUnit(), dataType, 0, 0);
        // A null entry means there is nothing to attach the step labels to.
        if (entry && input.GetType() == kChannelTypeStepped)
            for (const std::string& label : input.GetStepNames())
                entry->AddStep(label);
    }
    // The list now matches the rows; the next edit or load raises the flag again.
    m_bChannelListChanged = false;
}

// Compares names exactly, including case, and counts inputs that are off as well as the one being
// renamed.
bool CPhysInputCtrl::IsNameInUse(const std::string& name) const
{
    for (const auto& input : m_rows)
        if (input->GetName() == name)
            return true;
    return false;
}

bool CPhysInputCtrl::UsesFilterList(int row) const
{
    // A single filter leaves nothing to choose, so a list needs at least two.
    return IsRow(row) && RowAt(row).GetOfferedHighPassFilterCount() >= 2;
}

// All rows share one filter list, created on the first request and kept in m_pFilterList. A row
// with fewer than two filters gets null and so cannot be edited in that column.
CALXCellCtrl* CPhysInputCtrl::CreateCellCtrl(int column, int row, unsigned style, int id)
{
    if (GetColumnCtrlId(column, row) != IDC_FILTER)
        return CEditorGrid::CreateCellCtrl(column, row, style, id);
    if (!m_pFilterList)
        m_pFilterList = MakeOwnList(IDC_FILTER_LIST);
    return UsesFilterList(row) ? m_pFilterList : nullptr;
}

void CPhysInputCtrl::SetCellCtrl(int column, int row, CALXCellCtrl* control)
{
    // The filter list stays the grid's own; its column keeps no control.
    if (GetColumnCtrlId(column, row) != IDC_FILTER)
        CEditorGrid::SetCellCtrl(column, row, control);
}

// Gives the same answer by row as CreateCellCtrl, so CommitCell finds the shared list exactly
// where it may be used.
CALXCellCtrl* CPhysInputCtrl::GetCellCtrl(int column, int row) const
{
    if (GetColumnCtrlId(column, row) == IDC_FILTER)
        return UsesFilterList(row) ? m_pFilterList : nullptr;
    return CEditorGrid::GetCellCtrl(column, row);
}

// Fills the drop-down list from the row's input before the base class loads the control, since
// what is offered differs from input to input. Each item carries its index, which CommitCell gets
// back as m_value.
void CPhysInputCtrl::LoadCellCtrl(int column, int row, CALXCellCtrl* control)
{
    // The name column's plain edit control gives null here and goes straight to the base class.
    auto* combo = dynamic_cast<CALXComboBoxCtrl*>(control);
    if (combo && IsRow(row))
    {
        const CChannelCapInfo& input = RowAt(row);
        switch (GetColumnCtrlId(column, row))
        {
        case IDC_DATA_TYPE:
        {
            combo->clear();
            const auto& choices = input.GetDataTypeChoices();
            for (std::size_t i = 0; i < choices.size(); ++i)
                combo->AddItem(ToQString(choices[i]), static_cast<int>(i));
            break;
        }
        case IDC_RATE:
        case IDC_RANGE:
        case IDC_FILTER:
        {
            const int columnId = GetColumnCtrlId(column, row);
            // An input that offers fewer than two filters has no filter list.
            if (columnId == IDC_FILTER && input.GetOfferedHighPassFilterCount() < 2)
                break;
            combo->clear();
            for (int i = 0; i < OfferedCount(input, columnId); ++i)
                combo->AddItem(ValueText(input, columnId, i), i);
            // The file's own value stays a choice until another replaces it.
            if (HoldsFileValue(input, columnId))
                combo->AddItem(ValueText(input, columnId), CChannelCapInfo::kFileValue);
            break;
        }
        default:
            break;
        }
    }
    CEditorGrid::LoadCellCtrl(column, row, control);
}

// Passes on the definition that belongs to the chosen name. The search goes by name because the
// choices begin with "none" at index 0, so their positions do not match those in m_dataTypes.
void CPhysInputCtrl::ApplyRowDataType(CChannelCapInfo& input)
{
    const auto& choices = input.GetDataTypeChoices();
    const int chosen = input.GetDataTypeIndex();
    if (chosen > 0 && static_cast<std::size_t>(chosen) < choices.size())
        input.SelectDataType(
            CChannelCapInfo::FindDataType(choices[static_cast<std::size_t>(chosen)], m_dataTypes));
}

void CPhysInputCtrl::NotifyInputChanged(const CChannelCapInfo& input)
{
    if (m_pDocument)
        m_pDocument->NotifyInputChanged(input.GetName(), 1);
}

bool CPhysInputCtrl::CommitName(CChannelCapInfo& input, const std::string& name)
{
    // With a frame, the frame decides whether a name is taken; without one, only the rows of this
    // grid are searched. A refused name leaves the input untouched.
    if (!AcceptInputName(this, input.GetName(), name,
                         [this](const std::string& taken)
                         { return m_pFrame ? m_pFrame->IsNameInUse(taken) : IsNameInUse(taken); }))
        return false;
    input.SetName(name);
    WidenColumnToContents(kNameColumn);
    return true;
}

// Moves the value of the cell's control into the input. Without a control or an input row, the
// base class handles the commit alone.
bool CPhysInputCtrl::CommitCell(int column, int row)
{
    CALXCellCtrl* control = GetCellCtrl(column, row);
    if (!control || !IsRow(row))
        return CEditorGrid::CommitCell(column, row);
    const SGridCellText value = control->GetValue();
    CChannelCapInfo& input = Row(row);
    std::string renamedFrom;
    switch (GetColumnCtrlId(column, row))
    {
    case IDC_NAME:
        renamedFrom = input.GetName();
        // An empty renamedFrom means no rename took place, which suppresses the notice at the end.
        if (!CommitName(input, FromQString(value.m_text)))
            renamedFrom.clear();
        break;
    case IDC_DATA_TYPE:
        input.SetDataTypeIndex(value.m_value);
        // Reads the index set just before, so the two calls cannot be swapped.
        ApplyRowDataType(input);
        InvalidateRow(row);
        NotifyInputChanged(input);
        break;
    case IDC_RATE:
        input.SetSampleRateIndex(value.m_value);
        // A rate chosen by hand takes the input off its data type, so the whole row is redrawn,
        // not just this cell.
        input.SetDataTypeIndex(0);
        InvalidateRow(row);
        NotifyInputChanged(input);
        break;
    case IDC_RANGE:
    case IDC_FILTER:
        if (GetColumnCtrlId(column, row) == IDC_RANGE)
            input.SetRangeIndex(value.m_value);
        else
            input.SetFilterIndex(value.m_value);
        // Values of its own: the input no longer follows a data type.
        if (input.GetDataTypeIndex() > 0)
        {
            input.SetDataTypeIndex(0);
            InvalidateRow(row);
        }
        break;
    default:
        break;
    }
    m_bModified = m_bChannelListChanged = true;
    // Told once the channel list knows the new name, so that what follows the input finds it.
    if (!renamedFrom.empty() && m_pDocument)
        m_pDocument->NotifyInputRenamed(renamedFrom, input.GetName());
    return CEditorGrid::CommitCell(column, row);
}

// The order of the tests is the order of precedence: a value the device refuses comes before the
// input being off, and that before a data type. An input that is off and holds a refused range
// shows that one cell in red and the rest in dark grey, apart from the impedance. Each scheme is a
// member because the caller gets a pointer to it.
const SCellColours* CPhysInputCtrl::GetCellColours(int column, int row) const
{
    const int columnId = GetColumnCtrlId(column, row);
    if (columnId == IDC_IMPEDANCE)
    {
        Recolour(m_impedanceColours, m_colours, kImpedanceText);
        return &m_impedanceColours;
    }
    if (IsRow(row))
    {
        const CChannelCapInfo& input = RowAt(row);
        if (HoldsFileValue(input, columnId))
        {
            Recolour(m_refusedColours, m_colours, kRefusedText);
            return &m_refusedColours;
        }
        if (input.GetSampleRate() == 0)
        {
            Recolour(m_offColours, m_colours, kOffText);
            return &m_offColours;
        }
        if (input.GetDataTypeIndex() > 0 &&
            (columnId == IDC_RATE || columnId == IDC_RANGE || columnId == IDC_FILTER))
        {
            Recolour(m_dataTypeColours, m_colours, kDataTypeText);
            return &m_dataTypeColours;
        }
    }
    return CEditorGrid::GetCellColours(column, row);
}

void CPhysInputCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    if (!IsRow(row))
    {
        // Rows that are not inputs, the headings among them, are left to the base class.
        CEditorGrid::GetCellText(cell, column, row);
        return;
    }
    const CChannelCapInfo& input = RowAt(row);
    *cell = SGridCellText{};
    switch (GetColumnCtrlId(column, row))
    {
    case IDC_NUMBER:
        // The asterisk marks an input with a calibration kind: the first row reads "1*" when its
        // type is not 0, otherwise "1".
        cell->m_text = ToQString(FormatString(input.GetType() != 0 ? "%d*" : "%d", row + 1));
        break;
    case IDC_NAME:
        cell->m_text = ToQString(input.GetName());
        break;
    case IDC_DATA_TYPE:
    {
        const auto& choices = input.GetDataTypeChoices();
        const int chosen = input.GetDataTypeIndex();
        if (chosen >= 0 && static_cast<std::size_t>(chosen) < choices.size())
            cell->m_text = ToQString(choices[static_cast<std::size_t>(chosen)]);
        // The index goes along with the text; it is the same number that LoadCellCtrl gives the
        // matching list item.
        cell->m_value = chosen;
        break;
    }
    case IDC_RATE:
        // With no rates offered the cell stays blank, where range and filter say "not applicable";
        // a value from the file is shown in any case.
        if (input.GetOfferedSampleRateCount() > 0 || HoldsFileValue(input, IDC_RATE))
            cell->m_text = ValueText(input, IDC_RATE);
        cell->m_value = input.GetSampleRateIndex();
        break;
    case IDC_RANGE:
        cell->m_text = input.GetOfferedRangeCount() > 0 || HoldsFileValue(input, IDC_RANGE)
                           ? ValueText(input, IDC_RANGE)
                           : LoadQString(IDS_NOT_APPLICABLE);
        cell->m_value = input.GetRangeIndex();
        break;
    case IDC_FILTER:
        cell->m_text = input.GetOfferedHighPassFilterCount() > 0 || HoldsFileValue(input, IDC_FILTER)
                           ? ValueText(input, IDC_FILTER)
                           : LoadQString(IDS_NOT_APPLICABLE);
        cell->m_value = input.GetFilterIndex();
        break;
    case IDC_IMPEDANCE:
        cell->m_text = LoadQString(input.HasImpedance() ? IDS_YES : IDS_NO);
        break;
    default:
        break;
    }
}

// Formats one value of a column. A negative index asks for the value in use, which may come from
// the file; any other index asks for one of the offered values.
QString CPhysInputCtrl::ValueText(const CChannelCapInfo& input, int columnId, int index)
{
    switch (columnId)
    {
    case IDC_RATE:
    {
        const std::int32_t rate = index < 0 ? input.GetSampleRate() : input.GetOfferedSampleRate(index);
        return rate == 0 ? LoadQString(IDS_OFF) : ToQString(FormatInt(rate));
    }
    case IDC_RANGE:
        // Ranges are shown in the unit the device gives, not in the GetUnit() that SaveSection
        // writes.
        return ToQString(FormatValueWithUnit(index < 0 ? input.GetRange() : input.GetOfferedRange(index),
                                             input.GetCapabilityUnit()));
    case IDC_FILTER:
        return FilterText(index < 0 ? input.GetHighPassFilter() : input.GetOfferedHighPassFilter(index), 2);
    default:
        return {};
    }
}

// Explains a refused value, and is empty for all other cells. For a rate of 200 where Off, 100 and
// 250 are offered, it names "200/s" and lists "Off, 100/s, 250/s".
std::string CPhysInputCtrl::GetCellNote(int column, int row) const
{
    const int columnId = GetColumnCtrlId(column, row);
    if (!IsRow(row) || !HoldsFileValue(RowAt(row), columnId))
        return {};
    const CChannelCapInfo& input = RowAt(row);
    const char* noun = columnId == IDC_RATE ? "rate" : columnId == IDC_RANGE ? "range" : "filter";
    // Rates and filters are shown without their unit: the note names it (not after "Off").
    const auto withUnit = [&](const QString& text)
    {
        const char* unit = columnId == IDC_RATE ? "/s" : columnId == IDC_FILTER ? " Hz" : "";
        return FromQString(text) + (text == LoadQString(IDS_OFF) ? "" : unit);
    };
    std::string offered;
    for (int i = 0; i < OfferedCount(input, columnId); ++i)
        offered += (offered.empty() ? "" : ", ") + withUnit(ValueText(input, columnId, i));
    const std::string value = withUnit(ValueText(input, columnId));
    return FormatString("The configuration holds the %s %s, which the device refuses (it offers %s); a save "
                        "keeps %s until another is chosen.",
                        noun, value.c_str(), offered.empty() ? "none" : offered.c_str(), value.c_str());
}

bool CPhysInputCtrl::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return CEditorGrid::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int row = DataRowAt(help->pos());
    // The fixed columns do not scroll, so only positions beyond them are shifted. With a band of
    // 30 and a scroll of 100, x = 20 stays 20 and x = 50 becomes 150.
    const int x =
        help->pos().x() < FixedBandWidth() ? help->pos().x() : help->pos().x() + GetScrollPosition().x();
    // ColumnFromX counts the fixed columns too; taking them off leaves a negative number over the
    // fixed band, which has no note.
    const int column = ColumnFromX(x, row + GetFixedRowCount(), nullptr) - GetFixedColumnCount();
    const std::string note = row < 0 || column < 0 ? std::string() : GetCellNote(column, row);
    if (note.empty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), ToQString(note), viewport());
    return true;
}

SDragInfo* CPhysInputCtrl::GetDragInfo(int column, int row)
{
    // A press below the last input drags nothing.
    if (!IsRow(row))
        return nullptr;
    CChannelCapInfo& input = Row(row);
    // The caller gets a pointer to this member, so its contents hold until the next drag
    // overwrites them.
    m_drag = SDragInfo{};
    m_drag.m_kind = 0;
    // The step through an unsigned 32-bit value keeps a negative id from being sign-extended into
    // a wider handle.
    m_drag.m_sourceHandle = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(input.GetId()));
    m_drag.m_sampleRate = static_cast<unsigned short>(input.GetSampleRate());
    m_drag.m_text = input.GetDataTypeIndex() > 0 ? ToQString(input.GetDataTypeName()) : QString();
    if (m_pFrame)
        m_pFrame->SetDocumentFlag(true);
    return &m_drag;
}

void CPhysInputCtrl::OnDrop(SDragInfo* info)
{
    if (!m_pFrame)
        return;
    // Lowered before the edit is applied, since the drag is over by then.
    m_pFrame->SetDocumentFlag(false);
    m_pFrame->ApplyPaneEdit(info);
}

void CPhysInputCtrl::OnDragCancelled()
{
    if (m_pFrame)
        m_pFrame->SetDocumentFlag(false);
}

SInputMenuState CPhysInputCtrl::GetContextMenuState() const
{
    // No valid row was clicked, so each command is off.
    if (!IsRow(m_contextRow))
        return {false, false, false, false, false};
    const CChannelCapInfo& input = RowAt(m_contextRow);
    // Without a document neither role is assigned, which -1 expresses.
    const std::int32_t bodyPosition = m_pDocument ? m_pDocument->GetBodyPositionChannel() : -1;
    const std::int32_t light = m_pDocument ? m_pDocument->GetLightChannel() : -1;
    return GetInputMenuState(input.GetCapabilityType(), input.GetType(), input.GetId(), bodyPosition, light);
}

// Follows a change made by a dialog or by clearing the settings. It does not test the row, so
// callers must pass a valid one.
void CPhysInputCtrl::RowChanged(int row)
{
    InvalidateRow(row);
    m_bModified = m_bChannelListChanged = true;
    // Its kind, limits or unit changed: the traces showing the input take them.
    NotifyInputChanged(Row(row));
}

// Carries out a menu command for the row last right-clicked. The state is worked out again here,
// so a command that does not suit the input does nothing, however its id arrived.
void CPhysInputCtrl::OnCommand(int id)
{
    if (!IsRow(m_contextRow))
        return;
    const int row = m_contextRow;
    CChannelCapInfo& input = Row(row);
    const SInputMenuState state = GetContextMenuState();
    int mode = -1;
    switch (id)
    {
    case ID_UPPER_LOWER_SETTINGS:
        if (state.m_upperLower)
        {
            CLinearChannelDialog dialog(&input, nullptr);
            if (dialog.DoModal() == IDOK)
                RowChanged(row);
        }
        return;
    case ID_STEP_SETTINGS:
        // Step, position and light calibration share one dialog and differ only in the mode; -1
        // stays when the command is not allowed and ends the call below.
        mode = state.m_step ? CStepChannelDialog::kModeSteps : -1;
        break;
    case ID_POSITION_CALIBRATION:
        mode = state.m_position ? CStepChannelDialog::kModePosition : -1;
        break;
    case ID_LIGHT_CALIBRATION:
        mode = state.m_light ? CStepChannelDialog::kModeLight : -1;
        break;
    case ID_CLEAR_SETTINGS:
        if (state.m_clear)
        {
            input.ClearType();
            RowChanged(row);
        }
        return;
    case ID_CALIBRATE_INPUT:
        if (CAcquisitionCommands::IsRequested() && CanCalibrate(input.GetId()))
            OpenCalibration(row);
        return;
    default:
        return;
    }
    if (mode < 0)
        return;
    CStepChannelDialog dialog(&input, mode, nullptr);
    if (dialog.DoModal() == IDOK)
        RowChanged(row);
}

std::vector<SMenuCommand> CPhysInputCtrl::GetContextMenuCommands() const
{
    const SInputMenuState state = GetContextMenuState();
    std::vector<SMenuCommand> commands = {
        {ID_UPPER_LOWER_SETTINGS, "&Upper/Lower Calibration Settings", state.m_upperLower},
        {ID_STEP_SETTINGS, "&Step Calibration Settings", state.m_step},
        {ID_CLEAR_SETTINGS, "&Clear Calibration Settings", state.m_clear},
        {ID_LIGHT_CALIBRATION, "&Light Calibration", state.m_light},
        {ID_POSITION_CALIBRATION, "&Position Calibration", state.m_position},
    };
    // The calibration entry is left out altogether unless acquisition commands were requested,
    // whereas the others are merely disabled.
    if (CAcquisitionCommands::IsRequested())
        commands.push_back({ID_CALIBRATE_INPUT, "Calibrate &Input...",
                            IsRow(m_contextRow) && CanCalibrate(RowAt(m_contextRow).GetId())});
    return commands;
}

bool CPhysInputCtrl::CanCalibrate(std::int32_t id) const
{
    for (const auto& input : m_rows)
        if (input->GetId() == id)
            return input->GetType() > 0 && (input->GetCapabilityType() < 1 || kOverrideDeviceCalibration);
    return false;
}

void CPhysInputCtrl::OpenCalibration(int row)
{
    if (!IsRow(row))
        return;
    CChannelCapInfo& input = Row(row);
    const std::int32_t type = input.GetType();
    bool preCalibrated = false;
    // An input whose kind was set by the user goes straight to its dialog. If the device set the
    // kind, the current kind must still be the same and the override must be on; the user then
    // confirms a warning and the dialog opens with preCalibrated set. With device kind 1, a
    // current kind of 2 ends here.
    if (input.GetCapabilityType() != 0 || type <= 0)
    {
        if (input.GetCapabilityType() != type || type <= 0 || !kOverrideDeviceCalibration)
            return;
        CCalInternalWarningDialog warning(this);
        if (warning.DoModal() != IDOK)
            return;
        preCalibrated = true;
    }
    if (type == 1)
    {
        CLinearCalDialog dialog(&input, preCalibrated, m_pDocument, this);
        dialog.DoModal();
    }
    else if (type == 2)
    {
        CStepCalDialog dialog(&input, preCalibrated, m_pDocument, this);
        dialog.DoModal();
    }
}

void CPhysInputCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    const int row = DataRowAt(event->pos());
    if (!IsRow(row))
    {
        // An ignored event is passed by Qt to the parent widget, which may show a menu of its own.
        event->ignore();
        return;
    }
    EndEdit(false);
    // Set before the commands are built, because their states and later OnCommand read the row
    // from here.
    m_contextRow = row;
    QMenu menu(this);
    for (const SMenuCommand& item : GetContextMenuCommands())
    {
        QAction* action = menu.addAction(QString::fromUtf8(item.text));
        action->setData(item.id);
        action->setEnabled(item.enabled);
    }
    // An id that OnCommand does not know has no effect.
    OnCommand(TrackCommandMenu(menu, event->globalPos()));
}
