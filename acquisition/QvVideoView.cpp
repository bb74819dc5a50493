/*
 * Shows live video and controls its recording through COM objects: an engine draws the picture, a
 * server supplies sources and records. The preview base creates the engine on first need, picks a
 * source and tracks whether it runs; the recording class adds start and stop times reckoned from a
 * start time, an offset and a millisecond tick count. SetStartTime must come before
 * StartRecording, and StopRecording acts only after a successful start. Around these classes stand
 * helpers for 1601-based times, COM error texts, string arrays and the black bars around a
 * picture.
 */
#include "acquisition/QvVideoView.h"

#include "platform/NumberText.h"
#include "platform/StringConv.h"
#include "platform/SystemInfo.h"
#include "platform/TextUtil.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"

#include <QComboBox>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <ctime>

namespace
{
// File times count steps of 100 nanoseconds, so a millisecond has 10,000 of them.
constexpr std::int64_t kTicksPerMs = 10'000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDays1601 = 134'774;

// Microseconds times ten give 100-nanosecond units; the day offset then moves the origin from 1970
// to 1601. The Unix epoch itself becomes 134,774 x 86,400 x 10,000,000 = 116,444,736,000,000,000.
std::int64_t FileTimeOf(std::chrono::system_clock::time_point time)
{
    const auto units = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count() * 10;
    return units + kEpochDays1601 * 86'400 * kTicksPerSecond;
}

// The messages the system gives for the results a video call can end with.
const char* SystemMessageOf(HRESULT hr)
{
    struct Entry
    {
        HRESULT hr;
        const char* text;
    };
    static constexpr Entry kMessages[] = {
        {E_FAIL, "Unspecified error"},
        {E_NOTIMPL, "Not implemented"},
        {E_NOINTERFACE, "No such interface supported"},
        {E_POINTER, "Invalid pointer"},
        {E_ABORT, "Operation aborted"},
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_ACCESSDENIED, "Access is denied."},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {E_INVALIDARG, "The parameter is incorrect."},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {RPC_E_DISCONNECTED, "The object invoked has disconnected from its clients."},
        {DISP_E_EXCEPTION, "Exception occurred."},
    };
    for (const Entry& entry : kMessages)
        if (entry.hr == hr)
            return entry.text;
    // Null tells FormatComErrorText to leave out the message line; the number is still printed.
    return nullptr;
}

// Low byte first: the bytes 0x80 0x02 give 0x0280, which is 640. Both offset and offset + 1 must
// lie inside the block.
std::uint16_t Word(const std::vector<std::uint8_t>& block, std::size_t offset)
{
    return static_cast<std::uint16_t>(block[offset] | (block[offset + 1] << 8));
}
} // namespace

std::int64_t SystemTimeToFileTime(const SYSTEMTIME& time)
{
    using namespace std::chrono;
    const sys_days date = year_month_day(year(time.wYear), month(time.wMonth), std::chrono::day(time.wDay));
    const std::int64_t days = date.time_since_epoch().count() + kEpochDays1601;
    const std::int64_t seconds = days * 86'400 + time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
    return seconds * kTicksPerSecond + time.wMilliseconds * kTicksPerMs;
}

SYSTEMTIME FileTimeToSystemTime(std::int64_t fileTime)
{
    using namespace std::chrono;
    // Anything finer than a millisecond is dropped here, as SYSTEMTIME cannot hold it.
    // 116,444,736,015,000,000 gives 134,774 days and a rest of 1500 ms, which is 1970-01-01
    // 00:00:01.500.
    const std::int64_t totalMs = fileTime / kTicksPerMs;
    const std::int64_t days = totalMs / 86'400'000;
    std::int64_t rest = totalMs % 86'400'000;
    const sys_days day{std::chrono::days(days - kEpochDays1601)};
    const year_month_day date{day};
    SYSTEMTIME time;
    time.wYear = static_cast<std::uint16_t>(static_cast<int>(date.year()));
    time.wMonth = static_cast<std::uint16_t>(static_cast<unsigned>(date.month()));
    time.wDay = static_cast<std::uint16_t>(static_cast<unsigned>(date.day()));
    // c_encoding counts from Sunday as 0, the same numbering wDayOfWeek uses.
    time.wDayOfWeek = static_cast<std::uint16_t>(weekday(day).c_encoding());
    time.wHour = static_cast<std::uint16_t>(rest / 3'600'000);
    rest %= 3'600'000;
    time.wMinute = static_cast<std::uint16_t>(rest / 60'000);
    rest %= 60'000;
    time.wSecond = static_cast<std::uint16_t>(rest / 1000);
    time.wMilliseconds = static_cast<std::uint16_t>(rest % 1000);
    return time;
}

std::int64_t LocalFileTimeOf(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff holds the seconds east of UTC, daylight saving included; at UTC+2 it is 7200,
    // adding 72,000,000,000 units. The offset goes onto the full time and not onto the whole
    // seconds, so fractions of a second are kept.
    return FileTimeOf(time) + static_cast<std::int64_t>(local.tm_gmtoff) * kTicksPerSecond;
}

// Supplies the three time sources the recorder uses, kept as replaceable functions. The tick count
// comes from the steady clock, so setting the computer's clock does not disturb measured
// differences.
SVideoClock SVideoClock::System()
{
    SVideoClock clock;
    clock.tickCount = []
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        // Cut to 32 bits, so the count wraps after about 49.7 days. Differences must be taken in
        // unsigned 32-bit arithmetic, as the recorder does.
        return static_cast<std::uint32_t>(ms.count());
    };
    clock.utcNow = [] { return FileTimeOf(std::chrono::system_clock::now()); };
    clock.localNow = [] { return LocalFileTimeOf(std::chrono::system_clock::now()); };
    return clock;
}

// --- Helpers ---

void ConnectVideoServer(const ClassRegistry& registry, const std::string& computerName, const std::string& clientText,
                        ComPtr<IQvVideoServer>* server, ComPtr<IQvVideoServerClient>* client)
{
    // Both results are emptied first and again on an exception, so a caller that catches the error
    // holds neither a stale server nor half a connection.
    server->Reset();
    client->Reset();
    try
    {
        // This stays the result when another computer is named: the server is created for an empty
        // name or this computer's own, compared without regard to letter case.
        HRESULT hr = REGDB_E_CLASSNOTREG;
        if (computerName.empty() || EqualsNoCase(computerName, GetLocalComputerName()))
            hr = registry.CreateInstance(CLSID_QvVideoServer, server);
        if (FAILED(hr))
        {
            // The description is left in the thread's error information before the throw, where
            // FormatComErrorText can pick it up.
            SetComErrorInfo(&registry, CLSID_QvVideoServer, IQvVideoServer::kIid, hr, kVideoConnectError);
            throw ComError(hr, kVideoConnectError);
        }
        // The client interface is optional: a server without it still counts as connected. If it
        // is there, a refused client name does fail the whole connection.
        hr = (*server)->QueryInterface(IQvVideoServerClient::kIid, client->PutVoid());
        if (SUCCEEDED(hr) && *client && !clientText.empty())
            ThrowIfFailed((*client)->SetClientName(clientText), "video server client name");
    }
    catch (...)
    {
        server->Reset();
        client->Reset();
        throw;
    }
}

// Builds up to four lines: prefix, the thread's error description, the system's message and the
// number. For the prefix "Video" and E_FAIL with no description waiting, they are "Video",
// "Unspecified error" and a tabbed "(Error=80004005)".
std::string FormatComErrorText(HRESULT hr, const char* prefix)
{
    std::string text;
    if (prefix)
        text += std::string(prefix) + "\n";
    if (const std::optional<ErrorInfo> info = TakeThreadErrorInfo())
        text += info->description + "\n";
    if (hr != 0)
        if (const char* message = SystemMessageOf(hr))
            text += std::string(message) + "\n";
    // The step through 32 unsigned bits prevents sign extension; a negative result would otherwise
    // print as ffffffff80004005 where long has 64 bits.
    text += FormatString("\t(Error=%08lx)\n", static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
    return text;
}

// Stores the error description for the thread and returns a result the caller can pass straight
// on.
HRESULT SetComErrorInfo(const ClassRegistry* registry, const CLSID& clsid, const IID& iid, HRESULT hr,
                        const std::string& description, const std::string& helpFile, unsigned long helpContext)
{
    ErrorInfo info;
    info.iid = iid;
    if (registry)
        registry->ProgIDFromCLSID(clsid, &info.source);
    // A help file is recorded only together with a help context; one without the other is dropped.
    if (!helpFile.empty() && helpContext != 0)
    {
        info.helpFile = helpFile;
        info.helpContext = helpContext;
    }
    info.description = description;
    SetThreadErrorInfo(std::move(info));
    // An hr of 0 would look like success, so it is replaced by a code that says error information
    // is waiting.
    return hr == 0 ? DISP_E_EXCEPTION : hr;
}

HRESULT StringArrayToSafeArray(const std::vector<std::string>& texts, SafeArray** array)
{
    *array = nullptr;
    // S_FALSE is a success code, so a caller that tests only for failure must still expect a null
    // array here.
    if (texts.empty())
        return S_FALSE;
    SafeArray* made = SafeArray::CreateVector(VT_BSTR, 0, static_cast<unsigned long>(texts.size()));
    if (!made)
        return E_FAIL;
    for (long i = 0; i < static_cast<long>(texts.size()); ++i)
        made->PutElement({i}, &texts[static_cast<std::size_t>(i)]);
    *array = made;
    return S_OK;
}

// Appends to the texts already in the vector. A null array, another element type or unreadable
// bounds add nothing, and an element that cannot be read is left out, so positions may differ from
// those in the array.
void SafeArrayToStringArray(const SafeArray* array, std::vector<std::string>& texts)
{
    long lower = 0, upper = -1;
    if (!array || array->ElementType() != VT_BSTR || FAILED(array->GetLBound(0, &lower)) ||
        FAILED(array->GetUBound(0, &upper)))
        return;
    for (long i = lower; i <= upper; ++i)
    {
        std::string text;
        if (SUCCEEDED(array->GetElement({i}, &text)))
            texts.push_back(std::move(text));
    }
}

// Adds behind the items the list already has; a caller that wants a fresh list clears it first.
void FillComboFromSafeArray(QComboBox* combo, const SafeArray* array)
{
    std::vector<std::string> texts;
    SafeArrayToStringArray(array, texts);
    if (combo)
        for (const std::string& text : texts)
            combo->addItem(ToQString(text));
}

std::string GetLocalComputerName()
{
    // Cut to 15 characters: "recording-station-7" becomes "recording-stati". ConnectVideoServer
    // compares with this short form, so a longer name is not recognised as this computer.
    return HostName().substr(0, 15);
}

// Blackens the part of the outer rectangle that the picture leaves free, as four bars that do not
// touch the inner one. Equal rectangles leave nothing to paint.
void PaintLetterbox(QPaintDevice* device, const QRect& outer, const QRect& inner)
{
    if (!device || outer == inner)
        return;
    QPainter painter(device);
    const auto fill = [&painter](int left, int top, int right, int bottom)
    {
        // A side without a gap gives an empty or reversed bar, which is skipped here.
        if (left < right && top < bottom)
            painter.fillRect(QRect(left, top, right - left, bottom - top), Qt::black);
    };
    // Edges as the platform's rectangles keep them: right and bottom just outside.
    const int oL = outer.x(), oT = outer.y(), oR = outer.x() + outer.width(), oB = outer.y() + outer.height();
    const int iL = inner.x(), iT = inner.y(), iR = inner.x() + inner.width(), iB = inner.y() + inner.height();
    // Top and bottom bars span the full width, the side bars fill the height between. For an outer
    // 100 by 100 at (0,0) and an inner 80 by 60 at (10,20), the top bar runs from (0,0) to
    // (102,20) and the left one from (0,20) to (10,81).
    fill(oL, oT, oR + 2, iT);
    fill(oL, iB, oR + 2, oB + 2);
    fill(oL, iT, iL, iB + 1);
    fill(iR, iT, oR + 2, iB + 1);
}

// --- CQvVVBase ---

HRESULT CQvVVBase::QueryExtension(const IID&, void** object)
{
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

// This and the four operations below throw by default, so calling one that a derived view does not
// provide is reported and not silently ignored.
void CQvVVBase::Pause()
{
    throw ComError(E_NOTIMPL, "Pause");
}

void CQvVVBase::Close()
{
    throw ComError(E_NOTIMPL, "Close");
}

void CQvVVBase::Stop()
{
    throw ComError(E_NOTIMPL, "Stop");
}

void CQvVVBase::Start(std::int32_t, std::int32_t, const QRect&)
{
    throw ComError(E_NOTIMPL, "Start");
}

void CQvVVBase::Resize(const QRect&)
{
    throw ComError(E_NOTIMPL, "Resize");
}

// --- CQvVVBasePreview ---

CQvVVBasePreview::CQvVVBasePreview(const ClassRegistry& registry, IQvVideoServer* server,
                                   IQvVideoSourceList* sourceList)
    : m_registry(registry), m_server(server), m_sourceList(sourceList)
{
}

CQvVVBasePreview::~CQvVVBasePreview() = default;

// Drops the engine together with the two interfaces obtained from it, so none of them outlives the
// others here. It does not stop the picture; Close does that first.
void CQvVVBasePreview::ReleaseEngine()
{
    m_extra.Reset();
    m_chooser.Reset();
    m_engine.Reset();
}

// Creates the engine on first need and keeps it for later calls. The chooser and the extra
// interface are optional: their query results are ignored, and a null pointer later means "not
// supported".
void CQvVVBasePreview::EnsureEngine()
{
    if (m_engine)
        return;
    try
    {
        ThrowIfFailed(m_registry.CreateInstance(CLSID_QvVideoEngine, &m_engine), "video engine");
        m_engine->QueryInterface(IQvVideoSourceChooser::kIid, m_chooser.PutVoid());
        m_engine->QueryInterface(IQvVideoEngineExtra::kIid, m_extra.PutVoid());
    }
    catch (...)
    {
        // Leaves no half-made engine behind, so the next call starts again from nothing.
        ReleaseEngine();
        throw;
    }
}

HRESULT CQvVVBasePreview::QueryExtension(const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The chooser is the one interface given out, and it exists only after EnsureEngine has run.
    if (iid == IQvVideoSourceChooser::kIid && m_chooser)
        return m_chooser->QueryInterface(iid, object);
    return E_NOINTERFACE;
}

// Reads the size from the server's format block. On a false result neither output has been
// written, so the caller can try another way.
bool CQvVVBasePreview::SizeFromServer(std::int32_t* first, std::int32_t* second)
{
    if (!m_server)
        return false;
    std::vector<std::uint8_t> block;
    // A short block from a faulty server is not read past its end.
    if (FAILED(m_server->GetVideoFormat(&block)) || block.size() < kVideoFormatWidthOffset + 2)
        return false;
    *first = Word(block, kVideoFormatWidthOffset);
    *second = Word(block, kVideoFormatHeightOffset);
    return true;
}

// Asks the server first and falls back on the engine. A ComError from either becomes E_FAIL, so
// callers need to look only at the result.
HRESULT CQvVVBasePreview::GetVideoSize(std::int32_t* first, std::int32_t* second)
{
    if (!first || !second)
        return E_POINTER;
    try
    {
        if (SizeFromServer(first, second))
            return S_OK;
        if (!m_engine)
            return E_FAIL;
        ComPtr<IQvVideoSize> size;
        if (FAILED(m_engine->QueryInterface(IQvVideoSize::kIid, size.PutVoid())) || !size)
            return E_FAIL;
        return SUCCEEDED(size->GetSize(first, second)) ? S_OK : E_FAIL;
    }
    catch (const ComError&)
    {
        return E_FAIL;
    }
}

// Does nothing unless the preview runs. The engine itself is kept, so a later start need not
// create it again.
void CQvVVBasePreview::Pause()
{
    if (!m_bRunning)
        return;
    if (m_engine)
        m_engine->Stop();
    m_bRunning = false;
}

// Unlike Pause it stops the engine whatever m_bRunning says, which also covers a start that failed
// half way.
void CQvVVBasePreview::Stop()
{
    if (m_engine)
        m_engine->Stop();
    m_bRunning = false;
}

void CQvVVBasePreview::Resize(const QRect& rectangle)
{
    EnsureEngine();
    m_engine->Place(rectangle);
}

// Without an engine the value is not remembered, yet the call succeeds; SetEnginePair answers
// S_FALSE in that case.
HRESULT CQvVVBasePreview::SetEngineValue(std::int32_t value)
{
    return m_engine ? m_engine->SetValue(value) : S_OK;
}

HRESULT CQvVVBasePreview::SetEnginePair(std::int32_t first, std::int32_t second)
{
    return m_engine ? m_engine->SetPair(first, second) : S_FALSE;
}

// Without an engine the value is 0, and the result is S_OK.
HRESULT CQvVVBasePreview::GetEngineValue(std::int32_t* value)
{
    if (!value)
        return E_POINTER;
    *value = 0;
    if (m_engine)
        m_engine->GetValue(value);
    return S_OK;
}

// S_FALSE means that no source is known yet; the outputs are then untouched. Either pointer may be
// null if the caller wants just the other value.
HRESULT CQvVVBasePreview::GetSource(std::string* name, std::int32_t* index)
{
    if (m_strSource.empty())
        return S_FALSE;
    if (name)
        *name = m_strSource;
    if (index)
        *index = m_nSourceIndex;
    return S_OK;
}

// A name set here takes precedence in SourceList, so the next preview is offered this source
// alone. An empty name brings back the question to the source list or server.
void CQvVVBasePreview::SetSource(const std::string& name, std::int32_t index)
{
    m_strSource = name;
    m_nSourceIndex = index;
}

// Tries three origins in order: the remembered source, the source list object, the server's
// current source. A given list object is final: if it fails, the server is not asked.
bool CQvVVBasePreview::SourceList(std::vector<std::string>& names, std::int32_t& index)
{
    if (!m_strSource.empty())
    {
        names = {m_strSource};
        index = m_nSourceIndex;
        return true;
    }
    try
    {
        if (m_sourceList)
            return SUCCEEDED(m_sourceList->GetSources(&names, &index));
        if (m_server)
        {
            std::string name;
            if (FAILED(m_server->GetCurrentSource(&name, &index)))
                return false;
            names = {name};
            return true;
        }
    }
    catch (const ComError&)
    {
    }
    return false;
}

// Prepares the engine, finds a source and starts it. The source that was used is remembered, so
// the next start returns to it without asking the server.
void CQvVVBasePreview::StartPreview(std::int32_t a, std::int32_t b, const QRect& rectangle, std::int32_t c)
{
    EnsureEngine();
    m_engine->SetOutput(a);
    m_engine->SetMode(b);
    m_engine->SetValue(0);
    m_engine->Place(rectangle);

    std::vector<std::string> names;
    std::int32_t index = 0;
    // No source information at all ends the start quietly with m_bRunning unchanged, whereas a
    // list that was delivered empty is an error.
    if (!SourceList(names, index))
        return;
    if (names.empty())
        throw ComError(E_INVALIDARG, "The video server offers no source.");
    if (m_chooser)
    {
        std::int32_t position = 0;
        ThrowIfFailed(m_chooser->Choose(names, index, &position), "video source");
        // The position comes from the engine, so it is checked before it is used as an index.
        if (position < 0 || static_cast<std::size_t>(position) >= names.size())
            throw ComError(E_INVALIDARG, "The video engine chose a source that is not in the list.");
        m_strSource = names[static_cast<std::size_t>(position)];
        m_nSourceIndex = index;
        m_engine->Place(rectangle);
        ThrowIfFailed(m_chooser->SetValue(c), "video source");
    }
    else
    {
        // Without a chooser the first name on the list is taken.
        ThrowIfFailed(m_engine->SelectSource(names.front(), index), "video source");
        m_strSource = names.front();
        m_nSourceIndex = index;
    }
    // Set last, so an exception on the way does not mark the preview as running.
    m_bRunning = true;
}

// Gives an empty text when there is no server or it does not tell its class.
std::string CQvVVBasePreview::GetServerClassIdText()
{
    CLSID clsid{};
    if (!m_server || FAILED(m_server->GetClassId(&clsid)))
        return {};
    return clsid.ToString();
}

// Hands the five numbers unchanged to the server's optional extension. A server without that
// interface yields the query's own error code.
HRESULT CQvVVBasePreview::CallServerExtension(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                                              std::int32_t e)
{
    if (!m_server)
        return E_FAIL;
    ComPtr<IQvVideoServerExtension> extension;
    const HRESULT hr = m_server->QueryInterface(IQvVideoServerExtension::kIid, extension.PutVoid());
    if (FAILED(hr))
        return hr;
    return extension->Call(a, b, c, d, e);
}

HRESULT CQvVVBasePreview::NextFrame(QImage* image)
{
    if (!image)
        return E_POINTER;
    *image = QImage();
    // The frame interface is queried anew for each call. The image was emptied above, so on these
    // failures the caller does not keep an old frame.
    ComPtr<IQvVideoFrames> frames;
    if (!m_engine || FAILED(m_engine->QueryInterface(IQvVideoFrames::kIid, frames.PutVoid())) || !frames)
        return E_FAIL;
    return frames->NextFrame(image);
}

bool CQvVVBasePreview::GetServerStatus()
{
    return m_server && m_server->GetStatus() != 0;
}

void CQvVVBasePreview::SetChooserValue(std::int32_t value)
{
    if (m_chooser)
        m_chooser->SetValue(value);
}

// The answers follow the running state: while stopped, 21 gives 1 and 23 gives 2; while running it
// is the reverse. 22 gives 1 only for a running preview that is not recording, and an unknown
// command gives 0.
int CQvVVPreview::CommandState(int command) const
{
    switch (command)
    {
    case 21:
        return m_bRunning ? 2 : 1;
    case 22:
        return !m_bRunning || m_bRecording ? 2 : 1;
    case 23:
    case 25:
        return m_bRunning ? 1 : 2;
    default:
        return 0;
    }
}

// --- CQvVVRecord ---

CQvVVRecord::CQvVVRecord(const ClassRegistry& registry, IQvVideoServer* server, IQvVideoSourceList* sourceList,
                         SVideoClock clock)
    : CQvVVBasePreview(registry, server, sourceList), m_clock(std::move(clock))
{
}

CQvVVRecord::~CQvVVRecord()
{
    // A server that died meanwhile must not end the program from a destructor.
    try
    {
        // Zero seconds makes StopRecording use the present time; if no recording is active, the
        // call does nothing.
        StopRecording(0, 0);
    }
    catch (...)
    {
    }
}

HRESULT CQvVVRecord::GetVideoSize(std::int32_t* first, std::int32_t* second)
{
    if (!first || !second)
        return E_POINTER;
    try
    {
        // Only the server is asked here; the engine fallback of the preview class is left out.
        return SizeFromServer(first, second) ? S_OK : E_FAIL;
    }
    catch (const ComError&)
    {
        return E_FAIL;
    }
}

void CQvVVRecord::Refresh()
{
    if (m_server)
        ThrowIfFailed(m_server->Refresh(), "video refresh");
}

// Stops the picture and clears the output before the engine is let go. A recording on the server
// goes on; StopRecording or the destructor ends it.
void CQvVVRecord::Close()
{
    if (m_bRunning && m_engine)
    {
        m_engine->Stop();
        m_engine->SetOutput(0);
    }
    m_bRunning = false;
    ReleaseEngine();
}

// Does not create an engine just to place it, unlike the preview's version.
void CQvVVRecord::Resize(const QRect& rectangle)
{
    if (m_engine)
        m_engine->Place(rectangle);
}

// Depends on the recording state alone, not on a running picture: 22 and 23 swap their answers
// when recording begins, and 26 gives 1 in either state.
int CQvVVRecord::CommandState(int command) const
{
    switch (command)
    {
    case 22:
        return m_bRecording ? 2 : 1;
    case 23:
        return m_bRecording ? 1 : 2;
    case 26:
        return 1;
    default:
        return 0;
    }
}

// StartRecording builds on this time, so it has to be set before. Without a server the time is not
// stored, though the answer is still 1.
int CQvVVRecord::SetStartTime(const SYSTEMTIME& time)
{
    if (m_server)
        m_startTime = SystemTimeToFileTime(time);
    return 1;
}

// Tells the server to record from the start time plus the offset plus the time passed since the
// given tick. The tick must come from the same clock as m_clock.tickCount.
void CQvVVRecord::StartRecording(std::int32_t offsetMs, std::uint32_t tick)
{
    if (!m_server)
        throw ComError(E_FAIL, "There is no video server to record on.");
    // Unsigned subtraction keeps the difference right across the tick count's wrap.
    m_nTickDifference = static_cast<std::uint32_t>(m_clock.tickCount() - tick);
    m_nStartOffset = offsetMs;
    // With an offset of 5000 ms, a tick of 1000 and a present count of 1250, the difference is 250
    // and the recording starts 5.25 seconds after m_startTime. Across a wrap, 0xFFFFFFF0 to 0x10
    // still gives 32 ms.
    m_recordStartTime = m_startTime + offsetMs * kTicksPerMs + m_nTickDifference * kTicksPerMs;
    std::int32_t answer = 0;
    ThrowIfFailed(m_server->StartRecordingAt(m_recordStartTime, &answer), "video recording");
    if (answer != 0)
        throw ComError(E_FAIL, FormatString("The video server did not start recording (answer %d).", answer));
    // Reached only when the call succeeded and the answer was 0, so a failed start leaves nothing
    // for StopRecording to end.
    m_bRecording = true;
}

// Ends the recording at a given length, or at the present local time when seconds is 0. Without a
// server or an active recording it does nothing, so calling it twice does no harm.
void CQvVVRecord::StopRecording(std::int32_t seconds, std::uint32_t tick)
{
    if (!m_server || !m_bRecording)
        return;
    std::int64_t stop = 0;
    if (seconds != 0)
    {
        const std::int64_t passed = static_cast<std::uint32_t>(m_clock.tickCount() - tick);
        // m_recordStartTime already contains the delay measured at the start, so that delay is
        // taken off again and the length counts from the start time plus offset. For 60 seconds,
        // 400 ms passed now and 250 ms at the start, the stop lies 60.15 seconds after
        // m_recordStartTime.
        stop = m_recordStartTime + seconds * kTicksPerSecond + passed * kTicksPerMs - m_nTickDifference * kTicksPerMs;
    }
    else
        stop = m_clock.localNow();
    // Cleared first: a server that fails here is not asked to stop again.
    m_bRecording = false;
    ThrowIfFailed(m_server->StopRecordingAt(stop), "video recording");
}

// Reports a failure through its result where StartRecording throws, and leaves m_bRecording as it
// was.
HRESULT CQvVVRecord::MarkRecording(bool flag)
{
    if (!m_server)
        return E_FAIL;
    if (flag)
        return m_server->MarkTime();
    std::int32_t answer = 0;
    return m_server->StartRecordingAt(m_clock.utcNow(), &answer);
}
