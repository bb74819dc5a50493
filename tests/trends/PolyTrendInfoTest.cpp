// The graph record: reading and writing GRAPH elements, choosing a graph by name, its texts and its
// property rows.
#include "tests/testmain/LocaleGuard.h"
#include "tests/trends/TrendTestSupport.h"

#include "trends/PolyTrendInfo.h"

#include <gmock/gmock.h>

namespace
{
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Builds graph records from small GRAPH fragments and checks what they report, save and accept as
// edits. Graph() adds the outer tag, GraphElement() turns the text into an element for
// CPolyTrendInfo, and SavedGraph() gives the text that is compared after a change. Two
// parameterized suites cover reading with saving and choosing by name; the other tests cover
// channel lookup, locales, typed texts and property rows, several with a local table of cases. A
// new record is built for each table row, except in the maximum check, which reuses one.
struct RoundTripCase
{
    // Also becomes the test's name, so two labels must still differ once their spaces and
    // punctuation have turned into underscores.
    const char* label;
    std::string read; // the GRAPH element read
    // Compared as a plain number with GetKind(), so renumbering the kinds makes these rows fail;
    // -1 is what a blank graph reports.
    int kind;
    std::string name;
    std::string written; // the GRAPH element written back
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of RoundTripCase. Without it a failure would print the case as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.label;
}

// Needs no state of its own; it only ties the parameter type to the suite name that TEST_P and the
// instantiation share.
class GraphRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

// Runs once for each row of the table below. Reading and saving are checked on one record, so a
// value that is read but not saved, or saved in another format, shows up in the last comparison.
TEST_P(GraphRoundTrip, ReadsTheKindAndNameAndWritesTheElementBack)
{
    const RoundTripCase& c = GetParam();
    // The record is const, which also proves that saving does not need to change it. The channel
    // list decides what a CHN element becomes, so the expected kinds depend on the sample channels
    // as well as on the text.
    const CPolyTrendInfo record(GraphElement(c.read), SampleChannels(), 20);
    EXPECT_EQ(record.GetKind(), c.kind);
    EXPECT_EQ(record.GetName(), c.name);
    // Whole texts are compared, so the order of the children and the number of decimals are part
    // of the expected result.
    EXPECT_EQ(SavedGraph(record), c.written);
}

std::string Graph(const std::string& children)
{
    // The children go in unescaped, so callers pass finished markup. The same helper builds the
    // input and the expected text, which keeps the outer tag out of every comparison.
    return "<GRAPH>" + children + "</GRAPH>";
}

// An absent SIZE is saved as 1, COLOUR as 0, GRID as 0.000000 and MAX as 20, each only for kinds
// that have that field. GRID is written with six decimals and the limits with two, while 10.04 as
// a size is cut to 10. CHN gives kind 1, 2 or 17 depending on whether the name is a line channel,
// a stepped channel or not found as a channel. Fields a kind lacks are dropped: the stepped
// channel reads UPPER 9 and saves no UPPER.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GraphRoundTrip,
    ::testing::Values(
        RoundTripCase{"line channel",
                      Graph("<TYPE>CHN</TYPE><SIZE>2.5</SIZE><COLOUR>255</COLOUR><GRID>10</GRID>"
                            "<ID>Flow</ID><UPPER>80</UPPER><LOWER>-80.5</LOWER>"),
                      1, "Flow",
                      Graph("<TYPE>CHN</TYPE><SIZE>2.5</SIZE><COLOUR>255</COLOUR><GRID>10.000000</GRID>"
                            "<ID>Flow</ID><UPPER>80.00</UPPER><LOWER>-80.50</LOWER>")},
        RoundTripCase{
            "stepped channel", Graph("<TYPE>CHN</TYPE><GRID>1</GRID><ID>Position</ID><UPPER>9</UPPER>"), 2,
            "Position",
            Graph("<TYPE>CHN</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>1.000000</GRID><ID>Position</ID>")},
        RoundTripCase{
            "event 13", Graph("<TYPE>EVT</TYPE><SIZE>0.5</SIZE><COLOUR>8421504</COLOUR><ID>13</ID>"), 3,
            "Limb (Right)", Graph("<TYPE>EVT</TYPE><SIZE>0.5</SIZE><COLOUR>8421504</COLOUR><ID>13</ID>")},
        RoundTripCase{"event group 61", Graph("<TYPE>EVT</TYPE><ID>61</ID>"), 3, "General Hypopnea",
                      Graph("<TYPE>EVT</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><ID>61</ID>")},
        RoundTripCase{"event of no row", Graph("<TYPE>EVT</TYPE><ID>50</ID>"), 3, "",
                      Graph("<TYPE>EVT</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><ID>50</ID>")},
        RoundTripCase{"event without ID", Graph("<TYPE>EVT</TYPE>"), 3, "",
                      Graph("<TYPE>EVT</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><ID>-1</ID>")},
        RoundTripCase{"hypnogram has no colour", Graph("<TYPE>HYP</TYPE><SIZE>3</SIZE><COLOUR>5</COLOUR>"), 4,
                      "Hypnogram", Graph("<TYPE>HYP</TYPE><SIZE>3</SIZE>")},
        RoundTripCase{"spectrum", Graph("<TYPE>EEG</TYPE><SIZE>10</SIZE>"), 5, "EEG Spectrum",
                      Graph("<TYPE>EEG</TYPE><SIZE>10</SIZE>")},
        RoundTripCase{"average EMG", Graph("<TYPE>EMG</TYPE><COLOUR>1</COLOUR><MAX>40</MAX><GRID>3</GRID>"),
                      6, "Avg EMG", Graph("<TYPE>EMG</TYPE><SIZE>1</SIZE><COLOUR>1</COLOUR><MAX>40</MAX>")},
        RoundTripCase{
            "epoch value",
            Graph("<TYPE>EPH</TYPE><GRID>5</GRID><ID>AI (Total)</ID><UPPER>20</UPPER>"
                  "<LOWER>0</LOWER><GRAPHTYPE>1</GRAPHTYPE>"),
            7, "AI (Total)",
            Graph("<TYPE>EPH</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>5.000000</GRID><ID>AI (Total)</ID>"
                  "<UPPER>20.00</UPPER><LOWER>0.00</LOWER><GRAPHTYPE>1</GRAPHTYPE>")},
        RoundTripCase{"position", Graph("<TYPE>POS</TYPE><GRID>1</GRID><COLOUR>7</COLOUR>"), 8,
                      "Position Summary",
                      Graph("<TYPE>POS</TYPE><SIZE>1</SIZE><COLOUR>7</COLOUR><GRID>1.000000</GRID>")},
        RoundTripCase{"stage light", Graph("<TYPE>LIGHT</TYPE>"), 9, "Stage Light",
                      Graph("<TYPE>LIGHT</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>0.000000</GRID>")},
        RoundTripCase{
            "average CPAP names itself", Graph("<TYPE>CPAP</TYPE><ID>whatever</ID><UPPER>15</UPPER>"), 10,
            "Avg CPAP",
            Graph("<TYPE>CPAP</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>0.000000</GRID><ID>Avg CPAP</ID>"
                  "<UPPER>15.00</UPPER><LOWER>0.00</LOWER><GRAPHTYPE>0</GRAPHTYPE>")},
        RoundTripCase{
            "average TcCO2", Graph("<TYPE>TCCO2</TYPE><UPPER>45.9</UPPER>"), 11, "Avg TcCO2",
            Graph("<TYPE>TCCO2</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>0.000000</GRID>"
                  "<ID>Avg TcCO2</ID><UPPER>45.90</UPPER><LOWER>0.00</LOWER><GRAPHTYPE>0</GRAPHTYPE>")},
        RoundTripCase{
            "average HR", Graph("<TYPE>HR</TYPE><GRAPHTYPE>1</GRAPHTYPE>"), 12, "Avg HR",
            Graph("<TYPE>HR</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>0.000000</GRID><ID>Avg HR</ID>"
                  "<UPPER>0.00</UPPER><LOWER>0.00</LOWER><GRAPHTYPE>1</GRAPHTYPE>")},
        RoundTripCase{"REM", Graph("<TYPE>REM</TYPE><MAX>10</MAX>"), 13, "REM",
                      Graph("<TYPE>REM</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><MAX>10</MAX>")},
        RoundTripCase{"alpha", Graph("<TYPE>ALPHA_OCCIPITAL</TYPE>"), 14, "Alpha (Occipital)",
                      Graph("<TYPE>ALPHA_OCCIPITAL</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><MAX>20</MAX>")},
        RoundTripCase{"delta", Graph("<TYPE>DELTA_FRONTAL</TYPE><MAX>100</MAX>"), 15, "Delta (Frontal)",
                      Graph("<TYPE>DELTA_FRONTAL</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><MAX>100</MAX>")},
        // A channel the configuration lacks (or a user input, which is no channel) keeps what it was read
        // with, so that saving the layout loses nothing.
        RoundTripCase{
            "channel not in the list",
            Graph("<TYPE>CHN</TYPE><SIZE>2</SIZE><COLOUR>9</COLOUR><GRID>1</GRID><ID>Pulse</ID>"
                  "<UPPER>150</UPPER><LOWER>40</LOWER>"),
            17, "Pulse",
            Graph("<TYPE>CHN</TYPE><SIZE>2</SIZE><COLOUR>9</COLOUR><GRID>1.000000</GRID><ID>Pulse</ID>"
                  "<UPPER>150.00</UPPER><LOWER>40.00</LOWER>")},
        RoundTripCase{"channel naming a user input", Graph("<TYPE>CHN</TYPE><ID>Tech note</ID>"), 17,
                      "Tech note",
                      Graph("<TYPE>CHN</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>0.000000</GRID>"
                            "<ID>Tech note</ID><UPPER>0.00</UPPER><LOWER>0.00</LOWER>")},
        RoundTripCase{"key in lower case", Graph("<TYPE>chn</TYPE><ID>Flow</ID><COLOUR>7</COLOUR>"), -1, "",
                      Graph("<TYPE>BLK</TYPE><SIZE>1</SIZE><COLOUR>7</COLOUR>")},
        RoundTripCase{"blank", Graph("<TYPE>BLK</TYPE><SIZE>4</SIZE>"), -1, "",
                      Graph("<TYPE>BLK</TYPE><SIZE>4</SIZE><COLOUR>0</COLOUR>")},
        RoundTripCase{"no TYPE", Graph("<SIZE>2</SIZE>"), -1, "",
                      Graph("<TYPE>BLK</TYPE><SIZE>2</SIZE><COLOUR>0</COLOUR>")},
        RoundTripCase{"the later of two elements wins",
                      Graph("<TYPE>HYP</TYPE><SIZE>2</SIZE><TYPE>EEG</TYPE><SIZE>6</SIZE><SIZE>3</SIZE>"), 5,
                      "EEG Spectrum", Graph("<TYPE>EEG</TYPE><SIZE>3</SIZE>")},
        RoundTripCase{"an unknown key keeps the kind read before",
                      Graph("<TYPE>REM</TYPE><TYPE>XYZ</TYPE><NOTE>kept out</NOTE><!-- c --><MAX>5</MAX>"),
                      13, "REM", Graph("<TYPE>REM</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><MAX>5</MAX>")},
        RoundTripCase{"numbers read as the C library reads them",
                      Graph("<TYPE>EMG</TYPE><SIZE>1,5</SIZE><COLOUR> 255abc</COLOUR><MAX>-7.9</MAX>"), 6,
                      "Avg EMG", Graph("<TYPE>EMG</TYPE><SIZE>1</SIZE><COLOUR>255</COLOUR><MAX>-7</MAX>")},
        RoundTripCase{"sizes with one decimal, trimmed", Graph("<TYPE>HYP</TYPE><SIZE>10.04</SIZE>"), 4,
                      "Hypnogram", Graph("<TYPE>HYP</TYPE><SIZE>10</SIZE>")}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info)
    {
        // googletest accepts only letters, digits and underscores in a parameter name, so the
        // label "event 13" becomes event_13.
        std::string name;
        // The cast matters because isalnum has undefined behaviour for a negative char, which a
        // plain char can hold for text outside ASCII.
        for (const char* c = info.param.label; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// A null list means the name cannot be looked up, so the graph is neither a line nor a stepped
// one. The name has to survive all the same, or the graph could not be matched to its channel
// later.
TEST(PolyTrendInfoTest, WithoutAChannelListAChannelGraphStaysUnresolved)
{
    const CPolyTrendInfo record(GraphElement(Graph("<TYPE>CHN</TYPE><ID>Flow</ID>")), nullptr, 20);
    EXPECT_EQ(record.GetKind(), TREND_KIND_CHANNEL);
    EXPECT_EQ(record.GetSourceName(), "Flow");
}

// Layout files use a decimal point on every machine. Number functions that follow the C locale
// would stop at the point under a comma locale, reading 2.5 as 2, and would write 2,5 when saving.
TEST(PolyTrendInfoTest, FileNumbersIgnoreTheUserLocale)
{
    // Set up before the record is built, so that reading the element and saving it again both run
    // under the comma locale.
    LocaleGuard comma(kCommaLocales);
    // A machine may have none of these locales installed. The test is then skipped, because
    // passing under a point locale would prove nothing.
    if (!comma.Active())
        GTEST_SKIP() << "no decimal-comma locale";
    // Each number that can have decimals has some here, so a reader that stops at the point loses
    // a visible part: 80.5 would come back as 80.00.
    const CPolyTrendInfo record(GraphElement(Graph("<TYPE>CHN</TYPE><SIZE>2.5</SIZE><GRID>0.25</GRID>"
                                                   "<ID>Flow</ID><UPPER>80.5</UPPER><LOWER>-1.25</LOWER>")),
                                SampleChannels(), 20);
    EXPECT_EQ(SavedGraph(record),
              Graph("<TYPE>CHN</TYPE><SIZE>2.5</SIZE><COLOUR>0</COLOUR><GRID>0.250000</GRID>"
                    "<ID>Flow</ID><UPPER>80.50</UPPER><LOWER>-1.25</LOWER>"));
}

// --- Choosing a graph by name ---

struct InputCase
{
    const char* label;
    // Rows that start from an element show which earlier values survive the choice; an empty
    // string shows the starting values alone.
    std::string before; // GRAPH element of the record before; empty: a blank record
    std::string chosen;
    int kind;
    std::string name;
    // For a channel with a range these are the channel's own limits, such as 100 and -100 for
    // Flow, unless the record already showed that channel.
    float upper;
    float lower;
    // Choosing an event gives 0x808080, which is the 8421504 seen as COLOUR in the round trip
    // table. It replaces the 255 read before, even when the same event is chosen again.
    ColourRef colour;
    // A record that was given no maximum reports 20. This is not the record number that happens to
    // be 20 here: the edit test further down builds its records with 21 and still saves MAX 20.
    int max;
    // Expected to be 0 in each row, also where the record before was read with GRAPHTYPE 1, so a
    // choice must not carry a histogram over to the new graph.
    int graphType;
};

void PrintTo(const InputCase& c, std::ostream* os)
{
    *os << c.label;
}

// Holds nothing but the parameter type; the record and its channels are built inside the test
// body.
class ChoosingAnInput : public ::testing::TestWithParam<InputCase>
{
};

// SetInput works on a record that may already show something, so each row checks both the values
// it sets and those it must leave alone.
TEST_P(ChoosingAnInput, GivesTheGraphItsStartingValues)
{
    const InputCase& c = GetParam();
    std::shared_ptr<CChannelList> channels = SampleChannels();
    // Adds one channel with the 0x2000 flag to the sample list. Its limits 30 and 2 are what the
    // row choosing Pressure expects as upper and lower, with the line kind despite the flag.
    channels->AddChannel(8, "Pressure", 16, 0x2000, 0, 30, 2, "cmH2O", "", 0, 0);
    // An empty text selects the constructor without an element, since there is no GRAPH element to
    // parse for a blank record.
    CPolyTrendInfo record = c.before.empty() ? CPolyTrendInfo(channels, 20)
                                             : CPolyTrendInfo(GraphElement(c.before), channels, 20);
    // Puts a value other than -1 in place first, so that the last check proves SetInput resets the
    // index and does not merely find it unset.
    record.SetComboIndex(4);
    record.SetInput(c.chosen);
    EXPECT_EQ(record.GetKind(), c.kind);
    EXPECT_EQ(record.GetName(), c.name);
    EXPECT_FLOAT_EQ(record.GetUpper(), c.upper);
    EXPECT_FLOAT_EQ(record.GetLower(), c.lower);
    EXPECT_EQ(record.GetColour(), c.colour);
    EXPECT_EQ(record.GetMax(), c.max);
    EXPECT_EQ(record.GetGraphType(), c.graphType);
    EXPECT_EQ(record.GetComboIndex(), -1);
}

// Choosing the channel already shown keeps its scale, 80 and -80 for Flow, but choosing Avg HR
// again goes back from 150 and 30 to 120 and 20. The maximum follows the choice: REM turns 40 into
// 10, Avg EMG turns 10 into 20, and Alpha and Delta take 100. Hypnogram leaves the upper limit of
// 80 alone. A name with no source sets the kind to -1 but keeps the name Flow and the limit 9.
INSTANTIATE_TEST_SUITE_P(
    Names, ChoosingAnInput,
    ::testing::Values(
        InputCase{"a line channel takes its range", "", "Flow", 1, "Flow", 100, -100, 0, 20, 0},
        InputCase{"the same channel keeps the scale set",
                  Graph("<TYPE>CHN</TYPE><ID>Flow</ID><UPPER>80</UPPER><LOWER>-80</LOWER>"), "Flow", 1,
                  "Flow", 80, -80, 0, 20, 0},
        InputCase{"another channel replaces the scale",
                  Graph("<TYPE>CHN</TYPE><ID>Flow</ID><UPPER>80</UPPER><LOWER>-80</LOWER>"), "SpO2", 1,
                  "SpO2", 100, 50, 0, 20, 0},
        InputCase{"a stepped channel", "", "Position", 2, "Position", 0, 0, 0, 20, 0},
        InputCase{"a flagged channel is a line graph",
                  Graph("<TYPE>EPH</TYPE><ID>AI (Total)</ID><GRAPHTYPE>1</GRAPHTYPE>"), "Pressure", 1,
                  "Pressure", 30, 2, 0, 20, 0},
        InputCase{"Avg HR", "", "Avg HR", 12, "Avg HR", 120, 20, 0, 20, 0},
        InputCase{"Avg HR again resets its scale",
                  Graph("<TYPE>HR</TYPE><UPPER>150</UPPER><LOWER>30</LOWER><GRAPHTYPE>1</GRAPHTYPE>"),
                  "Avg HR", 12, "Avg HR", 120, 20, 0, 20, 0},
        InputCase{"Avg TcCO2", Graph("<TYPE>CHN</TYPE><ID>Flow</ID><UPPER>80</UPPER>"), "Avg TcCO2", 11,
                  "Avg TcCO2", 200, 0, 0, 20, 0},
        InputCase{"Avg CPAP", "", "Avg CPAP", 10, "Avg CPAP", 20, 0, 0, 20, 0},
        InputCase{"REM", Graph("<TYPE>EMG</TYPE><MAX>40</MAX>"), "REM", 13, "REM", 0, 0, 0, 10, 0},
        InputCase{"Avg EMG", Graph("<TYPE>REM</TYPE><MAX>10</MAX>"), "Avg EMG", 6, "Avg EMG", 0, 0, 0, 20, 0},
        InputCase{"Alpha", "", "Alpha (Occipital)", 14, "Alpha (Occipital)", 0, 0, 0, 100, 0},
        InputCase{"Delta", "", "Delta (Frontal)", 15, "Delta (Frontal)", 0, 0, 0, 100, 0},
        InputCase{"Hypnogram keeps the rest", Graph("<TYPE>CHN</TYPE><ID>Flow</ID><UPPER>80</UPPER>"),
                  "Hypnogram", 4, "Hypnogram", 80, 0, 0, 20, 0},
        InputCase{"an event is grey", Graph("<TYPE>POS</TYPE><COLOUR>255</COLOUR>"), "Central Apnea", 3,
                  "Central Apnea", 0, 0, 0x808080, 20, 0},
        InputCase{"the same event again is grey again",
                  Graph("<TYPE>EVT</TYPE><ID>1</ID><COLOUR>255</COLOUR>"), "Central Apnea", 3,
                  "Central Apnea", 0, 0, 0x808080, 20, 0},
        InputCase{"an epoch value becomes an epoch value graph",
                  Graph("<TYPE>CHN</TYPE><ID>Flow</ID><UPPER>80</UPPER><GRAPHTYPE>1</GRAPHTYPE>"),
                  "AI (Total)", 7, "AI (Total)", 20, 0, 0, 20, 0},
        InputCase{"no source keeps the former name", Graph("<TYPE>CHN</TYPE><ID>Flow</ID><UPPER>9</UPPER>"),
                  "Nothing", -1, "Flow", 9, 0, 0, 20, 0}),
    [](const ::testing::TestParamInfo<InputCase>& info)
    {
        // Same rule as for the round trip names: anything but letters and digits is replaced, so
        // labels may not differ in punctuation alone.
        std::string name;
        for (const char* c = info.param.label; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// The table above keeps the scale when the shown channel is chosen again. Here the name is also
// the same, but the graph was never matched to a channel, so the limit of 9 must give way to the
// channel's 100 and -100.
TEST(PolyTrendInfoTest, AChannelGraphReadBeforeItsChannelExistedTakesItWhenChosen)
{
    CPolyTrendInfo record(GraphElement(Graph("<TYPE>CHN</TYPE><ID>Flow</ID><UPPER>9</UPPER>")), nullptr, 20);
    // Stops the test if the record does not start unresolved, because the checks after the choice
    // would then show nothing about this case.
    ASSERT_EQ(record.GetKind(), TREND_KIND_CHANNEL);
    // Has to come before SetInput, which needs the list to find Flow and its range.
    record.SetChannelList(SampleChannels());
    record.SetInput("Flow");
    EXPECT_EQ(record.GetKind(), TREND_KIND_LINE);
    EXPECT_FLOAT_EQ(record.GetUpper(), 100);
    EXPECT_FLOAT_EQ(record.GetLower(), -100);
}

// Starts from a blank record, so all that is saved comes from the choice or from defaults: the EPH
// type, the name and the limits 20 and 0 are set by SetInput, and GRAPHTYPE 0 is the line graph.
TEST(PolyTrendInfoTest, AChosenEpochValueIsWrittenAsOne)
{
    CPolyTrendInfo record(SampleChannels(), 20);
    record.SetInput("RDI (Last hour)");
    EXPECT_EQ(
        SavedGraph(record),
        Graph("<TYPE>EPH</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>0.000000</GRID><ID>RDI (Last hour)</ID>"
              "<UPPER>20.00</UPPER><LOWER>0.00</LOWER><GRAPHTYPE>0</GRAPHTYPE>"));
}

// --- Texts ---

const NumberLocale kPoint;
// Handed to the record explicitly, so the text tests give the same result whatever locale the
// machine uses.
const NumberLocale kComma{",", ".", 1};

struct SizeCase
{
    std::string graph;
    std::string typed;
    // The size after limiting, so it can differ from the number typed: 99 for an event gives 30.
    float size;
};

// A typed size is limited, not refused. The lower end is 0.1 for the kinds tried here; the upper
// end depends on the kind, with 50 for a line channel, 30 for an event and 80 for the spectrum.
TEST(PolyTrendInfoTest, TypedSizesStayBetweenATenthAndTheKindsLimit)
{
    // Text without a leading number, such as abc, ends at the lower limit of 0.1, as -3 does.
    // 1e999 is beyond a float and ends at the upper limit of 80. With a decimal point in use, 1,5
    // is read only up to the comma and gives 1.
    const SizeCase cases[] = {
        {"<TYPE>CHN</TYPE><ID>Flow</ID>", "0", 0.1f},
        {"<TYPE>CHN</TYPE><ID>Flow</ID>", "99", 50},
        {"<TYPE>EVT</TYPE><ID>1</ID>", "99", 30},
        {"<TYPE>EEG</TYPE>", "99", 80},
        {"<TYPE>EEG</TYPE>", "2.5", 2.5f},
        {"<TYPE>EEG</TYPE>", "abc", 0.1f},
        {"<TYPE>EEG</TYPE>", "-3", 0.1f},
        {"<TYPE>EEG</TYPE>", "1e999", 80},
        {"<TYPE>EEG</TYPE>", "1,5", 1},
    };
    for (const SizeCase& c : cases)
    {
        CPolyTrendInfo record(GraphElement(Graph(c.graph)), SampleChannels(), 20);
        record.SetSizeText(c.typed, kPoint);
        EXPECT_FLOAT_EQ(record.GetSize(), c.size) << c.graph << " " << c.typed;
    }
    // No channel list is needed, because a hypnogram does not refer to a channel.
    CPolyTrendInfo record(GraphElement(Graph("<TYPE>HYP</TYPE>")), nullptr, 20);
    record.SetSizeText("1,5", kComma);
    EXPECT_FLOAT_EQ(record.GetSize(), 1.5f) << "typed in the user's number format";
    EXPECT_EQ(record.GetSizeText(kComma), "1,5");
    // A whole number is shown without decimals, so 12 must not come back as 12,0.
    record.SetSizeText("12", kComma);
    EXPECT_EQ(record.GetSizeText(kComma), "12");
}

// A field the kind does not use answers N/A. The grid has two forms: a spacing for a line graph,
// such as 2,5, and On or Off for a stepped channel or the stage light, where 1 reads as On and 0
// as Off.
TEST(PolyTrendInfoTest, TextsOfEachKindOfGraph)
{
    struct TextCase
    {
        std::string graph;
        // The order must match the list of getters in the loop below, since the two are compared
        // position by position.
        std::vector<std::string> texts; // grid, upper, lower, max
    };
    const TextCase cases[] = {
        {"<TYPE>CHN</TYPE><ID>Flow</ID><GRID>2.5</GRID><UPPER>100</UPPER><LOWER>-0.5</LOWER>",
         {"2,5", "100", "-0,5", "N/A"}},
        {"<TYPE>CHN</TYPE><ID>Position</ID><GRID>1</GRID>", {"On", "N/A", "N/A", "N/A"}},
        {"<TYPE>LIGHT</TYPE><GRID>0</GRID>", {"Off", "N/A", "N/A", "N/A"}},
        {"<TYPE>EMG</TYPE><MAX>40</MAX>", {"N/A", "N/A", "N/A", "40"}},
        {"<TYPE>HYP</TYPE>", {"N/A", "N/A", "N/A", "N/A"}},
    };
    for (const TextCase& c : cases)
    {
        const CPolyTrendInfo record(GraphElement(Graph(c.graph)), SampleChannels(), 20);
        // The extra parentheses are needed: braces do not shield commas from the preprocessor, so
        // EXPECT_THAT would otherwise see too many arguments. GetMaxText takes no number format
        // because the maximum is a whole number.
        EXPECT_THAT((std::vector<std::string>{record.GetGridText(kComma), record.GetUpperText(kComma),
                                              record.GetLowerText(kComma), record.GetMaxText()}),
                    ElementsAreArray(c.texts))
            << c.graph;
    }
}

// Differs from the size, where 1e999 is cut to the limit: a scale limit has no such bound, so the
// former value of 80 stays.
TEST(PolyTrendInfoTest, AValueBeyondAFloatIsRefused)
{
    CPolyTrendInfo record(GraphElement(Graph("<TYPE>CHN</TYPE><ID>Flow</ID><UPPER>80</UPPER>")),
                          SampleChannels(), 20);
    record.SetUpperText("1e999", kPoint);
    // Negative numbers are allowed for the limits, and the refusal just before must not keep later
    // edits from working.
    record.SetLowerText("-12.5", kPoint);
    record.SetGridText("5", kPoint);
    EXPECT_FLOAT_EQ(record.GetUpper(), 80);
    EXPECT_FLOAT_EQ(record.GetLower(), -12.5f);
    EXPECT_FLOAT_EQ(record.GetGrid(), 5);
}

// The grid set as a number shows in the grid text; the maximum is read from the text's leading digits.
TEST(PolyTrendInfoTest, TheGridAndTheMaximumTakeWhatTheyAreGiven)
{
    CPolyTrendInfo flow(GraphElement(Graph("<TYPE>CHN</TYPE><ID>Flow</ID>")), SampleChannels(), 20);
    flow.SetGrid(2.5f);
    EXPECT_FLOAT_EQ(flow.GetGrid(), 2.5f);
    EXPECT_EQ(flow.GetGridText(kComma), "2,5");
    // Starts at 40, a value none of the cases uses, so a setter that did nothing would fail on the
    // first one.
    CPolyTrendInfo emg(GraphElement(Graph("<TYPE>EMG</TYPE><MAX>40</MAX>")), SampleChannels(), 20);
    // Reading stops at the first character that is not part of the number, so "12 per hour" gives
    // 12. A negative maximum is kept as it is, not raised to 0.
    const std::pair<const char*, int> cases[] = {{"35", 35}, {"12 per hour", 12}, {"-3", -3}};
    for (const auto& [text, max] : cases)
    {
        emg.SetMaxText(text);
        EXPECT_EQ(emg.GetMax(), max) << text;
        // The text is made from the stored number, so what was typed after the digits does not
        // come back.
        EXPECT_EQ(emg.GetMaxText(), std::to_string(max)) << text;
    }
}

// --- Property rows ---

std::vector<std::string> PropertyNames(const CPolyTrendInfo& record)
{
    std::vector<std::string> names;
    // Rows run from 0 to one below the count. The same index goes into a row's m_data, so the
    // order of the names is part of what is tested.
    for (int row = 0; row < record.GetPropertyCount(); ++row)
        names.push_back(record.CreateProperty(row).m_name);
    return names;
}

// A row index has a meaning only together with the kind: the grid switch is row 1 for a stepped
// channel but row 0 for the position summary, which has no colour row. A channel missing from the
// list, such as Pulse, offers no rows, just like a blank graph.
TEST(PolyTrendInfoTest, EachKindHasItsPropertyRows)
{
    struct RowsCase
    {
        std::string graph;
        std::vector<std::string> names;
    };
    const RowsCase cases[] = {
        {"<TYPE>CHN</TYPE><ID>Flow</ID>", {"Colour", "Upper", "Lower", "Grid Spacing"}},
        {"<TYPE>HR</TYPE>", {"Colour", "Upper", "Lower", "Grid Spacing"}},
        {"<TYPE>CHN</TYPE><ID>Position</ID>", {"Colour", "Enable Grids"}},
        {"<TYPE>EVT</TYPE><ID>2</ID>", {"Colour"}},
        {"<TYPE>EMG</TYPE>", {"Colour", "Max value"}},
        {"<TYPE>DELTA_FRONTAL</TYPE>", {"Colour", "Max value"}},
        {"<TYPE>EPH</TYPE><ID>AI (Total)</ID>", {"Colour", "Upper", "Lower", "Grid Spacing", "Display Type"}},
        {"<TYPE>POS</TYPE>", {"Enable Grids"}},
        {"<TYPE>HYP</TYPE>", {}},
        {"<TYPE>EEG</TYPE>", {}},
        {"<TYPE>BLK</TYPE>", {}},
        {"<TYPE>CHN</TYPE><ID>Pulse</ID>", {}},
    };
    for (const RowsCase& c : cases)
        EXPECT_THAT(PropertyNames(CPolyTrendInfo(GraphElement(Graph(c.graph)), SampleChannels(), 20)),
                    ElementsAreArray(c.names))
            << c.graph;
}

// m_data holds the record number in the upper 16 bits and the row in the lower ones. For record 33
// and row 4 that is 33 * 65536 + 4 = 2162692. This lets a row that comes back from the property
// list be matched to its record and field.
TEST(PolyTrendInfoTest, APropertyRowCarriesItsRecordAndIndexAndShowsTheValue)
{
    const CPolyTrendInfo record(
        GraphElement(
            Graph("<TYPE>EPH</TYPE><ID>AI (Total)</ID><COLOUR>255</COLOUR><GRAPHTYPE>1</GRAPHTYPE>")),
        nullptr, 33);
    const STrendProperty colour = record.CreateProperty(0);
    EXPECT_EQ(colour.m_kind, STrendProperty::Kind::Colour);
    EXPECT_EQ(colour.m_value, 255);
    EXPECT_EQ(colour.m_otherLabel, "Other");
    EXPECT_EQ(colour.m_data, (33u << 16) | 0u);
    // Row 4 exists here because an epoch value has Display Type after the four rows it shares with
    // a line graph.
    const STrendProperty display = record.CreateProperty(4);
    EXPECT_EQ(display.m_kind, STrendProperty::Kind::Choice);
    // GRAPHTYPE 1 is shown as the second option, so the order of the options has to agree with the
    // stored number.
    EXPECT_EQ(display.m_text, "Histogram");
    EXPECT_EQ(display.m_description, "Line Graph or Histogram");
    EXPECT_THAT(display.m_options, ElementsAre("Line Graph", "Histogram"));
    EXPECT_EQ(display.m_data, (33u << 16) | 4u);
    EXPECT_TRUE(record.OwnsProperty(display.m_data));
    // The same row number under record 34 must be turned down, which shows that the upper half
    // decides and not the row.
    EXPECT_FALSE(record.OwnsProperty((34u << 16) | 4u));
}

// An edit is applied only when its kind matches that of the row it names. On a mismatch the record
// stays as it was, which the whole saved element shows.
TEST(PolyTrendInfoTest, AnEditedRowChangesTheRecordOnlyWithAValueOfItsType)
{
    using Kind = STrendProperty::Kind;
    struct ApplyCase
    {
        std::string graph;
        int row;
        // The kind the edit claims to have, which some cases set differently from the row's real
        // kind on purpose.
        Kind kind;
        std::string text;
        // Carries the edit for Colour, YesNo and Integer; Text and Choice use the text instead.
        int value;
        std::string written; // the record's element afterwards
    };
    // Three cases must change nothing: a YesNo for the upper limit of Flow, a Text for the maximum
    // of EMG, which stays at 20 although the text says 33, and a Colour for the grid switch of the
    // stage light. Among the matching ones, the choice Histogram is saved as GRAPHTYPE 1 and a
    // YesNo of 1 as GRID 1.000000.
    const ApplyCase cases[] = {
        {"<TYPE>CHN</TYPE><ID>Flow</ID>", 0, Kind::Colour, "", 255,
         "<TYPE>CHN</TYPE><SIZE>1</SIZE><COLOUR>255</COLOUR><GRID>0.000000</GRID><ID>Flow</ID><UPPER>0.00</"
         "UPPER>"
         "<LOWER>0.00</LOWER>"},
        {"<TYPE>CHN</TYPE><ID>Flow</ID>", 1, Kind::Text, "55", 0,
         "<TYPE>CHN</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>0.000000</GRID><ID>Flow</ID><UPPER>55.00</"
         "UPPER>"
         "<LOWER>0.00</LOWER>"},
        {"<TYPE>CHN</TYPE><ID>Flow</ID>", 1, Kind::YesNo, "", 1,
         "<TYPE>CHN</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>0.000000</GRID><ID>Flow</ID><UPPER>0.00</"
         "UPPER>"
         "<LOWER>0.00</LOWER>"},
        {"<TYPE>HR</TYPE>", 3, Kind::Text, "10", 0,
         "<TYPE>HR</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>10.000000</GRID><ID>Avg "
         "HR</ID><UPPER>0.00</UPPER>"
         "<LOWER>0.00</LOWER><GRAPHTYPE>0</GRAPHTYPE>"},
        {"<TYPE>EPH</TYPE><ID>AI (Total)</ID>", 4, Kind::Choice, "Histogram", 0,
         "<TYPE>EPH</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>0.000000</GRID><ID>AI (Total)</ID>"
         "<UPPER>0.00</UPPER><LOWER>0.00</LOWER><GRAPHTYPE>1</GRAPHTYPE>"},
        {"<TYPE>CHN</TYPE><ID>Position</ID>", 1, Kind::YesNo, "", 1,
         "<TYPE>CHN</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>1.000000</GRID><ID>Position</ID>"},
        {"<TYPE>EMG</TYPE>", 1, Kind::Integer, "", 33,
         "<TYPE>EMG</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><MAX>33</MAX>"},
        {"<TYPE>EMG</TYPE>", 1, Kind::Text, "33", 0,
         "<TYPE>EMG</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><MAX>20</MAX>"},
        {"<TYPE>LIGHT</TYPE>", 0, Kind::YesNo, "", 1,
         "<TYPE>LIGHT</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>1.000000</GRID>"},
        {"<TYPE>LIGHT</TYPE>", 0, Kind::Colour, "", 255,
         "<TYPE>LIGHT</TYPE><SIZE>1</SIZE><COLOUR>0</COLOUR><GRID>0.000000</GRID>"},
    };
    for (const ApplyCase& c : cases)
    {
        CPolyTrendInfo record(GraphElement(Graph(c.graph)), SampleChannels(), 21);
        STrendProperty edited;
        edited.m_kind = c.kind;
        // Uses the same 21 the record was built with, so the edit is addressed to this record; the
        // low half names the row.
        edited.m_data = (21u << 16) | static_cast<unsigned>(c.row);
        edited.m_text = c.text;
        edited.m_value = c.value;
        record.ApplyProperty(edited);
        // Comparing the full element also catches an edit that lands in the wrong field.
        EXPECT_EQ(SavedGraph(record), Graph(c.written)) << c.graph << " row " << c.row;
    }
}
} // namespace
