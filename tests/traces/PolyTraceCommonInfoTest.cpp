/*
 * Checks the row records that describe one trace: an input channel, an optional reference and the
 * display settings. A row resolves its channel names against a channel list, and the type of the
 * resolved input then decides which texts read "N/A", which setters take effect and which
 * references are offered. Most of the tests run a table of cases, building a fresh row for each
 * case so that no edit leaks into the next. The last test puts the compact record through similar
 * steps and pins where its answers differ from those of the common record.
 */
#include "traces/PolyTraceCommonInfo.h"
#include "traces/PolyTraceInfo.h"

#include "tests/traces/TraceFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using ::testing::ElementsAre;

namespace
{
const NumberLocale kPointLocale{};
// The comma is the decimal sign and the point the thousands separator.
const NumberLocale kCommaLocale{",", ".", 1};

using PolyTraceCommonInfoTest = TraceRowTest;

// One row of expected texts: setUp edits a fresh row on the given input, then the six texts are
// read back.
struct TextCase
{
    const char* what;
    const char* input;
    std::function<void(CPolyTraceCommonInfo&)> setUp;
    const char* zoom;
    const char* grid;
    const char* polarity;
    const char* upper;
    const char* lower;
    const char* highPass;
};

} // namespace

TEST_F(PolyTraceCommonInfoTest, CellTextsFollowTheChannelType)
{
    const auto none = [](CPolyTraceCommonInfo&) {};
    // For linear rows the decimals follow the span between upper and lower, not the values
    // themselves: a span of 200 shows none, 50 one, 1 two and 0.5 three. So 100 reads "100.0"
    // above a lower of 50 but "100" above -100.
    const TextCase cases[] = {
        {"AC defaults", "C3", none, "1.00", "0.00", "Positive", "N/A", "N/A", "Off"},
        {"AC settings", "C3",
         [](CPolyTraceCommonInfo& r)
         {
             r.SetZoomText("2.5", kPointLocale);
             r.SetGridText("12.345", kPointLocale);
             r.SetPolarityText("Negative");
             r.SetHighPassText("0.5", kPointLocale);
         },
         "2.50", "12.35", "Negative", "N/A", "N/A", "0.50 Hz"},
        {"type 3 reads like AC", "Snore", none, "1.00", "0.00", "Positive", "N/A", "N/A", "Off"},
        {"linear span 50", "SpO2", none, "N/A", "0.00", "N/A", "100.0", "50.0", "Off"},
        {"linear span 200", "SpO2",
         [](CPolyTraceCommonInfo& r)
         {
             r.SetUpperText("100", kPointLocale);
             r.SetLowerText("-100", kPointLocale);
         },
         "N/A", "0.00", "N/A", "100", "-100", "Off"},
        {"linear span 1", "SpO2",
         [](CPolyTraceCommonInfo& r)
         {
             r.SetUpperText("1", kPointLocale);
             r.SetLowerText("0", kPointLocale);
         },
         "N/A", "0.00", "N/A", "1.00", "0.00", "Off"},
        {"linear span below 1", "SpO2",
         [](CPolyTraceCommonInfo& r)
         {
             // Upper drops to 0.5 while lower is still 50, so the setters have to accept a range
             // that is inverted for a moment. A check against the other bound in either setter
             // would break this order of edits.
             r.SetUpperText("0.5", kPointLocale);
             r.SetLowerText("0", kPointLocale);
         },
         "N/A", "0.00", "N/A", "0.500", "0.000", "Off"},
        {"type 4 reads like linear", "Pressure", none, "N/A", "0.00", "N/A", "20.0", "-20.0", "Off"},
        {"stepped, grid off", "Stage", none, "N/A", "Off", "N/A", "N/A", "N/A", "N/A"},
        {"stepped, grid on", "Stage", [](CPolyTraceCommonInfo& r) { r.SetGridText("On", kPointLocale); },
         "N/A", "On", "N/A", "N/A", "N/A", "N/A"},
        {"unresolved input", "Nowhere", none, "N/A", "0.00", "N/A", "N/A", "N/A", "Off"},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CPolyTraceCommonInfo row = RowOf(c.input);
        c.setUp(row);
        EXPECT_EQ(row.GetZoomText(kPointLocale), c.zoom);
        EXPECT_EQ(row.GetGridText(kPointLocale), c.grid);
        EXPECT_EQ(row.GetPolarityText(), c.polarity);
        EXPECT_EQ(row.GetUpperText(kPointLocale), c.upper);
        EXPECT_EQ(row.GetLowerText(kPointLocale), c.lower);
        EXPECT_EQ(row.GetHighPassText(kPointLocale), c.highPass);
        // Size is the one text here that does not depend on the type: even a row without a
        // resolved input shows it.
        EXPECT_EQ(row.GetSizeText(kPointLocale), "1.0");
    }
}

TEST_F(PolyTraceCommonInfoTest, FrequencyTextsChooseDecimalsByValue)
{
    // Values up to 1 show two decimals, 5 and 10 show one, and 35 shows none. Zero means that the
    // filter is off and gives a word instead of a number.
    const std::pair<const char*, const char*> cases[] = {
        {"0.5", "0.50 Hz"}, {"1", "1.00 Hz"}, {"5", "5.0 Hz"},
        {"10", "10.0 Hz"},  {"35", "35 Hz"},  {"0", "Off"},
    };
    for (const auto& [typed, shown] : cases)
    {
        CPolyTraceCommonInfo row = RowOf("C3");
        row.SetLowPassText(typed, kPointLocale);
        EXPECT_EQ(row.GetLowPassText(kPointLocale), shown) << typed;
    }
    CPolyTraceCommonInfo row = RowOf("C3");
    // The typed point is still read as a decimal sign under the comma locale; only the shown text
    // switches to the comma.
    row.SetLowPassText("0.5", kCommaLocale);
    EXPECT_EQ(row.GetLowPassText(kCommaLocale), "0,50 Hz") << "shown texts follow the user's locale";
}

TEST_F(PolyTraceCommonInfoTest, DisplayNameIsTheLabelOrTheChannelsWithTheSign)
{
    CPolyTraceCommonInfo row = RowOf("C3");
    EXPECT_EQ(row.GetDisplayName(), "C3");
    row.SetReferenceName("A2");
    EXPECT_EQ(row.GetDisplayName(), "C3-A2") << "a new row subtracts its reference";
    EXPECT_EQ(row.GetSignText(), "-");
    // Selection 0 is plus, stored as sign 1. The unknown selection 7 below must leave that plus in
    // place.
    row.SetSignSelection(0);
    EXPECT_EQ(row.GetDisplayName(), "C3+A2");
    EXPECT_EQ(row.GetSignSelection(), 0);
    row.SetSignSelection(7);
    EXPECT_EQ(row.GetSign(), 1) << "an unknown selection changes nothing";
    // A label replaces the whole composed name, although input and reference are both still set.
    row.SetLabel("Central");
    EXPECT_EQ(row.GetDisplayName(), "Central");
}

// One edit and one value to read back. The field is read as a double so that zoom, limits and
// polarity fit in the same table.
struct SetterCase
{
    const char* what;
    const char* input;
    std::function<void(CPolyTraceCommonInfo&)> edit;
    std::function<double(const CPolyTraceCommonInfo&)> field;
    double expected;
};

void PrintTo(const SetterCase& c, std::ostream* out)
{
    *out << c.what;
}

TEST_F(PolyTraceCommonInfoTest, TextSettersConvertClampAndRefuse)
{
    using R = CPolyTraceCommonInfo;
    const auto zoom = [](const R& r) { return r.GetZoom(); };
    const auto size = [](const R& r) { return r.GetSize(); };
    const auto grid = [](const R& r) { return r.GetGrid(); };
    const auto upper = [](const R& r) { return r.GetUpper(); };
    const auto highPass = [](const R& r) { return r.GetHighPass(); };
    const auto polarity = [](const R& r) { return double(r.GetPolarity()); };
    // Three outcomes are told apart. Numbers out of range are clamped: zoom to 0.01..10000, size
    // to 0.1..100, grid to 0 or more. Text that is no number is refused and leaves the old value,
    // which is why those zoom cases expect the initial 1.0. Settings that do not suit the input's
    // type are refused too: Pressure keeps its channel's upper of 20 and C3 its initial -1. A
    // thousands separator makes the text unreadable even in the locale that uses it.
    const SetterCase cases[] = {
        {"zoom below the least", "C3", [](R& r) { r.SetZoomText("0", kPointLocale); }, zoom, 0.01},
        {"zoom above the most", "C3", [](R& r) { r.SetZoomText("20000", kPointLocale); }, zoom, 10000},
        {"zoom with a decimal comma", "C3", [](R& r) { r.SetZoomText(" 2,5 ", kCommaLocale); }, zoom, 2.5},
        {"zoom with a point in a comma locale", "C3", [](R& r) { r.SetZoomText("2.5", kCommaLocale); }, zoom,
         2.5},
        {"zoom text that is no number", "C3", [](R& r) { r.SetZoomText("2x", kPointLocale); }, zoom, 1.0},
        {"zoom with a thousands separator", "C3", [](R& r) { r.SetZoomText("1.000,5", kCommaLocale); }, zoom,
         1.0},
        {"empty zoom text", "C3", [](R& r) { r.SetZoomText("", kPointLocale); }, zoom, 1.0},
        {"size below the least", "C3", [](R& r) { r.SetSizeText("0.01", kPointLocale); }, size, 0.1},
        {"size above the most", "C3", [](R& r) { r.SetSizeText("150", kPointLocale); }, size, 100},
        {"negative grid", "C3", [](R& r) { r.SetGridText("-3", kPointLocale); }, grid, 0},
        {"grid spacing", "C3", [](R& r) { r.SetGridText("2.5", kPointLocale); }, grid, 2.5},
        {"stepped grid On", "Stage", [](R& r) { r.SetGridText("On", kPointLocale); }, grid, 1},
        {"stepped grid compares exactly", "Stage",
         [](R& r)
         {
             // The grid is switched on first so that the 0 shows "on" turning it off; any text but
             // the exact "On" would otherwise be indistinguishable from no change.
             r.SetGridText("On", kPointLocale);
             r.SetGridText("on", kPointLocale);
         },
         grid, 0},
        {"upper of a linear row", "SpO2", [](R& r) { r.SetUpperText("80", kPointLocale); }, upper, 80},
        {"upper of a type-4 row is refused", "Pressure", [](R& r) { r.SetUpperText("5", kPointLocale); },
         upper, 20},
        {"upper of an AC row is refused", "C3", [](R& r) { r.SetUpperText("5", kPointLocale); }, upper, -1},
        {"high-pass", "C3", [](R& r) { r.SetHighPassText("0.3", kPointLocale); }, highPass, 0.3},
        {"negative high-pass is refused", "C3",
         [](R& r)
         {
             // A first valid value shows that -1 is refused and not clamped to 0, which would
             // switch the filter off.
             r.SetHighPassText("0.3", kPointLocale);
             r.SetHighPassText("-1", kPointLocale);
         },
         highPass, 0.3},
        {"high-pass of a stepped row is refused", "Stage", [](R& r) { r.SetHighPassText("1", kPointLocale); },
         highPass, 0},
        {"high-pass without an input is refused", "Nowhere",
         [](R& r) { r.SetHighPassText("1", kPointLocale); }, highPass, 0},
        {"polarity Negative", "C3", [](R& r) { r.SetPolarityText("Negative"); }, polarity, -1},
        {"polarity compares exactly", "C3", [](R& r) { r.SetPolarityText("negative"); }, polarity, 1},
    };
    for (const SetterCase& c : cases)
    {
        CPolyTraceCommonInfo row = RowOf(c.input);
        c.edit(row);
        EXPECT_DOUBLE_EQ(c.field(row), c.expected) << c.what;
    }
}

TEST_F(PolyTraceCommonInfoTest, SwitchSettersApplyOnlyToTheirTypes)
{
    struct Case
    {
        const char* input;
        bool notch, clip, autoScale, offset, numeric;
    };
    // Each setter is asked for true on a fresh row, so a false read back means the request was
    // dropped. Auto-scale and offset need type 0, a stepped row takes only numeric, and a row with
    // no resolved input takes nothing.
    const Case cases[] = {
        {"C3", true, true, true, true, true},           {"Snore", true, true, false, false, true},
        {"SpO2", true, true, false, false, true},       {"Stage", false, false, false, false, true},
        {"Nowhere", false, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        CPolyTraceCommonInfo row = RowOf(c.input);
        row.SetNotch(true);
        row.SetClip(true);
        row.SetAutoScale(true);
        row.SetOffset(true);
        row.SetNumeric(true);
        EXPECT_EQ(row.GetNotch(), c.notch) << c.input;
        EXPECT_EQ(row.GetClip(), c.clip) << c.input;
        EXPECT_EQ(row.GetAutoScale(), c.autoScale) << c.input;
        EXPECT_EQ(row.GetOffset(), c.offset) << c.input;
        EXPECT_EQ(row.GetNumeric(), c.numeric) << c.input;
    }
}

TEST_F(PolyTraceCommonInfoTest, ReferenceCandidatesShareRateAndRange)
{
    CPolyTraceCommonInfo row = RowOf("C3");
    EXPECT_THAT(row.GetReferenceCandidates(), ElementsAre(kC3, kA2))
        << "EOG has another range, ECG another rate";
    // The choices are an empty entry at 0 followed by the candidates, so two candidates make three
    // choices and a selection is the candidate's position plus one: A2 at position 1 is selection
    // 2. Text 0 is the empty entry, while text 3 lies past the end.
    EXPECT_EQ(row.GetReferenceChoiceCount(), 3);
    EXPECT_EQ(row.GetReferenceChoiceText(2), "A2");
    EXPECT_EQ(row.GetReferenceChoiceText(0), "");
    EXPECT_EQ(row.GetReferenceChoiceText(3), "");

    row.SetReferenceName("A2");
    EXPECT_EQ(row.GetReferenceSelection(), 2);
    EXPECT_TRUE(row.IsValid());

    // The candidate list is narrower than the validity rule. EOG is not offered because its range
    // differs, so it has no position and the selection falls back to the empty entry, but the row
    // stays valid.
    row.SetReferenceName("EOG");
    EXPECT_EQ(row.GetReferenceIndex(), kEog) << "a reference of another range is kept";
    EXPECT_EQ(row.GetReferencePosition(), -1);
    EXPECT_EQ(row.GetReferenceSelection(), 0);
    EXPECT_TRUE(row.IsValid());

    CPolyTraceCommonInfo alone = RowOf("ECG");
    EXPECT_THAT(alone.GetReferenceCandidates(), ElementsAre(kEcg));
    alone.SetReferenceName("C3");
    // -1 differs from 0: here there is no other channel to offer, whereas 0 is the empty entry of
    // a real list.
    EXPECT_EQ(alone.GetReferenceSelection(), -1) << "the input is its only candidate";
    EXPECT_FALSE(alone.IsValid()) << "the reference runs at another rate";

    EXPECT_TRUE(RowOf("Snore").GetReferenceCandidates().empty()) << "only type 0 takes references";
    EXPECT_TRUE(RowOf("SpO2").GetReferenceCandidates().empty());
}

TEST_F(PolyTraceCommonInfoTest, ChangingTheInputResetsWhatNoLongerFits)
{
    CPolyTraceCommonInfo row = RowOf("C3");
    // Everything a stepped input cannot keep is set first, so that each reset below is a visible
    // change.
    row.SetReferenceName("A2");
    row.SetNotch(true);
    row.SetClip(true);
    row.SetAutoScale(true);
    row.SetNumeric(true);
    row.SetHighPassText("0.3", kPointLocale);
    row.SetLowPassText("35", kPointLocale);

    // The result tells the caller that the reference was dropped. The next change returns false
    // because no reference is left to lose.
    EXPECT_TRUE(row.SetInputName("Stage")) << "the reference no longer fits";
    EXPECT_EQ(row.GetReferenceName(), "");
    EXPECT_FALSE(row.GetNotch() || row.GetClip() || row.GetAutoScale() || row.GetNumeric());
    EXPECT_EQ(row.GetHighPass(), 0);
    EXPECT_EQ(row.GetLowPass(), 0);

    EXPECT_FALSE(row.SetInputName("SpO2"));
    EXPECT_EQ(row.GetUpper(), 100) << "a linear input brings its range";
    EXPECT_EQ(row.GetLower(), 50);

    CPolyTraceCommonInfo byId(m_list.get());
    // By id, true stands for an id that was not found. The successful call below returns false
    // even though it clears the reference, so the two ways of setting an input do not report the
    // same thing.
    EXPECT_TRUE(byId.SetInputById(999)) << "an unknown id changes nothing";
    EXPECT_EQ(byId.GetInputIndex(), -1);
    byId.SetReferenceName("A2");
    EXPECT_FALSE(byId.SetInputById(10));
    EXPECT_EQ(byId.GetInputName(), "C3");
    EXPECT_EQ(byId.GetReferenceName(), "") << "an input by id starts without a reference";
    byId.SetReferenceById(11);
    EXPECT_EQ(byId.GetReferenceName(), "A2");
    // An unknown reference id clears the reference, unlike an unknown input id, which leaves the
    // row as it was.
    byId.SetReferenceById(999);
    EXPECT_EQ(byId.GetReferenceName(), "");
}

TEST_F(PolyTraceCommonInfoTest, ResolvesAgainAgainstAChangedList)
{
    CPolyTraceCommonInfo row = RowOf("A2");
    row.SetReferenceName("C3");
    // The same two channels sit at other indexes behind an extra one, so indexes kept from the old
    // list would point at the wrong channels. All three share type, rate and range, which makes
    // each of them a candidate.
    CChannelList other;
    other.AddChannel(5, "X", 256, 0, 0.5f, 0, 0, "V", "", 0, 0);
    other.AddChannel(11, "A2", 256, 0, 0.5f, 0, 0, "V", "", 0, 0);
    other.AddChannel(10, "C3", 256, 0, 0.5f, 0, 0, "V", "", 0, 0);

    CPolyTraceCommonInfo copy(row);
    copy.SetChannelList(&other);
    EXPECT_EQ(copy.GetInputIndex(), 1);
    EXPECT_EQ(copy.GetReferenceIndex(), 2);
    EXPECT_THAT(copy.GetReferenceCandidates(), ElementsAre(0, 1, 2));
    EXPECT_EQ(copy.GetReferencePosition(), 2);
    EXPECT_EQ(row.GetInputIndex(), kA2) << "the copy resolves on its own";

    CChannelList empty;
    copy.SetChannelList(&empty);
    EXPECT_EQ(copy.GetInputIndex(), -1);
    EXPECT_EQ(copy.GetReferenceIndex(), -1);
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(copy.GetInputName(), "A2") << "names stay for a later resolution";

    // The empty list left the copy unresolved, and setting a list skips such rows. ResolveIndices
    // has to be called to look the kept names up again; it returns true when it finds them and
    // false on the repeat, when nothing changes.
    copy.SetChannelList(&other);
    EXPECT_EQ(copy.GetInputIndex(), -1) << "a list change re-resolves only resolved rows";
    EXPECT_TRUE(copy.ResolveIndices());
    EXPECT_EQ(copy.GetInputIndex(), 1);
    EXPECT_EQ(copy.GetReferenceIndex(), 2);
    EXPECT_FALSE(copy.ResolveIndices());
}

TEST_F(PolyTraceCommonInfoTest, ValidityRules)
{
    using R = CPolyTraceCommonInfo;
    // Each case spoils a valid C3 row in one respect. SetSize stores its number unclamped, unlike
    // SetSizeText, which is how sizes outside 0.1..100 reach the check at all.
    const std::pair<const char*, std::function<void(R&)>> invalid[] = {
        {"no input", [](R& r) { r.SetInputName(""); }},
        {"unknown input", [](R& r) { r.SetInputName("Nowhere"); }},
        {"unknown reference", [](R& r) { r.SetReferenceName("Nowhere"); }},
        {"reference of another type", [](R& r) { r.SetReferenceName("Snore"); }},
        {"size beyond 100", [](R& r) { r.SetSize(101); }},
        {"size below 0.1", [](R& r) { r.SetSize(0.05); }},
        {"linear without a span",
         [](R& r)
         {
             // The linear input must come first: on the AC row the upper limit would be refused
             // and the span would never become 0.
             r.SetInputName("SpO2");
             r.SetUpperText("5", kPointLocale);
             r.SetLowerText("5", kPointLocale);
         }},
    };
    EXPECT_TRUE(RowOf("C3").IsValid());
    for (const auto& [what, spoil] : invalid)
    {
        CPolyTraceCommonInfo row = RowOf("C3");
        spoil(row);
        EXPECT_FALSE(row.IsValid()) << what;
    }
    CPolyTraceCommonInfo inverted = RowOf("SpO2");
    // Upper 0 now lies below the channel's lower of 50. Only equal limits make a linear row
    // invalid here, while the compact record refuses this range as well.
    inverted.SetUpperText("0", kPointLocale);
    EXPECT_TRUE(inverted.IsValid()) << "an inverted range is still a range for the row record";
}

TEST_F(PolyTraceCommonInfoTest, ApplyZoomRescalesLinearRangesOnRoundedSteps)
{
    struct Case
    {
        const char* input;
        double upper, lower, zoom, centre;
        double newUpper, newLower;
    };
    // The new spans agree with dividing the old one by (zoom + 1) / 2 and rounding. Zoom 2 gives
    // 100 / 1.5 = 66.7, rounded to 70. Zoom 0.5 gives 10000 / 0.75 = 13333, rounded to 13000;
    // since upper may not pass 10000, lower goes down to -3000. Zoom -1 makes the divisor 0, so
    // there is no span to apply.
    const Case cases[] = {
        {"SpO2", 100, 0, 2, 0, 70, 0},            // range 66.7 on steps of 10
        {"SpO2", 100, 0, 0.9, 0, 200, 0},         // widened to 100, then doubled
        {"SpO2", 100, -100, 1, 0, 200, 0},        // the centre 0 moves the range to start at 0
        {"SpO2", 10000, 0, 0.5, 0, 10000, -3000}, // pushed down from the upper limit
        {"SpO2", 10, -10, 1, -5, 10, -10},        // a negative centre keeps negative values
        {"SpO2", 100, 0, -1, 0, 100, 0},          // no range at all: nothing changes
        {"Pressure", 20, -20, 2, 0, 20, -20},     // type 4 is left alone
    };
    for (const Case& c : cases)
    {
        CPolyTraceCommonInfo row = RowOf(c.input);
        // The limits go in through the text setters, which take strings. Pressure refuses a typed
        // upper, so its case lists the values that the channel already brought.
        row.SetUpperText(FormatShortest(c.upper), kPointLocale);
        row.SetLowerText(FormatShortest(c.lower), kPointLocale);
        row.ApplyZoom(c.zoom, c.centre);
        EXPECT_DOUBLE_EQ(row.GetUpper(), c.newUpper) << c.upper << ".." << c.lower << " zoom " << c.zoom;
        EXPECT_DOUBLE_EQ(row.GetLower(), c.newLower) << c.upper << ".." << c.lower << " zoom " << c.zoom;
    }
    CPolyTraceCommonInfo linear = RowOf("SpO2");
    // Both limits count as unset while they are 0; the first zoom of a linear row fills them in,
    // and it is these that stop the range at 10000.
    EXPECT_EQ(linear.GetUpperLimit(), 0);
    linear.ApplyZoom(2, 0);
    EXPECT_EQ(linear.GetUpperLimit(), 10000) << "limits are set on first use";
    EXPECT_EQ(linear.GetLowerLimit(), -10000);

    CPolyTraceCommonInfo ac = RowOf("C3");
    // On an AC row the given zoom replaces the current one and is then clamped. Multiplying would
    // turn 10000 by 0.001 into 10, not into the 0.01 expected below.
    ac.ApplyZoom(20000, 0);
    EXPECT_EQ(ac.GetZoom(), 10000);
    ac.ApplyZoom(0.001, 0);
    EXPECT_EQ(ac.GetZoom(), 0.01);
}

TEST(PolyTraceInfo, CompactRecordDiffersWhereItsFormDoes)
{
    // The row gets a bare pointer, so this local keeps the channels alive for as long as the row
    // uses them.
    const auto list = SampleChannels();
    CPolyTraceInfo row(list.get());
    row.SetInputName("C3");
    EXPECT_THAT(row.GetReferenceCandidates(), ElementsAre(kC3, kA2, kEog)) << "the range is not compared";
    row.SetReferenceName("A2");
    row.SetHighPassText("0.3", kPointLocale);
    EXPECT_EQ(row.GetDisplayName(), "C3-A2");

    // The common record reads this same text as 2.5 under the comma locale.
    row.SetZoomText("2,5", kCommaLocale);
    EXPECT_EQ(row.GetZoom(), 2) << "C conventions: the number ends at the comma";
    EXPECT_EQ(row.GetZoomText(kCommaLocale), "2.00");
    // The 0 is then clamped to the least zoom. The common record would keep its old zoom for such
    // a text.
    row.SetZoomText("abc", kPointLocale);
    EXPECT_EQ(row.GetZoom(), 0.01) << "a text without digits reads as 0";

    // The common record clears the filters on this change of input and shows "N/A" for a stepped
    // row's high-pass and polarity.
    row.SetInputName("Stage");
    EXPECT_EQ(row.GetHighPass(), 0.3) << "filters stay on a new input";
    EXPECT_EQ(row.GetHighPassText(kPointLocale), "0.30 Hz") << "no N/A for stepped rows";
    EXPECT_EQ(row.GetPolarityText(), "Positive") << "polarity for every type";
    EXPECT_EQ(row.GetGridText(kPointLocale), "0.00") << "no On/Off";
    row.SetAutoScale(true);
    EXPECT_TRUE(row.GetAutoScale()) << "auto-scale for any resolved input";

    row.SetInputName("Snore");
    EXPECT_EQ(row.GetZoomText(kPointLocale), "N/A") << "type 3 is not AC here";
    row.SetInputName("Pressure");
    EXPECT_EQ(row.GetUpperText(kPointLocale), "N/A") << "type 4 is not linear here";

    // A zoom other than 1 is set before the linear input arrives, since the reset to 1.0 could not
    // be seen otherwise.
    row.SetZoomText("3", kPointLocale);
    row.SetInputName("SpO2");
    EXPECT_EQ(row.GetZoom(), 1.0) << "taking a range resets the zoom";
    EXPECT_EQ(row.GetUpperText(kPointLocale), "100.0");
    EXPECT_TRUE(row.IsValid());
    // Lower is still 50 from the channel, so an upper of 0 inverts the range.
    row.SetUpperText("0", kPointLocale);
    EXPECT_FALSE(row.IsValid()) << "lower must lie below upper";
}
