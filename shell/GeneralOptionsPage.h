#pragma once

#include "foundation/BCGPPropertyPage.h"

#include <optional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
struct SOptionsContext;

// "General Options": device and acquisition settings kept by the settings accessors, which store at once:
// disk thresholds, auto scale, notch, the configuration and alert sound folders, the ambulatory switches,
// the lost-packet notification and the hypnogram display mode. Only the values the person changed are
// written; a change that is not valid is refused with the sheet left open on this page.
class CGeneralOptionsPage : public CBCGPPropertyPage
{
public:
    static constexpr unsigned IDD = 449;
    static constexpr unsigned kHelpTopic = 32150;
    enum ControlId
    {
        IDC_NOTCH = 1122,
        IDC_BROWSE_CONFIG = 1193,
        IDC_BROWSE_ALERTS = 1194,
        IDC_DISK_LOW = 1195,
        IDC_DISK_FULL = 1196,
        IDC_AUTO_SCALE = 1198,
        IDC_CONFIG_PATH = 1205,
        IDC_ALERT_PATH = 1206,
        IDC_RADIO_DISABLE = 1208,
        IDC_LOST_NONE = 1209,
        IDC_LOST_EVENT = 1210,
        IDC_LOST_LOG = 1211,
        IDC_INHIBIT_PATIENT = 1212,
        IDC_HYPNOGRAM = 1232
    };

    explicit CGeneralOptionsPage(SOptionsContext& context);

    bool OnApply() override;
    void OnOK() override;

    // The browse buttons' work: the chosen folder, with one "/" at its end, into the edit control.
    void BrowseFolder(int editId);

    // The text of a threshold or percentage field as a whole unsigned number; nothing when it is not one.
    static std::optional<int> ReadUnsigned(const QString& text);

protected:
    bool OnInitDialog() override;

private:
    // What the controls show, compared with what they showed at first to tell what the person changed.
    struct Values
    {
        QString diskLow, diskFull, autoScale, configPath, alertPath;
        int notch = 0, hypnogram = -1, lostPackets = -1;
        bool radioDisable = false, inhibitPatient = false;
        bool operator==(const Values&) const = default;
    };
    Values ReadControls() const;
    void BuildControls();
    void MarkModified() { SetModified(true); }
    bool RefuseFolder(const QString& folder, bool mustTakeFiles);
    bool Refuse(unsigned textId, const QString& argument = {});

    SOptionsContext& m_context;
    Values m_shown;
    int m_diskLow = 0;
    int m_diskFull = 0;
    int m_autoScale = 0;
    QLineEdit* m_edits[5] = {};
    QComboBox* m_notch = nullptr;
    QComboBox* m_hypnogram = nullptr;
    QCheckBox* m_radioDisable = nullptr;
    QCheckBox* m_inhibit = nullptr;
    QButtonGroup* m_lost = nullptr;
};
