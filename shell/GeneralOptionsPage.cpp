/*
 * Shows the general settings, checks what was edited and stores only what changed. OnInitDialog
 * builds and fills the controls, then keeps their contents in m_shown as the baseline. OnApply
 * compares the controls with that baseline, refuses bad input and parses the numbers into members;
 * OnOK compares again and writes the differences. OnOK takes the thresholds and the percentage
 * from those members, not from the text, so OnApply has to accept edited numbers first.
 */
#include "shell/GeneralOptionsPage.h"

#include "foundation/SettingsAccessors.h"
#include "platform/ModalService.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "shell/OptionsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <climits>

namespace
{
// Indices into m_edits. BuildControls must fill every slot, since its closing loop connects each
// edit without a null test.
enum EditSlot
{
    DiskLow,
    DiskFull,
    AutoScale,
    ConfigPath,
    AlertPath
};

QString Text(unsigned id)
{
    return ToQString(LoadString(id));
}
} // namespace

CGeneralOptionsPage::CGeneralOptionsPage(SOptionsContext& context)
    : CBCGPPropertyPage(IDD, QStringLiteral("General Options")), m_context(context)
{
    SetHelpID(kHelpTopic);
}

// Accepts digits only, with blanks around them: " 250 " gives 250, while an empty text, "-5" and
// "1.5" give no value.
std::optional<int> CGeneralOptionsPage::ReadUnsigned(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    long long value = 0;
    for (const QChar c : trimmed)
    {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // Testing after each digit keeps the long long itself from overflowing on a long text;
        // 2147483647 passes and 2147483648 is refused.
        if (value > INT_MAX)
            return std::nullopt;
    }
    return static_cast<int>(value);
}

// Creates the controls and their connections without any values. It must run before anything reads
// or fills m_edits, the combo boxes or the button group.
void CGeneralOptionsPage::BuildControls()
{
    auto* grid = new QGridLayout;
    int row = 0;
    auto numberRow = [&](const char* label, const char* unit, int id, EditSlot slot)
    {
        grid->addWidget(new QLabel(QString::fromUtf8(label)), row, 0);
        m_edits[slot] = Control(new QLineEdit, id);
        m_edits[slot]->setMaximumWidth(80);
        grid->addWidget(m_edits[slot], row, 1);
        grid->addWidget(new QLabel(QString::fromUtf8(unit)), row, 2);
        ++row;
    };
    numberRow("Disk low threshold:", "Mb", IDC_DISK_LOW, DiskLow);
    numberRow("Disk full threshold:", "Mb", IDC_DISK_FULL, DiskFull);
    numberRow("Auto Scale:", "% of Full Scale", IDC_AUTO_SCALE, AutoScale);
    grid->addWidget(new QLabel(QStringLiteral("Notch Filter Frequency:")), row, 0);
    m_notch = Control(new QComboBox, IDC_NOTCH);
    grid->addWidget(m_notch, row++, 1, 1, 2, Qt::AlignLeft);
    auto folderRow = [&](const char* label, int editId, int browseId, EditSlot slot)
    {
        grid->addWidget(new QLabel(QString::fromUtf8(label)), row, 0);
        m_edits[slot] = Control(new QLineEdit, editId);
        grid->addWidget(m_edits[slot], row, 1, 1, 2);
        auto* browse = Control(new QPushButton(QStringLiteral("...")), browseId);
        browse->setFixedWidth(30);
        // The id is captured by value because the click comes long after this function's locals
        // are gone.
        connect(browse, &QPushButton::clicked, this, [this, editId] { BrowseFolder(editId); });
        grid->addWidget(browse, row++, 3);
    };
    folderRow("Configuration Path:", IDC_CONFIG_PATH, IDC_BROWSE_CONFIG, ConfigPath);
    folderRow("Alert Sounds Path:", IDC_ALERT_PATH, IDC_BROWSE_ALERTS, AlertPath);
    grid->setColumnStretch(2, 1);

    m_radioDisable =
        Control(new QCheckBox(QStringLiteral("Disable device radio on close when ambulatory study is active")),
                IDC_RADIO_DISABLE);
    auto* lostGroup = new QGroupBox(QStringLiteral("Lost Data Packet Notification"));
    auto* lostLayout = new QVBoxLayout(lostGroup);
    m_lost = new QButtonGroup(this);
    const char* lostTexts[] = {"No notification when data packets are lost",
                               "Display lost data packets as an event only", "Display and log lost data packets"};
    for (int i = 0; i < 3; ++i)
    {
        // The control ids run on from IDC_LOST_NONE, and OnInitDialog enables them by their own
        // names, so the three constants must stay consecutive. The group id i is the very number
        // stored as the setting, so the order of the texts matters too.
        auto* radio = Control(new QRadioButton(QString::fromUtf8(lostTexts[i])), IDC_LOST_NONE + i);
        m_lost->addButton(radio, i);
        lostLayout->addWidget(radio);
    }
    m_inhibit = Control(new QCheckBox(QStringLiteral("Don't send patient details to ambulatory device")),
                        IDC_INHIBIT_PATIENT);
    auto* hypnoRow = new QHBoxLayout;
    hypnoRow->addWidget(new QLabel(QStringLiteral("Hynogram Display Mode:")));
    m_hypnogram = Control(new QComboBox, IDC_HYPNOGRAM);
    hypnoRow->addWidget(m_hypnogram);
    hypnoRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_radioDisable);
    layout->addWidget(lostGroup);
    layout->addWidget(m_inhibit);
    layout->addLayout(hypnoRow);
    layout->addStretch(1);

    // Only the person's own edits mark the page; filling it does not.
    for (QLineEdit* edit : m_edits)
        connect(edit, &QLineEdit::textEdited, this, [this] { MarkModified(); });
    // The signals activated, clicked and buttonClicked come from the user's action, unlike
    // currentIndexChanged or toggled, which would also fire while OnInitDialog sets the values.
    connect(m_notch, &QComboBox::activated, this, [this] { MarkModified(); });
    connect(m_hypnogram, &QComboBox::activated, this, [this] { MarkModified(); });
    connect(m_radioDisable, &QCheckBox::clicked, this, [this] { MarkModified(); });
    connect(m_inhibit, &QCheckBox::clicked, this, [this] { MarkModified(); });
    connect(m_lost, &QButtonGroup::buttonClicked, this, [this] { MarkModified(); });
}

bool CGeneralOptionsPage::OnInitDialog()
{
    BuildControls();
    m_edits[DiskLow]->setText(QString::number(static_cast<unsigned>(GetDiskLowThreshold())));
    m_edits[DiskFull]->setText(QString::number(static_cast<unsigned>(GetDiskFullThreshold())));
    m_edits[AutoScale]->setText(QString::number(static_cast<unsigned>(GetAutoScalePercentage())));
    m_edits[ConfigPath]->setText(ToQString(GetConfigurationPath()));
    m_edits[AlertPath]->setText(ToQString(GetAlertSoundsPath()));
    m_radioDisable->setChecked(GetRadioDisableOnClose() != 0);
    m_inhibit->setChecked(GetInhibitAmbuPatient() != 0);
    // A stored value outside 0 to 2 has no button, so none is checked and checkedId later reports
    // -1.
    if (QAbstractButton* radio = m_lost->button(GetLostPktNotify()))
        radio->setChecked(true);
    m_notch->addItem(Text(IDS_NOTCH_50HZ));
    m_notch->addItem(Text(IDS_NOTCH_60HZ));
    // Any stored value other than 60 shows as the first item. The store keeps its value unless the
    // user picks a different item.
    m_notch->setCurrentIndex(GetNotchValue() == 60 ? 1 : 0);
    // The item's position is the stored mode number, so these ids must keep their order.
    for (const unsigned id : {IDS_HYPNOGRAM_COLOUR, IDS_HYPNOGRAM_BW_REM_BOTTOM, IDS_HYPNOGRAM_BW_REM_TOP})
        m_hypnogram->addItem(Text(id));
    m_hypnogram->setCurrentIndex(GetHypnogramDisplayMode());
    // Taken from the filled controls rather than from the settings, so later comparisons are
    // between like and like. It must come after the last value is set, or untouched fields would
    // look edited.
    m_shown = ReadControls();

    // Each control follows the store that holds its value.
    const bool acquisitionReadOnly = m_context.services.isSettingsFileReadOnly(SettingsFile::Acquisition);
    EnableControls({IDC_DISK_LOW, IDC_DISK_FULL, IDC_CONFIG_PATH, IDC_ALERT_PATH, IDC_RADIO_DISABLE,
                    IDC_INHIBIT_PATIENT, IDC_BROWSE_CONFIG, IDC_BROWSE_ALERTS, IDC_LOST_NONE, IDC_LOST_EVENT,
                    IDC_LOST_LOG},
                   !acquisitionReadOnly);
    const bool editorReadOnly = m_context.services.isSettingsFileReadOnly(SettingsFile::Editor);
    EnableControls({IDC_AUTO_SCALE, IDC_NOTCH, IDC_HYPNOGRAM}, !editorReadOnly);
    return true;
}

// Texts are taken as typed, without trimming, so an added blank counts as a change. A combo box
// without a selection and a group without a checked button give -1.
CGeneralOptionsPage::Values CGeneralOptionsPage::ReadControls() const
{
    Values values;
    values.diskLow = m_edits[DiskLow]->text();
    values.diskFull = m_edits[DiskFull]->text();
    values.autoScale = m_edits[AutoScale]->text();
    values.configPath = m_edits[ConfigPath]->text();
    values.alertPath = m_edits[AlertPath]->text();
    values.notch = m_notch->currentIndex();
    values.hypnogram = m_hypnogram->currentIndex();
    values.lostPackets = m_lost->checkedId();
    values.radioDisable = m_radioDisable->isChecked();
    values.inhibitPatient = m_inhibit->isChecked();
    return values;
}

// Puts the chosen folder into the edit with the given id; a cancelled or empty choice leaves the
// edit as it was.
void CGeneralOptionsPage::BrowseFolder(int editId)
{
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(editId));
    if (!edit)
        return;
    const std::optional<std::string> chosen = m_context.services.browseFolder(this, FromQString(edit->text()));
    if (!chosen || chosen->empty())
        return;
    std::string folder = *chosen;
    // A chosen folder ends in exactly one added slash at most: "/data/cfg" becomes "/data/cfg/",
    // and "/data/cfg/" stays.
    if (folder.back() != '/')
        folder += '/';
    edit->setText(ToQString(folder));
    // setText does not emit textEdited, so the page has to be marked here or OnApply would skip
    // the new folder.
    MarkModified();
}

// Shows the error and returns false in every case, so that a check can refuse and leave in one
// statement. A non-empty argument replaces "%s" in the text.
bool CGeneralOptionsPage::Refuse(unsigned textId, const QString& argument)
{
    std::string text = LoadString(textId);
    if (!argument.isEmpty())
        text = ReplaceAll(text, "%s", FromQString(argument));
    ShowMessageBox(this, text, LoadString(IDS_ERROR_CAPTION), MB_OK | MB_ICONERROR);
    return false;
}

// Returns true when the folder is acceptable and false once the user has been told why not. The
// tests use the trimmed path, as OnOK does when storing it, while the message shows the text as
// typed.
bool CGeneralOptionsPage::RefuseFolder(const QString& folder, bool mustTakeFiles)
{
    const std::string path = FromQString(folder.trimmed());
    if (!m_context.services.folderExists(path))
        return Refuse(IDS_FOLDER_MISSING, folder);
    if (mustTakeFiles && !m_context.services.folderTakesFiles(path))
        return Refuse(IDS_FOLDER_NOT_WRITABLE, folder);
    return true;
}

// All checks come before OnOK writes anything, so a refusal stores no setting and leaves the page
// modified. Unchanged fields are not checked, so a stored folder that has since disappeared does
// not block an edit elsewhere on the page.
bool CGeneralOptionsPage::OnApply()
{
    if (IsModified())
    {
        const Values now = ReadControls();
        // Both thresholds are parsed even if one changed, because OnOK writes them as a pair and
        // needs both members current.
        if (now.diskLow != m_shown.diskLow || now.diskFull != m_shown.diskFull)
        {
            const std::optional<int> low = ReadUnsigned(now.diskLow);
            const std::optional<int> full = ReadUnsigned(now.diskFull);
            // The full threshold must be at least 10, so 9 is refused; the low one may be any
            // number that parses, 0 included.
            if (!low || !full || *full < 10)
                return Refuse(IDS_DISK_THRESHOLD_INVALID);
            m_diskLow = *low;
            m_diskFull = *full;
        }
        if (now.autoScale != m_shown.autoScale)
        {
            const std::optional<int> percentage = ReadUnsigned(now.autoScale);
            if (!percentage)
                return Refuse(IDS_AUTO_SCALE_INVALID);
            m_autoScale = *percentage;
        }
        // The configuration folder must also take new files; for the alert sounds it is enough
        // that the folder exists.
        if (now.configPath != m_shown.configPath && !RefuseFolder(now.configPath, true))
            return false;
        if (now.alertPath != m_shown.alertPath && !RefuseFolder(now.alertPath, false))
            return false;
    }
    OnOK();
    return true;
}

// An unmodified page returns at once, without writing a setting or restarting the settings timer.
void CGeneralOptionsPage::OnOK()
{
    if (!IsModified())
        return;
    SetModified(false);
    const Values now = ReadControls();
    if (now.diskLow != m_shown.diskLow || now.diskFull != m_shown.diskFull)
    {
        SetDiskLowThreshold(m_diskLow);
        SetDiskFullThreshold(m_diskFull);
    }
    if (now.autoScale != m_shown.autoScale)
        SetAutoScalePercentage(m_autoScale);
    // The index maps back as OnInitDialog set it: 1 stores 60, anything else 50.
    if (now.notch != m_shown.notch)
        SetNotchValue(now.notch == 1 ? 60 : 50);
    // An index of -1 means that nothing is selected, and the stored mode is then kept.
    if (now.hypnogram != m_shown.hypnogram && now.hypnogram >= 0)
        SetHypnogramDisplayMode(now.hypnogram);
    if (now.configPath != m_shown.configPath)
        SetConfigurationPath(FromQString(now.configPath.trimmed()));
    if (now.alertPath != m_shown.alertPath)
        SetAlertSoundsPath(FromQString(now.alertPath.trimmed()));
    if (now.radioDisable != m_shown.radioDisable)
        SetRadioDisableOnClose(now.radioDisable ? 1 : 0);
    if (now.inhibitPatient != m_shown.inhibitPatient)
        SetInhibitAmbuPatient(now.inhibitPatient ? 1 : 0);
    // Without a checked button the stored value stays.
    if (now.lostPackets != m_shown.lostPackets && now.lostPackets >= 0)
        SetLostPktNotify(now.lostPackets);
    // What was just stored becomes the new baseline. After an Apply that changes 80 to 90, a
    // second Apply compares with 90 and does not write the value again.
    m_shown = now;
    m_context.services.restartSettingsTimer();
}
