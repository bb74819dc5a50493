// The repair an open does: the counted seconds taken back to what every channel holds after a power cut,
// and the channel files the study does not describe.
#include "components/studystore/StudyStoreShared.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <iterator>
#include <regex>

void CQvStudyStore::TakeBackCountedSeconds()
{
    std::vector<std::int64_t> counted;
    {
        Lock lock(m_lock);
        counted = m_countedSamples;
    }
    // A channel that held exactly the counted seconds when they were last counted is one the seconds count;
    // an input whose samples come as they come is not, unless by chance, and then what it is cut of is kept
    // aside.
    std::vector<std::string> said =
        TakeBackChannels([&](std::size_t i, std::int64_t countedSamples)
                         { return i < counted.size() && counted[i] == countedSamples; });
    m_damage.insert(m_damage.end(), std::make_move_iterator(said.begin()),
                    std::make_move_iterator(said.end()));
}

HRESULT CQvStudyStore::TakeBackSeconds(const Variant& channels)
{
    std::vector<std::int32_t> numbers;
    if (!ReadIntegerArray(channels, &numbers))
        return Fail(E_INVALIDARG,
                    "The channels to hold to the study's seconds are no list of channel numbers.");
    // Under the save lock: no commit counts the channels while they are taken back.
    Lock saving(m_saveLock);
    if (!IsAttached())
        return E_UNEXPECTED;
    const std::vector<ComPtr<CQvStoredChannel>> stored = m_channels->Channels();
    std::vector<bool> named(stored.size());
    for (const std::int32_t number : numbers)
    {
        if (number < 1 || static_cast<std::size_t>(number) > stored.size())
            return Fail(E_INVALIDARG, "The study has no channel " + FormatInt(number) + ".");
        // What a writer wrote is in the files: taking it back would have the next write land after it.
        if (stored[static_cast<std::size_t>(number) - 1]->IsWritable())
            return Fail(E_UNEXPECTED, "Channel " + FormatInt(number) +
                                          " was written through this study object: its length is held "
                                          "before it writes.");
        named[static_cast<std::size_t>(number) - 1] = true;
    }
    const std::vector<std::string> said =
        TakeBackChannels([&](std::size_t i, std::int64_t) { return named[i]; });
    if (said.empty())
        return S_OK;
    Lock lock(m_lock);
    m_lastError.clear();
    for (const std::string& note : said)
        m_lastError += (m_lastError.empty() ? "" : "\n") + note;
    return S_FALSE;
}

std::vector<std::string>
CQvStudyStore::TakeBackChannels(const std::function<bool(std::size_t, std::int64_t)>& inStep)
{
    const std::vector<ComPtr<CQvStoredChannel>> channels = m_channels->Channels();
    std::int64_t recorded = 0, calibration = 0;
    {
        Lock lock(m_lock);
        recorded = m_recordedSeconds;
        calibration = m_calibrationSeconds;
    }
    const std::int64_t seconds = recorded + calibration;
    struct Counted
    {
        CQvStoredChannel* channel;
        std::int64_t rate;
        std::int64_t held;
    };
    std::vector<Counted> held;
    std::int64_t kept = seconds;
    for (std::size_t i = 0; i < channels.size(); ++i)
    {
        CQvStoredChannel& channel = *channels[i].Get();
        std::int32_t rate = 0;
        channel.GetSampleRate(&rate);
        if (channel.IsUnread() || rate <= 0 || !inStep(i, seconds * rate))
            continue;
        held.push_back({&channel, rate, channel.SampleCount()});
        kept = std::min(kept, held.back().held / rate);
    }
    std::vector<std::string> said;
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
        said.push_back("The study counted " + FormatInt(seconds) +
                       " s, but not every channel holds them (the computer stopped before they were on the "
                       "disk): it is taken back to the " +
                       FormatInt(kept) + " s that every channel holds");
    }
    for (const Counted& step : held)
    {
        const std::int64_t keep = kept * step.rate;
        if (step.held <= keep)
            continue;
        step.channel->LimitReadsTo(keep);
        // Samples of a hand-over the study never counted are no part of it, as an entry cut short at the end
        // of the journal is not: only what is cut beside seconds taken back is said.
        if (kept == seconds)
            continue;
        const std::string path =
            StudyFilePath(m_folder, CQvStoredChannel::SampleFileName(step.channel->Number()));
        said.push_back("\"" + path + "\" holds " + FormatInt(step.held - keep) + " samples after the " +
                       FormatInt(kept) +
                       " s of the study, which are not read; the study's writer keeps them in \"" +
                       KeptCopyName(path) + "\" as the bytes from offset " +
                       FormatInt(keep * std::int64_t{sizeof(float)}) + " before it writes again");
    }
    return said;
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
