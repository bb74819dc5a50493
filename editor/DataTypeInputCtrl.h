#pragma once

#include "editor/DeviceCapabilities.h"
#include "editor/EditorGrid.h"
#include "platform/XmlDom.h"
#include "res/FrameMessages.h"

#include <memory>
#include <string>
#include <vector>

class CALXComboBoxCtrl;

// One data type as the data-types grid holds it: a name and positions in its choice lists (its group's
// lists when the device has groups).
struct SDataTypeSetting
{
    std::string m_name;
    int m_sampleRateIndex = 0;
    int m_rangeIndex = 0;
    int m_filterIndex = 0;
    int m_groupIndex = 0; // -1: none

    bool operator==(const SDataTypeSetting&) const = default;
};

// The grid of the data-types bar: one row per data type of the configuration, choosing only what the
// device's voltage inputs or channel groups offer. It reads and writes DEVICE/DATATYPES.
class CDataTypeInputCtrl : public CEditorGrid
{
public:
    static constexpr int IDC_NAME = 200;
    static constexpr int kNameColumn = 0;
    static constexpr int IDC_RATE = 201;
    static constexpr int IDC_RANGE = 202;
    static constexpr int IDC_FILTER = 203;
    static constexpr int IDC_GROUP = 204;
    static constexpr int IDC_EXTRA_LIST = 205;
    static constexpr int ID_ADD_DATA_TYPE = 32864;
    static constexpr int ID_DELETE_DATA_TYPE = 32866;

    explicit CDataTypeInputCtrl(QWidget* parent = nullptr);
    ~CDataTypeInputCtrl() override;

    // The window told of every edit (WM_DATATYPES_CHANGED); none: nobody is told.
    void SetOwner(HWND owner) { m_owner = owner; }

    // Rebuilds the choices and groups from the device's capabilities and deletes the rows.
    void LoadCapabilities(const std::string& capabilitiesText);
    // Reads the rows from the configuration file's DEVICE/DATATYPES; false when the file does not load.
    bool LoadFromXml(const std::string& path);
    // The same from a parsed file; null stands for a file that could not be read.
    bool LoadFromXml(const XmlDocument* document);
    // The DATATYPES element as XML text, rebuilt only after a change.
    std::string SaveToXml();
    // Fills a DATATYPES element of a configuration being written (DOM failures raise ComError).
    void SaveSection(XmlDocument& document, XmlNode element) const;
    void Clear();

    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }
    // The values the last load read that the device does not offer, which a save writes as the rows show
    // them instead (the list's first choice), one line each.
    const std::vector<std::string>& GetValuesNotHeld() const { return m_valuesNotHeld; }
    void ForgetValuesNotHeld() { m_valuesNotHeld.clear(); }

    void OnAddDataType();
    void OnDeleteDataType();
    // The row the context menu acts on (-1: none).
    void SetContextRow(int row) { m_contextRow = row; }
    bool IsDeleteEnabled() const { return m_contextRow >= 0 && m_contextRow < RowCount(); }

    const SDataTypeChoices& Choices() const { return m_choices; }
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    const SDataTypeSetting& Row(int row) const { return *m_rows[static_cast<std::size_t>(row)]; }

    // Grid callbacks.
    CALXCellCtrl* CreateCellCtrl(int column, int row, unsigned style, int id) override;
    void SetCellCtrl(int column, int row, CALXCellCtrl* control) override;
    void LoadCellCtrl(int column, int row, CALXCellCtrl* control) override;
    CALXCellCtrl* GetCellCtrl(int column, int row) const override;
    bool CommitCell(int column, int row) override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool IsRow(int row) const { return row >= 0 && row < RowCount(); }
    // The lists a row chooses from; null for a row without a valid group on a device with groups.
    const SChoiceLists* ListsOf(const SDataTypeSetting& setting) const;
    int FindGroupIndex(std::int32_t groupId) const;
    void AddDataTypeRow(const std::string& name, std::int32_t rate, float range, float filter, int group);
    bool UsesExtraList(int columnId, int row) const;
    void DropRows();
    void Changed();

    HWND m_owner{};
    SDataTypeChoices m_choices;
    std::vector<std::unique_ptr<SDataTypeSetting>> m_rows;
    std::vector<std::string> m_valuesNotHeld;
    bool m_bModified = false;
    // The section text of the last build; rebuilt after any change.
    std::string m_text;
    bool m_bTextStale = true;
    CALXComboBoxCtrl* m_pGroupList = nullptr;
    CALXComboBoxCtrl* m_pFilterList = nullptr;
    bool m_bGroupListFilled = false;
    int m_contextRow = -1;
};
