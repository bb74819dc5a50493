// The meter control, the meters bar and the meter display bar.
#include "components/meter/MeterControl.h"
#include "components/montage/MontageClasses.h"
#include "editor/MeterConfigBar.h"
#include "editor/MeterDisplayBar.h"
#include "editor/MeterFont.h"
#include "foundation/AppRegistry.h"
#include "foundation/SettingsAccessors.h"
#include "platform/com/SafeArray.h"
#include "recording/ChannelList.h"
#include "recording/DataThread.h"
#include "recording/DataThreadNotify.h"
#include "recording/DeviceEvents.h"
#include "recording/RecordingConfig.h"
#include "res/BroadcastCodes.h"
#include "shell/SharedChannelList.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/shell/FrameTestSupport.h"
#include "tests/testmain/ThreadedSuites.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <gmock/gmock.h>
#include <set>

namespace
{
// A physical channel, an Upper/Lower user input, a Step user input, and a plain signal no meter shows.
class MeterChannels : public IChannelListContributor
{
public:
    void AddChannels(CChannelList& list) override
    {
        list.AddChannel(22, "SpO2", 50, 1, 100, 100, 50, "%", "", 0, 0);
        list.AddChannel(0, "Fp1", 200, 0, 0.0005f, 0, 0, "V", "EEG", 0, 0);
        list.AddChannel(40, "CPAP", -1, 1, 20, 20, 0, "cmH2O", "", 1, 0);
        SChannelListEntry* mask = list.AddChannel(41, "Mask", -1, 2, 0, 0, 0, "", "", 1, 0);
        mask->AddStep("Nasal");
        mask->AddStep("Full face");
        changed = false;
    }
    bool IsChannelListChanged() override { return changed; }
    bool changed = true;
};

ComPtr<IQvMeterBar> MeterList(ClassRegistry& registry, const std::vector<std::string>& names)
{
    ComPtr<IQvMeterBar> meterBar;
    EXPECT_TRUE(SUCCEEDED(registry.CreateInstance(kMeterBarProgId, &meterBar)));
    SafeArray* array = SafeArray::CreateVector(VT_BSTR, 0, static_cast<unsigned long>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(SUCCEEDED(array->PutElement({static_cast<long>(i)}, &names[i])));
    EXPECT_TRUE(SUCCEEDED(meterBar->SetMeters(array)));
    SafeArray::Destroy(array);
    return meterBar;
}

QColor Probe(const QImage& image, const QRect& rect, int dy)
{
    return image.pixelColor(rect.center().x(), rect.top() + dy);
}
} // namespace

TOLVANE_THREADED_SUITE(MeterFontTest);

TEST(MeterFontTest, RecordRoundTripsThroughTheStoreAndGivesTheControlFont)
{
    SMeterFont font;
    font.height = -20;
    font.weight = 700;
    font.italic = 1;
    font.faceName = u"DejaVu Sans";
    ASSERT_TRUE(WriteMeterFont(font));
    const SMeterFont read = ReadMeterFont();
    EXPECT_EQ(read.ToBytes(), font.ToBytes());
    EXPECT_EQ(read.faceName, u"DejaVu Sans");
    EXPECT_DOUBLE_EQ(read.ToControlFont().pointSizeF(), 13.824);
    EXPECT_TRUE(read.ToControlFont().bold());
    EXPECT_TRUE(read.ToControlFont().italic());

    // A record of another length gives the default.
    CAppRegistry store(true, kSettingsCompany, "Nyxar\\3.0");
    const std::uint8_t shortRecord[60] = {};
    ASSERT_TRUE(store.WriteBinary("Settings", "MeterFont", shortRecord, sizeof shortRecord));
    const SMeterFont fallback = ReadMeterFont();
    EXPECT_EQ(fallback.height, -11);
    EXPECT_EQ(fallback.faceName, u"MS Sans Serif");
    EXPECT_DOUBLE_EQ(fallback.ToControlFont().pointSizeF(), 7.6032);
    SMeterFont semibold;
    semibold.weight = 600;
    EXPECT_FALSE(semibold.ToControlFont().bold());
}

TEST(MeterNumberTextTest, DecimalsFollowTheSizeOfTheValue)
{
    NumberLocale comma;
    comma.m_decimalSeparator = ",";
    const struct
    {
        double value;
        const char* text;
    } cases[] = {{0.0, "0 %"}, {123.4, "123 %"}, {-150, "-150 %"}, {12.34, "12,3 %"},
                 {5.678, "5,68 %"}, {0.1234, "0,123 %"}, {-0.5, "-0,500 %"}};
    for (const auto& c : cases)
        EXPECT_EQ(MeterNumberText(c.value, "%", comma), c.text) << c.value;
}

// A meter's value is held within its limits; only both limits at -1 mean "no limits".
TEST(MeterHelperTest, ClampValueHoldsTheValueWithinTheLimits)
{
    struct Case
    {
        float lower, upper, value, shown;
    };
    const Case cases[] = {{-1, -1, 250, 250}, {-1, -1, -7, -7}, {0, 20, 25, 20}, {0, 20, -3, 0},
                          {0, 20, 8.5f, 8.5f}, {-1, 5, -4, -1}, {-1, 5, 9, 5}};
    for (const Case& c : cases)
    {
        CMeterHelper meter("CPAP", "cmH2O", 1, 400, true);
        meter.m_lower = c.lower;
        meter.m_upper = c.upper;
        EXPECT_EQ(meter.ClampValue(c.value), c.shown) << c.lower << ".." << c.upper << " " << c.value;
    }
}

TEST(MeterControlTest, PaintsValueAndStepMetersAndTakesItsDispatchCalls)
{
    CMeterControl control;
    control.resize(400, 120);
    Variant handle;
    ASSERT_EQ(InvokeMethod(&control, DISPID_METER_ADD_VALUE, {Variant("CPAP"), Variant("cmH2O"), Variant(0.0f)}, &handle),
              S_OK);
    const std::int32_t value = handle.ToInt32();
    SafeArray* labels = SafeArray::CreateVector(VT_BSTR, 0, 3);
    const std::string names[] = {"Nasal", "Full face", "Oral"};
    for (long i = 0; i < 3; ++i)
        labels->PutElement({i}, &names[i]);
    ASSERT_EQ(InvokeMethod(&control, DISPID_METER_ADD_STEP, {Variant("Mask"), Variant(std::int32_t(1)), Variant::Array(labels)},
                           &handle),
              S_OK);
    const std::int32_t step = handle.ToInt32();
    EXPECT_EQ(InvokeMethod(&control, DISPID_METER_SET_TEXT, {Variant(value), Variant("8.50 cmH2O")}), S_OK);
    EXPECT_EQ(InvokeMethod(&control, DISPID_METER_SET_TEXT, {Variant(std::int32_t(99)), Variant("x")}), E_INVALIDARG);
    ASSERT_EQ(control.Meters().size(), 2u);
    EXPECT_EQ(control.Meters()[1].text, "Full face");

    QImage image(control.size(), QImage::Format_RGB32);
    {
        QPainter painter(&image);
        control.Paint(painter, image.size());
    }
    image.save(QStringLiteral(TOLVANE_SCREENSHOT_DIR "/meter-control.png"));
    const int line = QFontMetrics(control.font()).height();
    // The step meter lights its current label, the second, and only that one.
    const QRect stepTile = control.MeterRect(step);
    EXPECT_EQ(Probe(image, stepTile, 3 + line + line + line / 2 + 1), QColor(40, 170, 80));
    EXPECT_NE(Probe(image, stepTile, 3 + line + line / 2 + 1), QColor(40, 170, 80));
    // The value meter draws its text in green on its dark face.
    const QRect valueTile = control.MeterRect(value);
    bool textDrawn = false;
    for (int x = valueTile.left() + 4; x < valueTile.right() - 4 && !textDrawn; ++x)
        for (int y = valueTile.top() + line + 4; y < valueTile.bottom() - line && !textDrawn; ++y)
            textDrawn = image.pixelColor(x, y).green() > 150 && image.pixelColor(x, y).red() < 200;
    EXPECT_TRUE(textDrawn);

    EXPECT_EQ(InvokeMethod(&control, DISPID_METER_REMOVE, {Variant(value)}), S_OK);
    EXPECT_EQ(control.Meters().size(), 1u);
    EXPECT_TRUE(control.MeterRect(value).isEmpty());
}

namespace
{
class MetersBarTest : public DocumentTest
{
protected:
    MetersBarTest()
    {
        frame.channels.SetContributors({&inputs, nullptr, nullptr, nullptr});
        frame.bars = {&config, &display};
        frame.RegisterBarNotifiers();
        EXPECT_TRUE(config.Create(&window));
        EXPECT_TRUE(display.Create(&window));
        window.addDockWidget(Qt::LeftDockWidgetArea, &config);
        window.addDockWidget(Qt::BottomDockWidgetArea, &display);
        window.resize(700, 400);
        window.show();
        config.Notify(&doc, DN_CONFIG_LOADED, 0);
        display.Notify(&doc, DN_CONFIG_LOADED, 0);
    }
    ~MetersBarTest() override
    {
        frame.bars.clear();
        doc.RemoveNotifier(&config);
        doc.RemoveNotifier(&display);
        window.removeDockWidget(&config);
        window.removeDockWidget(&display);
        config.setParent(nullptr);
        display.setParent(nullptr);
    }

    MeterChannels inputs;
    QMainWindow window;
    CMeterConfigBar config{901, "Meters", {300, 200}, registry};
    CMeterDisplayBar display{241, "Meters", {}};
};
} // namespace

TOLVANE_THREADED_SUITE(MetersBarTest);

TEST_F(MetersBarTest, ListLoadsShowsUnresolvedNamesAndIsRepublishedOnEdit)
{
    const ComPtr<IQvMeterBar> layout = MeterList(registry, {"SpO2", "Gone", "CPAP", "Mask", "Fp1"});
    config.Grid().LoadFromMeterBar(layout.Get());
    CMeterConfigControl& grid = config.Grid();
    ASSERT_EQ(grid.Meters().size(), 5u);
    EXPECT_TRUE(grid.Meters()[0].resolved);
    EXPECT_FALSE(grid.Meters()[1].resolved);
    EXPECT_EQ(grid.GetCellColours(0, 1)->m_cellText, MakeColourRef(196, 32, 32));
    EXPECT_NE(grid.GetCellColours(0, 0)->m_cellText, MakeColourRef(196, 32, 32));
    EXPECT_EQ(grid.Meters()[2].channelIndex, 1); // among SpO2, CPAP, Mask
    EXPECT_FALSE(grid.Meters()[4].resolved);     // a plain signal is not offered
    EXPECT_FALSE(config.IsModified());

    // The display: a plain, a value and a step meter; the names it does not know get none.
    display.BuildMeters(layout.Get());
    ASSERT_EQ(display.Meters().size(), 3u);
    EXPECT_EQ(display.Meters()[0]->m_displayKind, CMeterHelper::kPlain);
    EXPECT_EQ(display.Meters()[1]->m_displayKind, CMeterHelper::kValue);
    EXPECT_EQ(display.Meters()[1]->m_unit, "cmH2O");
    EXPECT_EQ(display.Meters()[2]->m_displayKind, CMeterHelper::kStep);
    ASSERT_EQ(display.Control()->Meters().size(), 3u);
    EXPECT_EQ(display.Control()->Meters()[2].labels, (std::vector<std::string>{"Nasal", "Full face"}));
    EXPECT_EQ(display.Control()->Meters()[2].text, "Nasal");

    // Without a configuration no meter knows its channel's place in a frame: a frame notice shows nothing.
    display.Notify(&doc, DN_METER_FRAME_VALUES, 0);
    EXPECT_EQ(display.Control()->Meters()[0].text, "");
    SaveScreenshot(window, "meters-bars");

    // An empty row between names: only the names go to the layout. A deletion republishes at once.
    grid.SetContextRow(1);
    grid.OnCommand(CMeterConfigControl::ID_INSERT_METER);
    EXPECT_TRUE(config.IsModified());
    const ComPtr<IQvMeterBar> saved = MeterList(registry, {});
    config.FillMeterBar(saved.Get());
    EXPECT_EQ(GetMeterNames(saved.Get()), (std::vector<std::string>{"SpO2", "Gone", "CPAP", "Mask", "Fp1"}));
    EXPECT_FALSE(config.IsModified());
    grid.SetContextRow(2);
    grid.OnCommand(CMeterConfigControl::ID_DELETE_METER);
    QCoreApplication::processEvents();
    EXPECT_EQ(GetMeterNames(doc.GetMeterBar().Get()), (std::vector<std::string>{"SpO2", "CPAP", "Mask", "Fp1"}));
    EXPECT_EQ(display.Meters().size(), 3u);

    // Nothing but empty rows: the layout's list is not touched.
    const ComPtr<IQvMeterBar> untouched = MeterList(registry, {"kept"});
    config.Grid().Clear();
    grid.SetContextRow(0);
    grid.OnCommand(CMeterConfigControl::ID_INSERT_METER);
    config.FillMeterBar(untouched.Get());
    EXPECT_EQ(GetMeterNames(untouched.Get()), std::vector<std::string>{"kept"});

    display.Notify(&doc, DN_CONFIG_CLOSED, 0);
    EXPECT_TRUE(display.Meters().empty());
    EXPECT_TRUE(display.Control()->Meters().empty());
}

TEST_F(MetersBarTest, ARenamedInputsMetersTakeItsNewNameAndEditAFiledLayoutOnly)
{
    struct Case
    {
        const char* what;
        std::string previous;
        bool layoutFile;
        std::vector<std::string> names;
        bool modified;
    };
    const Case cases[] = {
        {"a meter's input, layout with a file", "CPAP", true, {"SpO2", "Mask pressure", "CPAP2"}, true},
        {"a meter's input, layout from the configuration",
         "CPAP",
         false,
         {"SpO2", "Mask pressure", "CPAP2"},
         false},
        {"no meter's input", "Mask", true, {"SpO2", "CPAP", "CPAP2"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        config.Grid().LoadFromMeterBar(MeterList(registry, {"SpO2", "CPAP", "CPAP2"}).Get());
        doc.SetTraceLayoutName(c.layoutFile ? "Night" : "", false);
        doc.NotifyInputRenamed(c.previous, "Mask pressure");
        QCoreApplication::processEvents();
        std::vector<std::string> names;
        for (const CMeterConfigControl::CMeterInfo& meter : config.Grid().Meters())
            names.push_back(meter.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(config.IsModified(), c.modified);
    }
}

TEST_F(MetersBarTest, ANewMeterTakesTheFirstInputOfTheList)
{
    const ComPtr<IQvMeterBar> layout = MeterList(registry, {"CPAP"});
    CMeterConfigControl& grid = config.Grid();
    grid.LoadFromMeterBar(layout.Get());
    grid.SetContextRow(1);
    grid.OnCommand(CMeterConfigControl::ID_INSERT_METER);
    ASSERT_EQ(grid.Meters().size(), 2u);
    // Chosen as a person does, in the list open on the new row.
    ASSERT_TRUE(grid.SetCurrentDataCell(0, 1));
    auto* list = dynamic_cast<CALXComboBoxCtrl*>(grid.GetCurrentCellCtrl());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->itemText(0).toStdString(), "SpO2");
    list->setCurrentIndex(0);
    emit list->activated(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.Meters()[1].name, "SpO2");
    EXPECT_EQ(CellText(grid, 0, 1), "SpO2");
}

// The font dialog of the meters offers no effects and no script, which the meter would drop; a font
// chosen comes back without them whatever the dialog gave.
TEST_F(MetersBarTest, TheMeterFontDialogOffersOnlyWhatTheMeterDraws)
{
    const auto shown = [](const FontDialogChoices& choices)
    {
        QFontDialog dialog;
        dialog.setOption(QFontDialog::DontUseNativeDialog);
        ApplyFontDialogChoices(dialog, choices);
        int effects = 0;
        for (const QCheckBox* box : dialog.findChildren<QCheckBox*>())
            effects += box->isVisibleTo(&dialog);
        int scripts = 0;
        for (const QComboBox* list : dialog.findChildren<QComboBox*>())
            scripts += list->isVisibleTo(&dialog);
        return std::pair{effects, scripts};
    };
    EXPECT_EQ(shown({}), std::pair(2, 1)); // strike-out, underline, script
    EXPECT_EQ(shown(CMeterConfigControl::MeterFontChoices()), std::pair(0, 0));

    QFont underlined(QStringLiteral("DejaVu Sans"));
    underlined.setPointSizeF(9);
    underlined.setUnderline(true);
    underlined.setStrikeOut(true);
    ScopedFontDialog answer([&](QWidget*, const QFont&) { return std::optional<QFont>(underlined); });
    config.Grid().OnCommand(CMeterConfigControl::ID_METER_FONT);
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadMeterFont().underline, 0);
    EXPECT_EQ(ReadMeterFont().strikeOut, 0);
    EXPECT_EQ(ReadMeterFont().height, -13);
}

TEST_F(MetersBarTest, FontChangeIsStoredAndApplied)
{
    EXPECT_TRUE(display.IsFontApplied());
    QFont chosen(QStringLiteral("DejaVu Sans"));
    chosen.setPointSizeF(13.824);
    chosen.setBold(true);
    config.Grid().ApplyChosenFont(chosen);
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadMeterFont().height, -20);
    EXPECT_DOUBLE_EQ(display.Control()->font().pointSizeF(), 13.824);
    EXPECT_TRUE(display.Control()->font().bold());
}

namespace
{
// The real document, data thread and simulated amplifier (on the test's clock) with the meter display
// registered as a bar: a configuration with two user inputs, and a meter list of amplifier inputs and
// those user inputs.
class MetersLiveTest : public DocumentTest
{
protected:
    static constexpr std::int32_t kCpapId = 600;
    static constexpr std::int32_t kMaskId = 601;
    static constexpr std::int32_t kIndexId = 700; // an asynchronous channel a plug-in computes once a second

    MetersLiveTest()
    {
        frame.channels.SetContributors({&channels, nullptr, nullptr, nullptr});
        frame.bars = {&bar, &display};
        EXPECT_TRUE(display.Create(&window));
        window.addDockWidget(Qt::BottomDockWidgetArea, &display);
        window.resize(640, 160);
        window.show();
        display.SetNumberLocale(NumberLocale{});
    }
    ~MetersLiveTest() override
    {
        frame.bars.clear();
        doc.RemoveNotifier(&display);
        window.removeDockWidget(&display);
        display.setParent(nullptr);
    }

    // Opens the configuration and publishes the meter list.
    // A configuration of the amplifier's inputs with their units, as the physical-inputs bar writes them, and
    // the two user inputs; SpO2 at the rate given.
    static std::string Configuration(int spo2Rate)
    {
        std::string channels = SimInputsXml();
        for (const SimInputSpec& input : PsgDeviceModel().inputs)
        {
            const std::string name = "<NAME>" + input.name + "</NAME>";
            if (const std::size_t at = channels.find(name); at != std::string::npos && !input.unit.empty())
                channels.insert(at + name.size(), "<UNIT>" + input.unit + "</UNIT>");
        }
        const std::string spo2 = "<SAMPLERATE>10</SAMPLERATE><NAME>SpO2</NAME>";
        if (const std::size_t at = channels.find(spo2); at != std::string::npos)
            channels.replace(at, spo2.size(),
                             "<SAMPLERATE>" + std::to_string(spo2Rate) + "</SAMPLERATE><NAME>SpO2</NAME>");
        return "<?xml version=\"1.0\"?><TOLVANE><DEVICE><ID>TolvanePSG</ID>" + channels +
               "</DEVICE><DERIVED_CHANNELS><DERIVED><NAME>Flow index</NAME><ID>" + std::to_string(kIndexId) +
               "</ID><TYPE>1</TYPE><UNIT>%</UNIT><SAMPLERATE>1</SAMPLERATE><ASYNCHRONOUS>Yes</ASYNCHRONOUS>"
               "</DERIVED></DERIVED_CHANNELS><USERINPUTS><INPUT><NAME>CPAP</NAME><ID>" +
               std::to_string(kCpapId) +
               "</ID><TYPE>1</TYPE><UPPER>20</UPPER><LOWER>0</LOWER><UNIT>cmH2O</UNIT>"
               "<INITIALVALUE>4.5</INITIALVALUE></INPUT><INPUT><NAME>Mask</NAME><ID>" +
               std::to_string(kMaskId) +
               "</ID><TYPE>2</TYPE><STEPS><STEP>Nasal</STEP><STEP>Full face</STEP><STEP>Oral</STEP></STEPS>"
               "<INITIALSTEP>1</INITIALSTEP></INPUT></USERINPUTS></TOLVANE>";
    }

    // Opens the configuration and publishes the meter list.
    void Start()
    {
        const std::string text = Configuration(10);
        ASSERT_TRUE(doc.OnOpenDocument(Write("Meters.xml", text)));
        SettleDocument();
        PumpDocument();
        // The amplifier asks for the connection's configuration, user inputs and all.
        Device().Sim().RaiseEvent(DEVEVT_RELOAD_CONFIG, 0);
        PumpDocument();
        ASSERT_NE(doc.GetConfiguration(), nullptr);
        blocksPerSecond = doc.GetConfiguration()->GetBlocksPerSecond();
        ASSERT_GT(blocksPerSecond, 0);
        channels.Changed();
        doc.GetChannelList(); // the configuration bars rebuild the shared list as they load
        doc.SetMeterBar(
            MeterList(registry, {"SpO2", "Pulse", "Position", "CPAP", "Mask", "Flow index"}).Get());
        ASSERT_EQ(display.Meters().size(), 6u);
    }

    // Data time moves one block at a time; each block's notice reaches the document.
    void RunBlocks(int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            clock->Advance(1000 / blocksPerSecond);
            PumpDocument();
        }
    }

    const CMeterControl::SMeter& Shown(std::size_t meter) const
    {
        return display.Control()->Meters().at(meter);
    }

    // The text a frame meter must show for the document's current frame.
    std::string Expected(std::size_t meter) const
    {
        const CMeterHelper& helper = *display.Meters().at(meter);
        const SDataFrame* frame = doc.GetCurrentFrame();
        return helper.ValueText(
            std::bit_cast<float>(frame->Data()[static_cast<std::size_t>(helper.m_frameSlot)]),
            NumberLocale{});
    }

    std::size_t FrameNotices() const { return std::count(log.begin(), log.end(), "DN:27"); }

    ConfigurationChannels channels{doc};
    QMainWindow window;
    CMeterDisplayBar display{241, "Meters", {}};
    int blocksPerSecond = 0;
};
} // namespace

TOLVANE_THREADED_SUITE(MetersLiveTest);

TEST_F(MetersLiveTest, FrameValuesReachThePlainMetersAFewTimesASecond)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // Channels of the amplifier get plain meters that read their words of a frame; the user inputs get a
    // value and a step meter fed by their points, starting at their initial value and step.
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(display.Meters()[i]->m_displayKind, CMeterHelper::kPlain) << i;
        EXPECT_EQ(display.Meters()[i]->m_sourceKind, CMeterHelper::kFrame) << i;
        EXPECT_GT(display.Meters()[i]->m_frameSlot, 0) << i;
    }
    EXPECT_EQ(display.Meters()[3]->m_displayKind, CMeterHelper::kValue);
    EXPECT_EQ(display.Meters()[3]->m_sourceKind, CMeterHelper::kDiscrete);
    EXPECT_EQ(display.Meters()[4]->m_displayKind, CMeterHelper::kStep);
    EXPECT_EQ(display.Meters()[4]->m_sourceKind, CMeterHelper::kDiscrete);
    EXPECT_EQ(Shown(3).text, "4.5");
    EXPECT_EQ(Shown(4).text, "Full face");

    log.clear();
    std::set<std::string> pulses;
    const int seconds = 4;
    for (int block = 0; block < seconds * blocksPerSecond; ++block)
    {
        RunBlocks(1);
        pulses.insert(Shown(1).text);
    }
    // Paced by data time: a few notices a second, not one per block.
    const int interval = std::max(1, blocksPerSecond / CNyxarDoc::kMeterUpdatesPerSecond);
    EXPECT_NEAR(static_cast<double>(FrameNotices()), seconds * blocksPerSecond / interval, 1.0);
    EXPECT_LT(FrameNotices(), static_cast<std::size_t>(seconds * blocksPerSecond));

    // At a notice the plain meters show the newest frame's values in their units: a number for SpO2 and
    // the pulse, the step's name for the position. The pulse moves.
    const std::size_t notices = FrameNotices();
    for (int i = 0; i < blocksPerSecond && FrameNotices() == notices; ++i)
        RunBlocks(1);
    ASSERT_NE(doc.GetCurrentFrame(), nullptr);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Shown(i).text, Expected(i)) << i;
    EXPECT_THAT(Shown(0).text, ::testing::MatchesRegex("9[0-9]\\.[0-9] %"));
    EXPECT_THAT(Shown(1).text, ::testing::EndsWith(" bpm"));
    EXPECT_GT(pulses.size(), 2u);
    EXPECT_EQ(Shown(2).text, "Supine");

    // Points entered for the user inputs reach their meters at once, whatever the frames do.
    doc.GetDataThread()->AddUserInputPoint(kCpapId, 8.5);
    doc.GetDataThread()->AddUserInputPoint(kMaskId, 2);
    SettleDocument();
    EXPECT_EQ(Shown(3).text, "8.50 cmH2O");
    EXPECT_EQ(Shown(4).text, "Oral");
    EXPECT_EQ(std::count(log.begin(), log.end(), "DN:29"), 2);
    doc.GetDataThread()->AddUserInputPoint(kCpapId, 12.34);
    SettleDocument();
    EXPECT_EQ(Shown(3).text, "12.3 cmH2O");
    SaveScreenshot(window, "meters-live");

    doc.CloseConfiguration();
    EXPECT_TRUE(display.Meters().empty());
    EXPECT_TRUE(display.Control()->Meters().empty());
}

TEST_F(MetersLiveTest, AConfigurationThatSamplesFasterMovesTheMetersWithTheDevicesFrames)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    RunBlocks(blocksPerSecond);
    ASSERT_NE(doc.GetCurrentFrame(), nullptr);
    const std::int32_t pulseSlot = display.Meters()[1]->m_frameSlot;

    // Another configuration samples SpO2 five times as fast. Opening it gives the amplifier that rate, so
    // the pulse's words move along in its frames, and the meters follow them.
    ASSERT_TRUE(doc.OnOpenDocument(Write("Faster.xml", Configuration(50))));
    SettleDocument();
    PumpDocument();
    ComPtr<IQvDeviceChannel> spo2;
    ASSERT_TRUE(SUCCEEDED(Device().Sim().GetChannel(22, spo2.Put())));
    std::int32_t rate = 0;
    ASSERT_TRUE(SUCCEEDED(spo2->GetSampleRate(&rate)));
    EXPECT_EQ(rate, 50);
    EXPECT_EQ(display.Meters()[1]->m_frameSlot, pulseSlot + 4);
    log.clear();
    RunBlocks(blocksPerSecond);
    ASSERT_NE(doc.GetCurrentFrame(), nullptr);
    EXPECT_GT(FrameNotices(), 0u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Shown(i).text, Expected(i)) << i;
    EXPECT_THAT(Shown(0).text, ::testing::MatchesRegex("9[0-9]\\.[0-9] %"));
    EXPECT_THAT(Shown(1).text, ::testing::EndsWith(" bpm"));
}

TEST_F(MetersLiveTest, AnAsynchronousChannelsNewestBlockReachesItsMeter)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const CMeterHelper& index = *display.Meters()[5];
    EXPECT_EQ(index.m_displayKind, CMeterHelper::kPlain);
    EXPECT_EQ(index.m_sourceKind, CMeterHelper::kAsync);

    // Three seconds of the channel, one sample each, put in as the plug-in path does on the data thread
    // (which is idle meanwhile); the thread's notice of them reaches the document.
    CAsyncChannel* channel = doc.GetDataThread()->FindAsyncChannel(kIndexId);
    ASSERT_NE(channel, nullptr);
    SafeArray* run = SafeArray::CreateVector(VT_R4, 0, 3);
    const float samples[] = {12.5f, 14.0f, 17.25f};
    for (long i = 0; i < 3; ++i)
        ASSERT_TRUE(SUCCEEDED(run->PutElement({i}, &samples[i])));
    Variant data = Variant::Array(run);
    channel->AddSamples(0, data);
    data.Clear();
    log.clear();
    doc.OnDataThreadMessage(DTN_ASYNC_DATA, kIndexId);
    EXPECT_EQ(std::vector<float>(doc.GetAsyncValues(kIndexId).begin(), doc.GetAsyncValues(kIndexId).end()),
              std::vector<float>{17.25f});
    EXPECT_EQ(Shown(5).text, "17.3 %");
    EXPECT_EQ(std::count(log.begin(), log.end(), "DN:28"), 1);

    // Nothing new waits: no notice, and the meter keeps its value.
    doc.OnDataThreadMessage(DTN_ASYNC_DATA, kIndexId);
    EXPECT_EQ(std::count(log.begin(), log.end(), "DN:28"), 1);
    EXPECT_EQ(Shown(5).text, "17.3 %");
}
