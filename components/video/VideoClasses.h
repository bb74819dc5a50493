#pragma once

#include "components/interfaces/VideoServer.h"
#include "platform/com/ClassRegistry.h"

#include <QImage>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The video server: two cameras of a test pattern, its picture format, and the recordings asked of it
// with their start and stop times. Calls after Shutdown fail as those to a server that has gone.
class CQvVideoServerObject final
    : public ComObject<IQvVideoServer, IQvVideoServerClient, IQvVideoServerExtension>
{
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    struct SRecording
    {
        std::int64_t start = 0;
        std::int64_t stop = 0; // 0 while running
    };

    HRESULT GetClassId(CLSID* clsid) override;
    HRESULT GetVideoFormat(std::vector<std::uint8_t>* block) override;
    HRESULT GetCurrentSource(std::string* name, std::int32_t* index) override;
    std::int32_t GetStatus() override;
    HRESULT MarkTime() override;
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT StartRecordingAt(std::int64_t time, std::int32_t* answer) override;
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT StopRecordingAt(std::int64_t time) override;
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Refresh() override;
    // IQvVideoServerClient (Reserved3/4 shared with the extension).
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT SetClientName(const std::string& name) override;
    HRESULT Call(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e) override;

    // As a server that stops answering (it crashed or its computer went away).
    void Shutdown();
    std::vector<SRecording> Recordings() const;
    std::vector<std::int64_t> Marks() const;
    std::string ClientName() const;

private:
    HRESULT Alive() const;

    mutable std::mutex m_lock;
    bool m_bShutDown = false;
    std::string m_clientName;
    std::vector<SRecording> m_recordings;
    std::vector<std::int64_t> m_marks;
};

// The local video engine: chooses a source and draws its test pattern, a letterboxed picture of the
// source's name, colour bars and a moving bar, into the rectangle it was placed in.
class CQvVideoEngineObject final
    : public ComObject<IQvVideoEngine, IQvVideoSourceChooser, IQvVideoEngineExtra, IQvVideoSize, IQvVideoFrames>
{
public:
    HRESULT GetValue(std::int32_t* value) override;
    HRESULT SelectSource(const std::string& name, std::int32_t index) override;
    HRESULT SetOutput(std::int32_t output) override;
    HRESULT Place(const QRect& rectangle) override;
    HRESULT Stop() override;
    HRESULT SetValue(std::int32_t value) override;
    HRESULT SetPair(std::int32_t first, std::int32_t second) override;
    HRESULT SetMode(std::int32_t mode) override;
    HRESULT Choose(const std::vector<std::string>& names, std::int32_t index, std::int32_t* position) override;
    HRESULT GetSize(std::int32_t* first, std::int32_t* second) override;
    // Each call shows the following frame of the pattern.
    HRESULT NextFrame(QImage* image) override;

    // The picture of frame `frame` at the placed size (empty while nothing plays).
    QImage RenderFrame(int frame) const;
    const std::string& Source() const { return m_source; }
    bool IsPlaying() const { return m_bPlaying; }
    QRect Placement() const { return m_placement; }

private:
    std::string m_source;
    QRect m_placement;
    std::int32_t m_value = 0;
    std::int32_t m_output = 0;
    bool m_bPlaying = false;
    int m_nextFrame = 0;
};

// The test pattern of a source, `size` large, frame `frame`, the picture kept at 4:3 inside black bands.
QImage DrawVideoTestPattern(const QSize& size, const std::string& source, int frame);

HRESULT RegisterVideoClasses(ClassRegistry* registry);
