// Writes a study with one build's study store, or opens one and tells what it holds, so that studies written
// by one commit can be read by another (scripts/study-exchange.sh builds this against a build tree):
//   study-exchange write FOLDER [failing]   a 30-s study of four channels at 256, 256, 100 and 32/s and a
//                                           fifth at 128/s added at 10 s; one-second hand-overs, each
//                                           committed, a save every 10 s, a note, channel 1 cut back half a
//                                           second after 20 s and written again; with "failing", the syncs
//                                           of channel 1's samples fail from 5 s to 15 s (the disk keeps
//                                           every byte: only the syncs say they failed)
//   study-exchange append FOLDER            takes the study up and records 5 s more in every channel, each
//                                           second committed, the last saved (its manifest written anew),
//                                           then closes it
//   study-exchange read FOLDER              opens the study and prints what the open returned and said, its
//                                           seconds, note and channels, and per channel its rate, count,
//                                           samples unlike those written, and a checksum of its samples
// Sample j of channel c is c * 100000 + j + 1 (exact as a float), so a reader checks every sample it holds.
#include "components/studystore/QvStudyStore.h"
#include "platform/com/SafeArray.h"
#include "tests/components/NamedStudyFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr std::int32_t kSeconds = 30;
const std::int32_t kRates[] = {256, 256, 100, 32, 128};
constexpr std::int32_t kAddedAt = 10; // the fifth channel's second

float Sample(std::int32_t channel, std::int64_t j)
{
    return static_cast<float>(channel * 100000 + j + 1);
}

// Syncs of the file `failing` fail while `on` is set.
class FailingSyncs final : public NamedStudyFiles
{
public:
    int Sync(int handle) override
    {
        if (on && NameOf(handle) == failing)
        {
            ++failed;
            return EIO;
        }
        return StudyFiles::Sync(handle);
    }

    std::string failing;
    std::atomic<bool> on{false};
    std::atomic<int> failed{0};
};

ComPtr<IQvStoredChannel> ChannelAt(IQvStudyStore* store, std::int32_t number)
{
    ComPtr<IQvChannelList> list;
    store->GetChannels(list.Put());
    ComPtr<IQvStoredChannel> channel;
    if (list)
        list->Item(Variant(number), channel.Put());
    return channel;
}

HRESULT WriteRange(IQvStoredChannel* channel, std::int32_t number, std::int64_t from, std::int64_t count)
{
    SafeArray* array = SafeArray::CreateVector(VT_R4, 0, static_cast<unsigned long>(count));
    for (long j = 0; j < count; ++j)
    {
        const float value = Sample(number, from + j);
        array->PutElement({j}, &value);
    }
    const HRESULT hr = channel->WriteSamples(array);
    SafeArray::Destroy(array);
    return hr;
}

std::string Said(IQvStudyStore* store)
{
    std::string error;
    store->GetLastError(&error);
    return error;
}

const char* Result(HRESULT hr)
{
    return hr == S_OK ? "S_OK" : hr == S_FALSE ? "S_FALSE" : "failed";
}

int Write(const std::string& folder, bool failing)
{
    auto files = std::make_shared<FailingSyncs>();
    files->failing = CQvStoredChannel::SampleFileName(1);
    auto store = MakeComObject<CQvStudyStore>(files);
    ComPtr<IQvChannelList> list;
    if (store->Create(folder) != S_OK || store->GetChannels(list.Put()) != S_OK)
    {
        std::printf("create failed: %s\n", Said(store.Get()).c_str());
        return 1;
    }
    // A call refused while the syncs fail (a save's) is said, not counted.
    int refused = 0;
    const auto check = [&](HRESULT hr, const char* what, std::int32_t second)
    {
        if (hr != S_OK)
        {
            refused += !files->on;
            std::printf("%s at %d s%s: %s %s\n", what, second, files->on ? " while the syncs fail" : "",
                        Result(hr), Said(store.Get()).c_str());
        }
    };
    std::int32_t channels = 4;
    for (std::int32_t c = 1; c <= channels; ++c)
    {
        ComPtr<IQvStoredChannel> channel;
        check(list->CreateChannel(0, channel.Put()), "create channel", 0);
        channel->SetSampleRate(kRates[c - 1]);
    }
    check(store->Save(), "save", 0);
    for (std::int32_t second = 0; second < kSeconds; ++second)
    {
        files->on = failing && second >= 5 && second < 15;
        if (second == kAddedAt)
        {
            ComPtr<IQvStoredChannel> channel;
            check(list->CreateChannel(0, channel.Put()), "create channel", second);
            channel->SetSampleRate(kRates[channels]);
            ++channels;
            check(WriteRange(channel.Get(), channels, 0, std::int64_t{second} * kRates[channels - 1]),
                  "catch up", second);
        }
        for (std::int32_t c = 1; c <= channels; ++c)
            check(WriteRange(ChannelAt(store.Get(), c).Get(), c, std::int64_t{second} * kRates[c - 1],
                             kRates[c - 1]),
                  "write", second);
        store->AddRecordedSeconds(1);
        if (second == 12)
            store->SetValue("Note", Variant("written by study-exchange"));
        check((second + 1) % 10 == 0 ? store->Save() : store->Commit(), "commit", second + 1);
        if (second + 1 == 21)
        {
            // A cut of counted samples, then the same samples written again.
            const std::int64_t to = std::int64_t{21} * kRates[0] - kRates[0] / 2;
            check(ChannelAt(store.Get(), 1)->SetSampleCount(to), "cut", 21);
            check(WriteRange(ChannelAt(store.Get(), 1).Get(), 1, to, kRates[0] / 2), "write again", 21);
            check(store->Commit(), "commit", 21);
        }
    }
    files->on = false;
    const HRESULT closed = store->Close();
    std::printf("written: %d s, %d channels, %d syncs failed, %d calls refused; close %s%s%s\n", kSeconds,
                channels, files->failed.load(), refused, Result(closed),
                Said(store.Get()).empty() ? "" : ": ", Said(store.Get()).c_str());
    return refused == 0 ? 0 : 1;
}

int Append(const std::string& folder)
{
    auto store = MakeComObject<CQvStudyStore>();
    const HRESULT opened = store->Open(folder);
    std::printf("taken up: %s%s%s\n", Result(opened), Said(store.Get()).empty() ? "" : ": ",
                Said(store.Get()).c_str());
    if (FAILED(opened))
        return 1;
    std::int32_t seconds = 0, count = 0;
    store->GetRecordedSeconds(&seconds);
    ComPtr<IQvChannelList> list;
    store->GetChannels(list.Put());
    list->Count(&count);
    int refused = 0;
    for (std::int32_t second = seconds; second < seconds + 5; ++second)
    {
        for (std::int32_t c = 1; c <= count; ++c)
        {
            const ComPtr<IQvStoredChannel> channel = ChannelAt(store.Get(), c);
            std::int32_t rate = 0;
            channel->GetSampleRate(&rate);
            refused += WriteRange(channel.Get(), c, std::int64_t{second} * rate, rate) != S_OK;
        }
        store->AddRecordedSeconds(1);
        refused += (second + 1 == seconds + 5 ? store->Save() : store->Commit()) != S_OK;
    }
    const HRESULT closed = store->Close();
    std::printf("recorded on to %d s, %d calls refused; close %s%s%s\n", seconds + 5, refused, Result(closed),
                Said(store.Get()).empty() ? "" : ": ", Said(store.Get()).c_str());
    return refused == 0 && closed == S_OK ? 0 : 1;
}

int Read(const std::string& folder)
{
    auto store = MakeComObject<CQvStudyStore>();
    const HRESULT opened = store->Open(folder);
    std::printf("open: %s\n", Result(opened));
    if (!Said(store.Get()).empty())
        std::printf("said: %s\n", Said(store.Get()).c_str());
    if (FAILED(opened))
        return 1;
    std::int32_t seconds = -1, count = 0;
    store->GetRecordedSeconds(&seconds);
    Variant note;
    store->GetValue("Note", &note);
    ComPtr<IQvChannelList> list;
    store->GetChannels(list.Put());
    list->Count(&count);
    std::printf("seconds: %d; note: %s; channels: %d\n", seconds,
                note.Type() == VT_BSTR ? note.Text().c_str() : "-", count);
    std::uint64_t all = 1469598103934665603ull;
    std::int64_t unlike = 0;
    for (std::int32_t c = 1; c <= count; ++c)
    {
        const ComPtr<IQvStoredChannel> channel = ChannelAt(store.Get(), c);
        std::int32_t rate = 0;
        std::int64_t samples = 0;
        channel->GetSampleRate(&rate);
        channel->GetSampleCount(&samples);
        SafeArray* array = nullptr;
        std::int64_t wrong = 0, firstWrong = -1;
        std::uint64_t sum = 1469598103934665603ull; // FNV-1a over the samples' bits, in order
        if (samples > 0 && FAILED(channel->ReadSamples(0, static_cast<std::int32_t>(samples), &array)))
        {
            std::printf("channel %d: %d/s, %lld samples, unreadable\n", c, rate,
                        static_cast<long long>(samples));
            unlike += samples;
            continue;
        }
        for (long j = 0; j < samples; ++j)
        {
            float value = 0;
            array->GetElement({j}, &value);
            if (value != Sample(c, j) && wrong++ == 0)
                firstWrong = j;
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                const std::uint64_t byte = (bits >> (8 * b)) & 0xff;
                sum = (sum ^ byte) * 1099511628211ull;
                all = (all ^ byte) * 1099511628211ull;
            }
        }
        if (array)
            SafeArray::Destroy(array);
        unlike += wrong;
        std::printf("channel %d: %d/s, %lld samples, %lld unlike those written%s, checksum %016llx\n", c,
                    rate, static_cast<long long>(samples), static_cast<long long>(wrong),
                    firstWrong < 0 ? "" : (" (the first at " + std::to_string(firstWrong) + ")").c_str(),
                    static_cast<unsigned long long>(sum));
    }
    std::printf("all samples: %lld unlike those written, checksum %016llx\n", static_cast<long long>(unlike),
                static_cast<unsigned long long>(all));
    store->Close();
    return unlike == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "write" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "failing") == 0)))
        return Write(argv[2], argc == 4);
    if (mode == "append" && argc == 3)
        return Append(argv[2]);
    if (mode == "read" && argc == 3)
        return Read(argv[2]);
    std::fprintf(stderr, "usage: %s write FOLDER [failing] | append FOLDER | read FOLDER\n", argv[0]);
    return 2;
}
