// The wrappers of the review, real-time polygraph and meter controls and of the document's automation
// object: each control is made by its class id and placed, and every dispatch row goes out with its id,
// kind and arguments, and comes back as the row's result type.
#include "acquisition/ControlWrappers.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "platform/com/ComObject.h"

#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace
{
// A windowed control (or a plain automation object) that records each call as "id kind: arguments" and
// answers it from `answers` by dispatch id (VT_EMPTY when none is set). Ids in `failing` fail.
class CRecordingControl final : public ComObject<IDispatch, IWidgetControl>
{
public:
    // The new window is a child of the parent, which therefore deletes it under Qt's ownership
    // rules.
    HRESULT CreateControlWindow(QWidget* parent, IDispatch*, QWidget** window) override
    {
        *window = new QWidget(parent);
        return S_OK;
    }
    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result) override
    {
        // Tested before anything is recorded, so a failing call leaves no entry in the list.
        if (failing == id)
            return E_FAIL;
        // A call of method 15 with 1, 2 and 3 is recorded as "15 1: 3=1 3=2 3=3": the id, the
        // kind, then the type and value of each argument. The tests use kind 1 for methods, 2 for
        // reading and 4 for writing a property.
        std::string call = std::to_string(id) + " " + std::to_string(kind) + ":";
        for (const Variant& argument : arguments)
        {
            call += " " + std::to_string(argument.Type());
            // A date is recorded by the word alone, so the tests check that it goes out with the
            // date type but not its value.
            if (argument.Type() == VT_DATE)
                call += "=date";
            else if (argument.Type() == VT_DISPATCH)
                call += argument.Dispatch() == this ? "=self" : "=other";
            else if (!argument.IsEmpty())
                call += "=" + argument.ToText();
        }
        calls.push_back(call);
        // The caller may pass no place for a result. The count is asked first because indexing the
        // map would add an entry for a missing id.
        if (result)
            *result = answers.count(id) ? answers[id] : Variant();
        return S_OK;
    }

    std::vector<std::string> calls;
    std::map<DISPID, Variant> answers;
    // Holds a single id. The default 0 fails none of the calls here, since no row uses the id 0.
    DISPID failing = 0;
};

class ControlWrappersTest : public ::testing::Test
{
protected:
    ControlWrappersTest()
    {
        int number = 0;
        // Three registrations serve four wrapper types, because the two review wrappers share one
        // class id. Every factory hands out the same recorder, so a test can read the calls of
        // whichever wrapper it made.
        for (const CLSID& clsid : {CQvPSGReview::kClsid, CDQvRTPolygraph::kClsid, CMeterBar::kClsid})
            registry.Register({clsid, "Tolvane.RecordingControl" + std::to_string(++number), {}, "Recording control",
                               {}, [this](const IID& iid, void** object) { return control->QueryInterface(iid, object); }});
    }

    ClassRegistry registry;
    ComPtr<CRecordingControl> control = MakeComObject<CRecordingControl>();
    // Declared last and so destroyed first: the child windows go before the recorder and the
    // registry.
    QWidget host;
};

template <class Wrapper> void ExpectCreatedByItsClassId(const ClassRegistry& registry, QWidget& host, const CLSID& clsid)
{
    Wrapper wrapper;
    EXPECT_EQ(Wrapper::GetClsid(), clsid);
    // A failed assertion leaves only this helper, so the remaining wrapper types are still tried.
    ASSERT_TRUE(wrapper.Create(QRect(4, 6, 200, 120), &host, 77, registry));
    EXPECT_EQ(wrapper.GetControlWindow()->parentWidget(), &host);
    EXPECT_EQ(wrapper.GetControlWindow()->geometry(), QRect(4, 6, 200, 120));
    EXPECT_EQ(ControlWindowId(wrapper.GetControlWindow()), 77);
}

TEST_F(ControlWrappersTest, EachControlIsMadeByItsOwnClassIdAndPlaced)
{
    ExpectCreatedByItsClassId<CQvPSGReview>(registry, host, MakeGuid("{5562E646-1445-423B-BB8E-89388651A2A4}"));
    ExpectCreatedByItsClassId<CDQvPSGReview>(registry, host, MakeGuid("{5562E646-1445-423B-BB8E-89388651A2A4}"));
    ExpectCreatedByItsClassId<CDQvRTPolygraph>(registry, host, MakeGuid("{3ABF65A2-4752-4E26-A8B3-902DCE3EB080}"));
    ExpectCreatedByItsClassId<CMeterBar>(registry, host, MakeGuid("{AE6427CF-6D68-4270-985F-A28B276E3054}"));

    // With nothing registered under the class id, Create must return false and leave the wrapper
    // without a control.
    ClassRegistry empty;
    CMeterBar missing;
    EXPECT_FALSE(missing.Create(QRect(0, 0, 10, 10), &host, 1, empty));
    EXPECT_FALSE(missing.IsCreated());
}

TEST_F(ControlWrappersTest, EveryRowOfTheReviewControlGoesOutWithItsIdKindAndArguments)
{
    CQvPSGReview review;
    ASSERT_TRUE(review.Create(QRect(0, 0, 100, 100), &host, 5, registry));
    // Each text is joined to an id, so "1" and this one make "1 2:", the form in which the
    // recorder writes a call.
    const std::string get = " 2:";
    const std::string put = " 4:";
    const std::string method = " 1:";
    struct SRow
    {
        // Setters and methods without a result return an empty text, so that all rows can be
        // compared alike.
        std::function<std::string(CQvPSGReview&)> call; // the result as text
        std::string sent;
        // What the recorder gives back for this row's id. Its type often differs from the
        // wrapper's result type, to show the conversion: the text "42" is read as the number 42,
        // and the numbers 1 and 3 are read as true.
        Variant answer;
    };
    const auto text = [](auto value) { return Variant(value).ToText(); };
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    // A null object goes out as an empty argument, recorded as the bare type 0, while an object
    // goes out with type 9 and is recognised as the recorder itself.
    const SRow rows[] = {
        {[&](CQvPSGReview& r) { return r.GetProperty1() ? "object" : "none"; }, "1" + get, Variant()},
        {[&](CQvPSGReview& r) { return r.GetProperty2().Get() == control.Get() ? "self" : "other"; }, "2" + get,
         Variant(static_cast<IDispatch*>(control.Get()))},
        {[&](CQvPSGReview& r) { r.SetProperty1(control.Get()); return ""; }, "1" + put + " 9=self", {}},
        {[&](CQvPSGReview& r) { r.SetProperty2(nullptr); return ""; }, "2" + put + " 0", {}},
        {[&](CQvPSGReview& r) { return text(r.GetProperty3()); }, "3" + get, Variant("42")},
        {[&](CQvPSGReview& r) { r.SetProperty3(-7); return ""; }, "3" + put + " 3=-7", {}},
        {[&](CQvPSGReview& r) { return r.GetProperty4(); }, "4" + get, Variant(12)},
        {[&](CQvPSGReview& r) { r.SetProperty4("Ann & Ode"); return ""; }, "4" + put + " 8=Ann & Ode", {}},
        {[&](CQvPSGReview& r) { return flag(r.GetEnabled()); }, "-514" + get, Variant::Bool(true)},
        {[&](CQvPSGReview& r) { r.SetEnabled(false); return ""; }, "-514" + put + " 11=False", {}},
        {[&](CQvPSGReview& r) { return flag(r.GetProperty17()); }, "17" + get, Variant(1)},
        {[&](CQvPSGReview& r) { r.SetProperty17(true); return ""; }, "17" + put + " 11=True", {}},
        {[&](CQvPSGReview& r) { r.Refresh(); return ""; }, "-550" + method, {}},
        {[&](CQvPSGReview& r) { return flag(r.Method5()); }, "5" + method, Variant::Bool(true)},
        {[&](CQvPSGReview& r) { return flag(r.Method6()); }, "6" + method, Variant::Bool(false)},
        {[&](CQvPSGReview& r) { return flag(r.Method7()); }, "7" + method, Variant(3)},
        {[&](CQvPSGReview& r) { return flag(r.Method8()); }, "8" + method, Variant(0)},
        {[&](CQvPSGReview& r) { r.Method9(); return ""; }, "9" + method, {}},
        {[&](CQvPSGReview& r) { r.Method10(); return ""; }, "10" + method, {}},
        {[&](CQvPSGReview& r) { return flag(r.Method11(30)); }, "11" + method + " 3=30", Variant::Bool(true)},
        {[&](CQvPSGReview& r) { return flag(r.Method12(45000.5)); }, "12" + method + " 7=date", Variant::Bool(true)},
        {[&](CQvPSGReview& r) { return text(r.Method13(2)); }, "13" + method + " 3=2", Variant(4)},
        {[&](CQvPSGReview& r) { return flag(r.Method14(9)); }, "14" + method + " 3=9", Variant::Bool(false)},
        {[&](CQvPSGReview& r) { r.Method15(1, 2, 3); return ""; }, "15" + method + " 3=1 3=2 3=3", {}},
        {[&](CQvPSGReview& r) { r.AboutBox(); return ""; }, "-552" + method, {}},
        {[&](CQvPSGReview& r) { return r.GetProperty16("Montage").ToText(); }, "16" + get + " 8=Montage",
         Variant(2.5)},
        {[&](CQvPSGReview& r) { r.SetProperty16("Montage", Variant("Adult")); return ""; },
         "16" + put + " 8=Montage 8=Adult", {}},
        {[&](CQvPSGReview& r) { r.Method18(); return ""; }, "18" + method, {}},
        {[&](CQvPSGReview& r) { r.Method19(0.5, -1.25); return ""; }, "19" + method + " 5=0.5 5=-1.25", {}},
    };
    // The expected texts stand apart from the rows and are matched by position, so a new row needs
    // its text at the same place here.
    const std::string results[] = {"none", "self", "", "", "42", "", "12", "", "true", "", "true", "",
                                   "", "true", "false", "true", "false", "", "", "true", "true", "4",
                                   "false", "", "", "2.5", "", "", ""};
    // Unequal lengths would pair rows with the wrong texts or read past the end, so the test stops
    // here.
    ASSERT_EQ(std::size(rows), std::size(results));
    for (std::size_t i = 0; i < std::size(rows); ++i)
    {
        SCOPED_TRACE(rows[i].sent);
        // The list is emptied for each row so that the count below proves that one wrapper call
        // makes exactly one dispatch call.
        control->calls.clear();
        control->answers.clear();
        // The conversion stops at the space after the id, so "16 2: 8=Montage" gives 16 and "-514
        // 2:" gives -514.
        const DISPID id = std::stoi(rows[i].sent);
        control->answers[id] = rows[i].answer;
        EXPECT_EQ(rows[i].call(review), results[i]);
        ASSERT_EQ(control->calls.size(), 1u);
        EXPECT_EQ(control->calls[0].substr(0, rows[i].sent.size()), rows[i].sent);
    }

    // A failing call, and a call on a wrapper without a control, raise the host's error.
    control->failing = 5;
    // The recorder answers the id 5 with E_FAIL, which the wrapper must turn into an exception and
    // not into a false result.
    EXPECT_THROW(review.Method5(), ComError);
    // Create was never called, so this wrapper has no control to send the call to.
    CQvPSGReview unmade;
    EXPECT_THROW(unmade.Refresh(), ComError);
}

TEST_F(ControlWrappersTest, TheDocumentsAutomationObjectTakesItsFiveRowsAndIsToldBeforeItGoes)
{
    // The driver is built directly on an existing object; no class id or window is involved.
    CDocDispatchDriver driver(control.Get());
    EXPECT_EQ(driver.GetDispatch(), control.Get());
    // The answers are set before the reads: a text and a number, which both come back as integers.
    control->answers[1] = Variant("17");
    control->answers[4] = Variant(-3);
    EXPECT_EQ(driver.GetProperty1(), 17);
    driver.SetProperty1(5);
    driver.Method2();
    driver.Method3();
    EXPECT_EQ(driver.GetProperty4(), -3);
    driver.SetProperty4(8);
    driver.NotifyRelease();
    // The whole list is compared, which fixes the order as well. The notice of release goes out as
    // an ordinary method call with the id 5, and asking for the dispatch pointer sends nothing.
    EXPECT_EQ(control->calls, (std::vector<std::string>{"1 2:", "1 4: 3=5", "2 1:", "3 1:", "4 2:", "4 4: 3=8",
                                                        "5 1:"}));

    CDocDispatchDriver none;
    EXPECT_THROW(none.NotifyRelease(), ComError);
    // Method2 worked above; with its id set to fail, the same call must throw.
    control->failing = 2;
    EXPECT_THROW(driver.Method2(), ComError);
}
} // namespace
