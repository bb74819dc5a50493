/*
 * Keeps a video server and a video engine in memory and draws the engine's pictures as a test
 * pattern, so no camera is read. The server holds recordings, time marks and a client name behind
 * one lock, and after Shutdown its calls answer RPC_E_DISCONNECTED, while the plain getters still
 * hand out what was stored. The engine takes no lock: choosing a source starts playback, Place
 * gives the picture its size, and NextFrame then renders one numbered frame a call.
 * RegisterVideoClasses makes both available through the class registry.
 */
#include "components/video/VideoClasses.h"

#include <QPainter>

#include <algorithm>
#include <iterator>

namespace
{
const char* const kSources[] = {"Camera 1", "Camera 2"};
}

// --- Server ---

HRESULT CQvVideoServerObject::Alive() const
{
    // Takes no lock itself; the callers here already hold m_lock when they ask.
    return m_bShutDown ? RPC_E_DISCONNECTED : S_OK;
}

HRESULT CQvVideoServerObject::GetClassId(CLSID* clsid)
{
    const std::lock_guard lock(m_lock);
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_QvVideoServer;
    return Alive();
}

// The block is cleared and sized first, so bytes other than the width and height are zero. Both
// numbers are stored as 16 bits, low byte first: 640 (0x0280) would become 0x80, 0x02.
HRESULT CQvVideoServerObject::GetVideoFormat(std::vector<std::uint8_t>* block)
{
    const std::lock_guard lock(m_lock);
    if (FAILED(Alive()))
        return Alive();
    block->assign(kVideoFormatBlockSize, 0);
    const auto put = [block](std::size_t offset, int value)
    {
        (*block)[offset] = static_cast<std::uint8_t>(value & 0xFF);
        (*block)[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    };
    put(kVideoFormatWidthOffset, kWidth);
    put(kVideoFormatHeightOffset, kHeight);
    return S_OK;
}

HRESULT CQvVideoServerObject::GetCurrentSource(std::string* name, std::int32_t* index)
{
    const std::lock_guard lock(m_lock);
    if (FAILED(Alive()))
        return Alive();
    *name = kSources[0];
    *index = 0;
    return S_OK;
}

std::int32_t CQvVideoServerObject::GetStatus()
{
    const std::lock_guard lock(m_lock);
    // Answers a number rather than an HRESULT, so a server that is shut down reports 0 instead of
    // an error.
    return m_bShutDown ? 0 : 1;
}

HRESULT CQvVideoServerObject::MarkTime()
{
    const std::lock_guard lock(m_lock);
    if (FAILED(Alive()))
        return Alive();
    m_marks.push_back(m_recordings.empty() ? 0 : m_recordings.back().start);
    return S_OK;
}

// A stop of 0 means the recording is still open, and only the last entry can be open. Start at
// 100, start at 150 and stop at 200 leave one recording {100, 200} and a mark at 150.
HRESULT CQvVideoServerObject::StartRecordingAt(std::int64_t time, std::int32_t* answer)
{
    const std::lock_guard lock(m_lock);
    if (FAILED(Alive()))
        return Alive();
    if (!answer)
        return E_POINTER;
    // A second start while recording marks the time instead.
    if (!m_recordings.empty() && m_recordings.back().stop == 0)
        m_marks.push_back(time);
    else
        m_recordings.push_back({time, 0});
    *answer = 0;
    return S_OK;
}

HRESULT CQvVideoServerObject::StopRecordingAt(std::int64_t time)
{
    const std::lock_guard lock(m_lock);
    if (FAILED(Alive()))
        return Alive();
    // With no open recording there is nothing to close, so a second stop fails and leaves the
    // earlier stop time as it was.
    if (m_recordings.empty() || m_recordings.back().stop != 0)
        return E_UNEXPECTED;
    m_recordings.back().stop = time;
    return S_OK;
}

HRESULT CQvVideoServerObject::Refresh()
{
    const std::lock_guard lock(m_lock);
    return Alive();
}

HRESULT CQvVideoServerObject::SetClientName(const std::string& name)
{
    const std::lock_guard lock(m_lock);
    // The name is stored even after Shutdown; only the answer tells the caller that the server is
    // gone.
    m_clientName = name;
    return Alive();
}

HRESULT CQvVideoServerObject::Call(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t)
{
    const std::lock_guard lock(m_lock);
    return Alive();
}

// Nothing in this class clears the flag again, so a shutdown lasts for the life of the object.
void CQvVideoServerObject::Shutdown()
{
    const std::lock_guard lock(m_lock);
    m_bShutDown = true;
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<CQvVideoServerObject::SRecording> CQvVideoServerObject::Recordings() const
{
    const std::lock_guard lock(m_lock);
    return m_recordings;
}

std::vector<std::int64_t> CQvVideoServerObject::Marks() const
{
    const std::lock_guard lock(m_lock);
    return m_marks;
}

std::string CQvVideoServerObject::ClientName() const
{
    const std::lock_guard lock(m_lock);
    return m_clientName;
}

// --- Engine ---

HRESULT CQvVideoEngineObject::GetValue(std::int32_t* value)
{
    if (!value)
        return E_POINTER;
    *value = m_value;
    return S_OK;
}

// An empty name is refused before anything changes, so the previous source keeps its state.
HRESULT CQvVideoEngineObject::SelectSource(const std::string& name, std::int32_t)
{
    if (name.empty())
        return E_INVALIDARG;
    m_source = name;
    m_bPlaying = true;
    return S_OK;
}

HRESULT CQvVideoEngineObject::SetOutput(std::int32_t output)
{
    m_output = output;
    // Output 0 also stops playback; another value is only stored and does not start it again.
    if (output == 0)
        m_bPlaying = false;
    return S_OK;
}

HRESULT CQvVideoEngineObject::Place(const QRect& rectangle)
{
    m_placement = rectangle;
    return S_OK;
}

HRESULT CQvVideoEngineObject::Stop()
{
    m_bPlaying = false;
    return S_OK;
}

HRESULT CQvVideoEngineObject::SetValue(std::int32_t value)
{
    m_value = value;
    return S_OK;
}

HRESULT CQvVideoEngineObject::SetPair(std::int32_t, std::int32_t)
{
    return S_OK;
}

HRESULT CQvVideoEngineObject::SetMode(std::int32_t)
{
    return S_OK;
}

HRESULT CQvVideoEngineObject::Choose(const std::vector<std::string>& names, std::int32_t index, std::int32_t* position)
{
    if (!position)
        return E_POINTER;
    if (names.empty())
        return E_INVALIDARG;
    // The index names the camera when it is in the list; otherwise the first one plays.
    const std::size_t chosen = index >= 0 && static_cast<std::size_t>(index) < names.size() ? index : 0;
    *position = static_cast<std::int32_t>(chosen);
    // With two names, index 1 takes the second, while 5 or -1 falls back to position 0.
    m_source = names[chosen];
    m_bPlaying = true;
    return S_OK;
}

HRESULT CQvVideoEngineObject::GetSize(std::int32_t* first, std::int32_t* second)
{
    if (!first || !second)
        return E_POINTER;
    *first = CQvVideoServerObject::kWidth;
    *second = CQvVideoServerObject::kHeight;
    return S_OK;
}

QImage CQvVideoEngineObject::RenderFrame(int frame) const
{
    // Playback and a non-empty placement are both needed; otherwise the image is null, which
    // NextFrame relies on.
    if (!m_bPlaying || m_placement.isEmpty())
        return {};
    return DrawVideoTestPattern(m_placement.size(), m_source, frame);
}

// S_FALSE means there is no picture now. It counts as success for SUCCEEDED, so callers must test
// for it or look at the image.
HRESULT CQvVideoEngineObject::NextFrame(QImage* image)
{
    if (!image)
        return E_POINTER;
    *image = RenderFrame(m_nextFrame);
    if (image->isNull())
        return S_FALSE;
    // Only delivered frames are counted, and stopping does not reset the number, so playback
    // resumes where it left off.
    ++m_nextFrame;
    return S_OK;
}

QImage DrawVideoTestPattern(const QSize& size, const std::string& source, int frame)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    // The largest 4:3 picture that fits, centred.
    int width = size.width(), height = width * 3 / 4;
    // For 800x480 the full width would need a height of 600, so the height becomes 480 and the
    // width 640, leaving 80 black pixels on each side.
    if (height > size.height())
    {
        height = size.height();
        width = height * 4 / 3;
    }
    const QRect picture((size.width() - width) / 2, (size.height() - height) / 2, width, height);
    QPainter painter(&image);
    static const QColor kBars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    const int bars = static_cast<int>(std::size(kBars));
    for (int i = 0; i < bars; ++i)
    {
        // Each edge is worked out from the whole width, so neighbours share an edge and rounding
        // leaves no gap: at 640 wide the first bars span 0 to 91 and 91 to 182, and the last ends
        // at 640.
        const int left = picture.left() + picture.width() * i / bars;
        const int right = picture.left() + picture.width() * (i + 1) / bars;
        painter.fillRect(QRect(left, picture.top(), right - left, picture.height() * 2 / 3), kBars[i]);
    }
    // The height is what remains after the same rounded two thirds, so this band meets the colour
    // bars exactly and reaches the bottom.
    painter.fillRect(QRect(picture.left(), picture.top() + picture.height() * 2 / 3, picture.width(),
                           picture.height() - picture.height() * 2 / 3),
                     QColor(32, 32, 32));
    // A bar that moves one step a frame shows that the picture is live.
    if (picture.width() > 0)
    {
        // The remainder wraps the bar back to the left edge: at 640 wide, frame 160 starts again
        // at 0. The width check above keeps the divisor from being zero.
        const int x = picture.left() + (frame * 4) % picture.width();
        painter.fillRect(QRect(x, picture.top(), std::max(2, picture.width() / 60), picture.height()), Qt::black);
    }
    painter.setPen(Qt::white);
    painter.drawText(picture.adjusted(4, 0, -4, -4), Qt::AlignBottom | Qt::AlignLeft,
                     QString::fromStdString(source) + QStringLiteral("  #%1").arg(frame));
    return image;
}

HRESULT RegisterVideoClasses(ClassRegistry* registry)
{
    if (!registry)
        return E_POINTER;
    ClassRegistration server;
    server.clsid = CLSID_QvVideoServer;
    server.progId = "QvVideo.Server.1";
    server.versionIndependentProgId = "QvVideo.Server";
    server.displayName = "Video Server";
    server.factory = FactoryOf<CQvVideoServerObject>();
    // The server goes first, and if it is refused the engine is not tried.
    HRESULT hr = registry->Register(std::move(server));
    if (FAILED(hr))
        return hr;
    ClassRegistration engine;
    engine.clsid = CLSID_QvVideoEngine;
    engine.progId = "QvVideo.Engine.1";
    engine.versionIndependentProgId = "QvVideo.Engine";
    engine.displayName = "Video Engine";
    engine.factory = FactoryOf<CQvVideoEngineObject>();
    return registry->Register(std::move(engine));
}
