/*
 * Fills the user preferences page from the shared preference values and writes back the controls
 * that differ from their first state. OnInitDialog builds the controls, calls BuildTypeRows for
 * the respiratory type rows, and then takes the snapshot m_shown through ReadControls. OnOK takes
 * a second snapshot and compares the two field by field. Types are held as label texts in both
 * snapshots and become codes again, through TypeFromText, only when a row has changed.
 */
#include "shell/PreferUserItemHandler.h"

#include "platform/StringConv.h"
#include "platform/ui/PropertyGrid.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "components/interfaces/Montage.h"
#include "shell/NyxarDoc.h"
#include "shell/OptionsDialog.h"
#include "shell/PreferenceValues.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
using Member = int CPreferenceValues::*;

// Indexed by the position in the event list. The captions are loaded as IDS_EVENT_DISPLAY_FIRST
// plus the same index, so a member and its string must move together.
constexpr Member kDisplayMembers[CPreferUserItemHandler::kDisplayItems] = {
    &CPreferenceValues::DisplayRespiratoryEvent, &CPreferenceValues::DisplayPLM,
    &CPreferenceValues::DisplayArousal,          &CPreferenceValues::DisplaySpindle,
    &CPreferenceValues::DisplayDeltaH,           &CPreferenceValues::DisplayEyeMovement,
    &CPreferenceValues::DisplayGainChange,       &CPreferenceValues::DisplayImpedanceTest,
    &CPreferenceValues::DisplayUserEvent,        &CPreferenceValues::DisplayEtCO2Peak,
    &CPreferenceValues::DisplaypH,               &CPreferenceValues::DisplayLostPackets,
    &CPreferenceValues::DisplaySpO2Events,       &CPreferenceValues::DisplaySnore,
    &CPreferenceValues::EventTooltip,            &CPreferenceValues::DisplayMontageChanges,
    &CPreferenceValues::DisplayPTT,              &CPreferenceValues::DisplayBruxism,
    &CPreferenceValues::DisplayREMDisorder,
};

// Indexed by type row, in the same order as the names in BuildTypeRows. Index 1 belongs to the
// apnea detection row, which can be absent.
constexpr Member kTypeMembers[CPreferUserItemHandler::kTypeRows] = {
    &CPreferenceValues::DefaultPrimaryRespType, &CPreferenceValues::DefaultPrimary2RespType,
    &CPreferenceValues::DefaultEffort1RespType, &CPreferenceValues::DefaultEffort2RespType};

// The order here is the order of the choices in the list. Codes 30 and 31 are not offered when
// hypopneas are classified, though a row already holding one still shows its label.
constexpr int kClassifiedCodes[] = {2, 1, 3, 29, 24, 5, 25, 26, 32, 39, 40, 41, 42};
// Also the search order of TypeFromText, where the first code with a matching label wins. Since 29
// stands before 30 and 31, it is the one found for their common label when hypopneas are not
// classified.
constexpr int kAllCodes[] = {2, 1, 3, 29, 30, 31, 24, 5, 25, 26, 32, 39, 40, 41, 42};

QString UserText(unsigned id)
{
    return ToQString(LoadString(id));
}
} // namespace

QString RespiratoryTypeLabel(int code, bool classifyHypopnea)
{
    // This test comes first so that the three codes share one label; with classification on, each
    // takes its own string below.
    if (code >= 29 && code <= 31 && !classifyHypopnea)
        return UserText(IDS_EVENT_TYPE_HYPOPNEA);
    // Labels are loaded by adding the code to a base id, so codes outside 1 to 53 must not reach
    // that sum.
    if (code < 1 || code > 53)
        return {};
    return UserText(IDS_EVENT_TYPE_LABEL_BASE + static_cast<unsigned>(code));
}

CPreferUserItemHandler::CPreferUserItemHandler(SOptionsContext& context)
    : CBCGPPropertyPage(IDD, QStringLiteral("User Preferences")), m_context(context)
{
    SetHelpID(kHelpTopic);
}

bool CPreferUserItemHandler::OnInitDialog()
{
    const CPreferenceValues& prefs = m_context.prefs;
    auto* gridGroup = new QGroupBox(QStringLiteral("Grid display"));
    m_gridDisplay = Control(new QComboBox, IDC_GRID_DISPLAY);
    m_gridDisplay->addItems({QStringLiteral("None"), QStringLiteral("Epoch"), QStringLiteral("Time of day"),
                             QStringLiteral("Seconds from start of study")});
    (new QVBoxLayout(gridGroup))->addWidget(m_gridDisplay);
    m_peak = Control(
        new QCheckBox(QStringLiteral("Detect peak points when displaying numeric values on Upper/Lower traces")),
        IDC_PEAK_MODE);
    auto* meaningGroup = new QGroupBox(QStringLiteral("Trace Grid Setting"));
    auto* meaningLayout = new QVBoxLayout(meaningGroup);
    m_gridMeaning = new QButtonGroup(this);
    // The ids given here, 0 for spacing and 1 for divisions, are what the initial selection and
    // ReadControls use to tell the buttons apart.
    m_gridMeaning->addButton(
        Control(new QRadioButton(QStringLiteral("Refers to spacing between grids")), IDC_GRID_SPACING), 0);
    m_gridMeaning->addButton(
        Control(new QRadioButton(QStringLiteral("Refers to the number of divisions")), IDC_GRID_DIVISIONS), 1);
    for (QAbstractButton* button : m_gridMeaning->buttons())
        meaningLayout->addWidget(button);
    auto* eventGroup = new QGroupBox(QStringLiteral("Event Display Enable / Disable"));
    m_events = Control(new QListWidget, IDC_EVENT_LIST);
    (new QVBoxLayout(eventGroup))->addWidget(m_events);
    auto* scoringGroup = new QGroupBox(QStringLiteral("Scoring"));
    m_types = Control(new PropertyGrid, IDC_FRAME);
    (new QVBoxLayout(scoringGroup))->addWidget(m_types);

    auto* layout = new QGridLayout(this);
    layout->addWidget(gridGroup, 0, 0);
    layout->addWidget(meaningGroup, 1, 0);
    layout->addWidget(m_peak, 2, 0, 1, 2);
    layout->addWidget(eventGroup, 0, 1, 2, 1);
    layout->addWidget(scoringGroup, 3, 0, 1, 2);
    layout->setRowStretch(3, 1);

    // The stored mode starts at -1 for "None" while the list starts at 0: -1 selects index 0 and 2
    // selects index 3. OnOK subtracts the 1 again.
    m_gridDisplay->setCurrentIndex(prefs.Grid_Display_Mode + 1);
    m_peak->setChecked(prefs.NUMERIC_PEAK_MODE != 0);
    m_gridMeaning->button(prefs.USE_GRID_DIVISIONS != 0 ? 1 : 0)->setChecked(true);
    for (int item = 0; item < kDisplayItems; ++item)
    {
        auto* entry = new QListWidgetItem(UserText(IDS_EVENT_DISPLAY_FIRST + static_cast<unsigned>(item)), m_events);
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        entry->setCheckState(prefs.*kDisplayMembers[item] != 0 ? Qt::Checked : Qt::Unchecked);
    }

    m_types->EnableHeaderCtrl(true, QStringLiteral("Property"), QStringLiteral("Value"));
    m_types->EnableDescriptionArea(false);
    m_types->SetShadedGroups(true);
    // Without an open document the page takes the layout for no default scoring, which leaves out
    // the apnea detection row.
    BuildTypeRows(m_context.document && m_context.document->HasDefaultScoring());

    // The baseline is taken from the finished controls, after the type rows exist, so that it has
    // the same form as the later reading in OnOK.
    m_shown = ReadControls();
    connect(m_gridDisplay, &QComboBox::activated, this, [this] { SetModified(true); });
    connect(m_peak, &QCheckBox::clicked, this, [this] { SetModified(true); });
    connect(m_gridMeaning, &QButtonGroup::buttonClicked, this, [this] { SetModified(true); });
    // Connected after the list is filled, since itemChanged is also emitted when code sets a check
    // state and would mark an untouched page as modified.
    connect(m_events, &QListWidget::itemChanged, this, [this] { SetModified(true); });
    connect(m_types, &PropertyGrid::propertyChanged, this, [this] { SetModified(true); });
    return true;
}

void CPreferUserItemHandler::BuildTypeRows(bool defaultScoring)
{
    // Kept for the life of the rows, because TypeFromText must build its labels by the same rule
    // as the texts shown here.
    m_classified = m_context.prefs.CLASSIFY_HYPOPNEA != 0;
    m_offered = {UserText(IDS_RESP_TYPE_PROMPT)};
    auto offer = [this](int code)
    {
        const QString label = RespiratoryTypeLabel(code, m_classified);
        // Drops empty labels and repeats. Without classification the codes 29, 30 and 31 all give
        // the same text, which is then offered once.
        if (!label.isEmpty() && !m_offered.contains(label))
            m_offered.append(label);
    };
    if (m_classified)
        for (const int code : kClassifiedCodes)
            offer(code);
    else
        for (const int code : kAllCodes)
            offer(code);

    const unsigned names[kTypeRows] = {
        defaultScoring ? IDS_RESP_TYPE_HYPOPNEA_DETECTION : IDS_RESP_TYPE_PRIMARY, IDS_RESP_TYPE_APNEA_DETECTION,
        IDS_RESP_TYPE_EFFORT1, IDS_RESP_TYPE_EFFORT2};
    m_types->RemoveAll();
    // Rows that are not created below must stay null, as ReadControls and OnOK test for that.
    m_typeRows.fill(nullptr);
    for (int row = 0; row < kTypeRows; ++row)
    {
        // The stored type of the absent row is left untouched, because OnOK passes over null rows.
        if (row == 1 && !defaultScoring)
            continue;
        const int code = m_context.prefs.*kTypeMembers[row];
        // Code 0 means no type chosen and shows the prompt, which is also the first option, so the
        // person can return to it.
        const QString value = code == 0 ? UserText(IDS_RESP_TYPE_PROMPT) : RespiratoryTypeLabel(code, m_classified);
        auto* item = new PropertyItem(UserText(names[row]), value);
        for (const QString& option : m_offered)
            item->AddOption(option);
        item->AllowEdit(false);
        m_typeRows[static_cast<std::size_t>(row)] = m_types->AddProperty(item);
    }
}

int CPreferUserItemHandler::TypeFromText(const QString& text) const
{
    for (const int code : kAllCodes)
        if (text.compare(RespiratoryTypeLabel(code, m_classified), Qt::CaseInsensitive) == 0)
            return code;
    // The prompt is no code's label, so choosing it ends here and stores 0.
    return 0;
}

CPreferUserItemHandler::Values CPreferUserItemHandler::ReadControls() const
{
    Values values;
    values.gridDisplay = m_gridDisplay->currentIndex();
    values.peak = m_peak->isChecked();
    values.divisions = m_gridMeaning->checkedId() == 1;
    for (int item = 0; item < kDisplayItems; ++item)
        values.display[static_cast<std::size_t>(item)] = m_events->item(item)->checkState() == Qt::Checked;
    // An absent row keeps its empty default text in both snapshots and so never counts as a
    // change.
    for (int row = 0; row < kTypeRows; ++row)
        if (const PropertyItem* item = m_typeRows[static_cast<std::size_t>(row)])
            values.types[static_cast<std::size_t>(row)] = item->GetValue().toString();
    return values;
}

void CPreferUserItemHandler::OnOK()
{
    // Commits an edit still open in the type list before the controls are read.
    m_types->EndEditItem(true);
    const Values now = ReadControls();
    // An unchanged page leaves the preferences alone and does not restart the settings timer.
    if (now == m_shown)
        return;
    CPreferenceValues& prefs = m_context.prefs;
    if (now.gridDisplay != m_shown.gridDisplay)
        prefs.Grid_Display_Mode = now.gridDisplay - 1; // nothing selected gives -1 too
    if (now.peak != m_shown.peak)
        prefs.NUMERIC_PEAK_MODE = now.peak ? 1 : 0;
    if (now.divisions != m_shown.divisions)
        prefs.USE_GRID_DIVISIONS = now.divisions ? 1 : 0;
    for (int item = 0; item < kDisplayItems; ++item)
        if (now.display[static_cast<std::size_t>(item)] != m_shown.display[static_cast<std::size_t>(item)])
            prefs.*kDisplayMembers[item] = now.display[static_cast<std::size_t>(item)] ? 1 : 0;
    // Only changed rows are converted. With hypopneas unclassified, a stored 31 shows the common
    // label; converting it back would give 29, so an untouched row must not be written.
    for (int row = 0; row < kTypeRows; ++row)
        if (m_typeRows[static_cast<std::size_t>(row)] &&
            now.types[static_cast<std::size_t>(row)] != m_shown.types[static_cast<std::size_t>(row)])
            prefs.*kTypeMembers[row] = TypeFromText(now.types[static_cast<std::size_t>(row)]);
    // The next OnOK compares with what has just been written.
    m_shown = now;
    m_context.services.restartSettingsTimer();
}
