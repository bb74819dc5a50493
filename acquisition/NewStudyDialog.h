#pragma once

#include "acquisition/ControlWrappers.h"
#include "components/interfaces/StudyControls.h"
#include "foundation/BCGPDialog.h"

#include <functional>
#include <memory>
#include <string>

class CAppRegistry;
class ClassRegistry;
class QComboBox;
class QLabel;

// What the New Study dialog calls outside itself; tests hand in their own.
struct SNewStudyServices
{
    const ClassRegistry* registry = nullptr; // null: the program's registry
    // Megabytes free on a folder's disk, -1 when unknown; empty: GetFreeDiskSpaceMB.
    std::function<int(const std::string& folder)> freeSpaceMB;
    // The configuration folder; empty: the configured one (GetConfigurationPath).
    std::string configurationFolder;
    // The application's automation object handed to the New Study control; may be null.
    IDispatch* application = nullptr;
};

// "New Study": the patient in the driver's New Study control, a configuration of the connected device,
// a trace layout and, for a device that records on its own, the ambulatory mode. After IDOK the caller
// reads the results.
class CNewStudyDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 157;
    static constexpr int IDC_CONTROL_FRAME = 1105;
    static constexpr int IDC_NEW_STUDY_CONTROL = 125;
    static constexpr int IDC_CONFIGURATIONS = 1045;
    static constexpr int IDC_TRACE_LAYOUTS = 1047;
    static constexpr int IDC_AMBULATORY_MODE = 1203;
    static constexpr int IDC_AMBULATORY_LABEL = 1204;
    static constexpr unsigned kHelpTopic = 40030;

    CNewStudyDialog(const std::string& driverProgId, const std::string& controlPrefix, bool serialLink,
                    const std::string& patientSummary, const std::string& patientXml, QWidget* parent,
                    SNewStudyServices services = {});
    ~CNewStudyDialog() override;

    // True exactly when the driver's capabilities say AMBULATORY "YES".
    static bool DeviceSupportsAmbulatory(const ClassRegistry& registry, const std::string& driverProgId);

    // Results, after IDOK.
    const std::string& GetConfigurationPath() const { return m_strConfigPath; }
    const std::string& GetTraceLayoutPath() const { return m_strTraceLayoutPath; }
    const std::string& GetPatientText() const { return m_strPatientText; }
    int GetAmbulatoryMode() const { return m_nAmbulatoryMode; }
    const std::string& GetAmbulatorySettings() const { return m_strAmbulatorySettings; }
    const std::string& GetPatientDisplayName() const { return m_strPatientDisplayName; }
    const std::string& GetScoreType() const { return m_strScoreType; }
    bool IsAmbulatoryCapable() const { return m_bAmbulatoryCapable; }

    CNewStudyCtrl& Control() { return m_control; }
    QComboBox* Configurations() const { return m_configurations; }
    QComboBox* TraceLayouts() const { return m_traceLayouts; }
    QComboBox* AmbulatoryModes() const { return m_ambulatoryModes; }
    bool CanAccept() const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;
    void showEvent(QShowEvent* event) override;

private:
    std::string FillConfigurations(const std::string& folder);
    void FillTraceLayouts(const std::string& folder, const std::string& configuration);
    void SelectConfigurationDefaults(const std::string& configuration);
    void OnConfigurationChanged();
    void UpdateOKButton();
    void SetFolder(const std::string& folder);
    // False (the dialog stays open) when the patient's study folder lacks the space for a study.
    bool CheckDiskSpace();
    // False (the dialog stays open, the user told why) when the patient's study folder holds a study.
    bool CheckStudyFolder();
    // The patient's study folder ("./PATIENT/ROOTPATH" of the patient text); empty when it names none.
    std::string PatientFolder() const;
    const ClassRegistry& Registry() const;

    std::string m_strDriverProgId;
    std::string m_strFolder;
    std::string m_strScoreType = "ADULT";
    bool m_bAmbulatoryCapable = false;
    bool m_bSerialLink = false;
    std::string m_strPatientSummary;
    std::string m_strPatientXml;
    std::string m_strConfigPath;
    std::string m_strTraceLayoutPath;
    std::string m_strPatientText;
    int m_nAmbulatoryMode = 0;
    std::string m_strAmbulatorySettings;
    std::string m_strPatientDisplayName;
    CNewStudyCtrl m_control;
    SNewStudyServices m_services;
    QWidget* m_frame;
    QComboBox* m_configurations;
    QComboBox* m_traceLayouts;
    QComboBox* m_ambulatoryModes;
    QLabel* m_ambulatoryLabel;
    QPushButton* m_okButton = nullptr;
};

// "Warning" before a local recording over a serial link: IDOK continues, anything else cancels.
class CSerialWarningDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 612;
    explicit CSerialWarningDialog(QWidget* parent);
};
