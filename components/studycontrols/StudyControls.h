#pragma once

#include "components/interfaces/StudyControls.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ControlHost.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <mutex>
#include <string>

class ClassRegistry;
class QLabel;
class QLineEdit;

// The patient records of the simulated drivers: one table per process, shared by every object of the
// class, so that what the Study Information control commits is what the study's records object reads.
class CPatientRecords final : public ComObject<IPatientRecords>
{
public:
    HRESULT GetRecordField(std::int32_t recordId, const std::string& field, Variant* value) override;
    HRESULT SetRecordField(std::int32_t recordId, const std::string& field, const Variant& value) override;

    // Test only: forgets every record.
    static void ClearAll();
};

// The common part of the two controls: the dispatch object, its event point and the window it shows.
// The object lives by its references; the window belongs to the host's window, and a call after the
// window has gone fails with E_UNEXPECTED.
class CStudyControlBase : public ComObject<IDispatch, IWidgetControl, IConnectionPointContainer>
{
public:
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;
    HRESULT CreateControlWindow(QWidget* parent, IDispatch* ambient, QWidget** window) override;

protected:
    CStudyControlBase();
    // Builds the control's window inside `window` (its layout and children).
    virtual void BuildWindow(QWidget& window) = 0;
    // Tells the host that an entry changed.
    void FireChanged();
    QWidget* Window() const { return m_window; }

private:
    ComPtr<DispatchConnectionPoint> m_events;
    ConnectionPoints m_points;
    QPointer<QWidget> m_window;
};

// A New Study control: surname, given name, patient id, birth date and the folder the study is recorded
// in. Valid once surname, patient id and folder are filled and a birth date given is a date (YYYY-MM-DD).
// Its patient text is <PATIENT><SURNAME/><GIVENNAME/><ID/><BIRTHDATE/><ROOTPATH/><SCORETYPE/></PATIENT>.
class CNewStudyControl final : public CStudyControlBase
{
public:
    // `studiesFolder`: the folder under which a new patient's study folder is proposed (id as its name).
    explicit CNewStudyControl(std::string studiesFolder);

    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result) override;

    // The entries, for tests and screenshots.
    QLineEdit* Field(const char* element) const;

protected:
    void BuildWindow(QWidget& window) override;

private:
    HRESULT GetText(const std::string& name, Variant* result) const;
    HRESULT GetNamedProperty(const std::string& name, Variant* result) const;
    HRESULT PutNamedProperty(const std::string& name, const Variant& value);
    std::string PatientXml() const;
    // Puts the folder of the id into the folder entry, unless the user chose one.
    void ProposeFolder();
    bool IsValid() const;
    std::string Entry(const char* element) const;

    std::string m_studiesFolder;
    std::string m_scoreType = "ADULT";
    std::string m_summary;
    bool m_folderEdited = false;
    ComPtr<IDispatch> m_application;
    std::map<std::string, QPointer<QLineEdit>> m_fields;
    QPointer<QLabel> m_scoreLabel;
    QPointer<QLabel> m_summaryLabel;
};

// A Study Information control: the names, patient id (shown only) and birth date of one patient record,
// committed to the driver's patient records.
class CStudyInformationControl final : public CStudyControlBase
{
public:
    CStudyInformationControl();

    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result) override;

    QLineEdit* Field(const char* name) const;

protected:
    void BuildWindow(QWidget& window) override;

private:
    void ShowRecord();

    std::int32_t m_recordId = 0;
    QPointer<QLabel> m_recordLabel;
    std::map<std::string, QPointer<QLineEdit>> m_fields;
};

// Registers, for each simulated driver, its two controls and its patient records under the driver's
// name (its ProgID up to the first dot, "TolvanePSG") as prefix; `studiesFolder` as CNewStudyControl. Fails when a name is taken.
HRESULT RegisterStudyControlClasses(ClassRegistry* registry, const std::string& studiesFolder);
