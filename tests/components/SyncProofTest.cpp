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
        written.push_back(std::to_string(offset) + ":" + std::string(static_cast<const char*>(data), size));
        return 0;
    }

    std::vector<std::string> written;
};

// A file whose proof is driven step by step: syncs begin and end when the case says.
struct ProvenFile
{
    RewriteLog files;
    CSyncProof proof{std::make_shared<CSyncProof::Budget>()};
    std::int64_t upTo = 0;

    void Append(const std::string& bytes) { proof.Appended(bytes.data(), bytes.size()); }
    void Begin() { ASSERT_EQ(proof.BeginSync(files, 3, &upTo), 0); }
    void End(int error = 0) { proof.EndSync(upTo, error); }
    void Sync(int error = 0)
    {
        Begin();
        End(error);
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
