#pragma once

// The video server (possibly on another computer) and the local video engine that shows its pictures.
// Methods are listed in their slot order; each comment names the slot.

#include "platform/com/Unknown.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

inline constexpr CLSID CLSID_QvVideoServer = MakeGuid("{3DAD2152-36FD-11D2-9908-00A02487E8BA}");
inline constexpr CLSID CLSID_QvVideoEngine = MakeGuid("{83D64F84-A417-11D2-9A0E-00A02487E8BA}");

// The picture format block of the server: the picture's height at byte 56 and its width at byte 58
// (16 bits each, little-endian); a block is at least this long.
constexpr std::size_t kVideoFormatBlockSize = 64;
constexpr std::size_t kVideoFormatHeightOffset = 56;
constexpr std::size_t kVideoFormatWidthOffset = 58;

class IQvVideoServer : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{3DAD2151-36FD-11D2-9908-00A02487E8BA}");
    virtual HRESULT GetClassId(CLSID* clsid) = 0;                                       // 3
    virtual HRESULT GetVideoFormat(std::vector<std::uint8_t>* block) = 0;               // 4
    virtual HRESULT GetCurrentSource(std::string* name, std::int32_t* index) = 0;       // 5
    virtual std::int32_t GetStatus() = 0;                                               // 6: non-zero when serving
    virtual HRESULT MarkTime() = 0;                                                     // 7
    virtual HRESULT Reserved8() = 0;                                                    // 8
    virtual HRESULT Reserved9() = 0;                                                    // 9
    // Recording from a time (100 ns units since 1601, UTC); the answer is 0 when it started.     10
    virtual HRESULT StartRecordingAt(std::int64_t time, std::int32_t* answer) = 0;
    virtual HRESULT Reserved11() = 0;                                                   // 11
    virtual HRESULT StopRecordingAt(std::int64_t time) = 0;                             // 12
    virtual HRESULT Reserved13() = 0;                                                   // 13-17
    virtual HRESULT Refresh() = 0;                                                      // 18

protected:
    ~IQvVideoServer() = default;
};

// The client's side of a connection to the server.
class IQvVideoServerClient : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{FBBAC6D0-3986-11D3-9BAC-00A02487E8BA}");
    virtual HRESULT Reserved3() = 0;                                                    // 3
    virtual HRESULT Reserved4() = 0;                                                    // 4
    virtual HRESULT SetClientName(const std::string& name) = 0;                         // 5

protected:
    ~IQvVideoServerClient() = default;
};

class IQvVideoServerExtension : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{8D7468BE-B135-4523-9000-3E09B42FE6BE}");
    virtual HRESULT Reserved3() = 0;                                                    // 3
    virtual HRESULT Reserved4() = 0;                                                    // 4
    virtual HRESULT Call(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e) = 0; // 5

protected:
    ~IQvVideoServerExtension() = default;
};

// The object that lists the video sources a preview may choose from.
class IQvVideoSourceList : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{6A3C0F52-2B51-4E0B-9C1D-5E7F2A9B8C41}");
    virtual HRESULT GetSources(std::vector<std::string>* names, std::int32_t* index) = 0; // 3

protected:
    ~IQvVideoSourceList() = default;
};

class IQvVideoEngine : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{83D64F83-A417-11D2-9A0E-00A02487E8BA}");
    virtual HRESULT GetValue(std::int32_t* value) = 0;                                   // 3
    virtual HRESULT SelectSource(const std::string& name, std::int32_t index) = 0;       // 4
    virtual HRESULT SetOutput(std::int32_t output) = 0;                                  // 5: 0 detaches
    virtual HRESULT Place(const QRect& rectangle) = 0;                                   // 6
    virtual HRESULT Stop() = 0;                                                          // 7
    virtual HRESULT SetValue(std::int32_t value) = 0;                                    // 8
    virtual HRESULT SetPair(std::int32_t first, std::int32_t second) = 0;                // 9
    virtual HRESULT SetMode(std::int32_t mode) = 0;                                      // 10

protected:
    ~IQvVideoEngine() = default;
};

class IQvVideoSourceChooser : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{2B209E10-398E-11D3-9BAC-00A02487E8BA}");
    // The position in `names` of the source taken.                                          3
    virtual HRESULT Choose(const std::vector<std::string>& names, std::int32_t index, std::int32_t* position) = 0;
    virtual HRESULT SetValue(std::int32_t value) = 0;                                    // 4

protected:
    ~IQvVideoSourceChooser() = default;
};

class IQvVideoEngineExtra : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{B3CD1A50-9CA2-11D3-9C82-00A02487E8BA}");

protected:
    ~IQvVideoEngineExtra() = default;
};

class IQvVideoSize : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{56DAF3A0-F886-11D2-9AEB-00A02487E8BA}");
    virtual HRESULT GetSize(std::int32_t* first, std::int32_t* second) = 0;              // 3

protected:
    ~IQvVideoSize() = default;
};

// The pictures of an engine for a window that draws them itself: the engine hands over each frame in
// place of drawing into the rectangle it was placed in.
class IQvVideoFrames : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{C4E2B7A1-5D3F-4A8E-B9C6-1F0D2E3A4B57}");
    // The next picture at the placed size; S_FALSE and an empty picture while nothing plays.   3
    virtual HRESULT NextFrame(QImage* image) = 0;

protected:
    ~IQvVideoFrames() = default;
};

namespace QvVid
{
// What the video component tells the program that shows its movies, by movie: opened, started, stopped,
// moved to a position (seconds from its start), closed.
class CMovieNotifications
{
public:
    virtual void OnMovieOpened(const std::string& name) = 0;
    virtual void OnMovieStarted() = 0;
    virtual void OnMovieStopped() = 0;
    virtual void OnMoviePosition(double seconds) = 0;
    virtual void OnMovieClosed() = 0;

protected:
    ~CMovieNotifications() = default;
};
} // namespace QvVid
