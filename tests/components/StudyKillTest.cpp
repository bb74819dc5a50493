#include "components/studystore/QvStudyStore.h"
#include "tests/components/StoredStudy.h"
#include "tests/components/StudyStoreSupport.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

// Writers killed at any step of their files and the study taken over by the next one, as the program started
// again would: a reader finds every sample a commit or save said was stored, value for value, also when
// the study's folder was moved while a writer went on.
// Named: the tests of this folder are built as one unit.
namespace study_kills
{
// The files of a writer that dies at its `killAt`th change of a file (an append cut half way, or before a
// truncation, a save, a rename), and that moves its study's folder to `movedTo` before its `moveAt`th change.
// Syncs are left out: a killed process leaves what it wrote to the system, and the rounds stay fast.
class KilledFiles final : public StudyFiles
{
public:
    int Append(int handle, const void* data, std::size_t size) override
    {
        if (Step())
        {
            StudyFiles::Append(handle, data, size / 2);
            Die();
        }
        return StudyFiles::Append(handle, data, size);
    }
    int WriteAt(int handle, std::int64_t offset, const void* data, std::size_t size) override
    {
        if (Step())
            Die();
        return StudyFiles::WriteAt(handle, offset, data, size);
    }
    int Truncate(int handle, std::int64_t size) override
    {
        if (Step())
            Die();
        return StudyFiles::Truncate(handle, size);
    }
    int CreateNew(const StudyFolder& folder, const std::string& name) override
    {
        if (Step())
            Die();
        return StudyFiles::CreateNew(folder, name);
    }
    bool WriteAtomic(const StudyFolder& folder, const std::string& name, std::string_view text,
                     std::string* error) override
    {
        if (Step())
            Die();
        return StudyFiles::WriteAtomic(folder, name, text, error);
    }
    int Replace(const StudyFolder& folder, const std::string& from, const std::string& to) override
    {
        if (Step())
            Die();
        return StudyFiles::Replace(folder, from, to);
    }
    int Sync(int) override { return 0; }
    int SyncFolder(const StudyFolder&) override { return 0; }
    int SyncFolderEntry(const std::string&) override { return 0; }

    int killAt = -1;
    int moveAt = -1;
    std::string folder;
    std::string movedTo;

private:
    // Counts a change; true when the writer dies at it.
    bool Step()
    {
        const int step = ++m_steps;
        std::error_code unmoved;
        if (step == moveAt)
            std::filesystem::rename(folder, movedTo, unmoved);
        return step == killAt;
    }
    [[noreturn]] static void Die()
    {
        ::kill(::getpid(), SIGKILL);
        ::pause();
        ::_exit(9);
    }

    std::atomic<int> m_steps{0};
};

// What a writer tells the test, as int32 words through a pipe.
enum Report : std::int32_t
{
    // The open's result, the channel count, then per channel its count and its samples' bits; then the
    // length of the open's error and its characters.
    Opened = 1,
    Wrote,   // channel, count: about to hand over `count` samples (the values are Value's)
    Cutting, // channel, count: about to cut the channel to `count`
    Added,   // rate: about to add a channel
    Stored,  // a commit or save returned S_OK: everything handed over so far is stored
    Refused, // what, the length of the study's last error, then its characters; the writer then ends
};

// Whether the rounds tell each report as it comes (a hunt's one seed looked at closely).
bool Tracing()
{
    return std::getenv("TOLVANE_STUDY_KILL_SEED") != nullptr;
}

// Sample `position` of channel `number` as writer `writer` hands it over: exact in a float, and told apart
// from the same position of another channel or another writer.
float Value(int writer, std::int32_t number, std::int64_t position)
{
    return static_cast<float>(((writer % 64) * 8 + number % 8) * 32768 + position % 32768);
}

class Writer
{
public:
    Writer(int report, std::uint32_t seed) : m_report(report), m_random(seed) {}

    void Say(std::initializer_list<std::int32_t> words)
    {
        for (const std::int32_t word : words)
            if (::write(m_report, &word, sizeof word) != sizeof word)
                ::_exit(3);
    }
    int Pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(m_random); }

    // Opens the study and tells what it holds.
    bool OpenAndTell(CQvStudyStore* store, const std::string& folder)
    {
        const HRESULT opened = store->Open(folder);
        const std::vector<std::vector<float>> samples =
            SUCCEEDED(opened) ? AllSamples(store) : std::vector<std::vector<float>>{};
        Say({Opened, static_cast<std::int32_t>(opened), static_cast<std::int32_t>(samples.size())});
        for (const std::vector<float>& channel : samples)
        {
            Say({static_cast<std::int32_t>(channel.size())});
            for (const float value : channel)
                Say({static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(value))});
        }
        const std::string error = opened == S_OK ? std::string() : LastError(store);
        Say({static_cast<std::int32_t>(error.size())});
        for (const char c : error)
            Say({c});
        return SUCCEEDED(opened);
    }

    // Records `steps` steps of writer `writer` into the study that `store` holds.
    void Record(CQvStudyStore* store, int writer, int steps)
    {
        static const std::int32_t kRates[] = {5, 10, 25, 50};
        ComPtr<IQvChannelList> list;
        store->GetChannels(list.Put());
        for (int step = 0; step < steps; ++step)
        {
            std::int32_t channels = 0;
            list->Count(&channels);
            const int what = Pick(0, 99);
            if (channels == 0 || (what < 6 && channels < 6))
            {
                const std::int32_t rate = kRates[Pick(0, 3)];
                Say({Added, rate});
                ComPtr<IQvStoredChannel> channel;
                if (FAILED(list->CreateChannel(0, channel.Put())) || FAILED(channel->SetSampleRate(rate)))
                    Refuse(store, Added);
            }
            else if (what < 10)
            {
                const std::int32_t number = Pick(1, channels);
                const ComPtr<IQvStoredChannel> channel = ChannelAt(store, number);
                std::int64_t count = 0;
                channel->GetSampleCount(&count);
                const std::int32_t cut =
                    static_cast<std::int32_t>(std::max<std::int64_t>(0, count - Pick(0, 120)));
                Say({Cutting, number, cut});
                if (channel->SetSampleCount(cut) != S_OK)
                    Refuse(store, Cutting);
            }
            else if (what < 20)
            {
                if (store->Commit() == S_OK)
                    Say({Stored});
            }
            else if (what < 24)
            {
                if (store->Save() == S_OK)
                    Say({Stored});
            }
            else
            {
                // A second handed over to every channel.
                for (std::int32_t number = 1; number <= channels; ++number)
                {
                    const ComPtr<IQvStoredChannel> channel = ChannelAt(store, number);
                    std::int32_t rate = 0;
                    std::int64_t count = 0;
                    channel->GetSampleRate(&rate);
                    channel->GetSampleCount(&count);
                    std::vector<float> values(static_cast<std::size_t>(rate));
                    for (std::size_t j = 0; j < values.size(); ++j)
                        values[j] = Value(writer, number, count + static_cast<std::int64_t>(j));
                    Say({Wrote, number, rate});
                    if (WriteFloats(channel.Get(), values) != S_OK)
                        Refuse(store, Wrote);
                }
                store->AddRecordedSeconds(1);
            }
        }
    }

    [[noreturn]] void Refuse(IQvStudyStore* store, Report what)
    {
        const std::string error = LastError(store);
        Say({Refused, what, static_cast<std::int32_t>(error.size())});
        for (const char c : error)
            Say({c});
        ::_exit(0);
    }

private:
    int m_report;
    std::mt19937 m_random;
};

// A study as the test knows it: per channel what was handed over to it, and how much of that was stored.
struct Known
{
    std::vector<std::vector<float>> samples;
    std::vector<std::size_t> stored;
};

// What the rounds found.
struct Figures
{
    int kills = 0;
    int closes = 0;
    int moves = 0;
    int refusals = 0; // writers refused after their folder was moved
    int opens = 0;
    int opensNotOk = 0;     // opens that said something (S_FALSE)
    int powerCuts = 0;      // opens that said the computer had stopped (there is no power cut here)
    int roundsWithLoss = 0; // rounds in which an open lacked a stored sample
    std::vector<std::string> losses;
    std::map<std::string, int> words; // what the opens that said something said, by kind, and how often
};

// Reads the reports of one writer into `known`; checks what it opened. False when the pipe broke off in the
// middle of a report that cannot be cut (the writer is then dead, which ends its reports as well).
// `reported` is told the number of each report as it comes.
void Follow(int pipe, int writer, Known& known, Figures& figures, const std::string& where,
            const std::function<void(int)>& reported)
{
    const auto next = [&](std::int32_t* word) { return ReadReport(pipe, word, 60000); };
    int reports = 0;
    for (std::int32_t kind = 0; next(&kind); reported(++reports))
    {
        std::int32_t a = 0, b = 0;
        if (kind == Refused && next(&a) && next(&b))
        {
            std::string error;
            for (std::int32_t i = 0, c = 0; i < b && next(&c); ++i)
                error += static_cast<char>(c);
            // A writer refused (its folder was moved away) ends there, as the program would stop writing; one
            // killed as it told why told only part of it.
            ++figures.refusals;
            if (error.size() == static_cast<std::size_t>(b) &&
                error.find("is no longer the folder this study object writes") == std::string::npos)
                figures.losses.push_back(where + ": refused (" + std::to_string(a) + "): " + error);
            continue;
        }
        if (kind == Opened)
        {
            std::int32_t channels = 0;
            if (!next(&a) || !next(&channels))
                return;
            std::vector<std::vector<float>> held(static_cast<std::size_t>(channels));
            for (std::vector<float>& channel : held)
            {
                std::int32_t count = 0;
                if (!next(&count))
                    return;
                channel.resize(static_cast<std::size_t>(count));
                for (float& value : channel)
                {
                    std::int32_t bits = 0;
                    if (!next(&bits))
                        return;
                    value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
                }
            }
            std::int32_t length = 0;
            std::string error;
            if (!next(&length))
                return;
            for (std::int32_t i = 0, c = 0; i < length && next(&c); ++i)
                error += static_cast<char>(c);
            ++figures.opens;
            if (error.find("computer stopped") != std::string::npos)
            {
                ++figures.powerCuts;
                figures.losses.push_back(where + ": an open spoke of a power cut: " + error);
            }
            if (a != S_OK)
            {
                ++figures.opensNotOk;
                // Told apart by their words: paths and numbers left out.
                static const std::regex particulars(R"("[^"]*"|[0-9]+)");
                std::istringstream lines(error);
                for (std::string line; std::getline(lines, line);)
                    ++figures.words[std::regex_replace(line, particulars, "#")];
            }
            bool lost = false;
            for (std::size_t c = 0; c < known.samples.size(); ++c)
            {
                const std::size_t stored = known.stored[c];
                const std::vector<float> none;
                const std::vector<float>& disk = c < held.size() ? held[c] : none;
                std::size_t same = 0;
                while (same < std::min(stored, disk.size()) && disk[same] == known.samples[c][same])
                    ++same;
                if (same < stored)
                {
                    lost = true;
                    figures.losses.push_back(where + ": channel " + std::to_string(c + 1) + " holds " +
                                             std::to_string(disk.size()) + ", " + std::to_string(same) +
                                             " as stored, of " + std::to_string(stored) + " stored (open " +
                                             std::to_string(static_cast<std::uint32_t>(a)) + " " + error +
                                             ")");
                }
            }
            figures.roundsWithLoss += lost ? 1 : 0;
            if (Tracing())
            {
                std::printf("%s opened %u:", where.c_str(), static_cast<std::uint32_t>(a));
                for (std::size_t c = 0; c < held.size(); ++c)
                    std::printf(" %zu", held[c].size());
                std::printf(" %s\n", error.c_str());
            }
            // Recording goes on from what the study holds; what it lost is no longer counted as stored.
            known.samples = held;
            known.stored.resize(held.size());
            for (std::size_t c = 0; c < held.size(); ++c)
                known.stored[c] = std::min(known.stored[c], held[c].size());
        }
        else if (kind == Wrote && next(&a) && next(&b))
        {
            std::vector<float>& channel = known.samples.at(static_cast<std::size_t>(a - 1));
            const std::int64_t from = static_cast<std::int64_t>(channel.size());
            for (std::int64_t j = 0; j < b; ++j)
                channel.push_back(Value(writer, a, from + j));
        }
        else if (kind == Cutting && next(&a) && next(&b))
        {
            const auto c = static_cast<std::size_t>(a - 1);
            if (Tracing())
                std::printf("%s cut channel %d to %d of %zu\n", where.c_str(), a, b,
                            known.samples.at(c).size());
            known.samples.at(c).resize(std::min(known.samples[c].size(), static_cast<std::size_t>(b)));
            known.stored[c] = std::min(known.stored[c], static_cast<std::size_t>(b));
        }
        else if (kind == Added && next(&a))
        {
            if (Tracing())
                std::printf("%s added channel %zu at %d/s\n", where.c_str(), known.samples.size() + 1, a);
            known.samples.emplace_back();
            known.stored.push_back(0);
        }
        else if (kind == Stored)
        {
            if (Tracing())
            {
                std::printf("%s stored:", where.c_str());
                for (const std::vector<float>& channel : known.samples)
                    std::printf(" %zu", channel.size());
                std::printf("\n");
            }
            for (std::size_t c = 0; c < known.samples.size(); ++c)
                known.stored[c] = known.samples[c].size();
        }
    }
}

// One study's round: writers one after the other, each taking the study over from the last (creating it while
// nothing was stored), killed at a chosen change of its files or closing; with `moves`, a writer may move the
// study's folder on the way. With `fromOutside`, half the writers are killed, and their folder moved, by the
// test as a chosen report comes, wherever the writer then is. Last a reader opens the study. Every open is
// checked against what was stored.
void Round(std::uint32_t seed, const std::string& base, bool moves, bool fromOutside, Figures& figures)
{
    std::mt19937 random(seed);
    const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    std::string folder = base;
    Known known;
    const int writers = pick(2, 6);
    for (int writer = 0; writer <= writers; ++writer)
    {
        const bool reader = writer == writers;
        const bool nothingStored =
            std::all_of(known.stored.begin(), known.stored.end(), [](std::size_t n) { return n == 0; });
        auto files = std::make_shared<KilledFiles>();
        files->killAt = reader ? -1 : pick(1, 150);
        files->folder = folder;
        files->movedTo = base + "-moved" + std::to_string(writer);
        files->moveAt = moves && !reader && pick(0, 1) == 1 ? pick(1, 60) : -1;
        int killAtReport = -1, moveAtReport = -1;
        if (fromOutside && !reader && pick(0, 1) == 1)
        {
            killAtReport = files->killAt < 120 ? pick(1, 80) : -1;
            moveAtReport = files->moveAt > 0 ? pick(1, 40) : -1;
            files->killAt = -1;
            files->moveAt = -1;
        }
        const int steps = pick(10, 40);
        const std::uint32_t writerSeed = static_cast<std::uint32_t>(random());
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::close(report[0]);
            Writer child(report[1], writerSeed);
            auto store = MakeComObject<CQvStudyStore>(files);
            if (writer == 0 || (!child.OpenAndTell(store.Get(), folder) && nothingStored))
            {
                // Never created, or killed while it was being created: made anew.
                store = MakeComObject<CQvStudyStore>(files);
                std::filesystem::remove_all(folder);
                if (store->Create(folder) != S_OK)
                    child.Refuse(store.Get(), Opened);
            }
            if (!reader)
            {
                // A close counts nothing: what was handed over after the last commit or save is not stored.
                child.Record(store.Get(), writer, steps);
                store->Close();
            }
            ::_exit(0);
        }
        ::close(report[1]);
        const std::string where = "seed " + std::to_string(seed) + " writer " + std::to_string(writer);
        Follow(report[0], writer, known, figures, where,
               [&](int reports)
               {
                   std::error_code unmoved;
                   if (reports == moveAtReport)
                       std::filesystem::rename(folder, files->movedTo, unmoved);
                   if (reports == killAtReport)
                       ::kill(child, SIGKILL);
               });
        ::close(report[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (Tracing())
            std::printf("%s %s\n", where.c_str(), WIFSIGNALED(status) ? "killed" : "ended");
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            ++figures.kills;
        else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            figures.closes += reader ? 0 : 1;
        else
            figures.losses.push_back(where + ": the writer ended with status " + std::to_string(status));
        if (!std::filesystem::exists(folder) && std::filesystem::exists(files->movedTo))
        {
            folder = files->movedTo;
            ++figures.moves;
        }
    }
}

// Rounds from `firstSeed` on, each in a folder of its own that is removed after it.
Figures Rounds(const std::string& home, std::uint32_t firstSeed, int rounds, bool moves, bool fromOutside)
{
    Figures figures;
    for (int r = 0; r < rounds; ++r)
    {
        const std::string base = home + "night" + std::to_string(r);
        Round(firstSeed + static_cast<std::uint32_t>(r), base, moves, fromOutside, figures);
        for (const auto& entry : std::filesystem::directory_iterator(home))
            if (entry.path().filename().string().starts_with("night" + std::to_string(r)))
                std::filesystem::remove_all(entry.path());
    }
    return figures;
}

std::string Told(const Figures& figures)
{
    std::string text = std::to_string(figures.kills) + " kills, " + std::to_string(figures.closes) +
                       " closes, " + std::to_string(figures.moves) + " folder moves (" +
                       std::to_string(figures.refusals) + " writers refused after one), " +
                       std::to_string(figures.opens) + " opens (" + std::to_string(figures.opensNotOk) +
                       " said something, " + std::to_string(figures.powerCuts) + " of a power cut), " +
                       std::to_string(figures.roundsWithLoss) + " opens lacked stored samples\n";
    for (const std::string& loss : figures.losses)
        text += "  " + loss + "\n";
    for (const auto& [said, times] : figures.words)
        text += "  said " + std::to_string(times) + " times: " + said + "\n";
    return text;
}

class StudyKillTest : public ::testing::Test
{
protected:
    TempHome home;
};

TOLVANE_THREADED_SUITE(StudyKillTest);

// A writer that cut samples a commit counted and was killed before it committed again, or as it handed over
// more: the study reopens with every other sample committed, and the cut channel's up to the cut, with no
// word of a power cut; the counted seconds are not taken back to the cut channel's.
TEST_F(StudyKillTest, AWriterKilledAfterACutKeepsEveryOtherCommittedSample)
{
    const struct
    {
        const char* what;
        std::int64_t cut;
        bool handsOverAfter;
    } cases[] = {
        {"killed right after the cut", 2100, false},
        {"killed after the cut and a second more", 2100, true},
        {"killed after a cut to nothing and a second more", 0, true},
    };
    const std::string folder = home.Path() + "night";
    for (const auto& row : cases)
    {
        // Named apart: a lambda may not capture a structured binding before C++20's compilers all take it.
        const std::int64_t cut = row.cut;
        const bool handsOverAfter = row.handsOverAfter;
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(folder);
        TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
        SecondProcess writer(
            [&](SecondProcess& child)
            {
                auto store = MakeComObject<CQvStudyStore>();
                ComPtr<IQvChannelList> list;
                if (store->Create(folder) != S_OK || store->GetChannels(list.Put()) != S_OK)
                    ::_exit(2);
                for (std::int32_t number = 1; number <= 2; ++number)
                {
                    ComPtr<IQvStoredChannel> channel;
                    list->CreateChannel(0, channel.Put());
                    channel->SetSampleRate(100);
                }
                const auto handOver = [&](int writer, std::int32_t seconds)
                {
                    for (std::int32_t number = 1; number <= 2; ++number)
                    {
                        const ComPtr<IQvStoredChannel> channel = ChannelAt(store.Get(), number);
                        std::int64_t count = 0;
                        channel->GetSampleCount(&count);
                        std::vector<float> values(static_cast<std::size_t>(seconds) * 100);
                        for (std::size_t j = 0; j < values.size(); ++j)
                            values[j] = Value(writer, number, count + static_cast<std::int64_t>(j));
                        child.Report(WriteFloats(channel.Get(), values));
                    }
                    store->AddRecordedSeconds(seconds);
                };
                handOver(0, 20);
                child.Report(store->Save());
                handOver(0, 2);
                child.Report(store->Commit());
                child.Report(ChannelAt(store.Get(), 1)->SetSampleCount(cut));
                if (handsOverAfter)
                    handOver(1, 1);
                ::kill(::getpid(), SIGKILL);
            });
        for (int report = 0; report < (handsOverAfter ? 9 : 7); ++report)
        {
            std::int32_t result = -1;
            ASSERT_TRUE(writer.Next(&result)) << "report " << report;
            ASSERT_EQ(result, S_OK) << "report " << report;
        }
        EXPECT_FALSE(writer.Finish()) << "the writer was not killed";

        auto reader = MakeComObject<CQvStudyStore>();
        EXPECT_EQ(reader->Open(folder), S_OK) << LastError(reader.Get());
        std::int32_t seconds = 0;
        reader->GetRecordedSeconds(&seconds);
        EXPECT_EQ(seconds, 22);
        const std::vector<std::vector<float>> held = AllSamples(reader.Get());
        ASSERT_EQ(held.size(), 2u);
        const std::size_t stored[] = {static_cast<std::size_t>(cut), 2200};
        for (std::size_t c = 0; c < 2; ++c)
        {
            const auto number = static_cast<std::int32_t>(c) + 1;
            std::size_t same = 0;
            while (same < held[c].size() &&
                   held[c][same] == Value(0, number, static_cast<std::int64_t>(same)))
                ++same;
            EXPECT_GE(same, stored[c]) << "channel " << number << " holds " << held[c].size()
                                       << " samples, the first ones as stored";
        }
    }
}

// Writers killed at any change of their files, in fixed rounds: every sample a commit or save stored
// is in the study, value for value, at every take-over and at the end, and no open speaks of a power cut.
// TOLVANE_STUDY_KILL_ROUNDS=N runs N rounds from seeds of the clock instead, and TOLVANE_STUDY_KILL_SEED=S
// one round, told report by report (a hunt, not a test): there half the writers are killed, and their folder
// moved, from outside as they go on.
TEST_F(StudyKillTest, NoKilledWriterLosesAStoredSample)
{
    TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
    for (const bool moves : {false, true})
    {
        SCOPED_TRACE(moves ? "folder moved" : "folder in place");
        const char* more = std::getenv("TOLVANE_STUDY_KILL_ROUNDS");
        const char* one = std::getenv("TOLVANE_STUDY_KILL_SEED");
        const int rounds = one != nullptr ? 1 : more != nullptr ? std::atoi(more) : 12;
        const std::uint32_t seed = one != nullptr    ? static_cast<std::uint32_t>(std::atoll(one))
                                   : more != nullptr ? static_cast<std::uint32_t>(::time(nullptr))
                                                     : 1000;
        const Figures figures = Rounds(home.Path(), seed, rounds, moves, more != nullptr || one != nullptr);
        std::printf("%s rounds from seed %u: %s", moves ? "moved" : "in place", seed, Told(figures).c_str());
        EXPECT_TRUE(figures.losses.empty()) << Told(figures);
        EXPECT_GT(figures.kills, 0);
        if (moves)
        {
            EXPECT_GT(figures.moves, 0);
        }
    }
}
} // namespace study_kills
