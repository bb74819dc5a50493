/*
 * Shows ten scoring preferences as text rows and writes back those the person changed.
 * OnInitDialog turns the stored numbers into texts, and ReadRows turns texts back into numbers,
 * both for the starting snapshot m_shown and for OnOK. Comparing two results of the same reading
 * keeps a value that its text shows inexactly from being rewritten. One row index ties together
 * the member table, the string ids and m_rows, so their orders must agree.
 */
#include "shell/PreferScoringItemHandler.h"

#include "platform/ModalService.h"
#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "platform/ui/PropertyGrid.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/OptionsDialog.h"
#include "shell/PreferenceValues.h"

#include <QVBoxLayout>

namespace
{
using Member = int CPreferenceValues::*;

// Indexed by row. The captions are loaded as IDS_SCORING_AUTO_SAVE plus the same index, so moving
// a member here without its string would put a preference under another's name.
constexpr Member kMembers[CPreferScoringItemHandler::kRows] = {
    &CPreferenceValues::AutoSave,
    &CPreferenceValues::AutoPagingInScoring,
    &CPreferenceValues::AUTO_AROUSAL_ASSOCIATION,
    &CPreferenceValues::AutoPLM,
    &CPreferenceValues::CLASSIFY_HYPOPNEA,
    &CPreferenceValues::AllowOverlappingArousals,
    &CPreferenceValues::DefaultRespEventLength,
    &CPreferenceValues::DefaultRespArousalLength,
    &CPreferenceValues::DefaultPLMLength,
    &CPreferenceValues::DefaultSnoreLength,
};
constexpr int kAutoSaveChoices[] = {0, 60, 120, 300, 600};
// Row 0 is the interval, rows 1 to 5 are the switches and rows 6 to 9 the lengths.
constexpr int kFirstSwitch = 1;
constexpr int kFirstLength = 6;

QString Text(unsigned id)
{
    return ToQString(LoadString(id));
}

QString AutoSaveText(int seconds)
{
    if (seconds < 1)
        return Text(IDS_OFF);
    // Whole minutes only: 120 gives 2, while a stored 90 gives 1 and so reads the same as the
    // choice of 60.
    return Text(IDS_AUTO_SAVE_MINUTES).replace(QStringLiteral("%d"), QString::number(seconds / 60));
}

QString SwitchText(int value)
{
    return Text(value != 0 ? IDS_YES : IDS_NO);
}

class LeadingNumberItem : public PropertyItem
{
public:
    LeadingNumberItem(const QString& name, const QString& value, QWidget* owner)
        : PropertyItem(name, value), m_owner(owner)
    {
    }

    bool ParseValue(const QString& text) override
    {
        std::size_t used = 0;
        ParseLeadingInt(FromQString(text), &used);
        // Nothing was consumed at the start of the text, so it holds no leading number. Returning
        // false refuses the edit after the message.
        if (used == 0)
        {
            ShowMessageBox(m_owner, ReplaceAll(LoadString(IDS_NUMBER_REQUIRED), "%s", FromQString(text)),
                           LoadString(IDS_ERROR_CAPTION), MB_OK | MB_ICONERROR);
            return false;
        }
        return PropertyItem::ParseValue(text);
    }

private:
    QWidget* m_owner;
};
} // namespace

PropertyItem* NewLeadingNumberItem(const QString& name, const QString& value, QWidget* messageOwner)
{
    return new LeadingNumberItem(name, value, messageOwner);
}

CPreferScoringItemHandler::CPreferScoringItemHandler(SOptionsContext& context)
    : CBCGPPropertyPage(IDD, QStringLiteral("Scoring")), m_context(context)
{
    SetHelpID(kHelpTopic);
}

CPreferScoringItemHandler::Values CPreferScoringItemHandler::FromPreferences() const
{
    Values values{};
    for (int row = 0; row < kRows; ++row)
        values[static_cast<std::size_t>(row)] = m_context.prefs.*kMembers[row];
    return values;
}

bool CPreferScoringItemHandler::OnInitDialog()
{
    m_list = Control(new PropertyGrid, IDC_FRAME);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    m_list->EnableHeaderCtrl(true, QStringLiteral("Property"), QStringLiteral("Value"));
    m_list->EnableDescriptionArea(true);
    m_list->SetShadedGroups(true);
    m_list->RemoveAll();

    const Values values = FromPreferences();
    auto* autoSave = new PropertyItem(Text(IDS_SCORING_AUTO_SAVE), AutoSaveText(values[0]));
    for (const int seconds : kAutoSaveChoices)
        autoSave->AddOption(AutoSaveText(seconds));
    m_rows[0] = autoSave;
    for (int row = kFirstSwitch; row < kFirstLength; ++row)
    {
        auto* item = new PropertyItem(Text(IDS_SCORING_AUTO_SAVE + static_cast<unsigned>(row)),
                                      SwitchText(values[static_cast<std::size_t>(row)]));
        item->AddOption(Text(IDS_YES));
        item->AddOption(Text(IDS_NO));
        m_rows[static_cast<std::size_t>(row)] = item;
    }
    // The interval and the switches take their texts from the option list alone, because ReadRows
    // recognises them by comparing whole texts.
    for (int row = 0; row < kFirstLength; ++row)
        m_rows[static_cast<std::size_t>(row)]->AllowEdit(false);
    for (int row = kFirstLength; row < kRows; ++row)
        m_rows[static_cast<std::size_t>(row)] =
            NewLeadingNumberItem(Text(IDS_SCORING_AUTO_SAVE + static_cast<unsigned>(row)),
                                 QString::number(values[static_cast<std::size_t>(row)]), this);
    for (PropertyItem* item : m_rows)
        m_list->AddProperty(item);
    connect(m_list, &PropertyGrid::propertyChanged, this, [this] { SetModified(true); });

    // The snapshot holds what the rows read back as, not the stored numbers. A stored 90 seconds
    // is shown as 1 minute and becomes 60 here; OnOK then reads 60 again, sees no change and
    // leaves the 90 in place.
    m_shown = values;
    ReadRows(m_shown);
    if (m_context.services.isSettingsFileReadOnly(SettingsFile::Editor))
        m_list->setEnabled(false);
    return true;
}

void CPreferScoringItemHandler::ReadRows(Values& values) const
{
    for (int row = 0; row < kRows; ++row)
    {
        const QVariant& value = m_rows[static_cast<std::size_t>(row)]->GetValue();
        // A row without a string value keeps the number the caller passed in.
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString text = value.toString();
        int& target = values[static_cast<std::size_t>(row)];
        if (row == 0)
        {
            // A text that matches no choice leaves the target alone, so an interval outside the
            // list survives.
            for (const int seconds : kAutoSaveChoices)
                if (text.compare(AutoSaveText(seconds), Qt::CaseInsensitive) == 0)
                    target = seconds;
        }
        else if (row < kFirstLength)
            target = text.compare(Text(IDS_YES), Qt::CaseInsensitive) == 0 ? 1 : 0;
        else
            target = ParseLeadingInt(FromQString(text));
    }
}

void CPreferScoringItemHandler::OnOK()
{
    // Commits a text still being typed; otherwise the reading below would miss it.
    m_list->EndEditItem(true);
    // Starts from the current preferences, which stand in for rows whose text gives no number.
    Values values = FromPreferences();
    ReadRows(values);
    // The rows as first shown read back as m_shown, so only rows the person changed differ from it.
    bool changed = false;
    for (int row = 0; row < kRows; ++row)
    {
        const int value = values[static_cast<std::size_t>(row)];
        if (value == m_shown[static_cast<std::size_t>(row)])
            continue;
        m_context.prefs.*kMembers[row] = value;
        changed = true;
    }
    // Makes the written state the new baseline, so a further OnOK writes only later changes.
    m_shown = values;
    if (changed)
        m_context.services.restartSettingsTimer();
}
