/*
 * Hosts the technician notes grid on an options page and settles its edits. Both a successful save
 * and Cancel end in ReloadStore, which has the application read the store again and points the
 * grid at the result.
 */
#include "shell/TechNotesOptsPage.h"

#include "recording/TechNoteStore.h"
#include "components/interfaces/Montage.h"
#include "shell/NyxarDoc.h"
#include "shell/OptionsDialog.h"

#include <QVBoxLayout>

CTechNotesOptsPage::CTechNotesOptsPage(SOptionsContext& context)
    : CBCGPPropertyPage(IDD, QStringLiteral("Technician Notes")), m_context(context), m_document(context.document)
{
    SetHelpID(kHelpTopic);
    // The grid announces edits with this message, which marks the page as changed.
    OnMessage(CTechNotesCtrl::kPageGridModified,
              [this](Message&)
              {
                  SetModified(true);
                  return LRESULT(0);
              });
}

void CTechNotesOptsPage::AttachStoreToGrid(CTechNoteStore* store)
{
    m_grid.SetTechNoteStore(store);
}

bool CTechNotesOptsPage::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    if (!AddGrid(m_grid, IDC_GRID, layout))
        return false;
    m_grid.LoadRows();
    // An empty store has no cell to select.
    if (m_grid.GetRowCount() > 0)
        m_grid.SetCurrentDataCell(0, 0);
    return true;
}

bool CTechNotesOptsPage::OnApply()
{
    OnOK();
    return true;
}

void CTechNotesOptsPage::OnOK()
{
    // A store that was not saved (read-only, unchanged, or the save failed and the person was told) is
    // not read anew: that would drop the edits.
    if (!m_grid.SaveIfModified())
        return;
    SetModified(false);
    ReloadStore();
}

void CTechNotesOptsPage::OnCancel()
{
    ReloadStore();
}

void CTechNotesOptsPage::ReloadStore()
{
    // The new store is fetched through the document, so without one nothing is reloaded.
    if (!m_document)
        return;
    m_context.services.reloadTechnicianNotes();
    // Fetched only after the reload, because the reload may replace the store the grid was using.
    m_grid.SetTechNoteStore(m_document->GetTechnicianNotes());
}
