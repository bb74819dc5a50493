/*
 * Lets the user pick a device type and, in the larger dialog, one of that device's configuration
 * files. CDeviceTypeList fills the drop-down list and turns a choice back into a driver name,
 * which it writes through a reference to the caller's string at once, not on OK.
 * CSelectConfigDialog holds a second reference to the same string, so its file list follows the
 * choice by calling ListConfigurationFiles again with the new name. OnInitDialog must set the
 * folder before the first fill.
 */
#include "shell/SelectConfigDialog.h"

#include "foundation/SettingsAccessors.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/StringConv.h"
#include "platform/TextUtil.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{
bool LessNoCase(const std::string& a, const std::string& b)
{
    return CompareNoCase(a, b) < 0;
}

QComboBox* MakeDeviceCombo()
{
    auto* combo = new QComboBox;
    combo->setMaxVisibleItems(12);
    return combo;
}
} // namespace

std::vector<SConfigurationFileEntry> ListConfigurationFiles(const std::string& folder,
                                                            const std::string& driverName)
{
    std::vector<SConfigurationFileEntry> files;
    if (folder.empty())
        return files;
    RemoveStaleTempFiles(folder);
    std::error_code error;
    // The error_code overloads keep a missing or unreadable folder from throwing: the loop then
    // ends and the files found so far are returned.
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
    {
        const std::string name = entries->path().filename().string();
        // A failed status query also sets error, but the increment after continue sets it afresh,
        // so one bad entry does not end the listing.
        if (FileKindOf(name) != FileKind::Configuration || !entries->is_regular_file(error))
            continue;
        const SConfigurationDevice device = ReadConfigurationDevice(JoinPath(folder, name));
        // A file without a problem must carry exactly this driver's id, case included. One with a
        // problem is kept when it could not be parsed, or was parsed and is a configuration; a
        // parsed file that is no configuration gives false in both terms and drops out.
        if (device.problem.empty() ? device.id == driverName : !device.parsed || device.configuration)
            files.push_back({name, device.problem});
    }
    std::sort(files.begin(), files.end(),
              [](const SConfigurationFileEntry& a, const SConfigurationFileEntry& b)
              { return LessNoCase(a.name, b.name); });
    return files;
}

// --- Device types ---

CDeviceTypeList::CDeviceTypeList(std::string& driverName, std::string& displayName,
                                 std::vector<SDriverChoice> drivers)
    : m_driverName(driverName), m_displayName(displayName), m_drivers(std::move(drivers))
{
}

void CDeviceTypeList::Fill(QComboBox& combo)
{
    combo.clear();
    std::vector<std::string> names;
    std::string current;
    for (const SDriverChoice& driver : m_drivers)
    {
        if (driver.displayName.empty())
            continue;
        names.push_back(driver.displayName);
        // The first matching driver wins. Its display name is kept rather than its index, because
        // the sort below moves the rows: with Zeta (current) before Alpha in m_drivers, Zeta ends
        // up in row 1.
        if (!m_driverName.empty() && current.empty() && EqualsNoCase(driver.driverName, m_driverName))
            current = driver.displayName;
    }
    std::stable_sort(names.begin(), names.end(), LessNoCase);
    for (const std::string& name : names)
        combo.addItem(ToQString(name));
    // MatchFixedString ignores case. The explicit -1 is needed because Qt selects the first row
    // when items are added to an empty list, which would look like a choice nobody made.
    if (!current.empty())
        combo.setCurrentIndex(combo.findText(ToQString(current), Qt::MatchFixedString));
    else
        combo.setCurrentIndex(-1);
}

void CDeviceTypeList::OnSelChange(const QComboBox& combo)
{
    const std::string text = FromQString(combo.currentText());
    const auto found =
        std::find_if(m_drivers.begin(), m_drivers.end(),
                     [&](const SDriverChoice& d) { return EqualsNoCase(d.displayName, text); });
    if (found != m_drivers.end())
        m_driverName = found->driverName;
    m_displayName = text;
}

// --- Select Configuration ---

CSelectConfigDialog::CSelectConfigDialog(std::string& driverName, const std::string& displayName,
                                         std::vector<SDriverChoice> drivers, QWidget* parent)
    : CBCGPDialog(IDD, parent), m_strDisplayName(displayName), m_strDriverName(driverName),
      m_deviceTypes(driverName, m_strDisplayName, std::move(drivers)), m_list(new QListWidget),
      m_cbDeviceType(MakeDeviceCombo())
{
    SetTemplateSize(246, 200);
    setWindowTitle(QStringLiteral("Select Configuration"));
    SetHelpID(kHelpTopic);
    auto* icon = new QLabel;
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32));
    Place(icon, -1, 7, 7, 21, 20);
    Place(new QLabel(ToQString(LoadString(IDS_ABOUT_MAKER))), -1, 36, 12, 203, 10);
    Place(new QLabel(QStringLiteral("Device Type: ")), -1, 7, 36, 50, 10);
    Place(m_cbDeviceType, IDC_DEVICE_TYPE, 60, 33, 179, 13);
    Place(m_list, IDC_CONFIG_LIST, 7, 52, 232, 120);
    AddPushButton(IDOK, QStringLiteral("OK"), 135, 179, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 189, 179, 50, 14);
    // The signal activated fires for a user's choice and not for setCurrentIndex, so Fill does not
    // trigger it. The driver name must be set first, as FillFileList reads it.
    QObject::connect(m_cbDeviceType, &QComboBox::activated, this,
                     [this](int)
                     {
                         m_deviceTypes.OnSelChange(*m_cbDeviceType);
                         FillFileList();
                     });
    QObject::connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { OnOK(); });
}

CSelectConfigDialog::~CSelectConfigDialog() = default;

bool CSelectConfigDialog::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    m_strFolder = FolderText(NormalizeSeparators(GetConfigurationPath()));
    // Without a driver the list stays empty until a device is chosen; a fill would already show
    // the files that cannot be opened.
    if (!m_strDriverName.empty())
        FillFileList();
    m_deviceTypes.Fill(*m_cbDeviceType);
    return true;
}

void CSelectConfigDialog::FillFileList()
{
    m_list->clear();
    for (const SConfigurationFileEntry& file : ListConfigurationFiles(m_strFolder, m_strDriverName))
    {
        auto* item = new QListWidgetItem(ToQString(file.name), m_list);
        // A file that cannot be opened is shown greyed, with the reason, so that it does not seem lost.
        if (!file.problem.empty())
        {
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            item->setToolTip(ToQString(file.problem));
        }
    }
}

void CSelectConfigDialog::OnOK()
{
    // The current item can be unselected, so both are checked. With no selection the path stays as
    // it was and the base OnOK still runs.
    if (const QListWidgetItem* item = m_list->currentItem(); item && item->isSelected())
        m_strConfigPath = JoinPath(m_strFolder, FromQString(item->text()));
    CBCGPDialog::OnOK();
}

// --- Select Device ---

CSelectDeviceDlg::CSelectDeviceDlg(std::string& driverName, std::vector<SDriverChoice> drivers,
                                   QWidget* parent)
    : CBCGPDialog(IDD, parent), m_deviceTypes(driverName, m_strDisplayName, std::move(drivers)),
      m_cbDeviceType(MakeDeviceCombo())
{
    SetTemplateSize(186, 70);
    setWindowTitle(QStringLiteral("Select Device"));
    SetHelpID(CSelectConfigDialog::kHelpTopic);
    Place(new QLabel(QStringLiteral("Select Device")), -1, 7, 7, 172, 10);
    Place(m_cbDeviceType, IDC_DEVICE_TYPE, 7, 20, 172, 13);
    AddPushButton(IDOK, QStringLiteral("OK"), 75, 49, 50, 14, true);
    AddPushButton(IDCANCEL, QStringLiteral("Cancel"), 129, 49, 50, 14);
    // Accepting the preselected device without choosing leaves m_strDisplayName empty, since only
    // this handler sets it.
    QObject::connect(m_cbDeviceType, &QComboBox::activated, this,
                     [this](int) { m_deviceTypes.OnSelChange(*m_cbDeviceType); });
}

CSelectDeviceDlg::~CSelectDeviceDlg() = default;

bool CSelectDeviceDlg::OnInitDialog()
{
    CBCGPDialog::OnInitDialog();
    m_deviceTypes.Fill(*m_cbDeviceType);
    return true;
}
