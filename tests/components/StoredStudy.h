#pragma once

// Reading a stored study back in tests, as a reviewer would.
#include "components/interfaces/StudyStore.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Every sample of a stored channel; none when the channel cannot be read.
inline std::vector<float> ReadAll(IQvStoredChannel* channel)
{
    std::int64_t count = 0;
    channel->GetSampleCount(&count);
    SafeArray* array = nullptr;
    if (FAILED(channel->ReadSamples(0, static_cast<std::int32_t>(count), &array)))
        return {};
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < values.size(); ++i)
        array->GetElement({static_cast<long>(i)}, &values[i]);
    SafeArray::Destroy(array);
    return values;
}

// A new record added at the end of the list.
inline ComPtr<IQvStudyRecord> AddRecord(IQvStudyList* list)
{
    ComPtr<IUnknown> item;
    list->CreateItem(item.Put());
    list->Add(item.Get());
    return QueryAs<IQvStudyRecord>(item.Get());
}

inline std::string LastError(IQvStudyStore* store)
{
    std::string error;
    store->GetLastError(&error);
    return error;
}

// The texts of the study's user events, in order (empty for an event without one).
inline std::vector<std::string> EventTexts(IQvStudyStore* store)
{
    ComPtr<IQvStudyList> events;
    store->GetUserEvents(events.Put());
    std::int32_t count = 0;
    events->Count(&count);
    std::vector<std::string> texts;
    for (std::int32_t i = 1; i <= count; ++i)
    {
        ComPtr<IUnknown> item;
        events->Item(Variant(i), item.Put());
        Variant text;
        QueryAs<IQvStudyRecord>(item.Get())->GetValue("Text", &text);
        texts.push_back(text.Type() == VT_BSTR ? text.Text() : std::string());
    }
    return texts;
}

// The study's channel by its 1-based number; null when there is none.
inline ComPtr<IQvStoredChannel> ChannelAt(IQvStudyStore* store, std::int32_t number)
{
    ComPtr<IQvChannelList> channels;
    store->GetChannels(channels.Put());
    ComPtr<IQvStoredChannel> channel;
    channels->Item(Variant(number), channel.Put());
    return channel;
}

// Every channel whose samples are not the study's seconds at its rate, a line each; "no channels" for a study
// without any, and empty when every channel is the study's length.
inline std::string ChannelsOffTheStudysLength(IQvStudyStore* store)
{
    std::int32_t seconds = 0;
    store->GetRecordedSeconds(&seconds);
    ComPtr<IQvChannelList> channels;
    store->GetChannels(channels.Put());
    std::int32_t count = 0;
    if (channels)
        channels->Count(&count);
    if (count == 0)
        return "no channels";
    std::string off;
    for (std::int32_t number = 1; number <= count; ++number)
    {
        const ComPtr<IQvStoredChannel> channel = ChannelAt(store, number);
        std::int64_t samples = 0;
        std::int32_t rate = 0;
        channel->GetSampleCount(&samples);
        channel->GetSampleRate(&rate);
        if (samples != std::int64_t{seconds} * rate)
            off += "channel " + std::to_string(number) + ": " + std::to_string(samples) + " samples at " +
                   std::to_string(rate) + "/s in " + std::to_string(seconds) + " s\n";
    }
    return off;
}

// The study's first scoring; null when there is none.
inline ComPtr<IQvScoring> FirstScoring(IQvStudyStore* store)
{
    ComPtr<IQvScoringList> scorings;
    store->GetScorings(scorings.Put());
    ComPtr<IQvScoring> scoring;
    if (scorings)
        scorings->Item(1, scoring.Put());
    return scoring;
}

// Reads one report of a child process from a pipe, waiting at most `timeoutMs`: false at the end of the
// pipe (the child is gone) or when nothing came in time, so that a child that hangs fails the test.
inline bool ReadReport(int fd, std::int32_t* value, int timeoutMs = 10000)
{
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) != 1)
        return false;
    return ::read(fd, value, sizeof *value) == static_cast<ssize_t>(sizeof *value);
}

// The files of `folder` this process holds open for writing, by name.
inline std::vector<std::string> FilesOpenForWriting(const std::string& folder)
{
    std::vector<std::string> open;
    const std::filesystem::path within = std::filesystem::canonical(folder);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
    {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (error || target.parent_path() != within)
            continue;
        std::ifstream fdinfo("/proc/self/fdinfo/" + entry.path().filename().string());
        const std::string info((std::istreambuf_iterator<char>(fdinfo)), std::istreambuf_iterator<char>());
        const std::size_t flags = info.find("flags:");
        if (flags != std::string::npos &&
            (std::stoul(info.substr(flags + 6), nullptr, 8) & O_ACCMODE) != O_RDONLY)
            open.push_back(target.filename().string());
    }
    return open;
}
