// The live traces and meters through a configuration's life, as a person meets them in the main window: a
// configuration saved, opened from the Open Configuration list or named on the command line, a new one, an
// input at another rate than the device records, an input renamed.
#include "tests/road/LiveRoadFixture.h"

#include "components/interfaces/MontageAccess.h"
#include "components/montage/MontageClasses.h"
#include "editor/MeterConfigBar.h"
#include "platform/Files.h"
#include "platform/com/SafeArray.h"
#include "traces/CtlACTrace.h"
#include "traces/PolyTraceCommonInfo.h"
#include "traces/PolygraphBar.h"
#include "traces/PolygraphControl.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>

namespace
{
constexpr int kInputName = 1;
constexpr int kInputRate = 3;

// The configuration a first start saves, with its default trace layout named.
std::string GoldenWithTraceLayout(const std::string& layout)
{
    std::string text = ReadWholeFile(TOLVANE_GOLDEN_DIR "/amplifier.xml");
    const std::string none = "<POLYGRAPH>None</POLYGRAPH>";
    const std::size_t at = text.find(none);
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? text
                                   : text.replace(at, none.size(), "<POLYGRAPH>" + layout + "</POLYGRAPH>");
}

// A trace layout of one pane of traces and a list of meters, saved through the montage server.
void WriteLayoutWithMeters(const std::string& path, const std::vector<std::string>& traces,
                           const std::vector<std::string>& meters)
{
    ClassRegistry classes;
    ASSERT_TRUE(SUCCEEDED(RegisterMontageClasses(&classes)));
    ComPtr<IQvMontage> montage;
    ASSERT_TRUE(SUCCEEDED(classes.CreateInstance(kMontageProgId, &montage)));
    ComPtr<IQvTracePane> pane;
    ASSERT_TRUE(SUCCEEDED(classes.CreateInstance(kTracePaneProgId, &pane)));
    pane->SetTimebase(30);
    ComPtr<IQvCollection> rows;
    ASSERT_TRUE(SUCCEEDED(pane->GetTraces(rows.Put())));
    for (const std::string& input : traces)
    {
        ComPtr<IQvTrace> trace;
        ASSERT_TRUE(SUCCEEDED(classes.CreateInstance(kTraceProgId, &trace)));
        trace->SetInputName(input);
        ASSERT_TRUE(SUCCEEDED(rows->Add(trace.Get())));
    }
    ComPtr<IQvCollection> panes;
    ASSERT_TRUE(SUCCEEDED(montage->GetTracePanes(panes.Put())));
    ASSERT_TRUE(SUCCEEDED(panes->Add(pane.Get())));
    ComPtr<IQvMeterBar> meterBar;
    ASSERT_TRUE(SUCCEEDED(montage->GetMeterBar(meterBar.Put())));
    SafeArray* names = SafeArray::CreateVector(VT_BSTR, 0, static_cast<unsigned long>(meters.size()));
    for (std::size_t i = 0; i < meters.size(); ++i)
        ASSERT_TRUE(SUCCEEDED(names->PutElement({static_cast<long>(i)}, &meters[i])));
    ASSERT_TRUE(SUCCEEDED(meterBar->SetMeters(names)));
    SafeArray::Destroy(names);
    ASSERT_TRUE(SUCCEEDED(montage->Save(path)));
}

// The choice of a list cell that starts with the text.
std::string ChoiceStartingWith(CALXGridCtrl& grid, int column, int row, const std::string& text)
{
    for (const std::string& item : ListItems(grid, column, row))
        if (item.starts_with(text))
            return item;
    ADD_FAILURE() << "no \"" << text << "\" to choose in column " << column << ", row " << row;
    return {};
}

class LiveDataRoadTest : public LiveRoadTest
{
protected:
    CPolygraphBar& Pane(int pane)
    {
        auto* bar = dynamic_cast<CTracePaneBar*>(frame->TracePane(pane));
        EXPECT_NE(bar, nullptr);
        return *bar->Form();
    }
};
} // namespace

TOLVANE_THREADED_SUITE(LiveDataRoadTest);

TEST_F(LiveDataRoadTest, TheTracesKeepMovingThroughSaveOpenAndNew)
{
    StartWithTraces();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(TracesMoveOn("first-start"));

    // Saved without an edit, the configuration is the one a first start always writes.
    SaveAs("Same");
    EXPECT_EQ(ReadWholeFile(GetConfigurationPath() + "Same.xml"),
              ReadWholeFile(TOLVANE_GOLDEN_DIR "/amplifier.xml"));
    EXPECT_TRUE(TracesMoveOn("after-save"));

    // Opened from the list: the configuration holds the capabilities' first choices, which are what the
    // device records with from its start, so there is nothing to tell.
    OpenFromList("Same.xml");
    EXPECT_EQ(document->GetConfigurationPath(), GetConfigurationPath() + "Same.xml");
    EXPECT_TRUE(TracesMoveOn("after-open"));
    EXPECT_EQ(StatusText(), "Ready");

    // A new configuration for the same device: a new connection, the default layout again, still moving.
    boxes.dialogAnswer = [](QDialog& shown)
    {
        if (!dynamic_cast<CSelectDeviceDlg*>(&shown))
            return IDCANCEL;
        static_cast<QPushButton*>(static_cast<CSelectDeviceDlg&>(shown).GetDlgItem(IDOK))->click();
        return shown.result();
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_NEW_CONFIGURATION));
    boxes.dialogAnswer = nullptr;
    ASSERT_TRUE(ProcessEventsUntil(
        [this] { return document->GetState() == CNyxarDoc::kStateConfigured && EveryTraceHasSamples(); },
        20000));
    EXPECT_EQ(document->GetConfigurationPath(), "");
    EXPECT_TRUE(TracesMoveOn("after-new"));
    EXPECT_EQ(StatusText(), "Ready");
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
}

// A rate raised in the Physical Inputs page and saved reaches the device when the configuration is opened:
// the input's trace moves at the new rate, and nothing on the status bar speaks of rates.
TEST_F(LiveDataRoadTest, AnInputRaisedInTheEditorReachesTheDeviceAndItsTraceMovesAtTheNewRate)
{
    StartWithTraces();
    ASSERT_FALSE(HasFatalFailure());
    CPhysInputCtrl& inputs = Inputs().Grid();
    ASSERT_EQ(CellText(inputs, kInputName, 0), "F3");
    ChooseInCell(inputs, kInputRate, 0, ChoiceStartingWith(inputs, kInputRate, 0, "500"));
    SaveAs("Fast");
    OpenFromList("Fast.xml");
    ASSERT_EQ(CellText(inputs, kInputRate, 0), ChoiceStartingWith(inputs, kInputRate, 0, "500"));

    EXPECT_TRUE(ProcessEventsUntil([this] { return view->GetPaneList(0)->GetAt(0)->m_nSamplesPerBlock == 500 / blocksPerSecond; }, 20000))
        << view->GetPaneList(0)->GetAt(0)->m_nSamplesPerBlock;
    EXPECT_TRUE(TracesMoveOn("input-at-a-raised-rate"));
    float low = 0;
    float high = 0;
    ASSERT_TRUE(display->GetTraceMinMax(view->GetPaneList(0)->GetAt(0)->m_nTraceHandle, 1, &low, &high));
    EXPECT_LT(low, high);
    EXPECT_THAT(StatusText(), ::testing::Not(::testing::HasSubstr("configured 500/s")));
}

namespace
{
class MeterLoadTest : public LiveDataRoadTest, public ::testing::WithParamInterface<bool>
{
};

TOLVANE_THREADED_SUITE(MeterLoadTest);

// The oximeter's meter reads a saturation whether the configuration was named on the command line or chosen
// from the Open Configuration list: its meter follows the frames of every load.
TEST_P(MeterLoadTest, TheSpO2MeterReadsTheSaturation)
{
    const bool commandLine = GetParam();
    std::filesystem::create_directories(GetConfigurationPath());
    WriteLayoutWithMeters(GetConfigurationPath() + "Oxi.pol.xml", {"SpO2", "Pulse"}, {"SpO2"});
    ASSERT_FALSE(HasFatalFailure());
    const std::string path = GetConfigurationPath() + "Oxi.xml";
    ASSERT_TRUE(WriteFileAtomic(path, GoldenWithTraceLayout("Oxi")));
    if (commandLine)
        StartWithTraces({path});
    else
    {
        StartWithTraces();
        ASSERT_FALSE(HasFatalFailure());
        OpenFromList("Oxi.xml");
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(document->GetTraceLayoutPath(), GetConfigurationPath() + "Oxi.pol.xml");
    ASSERT_TRUE(ProcessEventsUntil([this] { return Meters().Control()->Meters().size() == 1; }, 20000));
    const auto reads = [this]
    {
        const std::string text = Meters().Control()->Meters().at(0).text;
        return text.size() > 2 && text[0] == '9' && text.ends_with(" %");
    };
    EXPECT_TRUE(ProcessEventsUntil(reads, 20000))
        << "the meter reads \"" << Meters().Control()->Meters().at(0).text << "\"";
    EXPECT_THAT(Meters().Control()->Meters().at(0).text, ::testing::MatchesRegex("9[0-9][.,][0-9] %"));
    EXPECT_TRUE(TracesMoveOn(commandLine ? "meter-command-line" : "meter-opened"));
}

INSTANTIATE_TEST_SUITE_P(Loads, MeterLoadTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "NamedOnTheCommandLine" : "OpenedFromTheList"; });
} // namespace

TEST_F(LiveDataRoadTest, ARenamedInputKeepsItsTraceRowSignalAndMeterInTheSavedLayout)
{
    StartWithTraces();
    ASSERT_FALSE(HasFatalFailure());
    // A meter on the oximeter, as the meters bar adds one.
    CMeterConfigControl& meterGrid = dynamic_cast<CMeterConfigBar&>(*frame->Bar(BarSlot::MeterConfig)).Grid();
    meterGrid.SetContextRow(0);
    meterGrid.OnCommand(CMeterConfigControl::ID_INSERT_METER);
    ChooseInCell(meterGrid, 0, 0, "SpO2");
    FlushPosted();
    ASSERT_EQ(meterGrid.Meters().size(), 1u);
    ASSERT_EQ(meterGrid.Meters()[0].name, "SpO2");
    ASSERT_NE(document->GetMeterBar(), nullptr);
    ASSERT_EQ(Meters().Meters().size(), 1u);
    ASSERT_EQ(Pane(0).GetRow(0)->GetInputName(), "F3");
    CPhysInputCtrl& inputs = Inputs().Grid();
    const int spo2 = 22;
    ASSERT_EQ(CellText(inputs, kInputName, spo2), "SpO2");

    TypeIntoCell(inputs, kInputName, 0, "Fp1");
    TypeIntoCell(inputs, kInputName, spo2, "Saturation");
    FlushPosted();
    // The row, its trace on the display and the meter follow the inputs under their new names.
    EXPECT_EQ(Pane(0).GetRow(0)->GetInputName(), "Fp1");
    const CTraceHelper& buffer = *view->GetPaneList(0)->GetAt(0);
    const auto* trace = dynamic_cast<const CCtlACTrace*>(display->GetTrace(buffer.m_nTraceHandle));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->GetName().toStdString(), "Fp1");
    EXPECT_GT(buffer.m_nSamplesPerBlock, 0);
    ASSERT_EQ(meterGrid.Meters().size(), 1u);
    EXPECT_EQ(meterGrid.Meters()[0].name, "Saturation");
    ASSERT_EQ(Meters().Meters().size(), 1u);
    EXPECT_EQ(Meters().Meters()[0]->m_name, "Saturation");
    EXPECT_TRUE(ProcessEventsUntil(
        [this] { return Meters().Control()->Meters().at(0).text.starts_with("9"); }, 20000));
    EXPECT_TRUE(TracesMoveOn("input-renamed"));

    SaveWithTraceLayout("Renamed");
    const std::string layout = ReadWholeFile(GetConfigurationPath() + "Renamed.pol.xml");
    ASSERT_FALSE(layout.empty());
    for (const char* name : {">Fp1<", ">Saturation<"})
        EXPECT_NE(layout.find(name), std::string::npos) << name << "\n" << layout;
    for (const char* name : {">F3<", ">SpO2<"})
        EXPECT_EQ(layout.find(name), std::string::npos) << name << "\n" << layout;

    // Opened again with its layout chosen in the toolbar, the row shows the input with its signal.
    OpenFromList("Renamed.xml");
    frame->LoadTraceLayoutByName("Renamed");
    FlushPosted();
    ASSERT_EQ(document->GetTraceLayoutPath(), GetConfigurationPath() + "Renamed.pol.xml");
    EXPECT_EQ(Pane(0).GetRow(0)->GetInputName(), "Fp1");
    ASSERT_TRUE(ProcessEventsUntil([this] { return EveryTraceHasSamples(); }, 20000));
    const auto* reopened =
        dynamic_cast<const CCtlACTrace*>(display->GetTrace(view->GetPaneList(0)->GetAt(0)->m_nTraceHandle));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetName().toStdString(), "Fp1");
    ASSERT_EQ(Meters().Meters().size(), 1u);
    EXPECT_EQ(Meters().Meters()[0]->m_name, "Saturation");
    EXPECT_TRUE(TracesMoveOn("renamed-input-reopened"));
}
