#pragma once

#include "grid/ALXGridCtrl.h"

class CTechNoteStore;
class QAction;
class QMenu;

// The grid of the "Technician Notes" options page: one row per stored note with its text and its hot key,
// edited in place; a context menu inserts and deletes notes. Edits go straight into the store, which the
// page saves through SaveIfModified.
class CTechNotesCtrl : public CALXGridCtrl
{
public:
    static constexpr int IDC_NOTE = 1005;
    static constexpr int IDC_HOTKEY = 1006;
    static constexpr unsigned IDR_MENU = 456;
    static constexpr unsigned ID_INSERT_ENTRY = 33058;
    static constexpr unsigned ID_DELETE_ENTRY = 33059;
    // Posted (0, 0) to the parent whenever a note or hot key changes: the page's WM_PAGE_GRID_MODIFIED.
    static constexpr UINT kPageGridModified = 0x48E;

    explicit CTechNotesCtrl(QWidget* parent = nullptr);
    ~CTechNotesCtrl() override;

    // Attaches the store (not owned). The columns are built by the first call, with the store's read-only
    // state. A later call replaces the store (the one before may be deleted already): an open edit is
    // dropped, the grid is no longer modified and loaded rows follow the new store.
    void SetTechNoteStore(CTechNoteStore* store);
    CTechNoteStore* GetTechNoteStore() const { return m_pStore; }
    // One row per note.
    void LoadRows();
    // Saves the store when a note changed since the last save. True when it was saved; false when there
    // was nothing to save, and when the save failed: then the person is told why and the grid stays
    // modified, so that the edits are neither lost nor taken for saved.
    bool SaveIfModified();
    bool IsModified() const { return m_bModified; }
    bool IsReadOnly() const { return m_bReadOnly; }

    // The commands of the context menu, for the data row last clicked.
    void OnInsertEntry();
    void OnDeleteEntry();
    bool IsCommandEnabled(unsigned id) const;
    int GetContextRow() const { return m_contextRow; }
    // What a right click at a client point does; the menu runs through TrackPopupMenu.
    void OnContextMenu(QPoint clientPoint, QPoint screenPoint) override;
    bool HasContextMenu() const override { return !m_bReadOnly; }

    CALXCellCtrl* CreateCellCtrl(int column, int row, unsigned style, int id) override;
    void LoadCellCtrl(int column, int row, CALXCellCtrl* control) override;
    bool CommitCell(int column, int row) override;
    void GetCellText(SGridCellText* cell, int column, int row) const override;

protected:
    // Shows the menu at a screen point and returns the action chosen, null when none.
    virtual QAction* TrackPopupMenu(QMenu& menu, QPoint screenPoint);

    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildColumns();
    void FitColumnsOnce();
    bool IsEntryRow(int row) const;
    void NotifyModified();

    bool m_bColumnsFitted = false;
    CTechNoteStore* m_pStore = nullptr;
    int m_contextRow = -1;
    bool m_bModified = false;
    bool m_bColumnsBuilt = false;
    bool m_bReadOnly = false;
    bool m_bRowsLoaded = false;
};
