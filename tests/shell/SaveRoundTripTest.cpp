/*
 * Opens a configuration in a real document, saves it through the file saver and compares the
 * file's bytes with the text it came from. One test saves unchanged, then with one edited section,
 * and reopens the result; the other saves under a new name typed into the prompt.
 */
#include "tests/shell/DocumentFixture.h"

#include "recording/RecordingConfig.h"
#include "shell/DocumentSaveTarget.h"
#include "shell/FileSaver.h"
#include "tests/shell/SaveFakes.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

using ::testing::IsEmpty;

namespace
{

// A defaults bar in which the person changed the scoring type to infant.
class EditedDefaults : public IConfigSectionWriter
{
public:
    HRESULT SaveSection(ConfigSection, XmlDocument& document, XmlNode element) override
    {
        // The first entry is spelled as std::pair so that the list's element type can be deduced.
        // The order matches the saved configuration's, which the byte comparison depends on.
        for (const auto& [name, text] :
             {std::pair{"POLYGRAPH", "Night.pol.xml"}, {"SCORETYPE", "Infant"}, {"SCOREMODE", "AASM"}})
        {
            XmlNode child = document.CreateElement(name);
            child.SetText(text);
            element.AppendChild(child);
        }
        return S_OK;
    }
    bool IsSectionModified() const override { return modified; }
    void SetSectionModified(bool value) override { modified = value; }

    // Starts true, so the configuration counts as modified as soon as this writer is registered.
    bool modified = true;
};

// The document on the simulated amplifier, with the saving wired to it as the main frame wires it; no
// configuration bar exists, so every section is written back as it was read.
class SaveRoundTripTest : public DocumentTest
{
protected:
    SaveRoundTripTest()
    {
        saver.SetDocument(&target);
        frame.bars = {&bar, &saver.ConfigWriter().PassThrough()};
    }

    void Open(const std::string& path)
    {
        ASSERT_TRUE(doc.OnOpenDocument(path));
        SettleDocument();
        PumpDocument();
        ASSERT_EQ(doc.GetState(), CNyxarDoc::kStateConfigured);
    }

    FakeSectionSource sections;
    FakeSaveFrame saveFrame;
    CDocumentSaveTarget target{doc};
    // Declared last, as it is built from the two fakes above and members are constructed in
    // declaration order.
    CFileSaver saver{saveFrame, sections, registry};
};

TOLVANE_THREADED_SUITE(SaveRoundTripTest);

TEST_F(SaveRoundTripTest, AnUnchangedConfigurationSavesByteForByteAndAnEditSurvivesReopening)
{
    const std::string path = Write("Adult.xml", kSavedConfiguration);
    Open(path);
    EXPECT_EQ(doc.GetConfiguration()->GetScoreType(), 0);
    EXPECT_FALSE(saver.IsAnyFileModified());
    ASSERT_TRUE(saver.WriteConfigurationFile(doc.GetConfigurationPath()));
    EXPECT_EQ(ReadWholeFile(path), kSavedConfiguration);

    EditedDefaults defaults;
    // Just this section gets a writer; the others are still written back as read.
    sections.writers[ConfigSection::DefaultConfig] = &defaults;
    ASSERT_TRUE(saver.IsConfigurationModified());
    saver.SaveAllFiles(false);
    EXPECT_THAT(boxes.dialogs, IsEmpty()) << "a named configuration is saved without asking";
    EXPECT_FALSE(saver.IsAnyFileModified());

    std::string expected = kSavedConfiguration;
    // Replaces the five letters of "Adult" and leaves the closing tag, so the expected file
    // differs from the original in the scoring type alone.
    expected.replace(expected.find("Adult</SCORETYPE>"), 5, "Infant");
    EXPECT_EQ(ReadWholeFile(path), expected);
    // The map holds a raw pointer to the local writer, which is destroyed before the fixture.
    sections.writers.clear();
    Open(path);
    // A failed assertion inside Open ends only Open, so the pointer is checked before use.
    ASSERT_NE(doc.GetConfiguration(), nullptr);
    EXPECT_EQ(doc.GetConfiguration()->GetScoreType(), 2);
    EXPECT_EQ(doc.GetConfiguration()->GetDefaultTraceLayout(), "Night.pol.xml");
}

TEST_F(SaveRoundTripTest, SaveAsStoresTheNewNameInTheDocument)
{
    Open(Write("Adult.xml", kSavedConfiguration));
    boxes.dialogAnswer = [](QDialog& dialog)
    {
        SetPromptKind(dialog, 0, true, "Child");
        return PressButton(dialog, CConfigPromptSave::IDC_SAVE_SELECTED);
    };
    // True brings up the prompt although nothing was edited. The typed "Child" becomes Child.xml
    // in the same folder, and Adult.xml stays as it was.
    saver.SaveAllFiles(true);
    EXPECT_EQ(doc.GetConfigurationPath(), folder + "Child.xml");
    EXPECT_EQ(ReadWholeFile(folder + "Child.xml"), kSavedConfiguration);
    EXPECT_EQ(ReadWholeFile(folder + "Adult.xml"), kSavedConfiguration);
}
} // namespace
