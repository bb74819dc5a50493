/*
 * Checks how a registry hands a broadcast round its bars: in registration order, past the sender,
 * with nested broadcasts finished first, and correctly while the list changes in mid-pass. The
 * bars write "name:code" into one shared vector, so a single expected list proves both who was
 * called and in which order. The onNotify callback lets a test broadcast again or edit the
 * registry from inside a notification. Each log is declared before its bars because they keep a
 * reference to it.
 */
#include "res/BroadcastCodes.h"
#include "shell/NotifierRegistry.h"
#include "foundation/Notifiers.h"

#include <functional>
#include <gmock/gmock.h>
#include <string>
#include <vector>

namespace
{

using ::testing::ElementsAre;

// A bar that records what reached it in a shared log and may act while it is being notified.
class LoggingBar : public CToolBarNotifier
{
public:
    LoggingBar(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}

    void Notify(CNyxarDoc* document, int code, std::intptr_t parameter) override
    {
        // Logged before the callback runs, so whatever a nested broadcast logs comes after this
        // entry.
        m_log.push_back(m_name + ":" + std::to_string(code));
        if (onNotify)
            onNotify(code);
    }

    std::function<void(int)> onNotify;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

TEST(NotifierRegistryTest, DeliversInRegistrationOrderSkippingTheSender)
{
    std::vector<std::string> log;
    LoggingBar a("a", log), b("b", log), c("c", log);
    CNotifierRegistry registry;
    EXPECT_EQ(registry.Broadcast(nullptr, DN_CONFIG_LOADED, 0, nullptr), 0) << "nothing registered yet";
    registry.AddNotifier(&b);
    registry.AddNotifier(&a);
    registry.AddNotifier(&c);
    registry.AddNotifier(&a); // twice: one entry
    // Removing null is accepted and leaves the three entries as they are, as the counts below
    // show.
    registry.RemoveNotifier(nullptr);

    // The result is the number of bars called: 2 of the 3 when a is the sender, 3 when there is
    // none.
    EXPECT_EQ(registry.Broadcast(nullptr, DN_CONFIG_LOADED, 0, &a), 2);
    EXPECT_EQ(registry.Broadcast(nullptr, DN_CONFIG_CLOSED, 0, nullptr), 3);
    // In the second broadcast a still stands between b and c, so adding it again did not move it
    // to the end.
    EXPECT_THAT(log, ElementsAre("b:12", "c:12", "b:48", "a:48", "c:48"));

    log.clear();
    registry.RemoveNotifier(&a);
    registry.RemoveNotifier(&a); // absent now: nothing changes
    registry.Broadcast(nullptr, DN_PANES_CHANGED, 0, nullptr);
    EXPECT_THAT(log, ElementsAre("b:40", "c:40"));
}

TEST(NotifierRegistryTest, NestedBroadcastRunsToCompletionBeforeTheOuterOneGoesOn)
{
    // The data types bar answers "loading" with its own "data types loaded" before the bars after it
    // have heard of the loading.
    std::vector<std::string> log;
    LoggingBar types("types", log), inputs("inputs", log), chart("chart", log);
    CNotifierRegistry registry;
    for (LoggingBar* bar : {&types, &inputs, &chart})
        registry.AddNotifier(bar);
    types.onNotify = [&](int code)
    {
        // The check keeps the nested broadcast from starting another; as its sender, types does
        // not hear the 15 either.
        if (code == DN_CONFIG_LOADING)
            registry.Broadcast(nullptr, DN_DATA_TYPES_LOADED, 0, &types);
    };
    registry.Broadcast(nullptr, DN_CONFIG_LOADING, 0, nullptr);
    EXPECT_THAT(log, ElementsAre("types:14", "inputs:15", "chart:15", "inputs:14", "chart:14"));
}

TEST(NotifierRegistryTest, ChangesDuringAPassNeitherSkipNorRepeatNorCallRemovedBars)
{
    struct Case
    {
        const char* what;
        // Gets the bars by index, 0 for a up to 4 for e.
        std::function<void(CNotifierRegistry&, std::vector<LoggingBar*>&)> duringB;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"b removes itself", [](auto& r, auto& bars) { r.RemoveNotifier(bars[1]); },
         {"a:40", "b:40", "c:40", "d:40"}},
        {"b removes a bar already called", [](auto& r, auto& bars) { r.RemoveNotifier(bars[0]); },
         {"a:40", "b:40", "c:40", "d:40"}},
        {"b removes the next bar", [](auto& r, auto& bars) { r.RemoveNotifier(bars[2]); },
         {"a:40", "b:40", "d:40"}},
        {"b removes a, itself and d", [](auto& r, auto& bars)
         {
             // Removes entries before, at and after the current position: c must still be called
             // once, and d not at all.
             r.RemoveNotifier(bars[0]);
             r.RemoveNotifier(bars[1]);
             r.RemoveNotifier(bars[3]);
         },
         {"a:40", "b:40", "c:40"}},
        {"b adds a pane", [](auto& r, auto& bars) { r.AddNotifier(bars[4]); },
         {"a:40", "b:40", "c:40", "d:40", "e:40"}},
    };
    for (const Case& test : cases)
    {
        std::vector<std::string> log;
        LoggingBar a("a", log), b("b", log), c("c", log), d("d", log), e("e", log);
        std::vector<LoggingBar*> bars = {&a, &b, &c, &d, &e};
        CNotifierRegistry registry;
        // The bar e stays unregistered, so that the last case has one to add during the pass.
        for (int i = 0; i < 4; ++i)
            registry.AddNotifier(bars[i]);
        bool once = true;
        b.onNotify = [&](int)
        {
            // Returns the old value and clears the flag, so the edit runs on b's first
            // notification only.
            if (std::exchange(once, false))
                test.duringB(registry, bars);
        };
        registry.Broadcast(nullptr, DN_PANES_CHANGED, 0, nullptr);
        EXPECT_EQ(log, test.expected) << test.what;
    }
}

TEST(NotifierRegistryTest, ParameterKeepsAWholePointer)
{
    std::vector<std::string> log;
    float sizes[2] = {1.0f, 2.0f};
    struct SizesBar : CToolBarNotifier
    {
        std::intptr_t got = 0;
        void Notify(CNyxarDoc*, int, std::intptr_t parameter) override { got = parameter; }
    } bar;
    CNotifierRegistry registry;
    registry.AddNotifier(&bar);
    // The address of the array travels as an integer; an int would cut it short where pointers
    // have 64 bits.
    registry.Broadcast(nullptr, DN_TREND_GRAPH_SIZES, reinterpret_cast<std::intptr_t>(sizes), nullptr);
    EXPECT_EQ(reinterpret_cast<float*>(bar.got), sizes);
}

} // namespace
