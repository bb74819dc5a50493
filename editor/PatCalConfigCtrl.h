#pragma once

#include "grid/ALXGridCtrl.h"

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;

// The one-column grid of the "Patient Calibration" page over the configuration folder's
// "patientcal.xml": one row per entry of PatientCalibration/Calibrations. Entries can be edited, inserted
// and deleted only when the file exists, may be written and holds that list; the program never creates
// the file. A save rewrites the list in place and keeps everything else in the file.
class CPatCalConfigCtrl : public CALXGridCtrl
{
public:
    static constexpr int IDC_ENTRY = 1000;
    static constexpr unsigned IDR_MENU = 456;
    static constexpr unsigned ID_INSERT_ENTRY = 33058;
    static constexpr unsigned ID_DELETE_ENTRY = 33059;
    static constexpr UINT kPageGridModified = 0x48E;
    static constexpr char kFileName[] = "patientcal.xml";

    // `isWritable` answers whether an existing file may be both read and written.
    explicit CPatCalConfigCtrl(std::function<bool(const std::string&)> isWritable, QWidget* parent = nullptr);
    ~CPatCalConfigCtrl() override;

    // Reads the file into the rows. A file that cannot be read or lacks the list leaves the grid empty and
    // read-only, with the reason in LastError().
    void LoadFromFile();
    // Writes the entries into the file. True when written, and when there is nothing to write (a
    // read-only list); false, with the reason in LastError(), when the file could not be written.
    bool SaveToFile();

    const std::string& GetPath() const { return m_path; }
    const std::vector<std::string>& GetEntries() const { return m_entries; }
    bool IsReadOnly() const { return m_bReadOnly; }
    // True when the entries changed since they were read or written.
    bool IsChanged() const { return m_bChanged; }
    const std::string& LastError() const { return m_lastError; }

    // The context menu's commands for the data row last right-clicked.
    void OnInsertEntry();
    void OnDeleteEntry();
    int GetContextRow() const { return m_contextRow; }
    void OnContextMenu(QPoint clientPoint, QPoint screenPoint) override;
    bool HasContextMenu() const override { return !m_bReadOnly; }

    bool CommitCell(int column, int row) override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;

    // Who shows the context menu at a screen point and returns the action chosen (null when none); by
    // default the menu itself.
    using MenuRunner = std::function<QAction*(QMenu& menu, QPoint screenPoint)>;
    void SetMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetupColumns();
    void SetReadOnly(bool readOnly);
    bool IsEntryRow(int row) const { return row >= 0 && row < static_cast<int>(m_entries.size()); }

    std::function<bool(const std::string&)> m_isWritable;
    MenuRunner m_menuRunner;
    std::string m_path;
    std::vector<std::string> m_entries;
    int m_contextRow = -1;
    bool m_bReadOnly = true;
    bool m_bChanged = false;
    bool m_bColumnFitted = false;
    std::string m_lastError;
};
