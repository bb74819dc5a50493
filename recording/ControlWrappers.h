#pragma once

#include "platform/com/ControlHost.h"

#include <string>

class ClassRegistry;

// Wrappers of the outside controls the acquisition side hosts: each creates its control in place and
// turns its operations into dispatch calls. A failed call raises ComError.

// The review control.
class CQvPSGReview : public CControlWnd
{
public:
    static constexpr CLSID kClsid = MakeGuid("{5562E646-1445-423B-BB8E-89388651A2A4}");
    static CLSID GetClsid() { return kClsid; }
    bool Create(const QRect& rect, QWidget* parent, int id, const ClassRegistry& registry);
};

// The review control under its second window class.
class CDQvPSGReview : public CQvPSGReview
{
};

// The real-time polygraph control.
class CDQvRTPolygraph : public CControlWnd
{
public:
    static constexpr CLSID kClsid = MakeGuid("{3ABF65A2-4752-4E26-A8B3-902DCE3EB080}");
    static CLSID GetClsid() { return kClsid; }
    bool Create(const QRect& rect, QWidget* parent, int id, const ClassRegistry& registry);
};

// The meter control's window.
class CMeterBar : public CControlWnd
{
public:
    static constexpr CLSID kClsid = MakeGuid("{AE6427CF-6D68-4270-985F-A28B276E3054}");
    static CLSID GetClsid() { return kClsid; }
    bool Create(const QRect& rect, QWidget* parent, int id, const ClassRegistry& registry);
};

// The device driver's New Study control, created by the driver's prefix + ".NewStudyCtrl".
class CNewStudyCtrl : public CControlWnd
{
public:
    explicit CNewStudyCtrl(const std::string& progIdPrefix);
    const std::string& GetProgId() const { return m_progId; }
    bool Create(const QRect& rect, QWidget* parent, int id, const ClassRegistry& registry);

    std::string GetText(const std::string& name) const;
    void SetApplicationObject(IDispatch* application);
    void SetScoreType(const std::string& scoreType);
    Variant GetProperty(const std::string& name) const;
    void SetProperty(const std::string& name, const Variant& value);
    bool IsValid() const;

private:
    std::string m_progId;
};

// The device driver's Study Information control.
class CStudyInformationCtrl : public CControlWnd
{
public:
    bool Create(const std::string& progId, const QRect& rect, QWidget* parent, int id,
                const ClassRegistry& registry);

    void SetRecordId(std::int32_t recordId);
    void Commit();
};

// The document's automation object: a dispatch object the document may hold, told before the document
// lets it go.
class CDocDispatchDriver
{
public:
    // Takes a reference of its own; null is allowed (every call then fails).
    explicit CDocDispatchDriver(IDispatch* object = nullptr) : m_object(object) {}
    IDispatch* GetDispatch() const { return m_object.Get(); }

    std::int32_t GetProperty1() const { return Get(1); }
    void SetProperty1(std::int32_t value) { Put(1, value); }
    void Method2() { Call(2); }
    void Method3() { Call(3); }
    std::int32_t GetProperty4() const { return Get(4); }
    void SetProperty4(std::int32_t value) { Put(4, value); }
    // Called by the document just before it deletes the wrapper.
    void NotifyRelease() { Call(5); }

private:
    std::int32_t Get(DISPID id) const;
    void Put(DISPID id, std::int32_t value);
    void Call(DISPID id);

    ComPtr<IDispatch> m_object;
};
