#pragma once

#include "platform/com/ConnectionPoint.h"
#include "platform/com/RemoteMessage.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class Dispatcher;

// One connection between a component client and a local server. Each end hands out objects of its own
// by number and calls the other end's objects through proxies (RemoteObject). A call waits for its reply
// and meanwhile serves the calls the other end makes of this one (an event fired while a client's call
// runs, a call a client's event sink makes): calls nest as they would within one thread.
//
// The thread that opens the channel owns it: every object of this end is called there. A reader thread
// takes the frames from the socket and posts the other end's calls to the owner's dispatcher, so they run
// while the owner idles in its event loop or its wait. The other end cannot make this one hold more than
// the limits allow; a frame that is too long or malformed, or a call beyond the limits, ends the
// connection with an error frame that says why. When the connection ends, everything the other end held
// of this end is released and its event sinks are disconnected.
//
// Nothing this end sends waits on the other end: what the socket does not take at once is kept and a
// writer thread sends it as the socket takes it. An end that does not take a whole message within
// kSendLimitMs of its queueing (on the limits' clock, however much of it went), or lets more than
// kMaxUnsentBytes pile up, is taken as gone: the connection ends and the log says why.
class RemoteChannel : public std::enable_shared_from_this<RemoteChannel>
{
public:
    static constexpr int kSendLimitMs = 10000;
    static constexpr std::size_t kMaxUnsentBytes = 4 * (kMaxRemoteFrame + sizeof(std::uint32_t));

    struct Limits
    {
        std::size_t maxObjects = 32; // objects and event connections the other end may hold here
        std::size_t maxQueued = 64;  // calls of the other end read and not yet served
        int maxDepth = 32;           // calls nested within calls
        // How long a call waits for its reply; negative: until the end goes. A call that gets no reply in
        // time takes the other end as gone: the connection ends, which drops what it held here.
        int callTimeoutMs = -1;
        // The time of the limits; empty: the steady clock. A test moves its own by hand.
        std::function<std::chrono::steady_clock::time_point()> clock;
    };
    // Makes the object a client asks for, as a dispatch interface.
    using CreateHandler =
        std::function<HRESULT(const CLSID& clsid, const IID& iid, ComPtr<IDispatch>* object)>;

    // Takes over the connected socket. The calling thread must be entered into the component layer.
    static std::shared_ptr<RemoteChannel> Open(int fd, Limits limits);
    ~RemoteChannel();
    RemoteChannel(const RemoteChannel&) = delete;
    RemoteChannel& operator=(const RemoteChannel&) = delete;

    // A server's channel creates objects for its client; without a handler a creation is refused.
    void SetCreateHandler(CreateHandler handler) { m_create = std::move(handler); }
    // Called on the owning thread: `released` whenever the other end has let go of the last object of this
    // end it held, `closed` once when the connection has ended.
    void SetObservers(std::function<void()> released, std::function<void()> closed);

    // Client calls, on the owning thread.
    HRESULT CreateObject(const CLSID& clsid, const IID& iid, void** object);
    HRESULT Invoke(std::uint32_t id, DISPID dispid, unsigned short kind, std::span<const Variant> arguments,
                   Variant* result);
    HRESULT Advise(std::uint32_t id, const IID& iid, IUnknown* sink, DWORD* cookie);
    HRESULT Unadvise(std::uint32_t id, const IID& iid, DWORD cookie);
    // Drops this end's reference to an object of the other end (any thread).
    void Release(std::uint32_t id);

    bool IsConnected() const;
    // Objects of this end that the other end holds.
    std::size_t HeldCount() const { return m_exports.size(); }
    // How long since the other end's last whole message arrived (since the connection opened when none
    // has); bytes of a message not yet whole do not count.
    std::chrono::milliseconds IdleFor() const;
    // Ends the connection (owning thread).
    void Close();
    // Tells the other end why, then ends the connection (owning thread).
    void CloseWithError(HRESULT hr, const std::string& reason);

    // Tells a connection why it is refused (the frame it reads before the end).
    static void SendError(int fd, HRESULT hr, const std::string& reason);

private:
    RemoteChannel(int fd, Limits limits);
    std::chrono::steady_clock::time_point Now() const;
    bool ReadAll(void* data, std::size_t size);
    void ReadFrames();
    // The other end did not answer in time: it counts as gone.
    void GiveUp(const RemoteMessage& request);
    HRESULT Send(const RemoteMessage& message);
    // Queues a whole frame and sends what the socket takes now (any thread); false once the connection
    // is closing, or, ending the connection, when the frame would pass the bound of unsent bytes.
    bool Queue(std::string frame);
    // Sends from the first queued frame without waiting (m_sendLock held); false when the socket failed.
    bool SendQueued();
    void WriteFrames();
    // Takes the other end as gone for the reason, which Close() logs (m_sendLock held, the writer on).
    void Drop(std::string reason);
    void QueueError(HRESULT hr, const std::string& reason);
    void StopWriter();
    // Sends the request and waits for its reply, serving the other end's calls meanwhile.
    HRESULT Call(RemoteMessage request, RemoteMessage* reply);
    bool ServeOne();
    void ServeRequests();
    void Serve(RemoteMessage& request);
    void Reply(const RemoteMessage& request, HRESULT hr, std::vector<Variant> values = {},
               std::optional<ErrorInfo> error = std::nullopt);
    HRESULT ServeInvoke(RemoteMessage& request, std::vector<Variant>* values);
    HRESULT ServeAdvise(const RemoteMessage& request, std::vector<Variant>* values);
    HRESULT ServeUnadvise(const RemoteMessage& request);
    void ServeRelease(std::uint32_t id);
    ComPtr<IDispatch> Exported(std::uint32_t id) const;
    void Wake();

    struct Advice
    {
        std::uint32_t objectId = 0;
        IID iid;
        DWORD cookie = 0;
        ComPtr<IConnectionPoint> point;
    };

    const int m_fd;
    const Limits m_limits;
    int m_wake = -1;
    std::shared_ptr<Dispatcher> m_owner;
    std::thread m_reader;

    // What waits to be sent: whole frames, the first of them perhaps in part, each with the time it was
    // queued; the writer thread waits on m_sendWake for more, or for the socket to take more.
    struct Outgoing
    {
        std::string frame;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point queuedAt;
    };
    std::mutex m_sendLock;
    std::deque<Outgoing> m_outgoing;
    std::size_t m_unsent = 0;
    bool m_stopWriting = false;
    int m_sendWake = -1;
    std::thread m_writer;

    mutable std::mutex m_lock;
    // Why this end took the other as gone; logged when the connection closes.
    std::string m_dropReason;
    std::deque<RemoteMessage> m_requests;
    std::map<std::uint32_t, RemoteMessage> m_replies;
    std::set<std::uint32_t> m_pending;
    bool m_connected = true;
    bool m_drainPosted = false;
    // When the last whole message arrived, on the limits' clock.
    std::atomic<std::chrono::steady_clock::rep> m_lastData{0};

    // Owning thread only.
    CreateHandler m_create;
    std::function<void()> m_released;
    std::function<void()> m_closed;
    std::map<std::uint32_t, ComPtr<IDispatch>> m_exports;
    std::vector<Advice> m_advices;
    std::uint32_t m_nextExport = 1;
    std::uint32_t m_nextCall = 1;
    int m_depth = 0;
    bool m_ended = false;
};

// A proxy of an object of the other end: its dispatch calls and connection points travel there. A proxy
// of a client's event sink answers for the sink's outgoing interface. The last release lets the other
// end release the object.
class RemoteObject final : public ComObject<IDispatch, IConnectionPointContainer>
{
public:
    RemoteObject(std::shared_ptr<RemoteChannel> channel, std::uint32_t id, const IID& eventIid = GUID_NULL);

    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments,
                   Variant* result) override;
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;
    bool IsConnected() const { return m_channel->IsConnected(); }

private:
    ~RemoteObject() override;
    void* FindOtherInterface(const IID& iid) override;

    std::shared_ptr<RemoteChannel> m_channel;
    std::uint32_t m_id;
    IID m_eventIid;
};

// The interface a client asked for on a proxy: the proxy itself for IDispatch, the typed proxy of a dual
// interface the layer knows (IApplication); E_NOINTERFACE for others.
HRESULT WrapRemoteObject(const ComPtr<RemoteObject>& remote, const IID& iid, void** object);
