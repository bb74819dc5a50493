#pragma once

#include "components/interfaces/StudyStore.h"
#include "foundation/Thread.h"
#include "trends/TrendHelper.h"

#include <memory>
#include <string>
#include <vector>

class ClassRegistry;

// What a reader thread needs to answer one RequestData: it opens the study again by its folder and
// reads the channel by its name, so that it shares nothing with the helper but this record.
struct STrendReadRequest
{
    int start = 0;  // seconds
    int length = 0; // seconds
    int cookie = 0;
    CTrendHelper* helper = nullptr;
    int code = 0;
    std::string studyPath;
    std::string channelName;
    HWND target;
    ClassRegistry* registry = nullptr;
    VARTYPE sampleType = VT_R4;
};

// A worker thread of lowest priority that reads one window of a stored channel and posts the samples
// to the requester's window as floats the receiver owns. Failures post nothing.
class CTrendReaderThread final : public TThread
{
public:
    static constexpr int kLowestPriority = -2;

    explicit CTrendReaderThread(STrendReadRequest request);
    // Waits for the read to end.
    ~CTrendReaderThread() override;

protected:
    int Run() override;

private:
    STrendReadRequest m_request;
};

// A graph of the samples of one stored channel. With a study it reads them by whole seconds, at once or
// on reader threads; built from the configuration's channel list it has no study and carries only the
// display settings. The base holds what the line and the stepped graph share.
class CChannelTrendHelper : public CTrendHelper
{
public:
    // Waits for every reader thread this helper started.
    ~CChannelTrendHelper() override;

    // The seconds from the next unread one up to `upTo`: only whole seconds count, and the samples of a
    // part second handed out with them are read again by the next call. `firstIndex` is never written.
    int GetNewValues(int upTo, const float** values, int* firstIndex) override;
    // Every sample of the window; later incremental reads continue after it.
    int GetValues(int start, int length, const float** values) override;
    // Starts a reader thread for the request, or posts a result without values when there is no study.
    bool RequestData(int code, bool reset, int upTo, int cookie) override;

    const std::string& GetName() const { return m_name; }
    int GetSampleRate() const { return m_sampleRate; }
    float GetGrid() const { return m_grid; }
    int GetNextSecond() const { return m_nextSecond; }
    // True while a reader thread of this helper runs.
    bool IsReading() const;

protected:
    // `registry` creates the readers' study objects; null is the program's registry.
    CChannelTrendHelper(int kind, VARTYPE sampleType, ComPtr<IQvStudyStore> study,
                        ComPtr<IQvStoredChannel> channel, int sampleRate, std::string name, ColourRef colour,
                        float size, float grid, ClassRegistry* registry);

    // The other helper as this class when it shows the same channel (names compared exactly), else null.
    template <class T> const T* SameChannel(const CTrendHelper& other) const
    {
        const auto* channel = dynamic_cast<const T*>(&other);
        return channel && channel->GetName() == m_name ? channel : nullptr;
    }
    void CopyChannelSettings(const CChannelTrendHelper& other);

private:
    VARTYPE m_sampleType;
    ComPtr<IQvStudyStore> m_study;
    ComPtr<IQvStoredChannel> m_channel;
    int m_sampleRate;
    std::string m_name;
    float m_grid;
    ClassRegistry* m_registry;
    std::vector<float> m_windowValues;
    std::vector<float> m_newValues;
    int m_nextSecond = 0;
    int m_lastRequestedEnd = 0;
    std::vector<std::unique_ptr<CTrendReaderThread>> m_readers;
};

// A numeric channel drawn as a line between its lower and upper value.
class CLinearTrendHelper final : public CChannelTrendHelper
{
public:
    CLinearTrendHelper(ComPtr<IQvStudyStore> study, ComPtr<IQvStoredChannel> channel, int sampleRate,
                       std::string name, std::string unit, float upper, float lower, ColourRef colour,
                       int clip, float size, float grid, ClassRegistry* registry = nullptr);

    bool CopySettings(const CTrendHelper& other) override;

    float GetUpper() const { return m_upper; }
    float GetLower() const { return m_lower; }
    const std::string& GetUnit() const { return m_unit; }
    // VARIANT_TRUE when values beyond the limits are cut off.
    VARIANT_BOOL GetClip() const { return m_clip; }

private:
    float m_upper;
    float m_lower;
    std::string m_unit;
    VARIANT_BOOL m_clip;
};

// A stepped channel whose values are step numbers, drawn with the steps' labels.
class CStepTrendHelper final : public CChannelTrendHelper
{
public:
    CStepTrendHelper(ComPtr<IQvStudyStore> study, ComPtr<IQvStoredChannel> channel, int sampleRate,
                     std::string name, ColourRef colour, float size, float grid,
                     ClassRegistry* registry = nullptr);

    bool CopySettings(const CTrendHelper& other) override;

    void AddStepLabel(const std::string& label) { m_stepLabels.push_back(label); }
    // Empty outside the labels.
    std::string GetStepLabel(int index) const;
    int GetStepLabelCount() const { return static_cast<int>(m_stepLabels.size()); }

private:
    std::vector<std::string> m_stepLabels;
};
