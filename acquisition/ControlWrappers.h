#pragma once

#include "platform/com/ControlHost.h"

#include <string>

class ClassRegistry;

// Wrappers of the outside controls the acquisition side hosts: each creates its control in place and
// turns its operations into dispatch calls. A failed call raises ComError.

// The review control. Its properties and methods are named by their dispatch ids: nothing in the program
// gives them a meaning.
class CQvPSGReview : public CControlWnd
{
public:
    static constexpr CLSID kClsid = MakeGuid("{5562E646-1445-423B-BB8E-89388651A2A4}");
    static CLSID GetClsid() { return kClsid; }
    bool Create(const QRect& rect, QWidget* parent, int id, const ClassRegistry& registry);

    ComPtr<IDispatch> GetProperty1() const { return GetObject(1); }
    void SetProperty1(IDispatch* object) { PutValue(1, object ? Variant(object) : Variant()); }
    ComPtr<IDispatch> GetProperty2() const { return GetObject(2); }
    void SetProperty2(IDispatch* object) { PutValue(2, object ? Variant(object) : Variant()); }
    std::int32_t GetProperty3() const { return GetValue(3).ToInt32(); }
    void SetProperty3(std::int32_t value) { PutValue(3, Variant(value)); }
    std::string GetProperty4() const { return GetValue(4).ToText(); }
    void SetProperty4(const std::string& text) { PutValue(4, Variant(text)); }
    bool GetEnabled() const { return GetValue(DISPID_ENABLED).ToBool(); }
    void SetEnabled(bool enabled) { PutValue(DISPID_ENABLED, Variant::Bool(enabled)); }
    bool GetProperty17() const { return GetValue(17).ToBool(); }
    void SetProperty17(bool on) { PutValue(17, Variant::Bool(on)); }
    void Refresh() { Call(DISPID_REFRESH); }
    bool Method5() { return Call(5).ToBool(); }
    bool Method6() { return Call(6).ToBool(); }
    bool Method7() { return Call(7).ToBool(); }
    bool Method8() { return Call(8).ToBool(); }
    void Method9() { Call(9); }
    void Method10() { Call(10); }
    bool Method11(std::int32_t value) { return Call(11, {Variant(value)}).ToBool(); }
    // A date as the platform counts it: days since 30 December 1899, the time of day as the fraction.
    bool Method12(double date) { return Call(12, {Variant::Date(date)}).ToBool(); }
    std::int32_t Method13(std::int32_t value) { return Call(13, {Variant(value)}).ToInt32(); }
    bool Method14(std::int32_t value) { return Call(14, {Variant(value)}).ToBool(); }
    void Method15(std::int32_t first, std::int32_t second, std::int32_t third)
    {
        Call(15, {Variant(first), Variant(second), Variant(third)});
    }
    void AboutBox() { Call(DISPID_ABOUTBOX); }
    Variant GetProperty16(const std::string& name) const
    {
        return InvokeHelper(16, DISPATCH_PROPERTYGET, {Variant(name)});
    }
    void SetProperty16(const std::string& name, const Variant& value)
    {
        InvokeHelper(16, DISPATCH_PROPERTYPUT, {Variant(name), value});
    }
    void Method18() { Call(18); }
    void Method19(double first, double second) { Call(19, {Variant(first), Variant(second)}); }

private:
    Variant GetValue(DISPID id) const { return InvokeHelper(id, DISPATCH_PROPERTYGET); }
    // Null when the control answers with no object.
    ComPtr<IDispatch> GetObject(DISPID id) const;
    void PutValue(DISPID id, const Variant& value) { InvokeHelper(id, DISPATCH_PROPERTYPUT, {value}); }
    Variant Call(DISPID id, std::initializer_list<Variant> arguments = {})
    {
        return InvokeHelper(id, DISPATCH_METHOD, arguments);
    }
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
