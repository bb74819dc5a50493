// User-input definitions, the USERINPUTS section and the user-inputs bar under the program's document.
#include "editor/UsrInputConfigBar.h"
#include "platform/ui/PropertyGrid.h"
#include "recording/ChannelList.h"
#include "res/StringIds.h"
#include "res/BroadcastCodes.h"
#include "shell/ConfigFileWriter.h"
#include "shell/PSGBCGPProp.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace
{
using Labels = std::vector<std::string>;

// A step input with id 400. The initial step is an index counted from 0, while the captions count
// from 1.
CUsrInpSetting Step(Labels labels, int initial, std::string name = "Position")
{
    return CUsrInpSetting(400, std::move(name), std::move(labels), initial);
}

CUsrInpSetting Range(float upper, float lower, std::string name = "CPAP")
{
    // The lower limit is passed a second time as the initial value, so a range with upper above
    // lower starts within its limits.
    return CUsrInpSetting(401, std::move(name), "cmH2O", upper, lower, lower);
}

// What a row of a definition's properties reads after its text is set, as the grid commits it.
bool Apply(CUsrInpSetting& input, int row, const std::string& text)
{
    // CreateProperty hands over a new object that the caller owns. The result of ApplyProperty
    // tells whether the rows have to be rebuilt: true for a new step count, false for a new unit.
    std::unique_ptr<CPSGBCGPProp> item(input.CreateProperty(row, 0));
    EXPECT_NE(item, nullptr);
    item->SetValue(QString::fromStdString(text));
    return input.ApplyProperty(*item);
}

std::string PropertyText(const CUsrInpSetting& input, int row, int hint = 0)
{
    // A row past the last one gives a null property, which is reported as "none".
    std::unique_ptr<CPSGBCGPProp> item(input.CreateProperty(row, hint));
    return item ? item->GetName().toStdString() + "=" + item->GetValue().toString().toStdString() : "none";
}
} // namespace

TEST(UserInputDefinition, Validity)
{
    // The rules seen from both sides: a name is required, the upper limit must be strictly above
    // the lower one, and a step input needs two to ten labels, none of them empty.
    const struct
    {
        const char* what;
        CUsrInpSetting input;
        bool valid;
    } cases[] = {
        {"a new definition", CUsrInpSetting(400), false},
        {"limits in order", Range(20, 4), true},
        {"equal limits", Range(4, 4), false},
        {"no name", Range(20, 4, ""), false},
        {"two labels", Step({"Off", "On"}, 1), true},
        {"one label", Step({"Off"}, 0), false},
        {"eleven labels", Step(Labels(11, "x"), 0), false},
        {"ten labels", Step(Labels(10, "x"), 9), true},
        {"an empty label", Step({"Off", ""}, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.input.IsValid(), c.valid) << c.what;
    // The constructor puts an initial step outside the labels at the first one.
    EXPECT_EQ(Step({"A", "B", "C"}, 7).GetInitialStep(), 0);
    // The boundary case: with three labels the last valid index is 2, so 3 is already outside.
    EXPECT_EQ(Step({"A", "B", "C"}, 3).GetInitialStep(), 0);
}

TEST(UserInputDefinition, StepCount)
{
    // The count is held between 2 and 10, so "15" ends at 10 and "0" at 2. Leading digits are
    // enough, so "3 steps" gives 3, and text without a number gives the minimum.
    const struct
    {
        const char* typed;
        int count;
    } cases[] = {{"1", 2}, {"0", 2}, {"15", 10}, {"abc", 2}, {"4", 4}, {"3 steps", 3}};
    for (const auto& c : cases)
    {
        // A fresh input for each case, because SetStepCount works on the labels already there.
        CUsrInpSetting input = Step({"Off", "On"}, 0);
        input.SetStepCount(c.typed);
        EXPECT_EQ(input.GetStepCount(), c.count) << c.typed;
    }
    CUsrInpSetting input = Step({"Off", "On"}, 1);
    input.SetStepCount("4");
    // Growing keeps the existing labels and fills in numbered ones, so no empty label makes the
    // definition invalid.
    EXPECT_THAT(input.GetStepLabels(), ElementsAre("Off", "On", "Step 3 Label", "Step 4 Label"));
    // Shrinking below the initial step keeps the definition savable.
    input = Step({"A", "B", "C", "D"}, 3);
    input.SetStepCount("2");
    // Initial step 3 no longer exists among two labels, so it moves to the last one left, index 1.
    EXPECT_EQ(input.GetInitialStep(), 1);
    EXPECT_TRUE(input.IsValid());
}

TEST(UserInputDefinition, LiveValuesAreHeldWithinTheLimits)
{
    DisplayLocaleGuard shown(QLocale::c());
    std::uint32_t now = 10000;
    // The clock reads a local variable by reference, so the test can move time forward without
    // waiting. The source has to be reset before that variable goes out of scope.
    SetUserInputTickSource([&now] { return now; });
    // Upper limit 20, lower limit 4, initial value 5.
    CUsrInpSetting cpap(402, "Pressure", "mmHg", 20, 4, 5);
    const struct
    {
        const char* typed;
        bool changed;
        float value;
    } cases[] = {
        {"12.5 mmHg", true, 12.5f}, {"12.5 mmHg", false, 12.5f}, {"250 mmHg", true, 20.0f},
        {"-3", true, 4.0f},         {"abc", false, 4.0f},        {" 7", true, 7.0f},
        {"", false, 7.0f},
    };
    // The cases build on one another. The second "12.5 mmHg" reports no change because the value
    // is already there, "250 mmHg" is cut to 20 and "-3" raised to 4. Text without a number leaves
    // the value of the case before.
    for (const auto& c : cases)
    {
        EXPECT_EQ(cpap.SetValueFromText(c.typed), c.changed) << c.typed;
        EXPECT_EQ(cpap.GetValue(), c.value) << c.typed;
    }
    EXPECT_EQ(cpap.GetValueText(), "7.00 mmHg");
    // Reports are due 4 s after the last change.
    now += 4000;
    // The last change came at tick 10000, so exactly 14000 is not yet due and 14001 is.
    EXPECT_FALSE(cpap.IsReportDue());
    now += 1;
    EXPECT_TRUE(cpap.IsReportDue());
    // Asking also takes the report: after one true the answer is false again, so a caller must act
    // on the first.
    EXPECT_FALSE(cpap.IsReportDue());

    CUsrInpSetting light = Step({"Off", "On", "On"}, 0);
    // With a repeated label the first match wins, index 1 here. Matching is case-sensitive, so
    // "on" is not found and the step stays.
    EXPECT_TRUE(light.SetValueFromText("On"));
    EXPECT_EQ(light.GetCurrentStep(), 1);
    EXPECT_FALSE(light.SetValueFromText("on"));
    EXPECT_EQ(light.GetValueText(), "On");
    // Removes the source that refers to the local tick; left in place, it would read a dead
    // variable in a later test.
    SetUserInputTickSource({});
}

TEST(UserInputDefinition, PropertyRows)
{
    DisplayLocaleGuard shown(QLocale::c());
    CUsrInpSetting position = Step({"Right", "Right", "Prone"}, 2);
    // Two fixed rows, total and initial step, come before the labels: 2 + 3 = 5. Label n therefore
    // sits in row n + 1.
    EXPECT_EQ(position.GetPropertyCount(), 5);
    EXPECT_EQ(PropertyText(position, 0), "Total Steps=3");
    EXPECT_EQ(PropertyText(position, 1), "Initial Step=Prone");
    // The hint adds a meaning to the caption only; the label after the equals sign is still the
    // input's own text.
    EXPECT_EQ(PropertyText(position, 2, CUsrInpSetting::kHintBodyPosition), "Step 1 Label (Right)=Right");
    EXPECT_EQ(PropertyText(position, 3, CUsrInpSetting::kHintLight), "Step 2 Label (On)=Right");
    EXPECT_EQ(PropertyText(position, 5), "none");
    // A repeated label is offered once, and choosing it takes the first.
    std::unique_ptr<CPSGBCGPProp> initial(position.CreateProperty(1, 0));
    EXPECT_THAT(initial->GetOptions(), ElementsAre("Right", "Prone"));
    EXPECT_FALSE(Apply(position, 1, "Right"));
    // Both first labels read "Right", so the choice resolves to index 0. The rows stay as they
    // are, which is why the edit returns false.
    EXPECT_EQ(position.GetInitialStep(), 0);
    EXPECT_TRUE(Apply(position, 0, "4"));
    EXPECT_EQ(position.GetPropertyCount(), 6);
    // A new label changes the choices in the Initial Step row, so this edit asks for a rebuild
    // too. Row 4 is label index 2.
    EXPECT_TRUE(Apply(position, 4, "Supine"));
    EXPECT_EQ(position.GetStepLabel(2), "Supine");

    CUsrInpSetting cpap = Range(20, 4);
    EXPECT_EQ(PropertyText(cpap, 0), "Upper Limit=20.00");
    EXPECT_FALSE(Apply(cpap, 0, "25.5"));
    EXPECT_EQ(cpap.GetUpper(), 25.5f);
    // Text in a numeric row is refused, and the rows come back to show the value kept.
    EXPECT_TRUE(Apply(cpap, 1, "four"));
    EXPECT_EQ(cpap.GetLower(), 4.0f);
    // Well-formed as a number but far beyond the range of a float, so it is refused just like text
    // and the limit stays 4.
    EXPECT_TRUE(Apply(cpap, 1, "1e60"));
    EXPECT_EQ(cpap.GetLower(), 4.0f);
    EXPECT_FALSE(Apply(cpap, 3, "mmHg"));
    EXPECT_EQ(cpap.GetUnit(), "mmHg");
}

TEST(UserInputSection, ReadingAndWriting)
{
    XmlDocument document;
    // Two good inputs mixed with three to be skipped: an unknown type 3, one without an id, and
    // one whose element name is in lower case. The good ones carry split STEPS, an initial step
    // out of range and a lower limit that is not a number.
    ASSERT_TRUE(document.LoadXml(
        "<TOLVANE><USERINPUTS>"
        "<INPUT><NAME>Position</NAME><ID>400</ID><TYPE>2</TYPE><STEPS><STEP>A</STEP><STEP>B</STEP></STEPS>"
        "<STEPS><STEP>C</STEP></STEPS><INITIALSTEP>7</INITIALSTEP></INPUT>"
        "<INPUT><NAME>Other</NAME><ID>401</ID><TYPE>3</TYPE></INPUT>"
        "<INPUT><NAME>No id</NAME><TYPE>1</TYPE><UPPER>1</UPPER></INPUT>"
        "<input><NAME>Lower case</NAME><ID>402</ID><TYPE>1</TYPE></input>"
        "<INPUT><ID>512</ID><TYPE>1</TYPE><NAME>CPAP</NAME><UPPER>20.5</UPPER><LOWER>abc</LOWER>"
        "<UNIT>cmH2O</UNIT>"
        "<INITIALVALUE>4.25</INITIALVALUE></INPUT></USERINPUTS></TOLVANE>"));
    UserInputList inputs;
    ReadUserInputs(document, inputs);
    ASSERT_EQ(inputs.size(), 2u);
    // Labels from both STEPS elements are joined in document order. The initial step 7 lies
    // outside these three and falls back to 0, and the unreadable lower limit becomes 0.
    EXPECT_THAT(inputs[0]->GetStepLabels(), ElementsAre("A", "B", "C"));
    EXPECT_EQ(inputs[0]->GetInitialStep(), 0);
    EXPECT_EQ(inputs[1]->GetLower(), 0.0f);
    inputs.push_back(std::make_unique<CUsrInpSetting>(513)); // not written: no name, no limits

    // Written under a decimal-comma C locale, numbers keep their point.
    LocaleGuard comma(kCommaLocales);
    // Set after reading, so it affects the writing: a writer that used the C locale would produce
    // "20,5".
    XmlDocument out;
    XmlNode section = out.AppendChild(out.CreateElement("USERINPUTS"));
    WriteUserInputs(inputs, out, section);
    // The repaired values are what gets written, one STEPS element and INITIALSTEP 0, and the
    // incomplete third input is left out.
    EXPECT_EQ(
        section.Xml(),
        "<USERINPUTS><INPUT><NAME>Position</NAME><ID>400</ID><TYPE>2</TYPE><STEPS><STEP>A</STEP>"
        "<STEP>B</STEP><STEP>C</STEP></STEPS><INITIALSTEP>0</INITIALSTEP></INPUT><INPUT><NAME>CPAP</"
        "NAME><ID>512</ID>"
        "<TYPE>1</TYPE><UPPER>20.5</UPPER><LOWER>0</LOWER><UNIT>cmH2O</UNIT><INITIALVALUE>4.25</INITIALVALUE>"
        "</INPUT></USERINPUTS>");
}

namespace
{
// Docks a real user-inputs bar in a window and connects it to the document fixture's frame, so
// opening or closing a document reaches it as a broadcast. Open() loads a file, Select() clicks a
// row, and Section() returns what a save would write.
class UserInputsBarTest : public DocumentTest
{
protected:
    UserInputsBarTest()
    {
        EXPECT_TRUE(inputs.Create(&window));
        window.addDockWidget(Qt::LeftDockWidgetArea, &inputs);
        window.resize(400, 600);
        window.show();
        // The frame passes document events to the bars listed here; a bar left out would not hear
        // of the opened file.
        frame.bars = {&bar, &inputs};
        // The only physical name in this fixture, used to provoke a clash between the two kinds of
        // input.
        frameNotifier.physical = [](const std::string& name) { return name == "F3"; };
    }
    ~UserInputsBarTest() override
    {
        // Docking made the bar a child of the window, but it is a member of this fixture. It is
        // taken out and unparented so that the window does not keep or delete it.
        window.removeDockWidget(&inputs);
        inputs.setParent(nullptr);
    }

    void Open(const std::string& userInputs)
    {
        // Wraps the section in the smallest configuration the tests need; an empty argument gives
        // a file without user inputs.
        const std::string path =
            Write("Night.xml", "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>"
                               "</DEVICE>" +
                                   userInputs + "</TOLVANE>");
        ASSERT_TRUE(doc.OnOpenDocument(path));
        // The document has to settle and posted events have to run before the grid shows the file,
        // so tests may read it straight after Open().
        SettleDocument();
        QCoreApplication::processEvents();
    }

    std::string Section()
    {
        XmlDocument document;
        XmlNode section = document.AppendChild(document.CreateElement("USERINPUTS"));
        // Saving must report the section as written even when it comes out empty. Incomplete
        // inputs may put up a message box here, so tests that count boxes clear them first.
        EXPECT_EQ(inputs.SaveSection(ConfigSection::UserInputs, document, section), S_SECTION_WRITTEN);
        return section.Xml();
    }

    // Selects a row as a click does and lets the bar show its properties.
    void Select(int row)
    {
        ASSERT_TRUE(inputs.Grid().SetCurrentDataCell(1, row));
        QCoreApplication::processEvents();
    }

    QMainWindow window;
    FakeFrameNotifier frameNotifier;
    // Declared after the notifier it points to, so it is destroyed before it.
    CUsrInputConfigBar inputs{170, "Manual Inputs", {300, 400}, &frameNotifier};
};

// Compared as text after saving, so the element order has to be exactly the one the writer uses.
const std::string kTwoInputs =
    "<USERINPUTS><INPUT><NAME>Position</NAME><ID>400</ID><TYPE>2</TYPE><STEPS><STEP>Right</STEP><STEP>Back</"
    "STEP>"
    "</STEPS><INITIALSTEP>1</INITIALSTEP></INPUT><INPUT><NAME>CPAP</NAME><ID>512</ID><TYPE>1</"
    "TYPE><UPPER>20</UPPER>"
    "<LOWER>4</LOWER><UNIT>cmH2O</UNIT><INITIALVALUE>5</INITIALVALUE></INPUT></USERINPUTS>";
} // namespace

TOLVANE_THREADED_SUITE(UserInputsBarTest);

TEST_F(UserInputsBarTest, IdsStartAt400AndNeverGoDown)
{
    Open("");
    CUsrInputConfigCtrl& grid = inputs.Grid();
    // The grid is empty, so position 5 is brought back to the end, row 0. The insert at 0 then
    // pushes that input down, which is why id 401 stands above 400.
    grid.InsertUserInput(5);
    grid.InsertUserInput(0);
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.GetUserInput(0)->GetId(), 401);
    EXPECT_EQ(grid.GetUserInput(1)->GetId(), 400);
    EXPECT_EQ(CellText(grid, 1, 0), "Upper/Lower");
    // Inputs just inserted have no name and no limits yet, so the section stays empty.
    EXPECT_EQ(Section(), "<USERINPUTS/>");

    Open(kTwoInputs);
    EXPECT_EQ(grid.RowCount(), 2);
    grid.InsertUserInput(2);
    // The next id is one above the highest in the file: 512 gives 513. Deleting 513 does not free
    // it, and the next input gets 514.
    EXPECT_EQ(grid.GetUserInput(2)->GetId(), 513);
    grid.DeleteUserInput(2);
    grid.InsertUserInput(2);
    EXPECT_EQ(grid.GetUserInput(2)->GetId(), 514);
    // A file with lower ids does not lower the next one.
    Open(kTwoInputs.substr(0, kTwoInputs.find("<INPUT><NAME>CPAP")) + "</USERINPUTS>");
    grid.InsertUserInput(9);
    // The file now holds only id 400, but 514 has been given out in this session, so counting goes
    // on at 515.
    EXPECT_EQ(grid.GetUserInput(1)->GetId(), 515);
}

TEST_F(UserInputsBarTest, NamesAreCheckedAndTheSectionRoundTrips)
{
    Open(kTwoInputs);
    EXPECT_FALSE(inputs.IsModified());
    // Opening and saving without an edit reproduces the text exactly.
    EXPECT_EQ(Section(), kTwoInputs);
    CUsrInputConfigCtrl& grid = inputs.Grid();
    // The notifier reports the edited input's own name as well, yet retyping "CPAP" is accepted,
    // so an input is not compared with itself.
    frameNotifier.userInputs = {"Position", "CPAP"};
    const struct
    {
        const char* typed;
        const char* message;
        const char* name;
    } cases[] = {
        {"F3", "The specified input name already exists!", "CPAP"},
        {"Position", "The specified input name already exists!", "CPAP"},
        {"", "An input name cannot be blank.", "CPAP"},
        {"CPAP", nullptr, "CPAP"},
        {"Mask pressure", nullptr, "Mask pressure"},
    };
    for (const auto& c : cases)
    {
        boxes.boxes.clear();
        // The refused names leave "CPAP" standing; only the last case changes it, and the later
        // steps rely on "Mask pressure".
        TypeIntoCell(grid, 0, 1, c.typed);
        EXPECT_EQ(grid.GetUserInput(1)->GetName(), c.name) << c.typed;
        if (c.message)
        {
            ASSERT_EQ(boxes.boxes.size(), 1u) << c.typed;
            EXPECT_EQ(boxes.boxes[0].text, c.message);
        }
        else
            EXPECT_TRUE(boxes.boxes.empty()) << c.typed;
    }
    EXPECT_TRUE(inputs.IsModified());
    // Retyped to a step input: its rows follow, with no labels until a count is given.
    ChooseInCell(grid, 1, 1, "Step");
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.GetUserInput(1)->GetKind(), CUsrInpSetting::kStep);
    EXPECT_EQ(inputs.ShownInput(), grid.GetUserInput(1));
    // Just the total and initial step rows. Without labels the definition is incomplete, which the
    // save below depends on.
    EXPECT_EQ(inputs.Properties().GetPropertyCount(), 2);

    // Through the whole file and back: the step input without labels is not written, and the person is
    // told so.
    SectionSource sections{{ConfigSection::UserInputs, &inputs}};
    // The writer gets this bar as its only section source, so the one box counted after the write
    // comes from here.
    CConfigFileWriter writer(sections);
    boxes.boxes.clear();
    ASSERT_TRUE(writer.Write(folder + "Again.xml", "TolvanePSG")) << writer.LastError();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "These entries are not complete and will not be saved:\nMask pressure");
    // A finished write clears the flag even though one entry was left out of the file.
    EXPECT_FALSE(inputs.IsModified());
    ASSERT_TRUE(doc.OnOpenDocument(folder + "Again.xml"));
    SettleDocument();
    EXPECT_EQ(grid.RowCount(), 1);
    // What remains is the Position input; the dropped entry left no trace in the file.
    EXPECT_EQ(Section(), kTwoInputs.substr(0, kTwoInputs.find("<INPUT><NAME>CPAP")) + "</USERINPUTS>");
}

// An input that would start outside its limits is saved as it stands, and the person is told which.
TEST_F(UserInputsBarTest, AnInitialValueOutsideTheLimitsIsSavedWithAWarning)
{
    // Both limits count as inside: 30 and 40 pass without a word, 29.99 and 40.01 are reported.
    const struct
    {
        const char* initial;
        bool warned;
    } cases[] = {{"0", true},     {"29.99", true}, {"30", false},
                 {"35.5", false}, {"40", false},   {"40.01", true}};
    for (const auto& c : cases)
    {
        // Failures inside Open() and Section() do not show which case was running, so the value is
        // added to the output.
        SCOPED_TRACE(c.initial);
        const std::string input =
            "<INPUT><NAME>Temp</NAME><ID>400</ID><TYPE>1</TYPE><UPPER>40</UPPER><LOWER>30"
            "</LOWER><UNIT>C</UNIT><INITIALVALUE>" +
            std::string(c.initial) + "</INITIALVALUE></INPUT>";
        Open("<USERINPUTS>" + input + "</USERINPUTS>");
        // Cleared after opening, so the count covers the save alone.
        boxes.boxes.clear();
        // The value is neither clamped nor dropped: the text saved equals the text loaded in
        // warned cases too.
        EXPECT_EQ(Section(), "<USERINPUTS>" + input + "</USERINPUTS>");
        if (c.warned)
        {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(
                boxes.boxes[0].text,
                "These entries start at a value outside their limits; they are saved as they are:\nTemp");
        }
        else
            EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    }
}

TEST_F(UserInputsBarTest, PropertyEditsReachTheSelectedInput)
{
    Open(kTwoInputs);
    // Edits go to the input whose rows are shown, so a row has to be selected first.
    Select(0);
    ASSERT_EQ(inputs.ShownInput(), inputs.Grid().GetUserInput(0));
    PropertyGrid& properties = inputs.Properties();
    ASSERT_EQ(properties.GetPropertyCount(), 4);
    // A step count rebuilds the rows after the posted message.
    PropertyItem* total = properties.GetProperty(0);
    total->SetValue(QStringLiteral("4"));
    // Calls the bar's handler directly, in place of a commit made by typing in the grid.
    inputs.OnPropertyChanged(properties, *total);
    // Two posted messages: the grid's to the bar, the bar's to itself.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Two fixed rows and four labels, up from four rows with two labels.
    EXPECT_EQ(properties.GetPropertyCount(), 6);
    EXPECT_TRUE(inputs.IsModified());
    // The channel list takes every input with its steps.
    CChannelList list;
    inputs.AddChannels(list);
    ASSERT_EQ(list.GetChannelCount(), 2);
    // The list sees the count just edited, not the two steps of the file. Entry 1, the CPAP input,
    // has -1 in place of a sample rate.
    EXPECT_EQ(list.GetStepCount(0), 4);
    EXPECT_EQ(list.GetEntrySampleRate(1), -1);
    EXPECT_FALSE(inputs.IsChannelListChanged());

    // Closing empties the grid and leaves nothing to save.
    doc.Broadcast(DN_CONFIG_CLOSED);
    EXPECT_EQ(inputs.Grid().RowCount(), 0);
    EXPECT_FALSE(inputs.IsModified());
    // The flag was cleared by AddChannels above, so it is the closing that sets it again: the list
    // still holds inputs that are gone.
    EXPECT_TRUE(inputs.IsChannelListChanged());
}

TEST_F(UserInputsBarTest, ScreenOfTheBar)
{
    Open(kTwoInputs);
    Select(1);
    window.resize(360, 520);
    QCoreApplication::processEvents();
    // The picture lands beside the test program for looking at; the test itself checks only that
    // it could be saved.
    ASSERT_TRUE(inputs.grab().save(QCoreApplication::applicationDirPath() + "/user-inputs-bar.png"));
}

// The bar names the first label rows of the analysis's body-position and light inputs (ids 4 and 5 here)
// by what those steps mean; other inputs get plain captions.
TEST_F(UserInputsBarTest, TheBodyPositionAndLightInputsNameTheirSteps)
{
    // Builds a step input with a chosen id and number of labels, so one file can hold special and
    // ordinary inputs side by side.
    const auto step = [](int id, int labels)
    {
        std::string input = "<INPUT><NAME>In" + std::to_string(id) + "</NAME><ID>" + std::to_string(id) +
                            "</ID><TYPE>2</TYPE><STEPS>";
        for (int i = 0; i < labels; ++i)
            input += "<STEP>S" + std::to_string(i) + "</STEP>";
        return input + "</STEPS><INITIALSTEP>0</INITIALSTEP></INPUT>";
    };
    // Each special input has one label more than there are named steps, six against five and three
    // against two, so the last caption shows the plain form.
    Open("<USERINPUTS>" + step(4, 6) + step(5, 3) + step(400, 2) + "</USERINPUTS>");
    const struct
    {
        int row;
        std::vector<std::string> captions;
    } cases[] = {
        {0,
         {"Step 1 Label (Right)", "Step 2 Label (Back)", "Step 3 Label (Left)", "Step 4 Label (Front)",
          "Step 5 Label (Upright)", "Step 6 Label"}},
        {1, {"Step 1 Label (Off)", "Step 2 Label (On)", "Step 3 Label"}},
        {2, {"Step 1 Label", "Step 2 Label"}},
    };
    for (const auto& c : cases)
    {
        Select(c.row);
        PropertyGrid& properties = inputs.Properties();
        std::vector<std::string> captions;
        // Starts at row 2 to skip the total and initial step rows.
        for (int row = 2; row < properties.GetPropertyCount(); ++row)
            captions.push_back(FromQString(properties.GetProperty(row)->GetName()));
        EXPECT_EQ(captions, c.captions) << c.row;
    }
}

// In a short bar the property rows of the selected input take the room they need, as long as the grid
// keeps its header and a few rows in view above them.
TEST_F(UserInputsBarTest, AShortBarShowsEveryPropertyRowOfTheSelectedInput)
{
    Open(kTwoInputs);
    window.resize(400, 280);
    // The new size has to take effect before the selection, since the room for the property rows
    // depends on the height of the bar.
    QCoreApplication::processEvents();
    Select(1); // CPAP, an Upper/Lower input: four rows
    PropertyGrid& properties = inputs.Properties();
    ASSERT_EQ(properties.GetPropertyCount(), 4);
    // If the last row ends inside the viewport, the rows above it do too and no scrolling is
    // needed.
    const QRect last = properties.GetNameRect(properties.GetProperty(3));
    EXPECT_LE(last.bottom(), properties.ListViewport()->height());
    CUsrInputConfigCtrl& grid = inputs.Grid();
    // The property rows must not squeeze the grid below its header and three rows, and the line
    // after checks that the two do not overlap.
    EXPECT_GE(grid.height(), grid.GetHeaderHeight() + 3 * grid.GetRowHeight());
    EXPECT_LE(grid.geometry().bottom(), properties.geometry().top());
    SaveScreenshot(window, "user-inputs-short-bar");
}
