/*
 * Reads the derived traces of a montage layout into records, lets the user edit them one at a
 * time, and writes them back to the layout on OK. The constructor reads the records, and
 * OnInitDialog builds the operand grid and fills the list, where row i shows m_records[i]. Making
 * a new record, choosing another one and pressing OK go through CommitCurrentLdr first, and a
 * refusal there stops the action; deleting discards the edits instead. A new record stays outside
 * both list and vector until it is committed. The layout itself is changed only by
 * WriteDerivedTraces.
 */
#include "acquisition/LDRManagerDialog.h"

#include "acquisition/LDROperandCtrl.h"
#include "components/interfaces/MontageAccess.h"
#include "foundation/AppServices.h"
#include "platform/StringConv.h"
#include "platform/com/ClassRegistry.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

namespace
{
constexpr unsigned kGridStyle = 0x50310000; // WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL
constexpr unsigned kClientEdge = 0x200;

// The index counts from 1. A failed call leaves here as a ComError, which both callers catch
// around their whole walk over the panes.
ComPtr<IQvCollection> TracesOfPane(IQvCollection* panes, std::int32_t index)
{
    ComPtr<IQvCollection> traces;
    ThrowIfFailed(MontageItem<IQvTracePane>(panes, index)->GetTraces(traces.Put()));
    return traces;
}

bool IsDerived(IQvTrace* trace)
{
    // Compared with VARIANT_FALSE because VARIANT_TRUE is -1: an object that answers 1 still
    // counts as derived.
    VARIANT_BOOL derived = VARIANT_FALSE;
    ThrowIfFailed(trace->GetIsDerived(&derived));
    return derived != VARIANT_FALSE;
}
} // namespace

// The registry is held by reference and the channel names by pointer, so both must outlive the
// dialog.
CLDRManagerDialog::CLDRManagerDialog(const std::vector<std::string>* channelNames, IQvMontage* layout,
                                     QWidget* parent, const ClassRegistry* registry)
    : CBCGPPSGDialog(IDD, parent), m_pChannelNames(channelNames), m_layout(layout),
      m_registry(registry ? *registry : DefaultClassRegistry()), m_list(new QListWidget),
      m_nameEdit(new QLineEdit), m_placeholder(new QLabel)
{
    SetTemplateSize(330, 200);
    setWindowTitle(QStringLiteral("Derived Trace Manager"));
    Place(m_list, IDC_LDR_LIST, 7, 7, 110, 159);
    AddPushButton(IDC_NEW_LDR, QStringLiteral("New LDR"), 7, 172, 52, 14);
    AddPushButton(IDC_DELETE_LDR, QStringLiteral("Delete LDR"), 65, 172, 52, 14);
    Place(new QGroupBox(QStringLiteral("Settings")), -1, 124, 3, 199, 167);
    Place(new QLabel(QStringLiteral("Name")), -1, 132, 19, 22, 8);
    Place(m_nameEdit, IDC_NAME, 158, 17, 157, 14);
    // Only marks the grid's place: OnInitDialog creates the grid with this label's geometry and
    // then hides the label.
    Place(m_placeholder, IDC_OPERAND_GRID, 132, 36, 183, 108);
    AddPushButton(IDC_NEW_OPERAND, QStringLiteral("New operand"), 132, 150, 60, 14);
    AddPushButton(IDC_DELETE_OPERAND, QStringLiteral("Delete operand"), 198, 150, 60, 14);
    AddPushButton(IDOK, QStringLiteral("Ok"), 219, 179, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 273, 179, 50, 14);
    QObject::connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { OnSelChangeLdr(); });
    ReadDerivedTraces();
}

CLDRManagerDialog::~CLDRManagerDialog() = default;

void CLDRManagerDialog::ReadDerivedTraces()
{
    if (!m_layout)
        return;
    try
    {
        ComPtr<IQvCollection> panes;
        ThrowIfFailed(m_layout->GetTracePanes(panes.Put()));
        const ComPtr<IQvCollection> traces = TracesOfPane(panes.Get(), 1);
        const std::int32_t count = MontageCount(traces.Get());
        for (std::int32_t i = 1; i <= count; ++i)
        {
            // A trace that cannot be read is left out; the others still count.
            try
            {
                const ComPtr<IQvTrace> trace = MontageItem<IQvTrace>(traces.Get(), i);
                if (!IsDerived(trace.Get()))
                    continue;
                auto record = std::make_unique<SLDR>();
                ThrowIfFailed(trace->GetLabel(&record->m_name));
                ThrowIfFailed(trace->GetFormula(&record->m_formula));
                // Reached only when label and formula were both read; a failure before this drops
                // the half-filled record with its unique_ptr.
                m_records.push_back(std::move(record));
            }
            catch (const ComError&)
            {
            }
        }
    }
    catch (const ComError&)
    {
        // No panes or traces to read: the layout has no derived traces to show.
    }
}

bool CLDRManagerDialog::OnInitDialog()
{
    CBCGPPSGDialog::OnInitDialog();
    // A repeated initialisation keeps the grid that already exists and only refills the list.
    if (!m_grid)
    {
        m_grid = new CLDROperandCtrl;
        m_grid->Create(kClientEdge, kGridStyle, m_placeholder->geometry(), this, IDC_OPERAND_GRID);
        m_grid->SetChannelNames(m_pChannelNames);
        m_placeholder->hide();
    }
    EnableSettings(false);
    GetDlgItem(IDC_DELETE_LDR)->setEnabled(false);
    // Without the blocker, clearing a list that has a selection could run OnSelChangeLdr in the
    // middle of the refill.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    for (const auto& record : m_records)
        m_list->addItem(ToQString(record->m_name));
    return true;
}

void CLDRManagerDialog::OnCommand(int id)
{
    switch (id)
    {
    case IDC_NEW_LDR:
        OnNewLdr();
        break;
    case IDC_DELETE_LDR:
        OnDeleteLdr();
        break;
    case IDC_NEW_OPERAND:
        m_grid->AddOperandRow();
        break;
    case IDC_DELETE_OPERAND:
        m_grid->DeleteOperandRow();
        break;
    default:
        CBCGPPSGDialog::OnCommand(id);
    }
}

void CLDRManagerDialog::EnableSettings(bool enable)
{
    m_nameEdit->setEnabled(enable);
    GetDlgItem(IDC_NEW_OPERAND)->setEnabled(enable);
    GetDlgItem(IDC_DELETE_OPERAND)->setEnabled(enable);
    if (m_grid)
        m_grid->setEnabled(enable);
}

// Looks the record up by address, not by name. A new record that is not yet committed gives -1.
int CLDRManagerDialog::RowOf(const SLDR* record) const
{
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].get() == record)
            return static_cast<int>(i);
    return -1;
}

// Searches the texts in the list, whose rows match m_records. With `except` at -1 no row is left
// out.
int CLDRManagerDialog::FindName(const std::string& name, int except) const
{
    const QString text = ToQString(name);
    for (int row = 0; row < m_list->count(); ++row)
        if (row != except && m_list->item(row)->text().compare(text, Qt::CaseInsensitive) == 0)
            return row;
    return -1;
}

void CLDRManagerDialog::SelectRow(int row)
{
    const QSignalBlocker quiet(m_list);
    m_list->setCurrentRow(row);
    // Qt keeps the current row and the selection apart, so both are cleared.
    if (row < 0)
        m_list->clearSelection();
    // OnSelChangeLdr does not run while signals are blocked, so the button's state has to be set
    // here.
    GetDlgItem(IDC_DELETE_LDR)->setEnabled(row >= 0);
}

void CLDRManagerDialog::ShowMessage(unsigned stringId)
{
    ShowMessageBox(this, LoadString(stringId), AppServices().AppName(), MB_OK);
}

// Works on local copies and changes the record only after all checks have passed, so a refusal
// leaves the stored name and formula as they were. With no current record there is nothing to
// check and the answer is true.
bool CLDRManagerDialog::CommitCurrentLdr()
{
    if (!m_pCurrent)
        return true;
    // A cell still being edited belongs to the formula.
    m_grid->EndEdit(false);
    std::string formula = m_pCurrent->m_formula;
    // A stored formula that could not be read stays as it was until its operands are edited.
    if (!m_bFormulaUnreadable || m_grid->IsChanged())
    {
        if (!m_grid->GetFormula(formula))
        {
            ShowMessage(IDS_LDR_INVALID_EXPRESSION);
            return false;
        }
    }
    std::string name = FromQString(m_nameEdit->text());
    // An unnamed trace is called by its formula: operands C3 at 1 and C4 at -1 give the name
    // "+1.0000(C3) -1.0000(C4)". This comes before the duplicate check, so the derived name is
    // checked too.
    if (name.empty())
        name = formula;

    if (m_bNewRecord && name.empty())
    {
        // Neither a name nor a term: nothing to keep.
        m_newRecord.reset();
        m_pCurrent = nullptr;
        m_bNewRecord = false;
        return true;
    }
    // A derived trace's name names its channel, so two records never share one.
    const int row = m_bNewRecord ? -1 : RowOf(m_pCurrent);
    // An existing record passes over its own row, otherwise saving it under an unchanged name
    // would be refused. A new record has no row and is compared with them all.
    if (FindName(name, row) >= 0)
    {
        ShowMessage(IDS_LDR_ALREADY_EXISTS);
        return false;
    }
    m_pCurrent->m_name = name;
    m_pCurrent->m_formula = formula;
    m_bFormulaUnreadable = false;
    if (m_bNewRecord)
    {
        const QSignalBlocker quiet(m_list);
        m_list->addItem(ToQString(name));
        // Appended to both list and vector, which keeps row and index equal. Moving the unique_ptr
        // does not move the record, so m_pCurrent stays valid.
        m_records.push_back(std::move(m_newRecord));
        m_bNewRecord = false;
    }
    else if (row >= 0)
        m_list->item(row)->setText(ToQString(name));
    return true;
}

void CLDRManagerDialog::OnNewLdr()
{
    // Must come before the fields are cleared, since they hold the only copy of the edits.
    if (!CommitCurrentLdr())
        return;
    m_nameEdit->clear();
    m_grid->ClearOperands();
    SelectRow(-1);
    m_newRecord = std::make_unique<SLDR>();
    m_pCurrent = m_newRecord.get();
    m_bNewRecord = true;
    m_bFormulaUnreadable = false;
    EnableSettings(true);
    m_nameEdit->setFocus();
}

void CLDRManagerDialog::OnDeleteLdr()
{
    const int row = m_list->currentRow();
    // A row can be current without being selected, and only a selected one is deleted.
    if (row < 0 || !m_list->item(row)->isSelected() || row >= static_cast<int>(m_records.size()))
        return;
    // The erase below destroys the record, so m_pCurrent has to let go of it first.
    if (m_records[static_cast<std::size_t>(row)].get() == m_pCurrent)
    {
        m_pCurrent = nullptr;
        m_bFormulaUnreadable = false;
        m_nameEdit->clear();
        m_grid->ClearOperands();
        EnableSettings(false);
    }
    m_records.erase(m_records.begin() + row);
    {
        const QSignalBlocker quiet(m_list);
        // takeItem hands the item over to the caller, hence the delete.
        delete m_list->takeItem(row);
    }
    // Qt may make a neighbouring row current after the removal; clearing it keeps the list from
    // marking a record that is not being shown.
    SelectRow(-1);
}

void CLDRManagerDialog::OnSelChangeLdr()
{
    GetDlgItem(IDC_DELETE_LDR)->setEnabled(true);
    const int row = m_list->currentRow();
    if (row < 0 || !m_list->item(row)->isSelected() || row >= static_cast<int>(m_records.size()))
        return;
    // Fetched before the commit, which may append a new record and reallocate the vector. The
    // pointer survives that because the vector holds pointers to the records, not the records
    // themselves.
    SLDR* chosen = m_records[static_cast<std::size_t>(row)].get();
    if (!CommitCurrentLdr())
    {
        // The list keeps showing the record that is still being edited.
        SelectRow(m_bNewRecord ? -1 : RowOf(m_pCurrent));
        return;
    }
    m_pCurrent = chosen;
    m_bNewRecord = false;
    ShowLdr(chosen);
}

// Overwrites the name and the operands without saving them, so the previous record must be
// committed before the call.
void CLDRManagerDialog::ShowLdr(SLDR* record)
{
    EnableSettings(true);
    m_nameEdit->setText(ToQString(record->m_name));
    std::string error;
    // On failure the flag makes CommitCurrentLdr keep the stored text instead of replacing it with
    // what the grid could read.
    m_bFormulaUnreadable = !m_grid->SetFormula(record->m_formula, &error);
    if (m_bFormulaUnreadable)
        ShowMessageBox(this, error, AppServices().AppName(), MB_OK | MB_ICONEXCLAMATION);
}

void CLDRManagerDialog::OnOK()
{
    // A refused commit keeps the dialog open, with nothing written to the layout.
    if (!CommitCurrentLdr())
        return;
    WriteDerivedTraces();
    CBCGPPSGDialog::OnOK();
}

void CLDRManagerDialog::WriteDerivedTraces()
{
    if (!m_layout)
        return;
    try
    {
        ComPtr<IQvCollection> panes;
        ThrowIfFailed(m_layout->GetTracePanes(panes.Put()));
        const std::int32_t paneCount = MontageCount(panes.Get());
        for (std::int32_t pane = 1; pane <= paneCount; ++pane)
        {
            const ComPtr<IQvCollection> traces = TracesOfPane(panes.Get(), pane);
            // After a removal the next trace stands at the same position; a trace that will not go is passed.
            for (std::int32_t i = 1; i <= MontageCount(traces.Get());)
            {
                if (!IsDerived(MontageItem<IQvTrace>(traces.Get(), i).Get()) || FAILED(traces->Remove(i)))
                    ++i;
            }
            // Adding follows the removal loop because the new traces are marked derived as well
            // and would be taken out by it. Each pane gets trace objects of its own.
            for (const auto& record : m_records)
            {
                ComPtr<IQvTrace> trace;
                if (FAILED(m_registry.CreateInstance(CLSID_QvTrace, &trace)) || !trace)
                    continue;
                trace->SetFormula(record->m_formula);
                trace->SetLabel(record->m_name);
                trace->SetIsDerived(VARIANT_TRUE);
                traces->Add(trace.Get());
            }
        }
    }
    catch (const ComError&)
    {
        // Panes or traces that cannot be read end the rewrite; what was changed so far stays.
    }
}
