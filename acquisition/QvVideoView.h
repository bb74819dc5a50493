#pragma once

#include "components/interfaces/VideoServer.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComPtr.h"

#include <QRect>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QImage;
class QPaintDevice;
class SafeArray;

// The client side of the outside video server: a connection helper, the preview and record views that
// drive a local video engine, and small helpers for error texts, text arrays and the letterbox frame.

// A calendar time as the server's callers hand it over.
struct SYSTEMTIME
{
    std::uint16_t wYear = 1601;
    std::uint16_t wMonth = 1;
    std::uint16_t wDayOfWeek = 0;
    std::uint16_t wDay = 1;
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;
};
// 100 ns units since 1601-01-01 and back.
std::int64_t SystemTimeToFileTime(const SYSTEMTIME& time);
SYSTEMTIME FileTimeToSystemTime(std::int64_t fileTime);
// A moment as 100 ns units since 1601 in this computer's local time.
std::int64_t LocalFileTimeOf(std::chrono::system_clock::time_point time);

// The clocks the record view reads; tests replace them.
struct SVideoClock
{
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    std::function<std::uint32_t()> tickCount;
    // Now as 100 ns units since 1601, in UTC and in local time.
    std::function<std::int64_t()> utcNow;
    std::function<std::int64_t()> localNow;
    static SVideoClock System();
};

// The text given to the thread's error information when the server cannot be reached.
inline constexpr char kVideoConnectError[] = "Error connecting to Duvuzuz Edozi Vivuvo";

// Creates the video server of `registry` and asks for its client interface, which learns `clientText`
// when that is not empty. The server runs in this process: a computer name other than empty or this
// computer's cannot be reached. Failures are raised as ComError (both outputs left empty), the
// connection failure with kVideoConnectError as the thread's error description.
void ConnectVideoServer(const ClassRegistry& registry, const std::string& computerName, const std::string& clientText,
                        ComPtr<IQvVideoServer>* server, ComPtr<IQvVideoServerClient>* client);
// "<prefix>\n" (when given), the thread's error description + "\n" (when there is one; it is taken),
// the system's message + "\n" (when hr is not 0 and has one), then "\t(Error=%08lx)\n".
std::string FormatComErrorText(HRESULT hr, const char* prefix);
// Sets the thread's error information (source: the class's ProgID in `registry`); help file and
// context only when both are given. Returns hr, or DISP_E_EXCEPTION for 0.
HRESULT SetComErrorInfo(const ClassRegistry* registry, const CLSID& clsid, const IID& iid, HRESULT hr,
                        const std::string& description, const std::string& helpFile = {},
                        unsigned long helpContext = 0);
// S_FALSE for no texts; else a vector of texts from index 0 (E_FAIL when it cannot be made).
HRESULT StringArrayToSafeArray(const std::vector<std::string>& texts, SafeArray** array);
void SafeArrayToStringArray(const SafeArray* array, std::vector<std::string>& texts);
void FillComboFromSafeArray(QComboBox* combo, const SafeArray* array);
// This computer's name, at most 15 characters; empty when unknown.
std::string GetLocalComputerName();
// Fills in black the bands between the outer and the inner rectangle (right and bottom edges exclusive).
void PaintLetterbox(QPaintDevice* device, const QRect& outer, const QRect& inner);

// What every video view offers; a view that lacks an operation answers E_NOTIMPL or raises it.
// Command states: 0 not used, 1 enabled, 2 disabled; slots 21 to 26 are the video bar's commands
// (21 preview, 22 stop or record, 23 pause or stop recording, 24 not used, 25 refresh, 26 mark).
class CQvVVBase
{
public:
    virtual ~CQvVVBase() = default;
    virtual HRESULT QueryExtension(const IID& iid, void** object);
    virtual HRESULT GetVideoSize(std::int32_t* first, std::int32_t* second) = 0;
    virtual void Refresh() {}
    virtual void Pause();
    virtual void Close();
    virtual void Stop();
    virtual void Start(std::int32_t a, std::int32_t b, const QRect& rectangle);
    virtual void Resize(const QRect& rectangle);
    virtual HRESULT SetEngineValue(std::int32_t value) { return E_NOTIMPL; }
    virtual HRESULT SetEnginePair(std::int32_t first, std::int32_t second) { return E_NOTIMPL; }
    virtual HRESULT GetEngineValue(std::int32_t* value) { return E_NOTIMPL; }
    virtual HRESULT GetSource(std::string* name, std::int32_t* index) { return E_NOTIMPL; }
    virtual void SetSource(const std::string& name, std::int32_t index) {}
    virtual int CommandState(int command) const { return 0; }
};

// Preview through the local engine of what the server (or the source list object) offers.
class CQvVVBasePreview : public CQvVVBase
{
public:
    // Either object may be null; the engine is made from `registry` when first needed.
    CQvVVBasePreview(const ClassRegistry& registry, IQvVideoServer* server, IQvVideoSourceList* sourceList);
    ~CQvVVBasePreview() override;

    HRESULT QueryExtension(const IID& iid, void** object) override;
    HRESULT GetVideoSize(std::int32_t* first, std::int32_t* second) override;
    void Pause() override;
    void Stop() override;
    void Resize(const QRect& rectangle) override;
    HRESULT SetEngineValue(std::int32_t value) override;
    HRESULT SetEnginePair(std::int32_t first, std::int32_t second) override;
    HRESULT GetEngineValue(std::int32_t* value) override;
    HRESULT GetSource(std::string* name, std::int32_t* index) override;
    void SetSource(const std::string& name, std::int32_t index) override;

    // Starts the engine on the source last chosen, else on what the source list object or the server
    // offers: nothing happens without a list, an empty list raises E_INVALIDARG.
    void StartPreview(std::int32_t a, std::int32_t b, const QRect& rectangle, std::int32_t c);
    void EnsureEngine();
    std::string GetServerClassIdText();
    HRESULT CallServerExtension(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e);
    bool GetServerStatus();
    void SetChooserValue(std::int32_t value);

    // The engine's next picture for a window that draws it; E_FAIL without an engine or one that hands
    // over no pictures, S_FALSE (empty picture) while nothing plays.
    HRESULT NextFrame(QImage* image);

    bool IsRunning() const { return m_bRunning; }
    bool IsRecording() const { return m_bRecording; }
    IQvVideoEngine* Engine() const { return m_engine.Get(); }

protected:
    // The picture's size from the server's format block; false when there is none or it is too short.
    bool SizeFromServer(std::int32_t* first, std::int32_t* second);
    void ReleaseEngine();
    bool SourceList(std::vector<std::string>& names, std::int32_t& index);

    const ClassRegistry& m_registry;
    ComPtr<IQvVideoServer> m_server;
    ComPtr<IQvVideoSourceList> m_sourceList;
    ComPtr<IQvVideoEngine> m_engine;
    ComPtr<IQvVideoSourceChooser> m_chooser;
    ComPtr<IQvVideoEngineExtra> m_extra;
    bool m_bRunning = false;
    bool m_bRecording = false;
    std::string m_strSource;
    std::int32_t m_nSourceIndex = 0;
};

class CQvVVPreview : public CQvVVBasePreview
{
public:
    using CQvVVBasePreview::CQvVVBasePreview;
    void Start(std::int32_t a, std::int32_t b, const QRect& rectangle) override { StartPreview(a, b, rectangle, 0); }
    int CommandState(int command) const override;
};

// Preview plus a recording on the server with times taken from the study's start.
class CQvVVRecord : public CQvVVBasePreview
{
public:
    CQvVVRecord(const ClassRegistry& registry, IQvVideoServer* server, IQvVideoSourceList* sourceList,
                SVideoClock clock = SVideoClock::System());
    // Stops a recording first; a server that fails then is not reported.
    ~CQvVVRecord() override;

    HRESULT GetVideoSize(std::int32_t* first, std::int32_t* second) override;
    void Refresh() override;
    void Close() override;
    void Resize(const QRect& rectangle) override;
    int CommandState(int command) const override;

    // The study's start; 1.
    int SetStartTime(const SYSTEMTIME& time);
    // Records from start time + offset + the ticks passed since `tick`.
    void StartRecording(std::int32_t offsetMs, std::uint32_t tick);
    // With seconds: stops at the recording's start + seconds + the ticks since `tick`, less the delay
    // taken at the start; without: now. Nothing unless recording.
    void StopRecording(std::int32_t seconds, std::uint32_t tick);
    void PauseRecording() { Pause(); }
    HRESULT MarkRecording(bool flag);

    std::int64_t StartTime() const { return m_startTime; }
    std::int64_t RecordStartTime() const { return m_recordStartTime; }

private:
    SVideoClock m_clock;
    std::int64_t m_startTime = 0;
    std::int64_t m_recordStartTime = 0;
    std::int32_t m_nStartOffset = 0;
    std::int64_t m_nTickDifference = 0;
};
