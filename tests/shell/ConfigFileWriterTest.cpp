/*
 * Checks that a configuration file is written whole or not at all. A fake section writer stands in
 * for the bars that fill the sections; tests set its result for each section and read back its
 * calls and its modified flag. Successful writes are compared byte for byte and must clear the
 * flag. Failed ones, caused by a section or by the file system, must keep the old file, the folder
 * listing and the flag. Sections without a bar are copied from a document loaded beforehand, so
 * that load must come before the write.
 */
#include "shell/ConfigFileWriter.h"

#include "tests/shell/SaveFakes.h"
#include "tests/testmain/FileSizeLimit.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::ElementsAre;

namespace
{
constexpr char kDriver[] = "TolvanePSG";
// Differs from anything the writer produces here, so even a replacement by a valid new file is
// noticed.
constexpr char kOldFile[] = "<?xml version=\"1.0\"?><TOLVANE version=\"1\"><!-- the old file --></TOLVANE>";

// Every file of the folder; a failed save must leave no temporary file behind.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted to make listings taken
    // before and after a write comparable.
    std::sort(names.begin(), names.end());
    return names;
}

class ConfigFileWriterTest : public ::testing::Test
{
protected:
    // One fake serves all sections, and the text of each is the section's own name. A section put
    // in the wrong place then shows in the file, as ITEM would hold a name other than that of the
    // element around it.
    ConfigFileWriterTest()
    {
        sections.SetAll(&bar);
        for (int i = 0; i < kConfigSectionCount; ++i)
            bar.texts[static_cast<ConfigSection>(i)] =
                std::string(ConfigSectionName(static_cast<ConfigSection>(i)));
    }

    TempHome home;
    FakeSectionWriter bar;
    FakeSectionSource sections;
    // Built from sections, so it must be declared after it.
    CConfigFileWriter writer{sections};
};

TOLVANE_THREADED_SUITE(ConfigFileWriterTest);

TEST_F(ConfigFileWriterTest, FillsTheFixedSkeletonThroughTheSectionWriters)
{
    struct Case
    {
        const char* what;
        bool deviceSections;
        std::string device;
    };
    const Case cases[] = {
        {"data types and inputs", true,
         "<DEVICE><ID>TolvanePSG</ID><DATATYPES><ITEM>DATATYPES</ITEM></DATATYPES><CHANNELS><ITEM>CHANNELS</"
         "ITEM>"
         "</CHANNELS></DEVICE>"},
        {"neither grid has an element", false, "<DEVICE><ID>TolvanePSG</ID></DEVICE>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The fake records calls and keeps results across cases; without the reset the second case
        // would see the calls of both.
        bar.calls.clear();
        bar.results.clear();
        // This result drops the element altogether rather than leaving an empty one, so DEVICE
        // then holds only its ID.
        if (!c.deviceSections)
            bar.results = {{ConfigSection::DataTypes, S_SECTION_NONE},
                           {ConfigSection::Channels, S_SECTION_NONE}};
        bar.modified = true;
        const std::string path = home.Path() + "Adult.xml";
        ASSERT_TRUE(writer.Write(path, kDriver)) << writer.LastError();
        EXPECT_EQ(ReadWholeFile(path),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?><TOLVANE version=\"1\"><BASERATE>512</BASERATE>"
                  "<EPOCHLENGTH>30</EPOCHLENGTH><DEFAULTCONFIG><ITEM>DEFAULTCONFIG</ITEM></DEFAULTCONFIG>" +
                      c.device +
                      "<USERINPUTS><ITEM>USERINPUTS</ITEM></USERINPUTS>"
                      "<DERIVED_CHANNELS><ITEM>DERIVED_CHANNELS</ITEM></DERIVED_CHANNELS>"
                      "<EPOCHDATAS><ITEM>EPOCHDATAS</ITEM></EPOCHDATAS>"
                      "<ANALYSIS_PARAMS><ITEM>ANALYSIS_PARAMS</ITEM></ANALYSIS_PARAMS>"
                      "<SPLITNIGHT_WIZARD><ITEM>SPLITNIGHT_WIZARD</ITEM></SPLITNIGHT_WIZARD>"
                      "<ALERTS><ITEM>ALERTS</ITEM></ALERTS></TOLVANE>");
        // DEVICE stands before USERINPUTS in the file but is filled after it.
        EXPECT_THAT(bar.calls, ElementsAre(ConfigSection::DefaultConfig, ConfigSection::UserInputs,
                                           ConfigSection::DataTypes, ConfigSection::Channels,
                                           ConfigSection::DerivedChannels, ConfigSection::EpochDatas,
                                           ConfigSection::AnalysisParams, ConfigSection::SplitNight,
                                           ConfigSection::Alerts));
        EXPECT_FALSE(bar.modified) << "a saved section is no longer modified";
    }
}

// How a write can fail; each must leave the old file as it was, the bars modified and no temporary file.
struct FailureCase
{
    const char* what;
    // Gets the fake as an argument because the parameters are made outside any test, before the
    // fixture that owns it exists.
    std::function<void(FakeSectionWriter&)> arrange;
};

// Found by GoogleTest through the namespace of the type; failures then show the description and
// not the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.what;
}

// Takes the fake, the sections and the writer from the plain fixture and adds only the parameter.
class ConfigFileWriterFailureTest : public ConfigFileWriterTest,
                                    public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(ConfigFileWriterFailureTest, LeavesTheOldFileByteForByte)
{
    const std::string path = home.WriteFile("config/Adult.xml", kOldFile);
    // Taken after the old file is in place, so the later comparison allows that file and nothing
    // else.
    const std::vector<std::string> before = FolderEntries(home.Path() + "config");
    // Set before the failing write: a writer that cleared the flag section by section, before
    // knowing the outcome, would be caught.
    bar.modified = true;
    GetParam().arrange(bar);
    EXPECT_FALSE(writer.Write(path, kDriver));
    EXPECT_FALSE(writer.LastError().empty());
    EXPECT_EQ(ReadWholeFile(path), kOldFile);
    EXPECT_EQ(FolderEntries(home.Path() + "config"), before);
    EXPECT_TRUE(bar.modified);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Failures, ConfigFileWriterFailureTest,
    ::testing::Values(
        FailureCase{"defaults without a document", [](FakeSectionWriter& b) { b.results[ConfigSection::DefaultConfig] = E_FAIL; }},
        FailureCase{"user inputs stopped part way", [](FakeSectionWriter& b) { b.results[ConfigSection::UserInputs] = S_SECTION_PARTIAL; }},
        FailureCase{"alerts stopped part way", [](FakeSectionWriter& b) { b.results[ConfigSection::Alerts] = S_SECTION_PARTIAL; }},
        FailureCase{"derived channels failed", [](FakeSectionWriter& b) { b.results[ConfigSection::DerivedChannels] = E_OUTOFMEMORY; }},
        FailureCase{"a DOM call raised", [](FakeSectionWriter& b) { b.throws.insert(ConfigSection::AnalysisParams); }},
        FailureCase{"no place for the inputs", [](FakeSectionWriter& b) { b.results[ConfigSection::Channels] = E_FAIL; }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        // Test names may hold only letters, digits and underscores, so "a DOM call raised" becomes
        // "a_DOM_call_raised". New descriptions must be unique and keep to letters, digits and
        // spaces.
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });
// clang-format on

// Runs a write in a child process, as the unprivileged user when the test runs as root, so that folder
// permissions hold; whoever runs the test, the writer and its bars in the test stay as they were (a write
// that goes through marks the bars saved).
bool WriteAsUser(CConfigFileWriter& writer, const std::string& path)
{
    // The child works on a copy of the memory, so what the write changes in the writer or the bars
    // is lost with it. Only the file and the exit code come back.
    const pid_t child = ::fork();
    if (child == 0)
    {
        // The group goes first, because after giving up root the process may no longer change it.
        // Exit code 1 means written, 0 refused, and 2 that the user could not be changed. Leaving
        // by _exit keeps the child from running the exit handlers and flushing the output buffers
        // it shares in copy with the test.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(writer.Write(path, kDriver) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked apart from the result, since a child that crashed or exited with 2 also returns
    // false and would otherwise pass for a refused write.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "the write did not run as the user";
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(ConfigFileWriterTest, ARefusedOrFullDiskKeepsTheOldFile)
{
    const std::string folder = home.Path() + "config/";
    const std::string path = home.WriteFile("config/Adult.xml", kOldFile);
    bar.modified = true;
    {
        SCOPED_TRACE("read-only folder");
        // The same write goes through while the folder takes files, so the refusal below is the folder's.
        ::chmod(home.Path().c_str(), 0755);
        ::chmod(folder.c_str(), 0777);
        ::chmod(path.c_str(), 0666);
        TOLVANE_SKIP_IF_A_FORKED_CHILD_CANNOT_START_THREADS();
        // Matters only for root, where the write runs as another user. The skip returns from the
        // whole test, so the blocks below do not run either.
        if (::geteuid() == 0 && !FolderClosedToOthers(folder).empty())
            GTEST_SKIP() << "another user may not enter " << FolderClosedToOthers(folder)
                         << " to write there";
        EXPECT_TRUE(WriteAsUser(writer, path));
        // The write that went through has replaced the file, so the old content is put back before
        // the refusal is tried.
        home.WriteFile("config/Adult.xml", kOldFile);
        // Takes away the right to create or rename files in the folder, though the file itself
        // stays writable. Write permission is given back right after the attempt, before the later
        // blocks need it.
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        EXPECT_FALSE(WriteAsUser(writer, path));
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(ReadWholeFile(path), kOldFile);
    }
    {
        SCOPED_TRACE("full disk: writes beyond a file-size limit fail, also for root");
        // Declared outside the inner block so that the result is checked after the limit has
        // ended, when reading files and reporting are no longer held by it.
        bool written = false;
        {
            // The XML declaration takes 38 bytes and the root's start tag 21, so 64 bytes end
            // inside the BASERATE tag, and the whole file cannot fit.
            const ScopedFileSizeLimit fullDisk(64);
            ASSERT_TRUE(fullDisk.IsSet());
            written = writer.Write(path, kDriver);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadWholeFile(path), kOldFile);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"Adult.xml"});
    }
    {
        SCOPED_TRACE("the folder vanished");
        // The writer must report the failure and not create the missing folder again.
        std::filesystem::remove_all(folder);
        EXPECT_FALSE(writer.Write(path, kDriver));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // Still set after all the blocks: the one write that succeeded ran in a child process.
    EXPECT_TRUE(bar.modified);
}

TEST_F(ConfigFileWriterTest, SectionsWithoutABarAreWrittenBackAsRead)
{
    // Leaves DATATYPES out of the first file, so the copy also shows that a missing section is not
    // added as an empty element.
    bar.results = {{ConfigSection::DataTypes, S_SECTION_NONE}};
    const std::string first = home.Path() + "First.xml";
    ASSERT_TRUE(writer.Write(first, kDriver));
    const std::string written = ReadWholeFile(first);

    struct Case
    {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"a file this writer wrote", written},
        {"a file with every section and deeper content",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><TOLVANE version=\"1\"><BASERATE>512</BASERATE>"
         "<EPOCHLENGTH>30</EPOCHLENGTH><DEFAULTCONFIG><POLYGRAPH>Night.pol.xml</POLYGRAPH><SCORETYPE>1</"
         "SCORETYPE>"
         "</DEFAULTCONFIG><DEVICE><ID>TolvanePSG</ID><DATATYPES><DATATYPE><NAME>EEG &amp; "
         "EOG</NAME><UNIT>uV</UNIT>"
         "</DATATYPE></DATATYPES><CHANNELS><CHANNEL><NAME>C3</NAME><SAMPLERATE>256</SAMPLERATE></CHANNEL>"
         "</CHANNELS></DEVICE><USERINPUTS><INPUT><NAME>Lights</NAME><ID>400</ID><TYPE>2</TYPE></INPUT></"
         "USERINPUTS>"
         "<DERIVED_CHANNELS/><EPOCHDATAS/><ANALYSIS_PARAMS><A>0.5</A></ANALYSIS_PARAMS>"
         "<SPLITNIGHT_WIZARD><ENABLED>Yes</ENABLED></SPLITNIGHT_WIZARD><ALERTS/></TOLVANE>"},
    };
    // With no bar for any section, all section content has to come from the loaded document. The
    // comparison is exact, so "&amp;" must be escaped again and an empty element must stay in its
    // short form.
    FakeSectionSource noBars;
    CConfigFileWriter passThrough(noBars);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = home.WriteFile("config/Adult.xml", c.file);
        // Loaded anew for each case from the same path that the write then replaces.
        ASSERT_TRUE(passThrough.PassThrough().Load(path));
        ASSERT_TRUE(passThrough.Write(path, kDriver)) << passThrough.LastError();
        EXPECT_EQ(ReadWholeFile(path), c.file);
    }
}

TEST_F(ConfigFileWriterTest, ModifiedWhenAnyBarOfASectionIsModified)
{
    FakeSectionWriter analysis;
    // Gives this section a bar of its own, while the others still share the fixture's unmodified
    // one. A single modified bar must be enough to mark the configuration, and a write must clear
    // it.
    sections.writers[ConfigSection::AnalysisParams] = &analysis;
    sections.writers[ConfigSection::SplitNight] = nullptr; // not built: read back, never modified
    EXPECT_FALSE(writer.IsConfigurationModified());
    analysis.modified = true;
    EXPECT_TRUE(writer.IsConfigurationModified());
    ASSERT_TRUE(writer.Write(home.Path() + "Adult.xml", kDriver));
    EXPECT_FALSE(analysis.modified);
    EXPECT_FALSE(writer.IsConfigurationModified());
}
} // namespace
