// The repair an open does: the counted seconds taken back to the last entry whose samples match and to what
// every channel holds after a power cut, a channel whose entry outlived its files made anew, and the
// channel files the study does not describe.
#include "components/studystore/StudyStoreShared.h"

#include "components/studystore/SampleChecksum.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <regex>

namespace
{
// "channel 5", "channels 5 and 7", "channels 5, 7 and 8".
std::string ChannelNumbers(const std::vector<std::int32_t>& numbers)
{
    std::string text = numbers.size() == 1 ? "channel " : "channels ";
    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + FormatInt(numbers[i]);
    return text;
}
} // namespace

void CQvStudyStore::RepairCountedSamples()
{
    // What the disk was proven to hold: the last entry that counts samples names it (a sync proved it before
    // the entry was written, and a writer that took the study up again starts from what was proven before
    // it, no more than it kept); a save proved what its manifest counts. A writer's entry that names none,
    // and a study that keeps no counts at all, are taken at their word.
    std::vector<std::int64_t> proven;
    bool known = false;
    for (auto point = m_countedPoints.rbegin(); point != m_countedPoints.rend(); ++point)
    {
        if (point->unreadableChecks)
            continue;
        proven = point->proven.empty() ? point->samples : point->proven;
        known = !point->samples.empty();
        break;
    }
    TakeBackToMatchingSamples(proven);
    TakeBackCountedSeconds();
    const std::vector<ComPtr<CQvStoredChannel>> channels = m_channels->Channels();
    for (std::size_t i = 0; i < channels.size(); ++i)
        channels[i]->CountFromProven(!known              ? std::numeric_limits<std::int64_t>::max()
                                     : i < proven.size() ? proven[i]
                                                         : 0);
    RemakeLostChannels();
    m_countedPoints.clear();
}

void CQvStudyStore::TakeBackToMatchingSamples(const std::vector<std::int64_t>& proven)
{
    const std::vector<CountedPoint>& points = m_countedPoints;
    if (points.size() < 2)
        return;
    const std::vector<ComPtr<CQvStoredChannel>> channels = m_channels->Channels();
    const auto provenOf = [&](std::size_t i) { return i < proven.size() ? proven[i] : std::int64_t{0}; };
    // What of each channel is known to be what was handed over: what was proven, and what an entry vouches
    // for after that with its checksum.
    std::vector<std::int64_t> known(channels.size());
    for (std::size_t i = 0; i < known.size(); ++i)
        known[i] = provenOf(i);
    // Each channel's file is read once, as far as the entries checked ask, however many of them vouch for
    // samples after the same proven ones (as every entry of an outage does).
    std::vector<SampleChecksum::RangeReader> ranges;
    for (std::size_t i = 0; i < channels.size(); ++i)
    {
        std::vector<std::int64_t> bounds;
        for (const CountedPoint& point : points)
            if (i < point.proven.size() && i < point.samples.size())
                bounds.insert(bounds.end(), {point.proven[i], point.samples[i]});
        ranges.push_back(channels[i]->CheckedRanges(std::move(bounds)));
    }
    std::vector<std::int32_t> failed;
    std::size_t matching = points.size() - 1;
    for (; matching > 0; --matching)
    {
        const CountedPoint& point = points[matching];
        // An entry of a writer that vouched for nothing is taken as it is, as it always was.
        if (point.proven.empty() && !point.unreadableChecks)
            break;
        bool matches = !point.unreadableChecks;
        for (std::size_t i = 0; !point.unreadableChecks && i < point.samples.size() && i < channels.size();
             ++i)
        {
            CQvStoredChannel& channel = *channels[i].Get();
            if (point.samples[i] <= provenOf(i) || channel.IsUnread() || channel.IsLost())
                continue;
            std::uint64_t checksum = 0;
            if (point.proven[i] <= provenOf(i) &&
                ranges[i].Of(point.proven[i], point.samples[i], point.checksums.form, &checksum) &&
                SampleChecksum::Matches(checksum, point.checksums.values[i]))
            {
                known[i] = std::max(known[i], point.samples[i]);
                continue;
            }
            matches = false;
            if (std::find(failed.begin(), failed.end(), channel.Number()) == failed.end())
                failed.push_back(channel.Number());
        }
        if (matches)
            break;
    }
    if (matching + 1 == points.size())
        return;
    // Back to the last entry that matches: its seconds and counts, and no channel read beyond what it
    // counted.
    const CountedPoint& kept = points[matching];
    const CountedPoint& last = points.back();
    {
        Lock lock(m_lock);
        m_recordedSeconds = kept.recordedSeconds;
        m_calibrationSeconds = kept.calibrationSeconds;
        m_countedSamples = kept.samples;
    }
    // Written by the next commit or save.
    Touch();
    std::sort(failed.begin(), failed.end());
    m_damage.push_back("The study counted " + FormatInt(last.Seconds()) +
                       " s, but what its journal counts of " +
                       (failed.empty() ? std::string("its channels") : ChannelNumbers(failed)) + " after " +
                       FormatInt(kept.Seconds()) +
                       " s is not on the disk as it was handed over (the computer stopped, or the disk failed, "
                       "before it was written): it is taken back to the " +
                       FormatInt(kept.Seconds()) + " s whose samples match in every channel");
    for (std::size_t i = 0; i < channels.size(); ++i)
    {
        CQvStoredChannel& channel = *channels[i].Get();
        if (channel.IsUnread() || channel.IsLost())
            continue;
        const std::int64_t held = channel.SampleCount();
        std::int64_t keep = i < kept.samples.size() ? kept.samples[i] : std::min(held, known[i]);
        std::int32_t rate = 0;
        channel.GetSampleRate(&rate);
        // A channel made after that entry keeps what is known of it; one in step with the study's seconds
        // that is known for fewer of them than the study keeps is made anew after what is known.
        if (i >= kept.samples.size() && i < last.samples.size() && rate > 0 &&
            last.samples[i] == last.Seconds() * rate)
        {
            keep = std::min(keep, kept.Seconds() * rate);
            if (keep < kept.Seconds() * rate)
            {
                channel.LoseSamplesAfter(keep);
                continue;
            }
        }
        if (held <= keep)
            continue;
        channel.LimitReadsTo(keep);
        m_damage.push_back(NotReadWords(channel, held - keep, kept.Seconds(), keep));
    }
}

void CQvStudyStore::RemakeLostChannels()
{
    const CountedPoint* last = m_countedPoints.empty() ? nullptr : &m_countedPoints.back();
    std::int64_t seconds = 0;
    {
        Lock lock(m_lock);
        seconds = std::int64_t{m_recordedSeconds} + m_calibrationSeconds;
    }
    const std::vector<ComPtr<CQvStoredChannel>> channels = m_channels->Channels();
    for (std::size_t i = 0; i < channels.size(); ++i)
    {
        CQvStoredChannel& channel = *channels[i].Get();
        if (!channel.IsLost())
            continue;
        std::int32_t rate = 0;
        channel.GetSampleRate(&rate);
        const std::int64_t counted = last && i < last->samples.size() ? last->samples[i] : 0;
        // A channel that held the study's seconds when they were last counted holds them again: the samples
        // every channel records next land at the same second.
        const bool inStep = rate > 0 && counted > 0 && counted == last->Seconds() * rate;
        const bool hadFile = channel.HasSampleFile();
        const std::int64_t known = channel.Remake(inStep ? seconds * rate : channel.SampleCount());
        const std::string path = StudyFilePath(m_folder, CQvStoredChannel::SampleFileName(channel.Number()));
        std::string said =
            hadFile ? "\"" + path + "\" is made anew after its first " + FormatInt(known) +
                          " samples: what the study counted of it after them is not on the disk as it was "
                          "handed over (the study's writer keeps what it holds after them in \"" +
                          KeptCopyName(path) + "\" as the bytes from offset " +
                          FormatInt(known * std::int64_t{sizeof(float)}) + ")"
                    : "\"" + path + "\" is made anew: channel " + FormatInt(channel.Number()) +
                          " was described on the disk, but its files were not (the computer stopped, or the disk "
                          "failed, before their names were kept); the " +
                          FormatInt(counted) + " samples the study counted of it are lost";
        if (inStep && seconds * rate > known)
            said += ", and it holds the study's " + FormatInt(seconds) +
                    " s without samples (zeros) from sample " + FormatInt(known) +
                    " on, so that it records on at the study's second";
        m_damage.push_back(said + "; its first write makes its file so");
    }
}

std::string CQvStudyStore::NotReadWords(const CQvStoredChannel& channel, std::int64_t samples,
                                        std::int64_t seconds, std::int64_t kept) const
{
    const std::string path = StudyFilePath(m_folder, CQvStoredChannel::SampleFileName(channel.Number()));
    return "\"" + path + "\" holds " + FormatInt(samples) + " samples after the " + FormatInt(seconds) +
           " s of the study, which are not read; the study's writer keeps them in \"" + KeptCopyName(path) +
           "\" as the bytes from offset " + FormatInt(kept * std::int64_t{sizeof(float)}) +
           " before it writes again";
}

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
    // A channel counted in whole seconds of its rate is handed its samples second by second, as the channels
    // in step with the study's seconds are, also when it was added part-way: what it holds after what was
    // counted of it was never counted (a hand-over the writer did not commit, or a file's size that reached
    // the disk before its data) and is not read either; the writer keeps it aside.
    const std::vector<ComPtr<CQvStoredChannel>> channels = m_channels->Channels();
    for (std::size_t i = 0; i < channels.size() && i < counted.size(); ++i)
    {
        CQvStoredChannel& channel = *channels[i].Get();
        std::int32_t rate = 0;
        channel.GetSampleRate(&rate);
        if (rate > 0 && counted[i] % rate == 0 && !channel.IsUnread() && !channel.IsLost() &&
            channel.SampleCount() > counted[i])
            channel.LimitReadsTo(counted[i]);
    }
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
        // A lost channel holds what is known of it; it is made anew at the study's seconds.
        if (channel.IsUnread() || channel.IsLost() || rate <= 0 || !inStep(i, seconds * rate))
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
                       " s, but not every channel holds them (the computer stopped, or the disk failed, "
                       "before they were on the disk): it is taken back to the " +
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
        said.push_back(NotReadWords(*step.channel, step.held - keep, kept, keep));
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
