#pragma once

#include "acquisition/ControlWrappers.h"
#include "components/interfaces/StudyControls.h"
#include "foundation/BCGPDialog.h"

#include <string>

class ClassRegistry;

// "Patient Details": the driver's Study Information control for one patient record. After IDOK the
// surname and given name are the record's as the study object reads them (both empty unless both are
// texts); the changed flag tells whether the control reported a change.
class CStudyInformationDialog : public CBCGPDialog
{
public:
    static constexpr unsigned IDD = 607;
    static constexpr int IDC_CONTROL_FRAME = 1212;
    static constexpr int IDC_STUDY_INFORMATION_CONTROL = 113;
    static constexpr unsigned kHelpTopic = 40040;

    // The study object may be null; the registry null means the program's.
    CStudyInformationDialog(std::int32_t recordId, const std::string& controlPrefix, IPatientRecords* study,
                            QWidget* parent, const ClassRegistry* registry = nullptr);
    ~CStudyInformationDialog() override;

    const std::string& GetSurname() const { return m_strSurname; }
    const std::string& GetGivenName() const { return m_strGivenName; }
    bool IsChanged() const { return m_bChanged; }
    CStudyInformationCtrl& Control() { return m_control; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void ReadNames();

    std::string m_strSurname;
    std::string m_strGivenName;
    std::int32_t m_nRecordId;
    std::string m_strProgId;
    CStudyInformationCtrl m_control;
    ComPtr<IPatientRecords> m_study;
    bool m_bChanged = false;
    const ClassRegistry* m_registry;
    QWidget* m_frame;
};
