// The repair an open does: the counted seconds taken back to what every channel holds after a power cut,
// and the channel files the study does not describe.
#include "components/studystore/StudyStoreShared.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <regex>

void CQvStudyStore::HoldCountedSeconds()
{
    const std::vector<ComPtr<CQvStoredChannel>> channels = m_channels->Channels();
    std::int64_t recorded = 0, calibration = 0;
    std::vector<std::int64_t> counted;
    {
        Lock lock(m_lock);
        recorded = m_recordedSeconds;
        calibration = m_calibrationSeconds;
        counted = m_countedSamples;
    }
    const std::int64_t seconds = recorded + calibration;
    // A channel that held exactly the counted seconds when they were last counted is one the seconds count;
    // an input whose samples come as they come is not, unless by chance, and then what it is cut of is kept
    // aside.
    struct Counted
    {
        CQvStoredChannel* channel;
        std::int64_t rate;
        std::int64_t held;
    };
    std::vector<Counted> inStep;
    std::int64_t kept = seconds;
    for (std::size_t i = 0; i < channels.size() && i < counted.size(); ++i)
    {
        CQvStoredChannel& channel = *channels[i].Get();
        std::int32_t rate = 0;
        channel.GetSampleRate(&rate);
        if (channel.IsUnread() || rate <= 0 || counted[i] != seconds * rate)
            continue;
        inStep.push_back({&channel, rate, channel.SampleCount()});
        kept = std::min(kept, inStep.back().held / rate);
    }
    if (kept < seconds)
    {
        const std::int64_t lost = seconds - kept;
        const std::int64_t fromRecorded = std::min(lost, recorded);
        {
            Lock lock(m_lock);
            m_recordedSeconds -= static_cast<std::int32_t>(fromRecorded);
            m_calibrationSeconds -= static_cast<std::int32_t>(lost - fromRecorded);
        }
        // Written by the next commit or save.
        Touch();
        m_damage.push_back(
            "The study counted " + FormatInt(seconds) +
            " s, but not every channel holds them (the computer stopped before they were on the "
            "disk): it is taken back to the " +
            FormatInt(kept) + " s that every channel holds");
    }
    for (const Counted& step : inStep)
    {
        const std::int64_t keep = kept * step.rate;
        if (step.held <= keep)
            continue;
        step.channel->HoldOnly(keep);
        // Samples of a hand-over the study never counted are no part of it, as an entry cut short at the end
        // of the journal is not: only what is cut beside seconds taken back is said.
        if (kept == seconds)
            continue;
        const std::string path =
            StudyFilePath(m_folder, CQvStoredChannel::SampleFileName(step.channel->Number()));
        m_damage.push_back(
            "\"" + path + "\" holds " + FormatInt(step.held - keep) + " samples after the " +
            FormatInt(kept) + " s of the study, which are not read; the study's writer keeps them in \"" +
            path + ".cut-" + FormatInt(keep * std::int64_t{sizeof(float)}) + "\" before it writes again");
    }
}

void CQvStudyStore::NoteUndescribedChannels()
{
    static const std::regex channelFile(R"(channel0*([1-9][0-9]{0,8})\.(f32|packets))");
    const std::size_t described = m_channels->Channels().size();
    std::vector<std::string> names;
    if (!m_files->List(m_writeLock->Folder(), &names))
        return;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        std::smatch match;
        if (!std::regex_match(name, match, channelFile) || std::stoull(match[1].str()) <= described)
            continue;
        const std::string path = StudyFilePath(m_folder, name);
        const StudyFileMark mark = StudyFileMark::OfName(m_writeLock->Folder(), name);
        if (!mark.exists || mark.size == 0)
            continue;
        m_damage.push_back("\"" + path + "\" holds " + FormatInt(mark.size) +
                           " bytes of a channel the study does not describe (made after its last commit or "
                           "save); they are kept, also when a channel of that number is made again");
    }
}
