#pragma once

#include "platform/com/Dispatch.h"

#include <cstdint>
#include <string>

// The study controls each device driver supplies: the New Study control (patient entry for a new
// recording) and the Study Information control (a patient record's details). Both are windowed controls
// (platform/com/ControlHost.h) reached by dispatch id, created by ProgID: the driver's prefix followed by
// kNewStudyCtrlSuffix or kStudyInformationCtrlSuffix. Both raise event DISPID_STUDYCTRL_CHANGED, without
// arguments, on their outgoing dispatch interface DIID_StudyControlEvents when the user changes an entry.

inline constexpr char kNewStudyCtrlSuffix[] = ".NewStudyCtrl";
inline constexpr char kStudyInformationCtrlSuffix[] = ".StudyInformationCtrl";
// The driver's patient records (IPatientRecords): prefix + this.
inline constexpr char kPatientRecordsSuffix[] = ".PatientRecords";

constexpr IID DIID_StudyControlEvents = MakeGuid("{129BB5B9-2F18-4F64-A051-77743659FA80}");
constexpr DISPID DISPID_STUDYCTRL_CHANGED = 1;

// New Study control.
constexpr DISPID DISPID_NEWSTUDY_TEXT = 1;           // get (name) -> text; the empty name: the patient XML
constexpr DISPID DISPID_NEWSTUDY_APPLICATION = 6;    // method (IDispatch)
constexpr DISPID DISPID_NEWSTUDY_SCORETYPE = 7;      // put (text)
constexpr DISPID DISPID_NEWSTUDY_PROPERTY = 8;       // get (name) -> variant; put (name, value)
// DISPID_VALID: get -> boolean, true when the entries make a patient.

// Property names of DISPID_NEWSTUDY_PROPERTY.
inline constexpr char kPatientSummaryProperty[] = "PatientSummary";       // put, text
inline constexpr char kPatientXmlProperty[] = "PatientXml";               // put, text
inline constexpr char kPatientDisplayNameProperty[] = "PatientDisplayName"; // get, text
inline constexpr char kAmbulatorySettingsProperty[] = "AmbulatorySettings"; // get, text

// Study Information control.
constexpr DISPID DISPID_STUDYINFO_RECORDID = 1; // put (long)
constexpr DISPID DISPID_STUDYINFO_COMMIT = 4;   // method

// The patient records the driver keeps, by record id; fields are named ("Surname", "GivenName", ...).
class IPatientRecords : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{31F68C12-FE5C-4532-B919-DFF675F40C15}");

    // The field's text as VT_BSTR; VT_EMPTY for a field or record that is not kept.
    virtual HRESULT GetRecordField(std::int32_t recordId, const std::string& field, Variant* value) = 0;
    // VT_EMPTY removes the field.
    virtual HRESULT SetRecordField(std::int32_t recordId, const std::string& field, const Variant& value) = 0;

protected:
    ~IPatientRecords() = default;
};
