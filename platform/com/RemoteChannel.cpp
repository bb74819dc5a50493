/*
 * Carries automation calls between two programs over a socket: each end hands out objects by
 * number, and the other drives them through proxies. A reader thread turns frames into messages
 * and queues them; replies wake the waiting caller, and requests are served on the owner's thread,
 * where objects are called. Sending first tries the socket directly and leaves the rest to a
 * writer thread. The send queue lies under m_sendLock and the connection state, requests and
 * replies under m_lock; where both are held, m_sendLock is taken first. Whichever side ends the
 * connection, Close on the channel releases what the other end held.
 */
#include "platform/com/RemoteChannel.h"

#include "platform/ModalService.h"
#include "platform/com/Apartment.h"
#include "platform/com/OnlineApplication.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// The frame that tells the other end why the connection ends; empty when it cannot be written.
std::string ErrorFrame(HRESULT hr, const std::string& reason)
{
    RemoteMessage message;
    message.kind = RemoteKind::Error;
    message.hr = hr;
    message.error = ErrorInfo{};
    // The cut keeps the frame short enough for a socket buffer: a reason of 1500 bytes travels as
    // its first 1024.
    message.error->description = reason.substr(0, 1024);
    std::string body;
    return SUCCEEDED(EncodeRemoteMessage(message, &body)) ? RemoteFrame(body) : std::string();
}

// Storage for the by-reference arguments of a call that arrived: the callee writes into it.
struct ByRefSlot
{
    VARIANT_BOOL boolean = VARIANT_FALSE;
    std::int32_t integer = 0;
    double real = 0;
    std::string text;
};

// Copies the incoming value into the slot member of its type and returns that member's address, so
// the callee sees the caller's value before it writes its own. Types other than the three named
// ones use the text member.
void* SlotFor(ByRefSlot& slot, VARTYPE type, const Variant& value)
{
    switch (type)
    {
    case VT_BOOL:
        slot.boolean = value.BoolValue();
        return &slot.boolean;
    case VT_I4:
        slot.integer = value.I4();
        return &slot.integer;
    case VT_R8:
        slot.real = value.R8();
        return &slot.real;
    default:
        slot.text = value.Text();
        return &slot.text;
    }
}

// Reads back the member that SlotFor chose for the same type, so both switches must keep the same
// cases.
Variant SlotValue(const ByRefSlot& slot, VARTYPE type)
{
    switch (type)
    {
    case VT_BOOL:
        return Variant::BoolOf(slot.boolean);
    case VT_I4:
        return Variant(slot.integer);
    case VT_R8:
        return Variant(slot.real);
    default:
        return Variant(slot.text);
    }
}

// Writes a by-reference argument's final value back into the caller's storage.
void WriteBack(const Variant& argument, const Variant& value)
{
    // The reference flag is masked off, so an argument of VT_BOOL | VT_BYREF accepts a VT_BOOL
    // value. With another type or a null reference the caller's storage stays as it was, because
    // writing through a pointer of the wrong type would corrupt it.
    const VARTYPE type = static_cast<VARTYPE>(argument.Type() & ~VT_BYREF);
    if (value.Type() != type || !argument.Ref())
        return;
    switch (type)
    {
    case VT_BOOL:
        *static_cast<VARIANT_BOOL*>(argument.Ref()) = value.BoolValue();
        break;
    case VT_I4:
        *static_cast<std::int32_t*>(argument.Ref()) = value.I4();
        break;
    case VT_R8:
        *static_cast<double*>(argument.Ref()) = value.R8();
        break;
    case VT_BSTR:
        *static_cast<std::string*>(argument.Ref()) = value.Text();
        break;
    default:
        break;
    }
}

// An outgoing interface of an object of the other end.
class RemoteConnectionPoint final : public ComObject<IConnectionPoint>
{
public:
    RemoteConnectionPoint(std::shared_ptr<RemoteChannel> channel, std::uint32_t id, const IID& iid)
        : m_channel(std::move(channel)), m_id(id), m_iid(iid)
    {
    }
    HRESULT GetConnectionInterface(IID* iid) override
    {
        if (!iid)
            return E_POINTER;
        *iid = m_iid;
        return S_OK;
    }
    // The cookie that comes back was issued by the connection point in the other program, so it
    // has meaning only together with this object number and interface.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        return m_channel->Advise(m_id, m_iid, sink, cookie);
    }
    HRESULT Unadvise(DWORD cookie) override { return m_channel->Unadvise(m_id, m_iid, cookie); }
    HRESULT EnumConnections(std::vector<ConnectionData>*) override { return E_NOTIMPL; }

private:
    std::shared_ptr<RemoteChannel> m_channel;
    std::uint32_t m_id;
    IID m_iid;
};
} // namespace

// --- Channel ---

RemoteChannel::RemoteChannel(int fd, Limits limits) : m_fd(fd), m_limits(std::move(limits))
{
    // The opening counts as the first sign of life; otherwise a new connection would look idle
    // since the clock's epoch.
    m_lastData = Now().time_since_epoch().count();
}

std::chrono::steady_clock::time_point RemoteChannel::Now() const
{
    return m_limits.clock ? m_limits.clock() : std::chrono::steady_clock::now();
}

std::chrono::milliseconds RemoteChannel::IdleFor() const
{
    // The time is kept as a bare tick count because the reader thread stores it while other
    // threads may ask; here it becomes a time point again.
    const std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(m_lastData.load())};
    return std::chrono::duration_cast<std::chrono::milliseconds>(Now() - last);
}

// A stream socket may return fewer bytes than asked for, so this goes on until the whole size is
// there: of 100 bytes, a first read of 30 leaves 70 to fetch at offset 30. False means an error or
// the end of the stream, and a part already read is of no use.
bool RemoteChannel::ReadAll(void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t got = ::recv(m_fd, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Takes over the descriptor, even on failure: without a dispatcher on the calling thread it is
// closed and null comes back. That dispatcher becomes the owner, on whose thread requests are
// served and calls must be made.
std::shared_ptr<RemoteChannel> RemoteChannel::Open(int fd, Limits limits)
{
    std::shared_ptr<Dispatcher> owner = CurrentDispatcher();
    if (fd < 0 || !owner)
    {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    std::shared_ptr<RemoteChannel> channel(new RemoteChannel(fd, limits));
    channel->m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    channel->m_sendWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    channel->m_owner = std::move(owner);
    if (channel->m_wake < 0 || channel->m_sendWake < 0)
    {
        // Without its event descriptors the channel starts no threads and is returned as
        // disconnected; Close still closes the socket.
        channel->m_connected = false;
        return channel;
    }
    // The threads get a plain pointer, since a shared one would keep the channel alive for as long
    // as they run. The destructor goes through Close, which stops them before the members go.
    channel->m_reader = std::thread([raw = channel.get()] { raw->ReadFrames(); });
    channel->m_writer = std::thread([raw = channel.get()] { raw->WriteFrames(); });
    return channel;
}

RemoteChannel::~RemoteChannel()
{
    Close();
    for (const int fd : {m_wake, m_sendWake})
        if (fd >= 0)
            ::close(fd);
}

// `released` runs when the last object handed out has been let go, `closed` once at the end of
// Close.
void RemoteChannel::SetObservers(std::function<void()> released, std::function<void()> closed)
{
    m_released = std::move(released);
    m_closed = std::move(closed);
}

bool RemoteChannel::IsConnected() const
{
    std::lock_guard guard(m_lock);
    return m_connected;
}

void RemoteChannel::Wake()
{
    // An eventfd adds up its writes, so several wakes before a read merge into one. Whoever wakes
    // must therefore look at the whole state and not count on one wake per message.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

void RemoteChannel::SendError(int fd, HRESULT hr, const std::string& reason)
{
    // A connection refused at once: its socket is empty and takes the short frame whole, or it is lost.
    const std::string frame = ErrorFrame(hr, reason);
    [[maybe_unused]] const ssize_t sent = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void RemoteChannel::QueueError(HRESULT hr, const std::string& reason)
{
    // An empty frame must not enter the queue: sending zero bytes returns 0, which SendQueued
    // takes as a lost peer.
    if (std::string frame = ErrorFrame(hr, reason); !frame.empty())
        Queue(std::move(frame));
}

// True means the frame was accepted, not that it has gone out. Callers must not hold m_lock,
// because passing the limit leads to Drop, which takes it.
bool RemoteChannel::Queue(std::string frame)
{
    std::lock_guard guard(m_sendLock);
    if (m_stopWriting)
        return false;
    if (m_unsent + frame.size() > kMaxUnsentBytes)
    {
        Drop("The other end of an automation connection leaves " + std::to_string(m_unsent) +
             " bytes unread, and " + std::to_string(frame.size()) +
             " more would pass the limit: it is taken as gone, and what it held here is let go.");
        return false;
    }
    // Only a frame that finds the queue empty is sent from this thread; otherwise the socket was
    // already full and the writer is at work. A failed send also wakes the writer, which meets the
    // same failure and shuts the socket down.
    const bool first = m_outgoing.empty();
    m_unsent += frame.size();
    m_outgoing.push_back({std::move(frame), 0, Now()});
    // The writer thread takes over what the socket does not take now.
    if (!first || !SendQueued() || !m_outgoing.empty())
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_sendWake, &one, sizeof one);
    }
    return true;
}

// Needs m_sendLock. True means the queue is empty or the socket is full for now; false means the
// connection is broken.
bool RemoteChannel::SendQueued()
{
    while (!m_outgoing.empty())
    {
        Outgoing& next = m_outgoing.front();
        // MSG_NOSIGNAL makes a closed peer an error instead of a SIGPIPE that would end the
        // process, and MSG_DONTWAIT keeps the thread from blocking while it holds m_sendLock.
        const ssize_t sent = ::send(m_fd, next.frame.data() + next.sent, next.frame.size() - next.sent,
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (sent <= 0)
            return false;
        // A frame partly taken stays at the front, so frames cannot mix: when 40 of 100 bytes go,
        // m_unsent falls by 40 and the next send starts at offset 40 with the remaining 60.
        next.sent += static_cast<std::size_t>(sent);
        m_unsent -= static_cast<std::size_t>(sent);
        if (next.sent == next.frame.size())
            m_outgoing.pop_front();
    }
    return true;
}

// Runs on the writer thread until StopWriter, a broken socket or a frame that is too old. The lock
// is held for sending and looking at the queue, but not during the poll, so other threads can
// queue meanwhile.
void RemoteChannel::WriteFrames()
{
    const auto limit = std::chrono::milliseconds(kSendLimitMs);
    for (;;)
    {
        int waitMs = -1;
        {
            std::lock_guard guard(m_sendLock);
            if (m_stopWriting)
                return;
            if (!SendQueued())
            {
                // A peer that takes nothing more is gone for this end.
                ::shutdown(m_fd, SHUT_RDWR);
                return;
            }
            if (!m_outgoing.empty())
            {
                // Frames leave in the order they were queued, so the front one is the oldest and
                // its age decides for the whole queue.
                const Outgoing& next = m_outgoing.front();
                // Rounded up, so that 0.3 ms left gives a wait of 1 ms rather than 0, which would
                // count as expired.
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(next.queuedAt + limit - Now()).count();
                if (left <= 0)
                {
                    Drop("The other end of an automation connection did not take a message of " +
                         std::to_string(next.frame.size()) + " bytes within " +
                         std::to_string(kSendLimitMs / 1000) + " s of its sending (" +
                         std::to_string(next.sent) +
                         " bytes went): it is taken as gone, and what it held here is let go.");
                    return;
                }
                // A clock of the caller's moves without waking anyone: it is looked at often.
                waitMs =
                    m_limits.clock ? static_cast<int>(std::min<long long>(left, 10)) : static_cast<int>(left);
            }
        }
        // The socket is polled only while something is unsent (waitMs is not -1). An idle socket
        // is normally writable, and polling it with an empty queue would turn this loop into a
        // spin.
        pollfd ready[2] = {{m_sendWake, POLLIN, 0}, {m_fd, POLLOUT, 0}};
        if (::poll(ready, waitMs >= 0 ? 2 : 1, waitMs) < 0 && errno != EINTR)
            return;
        // Resets the event's count; without this the next poll would return at once.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_sendWake, &count, sizeof count);
    }
}

// Marks the connection as lost from any thread, even under m_sendLock. It leaves the cleanup to
// Close on the owner's thread, since stopping the writer from here would need the lock the caller
// may hold. The first reason is kept, and Close logs it.
void RemoteChannel::Drop(std::string reason)
{
    {
        std::lock_guard guard(m_lock);
        if (m_dropReason.empty())
            m_dropReason = std::move(reason);
        m_connected = false;
    }
    Wake();
    // The reader ends on this and has the owner let go of what the other end held.
    ::shutdown(m_fd, SHUT_RDWR);
}

// The flag is set before the wake, so the woken writer finds it. The join comes after m_sendLock
// is released, because the writer needs that lock to read the flag. A thread cannot join itself,
// hence the detach.
void RemoteChannel::StopWriter()
{
    {
        std::lock_guard guard(m_sendLock);
        m_stopWriting = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_sendWake, &one, sizeof one);
    if (m_writer.joinable())
    {
        if (m_writer.get_id() == std::this_thread::get_id())
            m_writer.detach();
        else
            m_writer.join();
    }
}

// Runs on the reader thread: each frame is a 32-bit size followed by that many bytes. Anything
// malformed ends the loop, since the start of the next frame could no longer be relied on; the end
// of the loop disconnects the channel and posts Close to the owner.
void RemoteChannel::ReadFrames()
{
    for (;;)
    {
        std::uint32_t size = 0;
        if (!ReadAll(&size, sizeof size))
            break;
        // Checked before the body is allocated, so a size made up by the other end cannot claim
        // more memory than one frame may hold.
        if (size == 0 || size > kMaxRemoteFrame)
        {
            QueueError(RPC_E_INVALID_DATA, "the message is empty or longer than the limit");
            break;
        }
        std::string body(size, '\0');
        if (!ReadAll(body.data(), size))
            break;
        // Only a whole message shows a live peer: bytes that trickle in without ever making one would
        // otherwise hold a connection, and with a few of them every one the server takes.
        m_lastData = Now().time_since_epoch().count();
        RemoteMessage message;
        std::string problem;
        if (!DecodeRemoteMessage(body, &message, &problem))
        {
            QueueError(RPC_E_INVALID_DATA, problem);
            break;
        }
        if (message.kind == RemoteKind::Error)
            break;
        std::unique_lock guard(m_lock);
        if (message.kind == RemoteKind::Reply)
        {
            // A reply must match a call that is still waiting; stored under an unknown number,
            // nobody would collect it.
            if (!m_pending.count(message.callId))
            {
                // The lock is let go first because QueueError takes m_sendLock, and the order
                // elsewhere is m_sendLock before m_lock.
                guard.unlock();
                QueueError(RPC_E_INVALID_DATA, "a reply to no call");
                break;
            }
            m_replies[message.callId] = std::move(message);
        }
        else
        {
            if (m_requests.size() >= m_limits.maxQueued)
            {
                guard.unlock();
                QueueError(RPC_E_CALL_REJECTED, "too many calls wait to be served");
                break;
            }
            m_requests.push_back(std::move(message));
            // One posted task serves the whole queue, so no further one is posted until ServeOne
            // has found it empty: three requests in quick succession need a single post.
            if (!m_drainPosted)
            {
                m_drainPosted = true;
                // The task holds a weak pointer, so a channel that has gone by the time it runs is
                // simply skipped.
                m_owner->Post(
                    [weak = weak_from_this()]
                    {
                        if (const auto self = weak.lock())
                            self->ServeRequests();
                    });
            }
        }
        guard.unlock();
        Wake();
    }
    {
        std::lock_guard guard(m_lock);
        // Set before the wake, so that a Call waiting for its reply sees the loss and returns
        // RPC_E_DISCONNECTED.
        m_connected = false;
    }
    Wake();
    // The owner lets go of what the other end held.
    m_owner->Post(
        [weak = weak_from_this()]
        {
            if (const auto self = weak.lock())
                self->Close();
        });
}

// A message that cannot be encoded leaves the connection as it was and puts nothing in the queue,
// which lets Reply send a substitute.
HRESULT RemoteChannel::Send(const RemoteMessage& message)
{
    std::string body;
    const HRESULT hr = EncodeRemoteMessage(message, &body);
    if (FAILED(hr))
        return hr;
    if (!IsConnected() || !Queue(RemoteFrame(body)))
        return RPC_E_DISCONNECTED;
    return S_OK;
}

// Sends a request and waits on the owner's thread until its reply arrives, the connection ends or
// the time runs out. The returned code is about the transport; what the object itself answered is
// in reply->hr, so callers check both.
HRESULT RemoteChannel::Call(RemoteMessage request, RemoteMessage* reply)
{
    if (!m_owner->IsCurrentThread())
        return RPC_E_WRONG_THREAD;
    // Serving a request inside the wait can start another Call. The depth limits this nesting, and
    // with it the stack: at a limit of 2, a third call inside two waiting ones is rejected.
    if (m_depth >= m_limits.maxDepth)
        return RPC_E_CALL_REJECTED;
    request.callId = m_nextCall++;
    const std::uint32_t id = request.callId;
    {
        std::lock_guard guard(m_lock);
        if (!m_connected)
            return RPC_E_DISCONNECTED;
        // Registered before sending, because the reply may arrive before Send returns, and the
        // reader ends the connection on a reply to a number it does not find here.
        m_pending.insert(id);
    }
    HRESULT hr = Send(request);
    const auto forget = [this, id]
    {
        std::lock_guard guard(m_lock);
        m_pending.erase(id);
        m_replies.erase(id);
    };
    if (FAILED(hr))
    {
        forget();
        return hr;
    }
    // A negative limit means no deadline, while 0 gives up on the first pass that finds neither a
    // reply nor a request.
    const bool limited = m_limits.callTimeoutMs >= 0;
    const auto deadline = Now() + std::chrono::milliseconds(std::max(m_limits.callTimeoutMs, 0));
    // A request served during the wait may drop the last outside reference to the channel; this
    // one keeps the members alive until the loop is done.
    const std::shared_ptr<RemoteChannel> keep = shared_from_this();
    OutgoingCallWait wait(*m_owner, m_wake);
    ++m_depth;
    for (;;)
    {
        // The event is emptied before the state is examined. In the other order, a reply arriving
        // between the two steps would lose its wake and the wait could sleep past it.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_wake, &count, sizeof count);
        bool haveRequest = false;
        {
            std::lock_guard guard(m_lock);
            // Looked up before the connection state, so a reply that came in just before the other
            // end closed still counts.
            const auto found = m_replies.find(id);
            if (found != m_replies.end())
            {
                *reply = std::move(found->second);
                m_replies.erase(found);
                m_pending.erase(id);
                hr = S_OK;
                break;
            }
            if (!m_connected)
            {
                m_pending.erase(id);
                hr = RPC_E_DISCONNECTED;
                break;
            }
            haveRequest = !m_requests.empty();
        }
        // The other end may have to call back before it can answer, for instance to fire an event.
        // If its requests were not served here, both programs would wait for each other. The time
        // spent counts towards the deadline.
        if (haveRequest)
        {
            ServeOne();
            continue;
        }
        int waitMs = -1;
        if (limited)
        {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Now()).count();
            if (left <= 0)
            {
                forget();
                GiveUp(request);
                hr = RPC_E_TIMEOUT;
                break;
            }
            // A clock of the caller's moves without waking anyone: it is looked at often.
            waitMs =
                m_limits.clock ? static_cast<int>(std::min<long long>(left, 10)) : static_cast<int>(left);
        }
        wait.Wait(waitMs);
    }
    --m_depth;
    return hr;
}

// One unanswered call ends the whole connection. Its number is already forgotten, so a late reply
// would match no call.
void RemoteChannel::GiveUp(const RemoteMessage& request)
{
    const std::string call = request.kind == RemoteKind::Invoke
                                 ? "the call of dispatch id " + std::to_string(request.dispid)
                                 : "a call";
    qWarning("The other end of an automation connection did not answer %s within %d ms: it is taken as gone, "
             "and what it held here is let go.",
             call.c_str(), m_limits.callTimeoutMs);
    {
        std::lock_guard guard(m_lock);
        m_connected = false;
    }
    // The reader ends on this and has the owner let go of what the other end held.
    ::shutdown(m_fd, SHUT_RDWR);
}

bool RemoteChannel::ServeOne()
{
    RemoteMessage request;
    {
        std::lock_guard guard(m_lock);
        if (m_requests.empty())
        {
            // Cleared under the same lock that found the queue empty. A request pushed just after
            // therefore sees false and posts a new task, and none stays behind unserved.
            m_drainPosted = false;
            return false;
        }
        request = std::move(m_requests.front());
        m_requests.pop_front();
    }
    // Served without m_lock, because serving sends a reply and may make calls of its own, and both
    // take that lock.
    Serve(request);
    return true;
}

void RemoteChannel::ServeRequests()
{
    const std::shared_ptr<RemoteChannel> keep = shared_from_this();
    while (ServeOne())
    {
    }
}

// Returns a reference of its own, so the object outlives a Release or Close that comes in while it
// is being used.
ComPtr<IDispatch> RemoteChannel::Exported(std::uint32_t id) const
{
    const auto found = m_exports.find(id);
    return found == m_exports.end() ? nullptr : found->second;
}

void RemoteChannel::Reply(const RemoteMessage& request, HRESULT hr, std::vector<Variant> values,
                          std::optional<ErrorInfo> error)
{
    RemoteMessage reply;
    reply.kind = RemoteKind::Reply;
    reply.callId = request.callId;
    reply.hr = hr;
    reply.values = std::move(values);
    reply.error = std::move(error);
    // Encoding can fail on a value that has no form on the wire. The caller is still waiting, so a
    // second reply goes out without values and with the encoding error as its result. After a
    // disconnect nobody is left to tell.
    const HRESULT sent = Send(reply);
    if (sent != S_OK && sent != RPC_E_DISCONNECTED)
    {
        // A result that cannot travel: the caller learns why.
        reply.values.clear();
        reply.hr = sent;
        Send(reply);
    }
}

void RemoteChannel::Serve(RemoteMessage& request)
{
    // A call from another program never waits on a person: what would have asked someone is answered
    // here, and what it said goes back with a failure.
    UnattendedModalHandler unattended;
    const ScopedModalHandler nobodyAsked(unattended);
    std::vector<Variant> values;
    HRESULT hr = S_OK;
    switch (request.kind)
    {
    case RemoteKind::Create:
    {
        ComPtr<IDispatch> object;
        if (!m_create)
            hr = E_ACCESSDENIED;
        else if (m_exports.size() >= m_limits.maxObjects)
            hr = E_OUTOFMEMORY;
        else
            hr = m_create(request.guid, request.guid2, &object);
        // A factory that reports success without an object is turned into a failure; otherwise the
        // client would get a number for nothing.
        if (SUCCEEDED(hr) && !object)
            hr = E_NOINTERFACE;
        if (SUCCEEDED(hr))
        {
            // Numbers count up and are not handed out again after a release, so a late message for
            // a released object does not reach a newer one. The table's reference keeps the object
            // alive until Release or Close.
            const std::uint32_t id = m_nextExport++;
            m_exports[id] = std::move(object);
            values.push_back(Variant(static_cast<std::int32_t>(id)));
        }
        break;
    }
    case RemoteKind::Invoke:
    {
        // Clears what an earlier call left on this thread; otherwise a failure without details of
        // its own would travel with a foreign description.
        SetThreadErrorInfo(std::nullopt);
        hr = ServeInvoke(request, &values);
        std::optional<ErrorInfo> error = FAILED(hr) ? TakeThreadErrorInfo() : std::nullopt;
        // The object's own error information goes first; the texts of the boxes nobody saw are
        // used only when it gave none.
        if (FAILED(hr) && !error && !unattended.boxes.empty())
        {
            error = ErrorInfo{};
            error->description = unattended.Texts();
        }
        Reply(request, hr, std::move(values), std::move(error));
        return;
    }
    case RemoteKind::Query:
    {
        const ComPtr<IDispatch> object = Exported(request.objectId);
        // Only the result code travels. The reference obtained here is dropped at the end of the
        // block, and the client keeps using the same object number.
        ComPtr<IUnknown> found;
        hr = object ? object->QueryInterface(request.guid, found.PutVoid()) : RPC_E_INVALID_OBJECT;
        break;
    }
    case RemoteKind::Advise:
        hr = ServeAdvise(request, &values);
        break;
    case RemoteKind::Unadvise:
        hr = ServeUnadvise(request);
        break;
    case RemoteKind::Release:
        // Release gets no reply: the sender is a proxy's destructor, which does not wait for one.
        ServeRelease(request.objectId);
        return;
    default:
        hr = RPC_E_INVALID_DATA;
        break;
    }
    Reply(request, hr, std::move(values));
}

// Calls the object and fills `values` with the result first, then the final value of each
// by-reference argument in argument order. For (text, bool by reference) that is [result, bool],
// the layout the client's Invoke reads. They are filled in on failure too.
HRESULT RemoteChannel::ServeInvoke(RemoteMessage& request, std::vector<Variant>* values)
{
    const ComPtr<IDispatch> object = Exported(request.objectId);
    if (!object)
        return RPC_E_INVALID_OBJECT;
    // A deque keeps its elements in place when it grows at the end; in a vector, the addresses
    // already given to earlier arguments would dangle.
    std::deque<ByRefSlot> storage;
    std::vector<std::pair<std::size_t, VARTYPE>> byRef;
    std::vector<Variant>& arguments = request.values;
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (request.byRef[i])
        {
            const VARTYPE type = arguments[i].Type();
            arguments[i] = Variant::ByRef(type, SlotFor(storage.emplace_back(), type, arguments[i]));
            byRef.emplace_back(storage.size() - 1, type);
        }
    Variant result;
    HRESULT hr;
    // An exception must not leave this function, as the client would then get no reply and the
    // owner's loop would be unwound; it becomes a failure code.
    try
    {
        hr = object->Invoke(request.dispid, request.flags, arguments, &result);
    }
    catch (const ComError& error)
    {
        hr = error.Error();
    }
    catch (const std::exception&)
    {
        hr = E_FAIL;
    }
    values->push_back(std::move(result));
    for (const auto& [slot, type] : byRef)
        values->push_back(SlotValue(storage[slot], type));
    return hr;
}

HRESULT RemoteChannel::ServeAdvise(const RemoteMessage& request, std::vector<Variant>* values)
{
    const ComPtr<IConnectionPointContainer> container =
        QueryAs<IConnectionPointContainer>(Exported(request.objectId).Get());
    if (!container)
        return Exported(request.objectId) ? E_NOINTERFACE : RPC_E_INVALID_OBJECT;
    // The other end's sink: released here, which tells the other end, whatever comes of the advise.
    const auto sink = MakeComObject<RemoteObject>(shared_from_this(), request.number, request.guid);
    // Tested only once the sink's proxy exists, so that this refusal too releases the sink number
    // at the other end.
    if (m_advices.size() >= m_limits.maxObjects)
        return CONNECT_E_ADVISELIMIT;
    Advice advice;
    HRESULT hr = container->FindConnectionPoint(request.guid, advice.point.Put());
    if (SUCCEEDED(hr))
        hr = advice.point->Advise(static_cast<IDispatch*>(sink.Get()), &advice.cookie);
    if (FAILED(hr))
        return hr;
    advice.objectId = request.objectId;
    advice.iid = request.guid;
    // The cookie travels as a signed number and the client casts it back, which keeps all its
    // bits: 0xFFFFFFFF goes as -1 and arrives as 0xFFFFFFFF.
    values->push_back(Variant(static_cast<std::int32_t>(advice.cookie)));
    m_advices.push_back(std::move(advice));
    return S_OK;
}

HRESULT RemoteChannel::ServeUnadvise(const RemoteMessage& request)
{
    // Object, interface and cookie must all match, since two connection points may give out the
    // same cookie.
    for (auto it = m_advices.begin(); it != m_advices.end(); ++it)
        if (it->objectId == request.objectId && it->iid == request.guid && it->cookie == request.number)
        {
            // Taken out of the list before the call, because Unadvise releases the sink's proxy
            // and may lead back into the channel while the list is being walked.
            const Advice advice = std::move(*it);
            m_advices.erase(it);
            return advice.point->Unadvise(advice.cookie);
        }
    return CONNECT_E_NOCONNECTION;
}

void RemoteChannel::ServeRelease(std::uint32_t id)
{
    // An unknown number is ignored. That happens after a failed Advise, when the client has
    // already removed the sink that the other end then releases.
    const auto found = m_exports.find(id);
    if (found == m_exports.end())
        return;
    // Released outside the table: the object's end may call back into the channel.
    ComPtr<IDispatch> object = std::move(found->second);
    m_exports.erase(found);
    object.Reset();
    if (m_exports.empty() && m_released)
        m_released();
}

void RemoteChannel::CloseWithError(HRESULT hr, const std::string& reason)
{
    if (m_ended)
        return;
    // Queued before Close, which makes one last attempt to send what is waiting; this is how the
    // other end learns the reason.
    if (IsConnected())
        QueueError(hr, reason);
    Close();
}

// Ends the connection in a fixed order: writer, last bytes, reader, descriptor, then the objects.
// Releasing objects runs foreign code, so it comes last, with no lock held and no thread left
// running.
void RemoteChannel::Close()
{
    if (m_ended)
        return;
    // Set first, so that a Close reached again through a released object or an observer returns at
    // once.
    m_ended = true;
    StopWriter();
    std::string dropped;
    {
        std::lock_guard guard(m_sendLock);
        // What is left goes as far as the socket takes it now: the error frame that tells why, say.
        SendQueued();
        m_outgoing.clear();
        m_unsent = 0;
    }
    ::shutdown(m_fd, SHUT_RDWR);
    // The shutdown before this ends a blocked recv, so the join cannot hang on a silent peer. The
    // descriptor is closed only afterwards, since its number could be reused while the reader
    // still reads from it.
    if (m_reader.joinable())
    {
        if (m_reader.get_id() == std::this_thread::get_id())
            m_reader.detach();
        else
            m_reader.join();
    }
    {
        std::lock_guard guard(m_lock);
        m_connected = false;
        m_requests.clear();
        dropped = std::move(m_dropReason);
    }
    ::close(m_fd);
    if (!dropped.empty())
        qWarning("%s", dropped.c_str());
    // What the other end held goes, its sinks first.
    const std::vector<Advice> advices = std::move(m_advices);
    m_advices.clear();
    for (const Advice& advice : advices)
        advice.point->Unadvise(advice.cookie);
    const bool held = !m_exports.empty();
    std::map<std::uint32_t, ComPtr<IDispatch>> exports = std::move(m_exports);
    m_exports.clear();
    exports.clear();
    if (held && m_released)
        m_released();
    if (m_closed)
        m_closed();
}

// --- Client calls ---

HRESULT RemoteChannel::CreateObject(const CLSID& clsid, const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    RemoteMessage request;
    request.kind = RemoteKind::Create;
    request.guid = clsid;
    request.guid2 = iid;
    RemoteMessage reply;
    HRESULT hr = Call(std::move(request), &reply);
    if (FAILED(hr))
        return hr;
    if (FAILED(reply.hr))
        return reply.hr;
    // The reply to a creation is exactly one whole number, that of the new object; any other shape
    // is a protocol error.
    if (reply.values.size() != 1 || reply.values[0].Type() != VT_I4)
        return RPC_E_INVALID_DATA;
    // The proxy owns the number from here on: if the wrapping below refuses the interface, its
    // destructor releases the object at the other end.
    const auto remote =
        MakeComObject<RemoteObject>(shared_from_this(), static_cast<std::uint32_t>(reply.values[0].I4()));
    return WrapRemoteObject(remote, iid, object);
}

HRESULT RemoteChannel::Invoke(std::uint32_t id, DISPID dispid, unsigned short kind,
                              std::span<const Variant> arguments, Variant* result)
{
    RemoteMessage request;
    request.kind = RemoteKind::Invoke;
    request.objectId = id;
    request.dispid = dispid;
    request.flags = kind;
    request.values.assign(arguments.begin(), arguments.end());
    RemoteMessage reply;
    HRESULT hr = Call(std::move(request), &reply);
    if (FAILED(hr))
        return hr;
    // Value 0 is the result, so by-reference values start at 1 and advance only for arguments
    // passed that way: with (text, bool by reference), values[1] goes to the second argument. A
    // short reply leaves the remaining ones unchanged.
    std::size_t next = 1;
    for (const Variant& argument : arguments)
        if (argument.IsByRef() && next < reply.values.size())
            WriteBack(argument, reply.values[next++]);
    if (result && !reply.values.empty())
        *result = std::move(reply.values[0]);
    // Passes the other end's error details on as this thread's own, so the caller finds them as
    // after a local call.
    if (FAILED(reply.hr))
        SetThreadErrorInfo(std::move(reply.error));
    return reply.hr;
}

HRESULT RemoteChannel::Advise(std::uint32_t id, const IID& iid, IUnknown* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    const ComPtr<IDispatch> events = [&]
    {
        ComPtr<IDispatch> outgoing;
        void* found = nullptr;
        // Attach takes over the reference that QueryInterface added. The cast requires that the
        // event interface `iid` is a dispatch interface.
        if (SUCCEEDED(sink->QueryInterface(iid, &found)) && found)
            outgoing = ComPtr<IDispatch>::Attach(static_cast<IDispatch*>(found));
        return outgoing;
    }();
    if (!events)
        return CONNECT_E_CANNOTCONNECT;
    if (m_exports.size() >= m_limits.maxObjects)
        return CONNECT_E_ADVISELIMIT;
    // The sink is handed out under a number of its own; the other end releases it when it is done.
    const std::uint32_t sinkId = m_nextExport++;
    // Entered before the call, because the other end may fire an event on the sink while this end
    // still waits for the reply.
    m_exports[sinkId] = events;
    RemoteMessage request;
    request.kind = RemoteKind::Advise;
    request.objectId = id;
    request.guid = iid;
    request.number = sinkId;
    RemoteMessage reply;
    HRESULT hr = Call(std::move(request), &reply);
    if (SUCCEEDED(hr))
        hr = reply.hr;
    if (SUCCEEDED(hr) && (reply.values.size() != 1 || reply.values[0].Type() != VT_I4))
        hr = RPC_E_INVALID_DATA;
    if (FAILED(hr))
    {
        // After a failure nobody will unadvise, so the entry goes here. A Release that the other
        // end sent for it then finds nothing to do.
        m_exports.erase(sinkId);
        return hr;
    }
    *cookie = static_cast<DWORD>(reply.values[0].I4());
    return S_OK;
}

HRESULT RemoteChannel::Unadvise(std::uint32_t id, const IID& iid, DWORD cookie)
{
    RemoteMessage request;
    request.kind = RemoteKind::Unadvise;
    request.objectId = id;
    request.guid = iid;
    request.number = cookie;
    RemoteMessage reply;
    const HRESULT hr = Call(std::move(request), &reply);
    return FAILED(hr) ? hr : reply.hr;
}

// Sent without waiting, so a destructor can use it. A failure needs no handling: an end that has
// disconnected lets go of everything in its own Close.
void RemoteChannel::Release(std::uint32_t id)
{
    RemoteMessage message;
    message.kind = RemoteKind::Release;
    message.objectId = id;
    Send(message);
}

// --- Proxies ---

RemoteObject::RemoteObject(std::shared_ptr<RemoteChannel> channel, std::uint32_t id, const IID& eventIid)
    : m_channel(std::move(channel)), m_id(id), m_eventIid(eventIid)
{
}

RemoteObject::~RemoteObject()
{
    // The reference to the channel held by this proxy means that the channel still exists at this
    // point, though it may already be closed.
    m_channel->Release(m_id);
}

// Lets the proxy of a client's sink answer to the event interface it was advised for, as a
// connection point asks its sink for that interface. A proxy with a null event id offers nothing
// extra.
void* RemoteObject::FindOtherInterface(const IID& iid)
{
    return !m_eventIid.IsNull() && iid == m_eventIid ? static_cast<IDispatch*>(this) : nullptr;
}

HRESULT RemoteObject::Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments,
                             Variant* result)
{
    return m_channel->Invoke(m_id, id, kind, arguments, result);
}

// Succeeds for any interface without asking the other end; one the object does not offer shows up
// only at Advise, when the real container is asked.
HRESULT RemoteObject::FindConnectionPoint(const IID& iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = MakeComObject<RemoteConnectionPoint>(m_channel, m_id, iid).Detach();
    return S_OK;
}

HRESULT WrapRemoteObject(const ComPtr<RemoteObject>& remote, const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The new wrapper is a temporary; the reference QueryInterface adds for the caller is what
    // keeps it alive beyond this statement.
    if (iid == IApplication::kIid)
        return MakeComObject<CApplicationProxy>(ComPtr<IDispatch>(remote.Get()))->QueryInterface(iid, object);
    // These are served by the generic proxy itself. Other interfaces are refused, since there is
    // no local class here to turn their methods into dispatch calls.
    if (iid == IUnknown::kIid || iid == IDispatch::kIid || iid == IConnectionPointContainer::kIid)
        return remote->QueryInterface(iid, object);
    return E_NOINTERFACE;
}
