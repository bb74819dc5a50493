#pragma once

#include "acquisition/TechNotesCtrl.h"
#include "foundation/BCGPPropertyPage.h"

class CNyxarDoc;
class CTechNoteStore;
struct SOptionsContext;

// "Technician Notes": the laboratory's technician notes and their hot keys, edited in the notes grid on
// the application's store. OK saves the store when it changed and lets the application read it anew;
// Cancel lets the application read it anew, which drops the edits the grid made to the live store.
class CTechNotesOptsPage : public CBCGPPropertyPage
{
public:
    static constexpr unsigned IDD = 458;
    static constexpr unsigned kHelpTopic = 32210;
    static constexpr int IDC_GRID = 1200;

    explicit CTechNotesOptsPage(SOptionsContext& context);

    void SetDocument(CNyxarDoc* document) { m_document = document; }
    void AttachStoreToGrid(CTechNoteStore* store);

    bool OnApply() override;
    void OnOK() override;
    void OnCancel() override;
    CTechNotesCtrl& Grid() { return m_grid; }

protected:
    bool OnInitDialog() override;

private:
    // The application reads its store anew and the grid gets the new one.
    void ReloadStore();

    SOptionsContext& m_context;
    CNyxarDoc* m_document = nullptr;
    CTechNotesCtrl m_grid;
};
