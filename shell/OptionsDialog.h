#pragma once

#include <functional>
#include <string>

#include "shell/OptionsServices.h"

#include <QDialog>
#include <vector>

class CBCGPPropertyPage;
class CGeneralOptionsPage;
class CNyxarDoc;
class CPreferScoringItemHandler;
class CPreferUserItemHandler;
class CRawdataPreferencesDialog;
class CSecurityPage;
class CTechNotesOptsPage;
class CTimebaseOptionsPage;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
struct CPreferenceValues;

// What every options page works on: the application's preference values, the document the sheet was
// opened for (or none) and the services.
struct SOptionsContext
{
    CPreferenceValues& prefs;
    CNyxarDoc* document = nullptr;
    SOptionsServices services;
};

// The preferences dialog: a tree of categories and pages on the left, the selected page on the right,
// OK, Cancel, Apply and Help below. A page is created when it is first shown; OK and Apply let every
// created page write its values, in tree order, and stop at a page that refuses, which is then shown.
// Pages never shown write nothing; Cancel lets the created pages drop their edits.
class COptionsDialog : public QDialog
{
public:
    static constexpr int ID_APPLY_NOW = 0x3021;
    static constexpr int IDHELP = 9;
    static constexpr int kTreeWidth = 180;

    COptionsDialog(CPreferenceValues& prefs, CNyxarDoc* document, SOptionsServices services,
                   QWidget* parent = nullptr);
    ~COptionsDialog() override;

    // Hands the document's technician-notes store to the notes page, then runs the sheet modally through
    // the modal service; IDOK or IDCANCEL.
    int DoModal();

    // Pages in tree order: General Options, Trace Window, Scoring, Timebase Options, Patient Calibration,
    // Security Options, Technician Notes, User Preferences.
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CBCGPPropertyPage* GetPage(int index) const;
    int GetActiveIndex() const { return m_active; }
    // Shows the page, creating it the first time; false when it could not be created.
    bool SetActivePage(int index);

    CGeneralOptionsPage* GeneralPage() const { return m_general; }
    CRawdataPreferencesDialog* TraceWindowPage() const { return m_traceWindow; }
    CPreferScoringItemHandler* ScoringPage() const { return m_scoring; }
    CTimebaseOptionsPage* TimebasePage() const { return m_timebase; }
    // Null when the program installed no maker for it.
    CBCGPPropertyPage* PatientCalPage() const { return m_patientCal; }
    CSecurityPage* SecurityPage() const { return m_security; }
    CTechNotesOptsPage* TechNotesPage() const { return m_techNotes; }
    CPreferUserItemHandler* UserPage() const { return m_user; }

    QTreeWidget* Tree() const { return m_tree; }
    QPushButton* Button(int id) const;

    // The patient calibration page belongs to the configuration editor, which builds on the shell: the
    // editor installs its maker when the program starts. It is given the probe of writable files.
    using PatientCalPageMaker = std::function<CBCGPPropertyPage*(std::function<bool(const std::string&)>)>;
    static void SetPatientCalPageMaker(PatientCalPageMaker maker);

    // The buttons' work: Apply lets every created page write (false when one refused); OK applies and
    // closes; Cancel lets the created pages drop their edits and closes.
    bool ApplyPages();
    void OnOK();
    void OnCancel();
    void OnHelp();

protected:
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildTree();
    void AddPage(CBCGPPropertyPage* page);
    void OnPageModified();
    void OnTreeSelection(QTreeWidgetItem* item);

    SOptionsContext m_context;
    std::vector<CBCGPPropertyPage*> m_pages;
    CGeneralOptionsPage* m_general = nullptr;
    CRawdataPreferencesDialog* m_traceWindow = nullptr;
    CPreferScoringItemHandler* m_scoring = nullptr;
    CTimebaseOptionsPage* m_timebase = nullptr;
    CBCGPPropertyPage* m_patientCal = nullptr;
    CSecurityPage* m_security = nullptr;
    CTechNotesOptsPage* m_techNotes = nullptr;
    CPreferUserItemHandler* m_user = nullptr;
    QTreeWidget* m_tree = nullptr;
    QStackedWidget* m_stack = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_help = nullptr;
    int m_active = -1;
};

// The main frame's Options command for the active document: nothing without one; otherwise the sheet,
// and on OK the document's DN_OPTIONS_CHANGED broadcast. Returns the sheet's result (0 when not shown).
int ShowOptionsSheet(CNyxarDoc* document, CPreferenceValues& prefs, const SOptionsServices& services,
                     QWidget* parent);
