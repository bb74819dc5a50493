/*
 * Checks how a single row takes its settings from a Trace and writes them back, for the full row
 * type and for the compact record. The fake Trace logs its calls, so the tests pin down their
 * exact order as well as the values, and the order matters because a failure keeps whatever was
 * transferred before it. Calls are also failed one after another to separate tolerated errors from
 * those that reach the caller. Which settings are transferred depends on the kind of channel the
 * input resolves to.
 */
#include "traces/PolyTraceCommonInfo.h"
#include "traces/PolyTraceInfo.h"

#include "tests/traces/TraceFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using ::testing::ElementsAreArray;

namespace
{
// Passed wherever a row parses or shows number text, so that 2.5 is read with a decimal point.
const NumberLocale kFileLocale{};

class PolyTraceTransferTest : public TraceRowTest
{
protected:
    // A fake Trace holding an AC row of C3 against A2, and the log of reading it.
    ComPtr<FakeQvTrace> AcTrace()
    {
        ComPtr<FakeQvTrace> trace = NewFakeTrace(m_calls);
        trace->m_inputName = "C3";
        trace->m_referenceName = "A2";
        trace->m_label = "Central";
        trace->m_size = 2;
        trace->m_zoom = 4;
        trace->m_highPass = 0.3;
        trace->m_lowPass = 35;
        trace->m_notch = 1;
        // Spacing and divisions get different values, 2.5 and 3, so a test can tell from the grid
        // which of the two was read.
        trace->m_gridSpacing = 2.5;
        trace->m_gridDivisions = 3;
        trace->m_polarity = -1;
        trace->m_clip = VARIANT_TRUE;
        trace->m_autoScale = VARIANT_TRUE;
        trace->m_colour = 0xFF;
        trace->m_sign = 1;
        trace->m_offset = 1;
        return trace;
    }

    std::shared_ptr<FakeMontageCalls> m_calls = std::make_shared<FakeMontageCalls>();
};

// The calls of a log without their values, for failing each in turn.
std::vector<std::string> CallNames(const std::vector<std::string>& log)
{
    std::vector<std::string> names;
    for (const std::string& entry : log)
        names.push_back(entry.substr(0, entry.find('(')));
    return names;
}
} // namespace

TEST_F(PolyTraceTransferTest, ReadsARowInOrder)
{
    // The row resolves to an AC channel, and the log holds no read of the upper or lower limit.
    // Sign and offset come last, after the reads whose failure ends the row.
    const CPolyTraceCommonInfo row(false, AcTrace().Get(), m_list.get());
    EXPECT_THAT(m_calls->Log(),
                ElementsAreArray({"IQvTrace::GetInputName", "IQvTrace::GetReferenceName",
                                  "IQvTrace::GetLabel", "IQvTrace::GetSize", "IQvTrace::GetZoom",
                                  "IQvTrace::GetHighPass", "IQvTrace::GetLowPass", "IQvTrace::GetNotch",
                                  "IQvTrace::GetGridSpacing", "IQvTrace::GetPolarity", "IQvTrace::GetClip",
                                  "IQvTrace::GetAutoScale", "IQvTrace::GetColour", "IQvTrace::GetNumeric",
                                  "IQvTrace::GetSign", "IQvTrace::GetOffset"}));
    EXPECT_EQ(row.GetDisplayName(), "Central");
    EXPECT_EQ(row.GetReferenceIndex(), kA2);
    EXPECT_EQ(row.GetSign(), 1);
    EXPECT_EQ(row.GetZoom(), 4);
    EXPECT_EQ(row.GetGrid(), 2.5);
    EXPECT_TRUE(row.GetNotch() && row.GetClip() && row.GetAutoScale() && row.GetOffset());
    EXPECT_EQ(row.GetPolarity(), -1);
    EXPECT_EQ(row.GetColour(), 0xFF);
    EXPECT_TRUE(row.IsValid());

    m_calls->ClearLog();
    const CPolyTraceCommonInfo byDivisions(true, AcTrace().Get(), m_list.get());
    // The prefix matches both grid getters, so a single entry proves that the flag selects one and
    // leaves the other unread.
    EXPECT_EQ(m_calls->LogOf("IQvTrace::GetGrid"), std::vector<std::string>{"IQvTrace::GetGridDivisions"});
    EXPECT_EQ(byDivisions.GetGrid(), 3);
}

TEST_F(PolyTraceTransferTest, AnUnresolvedRowKeepsEverythingItRead)
{
    ComPtr<FakeQvTrace> trace = AcTrace();
    // With no channel behind it the row has no kind to decide which settings apply, so it must
    // keep the limits as well as the AC settings and write both groups back.
    trace->m_inputName = "Elsewhere";
    trace->m_upper = 80;
    trace->m_lower = 20;
    const CPolyTraceCommonInfo row(false, trace.Get(), m_list.get());
    EXPECT_EQ(row.GetInputIndex(), -1);
    EXPECT_FALSE(row.IsValid());
    EXPECT_EQ(row.GetZoomText(kFileLocale), "N/A");
    EXPECT_EQ(row.GetDisplayName(), "Central");

    ComPtr<FakeQvTrace> saved = NewFakeTrace(m_calls);
    row.SaveToTrace(false, saved.Get());
    EXPECT_EQ(saved->m_inputName, "Elsewhere");
    EXPECT_EQ(saved->m_referenceName, "A2");
    EXPECT_EQ(saved->m_sign, 1);
    EXPECT_EQ(saved->m_polarity, -1);
    EXPECT_EQ(saved->m_upper, 80);
    EXPECT_EQ(saved->m_lower, 20);
    EXPECT_EQ(saved->m_highPass, 0.3);
    EXPECT_EQ(saved->m_lowPass, 35);
    EXPECT_EQ(saved->m_notch, 1);
}

TEST_F(PolyTraceTransferTest, SignAndOffsetReadsMayFailOtherReadsEndTheRow)
{
    // Both failures are armed together: the row must still be built, with sign -1 and no offset,
    // although the Trace holds 1 for each.
    m_calls->Fail("IQvTrace::GetSign");
    m_calls->Fail("IQvTrace::GetOffset");
    const CPolyTraceCommonInfo row(false, AcTrace().Get(), m_list.get());
    EXPECT_EQ(row.GetSign(), -1) << "a failed sign read keeps the default";
    EXPECT_FALSE(row.GetOffset());

    m_calls->ClearFailures();
    m_calls->ClearLog();
    // An undisturbed read supplies the names for the loop, so a getter added to the row later is
    // covered without a change here.
    const CPolyTraceCommonInfo probe(false, AcTrace().Get(), m_list.get());
    for (const std::string& call : CallNames(m_calls->Log()))
    {
        if (call == "IQvTrace::GetSign" || call == "IQvTrace::GetOffset")
            continue;
        m_calls->ClearFailures();
        // The code differs from a general failure, so the check below shows that the row passes on
        // the error it received.
        m_calls->Fail(call, E_ACCESSDENIED);
        // Written as try and catch because EXPECT_THROW checks the type alone, while the error
        // code has to be compared too.
        try
        {
            CPolyTraceCommonInfo failed(false, AcTrace().Get(), m_list.get());
            ADD_FAILURE() << call << " failed without an error";
        }
        catch (const ComError& error)
        {
            EXPECT_EQ(error.Error(), E_ACCESSDENIED) << call;
        }
    }
}

// One kind of row to write: the input decides the kind, setUp changes the row, and log is the
// complete expected sequence of setter calls with their values.
struct WriteCase
{
    const char* what;
    const char* input;
    bool gridByDivisions;
    std::function<void(CPolyTraceCommonInfo&)> setUp;
    std::vector<std::string> log;
};

// GoogleTest calls this to print a case in a failure message, in place of the raw bytes of the
// struct.
void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.what;
}

TEST_F(PolyTraceTransferTest, WritesEachTypeInOrder)
{
    using R = CPolyTraceCommonInfo;
    const std::vector<std::string> head = {"IQvTrace::SetLabel(\"\")", "IQvTrace::SetInputName(\"C3\")",
                                           "IQvTrace::SetSize(1)",     "IQvTrace::SetColour(0)",
                                           "IQvTrace::SetZoom(1)",     "IQvTrace::SetClip(0)"};
    // The three kinds share the calls up to the auto-scale switch and then part: AC adds filters,
    // sign, polarity and reference, linear adds limits and filters, and stepped ends there. The
    // grid field not in use is written as 0 before the chosen one.
    const WriteCase cases[] = {
        {"AC with a reference, grid by spacing",
         "C3",
         false,
         [](R& r)
         {
             r.SetReferenceName("A2");
             r.SetGridText("2.5", kFileLocale);
             r.SetNotch(true);
             r.SetClip(true);
             r.SetOffset(true);
             r.SetLowPassText("35", kFileLocale);
             r.SetLabel("Central");
         },
         {"IQvTrace::SetLabel(\"Central\")", "IQvTrace::SetInputName(\"C3\")", "IQvTrace::SetSize(1)",
          "IQvTrace::SetColour(0)", "IQvTrace::SetZoom(1)", "IQvTrace::SetClip(-1)",
          "IQvTrace::SetGridDivisions(0)", "IQvTrace::SetGridSpacing(2.5)", "IQvTrace::SetNumeric(0)",
          "IQvTrace::SetOffset(1)", "IQvTrace::SetAutoScale(0)", "IQvTrace::SetLowPass(35)",
          "IQvTrace::SetHighPass(0)", "IQvTrace::SetNotch(1)", "IQvTrace::SetSign(-1)",
          "IQvTrace::SetPolarity(1)", "IQvTrace::SetReferenceName(\"A2\")"}},
        {"linear, grid by divisions truncated",
         "SpO2",
         true,
         [](R& r)
         {
             // Divisions are whole numbers, so 4.7 is written as 4, cut off and not rounded to 5.
             r.SetGridText("4.7", kFileLocale);
             r.SetNumeric(true);
         },
         {"IQvTrace::SetLabel(\"\")", "IQvTrace::SetInputName(\"SpO2\")", "IQvTrace::SetSize(1)",
          "IQvTrace::SetColour(0)", "IQvTrace::SetZoom(1)", "IQvTrace::SetClip(0)",
          "IQvTrace::SetGridSpacing(0)", "IQvTrace::SetGridDivisions(4)", "IQvTrace::SetNumeric(-1)",
          "IQvTrace::SetOffset(0)", "IQvTrace::SetAutoScale(0)", "IQvTrace::SetUpper(100)",
          "IQvTrace::SetLower(50)", "IQvTrace::SetLowPass(0)", "IQvTrace::SetHighPass(0)",
          "IQvTrace::SetNotch(0)"}},
        {"stepped",
         "Stage",
         false,
         [](R& r) { r.SetGridText("On", kFileLocale); },
         {"IQvTrace::SetLabel(\"\")", "IQvTrace::SetInputName(\"Stage\")", "IQvTrace::SetSize(1)",
          "IQvTrace::SetColour(0)", "IQvTrace::SetZoom(1)", "IQvTrace::SetClip(0)",
          "IQvTrace::SetGridDivisions(0)", "IQvTrace::SetGridSpacing(1)", "IQvTrace::SetNumeric(0)",
          "IQvTrace::SetOffset(0)", "IQvTrace::SetAutoScale(0)"}},
    };
    for (const WriteCase& c : cases)
    {
        CPolyTraceCommonInfo row = RowOf(c.input);
        c.setUp(row);
        // Cleared after the row is prepared, so the log compared below holds the write alone.
        m_calls->ClearLog();
        row.SaveToTrace(c.gridByDivisions, NewFakeTrace(m_calls).Get());
        EXPECT_THAT(m_calls->Log(), ElementsAreArray(c.log)) << c.what;
    }

    CPolyTraceCommonInfo row = RowOf("C3");
    row.SetGridText("2.5", kFileLocale);
    m_calls->ClearLog();
    // The name given here replaces the row's own input C3, so a row can be written on behalf of
    // another channel.
    row.SaveToTraceAs("Fp1", false, NewFakeTrace(m_calls).Get());
    EXPECT_THAT(m_calls->LogOf("IQvTrace::Set"),
                ElementsAreArray(
                    {"IQvTrace::SetInputName(\"Fp1\")", "IQvTrace::SetSize(1)", "IQvTrace::SetColour(0)",
                     "IQvTrace::SetZoom(1)", "IQvTrace::SetClip(0)", "IQvTrace::SetGridSpacing(2.5)",
                     "IQvTrace::SetGridDivisions(0)", "IQvTrace::SetNumeric(0)", "IQvTrace::SetOffset(0)",
                     "IQvTrace::SetAutoScale(0)", "IQvTrace::SetLowPass(0)", "IQvTrace::SetHighPass(0)",
                     "IQvTrace::SetNotch(0)", "IQvTrace::SetSign(-1)", "IQvTrace::SetPolarity(1)"}))
        << "no label, the given input, spacing before divisions";
}

TEST_F(PolyTraceTransferTest, AnyRefusedWriteFailsTheWriteAndKeepsWhatWasWritten)
{
    CPolyTraceCommonInfo row = RowOf("C3");
    // The reference makes the write as long as it can be for this row, so the loop also covers the
    // final setter.
    row.SetReferenceName("A2");
    row.SaveToTrace(false, NewFakeTrace(m_calls).Get());
    const std::vector<std::string> full = m_calls->Log();
    for (std::size_t i = 0; i < full.size(); ++i)
    {
        // No setter occurs twice in this sequence, so failing by name hits exactly the call at
        // position i.
        const std::string call = CallNames({full[i]}).front();
        m_calls->ClearLog();
        m_calls->ClearFailures();
        m_calls->Fail(call, E_UNEXPECTED);
        EXPECT_THROW(row.SaveToTrace(false, NewFakeTrace(m_calls).Get()), ComError) << call;
        // The fake logs a call even when it refuses it. The log must therefore hold the first i +
        // 1 entries: the completed calls plus the refused one.
        EXPECT_THAT(m_calls->Log(), ElementsAreArray(full.begin(), full.begin() + static_cast<long>(i) + 1))
            << "the write stops at " << call;
    }
}

TEST_F(PolyTraceTransferTest, TakesDisplaySettingsIntoAValidRow)
{
    // A linear row is given a Trace with AC settings, to show what it accepts from a Trace of
    // another kind.
    CPolyTraceCommonInfo linear = RowOf("SpO2");
    linear.SetLabel("Sat");
    ComPtr<FakeQvTrace> trace = AcTrace();
    trace->m_upper = 100;
    trace->m_lower = 85;
    trace->m_zoom = 2;
    // VARIANT_TRUE is -1, so a stored 1 is nonzero yet does not switch clipping on.
    trace->m_clip = 1;
    m_calls->ClearLog();
    linear.LoadFromTrace(false, trace.Get());
    EXPECT_THAT(m_calls->Log(),
                ElementsAreArray({"IQvTrace::GetSize", "IQvTrace::GetColour", "IQvTrace::GetZoom",
                                  "IQvTrace::GetClip", "IQvTrace::GetGridSpacing", "IQvTrace::GetOffset",
                                  "IQvTrace::GetAutoScale", "IQvTrace::GetUpper", "IQvTrace::GetLower",
                                  "IQvTrace::GetLowPass", "IQvTrace::GetHighPass", "IQvTrace::GetNotch"}));
    // The limits are read after the zoom, so 100 and 85 replace whatever applying a zoom of 2 did
    // to the range.
    EXPECT_EQ(linear.GetUpper(), 100) << "the stored range wins over the zoom rule";
    EXPECT_EQ(linear.GetLower(), 85);
    EXPECT_FALSE(linear.GetClip()) << "a clip switch counts only as -1";
    EXPECT_FALSE(linear.GetAutoScale()) << "auto-scale is refused for a linear row";
    // Loading into an existing row takes display settings and leaves its identity: the Trace
    // carries the label Central and the input C3, and neither is copied.
    EXPECT_EQ(linear.GetLabel(), "Sat");
    EXPECT_EQ(linear.GetInputName(), "SpO2");

    CPolyTraceCommonInfo ac = RowOf("C3");
    m_calls->ClearLog();
    ac.LoadFromTrace(true, AcTrace().Get());
    // An AC row also takes the reference, as its last read, so a failure at an earlier call leaves
    // the reference as it was.
    EXPECT_THAT(m_calls->LogOf("IQvTrace::Get").back(), "IQvTrace::GetReferenceName");
    EXPECT_EQ(ac.GetReferenceName(), "A2");
    EXPECT_EQ(ac.GetZoom(), 4);
    EXPECT_EQ(ac.GetGrid(), 3);
    EXPECT_TRUE(ac.GetClip() && ac.GetAutoScale() && ac.GetNotch() && ac.GetOffset());

    m_calls->Fail("IQvTrace::GetAutoScale", E_UNEXPECTED);
    CPolyTraceCommonInfo failing = RowOf("C3");
    EXPECT_THROW(failing.LoadFromTrace(false, AcTrace().Get()), ComError);
    // Zoom is read before auto-scale and the reference after it. A failed load therefore leaves
    // the row partly updated, and a caller that needs the old values has to keep them itself.
    EXPECT_EQ(failing.GetZoom(), 4) << "what was taken before the failure stays";
    EXPECT_EQ(failing.GetReferenceName(), "");
}

TEST_F(PolyTraceTransferTest, CompactRecordReadsAndWritesItsOwnSet)
{
    // The compact record reads no label, numeric switch or offset. That is why its display name is
    // C3+A2 although the Trace is labelled Central.
    const CPolyTraceInfo row(AcTrace().Get(), m_list.get());
    EXPECT_THAT(m_calls->Log(),
                ElementsAreArray({"IQvTrace::GetInputName", "IQvTrace::GetReferenceName", "IQvTrace::GetSize",
                                  "IQvTrace::GetZoom", "IQvTrace::GetHighPass", "IQvTrace::GetLowPass",
                                  "IQvTrace::GetNotch", "IQvTrace::GetGridSpacing", "IQvTrace::GetPolarity",
                                  "IQvTrace::GetClip", "IQvTrace::GetAutoScale", "IQvTrace::GetColour",
                                  "IQvTrace::GetSign"}));
    EXPECT_EQ(row.GetDisplayName(), "C3+A2");

    m_calls->ClearLog();
    // The values show that the read and write sides agree: colour 0xFF returns as 255 and the
    // switches as -1. Grid divisions are not touched.
    row.SaveToTrace(NewFakeTrace(m_calls).Get());
    EXPECT_THAT(m_calls->Log(),
                ElementsAreArray({"IQvTrace::SetInputName(\"C3\")", "IQvTrace::SetSize(2)",
                                  "IQvTrace::SetColour(255)", "IQvTrace::SetZoom(4)", "IQvTrace::SetClip(-1)",
                                  "IQvTrace::SetGridSpacing(2.5)", "IQvTrace::SetAutoScale(-1)",
                                  "IQvTrace::SetLowPass(35)", "IQvTrace::SetHighPass(0.3)",
                                  "IQvTrace::SetNotch(1)", "IQvTrace::SetSign(1)",
                                  "IQvTrace::SetPolarity(-1)", "IQvTrace::SetReferenceName(\"A2\")"}));

    // Failures add up from here on, since nothing clears them: the sign failure is still armed
    // when the colour read is made to fail. The write that follows uses setters, so the two
    // failing getters do not affect it.
    m_calls->Fail("IQvTrace::GetSign");
    EXPECT_NO_THROW(CPolyTraceInfo(AcTrace().Get(), m_list.get())) << "the sign read is untested";
    m_calls->Fail("IQvTrace::GetColour");
    EXPECT_THROW(CPolyTraceInfo(AcTrace().Get(), m_list.get()), ComError);
    m_calls->Fail("IQvTrace::SetZoom");
    EXPECT_THROW(row.SaveToTrace(NewFakeTrace(m_calls).Get()), ComError);
}
