/*
 * Checks that a montage layout (panes, their traces, a meter list) survives saving and loading
 * exactly, and that bad input leaves what was there before. The helpers at the top reach the
 * objects through their interfaces and throw on a failed call; Describe flattens a whole layout
 * into lines of text, so two layouts compare as two string vectors. AwkwardLayout supplies the
 * hard values that the round-trip tests must bring back and the refusal tests must find untouched.
 * Other tests cover the collections, the setters' refusals, creation by ProgID and the fake
 * montage classes. The shared fixture fails any test that ends with more or fewer live COM objects
 * than it began with.
 */
#include "components/montage/MontageClasses.h"
#include "components/montage/QvMontage.h"
#include "components/montage/QvTrace.h"
#include "components/montage/QvTracePane.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/com/ClassRegistry.h"
#include "tests/fakes/FakeMontage.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/testmain/TempHome.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
// Locales that write a decimal comma, with German under two spellings because systems name the
// same locale differently. The round-trip test is skipped when none of them can be activated.
constexpr const char* kCommaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};

// Fetches an item by its one-based index and asks it for interface I. A bad index and an item of
// another kind both throw, so callers can use the result without a check. The returned pointer
// holds its own reference.
template <class I> ComPtr<I> ItemAt(IQvCollection* collection, std::int32_t index)
{
    ComPtr<IUnknown> item;
    ThrowIfFailed(collection->Item(index, item.Put()));
    ComPtr<I> typed;
    ThrowIfFailed(item.As(&typed));
    return typed;
}

// The collection is the montage's live one, not a copy: AwkwardLayout adds panes to what it gets
// here, and a later call for the same montage shows them.
ComPtr<IQvCollection> PanesOf(IQvMontage* montage)
{
    ComPtr<IQvCollection> panes;
    ThrowIfFailed(montage->GetTracePanes(panes.Put()));
    return panes;
}

ComPtr<IQvCollection> TracesOf(IQvTracePane* pane)
{
    ComPtr<IQvCollection> traces;
    ThrowIfFailed(pane->GetTraces(traces.Put()));
    return traces;
}

std::int32_t CountOf(IQvCollection* collection)
{
    // Starts at -1 so that a call which succeeded without writing the count could not pass for an
    // empty collection.
    std::int32_t count = -1;
    ThrowIfFailed(collection->Count(&count));
    return count;
}

// Reads the meter names through the montage's meter bar. The array that GetMeters hands out
// belongs to the caller, so it is destroyed here once the names are copied out. An empty list
// gives an empty vector.
std::vector<std::string> MetersOf(IQvMontage* montage)
{
    ComPtr<IQvMeterBar> meterBar;
    ThrowIfFailed(montage->GetMeterBar(meterBar.Put()));
    SafeArray* array = nullptr;
    ThrowIfFailed(meterBar->GetMeters(&array));
    std::vector<std::string> names(array->ElementCount());
    // Elements are addressed from index 0, unlike the montage collections, which count from 1.
    for (std::size_t i = 0; i < names.size(); ++i)
        array->GetElement({static_cast<long>(i)}, &names[i]);
    SafeArray::Destroy(array);
    return names;
}

// Writes the names as a zero-based string vector, the form MetersOf reads back. The array stays
// the caller's after SetMeters returns and is destroyed here.
void SetMeters(IQvMontage* montage, const std::vector<std::string>& names)
{
    ComPtr<IQvMeterBar> meterBar;
    ThrowIfFailed(montage->GetMeterBar(meterBar.Put()));
    SafeArray* array = SafeArray::CreateVector(VT_BSTR, 0, static_cast<unsigned long>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i)
        array->PutElement({static_cast<long>(i)}, &names[i]);
    ThrowIfFailed(meterBar->SetMeters(array));
    SafeArray::Destroy(array);
}

// Every value of a layout as text, reals by their bits, so that two layouts compare exactly.
std::string Bits(double value)
{
    // Comparing bits tells apart what == would treat as equal: 0.0 gives "0", while -0.0 has only
    // its sign bit set and gives "9223372036854775808".
    return FormatUInt(std::bit_cast<std::uint64_t>(value));
}

// Lists the label width first, then each pane directly followed by its traces, then the meters.
// Tests rely on that order: they compare with lines written by hand, or take the front as the
// width and the back as the last meter. A getter that fails throws, so a partial description is
// never returned.
std::vector<std::string> Describe(IQvMontage* montage)
{
    std::vector<std::string> out;
    std::int32_t width = 0;
    ThrowIfFailed(montage->GetLabelWidth(&width));
    out.push_back("width " + FormatInt(width));
    const ComPtr<IQvCollection> panes = PanesOf(montage);
    // Collections count from 1, so the loop runs up to and including the count.
    for (std::int32_t p = 1; p <= CountOf(panes.Get()); ++p)
    {
        const ComPtr<IQvTracePane> pane = ItemAt<IQvTracePane>(panes.Get(), p);
        std::int32_t i[6] = {};
        VARIANT_BOOL b[2] = {};
        double height = 0;
        ThrowIfFailed(pane->GetTimebase(&i[0]));
        ThrowIfFailed(pane->GetBackgroundColour(&i[1]));
        ThrowIfFailed(pane->GetGridColour(&i[2]));
        ThrowIfFailed(pane->GetEpochColour(&i[3]));
        ThrowIfFailed(pane->GetCursorColour(&i[4]));
        ThrowIfFailed(pane->GetGridMarkers(&b[0]));
        ThrowIfFailed(pane->GetEpochMarkers(&b[1]));
        ThrowIfFailed(pane->GetHeight(&height));
        // The printed order is timebase, background, grid, epoch and cursor colour, the two marker
        // switches, the pane's number, then the bits of the height. Changing it breaks the
        // expected strings in the tests below.
        out.push_back(
            FormatString("pane %d %d %d %d %d %d %d %d ", i[0], i[1], i[2], i[3], i[4], b[0], b[1], p) +
            Bits(height));
        const ComPtr<IQvCollection> traces = TracesOf(pane.Get());
        for (std::int32_t t = 1; t <= CountOf(traces.Get()); ++t)
        {
            const ComPtr<IQvTrace> trace = ItemAt<IQvTrace>(traces.Get(), t);
            BSTR s[5];
            double r[8] = {};
            std::int32_t n[6] = {};
            VARIANT_BOOL f[4] = {};
            ThrowIfFailed(trace->GetInputName(&s[0]));
            ThrowIfFailed(trace->GetReferenceName(&s[1]));
            ThrowIfFailed(trace->GetLabel(&s[2]));
            ThrowIfFailed(trace->GetFormula(&s[3]));
            ThrowIfFailed(trace->GetSize(&r[0]));
            ThrowIfFailed(trace->GetZoom(&r[1]));
            ThrowIfFailed(trace->GetUpper(&r[2]));
            ThrowIfFailed(trace->GetLower(&r[3]));
            ThrowIfFailed(trace->GetLowPass(&r[4]));
            ThrowIfFailed(trace->GetHighPass(&r[5]));
            ThrowIfFailed(trace->GetGridSpacing(&r[6]));
            ThrowIfFailed(trace->GetColour(&n[0]));
            ThrowIfFailed(trace->GetGridDivisions(&n[1]));
            ThrowIfFailed(trace->GetNotch(&n[2]));
            ThrowIfFailed(trace->GetSign(&n[3]));
            ThrowIfFailed(trace->GetPolarity(&n[4]));
            ThrowIfFailed(trace->GetOffset(&n[5]));
            ThrowIfFailed(trace->GetClip(&f[0]));
            ThrowIfFailed(trace->GetNumeric(&f[1]));
            ThrowIfFailed(trace->GetAutoScale(&f[2]));
            ThrowIfFailed(trace->GetIsDerived(&f[3]));
            // The brackets make leading and trailing blanks, and missing texts, visible in a
            // comparison: a label that lost its blanks reads differently.
            std::string line = "trace [" + s[0] + "][" + s[1] + "][" + s[2] + "][" + s[3] + "]";
            // Seven reals in the order they were read: size, zoom, upper, lower, low pass, high
            // pass, grid spacing. The six integers and four switches follow in the same way, and
            // hand-written expectations must keep to this order.
            for (int k = 0; k < 7; ++k)
                line += " " + Bits(r[k]);
            for (int k = 0; k < 6; ++k)
                line += " " + FormatInt(n[k]);
            for (int k = 0; k < 4; ++k)
                line += " " + FormatInt(f[k]);
            out.push_back(line);
        }
    }
    for (const std::string& meter : MetersOf(montage))
        out.push_back("meter [" + meter + "]");
    return out;
}

// A layout with awkward values in every property: two panes, a trace full of them, a trace at its
// defaults and a derived definition.
ComPtr<CQvMontage> AwkwardLayout()
{
    ComPtr<CQvMontage> montage = MakeComObject<CQvMontage>();
    ThrowIfFailed(montage->SetLabelWidth(137));
    const ComPtr<IQvCollection> panes = PanesOf(montage.Get());

    const ComPtr<CQvTracePane> first = MakeComObject<CQvTracePane>();
    ThrowIfFailed(first->SetTimebase(3600));
    ThrowIfFailed(first->SetBackgroundColour(0x00FFFFFF));
    ThrowIfFailed(first->SetGridColour(0));
    ThrowIfFailed(first->SetEpochColour(-1));
    ThrowIfFailed(first->SetCursorColour(0x123456));
    ThrowIfFailed(first->SetGridMarkers(1)); // any non-zero switch reads back as -1
    ThrowIfFailed(first->SetEpochMarkers(VARIANT_TRUE));
    // One third has no exact binary or decimal form, so it comes back bit for bit only if enough
    // digits are written.
    ThrowIfFailed(first->SetHeight(1.0 / 3.0));
    const ComPtr<IQvCollection> traces = TracesOf(first.Get());

    const ComPtr<CQvTrace> awkward = MakeComObject<CQvTrace>();
    // The names and label carry what text handling tends to damage: letters outside ASCII, the
    // characters XML must escape, and blanks at both ends, which a load trims from text that is
    // not marked to keep them.
    ThrowIfFailed(awkward->SetInputName("EEG Fp1-ü"));
    ThrowIfFailed(awkward->SetReferenceName("A2 <&>\""));
    ThrowIfFailed(awkward->SetLabel("  Ströme  "));
    ThrowIfFailed(awkward->SetSize(0.1));
    ThrowIfFailed(awkward->SetZoom(1.0 / 3.0));
    // Negative zero equals zero in a plain comparison; only the bits in Describe and the "-0" in
    // the file show that the sign was kept.
    ThrowIfFailed(awkward->SetUpper(-0.0));
    ThrowIfFailed(awkward->SetLower(-1e-300));
    // The smallest and largest positive doubles, which a reader that rounds or limits the range
    // would change. The colour and grid divisions below do the same for 32-bit integers.
    ThrowIfFailed(awkward->SetLowPass(std::numeric_limits<double>::denorm_min()));
    ThrowIfFailed(awkward->SetHighPass(std::numeric_limits<double>::max()));
    ThrowIfFailed(awkward->SetGridSpacing(2.5e-7));
    ThrowIfFailed(awkward->SetColour(std::numeric_limits<std::int32_t>::min()));
    ThrowIfFailed(awkward->SetGridDivisions(std::numeric_limits<std::int32_t>::max()));
    ThrowIfFailed(awkward->SetNotch(50));
    ThrowIfFailed(awkward->SetSign(1));
    ThrowIfFailed(awkward->SetPolarity(-1));
    ThrowIfFailed(awkward->SetOffset(1));
    ThrowIfFailed(awkward->SetClip(VARIANT_TRUE));
    ThrowIfFailed(awkward->SetNumeric(1));
    ThrowIfFailed(awkward->SetAutoScale(VARIANT_TRUE));
    ThrowIfFailed(traces->Add(static_cast<IQvTrace*>(awkward.Get())));
    ThrowIfFailed(traces->Add(static_cast<IQvTrace*>(MakeComObject<CQvTrace>().Get())));
    const ComPtr<CQvTrace> derived = MakeComObject<CQvTrace>();
    ThrowIfFailed(derived->SetIsDerived(VARIANT_TRUE));
    ThrowIfFailed(derived->SetLabel("C3-A2 sum"));
    ThrowIfFailed(derived->SetFormula("0.5*C3 - 1/3*A2"));
    ThrowIfFailed(traces->Add(static_cast<IQvTrace*>(derived.Get())));

    ThrowIfFailed(panes->Add(static_cast<IQvTracePane*>(first.Get())));
    ThrowIfFailed(panes->Add(static_cast<IQvTracePane*>(MakeComObject<CQvTracePane>().Get())));
    SetMeters(montage.Get(), {"SpO2", "Körperlage", ""});
    return montage;
}

// Each test gets a fresh fixture with its own temporary home and its own count of live COM
// objects.
class MontageTest : public ::testing::Test
{
protected:
    // Runs after the test body has returned, when its local pointers have released their objects,
    // so a difference means a reference that was not given back.
    void TearDown() override { EXPECT_EQ(LiveComObjectCount(), m_liveBefore) << "objects leaked"; }

    TempHome m_home;
    // Taken while the fixture is constructed, before the body makes anything, so objects that
    // already live in the process do not count against the test.
    long m_liveBefore = LiveComObjectCount();
};

// The ways a layout can travel. RoundTripName uses the values as indexes into its name table, so a
// new or moved entry must be matched there.
enum class RoundTrip
{
    File,
    Text,
    FileInCommaLocale
};

class MontageRoundTripTest : public MontageTest, public ::testing::WithParamInterface<RoundTrip>
{
};

// Saves the awkward layout one way, loads it into a new montage and compares both descriptions,
// then checks the written text itself.
TEST_P(MontageRoundTripTest, EveryValueComesBackExactly)
{
    // Filled only for the comma-locale case. It lives to the end of the test, so the save, the
    // load and the checks all run under that locale.
    std::optional<LocaleGuard> locale;
    if (GetParam() == RoundTrip::FileInCommaLocale)
    {
        locale.emplace(kCommaLocales);
        if (!locale->Active())
            GTEST_SKIP() << "no decimal-comma locale installed";
    }
    const ComPtr<CQvMontage> original = AwkwardLayout();
    const ComPtr<CQvMontage> copy = MakeComObject<CQvMontage>();
    std::string text;
    if (GetParam() == RoundTrip::Text)
    {
        ASSERT_EQ(original->SaveToText(&text), S_OK);
        ASSERT_EQ(copy->LoadFromText(text), S_OK) << copy->LastError();
    }
    else
    {
        const std::string path = m_home.Path() + "Adult.pol.xml";
        ASSERT_EQ(original->Save(path), S_OK) << original->LastError();
        ASSERT_EQ(copy->Load(path), S_OK) << copy->LastError();
        // Puts the file's content where the text route leaves its own, so the checks on the
        // written form below serve both routes.
        text = ReadWholeFile(path);
    }
    const std::vector<std::string> expected = Describe(original.Get());
    EXPECT_EQ(Describe(copy.Get()), expected);
    // Pins the description to known numbers, since two equal descriptions could both be wrong:
    // 0x00FFFFFF reads as 16777215, 0x123456 as 1193046, the switch set to 1 as -1. The final 1 is
    // the pane's number.
    EXPECT_THAT(expected,
                ::testing::Contains(::testing::HasSubstr("pane 3600 16777215 0 -1 1193046 -1 -1 1 ")));
    // The file speaks plainly: shortest C-locale reals and worded switches.
    EXPECT_THAT(text, ::testing::HasSubstr("<SIZE>0.1</SIZE>"));
    // Sixteen digits are the shortest form that reads back as the same double as 1.0 / 3.0.
    EXPECT_THAT(text, ::testing::HasSubstr("<ZOOM>0.3333333333333333</ZOOM>"));
    EXPECT_THAT(text, ::testing::HasSubstr("<UPPER>-0</UPPER>"));
    EXPECT_THAT(text, ::testing::HasSubstr("<CLIP>TRUE</CLIP>"));
    EXPECT_THAT(text, ::testing::HasSubstr("<NUMERIC>TRUE</NUMERIC>"));
    EXPECT_THAT(text, ::testing::HasSubstr("<DERIVED>FALSE</DERIVED>"));
    // Under a comma locale a locale-aware formatter would have written the size 0.1 as "0,1".
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("0,1")));
}

// Names each case in the test list. GoogleTest accepts only letters, digits and underscores here,
// and the names must differ.
std::string RoundTripName(const ::testing::TestParamInfo<RoundTrip>& info)
{
    constexpr const char* kNames[] = {"File", "Text", "FileInCommaLocale"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, MontageRoundTripTest,
                         ::testing::Values(RoundTrip::File, RoundTrip::Text, RoundTrip::FileInCommaLocale),
                         RoundTripName);

TOLVANE_THREADED_SUITE(MontageTest);

// Loads switches spelled as a padded word, 1, -1 and 0 and expects -1 for the first three and 0
// for the last. Everything the text leaves out must take its default.
TEST_F(MontageTest, SwitchesReadBackAsMinusOneOrZeroAndAbsentValuesTakeTheDefaults)
{
    const ComPtr<CQvMontage> montage = MakeComObject<CQvMontage>();
    ASSERT_EQ(montage->LoadFromText("<QVMONTAGE><PANES><PANE><GRIDMARKERS> true </GRIDMARKERS><TRACES>"
                                    "<TRACE><CLIP>1</CLIP><NUMERIC>-1</NUMERIC><AUTOSCALE>0</AUTOSCALE>"
                                    "<INPUT>C3</INPUT></TRACE></TRACES></PANE></PANES></QVMONTAGE>"),
              S_OK)
        << montage->LastError();
    // Grid markers read -1 from " true " while the absent epoch markers read 0. At the end of the
    // trace line, "-1 -1 0 0" is clip from 1, numeric from -1, auto-scale from 0 and the absent
    // derived switch. No meter line follows because the text lists none.
    const std::vector<std::string> expected = {
        "width 100", "pane 30 14546935 9886890 9881730 128 -1 0 1 " + Bits(1.0),
        "trace [C3][][][] " + Bits(1.0) + " " + Bits(1.0) + " " + Bits(-1.0) + " " + Bits(-1.0) + " " +
            Bits(0.0) + " " + Bits(0.0) + " " + Bits(0.0) + " 0 0 0 -1 1 0 -1 -1 0 0"};
    EXPECT_EQ(Describe(montage.Get()), expected);
}

// One input that a load must refuse, with the name it is reported under.
struct RefusalCase
{
    const char* name;
    const char* content; // null: the file does not exist
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class MontageRefusalTest : public MontageTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// A refused load must change nothing, so the montage starts out with the awkward layout: a value
// overwritten or reset before the load gave up would show in the description. The same content is
// tried as a file and as text.
TEST_P(MontageRefusalTest, LoadFailsAndKeepsTheLayoutItHad)
{
    const ComPtr<CQvMontage> montage = AwkwardLayout();
    const std::vector<std::string> before = Describe(montage.Get());
    std::string path = m_home.Path() + "absent.pol.xml";
    // With null content the path keeps pointing at a file that was never written, and the text
    // half below is skipped because there is nothing to parse.
    if (GetParam().content)
        path = m_home.WriteFile("candidate.pol.xml", GetParam().content);

    EXPECT_TRUE(FAILED(montage->Load(path)));
    EXPECT_FALSE(montage->LastError().empty());
    EXPECT_EQ(Describe(montage.Get()), before);
    if (GetParam().content)
    {
        EXPECT_TRUE(FAILED(montage->LoadFromText(GetParam().content)));
        EXPECT_EQ(Describe(montage.Get()), before);
    }
}

// The first cases are well-formed XML with a foreign root, and "<qvmontage/>" shows that the
// root's case counts. Later ones have the right root and one bad value: "1,5" must not be read as
// 1, and 4294967296 is 2^32, which would become 0 if cut to 32 bits. The last one has no file at
// all.
INSTANTIATE_TEST_SUITE_P(
    Files, MontageRefusalTest,
    ::testing::Values(RefusalCase{"trend layout", "<?xml version=\"1.0\"?><QVTREND><GRAPHS/></QVTREND>"},
                      RefusalCase{"configuration", "<TOLVANE version=\"2\"><PHYSICALINPUTS/></TOLVANE>"},
                      RefusalCase{"observation chart", "<Observations><Column/></Observations>"},
                      RefusalCase{"root in other case", "<qvmontage/>"},
                      RefusalCase{"broken XML", "<QVMONTAGE><PANES><PANE></PANES></QVMONTAGE>"},
                      RefusalCase{"empty file", ""},
                      RefusalCase{"real that is not a number",
                                  "<QVMONTAGE><PANES><PANE><HEIGHT>1,5</HEIGHT></PANE></PANES></QVMONTAGE>"},
                      RefusalCase{"integer out of range",
                                  "<QVMONTAGE><LABELWIDTH>4294967296</LABELWIDTH></QVMONTAGE>"},
                      RefusalCase{"switch that is no word",
                                  "<QVMONTAGE><PANES><PANE><TRACES><TRACE><CLIP>yes</CLIP></TRACE></TRACES>"
                                  "</PANE></PANES></QVMONTAGE>"},
                      RefusalCase{"missing file", nullptr}),
    [](const ::testing::TestParamInfo<RefusalCase>& info)
    {
        // The readable names contain blanks, which GoogleTest does not allow in a test name, so
        // "empty file" becomes "empty_file".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// Collections take one kind of item each: a trace is refused by the panes and a pane by the
// traces, and a refused item leaves the count alone.
TEST_F(MontageTest, CollectionsCountFromOneAndTakeOnlyTheirKind)
{
    const ComPtr<CQvMontage> montage = MakeComObject<CQvMontage>();
    const ComPtr<IQvCollection> panes = PanesOf(montage.Get());
    EXPECT_EQ(CountOf(panes.Get()), 0);
    EXPECT_EQ(panes->Add(nullptr), E_POINTER);
    EXPECT_EQ(panes->Add(static_cast<IQvTrace*>(MakeComObject<CQvTrace>().Get())), E_NOINTERFACE);
    EXPECT_EQ(CountOf(panes.Get()), 0);

    const ComPtr<CQvTracePane> pane = MakeComObject<CQvTracePane>();
    const ComPtr<IQvCollection> traces = TracesOf(pane.Get());
    EXPECT_EQ(CountOf(traces.Get()), 0);
    for (const char* name : {"A", "B", "C"})
    {
        const ComPtr<CQvTrace> trace = MakeComObject<CQvTrace>();
        trace->SetInputName(name);
        ASSERT_EQ(traces->Add(static_cast<IQvTrace*>(trace.Get())), S_OK);
    }
    EXPECT_EQ(traces->Add(static_cast<IQvTracePane*>(pane.Get())), E_NOINTERFACE);
    // Removal closes the gap: of A, B and C the second goes, C moves to index 2, and 3 is now out
    // of range like 0 and -1. The reads and the loop below depend on this.
    ASSERT_EQ(traces->Remove(2), S_OK);
    BSTR first;
    BSTR second;
    ItemAt<IQvTrace>(traces.Get(), 1)->GetInputName(&first);
    ItemAt<IQvTrace>(traces.Get(), 2)->GetInputName(&second);
    EXPECT_EQ(first + second, "AC");
    ComPtr<IUnknown> item;
    for (std::int32_t outside : {0, 3, -1})
    {
        EXPECT_EQ(traces->Item(outside, item.Put()), DISP_E_BADINDEX) << outside;
        EXPECT_EQ(traces->Remove(outside), DISP_E_BADINDEX) << outside;
    }
    // The failed Item calls must not have left an object in the pointer.
    EXPECT_FALSE(item);
}

// Follows the meter list from empty, through a valid write and two refused ones, to a load that
// replaces it.
TEST_F(MontageTest, NewMontageOffersAnEmptyMeterListThatTheLayoutKeeps)
{
    const ComPtr<CQvMontage> montage = MakeComObject<CQvMontage>();
    EXPECT_TRUE(MetersOf(montage.Get()).empty());
    SetMeters(montage.Get(), {"SpO2"});
    EXPECT_EQ(MetersOf(montage.Get()), std::vector<std::string>{"SpO2"});

    ComPtr<IQvMeterBar> meterBar;
    ASSERT_EQ(montage->GetMeterBar(meterBar.Put()), S_OK);
    EXPECT_EQ(meterBar->SetMeters(nullptr), E_POINTER);
    // An array of the wrong element type, 32-bit integers instead of strings, is refused as a
    // whole, and the earlier list stays.
    SafeArray* numbers = SafeArray::CreateVector(VT_I4, 0, 1);
    EXPECT_EQ(meterBar->SetMeters(numbers), E_INVALIDARG);
    SafeArray::Destroy(numbers);
    EXPECT_EQ(MetersOf(montage.Get()), std::vector<std::string>{"SpO2"});

    // A load replaces the whole layout, so a text without meters empties the list instead of
    // keeping SpO2.
    ASSERT_EQ(montage->LoadFromText("<QVMONTAGE/>"), S_OK);
    EXPECT_TRUE(MetersOf(montage.Get()).empty());
}

// NaN and infinity are turned away by the setter itself, before a save could meet them. The
// refused calls leave both properties at their default of 1.0; the locals start at 0 so that the
// 1.0 must come from the getters.
TEST_F(MontageTest, RealsThatNoFileCouldHoldAreRefused)
{
    const ComPtr<CQvTrace> trace = MakeComObject<CQvTrace>();
    const ComPtr<CQvTracePane> pane = MakeComObject<CQvTracePane>();
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()})
    {
        EXPECT_EQ(trace->SetZoom(bad), E_INVALIDARG);
        EXPECT_EQ(pane->SetHeight(bad), E_INVALIDARG);
    }
    double zoom = 0;
    double height = 0;
    trace->GetZoom(&zoom);
    pane->GetHeight(&height);
    EXPECT_EQ(zoom, 1.0);
    EXPECT_EQ(height, 1.0);
}

// Covers two failures, a pane that cannot be read and a folder that does not exist, and then a
// save that works with the same montage and path.
TEST_F(MontageTest, FailedSaveReportsTheErrorAndKeepsTheOldFile)
{
    const std::string path = m_home.WriteFile("Adult.pol.xml", "old layout");
    const ComPtr<CQvMontage> montage = MakeComObject<CQvMontage>();
    // A pane of another server whose timebase cannot be read.
    auto calls = std::make_shared<FakeMontageCalls>();
    // The test and the fake pane share this object, so the failure can be switched off later,
    // after the montage has taken the pane.
    calls->Fail("IQvTracePane::GetTimebase", E_ACCESSDENIED);
    ASSERT_EQ(
        PanesOf(montage.Get())->Add(static_cast<IQvTracePane*>(MakeComObject<FakeQvTracePane>(calls).Get())),
        S_OK);
    // The pane's own error code comes back from Save, and the old file keeps its content although
    // the save was aimed at it.
    EXPECT_EQ(montage->Save(path), E_ACCESSDENIED);
    EXPECT_EQ(ReadWholeFile(path), "old layout");

    calls->ClearFailures();
    EXPECT_TRUE(FAILED(montage->Save(m_home.Path() + "missing folder/Adult.pol.xml")));
    ASSERT_EQ(montage->Save(path), S_OK);
    EXPECT_EQ(montage->Load(path), S_OK);
}

// Creates each class from the loaded module by its ProgID and checks that the objects work
// together: a collection made on its own takes a trace, and the montage's pane collection takes a
// separately created pane.
TEST_F(MontageTest, ModuleRegistersEveryClassByProgId)
{
    // Declared before the interface pointers, so it is destroyed after they have released their
    // objects.
    ClassRegistry registry;
    std::string error;
    ASSERT_TRUE(registry.LoadModule(TOLVANE_MONTAGE_MODULE, &error)) << error;
    ComPtr<IQvMontage> montage;
    ComPtr<IQvTracePane> pane;
    ComPtr<IQvTrace> trace;
    ComPtr<IQvMeterBar> meterBar;
    ComPtr<IQvCollection> collection;
    ASSERT_EQ(registry.CreateInstance(kMontageProgId, &montage), S_OK);
    ASSERT_EQ(registry.CreateInstance(kTracePaneProgId, &pane), S_OK);
    ASSERT_EQ(registry.CreateInstance(kTraceProgId, &trace), S_OK);
    ASSERT_EQ(registry.CreateInstance(kMeterBarProgId, &meterBar), S_OK);
    ASSERT_EQ(registry.CreateInstance(kMontageCollectionProgId, &collection), S_OK);
    EXPECT_EQ(collection->Add(trace.Get()), S_OK);
    ComPtr<IQvCollection> panes;
    ASSERT_EQ(montage->GetTracePanes(panes.Put()), S_OK);
    EXPECT_EQ(panes->Add(pane.Get()), S_OK);
    EXPECT_EQ(CountOf(panes.Get()), 1);
}

// Tests the fake that other tests lean on: which call fails, with which code, and what its log
// holds.
TEST_F(MontageTest, FakeRecordsCallsInOrderAndFailsTheNamedOne)
{
    ClassRegistry registry;
    auto calls = std::make_shared<FakeMontageCalls>();
    ASSERT_EQ(RegisterFakeMontageClasses(registry, calls), S_OK);
    calls->Fail("new ZuDaviruv2.TracePane");
    // The 2 picks the second SetOffset call: SetOffset(1) succeeds and SetOffset(0) fails. The
    // offset then still reads 1, so a failed call changes nothing in the fake. Without a code, as
    // for the pane above, the failure is E_FAIL.
    calls->Fail("IQvTrace::SetOffset", E_UNEXPECTED, 2);

    ComPtr<IQvTracePane> pane;
    EXPECT_EQ(registry.CreateInstance(kTracePaneProgId, &pane), E_FAIL);
    ComPtr<IQvTrace> trace;
    ASSERT_EQ(registry.CreateInstance(kTraceProgId, &trace), S_OK);
    EXPECT_EQ(trace->SetClip(1), S_OK);
    EXPECT_EQ(trace->SetOffset(1), S_OK);
    EXPECT_EQ(trace->SetOffset(0), E_UNEXPECTED);
    std::int32_t offset = -5;
    EXPECT_EQ(trace->GetOffset(&offset), S_OK);
    EXPECT_EQ(offset, 1);
    // The log keeps calls in order and includes the one that failed. Setters are logged with their
    // argument, getters by name alone.
    EXPECT_THAT(calls->LogOf("IQvTrace::"),
                ::testing::ElementsAre("IQvTrace::SetClip(1)", "IQvTrace::SetOffset(1)",
                                       "IQvTrace::SetOffset(0)", "IQvTrace::GetOffset"));
    // Counting starts afresh here: four trace calls are already logged, yet the next one still
    // succeeds and the second from now fails.
    calls->FailFromCall(2);
    EXPECT_EQ(trace->SetLabel("x"), S_OK);
    EXPECT_EQ(trace->SetLabel("y"), E_FAIL);
}
} // namespace

// Loads a file laid out by hand, with line breaks, a tab and blanks around its values. Numbers and
// names must come out as if written tightly, so the label width spread over three lines reads as
// 120.
TEST_F(MontageTest, HandIndentedFileReadsAsItShows)
{
    const std::string path = m_home.WriteFile("Indented.pol.xml", R"(<?xml version="1.0"?>
<QVMONTAGE version="1">
  <LABELWIDTH>
    120
  </LABELWIDTH>
  <PANES>
    <PANE>
      <TIMEBASE> 10 </TIMEBASE>
      <TRACES>
        <TRACE>
          <INPUT>
            C3
          </INPUT>
          <REFERENCE>	M2 </REFERENCE>
          <LABEL xml:space="preserve">  EEG  </LABEL>
        </TRACE>
      </TRACES>
    </PANE>
  </PANES>
  <METERS>
    <METER> SpO2 </METER>
  </METERS>
</QVMONTAGE>
)");
    const ComPtr<CQvMontage> montage = MakeComObject<CQvMontage>();
    ASSERT_EQ(montage->Load(path), S_OK) << montage->LastError();
    const std::vector<std::string> read = Describe(montage.Get());
    EXPECT_EQ(read.front(), "width 120");
    EXPECT_THAT(read, ::testing::Contains(::testing::StartsWith("pane 10 ")));
    // Names are trimmed; a text marked to keep its blanks keeps them.
    EXPECT_THAT(read, ::testing::Contains(::testing::StartsWith("trace [C3][M2][  EEG  ][]")));
    EXPECT_EQ(read.back(), "meter [SpO2]");
}

// Loads a file of version 3 with unknown elements in the montage, a pane and a trace, saves it
// over itself and expects those elements and the version number to remain.
TEST_F(MontageTest, ElementsOfANewerVersionSurviveALoadAndSave)
{
    const std::string path = m_home.WriteFile(
        "Newer.pol.xml",
        "<?xml version=\"1.0\"?><QVMONTAGE version=\"3\"><LABELWIDTH>90</LABELWIDTH><THEME>dark</THEME>"
        "<PANES><PANE><TIMEBASE>20</TIMEBASE><SPLIT ratio=\"2\"><LEFT>1</LEFT></SPLIT><TRACES><TRACE>"
        "<INPUT>C4</INPUT><GAIN>3</GAIN></TRACE></TRACES></PANE></PANES><METERS/></QVMONTAGE>");
    const ComPtr<CQvMontage> montage = MakeComObject<CQvMontage>();
    ASSERT_EQ(montage->Load(path), S_OK) << montage->LastError();
    const std::vector<std::string> read = Describe(montage.Get());
    ASSERT_EQ(montage->Save(path), S_OK) << montage->LastError();
    const std::string saved = ReadWholeFile(path);
    EXPECT_THAT(saved, ::testing::HasSubstr("<QVMONTAGE version=\"3\">"));
    EXPECT_THAT(saved, ::testing::HasSubstr("<THEME>dark</THEME>"));
    EXPECT_THAT(saved, ::testing::HasSubstr("<SPLIT ratio=\"2\"><LEFT>1</LEFT></SPLIT>"));
    // The unknown element stays inside its own trace, as the last thing before the closing tag.
    EXPECT_THAT(saved, ::testing::HasSubstr("<GAIN>3</GAIN></TRACE>"));
    // The known values read back the same.
    const ComPtr<CQvMontage> again = MakeComObject<CQvMontage>();
    ASSERT_EQ(again->Load(path), S_OK) << again->LastError();
    EXPECT_EQ(Describe(again.Get()), read);

    // A layout of this version, or a new one, is written as this version.
    for (const char* version : {"1", "0"})
    {
        // The montage still holds the version 3 layout, so this also shows that a load drops the
        // earlier version number and unknown elements. Version 0 is raised to 1 when written.
        ASSERT_EQ(montage->LoadFromText(std::string("<QVMONTAGE version=\"") + version + "\"/>"), S_OK);
        BSTR text;
        ASSERT_EQ(montage->SaveToText(&text), S_OK);
        EXPECT_THAT(text, ::testing::HasSubstr("<QVMONTAGE version=\"1\">"));
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("THEME")));
    }
}
