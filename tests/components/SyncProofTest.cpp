#include "components/studystore/SyncProof.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

// What a study file's proof writes again after a failed sync, and what a sync proves, as the file is cut.
// Named: the tests of this folder are built as one unit.
namespace sync_proof
{
// A file access that notes what is written again, as "<offset>:<bytes>".
class RewriteLog final : public StudyFiles
{
public:
    int WriteAt(int, std::int64_t offset, const void* data, std::size_t size) override
    {
        if (failWrites > 0)
        {
            --failWrites;
            return EIO;
        }
        written.push_back(std::to_string(offset) + ":" + std::string(static_cast<const char*>(data), size));
        return 0;
    }

    std::vector<std::string> written;
    // The next writes that fail.
    int failWrites = 0;
};

// A file whose proof is driven step by step: syncs begin and end when the case says.
struct ProvenFile
{
    explicit ProvenFile(std::int64_t budget = CSyncProof::kStudyBytes)
        : proof(std::make_shared<CSyncProof::Budget>(budget))
    {
    }

    RewriteLog files;
    CSyncProof proof;
    std::int64_t upTo = 0;

    void Append(const std::string& bytes) { proof.Appended(bytes.data(), bytes.size()); }
    void Begin() { ASSERT_EQ(proof.BeginSync(files, 3, &upTo), 0); }
    void End(int error = 0) { proof.EndSync(upTo, error); }
    void Sync(int error = 0)
    {
        Begin();
        End(error);
    }
    // A sync as the study's files make it: one whose writing again fails ends with that failure.
    void SyncAsMade(int error = 0)
    {
        const int begun = proof.BeginSync(files, 3, &upTo);
        proof.EndSync(upTo, begun != 0 ? begun : error);
    }
};

// A cut keeps the bytes kept to write again as the file holds them: a failed sync is made good by writing
// again what the file holds beyond what was proven, at its offsets, and no more; a cut to what was proven
// leaves nothing to make good; a sync proves nothing beyond a cut made while it ran, nor what was appended
// while it ran.
TEST(SyncProofTest, WhatIsWrittenAgainAndWhatASyncProvesFollowTheFilesCuts)
{
    const struct
    {
        const char* what;
        std::function<void(ProvenFile&)> steps;
        std::vector<std::string> writtenAgain;
        std::int64_t proven;
        bool unproven;
    } cases[] = {
        {"a cut inside what a failed sync covered",
         [](ProvenFile& f)
         {
             f.Append("abcd");
             f.Sync();
             f.Append("efgh");
             f.Sync(EIO);
             f.proof.Cut(6);
             f.Sync();
         },
         {"4:ef"},
         6,
         false},
        {"a cut back to what was proven",
         [](ProvenFile& f)
         {
             f.Append("abcd");
             f.Sync();
             f.Append("efgh");
             f.Sync(EIO);
             f.proof.Cut(2);
             f.Append("XY");
             f.Sync();
         },
         {},
         4,
         false},
        {"a cut while a sync runs",
         [](ProvenFile& f)
         {
             f.Append("abcdefgh");
             f.Begin();
             f.proof.Cut(2);
             f.Append("XY");
             f.End();
         },
         {},
         2,
         true},
        {"an append while a sync runs, then a failed sync",
         [](ProvenFile& f)
         {
             f.Append("abcd");
             f.Begin();
             f.Append("ef");
             f.End();
             f.Sync(EIO);
             f.Sync();
         },
         {"4:ef"},
         6,
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProvenFile file;
        file.proof.Start(0);
        c.steps(file);
        EXPECT_EQ(file.files.written, c.writtenAgain);
        EXPECT_EQ(file.proof.Proven(), c.proven);
        EXPECT_EQ(file.proof.Unproven(), c.unproven);
        EXPECT_FALSE(file.proof.Failed());
    }
}
// What a failed sync covered and could not be kept past the budget is named lost, and the proof goes on
// after it; a cut below what was proven, a writing again that fails, and bytes a writer before left unproven
// are each made good before a sync proves them.
TEST(SyncProofTest, WhatCannotBeWrittenAgainIsNamedLostAndTheProofGoesOnAfterIt)
{
    using Ranges = CSyncProof::Ranges;
    // A sync fails once, then more than a budget of 8 is written before a good sync.
    const auto failThenOutgrow = [](ProvenFile& f)
    {
        f.Append("abcd");
        f.Sync();
        f.Append("efgh");
        f.Sync(EIO);
        f.Append("ijklmnop");
    };
    const struct
    {
        const char* what;
        std::int64_t budget;
        std::function<void(ProvenFile&)> steps;
        std::vector<std::string> writtenAgain;
        std::int64_t proven;
        std::int64_t provenBesideLost;
        Ranges lost;
    } cases[] = {
        {"a sync fails once, then more than the budget is written before a good sync",
         8,
         [&](ProvenFile& f)
         {
             failThenOutgrow(f);
             f.Sync();
             f.Append("qr");
             f.Sync();
         },
         {},
         4,
         18,
         {{4, 8}}},
        {"the budget runs out before a sync fails",
         8,
         [](ProvenFile& f)
         {
             f.Append("abcd");
             f.Append("efghijkl");
             f.Sync(EIO);
             f.Append("mn");
             f.Sync();
         },
         {"12:mn"},
         0,
         14,
         {{0, 12}}},
        {"a cut below what was proven, then a failed sync",
         CSyncProof::kStudyBytes,
         [](ProvenFile& f)
         {
             f.Append("abcdefgh");
             f.Sync();
             f.proof.Cut(4);
             f.Append("XY");
             f.Sync(EIO);
             f.Sync();
         },
         {"4:XY"},
         6,
         6,
         {}},
        {"writing again fails, then a good sync",
         CSyncProof::kStudyBytes,
         [](ProvenFile& f)
         {
             f.Append("abcd");
             f.Sync(EIO);
             f.files.failWrites = 1;
             f.SyncAsMade();
             EXPECT_TRUE(f.proof.Failed());
             f.SyncAsMade();
         },
         {"0:abcd"},
         4,
         4,
         {}},
        {"a cut below what is lost takes it back",
         8,
         [&](ProvenFile& f)
         {
             failThenOutgrow(f);
             f.proof.Cut(4);
             f.Append("Z");
             f.Sync();
         },
         {},
         5,
         5,
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProvenFile file(c.budget);
        file.proof.Start(0);
        c.steps(file);
        EXPECT_EQ(file.files.written, c.writtenAgain);
        EXPECT_EQ(file.proof.Proven(), c.proven);
        EXPECT_EQ(file.proof.ProvenBesideLost(), c.provenBesideLost);
        EXPECT_EQ(file.proof.Lost(), c.lost);
        EXPECT_FALSE(file.proof.Unproven());
        EXPECT_FALSE(file.proof.Failed());
    }
}

// The study's budget rides out a disk that fails for eight minutes of 64 channels at 512 samples a second,
// and no more than about that.
TEST(SyncProofTest, TheBudgetKeepsEightMinutesOfALargeRecording)
{
    constexpr std::int64_t kEightMinutes = std::int64_t{8} * 60 * 64 * 512 * sizeof(float);
    CSyncProof::Budget budget;
    EXPECT_TRUE(budget.Take(kEightMinutes));
    EXPECT_FALSE(budget.Take(kEightMinutes / 8));
}

// Bytes that come faster than syncs fill several pieces: a failed sync is made good by writing each byte the
// file holds beyond what was proven once, at its offset, with or without a cut among the pieces, also when
// the pieces of the sync before were let go.
TEST(SyncProofTest, WhatIsWrittenAgainIsTheFilesBytesOnceHoweverManyCameBetweenSyncs)
{
    std::string content;
    for (int i = 0; content.size() < (std::size_t{3} << 20); ++i)
        content += std::to_string(i) + ",";
    const std::size_t part = content.size() / 2 - 10;
    for (const bool cutting : {false, true})
    {
        ProvenFile file;
        file.proof.Start(0);
        std::size_t end = 0;
        for (int round = 1; round <= 2; ++round)
        {
            SCOPED_TRACE(std::string(cutting ? "with" : "without") + " a cut, round " +
                         std::to_string(round));
            const std::size_t from = end;
            for (std::size_t at = from; at < from + part; at += 1000)
                file.Append(content.substr(at, std::min<std::size_t>(1000, from + part - at)));
            end = from + part;
            file.Sync(EIO);
            if (cutting)
                file.proof.Cut(static_cast<std::int64_t>(end = from + part / 3 + 7));
            file.files.written.clear();
            file.Sync();

            std::string image;
            for (const std::string& written : file.files.written)
            {
                const std::size_t colon = written.find(':');
                ASSERT_EQ(std::stoul(written.substr(0, colon)), from + image.size())
                    << "written again out of order, or twice";
                image += written.substr(colon + 1);
            }
            EXPECT_EQ(image, content.substr(from, end - from));
            EXPECT_EQ(file.proof.Proven(), static_cast<std::int64_t>(end));
            EXPECT_FALSE(file.proof.Failed());
        }
    }
}
} // namespace sync_proof
