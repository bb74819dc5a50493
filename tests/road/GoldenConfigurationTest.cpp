// One whole configuration file per simulated device kind, as the program writes it on a first start,
// compared byte for byte with the copy kept in tests/road/golden/. scripts/regenerate-goldens.sh rewrites
// the kept copies when the file is meant to change.
#include "tests/road/RoadFixture.h"
#include "tests/testmain/ThreadedSuites.h"

#include <cstdlib>
#include <fstream>

namespace
{
struct SGoldenCase
{
    const char* file;
    std::vector<std::string> arguments;
    const char* driver;
};

class GoldenConfigurationTest : public RoadTest, public ::testing::WithParamInterface<SGoldenCase>
{
};

TOLVANE_THREADED_SUITE(GoldenConfigurationTest);

TEST_P(GoldenConfigurationTest, TheSavedConfigurationIsTheKeptOneByteForByte)
{
    const SGoldenCase& golden = GetParam();
    Start(golden.arguments);
    ASSERT_EQ(app.GetDriverName(), golden.driver);
    SaveAs("Golden");
    const std::string written = ReadWholeFile(GetConfigurationPath() + "Golden.xml");
    ASSERT_FALSE(written.empty());
    const std::string kept = std::string(TOLVANE_GOLDEN_DIR "/") + golden.file;
    if (const char* regenerate = std::getenv("TOLVANE_REGENERATE_GOLDENS"); regenerate && *regenerate == '1')
    {
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << written;
        GTEST_SKIP() << "rewrote " << kept;
    }
    EXPECT_EQ(written, ReadWholeFile(kept)) << "the file the program writes differs from " << kept
                                            << "; if that is meant, run scripts/regenerate-goldens.sh";

    // Opened and saved again, it stays the same file.
    Open(GetConfigurationPath() + "Golden.xml");
    boxes.boxAnswers = {IDYES}; // "A file with that name already exists.  Continue anyway?"
    SaveAs("Golden");
    EXPECT_EQ(ReadWholeFile(GetConfigurationPath() + "Golden.xml"), written);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceKinds, GoldenConfigurationTest,
    ::testing::Values(SGoldenCase{"amplifier.xml", {}, kBuiltInDriverName},
                      SGoldenCase{"recorder.xml", {"/dTolvaneHST"}, "TolvaneHST"}),
    [](const ::testing::TestParamInfo<SGoldenCase>& info)
    { return std::string(info.param.file).substr(0, std::string(info.param.file).find('.')); });
} // namespace
