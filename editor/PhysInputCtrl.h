#pragma once

#include "editor/EditorGrid.h"
#include "editor/EditorSupport.h"
#include "grid/CellColours.h"
#include "grid/DragInfo.h"
#include "platform/XmlDom.h"
#include "recording/ChannelCapInfo.h"

#include <memory>
#include <string>
#include <vector>

class CALXComboBoxCtrl;
class CChannelList;
class CFrameNotifier;
class CNyxarDoc;
class CRecordingConfig;

// Which commands of an input's context menu are offered.
struct SInputMenuState
{
    bool m_upperLower = true;
    bool m_step = true;
    bool m_clear = true;
    bool m_light = true;
    bool m_position = true;
};

// The context menu of an input: its capability and effective types, and whether it is the analysis
// settings' body-position or light input, or such an input is set at all (-1: none).
SInputMenuState GetInputMenuState(std::int32_t capabilityType, std::int32_t effectiveType,
                                  std::int32_t inputId, std::int32_t bodyPositionId, std::int32_t lightId);

// The grid of the physical-inputs bar: one row per input of the connected device, in the order of its
// capabilities. Reads and writes DEVICE/CHANNELS, offers the data types, adds its inputs to the shared
// channel list, opens the limits and step dialogs, and lets an input be dragged onto a trace pane.
class CPhysInputCtrl : public CEditorGrid
{
public:
    static constexpr int IDC_NUMBER = 300;
    static constexpr int IDC_NAME = 301;
    static constexpr int IDC_DATA_TYPE = 302;
    static constexpr int IDC_RATE = 303;
    static constexpr int IDC_RANGE = 304;
    static constexpr int IDC_FILTER = 305;
    static constexpr int IDC_IMPEDANCE = 306;
    static constexpr int IDC_FILTER_LIST = 307;
    static constexpr int ID_UPPER_LOWER_SETTINGS = 32881;
    static constexpr int ID_STEP_SETTINGS = 32882;
    static constexpr int ID_CLEAR_SETTINGS = 32883;
    static constexpr int ID_POSITION_CALIBRATION = 33084;
    static constexpr int ID_LIGHT_CALIBRATION = 33086;
    // Offered with the acquisition commands only.
    static constexpr int ID_CALIBRATE_INPUT = 32884;
    // The grid column (header column included) from which an input is dragged: Name.
    static constexpr int kDragColumn = 2;
    static constexpr int kNameColumn = kDragColumn - 1; // as a data column

    explicit CPhysInputCtrl(CFrameNotifier* frame, QWidget* parent = nullptr);
    ~CPhysInputCtrl() override;

    void SetDocument(CNyxarDoc* document) { m_pDocument = document; }

    // Appends one row per input of the capabilities text; "Capability parsing error: ..." for an input
    // that cannot be read (the inputs before it stay).
    void LoadCapabilities(const std::string& capabilitiesText);
    // Offers the data types of a DATATYPES text to every input.
    void ApplyDataTypes(const std::string& dataTypesText);
    // Every input back to its device defaults, the data types offered, then the saved section applied;
    // false when the file has no readable DEVICE/CHANNELS.
    bool ReloadFromConfiguration(const std::string& dataTypesText, const std::string& path);
    bool LoadFromXml(const std::string& path);
    // The same from a parsed file; null stands for a file that could not be read.
    bool ReloadFromConfiguration(const std::string& dataTypesText, const XmlDocument* document);
    bool LoadFromXml(const XmlDocument* document);
    // The data types dropped and every input back to its device defaults, then each synchronous channel of
    // the recording configuration applied to the input of its id (inputs it lacks keep their defaults).
    bool ApplyRecordingConfig(const CRecordingConfig& config);
    // The CHANNELS element as text.
    std::string CreateChannelsNode() const;
    // Fills a CHANNELS element of a configuration being written (DOM failures raise ComError).
    void SaveSection(XmlDocument& document, XmlNode element) const;
    void AddChannels(CChannelList& list);
    bool IsNameInUse(const std::string& name) const;
    void Clear();

    // What the last load read from the file that the page cannot hold, which a save therefore does not
    // write: inputs the device does not have and data types an input does not offer, one line each.
    const std::vector<std::string>& GetValuesNotHeld() const { return m_valuesNotHeld; }
    void ForgetValuesNotHeld() { m_valuesNotHeld.clear(); }
    // The note on a cell holding a value of the file that the device refuses; empty for any other cell.
    std::string GetCellNote(int column, int row) const;

    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }
    bool IsChannelListChanged() const { return m_bChannelListChanged; }

    // The context menu's row and commands.
    void SetContextRow(int row) { m_contextRow = row; }
    SInputMenuState GetContextMenuState() const;
    // The context row's menu, in menu order.
    std::vector<SMenuCommand> GetContextMenuCommands() const;
    void OnCommand(int id);

    // An input the device calibrates itself may be calibrated here too, after the warning that this
    // overrides the device's own calibration.
    static constexpr bool kOverrideDeviceCalibration = true;
    // Whether an input can be calibrated against the device: it exists, has a linear or step type, and is
    // either typed by the user or may be overridden.
    bool CanCalibrate(std::int32_t id) const;
    // Opens the calibration dialog of the row's input: linear or step, by its type; for an input the
    // device calibrates itself only after the warning is confirmed.
    void OpenCalibration(int row);

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    CChannelCapInfo& Row(int row) { return *m_rows[static_cast<std::size_t>(row)]; }
    const CDataTypeList& DataTypes() const { return m_dataTypes; }

    // Grid callbacks.
    CALXCellCtrl* CreateCellCtrl(int column, int row, unsigned style, int id) override;
    void SetCellCtrl(int column, int row, CALXCellCtrl* control) override;
    void LoadCellCtrl(int column, int row, CALXCellCtrl* control) override;
    CALXCellCtrl* GetCellCtrl(int column, int row) const override;
    bool CommitCell(int column, int row) override;
    const SCellColours* GetCellColours(int column, int row) const override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;
    SDragInfo* GetDragInfo(int column, int row) override;
    void OnDrop(SDragInfo* info) override;
    void OnDragCancelled() override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Shows a cell's note as its tool tip.
    bool viewportEvent(QEvent* event) override;

private:
    bool IsRow(int row) const { return row >= 0 && row < RowCount(); }
    // The text of an input's value in a rate, range or filter column as its cell shows it: the offered
    // value at `index`, or the selected one for -1.
    static QString ValueText(const CChannelCapInfo& input, int columnId, int index = -1);
    const CChannelCapInfo& RowAt(int row) const { return *m_rows[static_cast<std::size_t>(row)]; }
    CChannelCapInfo* FindInputById(std::int32_t id);
    bool UsesFilterList(int row) const;
    void ApplyRowDataType(CChannelCapInfo& input);
    void NotifyInputChanged(const CChannelCapInfo& input);
    void RowChanged(int row);
    // True when the input took the name.
    bool CommitName(CChannelCapInfo& input, const std::string& name);

    CFrameNotifier* m_pFrame;
    CNyxarDoc* m_pDocument = nullptr;
    std::string m_capabilities;
    std::vector<std::unique_ptr<CChannelCapInfo>> m_rows;
    CDataTypeList m_dataTypes;
    mutable SCellColours m_dataTypeColours;
    mutable SCellColours m_offColours;
    mutable SCellColours m_impedanceColours;
    mutable SCellColours m_refusedColours;
    std::vector<std::string> m_valuesNotHeld;
    bool m_bModified = false;
    bool m_bChannelListChanged = true;
    int m_contextRow = -1;
    CALXComboBoxCtrl* m_pFilterList = nullptr;
    SDragInfo m_drag;
};
