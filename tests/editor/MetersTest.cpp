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
#include "shell/BroadcastCodes.h"
#include "shell/SharedChannelList.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/shell/DocumentFixture.h"
#include "tests/shell/FrameTestSupport.h"

#include <QImage>
#include <QMainWindow>
#include <QPainter>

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

    // Live values of the data frame reach the frame meters.
    std::vector<std::uint32_t> samples = {97};
    display.SetValueSource({[&samples](std::size_t* count)
                            {
                                *count = samples.size();
                                return samples.data();
                            },
                            {}});
    NumberLocale point;
    display.SetNumberLocale(point);
    display.Notify(&doc, DN_METER_FRAME_VALUES, 0);
    EXPECT_EQ(display.Control()->Meters()[0].text, "97.0 %");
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
