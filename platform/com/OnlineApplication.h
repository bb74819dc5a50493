#pragma once

#include "platform/com/ClassRegistry.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/VarType.h"

#include <memory>
#include <string>

// What an automation client hears of the main window's close.
class IAutomationCloseEvents
{
public:
    // Fires BeforeCloseEvent; true when a client set its cancel flag.
    virtual bool FireBeforeCloseEvent() = 0;
    virtual void FireQuitEvent() = 0;

protected:
    ~IAutomationCloseEvents() = default;
};

inline constexpr CLSID CLSID_Application = MakeGuid("{E9BA010E-02C6-49F4-B865-B613BF0D72A8}");
inline constexpr CLSID CLSID_PSGStudy = MakeGuid("{5B108662-E71C-41B3-BAFC-2BFF6A473D7A}");
inline constexpr IID DIID_IApplicationEvents = MakeGuid("{925806BD-EFD0-4038-8E64-59E4AC043690}");
inline constexpr IID DIID_IPSGStudyEvents = MakeGuid("{E874677F-BCDD-4C54-BD8D-5A8393FA092D}");

// Events of the application object (dispatch ids).
constexpr DISPID DISPID_QuitEvent = 2;
constexpr DISPID DISPID_BeforeCloseEvent = 3;

// The application object's interface, in its slot order.
class IApplication : public IDispatch
{
public:
    static constexpr IID kIid = MakeGuid("{C26421AE-A724-447D-A65B-AD32A30D8B88}");
    using BaseInterface = IDispatch;

    virtual HRESULT get_Visible(VARIANT_BOOL* visible) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;
    // The document to open, the study configuration and the trace layout; `more` is not read.
    virtual HRESULT OpenStudy(const std::string& document, const std::string& configuration,
                              const std::string& traceLayout, const Variant& more) = 0;
    virtual HRESULT CheckConnection(const Variant& unused) = 0;
    virtual HRESULT Quit(const Variant& unused) = 0;
    virtual HRESULT Ping() = 0;
    virtual HRESULT get_DeviceDriver(std::string* name) = 0;
    virtual HRESULT put_DeviceDriver(const std::string& name) = 0;
    virtual HRESULT get_ConnectionString(std::string* text) = 0;
    virtual HRESULT put_ConnectionString(const std::string& text) = 0;

protected:
    ~IApplication() = default;
};

// The study object the document hands to automation clients; its four methods are kept for them.
class IPSGStudy : public IDispatch
{
public:
    static constexpr IID kIid = MakeGuid("{A3B37FEF-A578-4956-A363-29E851243593}");
    using BaseInterface = IDispatch;

    virtual HRESULT Reserved1(std::int32_t, std::int32_t) = 0;
    virtual HRESULT Reserved2(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) = 0;
    virtual HRESULT Reserved3(std::int32_t, std::int32_t) = 0;
    virtual HRESULT Reserved4(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) = 0;

protected:
    ~IPSGStudy() = default;
};

// Which interfaces of an object give rich error information.
class ISupportErrorInfo : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

// What the application object asks of the running program.
class IApplicationHost
{
public:
    virtual bool IsMainWindowVisible() const = 0;
    virtual void ShowMainWindow(bool show) = 0;
    virtual std::string DriverName() const = 0;
    virtual void SetDriverName(const std::string& name) = 0;
    virtual std::string ConnectionString() const = 0;
    virtual void SetConnectionString(const std::string& text) = 0;
    // Keeps the configuration and trace layout to open, then opens the document. False, with the reason
    // (naming the file), when it was not opened.
    virtual bool OpenStudy(const std::string& document, const std::string& configuration,
                           const std::string& traceLayout, std::string* problem) = 0;
    // Posts the exit command to the main window.
    virtual void PostExitCommand() = 0;
    virtual IAutomationCloseEvents* AutomationObject() const = 0;
    virtual void SetAutomationObject(IAutomationCloseEvents* object) = 0;

protected:
    ~IApplicationHost() = default;
};

// The program's automation object: clients drive the program through it and hear of its close. While it
// lives, the host knows it; the last release takes it away from the host, so nobody calls a freed object.
class COnlineApplication final : public ComObject<IApplication, ISupportErrorInfo, IConnectionPointContainer>,
                                 public IAutomationCloseEvents
{
public:
    explicit COnlineApplication(std::shared_ptr<IApplicationHost> host);

    HRESULT get_Visible(VARIANT_BOOL* visible) override;
    HRESULT put_Visible(VARIANT_BOOL visible) override;
    HRESULT OpenStudy(const std::string& document, const std::string& configuration, const std::string& traceLayout,
                      const Variant& more) override;
    HRESULT CheckConnection(const Variant& unused) override;
    HRESULT Quit(const Variant& unused) override;
    HRESULT Ping() override { return S_OK; }
    HRESULT get_DeviceDriver(std::string* name) override;
    HRESULT put_DeviceDriver(const std::string& name) override;
    HRESULT get_ConnectionString(std::string* text) override;
    HRESULT put_ConnectionString(const std::string& text) override;

    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;

    // Each connected sink in connection order; the result of the last call.
    HRESULT Fire_QuitEvent();
    HRESULT Fire_BeforeCloseEvent(VARIANT_BOOL* cancel);

    bool FireBeforeCloseEvent() override;
    void FireQuitEvent() override { Fire_QuitEvent(); }

private:
    ~COnlineApplication() override;
    bool HasConnection() const;

    // Held so that a client that outlives the program's window talks to a host that answers neutrally.
    std::shared_ptr<IApplicationHost> m_hostHolder;
    IApplicationHost& m_host;
    ComPtr<DispatchConnectionPoint> m_events;
    ConnectionPoints m_points;
    DispatchMap m_dispatch;
};

// The study object: its methods do nothing; its event interface is never fired.
class CPSGStudy final : public ComObject<IPSGStudy, ISupportErrorInfo, IConnectionPointContainer>
{
public:
    CPSGStudy();
    // The document that owns the study object (not held).
    void SetOwner(void* owner) { m_owner = owner; }
    void* Owner() const { return m_owner; }

    HRESULT Reserved1(std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT Reserved2(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT Reserved3(std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT Reserved4(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;

private:
    ConnectionPoints m_points;
    void* m_owner = nullptr;
};

// A client's IApplication of an application object in another process (or any dispatch object that
// answers the same late-bound names): every method is a dispatch call of `remote`.
class CApplicationProxy final : public ComObject<IApplication, IConnectionPointContainer, ISupportErrorInfo>
{
public:
    explicit CApplicationProxy(ComPtr<IDispatch> remote) : m_remote(std::move(remote)) {}

    HRESULT get_Visible(VARIANT_BOOL* visible) override;
    HRESULT put_Visible(VARIANT_BOOL visible) override;
    // The further arguments are not read by the object and do not travel.
    HRESULT OpenStudy(const std::string& document, const std::string& configuration, const std::string& traceLayout,
                      const Variant& more) override;
    HRESULT CheckConnection(const Variant& unused) override;
    HRESULT Quit(const Variant& unused) override;
    HRESULT Ping() override;
    HRESULT get_DeviceDriver(std::string* name) override;
    HRESULT put_DeviceDriver(const std::string& name) override;
    HRESULT get_ConnectionString(std::string* text) override;
    HRESULT put_ConnectionString(const std::string& text) override;

    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;

private:
    HRESULT GetText(DISPID id, std::string* text);

    ComPtr<IDispatch> m_remote;
};

inline constexpr IID IID_ApplicationEventSink = MakeGuid("{83877B43-6FAA-400C-8F33-3869DB79DB6D}");

// The program's own dispatch interface, on which study servers could tell it of their studies, reports and
// videos (dispatch ids 1 to 17). Each method takes its arguments as its interface declares them (texts,
// whole numbers, objects) and returns at once: the program acts on none of them.
class CApplicationEventSink final : public ComObject<IDispatch>
{
public:
    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result) override;

private:
    void* FindOtherInterface(const IID& iid) override;
};

// Makes the application object creatable in process ("Nyxar.Application"); each creation makes a new
// object for the host, and fails with CO_E_NOTINITIALIZED once the host has gone.
HRESULT RegisterApplicationClass(ClassRegistry& registry, std::weak_ptr<IApplicationHost> host);
