#pragma once

#include "platform/WindowMessages.h"
#include "platform/com/ComPtr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <cstdint>
#include <string>

// Processing plug-ins: outside components named by ProgID in a recording configuration (a derived
// channel's MODULE, and the modules of its events and epoch data). The data thread creates one per module
// and calls it on its own thread only. Every data block is shared through a named block of memory of
// 32-bit words: word 0 the block's sequence number, then the device's words in the driver's order, then
// the plug-in channels' words, which the plug-ins write. Every call answers an HRESULT, 0 for success.

class IZelNotify;

class IZelPlugin : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{BC075B93-6773-4955-8756-7D1C955F50E8}");

    // The shared block holds the current data block; a non-zero result is a failure.
    virtual HRESULT ProcessBlock(std::int32_t sampleCounter) = 0;
    // Channel id 0 for a plug-in of the module list.
    virtual HRESULT Setup(std::int32_t channelId, const BSTR& configurationXml,
                          std::int32_t blocksPerSecond) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    // First call after creation: the host's callback object and the shared block's name and size in bytes.
    virtual HRESULT Initialise(IZelNotify* notify, const BSTR& sharedMemoryName, std::int32_t size) = 0;
    // A recording or patient-calibration segment begins.
    virtual HRESULT Reset() = 0;
    // Flags 0-15.
    virtual HRESULT ShowSettings(HWND mainWindow, std::int32_t flags) = 0;
    // About every 500 ms; the argument is 0.
    virtual HRESULT Tick(std::int32_t value) = 0;
    virtual HRESULT UserInputPoint(std::int32_t channel, float value) = 0;
    // "DeviceEvent" with a 4-byte integer, "CustomDevNotify" with the device's custom-settings text.
    virtual HRESULT Notify(const BSTR& name, Variant* value) = 0;

protected:
    ~IZelPlugin() = default;
};

// The host's callback object as plug-ins see it: sample runs and packets of asynchronous channels, time
// ranges, plug-in events and event records, and three calls whose values the program does not define (they
// answer E_FAIL). A plug-in calls it from inside its calls on the data thread; a call from another thread
// is refused with RPC_E_WRONG_THREAD.
class IZelNotify : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{FDB5B216-9606-4B59-9AE4-91D047A2D232}");

    virtual HRESULT AsyncSamples(std::int32_t channel, std::int32_t position, Variant* data) = 0;
    virtual HRESULT TimeRange(std::int32_t kind, std::int16_t flag, double start, double length,
                              std::int32_t e, std::int32_t f, std::int32_t g) = 0;
    virtual HRESULT AsyncPacket(std::int32_t channel, std::int32_t unused, Variant* values) = 0;
    virtual HRESULT PluginEvent(std::int32_t first, std::int32_t second, float value, std::int32_t last) = 0;
    virtual HRESULT EventRecords(std::int32_t first, SafeArray* records, std::int32_t count) = 0;
    virtual HRESULT Query(std::int32_t kind, std::int32_t* value) = 0;
    virtual HRESULT Flag(std::int32_t value) = 0;
    virtual HRESULT Pair(std::int32_t first, std::int32_t second) = 0;

protected:
    ~IZelNotify() = default;
};
