/*
 * Exercises the row list behind a trace pane, from loading Traces to saving them again, together
 * with the channel table that rows and derived channels draw on. Most tests use fakes that share
 * one call log and one set of planned failures, so a test can run an operation once, collect the
 * calls it made, and then fail them one after another. A recording view turns notifications into
 * text whose order can be compared. Rows resolve against the channel list, while the table is
 * filled separately from a configuration or a study. The last test swaps the fakes for the real
 * montage module and compares rows before and after a trip through layout files.
 */
#include "traces/PolyTraceRows.h"

#include "components/montage/MontageClasses.h"
#include "components/studystore/QvStudyStore.h"
#include "recording/RecordingConfig.h"
#include "tests/testmain/TempHome.h"
#include "tests/traces/TraceFixtures.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

using ::testing::ElementsAre;

namespace
{
// Fills in the values these tests look at and leaves the others zero or empty; the unit is fixed
// to V.
CChannelInfo Channel(std::int32_t type, const char* name, std::int32_t rate, float range, std::int32_t id,
                     bool userInput = false, std::int32_t asyncMode = 0)
{
    return CChannelInfo(type, name, rate, "V", range, 0, 0, "", id, asyncMode, 0, 0, {}, 0, userInput);
}

// Holds C3 and A2 in that order, so they take table entries 0 and 1 and the first derived channel
// lands at entry 2.
std::unique_ptr<CRecordingConfig> SampleConfig()
{
    auto config = std::make_unique<CRecordingConfig>(2);
    config->AddChannel(Channel(0, "C3", 256, 0.5f, 10));
    config->AddChannel(Channel(0, "A2", 256, 0.5f, 11));
    return config;
}

// Everything a row shows and stores, for comparing rows read at different times.
std::string Summary(const CPolyTraceCommonInfo& r)
{
    const NumberLocale locale;
    std::ostringstream out;
    // The field order is part of the expected strings in the layout file test, which compare by
    // position. Adding or moving a field here means rewriting those strings. Flags print as 0 or
    // 1, and a colour such as 0x00FF00 prints as 65280.
    out << r.GetDisplayName() << "|" << r.GetInputName() << "|" << r.GetReferenceName() << "|" << r.GetSign()
        << "|" << r.GetLabel() << "|" << r.GetSize() << "|" << r.GetZoom() << "|" << r.GetUpper() << "|"
        << r.GetLower() << "|" << r.GetHighPass() << "|" << r.GetLowPass() << "|" << r.GetNotch() << "|"
        << r.GetGrid() << "|" << r.GetPolarity() << "|" << r.GetClip() << "|" << r.GetOffset() << "|"
        << r.GetColour() << "|" << r.GetAutoScale() << "|" << r.GetNumeric() << "|" << r.IsValid();
    return out.str();
}

// Keeps notifications as text in arrival order, so that one comparison covers the kind of event,
// its row and the sequence. Tests clear the list after their preparation, because loading rows
// also reports to the view.
class RecordingView final : public CPolyTraceRowsView
{
public:
    void OnRowsRemoved() override { m_events.push_back("removed"); }
    void OnRowInserted(int row) override { m_events.push_back("inserted " + std::to_string(row)); }
    void OnRowChanged(int row) override { m_events.push_back("changed " + std::to_string(row)); }

    std::vector<std::string> m_events;
};

class PolyTraceRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registration comes first because a save creates its pane through the registry. A refused
        // registration ends the set-up here, before the rows are given anything.
        ASSERT_EQ(RegisterFakeMontageClasses(m_registry, m_calls), S_OK);
        m_rows.SetChannelList(m_list.get());
        m_rows.SetView(&m_view);
        // Each test therefore starts with two table entries, and the counts expected below build
        // on that number.
        m_rows.FillChannelTable(m_config.get());
    }

    // Sets the input name alone; the other values stay as the fake starts out with them.
    ComPtr<FakeQvTrace> Row(const char* input)
    {
        ComPtr<FakeQvTrace> trace = NewFakeTrace(m_calls);
        trace->m_inputName = input;
        return trace;
    }
    // The derived flag is what separates a definition from a row. The channel's name travels in
    // the label, and the input name is not set.
    ComPtr<FakeQvTrace> Definition(const char* name, const char* formula)
    {
        ComPtr<FakeQvTrace> trace = NewFakeTrace(m_calls);
        trace->m_label = name;
        trace->m_formula = formula;
        trace->m_isDerived = VARIANT_TRUE;
        return trace;
    }
    ComPtr<FakeQvCollection> Collection(std::initializer_list<ComPtr<FakeQvTrace>> traces)
    {
        ComPtr<FakeQvCollection> collection = MakeComObject<FakeQvCollection>(m_calls);
        for (const ComPtr<FakeQvTrace>& trace : traces)
            collection->Items().push_back(ComPtr<IUnknown>(trace.Get()));
        return collection;
    }
    // A, B, D1, C, D2: B names an input this configuration lacks, D1 and D2 define derived channels.
    ComPtr<FakeQvCollection> MixedPane()
    {
        // SpO2 is a channel the sample list knows, yet it stands after D1, so it is not shown as a
        // row. It has to be carried along by a save instead.
        return Collection({Row("C3"), Row("Elsewhere"), Definition("D1", "+1.0000(A2) -1.0000(C3)"),
                           Row("SpO2"), Definition("D2", "+1.0000(Nowhere)")});
    }

    ClassRegistry m_registry;
    // Shared by the registered classes and the Traces made by hand, so one log shows the calls on
    // both and one Fail reaches both.
    std::shared_ptr<FakeMontageCalls> m_calls = std::make_shared<FakeMontageCalls>();
    std::unique_ptr<CChannelList> m_list = SampleChannels();
    std::unique_ptr<CRecordingConfig> m_config = SampleConfig();
    RecordingView m_view;
    // Declared last because it is built from m_registry and receives plain pointers to the list,
    // the configuration and the view. Members are destroyed in reverse order, so the rows go
    // before the objects they point to.
    CPolyTraceRows m_rows{m_registry};
};
} // namespace

TOLVANE_THREADED_SUITE(PolyTraceRowsTest);

TEST_F(PolyTraceRowsTest, LoadsTheRowsBeforeTheFirstDerivedDefinition)
{
    // An existing row and a set flag make the load prove that it removes old rows and resets the
    // modified state. The events are cleared afterwards to drop the notice of this append.
    m_rows.AppendRow(std::make_unique<CPolyTraceCommonInfo>(m_list.get()));
    m_rows.SetModified(true);
    m_view.m_events.clear();

    m_rows.LoadRowsFromTraces(MixedPane().Get(), false);
    ASSERT_EQ(m_rows.GetRowCount(), 2);
    EXPECT_EQ(m_rows.GetRow(0)->GetInputName(), "C3");
    EXPECT_EQ(m_rows.GetRow(1)->GetInputName(), "Elsewhere") << "an unknown input is shown, unresolved";
    EXPECT_EQ(m_rows.GetRow(1)->GetInputIndex(), -1);
    // An index one past the last row gives null and not an error, so callers can probe for a row.
    EXPECT_EQ(m_rows.GetRow(2), nullptr);
    EXPECT_FALSE(m_rows.IsModified());
    EXPECT_THAT(m_view.m_events, ElementsAre("removed", "inserted 0", "inserted 1"));

    // Collecting definitions does not stop where the rows stop: D2 is found although SpO2 stands
    // between it and D1.
    EXPECT_THAT(m_rows.GetDerivedNames(), ElementsAre("D1", "D2"));
    EXPECT_THAT(m_rows.GetDerivedFormulas(), ElementsAre("+1.0000(A2) -1.0000(C3)", "+1.0000(Nowhere)"));
    EXPECT_TRUE(m_rows.IsDerivedTraceName("D2"));
    EXPECT_FALSE(m_rows.IsDerivedTraceName("C3"));

    // Held by reference on purpose: the reloads further down are checked through the same object.
    const CPolyChannelTable& table = m_rows.GetChannelTable();
    // Two configuration channels plus D1 and D2. D1 begins with A2, so it takes over A2's rate of
    // 256, its range of 0.5, its data type and its table index 1.
    ASSERT_EQ(table.GetCount(), 4);
    EXPECT_EQ(table.GetName(2), "D1");
    EXPECT_EQ(table.GetRate(2), 256) << "the first operand's rate";
    EXPECT_EQ(table.GetRange(2), 0.5);
    EXPECT_EQ(table.GetId(2), 1) << "the first operand's table index";
    EXPECT_EQ(table.GetFlags(2), 0);
    EXPECT_EQ(table.GetDataTypeName(2), "EEG");
    // D2 names Nowhere, which the table lacks. Its entry is still added, with neutral values: rate
    // 0, range 1 and index -1.
    EXPECT_EQ(table.GetRate(3), 0) << "an unknown operand";
    EXPECT_EQ(table.GetRange(3), 1.0);
    EXPECT_EQ(table.GetId(3), -1);

    // If derived entries piled up, this second load would give 2 + 2 + 2 = 6 entries in place of
    // 4.
    m_rows.LoadRowsFromTraces(MixedPane().Get(), false);
    EXPECT_EQ(table.GetCount(), 4) << "a reload replaces the derived entries of the last load";
    m_rows.LoadRowsFromTraces(Collection({Row("C3")}).Get(), false);
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_TRUE(m_rows.GetDerivedNames().empty());

    m_rows.LoadRowsFromTraces(Collection({Definition("D1", "+1(C3)"), Row("C3")}).Get(), false);
    EXPECT_EQ(m_rows.GetRowCount(), 0) << "a pane that starts with a definition has no rows";

    // The formula lacks its closing parenthesis. The name still gets entry 2, directly after the
    // two configuration channels.
    m_rows.LoadRowsFromTraces(Collection({Row("C3"), Definition("Bad", "+1.0000(C3")}).Get(), false);
    EXPECT_EQ(m_rows.GetRowCount(), 1) << "a formula that does not parse costs the pane none of its rows";
    EXPECT_EQ(table.GetName(2), "Bad");

    m_rows.SetModified(true);
    // Without a collection the rows are still removed, but the load does not get as far as
    // resetting the flag.
    m_rows.LoadRowsFromTraces(nullptr, false);
    EXPECT_EQ(m_rows.GetRowCount(), 0);
    EXPECT_TRUE(m_rows.IsModified()) << "no collection leaves the flag alone";
}

TEST_F(PolyTraceRowsTest, SavesEveryRowThenTheTracesItDoesNotShow)
{
    m_rows.LoadRowsFromTraces(MixedPane().Get(), false);
    m_rows.SetModified(true);
    const ComPtr<IQvTracePane> pane = m_rows.SaveRowsToTracePane(false);
    ASSERT_TRUE(pane);
    EXPECT_FALSE(m_rows.IsModified());

    // The cast holds because the fixture registered the fake classes, so the registry hands out a
    // FakeQvTracePane.
    auto& saved = static_cast<FakeQvTracePane*>(pane.Get())->Traces().Items();
    // Two rows plus the three Traces from D1 onwards, which the load left out of the rows.
    ASSERT_EQ(saved.size(), 5u);
    std::vector<std::string> names;
    for (const ComPtr<IUnknown>& item : saved)
    {
        // The ComPtr from QueryAs is a temporary that ends with this line; the plain pointer stays
        // usable because the collection still holds the item.
        const auto* trace = static_cast<FakeQvTrace*>(QueryAs<IQvTrace>(item.Get()).Get());
        // The leading equals sign marks definitions, so a definition saved as a plain row would
        // show up in the comparison.
        names.push_back(trace->m_isDerived ? "=" + trace->m_label + trace->m_formula : trace->m_inputName);
    }
    EXPECT_THAT(names,
                ElementsAre("C3", "Elsewhere", "=D1+1.0000(A2) -1.0000(C3)", "SpO2", "=D2+1.0000(Nowhere)"))
        << "the unresolved row, the definitions and the Trace between them survive the save";
}

TEST_F(PolyTraceRowsTest, AFailedSaveGivesNoPaneAndKeepsTheModifiedFlag)
{
    m_rows.LoadRowsFromTraces(MixedPane().Get(), false);
    m_calls->ClearLog();
    // A successful run comes first to find out which calls a save makes. Cutting each entry at the
    // opening parenthesis drops the argument values, and the set folds repeated calls into one.
    ASSERT_TRUE(m_rows.SaveRowsToTracePane(true));
    std::set<std::string> calls;
    for (const std::string& entry : m_calls->Log())
        calls.insert(entry.substr(0, entry.find('(')));
    // Guards the loop below: with an empty set it would run no pass and the test would succeed
    // without checking a failure. Creating the pane and adding to a collection must both be among
    // the calls.
    EXPECT_TRUE(calls.count("new ZuDaviruv2.TracePane") && calls.count("IQvCollection::Add"));

    for (const std::string& call : calls)
    {
        // Failures stay armed until cleared, so this limits each pass to a single failing call.
        m_calls->ClearFailures();
        m_calls->Fail(call);
        // Set again in each pass because a completed save resets the flag; one wrong result then
        // does not spill over into the next pass.
        m_rows.SetModified(true);
        EXPECT_FALSE(m_rows.SaveRowsToTracePane(true)) << call;
        EXPECT_TRUE(m_rows.IsModified()) << call;
        EXPECT_EQ(m_rows.GetRowCount(), 2) << call;
    }
}

TEST_F(PolyTraceRowsTest, AFailedLoadKeepsTheRowsReadSoFar)
{
    // The load that gets logged is the second one, so it starts from rows already present, as the
    // passes of the loop do.
    m_rows.LoadRowsFromTraces(MixedPane().Get(), false);
    m_calls->ClearLog();
    m_rows.LoadRowsFromTraces(MixedPane().Get(), false);
    std::set<std::string> calls;
    for (const std::string& entry : m_calls->Log())
        calls.insert(entry.substr(0, entry.find('(')));

    // Its failure is tolerated and would not throw, so it is taken out of the loop and checked
    // separately below.
    calls.erase("IQvTrace::GetOffset");
    for (const std::string& call : calls)
    {
        m_calls->ClearFailures();
        m_calls->Fail(call);
        m_rows.SetModified(true);
        // The two entry points differ in how they report the same failure: LoadRowsFromTraces lets
        // the ComError out, LoadFromTracePane keeps it to itself. Both leave the flag set, since
        // it is reset only by a load that runs to its end.
        EXPECT_THROW(m_rows.LoadRowsFromTraces(MixedPane().Get(), false), ComError) << call;
        EXPECT_NO_THROW(m_rows.LoadFromTracePane(MixedPane().Get(), false)) << call;
        EXPECT_TRUE(m_rows.IsModified()) << call;
    }

    m_calls->ClearFailures();
    m_calls->Fail("IQvTrace::GetOffset");
    m_rows.LoadRowsFromTraces(MixedPane().Get(), false);
    EXPECT_EQ(m_rows.GetRowCount(), 2) << "the offset read is guarded";
    EXPECT_FALSE(m_rows.IsModified());

    // The third formula read copies the first definition, after the rows were read.
    m_calls->ClearFailures();
    // With two definitions in the pane, formula reads 1 and 2 belong to the first pass and read 3
    // opens the copying. A failure there comes too late to cost a row.
    m_calls->Fail("IQvTrace::GetFormula", E_FAIL, 3);
    m_rows.LoadFromTracePane(MixedPane().Get(), false);
    EXPECT_EQ(m_rows.GetRowCount(), 2);

    // Item 7 is the second row's fetch: the first definition pass asks for all five positions.
    m_calls->ClearFailures();
    // Fetches 1 to 5 are the definition pass, fetch 6 gets C3 and fetch 7 gets Elsewhere, so
    // exactly one row has been added when the load breaks off.
    m_calls->Fail("IQvCollection::Item", E_FAIL, 7);
    m_rows.LoadFromTracePane(MixedPane().Get(), false);
    ASSERT_EQ(m_rows.GetRowCount(), 1);
    EXPECT_EQ(m_rows.GetRow(0)->GetInputName(), "C3");
}

TEST_F(PolyTraceRowsTest, SingleRowTransfersOnlyForValidRows)
{
    // Elsewhere is not in the channel list, which makes row 1 exist but be invalid; index 2 covers
    // the other refusal, a row that does not exist.
    m_rows.LoadRowsFromTraces(Collection({Row("C3"), Row("Elsewhere")}).Get(), false);
    m_view.m_events.clear();
    m_calls->ClearLog();

    EXPECT_FALSE(m_rows.SaveRowToTrace(1, NewFakeTrace(m_calls).Get(), false)) << "invalid row";
    EXPECT_FALSE(m_rows.SaveRowToTrace(2, NewFakeTrace(m_calls).Get(), false)) << "no such row";
    EXPECT_FALSE(m_rows.ApplyTraceToRow(1, NewFakeTrace(m_calls).Get(), false));
    // The refusals must come before the Trace is touched: even one getter or setter call would
    // have left an entry in the log.
    EXPECT_TRUE(m_calls->Log().empty());

    EXPECT_TRUE(m_rows.SaveRowToTrace(0, NewFakeTrace(m_calls).Get(), false));
    ComPtr<FakeQvTrace> zoomed = Row("C3");
    zoomed->m_zoom = 8;
    EXPECT_TRUE(m_rows.ApplyTraceToRow(0, zoomed.Get(), false));
    EXPECT_EQ(m_rows.GetRow(0)->GetZoom(), 8);
    // Applying a Trace changes what the row shows and notifies the view once. The save just before
    // it and the refused calls notify nothing.
    EXPECT_THAT(m_view.m_events, ElementsAre("changed 0"));

    m_calls->Fail("IQvTrace::SetZoom");
    EXPECT_FALSE(m_rows.SaveRowToTrace(0, NewFakeTrace(m_calls).Get(), false)) << "errors are swallowed";
    m_calls->Fail("IQvTrace::GetZoom");
    EXPECT_THROW(m_rows.ApplyTraceToRow(0, zoomed.Get(), false), ComError) << "errors reach the caller";
}

// A study's channels fill the table: kinds become flags, linear channels keep their limits (others take
// +-4), data types are named by their index, ids are positions. A row can then be written as any of them.
TEST_F(PolyTraceRowsTest, AStudysChannelsFillTheTableAndARowIsWrittenAsOneOfThem)
{
    TempHome home;
    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Create(home.Path() + "studies/night"), S_OK);
    ComPtr<IQvStudyList> dataTypes;
    ASSERT_EQ(store->GetDataTypes(dataTypes.Put()), S_OK);
    // Indexes 2 and 5 leave a gap at 9, which the third channel refers to below. They also differ
    // from the list positions, so a lookup by position would give wrong names.
    for (const auto& [name, index] : {std::pair{"EEG", 2}, std::pair{"Resp", 5}})
    {
        ComPtr<IUnknown> item;
        ASSERT_EQ(dataTypes->CreateItem(item.Put()), S_OK);
        const ComPtr<IQvDataType> dataType = QueryAs<IQvDataType>(item.Get());
        ASSERT_TRUE(dataType);
        dataType->SetName(name);
        dataType->SetIndex(index);
        ASSERT_EQ(dataTypes->Add(item.Get()), S_OK);
    }
    ComPtr<IQvChannelList> channels;
    ASSERT_EQ(store->GetChannels(channels.Put()), S_OK);
    struct SChannel
    {
        const char* name;
        std::int32_t type;
        std::int32_t rate;
        std::int16_t dataType;
    };
    // Types 1, 2 and 3 are expected as flags 0, 1 and 2. Position refers to data type 9, which was
    // not added, so its type name comes out empty.
    for (const SChannel& c :
         {SChannel{"Fp1", 1, 256, 2}, SChannel{"Flow", 2, 32, 5}, SChannel{"Position", 3, 1, 9}})
    {
        ComPtr<IQvStoredChannel> channel;
        ASSERT_EQ(channels->CreateChannel(0, channel.Put()), S_OK);
        channel->SetName(c.name);
        channel->SetType(c.type);
        channel->SetSampleRate(c.rate);
        channel->SetRange(0.5);
        // All three channels get the same limits of 2 and -1, so the table shows which kinds keep
        // them: Flow does, while the other two end at 4 and -4.
        channel->SetUpper(2.0);
        channel->SetLower(-1.0);
        channel->SetDataTypeIndex(c.dataType);
    }

    m_rows.FillChannelTableFromCollections(channels.Get(), dataTypes.Get());
    const CPolyChannelTable& table = m_rows.GetChannelTable();
    ASSERT_EQ(table.GetCount(), 3) << "the configuration's channels are gone";
    const struct
    {
        const char* name;
        int flags, rate, id;
        float upper, lower;
        const char* dataType;
    } expected[] = {{"Fp1", 0, 256, 1, 4, -4, "EEG"},
                    {"Flow", 1, 32, 2, 2, -1, "Resp"},
                    {"Position", 2, 1, 3, 4, -4, ""}};
    // The ids expected here are one higher than the index, because they count list positions from
    // 1: Fp1 at index 0 has id 1.
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(table.GetName(i), expected[i].name);
        EXPECT_EQ(table.GetFlags(i), expected[i].flags);
        EXPECT_EQ(table.GetRate(i), expected[i].rate);
        EXPECT_EQ(table.GetId(i), expected[i].id);
        EXPECT_EQ(table.GetRange(i), 0.5);
        EXPECT_EQ(table.GetUpper(i), expected[i].upper);
        EXPECT_EQ(table.GetLower(i), expected[i].lower);
        EXPECT_EQ(table.GetDataTypeName(i), expected[i].dataType);
    }

    // The row goes out as Flow, without its label; a position outside the table writes nothing.
    m_rows.LoadRowsFromTraces(Collection({Row("C3"), Row("Elsewhere")}).Get(), false);
    // The row is valid although the table no longer contains C3, because rows resolve against the
    // channel list, which this test leaves as it was. The label is set so that its absence from
    // the written Trace means something.
    m_rows.GetRow(0)->SetLabel("Central");
    ComPtr<FakeQvTrace> written = NewFakeTrace(m_calls);
    EXPECT_TRUE(m_rows.SaveRowToTraceAt(0, 1, written.Get(), false));
    EXPECT_EQ(written->m_inputName, "Flow");
    EXPECT_EQ(written->m_label, "");
    m_calls->ClearLog();
    // Three entries occupy positions 0 to 2, so 3 is the first position outside. This call and the
    // next must be refused before anything is written, as the empty log shows.
    EXPECT_FALSE(m_rows.SaveRowToTraceAt(0, 3, NewFakeTrace(m_calls).Get(), false));
    EXPECT_FALSE(m_rows.SaveRowToTraceAt(1, 1, NewFakeTrace(m_calls).Get(), false)) << "invalid row";
    EXPECT_TRUE(m_calls->Log().empty());
    m_calls->Fail("IQvTrace::SetZoom");
    EXPECT_FALSE(m_rows.SaveRowToTraceAt(0, 1, NewFakeTrace(m_calls).Get(), false)) << "errors are swallowed";
}

TEST_F(PolyTraceRowsTest, FillingTheTableRepaintsRowsThatResolveAnew)
{
    m_rows.LoadRowsFromTraces(Collection({Row("C3"), Row("SpO2")}).Get(), false);
    // The new content is moved into the existing list object, because the rows keep the pointer
    // they got during set-up. In this order C3 sits at index 2 and SpO2 at index 0.
    CChannelList moved;
    moved.AddChannel(20, "SpO2", 1, 1, 0, 100, 50, "%", "SpO2", 0, 0);
    moved.AddChannel(30, "Fp1", 256, 0, 0.5f, 0, 0, "V", "EEG", 0, 0);
    moved.AddChannel(10, "C3", 256, 0, 0.5f, 0, 0, "V", "EEG", 0, 0);
    moved.AddChannel(31, "Fp2", 256, 0, 0.5f, 0, 0, "V", "EEG", 0, 0);
    moved.AddChannel(32, "Fp3", 256, 0, 0.5f, 0, 0, "V", "EEG", 0, 0);
    *m_list = std::move(moved);
    m_view.m_events.clear();

    // The configuration is the same as before; what changed is the list. Filling the table is also
    // the moment when rows look up their inputs again, and a row whose result differs is reported.
    m_rows.FillChannelTable(m_config.get());
    EXPECT_THAT(m_view.m_events, ElementsAre("changed 0", "changed 1"));
    EXPECT_EQ(m_rows.GetRow(0)->GetInputIndex(), 2);
    m_view.m_events.clear();
    // With no index moving this time, the view must stay silent. The count of 2 also shows that a
    // refill replaces entries instead of appending them.
    m_rows.FillChannelTable(m_config.get());
    EXPECT_TRUE(m_view.m_events.empty());
    EXPECT_EQ(m_rows.GetChannelTable().GetCount(), 2);

    m_rows.SetModified(true);
    // Clearing drops the modified state along with the rows, unlike a load without a collection.
    m_rows.ClearRows();
    EXPECT_EQ(m_rows.GetRowCount(), 0);
    EXPECT_FALSE(m_rows.IsModified());
}

// A study taken up in place of the configuration: its channels become the list the rows resolve against
// and refill the table. Rows loaded before then follow their inputs to where the study has them, an input
// the study lacks leaves its row unresolved, and the grid hears of each row that changed.
TEST_F(PolyTraceRowsTest, RefillingFromAStudysChannelsRepaintsRowsThatResolveAnew)
{
    m_rows.LoadRowsFromTraces(Collection({Row("SpO2"), Row("C3")}).Get(), false);
    ASSERT_EQ(m_rows.GetRow(1)->GetInputIndex(), kC3);
    TempHome home;
    auto store = MakeComObject<CQvStudyStore>();
    ASSERT_EQ(store->Create(home.Path() + "studies/night"), S_OK);
    ComPtr<IQvChannelList> channels;
    ASSERT_EQ(store->GetChannels(channels.Put()), S_OK);
    // Built next to the stored channels in the same order, so list and study agree. C3 comes
    // second, hence index 1 for its row below.
    CChannelList study;
    for (const char* name : {"Fp1", "C3"})
    {
        ComPtr<IQvStoredChannel> channel;
        ASSERT_EQ(channels->CreateChannel(0, channel.Put()), S_OK);
        channel->SetName(name);
        channel->SetType(1);
        channel->SetSampleRate(256);
        // The count is read before the channel is added, which gives ids 1 and 2, matching the
        // one-based positions in the study.
        study.AddChannel(study.GetChannelCount() + 1, name, 256, 0, 0.5f, 0, 0, "V", "EEG", 0, 0);
    }
    *m_list = std::move(study);
    m_view.m_events.clear();

    // Data types are optional: with null the two channels still enter the table.
    m_rows.FillChannelTableFromCollections(channels.Get(), nullptr);
    EXPECT_EQ(m_rows.GetChannelTable().GetCount(), 2);
    EXPECT_EQ(m_rows.GetRow(0)->GetInputIndex(), -1) << "the study has no SpO2";
    EXPECT_EQ(m_rows.GetRow(1)->GetInputIndex(), 1);
    EXPECT_THAT(m_view.m_events, ElementsAre("changed 0", "changed 1"));
    m_view.m_events.clear();
    m_rows.FillChannelTableFromCollections(channels.Get(), nullptr);
    EXPECT_TRUE(m_view.m_events.empty()) << "nothing moved";
}

// The whole path through the real montage module and a real layout file: a pane read from a file and
// written back gives the same rows, the same kept Traces and the same unresolved row.
TEST(PolyTraceRowsFile, PaneRoundTripsThroughALayoutFile)
{
    TempHome home;
    ClassRegistry registry;
    std::string error;
    ASSERT_TRUE(registry.LoadModule(TOLVANE_MONTAGE_MODULE, &error)) << error;
    const auto list = SampleChannels();

    // The helpers throw on failure because GoogleTest's ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    const auto newTrace = [&registry](const char* input)
    {
        ComPtr<IQvTrace> trace;
        ThrowIfFailed(registry.CreateInstance(kTraceProgId, &trace));
        ThrowIfFailed(trace->SetInputName(input));
        return trace;
    };
    const auto saveLayout = [&registry](IQvTracePane* pane, const std::string& path)
    {
        ComPtr<IQvMontage> montage;
        ThrowIfFailed(registry.CreateInstance(kMontageProgId, &montage));
        ComPtr<IQvCollection> panes;
        ThrowIfFailed(montage->GetTracePanes(panes.Put()));
        ThrowIfFailed(panes->Add(pane));
        ThrowIfFailed(montage->Save(path));
    };
    const auto loadPane = [&registry](const std::string& path)
    {
        ComPtr<IQvMontage> montage;
        ThrowIfFailed(registry.CreateInstance(kMontageProgId, &montage));
        ThrowIfFailed(montage->Load(path));
        ComPtr<IQvCollection> panes;
        ThrowIfFailed(montage->GetTracePanes(panes.Put()));
        ComPtr<IUnknown> item;
        // Collection positions start at 1, so this is the first pane, the one saveLayout added.
        ThrowIfFailed(panes->Item(1, item.Put()));
        ComPtr<IQvCollection> traces;
        ThrowIfFailed(QueryAs<IQvTracePane>(item.Get())->GetTraces(traces.Put()));
        return traces;
    };

    ComPtr<IQvTracePane> original;
    ASSERT_EQ(registry.CreateInstance(kTracePaneProgId, &original), S_OK);
    ComPtr<IQvCollection> traces;
    ASSERT_EQ(original->GetTraces(traces.Put()), S_OK);
    // The four rows differ in kind so that each group of settings is used: filters, notch and
    // polarity here, limits and numeric display for SpO2, a bare grid for Stage, and an input that
    // resolves to nothing.
    ComPtr<IQvTrace> ac = newTrace("C3");
    ac->SetReferenceName("A2");
    ac->SetSign(1);
    ac->SetZoom(2.5);
    ac->SetHighPass(0.3);
    ac->SetLowPass(35);
    ac->SetNotch(1);
    ac->SetPolarity(-1);
    ac->SetOffset(1);
    ac->SetColour(0x00FF00);
    ac->SetLabel("Central");
    ComPtr<IQvTrace> linear = newTrace("SpO2");
    linear->SetUpper(100);
    linear->SetLower(85);
    linear->SetNumeric(VARIANT_TRUE);
    linear->SetGridSpacing(5);
    linear->SetSize(0.5);
    ComPtr<IQvTrace> stepped = newTrace("Stage");
    stepped->SetGridSpacing(1);
    ComPtr<IQvTrace> unresolved = newTrace("Elsewhere");
    unresolved->SetReferenceName("Ref");
    unresolved->SetSign(1);
    // An unresolved row has no channel to take limits from, so 7 and 3 can reach the second file
    // only if the row keeps what it read.
    unresolved->SetUpper(7);
    unresolved->SetLower(3);
    ComPtr<IQvTrace> definition = newTrace("");
    definition->SetIsDerived(VARIANT_TRUE);
    definition->SetLabel("C3-A2 derived");
    definition->SetFormula("+1.0000(C3) -1.0000(A2)");
    // Placed after the definition, this Trace is outside the rows. The zoom of 3 gives the
    // comparison at the end a value that a freshly created Trace would be unlikely to match.
    ComPtr<IQvTrace> hidden = newTrace("EOG");
    hidden->SetZoom(3);
    for (const ComPtr<IQvTrace>& trace : {ac, linear, stepped, unresolved, definition, hidden})
        ASSERT_EQ(traces->Add(trace.Get()), S_OK);
    const std::string first = home.Path() + "Night study.pol.xml";
    saveLayout(original.Get(), first);

    CPolyTraceRows rows(registry);
    rows.SetChannelList(list.get());
    rows.LoadFromTracePane(loadPane(first).Get(), false);
    ASSERT_EQ(rows.GetRowCount(), 4);
    EXPECT_EQ(Summary(*rows.GetRow(0)), "Central|C3|A2|1|Central|1|2.5|-1|-1|0.3|35|1|0|-1|0|1|65280|0|0|1");
    EXPECT_EQ(Summary(*rows.GetRow(1)), "SpO2|SpO2||-1||0.5|1|100|85|0|0|0|5|1|0|0|0|0|1|1");
    // Without a label the display name is built from input and reference, giving Elsewhere+Ref.
    // The final 0 is the validity, and 7 and 3 are the limits as read.
    EXPECT_EQ(Summary(*rows.GetRow(3)), "Elsewhere+Ref|Elsewhere|Ref|1||1|1|7|3|0|0|0|0|1|0|0|0|0|0|0");

    const ComPtr<IQvTracePane> pane = rows.SaveRowsToTracePane(false);
    ASSERT_TRUE(pane);
    const std::string second = home.Path() + "Copy.pol.xml";
    saveLayout(pane.Get(), second);

    // A second, fresh object reads the copy, so nothing left in the first one can hide a value the
    // file did not carry.
    CPolyTraceRows reread(registry);
    reread.SetChannelList(list.get());
    const ComPtr<IQvCollection> secondTraces = loadPane(second);
    reread.LoadFromTracePane(secondTraces.Get(), false);
    ASSERT_EQ(reread.GetRowCount(), rows.GetRowCount());
    for (int i = 0; i < rows.GetRowCount(); ++i)
        EXPECT_EQ(Summary(*reread.GetRow(i)), Summary(*rows.GetRow(i))) << "row " << i;
    EXPECT_EQ(reread.GetDerivedFormulas(), rows.GetDerivedFormulas());

    const ComPtr<IQvCollection> firstTraces = loadPane(first);
    std::int32_t count = 0;
    ASSERT_EQ(secondTraces->Count(&count), S_OK);
    ASSERT_EQ(count, 6);
    // Four rows take positions 1 to 4, so 5 and 6 are the definition and the EOG Trace, which the
    // row comparison above cannot see.
    for (std::int32_t position = 5; position <= 6; ++position)
    {
        ComPtr<IUnknown> before;
        ComPtr<IUnknown> after;
        ASSERT_EQ(firstTraces->Item(position, before.Put()), S_OK);
        ASSERT_EQ(secondTraces->Item(position, after.Put()), S_OK);
        const STraceSnapshot a = ReadTraceSnapshot(QueryAs<IQvTrace>(before.Get()).Get());
        const STraceSnapshot b = ReadTraceSnapshot(QueryAs<IQvTrace>(after.Get()).Get());
        EXPECT_EQ(std::tie(a.m_isDerived, a.m_label, a.m_formula, a.m_inputName, a.m_zoom),
                  std::tie(b.m_isDerived, b.m_label, b.m_formula, b.m_inputName, b.m_zoom))
            << "kept Trace " << position;
    }
}
