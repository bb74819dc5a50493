/*
 * Lets the user edit event colours, text colours and outline flags in a grid and writes the
 * changed ones back to the preferences. kEventRows ties a grid row to up to three members.
 * OnInitDialog copies these members into m_shown and into the grid; CommitCell changes the grid's
 * own copy and reports it to the page, which marks itself modified. OnOK compares the grid's copy
 * with m_shown, and this page leaves the preferences untouched until then.
 */
#include "shell/RawdataPreferencesDialog.h"

#include "grid/ALXCellCtrl.h"
#include "platform/StringConv.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/OptionsDialog.h"
#include "shell/PreferenceValues.h"

#include <QLabel>
#include <QVBoxLayout>

namespace
{
using Member = int CPreferenceValues::*;

// The members behind one grid row. In the table, textColour is set in rows 0 to 20 and outline in
// rows 0 to 17 of 30. kTextColourRows may therefore be at most 21 and kOutlineRows at most 18, or
// the loops below would apply a null member pointer. A new row without these values belongs after
// those that have them.
struct EventRow
{
    Member colour;
    Member textColour;
    Member outline;
};

// Row order of the grid; null where the row has no such value.
constexpr EventRow kEventRows[CRawdataPrefGridCtrl::kRows] = {
    {&CPreferenceValues::ObstructiveApneaBColour, &CPreferenceValues::ObstructiveApneaTColour,
     &CPreferenceValues::ObstructiveApneaDisplayMode},
    {&CPreferenceValues::CentralApneaBColour, &CPreferenceValues::CentralApneaTColour,
     &CPreferenceValues::CentralApneaDisplayMode},
    {&CPreferenceValues::MixedApneaBColour, &CPreferenceValues::MixedApneaTColour,
     &CPreferenceValues::MixedApneaDisplayMode},
    {&CPreferenceValues::HypopneaApneaBColour, &CPreferenceValues::HypopneaApneaTColour,
     &CPreferenceValues::HypopneaDisplayMode},
    {&CPreferenceValues::RespiratoryUserBColour, &CPreferenceValues::RespiratoryUserTColour,
     &CPreferenceValues::RespiratoryUserDisplayMode},
    {&CPreferenceValues::RERAApneaBColour, &CPreferenceValues::RERAApneaTColour, &CPreferenceValues::RERADisplayMode},
    {&CPreferenceValues::ArousalBColour, &CPreferenceValues::ArousalTColour, &CPreferenceValues::ArousalDisplayMode},
    {&CPreferenceValues::LimbBColour, &CPreferenceValues::LimbTColour, &CPreferenceValues::LimbDisplayMode},
    {&CPreferenceValues::DesatBColour, &CPreferenceValues::DesatTColour, &CPreferenceValues::SpO2DesatDisplayMode},
    {&CPreferenceValues::ArtifactBColour, &CPreferenceValues::ArtifactTColour,
     &CPreferenceValues::ArtifactDisplayMode},
    {&CPreferenceValues::BradycardiaBColour, &CPreferenceValues::BradycardiaTColour,
     &CPreferenceValues::BradycardiaDisplayMode},
    {&CPreferenceValues::TachycardiaBColour, &CPreferenceValues::TachycardiaTColour,
     &CPreferenceValues::TachycardiaDisplayMode},
    {&CPreferenceValues::ProximalPHBColour, &CPreferenceValues::ProximalPHTColour,
     &CPreferenceValues::ProximalPHDisplayMode},
    {&CPreferenceValues::DistalPHBColour, &CPreferenceValues::DistalPHTColour,
     &CPreferenceValues::DistalPHDisplayMode},
    {&CPreferenceValues::RespUnsureBColour, &CPreferenceValues::RespUnsureTColour,
     &CPreferenceValues::RespUnsureDisplayMode},
    {&CPreferenceValues::SnoreBColour, &CPreferenceValues::SnoreTColour, &CPreferenceValues::SnoreDisplayMode},
    {&CPreferenceValues::PTTBColour, &CPreferenceValues::PTTTColour, &CPreferenceValues::PTTDisplayMode},
    {&CPreferenceValues::BruxismBColour, &CPreferenceValues::BruxismTColour, &CPreferenceValues::BruxismDisplayMode},
    {&CPreferenceValues::RespParadoxBColour, &CPreferenceValues::RespParadoxTColour, nullptr},
    {&CPreferenceValues::RespPeriodicBColour, &CPreferenceValues::RespPeriodicTColour, nullptr},
    {&CPreferenceValues::PLMBColour, &CPreferenceValues::PLMTColour, nullptr},
    {&CPreferenceValues::DeltaWaveBColour, nullptr, nullptr},
    {&CPreferenceValues::DeltaWaveEMGBColour, nullptr, nullptr},
    {&CPreferenceValues::SpindleBColour, nullptr, nullptr},
    {&CPreferenceValues::EyeMovementSingularBColour, nullptr, nullptr},
    {&CPreferenceValues::EyeMovementAntiPhaseBColour, nullptr, nullptr},
    {&CPreferenceValues::EyeMovementInphaseBColour, nullptr, nullptr},
    {&CPreferenceValues::EMGIncrementLowBColour, nullptr, nullptr},
    {&CPreferenceValues::EMGIncrementMediumBColour, nullptr, nullptr},
    {&CPreferenceValues::EMGIncrementHighBColour, nullptr, nullptr},
};

constexpr int kWhite = 0xFFFFFF;
constexpr unsigned kCellFormat = 0x804;
constexpr unsigned kHeaderFormat = 0x8025;
constexpr unsigned kCheckStyle = kChildWindowStyle | 0x8003; // flat automatic check box
} // namespace

CRawdataPrefGridCtrl::CRawdataPrefGridCtrl(QWidget* parent) : CALXGridCtrl(parent)
{
    auto title = [](unsigned id) { return ToQString(LoadString(id)); };
    AppendColumn(180, title(IDS_RAWPREF_COLUMN_ITEM), kCellFormat, kHeaderFormat, 0, 0, IDC_ITEM);
    // The first argument is the column's position, so it follows the order of the AppendColumn
    // calls. The IDC value given there is what HasValue, CommitCell and GetCellText switch on.
    SetColumnCtrl(0, CellCtrlKind::None, kChildWindowStyle, 0);
    AppendColumn(100, title(IDS_RAWPREF_COLUMN_COLOUR), kCellFormat, kHeaderFormat, CellLook::ColourSwatch, 0,
                 IDC_COLOUR);
    SetColumnCtrl(1, CellCtrlKind::ColourButton, kChildWindowStyle, 0);
    AppendColumn(100, title(IDS_RAWPREF_COLUMN_TEXT_COLOUR), kCellFormat, kHeaderFormat, CellLook::ColourSwatch, 0,
                 IDC_TEXT_COLOUR);
    SetColumnCtrl(2, CellCtrlKind::ColourButton, kChildWindowStyle, 0);
    AppendColumn(100, title(IDS_RAWPREF_COLUMN_OUTLINE), 0x805, kHeaderFormat, CellLook::Button, CellLook::Flat,
                 IDC_OUTLINE);
    SetColumnCtrl(3, CellCtrlKind::CheckButton, kCheckStyle, 0);
}

CRawdataPrefGridCtrl::~CRawdataPrefGridCtrl()
{
    // Called here and not left to the base destructor, because m_values and this class's overrides
    // are gone by the time that one runs.
    PrepareDestroy();
}

CRawdataPrefGridCtrl::Values CRawdataPrefGridCtrl::FromPreferences(const CPreferenceValues& prefs)
{
    Values values;
    for (int row = 0; row < kRows; ++row)
    {
        const EventRow& r = kEventRows[row];
        values.colours[row] = prefs.*r.colour;
        if (row < kTextColourRows)
            values.textColours[row] = prefs.*r.textColour;
        if (row < kOutlineRows)
            values.outlines[row] = prefs.*r.outline;
    }
    return values;
}

// Writes just the values that differ from the earlier snapshot and returns how many did. If a
// colour was 8454143 when shown and is 255 now, that is one write. An unedited cell writes
// nothing, so a change made to its preference elsewhere in the meantime survives.
int CRawdataPrefGridCtrl::ToPreferences(const Values& values, const Values& before, CPreferenceValues& prefs)
{
    int written = 0;
    auto write = [&](Member member, int value, int old)
    {
        if (value == old)
            return;
        prefs.*member = value;
        ++written;
    };
    for (int row = 0; row < kRows; ++row)
    {
        const EventRow& r = kEventRows[row];
        write(r.colour, values.colours[row], before.colours[row]);
        if (row < kTextColourRows)
            write(r.textColour, values.textColours[row], before.textColours[row]);
        if (row < kOutlineRows)
            write(r.outline, values.outlines[row], before.outlines[row]);
    }
    return written;
}

// A row that passes is a valid index into the matching array of m_values. The item column and
// negative rows get false.
bool CRawdataPrefGridCtrl::HasValue(int column, int row) const
{
    switch (GetColumnCtrlId(column, row))
    {
    case IDC_COLOUR:
        return row >= 0 && row < kRows;
    case IDC_TEXT_COLOUR:
        return row >= 0 && row < kTextColourRows;
    case IDC_OUTLINE:
        return row >= 0 && row < kOutlineRows;
    default:
        return false;
    }
}

// Hides the column's control from cells without a value, so a row lacking a text colour cannot be
// edited there. CreateCellCtrl applies the same rule.
CALXCellCtrl* CRawdataPrefGridCtrl::GetCellCtrl(int column, int row) const
{
    return HasValue(column, row) ? CALXGridCtrl::GetCellCtrl(column, row) : nullptr;
}

CALXCellCtrl* CRawdataPrefGridCtrl::CreateCellCtrl(int column, int row, unsigned style, int id)
{
    return HasValue(column, row) ? CALXGridCtrl::CreateCellCtrl(column, row, style, id) : nullptr;
}

// Stores the control's value in m_values before the base class finishes the commit. A cell without
// a control or value counts as committed, since there is nothing to store.
bool CRawdataPrefGridCtrl::CommitCell(int column, int row)
{
    CALXCellCtrl* control = GetCellCtrl(column, row);
    if (!control || !HasValue(column, row))
        return true;
    const int value = control->GetValue().m_value;
    switch (GetColumnCtrlId(column, row))
    {
    case IDC_COLOUR:
        m_values.colours[row] = value;
        break;
    case IDC_TEXT_COLOUR:
        m_values.textColours[row] = value;
        break;
    case IDC_OUTLINE:
        // The flag is kept strictly as 0 or 1; a check state other than 1 becomes 0.
        m_values.outlines[row] = value == 1 ? 1 : 0;
        break;
    default:
        return true;
    }
    PostToParent(WM_PAGE_GRID_MODIFIED, 0, 0);
    return CALXGridCtrl::CommitCell(column, row);
}

void CRawdataPrefGridCtrl::GetCellText(SGridCellText* cell, int column, int row) const
{
    if (!cell)
        return;
    *cell = {};
    // The cell has just been reset, so a row outside the table comes out blank and does not index
    // the arrays.
    if (row < 0 || row >= kRows)
        return;
    switch (GetColumnCtrlId(column, row))
    {
    case IDC_ITEM:
        // The names are found by row number, so the string ids must stand in the same order as
        // kEventRows.
        cell->m_text = ToQString(LoadString(IDS_RAWPREF_ITEM_FIRST + static_cast<unsigned>(row)));
        break;
    case IDC_COLOUR:
        cell->m_value = m_values.colours[row];
        break;
    case IDC_TEXT_COLOUR:
        // White is for display only: HasValue refuses edits in these rows, and ToPreferences stops
        // at the same limit.
        cell->m_value = row < kTextColourRows ? m_values.textColours[row] : kWhite;
        break;
    case IDC_OUTLINE:
        // A non-zero preference shows as checked, so -1 or 5 gives 1. The number itself stays as
        // it was until the cell is committed.
        cell->m_value = row < kOutlineRows && m_values.outlines[row] != 0 ? 1 : 0;
        break;
    default:
        break;
    }
}

CRawdataPreferencesDialog::CRawdataPreferencesDialog(SOptionsContext& context)
    : CBCGPPropertyPage(IDD, QStringLiteral("Trace Window")), m_context(context)
{
    SetHelpID(kHelpTopic);
    OnMessage(WM_PAGE_GRID_MODIFIED,
              [this](Message&)
              {
                  SetModified(true);
                  return LRESULT(0);
              });
}

bool CRawdataPreferencesDialog::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Event Display Properties")));
    if (!AddGrid(m_grid, IDC_FRAME, layout, 1))
        return false;
    m_shown = CRawdataPrefGridCtrl::FromPreferences(m_context.prefs);
    // The values go in before the row count, so the rows have their colours as soon as they exist.
    m_grid.SetValues(m_shown);
    m_grid.SetRowCount(CRawdataPrefGridCtrl::kRows, true);
    m_grid.RecalcLayout();
    // A disabled grid takes no edits, so its values stay equal to m_shown and OnOK writes nothing.
    if (m_context.services.isSettingsFileReadOnly(SettingsFile::Editor))
        m_grid.setEnabled(false);
    return true;
}

void CRawdataPreferencesDialog::OnOK()
{
    // A colour still being picked counts as well.
    m_grid.EndEdit(false);
    const CRawdataPrefGridCtrl::Values& values = m_grid.GetValues();
    if (CRawdataPrefGridCtrl::ToPreferences(values, m_shown, m_context.prefs) > 0)
        m_context.services.restartSettingsTimer();
    // Becomes the new baseline, so that a further OnOK writes and counts just what has changed
    // since this one.
    m_shown = values;
}
