/*
 * Reads the samples of a stored channel for the line and stepped graphs in two ways. GetValues and
 * GetNewValues read at once and hand out pointers into the helper's own buffers, while RequestData
 * passes the work to a CTrendReaderThread that posts its result to the target window. The two ways
 * keep separate marks: m_nextSecond follows the direct reads, m_lastRequestedEnd the requested
 * ones, and neither moves the other.
 */
#include "trends/ChannelTrendHelpers.h"

#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistry.h"
#include "trends/TrendStudyReads.h"

#include <algorithm>
#include <cstring>

CTrendReaderThread::CTrendReaderThread(STrendReadRequest request)
    : TThread(kLowestPriority), m_request(std::move(request))
{
}

CTrendReaderThread::~CTrendReaderThread()
{
    // Run uses m_request, so the thread must have ended before this class's members go; a wait in
    // the base destructor would come too late.
    Wait(kInfinite);
}

int CTrendReaderThread::Run()
{
    // Declared before the COM pointers so that it is destroyed after them: they must be released
    // while the apartment still exists.
    const ComApartment apartment(ApartmentKind::Queue);
    const STrendReadRequest& r = m_request;
    ComPtr<IQvStudyStore> study;
    try
    {
        ThrowIfFailed(r.registry->CreateInstance(CLSID_QvStudyStore, &study));
        ThrowIfFailed(study->Open(r.studyPath));
    }
    catch (const ComError&)
    {
        // Nothing was opened, so there is nothing to close. The exit value is 1 on every path and
        // does not tell success from failure.
        return 1;
    }
    // A second try block, so that a failure while reading still reaches the Close below.
    try
    {
        ComPtr<IQvChannelList> channels;
        ThrowIfFailed(study->GetChannels(channels.Put()));
        ComPtr<IQvStoredChannel> channel;
        ThrowIfFailed(channels->Item(Variant(r.channelName), channel.Put()));
        Variant samples;
        ThrowIfFailed(channel->ReadSeconds(r.start, r.length, &samples));
        std::vector<float> values;
        if (SamplesAsFloats(samples, r.sampleType, &values))
        {
            // The values are copied into an array of their own because ownership moves on with the
            // post, while the vector ends with this block.
            auto data = std::make_unique<float[]>(values.size());
            std::copy(values.begin(), values.end(), data.get());
            PostOwnedTrendValues(r.target, r.helper, r.code, static_cast<int>(values.size()), std::move(data),
                                 r.cookie);
        }
    }
    catch (const ComError&)
    {
    }
    study->Close();
    return 1;
}

CChannelTrendHelper::CChannelTrendHelper(int kind, VARTYPE sampleType, ComPtr<IQvStudyStore> study,
                                         ComPtr<IQvStoredChannel> channel, int sampleRate, std::string name,
                                         ColourRef colour, float size, float grid, ClassRegistry* registry)
    : CTrendHelper(kind, size), m_sampleType(sampleType), m_study(std::move(study)),
      m_channel(std::move(channel)), m_sampleRate(sampleRate), m_name(std::move(name)), m_grid(grid),
      m_registry(registry)
{
    m_colour = colour;
}

CChannelTrendHelper::~CChannelTrendHelper()
{
    // Each reader waits for its thread as it goes.
    m_readers.clear();
}

bool CChannelTrendHelper::IsReading() const
{
    return std::any_of(m_readers.begin(), m_readers.end(),
                       [](const auto& reader) { return reader->GetStatus() == TThread::kStateRunning; });
}

// Only whole seconds are counted: at 10 samples a second, 25 values read give 2 seconds, so 20 is
// returned, the mark moves by 2 and the last 5 samples are read again next time. Less than one
// full second returns 0 and leaves the mark where it was.
int CChannelTrendHelper::GetNewValues(int upTo, const float** values, int*)
{
    if (!m_channel || m_sampleRate <= 0 || m_nextSecond >= upTo)
        return 0;
    Variant samples;
    std::vector<float> read;
    // A failed read does not move m_nextSecond, so the next call asks for the same seconds again.
    if (FAILED(m_channel->ReadSeconds(m_nextSecond, upTo - m_nextSecond, &samples)) ||
        !SamplesAsFloats(samples, m_sampleType, &read))
    {
        *values = nullptr;
        return 0;
    }
    if (read.empty())
        return 0;
    const int seconds = static_cast<int>(read.size()) / m_sampleRate;
    // The buffer is replaced only after a good read, so the pointer from an earlier call outlives
    // a failed one.
    m_newValues = std::move(read);
    *values = m_newValues.data();
    m_nextSecond += seconds;
    return seconds * m_sampleRate;
}

int CChannelTrendHelper::GetValues(int start, int length, const float** values)
{
    if (!m_channel)
        return 0;
    // Cleared before the read, so values handed out by an earlier GetValues are gone even if this
    // read fails.
    m_windowValues.clear();
    Variant samples;
    if (FAILED(m_channel->ReadSeconds(start, length, &samples)) ||
        !SamplesAsFloats(samples, m_sampleType, &m_windowValues))
    {
        *values = nullptr;
        return 0;
    }
    *values = m_windowValues.data();
    const int count = static_cast<int>(m_windowValues.size());
    // The division drops a part second: start 100 with 45 samples at 10 a second sets the mark to
    // 104, though all 45 are returned. The test keeps a rate of 0 from dividing by zero.
    if (m_sampleRate != 0)
        m_nextSecond = start + count / m_sampleRate;
    return count;
}

bool CChannelTrendHelper::RequestData(int code, bool reset, int upTo, int cookie)
{
    if (!m_study || !m_channel)
        return PostResult(code, 0, static_cast<const float*>(nullptr), cookie);
    STrendReadRequest request;
    request.start = reset ? 0 : m_lastRequestedEnd;
    request.length = upTo - request.start;
    // The mark moves when the request is made, not when its data arrive, so requests that overlap
    // in time ask for adjoining windows: up to 300 and then up to 420 gives the second a start of
    // 300 and a length of 120.
    m_lastRequestedEnd = upTo;
    request.cookie = cookie;
    request.helper = this;
    request.code = code;
    m_channel->GetName(&request.channelName);
    m_study->GetFolder(&request.studyPath);
    request.target = m_targetWindow;
    request.registry = m_registry ? m_registry : &DefaultClassRegistry();
    request.sampleType = m_sampleType;
    // Readers that ended are let go here; the destructor waits for the others.
    std::erase_if(m_readers,
                  [](const auto& reader) { return reader->GetStatus() != TThread::kStateRunning; });
    auto reader = std::make_unique<CTrendReaderThread>(std::move(request));
    if (reader->Start())
        m_readers.push_back(std::move(reader));
    return true;
}

void CChannelTrendHelper::CopyChannelSettings(const CChannelTrendHelper& other)
{
    m_colour = other.m_colour;
    m_size = other.m_size;
    m_grid = other.m_grid;
}

CLinearTrendHelper::CLinearTrendHelper(ComPtr<IQvStudyStore> study, ComPtr<IQvStoredChannel> channel,
                                       int sampleRate, std::string name, std::string unit, float upper,
                                       float lower, ColourRef colour, int clip, float size, float grid,
                                       ClassRegistry* registry)
    : CChannelTrendHelper(TREND_KIND_LINE, VT_R4, std::move(study), std::move(channel), sampleRate,
                          std::move(name), colour, size, grid, registry),
      m_upper(upper), m_lower(lower), m_unit(std::move(unit)),
      m_clip(clip != 0 ? VARIANT_TRUE : VARIANT_FALSE)
{
}

// Takes over the limits besides the shared settings; the unit and the clip switch stay as built.
// Another class or channel name gives false and changes nothing.
bool CLinearTrendHelper::CopySettings(const CTrendHelper& other)
{
    const CLinearTrendHelper* line = SameChannel<CLinearTrendHelper>(other);
    if (!line)
        return false;
    CopyChannelSettings(*line);
    m_upper = line->m_upper;
    m_lower = line->m_lower;
    return true;
}

// The steps are read as 16-bit integers (VT_I2), where the line graph reads floats;
// SamplesAsFloats gives both as floats.
CStepTrendHelper::CStepTrendHelper(ComPtr<IQvStudyStore> study, ComPtr<IQvStoredChannel> channel,
                                   int sampleRate, std::string name, ColourRef colour, float size, float grid,
                                   ClassRegistry* registry)
    : CChannelTrendHelper(TREND_KIND_STEP, VT_I2, std::move(study), std::move(channel), sampleRate,
                          std::move(name), colour, size, grid, registry)
{
}

bool CStepTrendHelper::CopySettings(const CTrendHelper& other)
{
    const CStepTrendHelper* steps = SameChannel<CStepTrendHelper>(other);
    if (!steps)
        return false;
    CopyChannelSettings(*steps);
    return true;
}

std::string CStepTrendHelper::GetStepLabel(int index) const
{
    // The test for a negative index must come before the cast, which would turn it into a huge
    // position.
    return index >= 0 && index < GetStepLabelCount() ? m_stepLabels[static_cast<std::size_t>(index)]
                                                     : std::string();
}
