#pragma once

#include "foundation/BCGPDialog.h"

#include <string>
#include <vector>

class QComboBox;
class QListWidget;

// One registered device driver as the device-type lists offer it.
struct SDriverChoice
{
    std::string driverName;  // the ProgID up to its first full stop
    std::string displayName; // empty: not offered
};

// The device-type drop-down list that both dialogs share: the drivers' display names, sorted, with the
// current driver preselected; choosing one sets the driver name and the display name.
class CDeviceTypeList
{
public:
    CDeviceTypeList(std::string& driverName, std::string& displayName, std::vector<SDriverChoice> drivers);

    void Fill(QComboBox& combo);
    // The selected text picks the first driver of that display name (ignoring case); none leaves the
    // driver name as it was. The display name becomes the text.
    void OnSelChange(const QComboBox& combo);

private:
    std::string& m_driverName;
    std::string& m_displayName;
    std::vector<SDriverChoice> m_drivers;
};

// "Select Configuration": a device type and one of its configuration files of the configuration folder.
class CSelectConfigDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 156;
    static constexpr int IDC_CONFIG_LIST = 1044;
    static constexpr int IDC_DEVICE_TYPE = 1194;
    static constexpr unsigned kHelpTopic = 30010;

    // `driverName` is read at the start and changed by the device choice.
    CSelectConfigDialog(std::string& driverName, const std::string& displayName,
                        std::vector<SDriverChoice> drivers, QWidget* parent = nullptr);
    ~CSelectConfigDialog() override;

    // After IDOK: the folder and the selected file's name; empty when no file was selected.
    std::string m_strConfigPath;
    std::string m_strDisplayName;

    QListWidget* FileList() const { return m_list; }
    QComboBox* DeviceCombo() const { return m_cbDeviceType; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void FillFileList();

    std::string& m_strDriverName;
    std::string m_strFolder;
    CDeviceTypeList m_deviceTypes;
    QListWidget* m_list;
    QComboBox* m_cbDeviceType;
};

// "Select Device": the device type of a new configuration.
class CSelectDeviceDlg : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 448;
    static constexpr int IDC_DEVICE_TYPE = 1194;

    CSelectDeviceDlg(std::string& driverName, std::vector<SDriverChoice> drivers, QWidget* parent = nullptr);
    ~CSelectDeviceDlg() override;

    // Empty unless the user chose a device type.
    std::string m_strDisplayName;

    QComboBox* DeviceCombo() const { return m_cbDeviceType; }

protected:
    bool OnInitDialog() override;

private:
    CDeviceTypeList m_deviceTypes;
    QComboBox* m_cbDeviceType;
};

// One file of the Open Configuration list: a configuration of the driver, or a file that cannot be opened
// as any configuration (it cannot be read, is not well-formed, or names no device), with the reason.
struct SConfigurationFileEntry
{
    std::string name;    // file name with its extension
    std::string problem; // empty for a configuration of the driver
    bool operator==(const SConfigurationFileEntry&) const = default;
};

// The configuration files of a driver in a folder and the files there that cannot be opened as any
// configuration, by file name and sorted ignoring case. Display files, other devices' configurations and
// XML files that are no configuration are never among them. Listing the folder also clears it of what
// killed saves left behind.
std::vector<SConfigurationFileEntry> ListConfigurationFiles(const std::string& folder,
                                                            const std::string& driverName);
