#pragma once

#include "editor/AlertInfo.h"
#include "editor/EditorGrid.h"
#include "platform/Window.h"
#include "res/FrameMessages.h"

#include <memory>
#include <string>
#include <vector>

class CChannelList;
class CNyxarDoc;

// Posted by the alert grid to its owner (WM_ALERTGRID_SELECT): wParam kAlertRowMoved or kAlertChanged, lParam the
// data row.
constexpr WPARAM kAlertRowMoved = 20;
constexpr WPARAM kAlertChanged = 21;

// The alerts of a configuration, one row each: input, colour, text, size, persist duration and sound.
class CAlertGridCtrl : public CEditorGrid
{
public:
    static constexpr int IDC_INPUT = 300;
    static constexpr int IDC_COLOUR = 301;
    static constexpr int IDC_TEXT = 302;
    static constexpr int IDC_SIZE = 303;
    static constexpr int IDC_PERSIST = 304;
    static constexpr int IDC_SOUND = 305;
    static constexpr int ID_INSERT_ALERT = 32981;
    static constexpr int ID_DELETE_ALERT = 32982;

    // The sound list is read once, from the alert sound folder.
    explicit CAlertGridCtrl(QWidget* parent = nullptr);
    ~CAlertGridCtrl() override;

    void SetDocument(CNyxarDoc* document) { m_pDocument = document; }
    void SetOwner(HWND owner) { m_owner = owner; }

    // The ALERTS of a configuration file; false when the file cannot be read (the grid is then empty).
    bool LoadFromXml(const std::string& path);
    // The same from a parsed file; null stands for a file that could not be read.
    bool LoadFromXml(const XmlDocument* document);
    // 0, or 1 after a DOM failure (the alerts written so far stay).
    int SaveToXml(XmlDocument& document, XmlNode alerts);
    void Clear();
    // The alert whose property rows the bar shows. The rows belong to that alert whatever its id (a file
    // may hold alerts without an id, or two with one id); it is forgotten when the alert goes.
    void SetShownAlert(CAlertInfo* alert) { m_pShownAlert = alert; }
    CAlertInfo* GetShownAlert() const { return m_pShownAlert; }
    // Routes an edited property row to the shown alert; that alert, or null when none is shown.
    CAlertInfo* ApplyPropertyChange(const PropertyItem& item, const CChannelList* list);
    // Row numbers (from 1) of the alerts that are not complete and are left out of the file.
    std::vector<int> IncompleteRows() const;

    CAlertInfo* GetAlert(int row) const;
    int FindAlertRow(const CAlertInfo* alert) const;
    int GetAlertCount() const { return static_cast<int>(m_alerts.size()); }
    int GetLastSelectedRow() const { return m_lastSelectedRow; }
    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }
    const std::vector<std::string>& SoundList() const { return m_sounds; }

    // The context menu's row and commands.
    bool IsDeleteEnabled() const { return m_contextRow >= 0 && m_contextRow < GetAlertCount(); }
    void OnCommand(int id);

    // Grid callbacks.
    CALXCellCtrl* CreateCellCtrl(int column, int row, unsigned style, int id) override;
    void LoadCellCtrl(int column, int row, CALXCellCtrl* control) override;
    bool CommitCell(int column, int row) override;
    void OnCurrentCellChanged(int column, int row) override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;
    void GetCellFormat(SCellFormat* format, int column, int row) const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::shared_ptr<CChannelList> ChannelList() const;
    void Post(WPARAM what, int row);
    void InsertAlert();
    void DeleteAlert();

    CNyxarDoc* m_pDocument = nullptr;
    HWND m_owner{};
    bool m_bModified = false;
    int m_lastSelectedRow = -1;
    std::vector<std::unique_ptr<CAlertInfo>> m_alerts;
    CAlertInfo* m_pShownAlert = nullptr;
    std::vector<std::string> m_sounds;
};

// The sound names of a folder: its ".wav" files without the extension, in the folder's own order.
std::vector<std::string> ListAlertSounds(const std::string& folder);
