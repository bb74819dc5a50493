/*
 * Turns the wrappers' typed methods into dispatch calls on the hosted controls and on the
 * document's automation object. The review, polygraph and meter controls are created by a fixed
 * class id, the two driver controls by a program id known only at run time. The controls go
 * through InvokeHelper, while the document driver calls the global dispatch helpers and turns
 * their result codes into exceptions itself.
 */
#include "acquisition/ControlWrappers.h"

#include "components/interfaces/StudyControls.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"

bool CQvPSGReview::Create(const QRect& rect, QWidget* parent, int id, const ClassRegistry& registry)
{
    return CreateControl(registry, kClsid, parent, rect, id);
}

ComPtr<IDispatch> CQvPSGReview::GetObject(DISPID id) const
{
    // An empty or null variant means no object and is sorted out before Dispatch() is asked for a
    // pointer. The returned ComPtr holds its own reference, so the object outlives the local
    // variant.
    const Variant value = GetValue(id);
    if (value.IsEmpty() || value.Type() == VT_NULL)
        return nullptr;
    return ComPtr<IDispatch>(value.Dispatch());
}

bool CDQvRTPolygraph::Create(const QRect& rect, QWidget* parent, int id, const ClassRegistry& registry)
{
    return CreateControl(registry, kClsid, parent, rect, id);
}

bool CMeterBar::Create(const QRect& rect, QWidget* parent, int id, const ClassRegistry& registry)
{
    return CreateControl(registry, kClsid, parent, rect, id);
}

// --- New Study control ---

CNewStudyCtrl::CNewStudyCtrl(const std::string& progIdPrefix) : m_progId(progIdPrefix + kNewStudyCtrlSuffix) {}

bool CNewStudyCtrl::Create(const QRect& rect, QWidget* parent, int id, const ClassRegistry& registry)
{
    return CreateControl(registry, m_progId, parent, rect, id);
}

std::string CNewStudyCtrl::GetText(const std::string& name) const
{
    // The name travels as the argument of a property get, so one dispatch id serves all the named
    // texts.
    return InvokeHelper(DISPID_NEWSTUDY_TEXT, DISPATCH_PROPERTYGET, {Variant(name)}).Text();
}

void CNewStudyCtrl::SetApplicationObject(IDispatch* application)
{
    // Without an application an empty variant is passed, not an object variant holding null.
    InvokeHelper(DISPID_NEWSTUDY_APPLICATION, DISPATCH_METHOD, {application ? Variant(application) : Variant()});
}

void CNewStudyCtrl::SetScoreType(const std::string& scoreType)
{
    InvokeHelper(DISPID_NEWSTUDY_SCORETYPE, DISPATCH_PROPERTYPUT, {Variant(scoreType)});
}

Variant CNewStudyCtrl::GetProperty(const std::string& name) const
{
    return InvokeHelper(DISPID_NEWSTUDY_PROPERTY, DISPATCH_PROPERTYGET, {Variant(name)});
}

void CNewStudyCtrl::SetProperty(const std::string& name, const Variant& value)
{
    // The new value must come last, after the property's own argument.
    InvokeHelper(DISPID_NEWSTUDY_PROPERTY, DISPATCH_PROPERTYPUT, {Variant(name), value});
}

bool CNewStudyCtrl::IsValid() const
{
    // Compared with VARIANT_FALSE because automation's true is -1, not 1.
    return InvokeHelper(DISPID_VALID, DISPATCH_PROPERTYGET).BoolValue() != VARIANT_FALSE;
}

// --- Study Information control ---

bool CStudyInformationCtrl::Create(const std::string& progId, const QRect& rect, QWidget* parent, int id,
                                   const ClassRegistry& registry)
{
    return CreateControl(registry, progId, parent, rect, id);
}

void CStudyInformationCtrl::SetRecordId(std::int32_t recordId)
{
    InvokeHelper(DISPID_STUDYINFO_RECORDID, DISPATCH_PROPERTYPUT, {Variant(recordId)});
}

void CStudyInformationCtrl::Commit()
{
    InvokeHelper(DISPID_STUDYINFO_COMMIT, DISPATCH_METHOD);
}

// --- Document automation object ---

std::int32_t CDocDispatchDriver::Get(DISPID id) const
{
    Variant value;
    // Checked before the conversion, so a failed get never comes back as a number.
    ThrowIfFailed(::GetProperty(m_object.Get(), id, &value));
    return value.ToInt32();
}

void CDocDispatchDriver::Put(DISPID id, std::int32_t value)
{
    ThrowIfFailed(PutProperty(m_object.Get(), id, Variant(value)));
}

void CDocDispatchDriver::Call(DISPID id)
{
    // NotifyRelease also comes through here, so it throws when the wrapper holds no object.
    ThrowIfFailed(InvokeMethod(m_object.Get(), id));
}
