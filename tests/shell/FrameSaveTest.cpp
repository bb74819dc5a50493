#include "foundation/SettingsAccessors.h"
#include "res/CommandIds.h"
#include "shell/DockingBar.h"
#include "shell/FileSaver.h"
#include "tests/platform/gui/WindowTestSupport.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/shell/SaveFakes.h"

#include <gtest/gtest.h>

namespace
{
// The program's frame and document on the simulated amplifier. The configuration bars are not built
// yet: they stand in with the sections read from the file and their own modified flags.
class FrameSaveTest : public FrameFixtureBase, public ::testing::Test
{
protected:
    FrameSaveTest()
    {
        m_previousFolder = GetConfigurationPath();
        SetConfigurationPath(folder);
    }
    ~FrameSaveTest() override
    {
        frame.reset();
        SetConfigurationPath(m_previousFolder);
    }

    void OpenConfiguration()
    {
        MakeFrame(true);
        FlushPosted();
        ASSERT_TRUE(document.OnOpenDocument(path));
        ASSERT_TRUE(
            ProcessEventsUntil([this] { return frame->Saver().ConfigWriter().PassThrough().IsLoaded(); }));
    }

    std::string folder = home.Path() + "config/";
    std::string path = home.WriteFile("config/Adult.xml", kSavedConfiguration);

private:
    std::string m_previousFolder;
};

TEST_F(FrameSaveTest, SaveRewritesTheOpenConfigurationByteForByte)
{
    OpenConfiguration();
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));
    frame->Bar(BarSlot::Alerts)->SetModified(true);
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    EXPECT_TRUE(boxes.dialogs.empty()) << "a named configuration is saved where it is";
    EXPECT_EQ(ReadWholeFile(path), kSavedConfiguration);
    EXPECT_FALSE(frame->Bar(BarSlot::Alerts)->IsModified());
    EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));
}

TEST_F(FrameSaveTest, SaveAsWritesTheCopyAndTheDocumentFollowsIt)
{
    OpenConfiguration();
    boxes.dialogAnswer = [](QDialog& dialog)
    {
        SetPromptKind(dialog, 0, true, "Copy");
        return PressButton(dialog, CConfigPromptSave::IDC_SAVE_SELECTED);
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_AS));
    EXPECT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(ReadWholeFile(folder + "Copy.xml"), kSavedConfiguration);
    EXPECT_EQ(document.GetConfigurationPath(), folder + "Copy.xml");
}

TEST_F(FrameSaveTest, ClosingWithChangesSavesTheChosenFileFirst)
{
    OpenConfiguration();
    std::filesystem::remove(path);
    frame->Bar(BarSlot::PhysicalInputs)->SetModified(true);
    boxes.dialogAnswer = [](QDialog& dialog)
    { return PressButton(dialog, CConfigPromptSave::IDC_SAVE_SELECTED); };
    frame->close();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(ReadWholeFile(path), kSavedConfiguration) << "the sections were kept from the file read";
}
} // namespace
