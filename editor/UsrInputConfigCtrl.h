#pragma once

#include "editor/EditorGrid.h"
#include "editor/UsrInpSetting.h"

class CChannelList;
class CFrameNotifier;
class CNyxarDoc;
class PropertyItem;

// Codes of WM_USERINPUTS_CHANGED, from the user-inputs grid to its bar (lParam: the data row).
enum : int
{
    UIC_ROW_SELECTED = 20,
    UIC_INSERT = 21,
    UIC_DELETE = 22,
    UIC_TYPE_CHANGED = 23,
    UIC_ROWS_CHANGED = 24,
};

// The grid of the user-inputs bar: one row per user input with its name and type. New inputs get ids from
// 400 upward, never lower than one above any id read or given before.
class CUsrInputConfigCtrl : public CEditorGrid
{
public:
    static constexpr int IDC_NAME = 170;
    static constexpr int IDC_TYPE = 171;
    static constexpr int ID_INSERT_USER_INPUT = 32954;
    static constexpr int ID_DELETE_USER_INPUT = 32955;
    static constexpr std::int32_t kFirstUserInputId = 400;

    // `nameChecker`: who knows every input name in use (physical and user inputs); may be null.
    explicit CUsrInputConfigCtrl(CFrameNotifier* nameChecker, QWidget* parent = nullptr);
    ~CUsrInputConfigCtrl() override;

    // The window told of selections, menu commands and type changes; none: nobody is told.
    void SetOwner(HWND owner) { m_owner = owner; }

    // Reads USERINPUTS of a configuration file; false, with no rows, when the file does not load.
    bool LoadFromXml(const std::string& path);
    // The same from a parsed file; null stands for a file that could not be read.
    bool LoadFromXml(const XmlDocument* document);
    // Appends one INPUT per valid user input and clears the modified flag; DOM failures raise ComError.
    void SaveToXml(XmlDocument& document, XmlNode section);
    void Clear();

    void AddChannels(CChannelList& list);
    bool IsChannelListChanged() const { return m_bChannelListChanged; }
    bool IsNameInUse(const std::string& name) const;
    // The document told of a renamed user input.
    void SetDocument(CNyxarDoc* document) { m_pDocument = document; }
    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }
    int GetLastSelectedRow() const { return m_lastSelectedRow; }
    std::int32_t GetNextId() const { return m_nextId; }
    int RowCount() const { return static_cast<int>(m_inputs.size()); }
    const UserInputList& Inputs() const { return m_inputs; }
    // Null outside the rows.
    CUsrInpSetting* GetUserInput(int row) const;
    int RowOf(const CUsrInpSetting* input) const;

    void InsertUserInput(int row);
    void DeleteUserInput(int row);
    // Applies an edited property row to the user input whose rows are shown (null: none). Posts
    // UIC_ROWS_CHANGED when its rows must be built again.
    void ApplyPropertyChange(CUsrInpSetting* shown, const PropertyItem& item);

    // The row the context menu acts on; for tests and the menu.
    void SetContextRow(int row);
    int GetContextRow() const { return m_contextRow; }
    bool IsDeleteEnabled() const { return m_contextRow >= 0 && m_contextRow < RowCount(); }

    // Grid callbacks.
    CALXCellCtrl* CreateCellCtrl(int column, int row, unsigned style, int id) override;
    bool CommitCell(int column, int row) override;
    void OnCurrentCellChanged(int column, int row) override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Post(int code, int row);
    // True when the input took the name.
    bool CommitName(CUsrInpSetting& input, const std::string& name);

    CFrameNotifier* m_pNameChecker;
    CNyxarDoc* m_pDocument = nullptr;
    HWND m_owner{};
    UserInputList m_inputs;
    bool m_bModified = false;
    bool m_bChannelListChanged = true;
    int m_lastSelectedRow = -1;
    int m_contextRow = -1;
    std::int32_t m_nextId = kFirstUserInputId;
};
