/*
 * Checks when a channel list shared between several holders is built, reused and dropped. Four
 * logging bars stand in for the contributors and write to one common log, which shows the order in
 * which the list asks them for channels or for changes. Shared pointers to earlier lists let the
 * tests tell a reused list from a new one.
 */
#include "recording/ChannelList.h"
#include "shell/SharedChannelList.h"

#include <gmock/gmock.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace
{
// A channel-defining bar that logs what the list asks of it.
class LoggedBar : public IChannelListContributor
{
public:
    LoggedBar(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    // Each bar appends at the current end, so the fill order becomes the channel order. Filling
    // also clears the changed mark, since the new list now holds this bar's state.
    void AddChannels(CChannelList& list) override
    {
        m_log.push_back("fill:" + m_name);
        list.AddChannel(list.GetChannelCount(), m_name, 256, 0, 1.0f, 0.0f, 0.0f, "V", "", 0, 0);
        changed = false;
    }
    bool IsChannelListChanged() override
    {
        m_log.push_back("stale?" + m_name);
        return changed;
    }
    bool IsNameInUse(const std::string& name) override { return names.count(name) > 0; }

    bool changed = false;
    std::set<std::string> names;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};
} // namespace

class SharedChannelListTest : public ::testing::Test
{
protected:
    // The log comes before the bars that refer to it, and the bars before the list that points to
    // them; members are built in this order.
    std::vector<std::string> log;
    LoggedBar physical{"physical", log};
    LoggedBar user{"user", log};
    LoggedBar defaults{"defaults", log};
    LoggedBar analysis{"analysis", log};
    CSharedChannelList shared{{&physical, &user, &defaults, &analysis}};
};

TEST_F(SharedChannelListTest, TheListIsBuiltOnDemandAndRebuiltOnlyWhenABarChanged)
{
    bool rebuilt = false;
    // With true as the second argument the call hands back the list at hand without building one,
    // here null.
    EXPECT_EQ(shared.RebuildChannelList(&rebuilt, true), nullptr);
    EXPECT_FALSE(rebuilt);

    const std::shared_ptr<CChannelList> first = shared.RebuildChannelList(&rebuilt, false);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(rebuilt);
    EXPECT_THAT(log, ElementsAre("fill:physical", "fill:user", "fill:defaults", "fill:analysis"));

    log.clear();
    rebuilt = false;
    EXPECT_EQ(shared.RebuildChannelList(&rebuilt, false), first);
    EXPECT_FALSE(rebuilt);
    // Changes are asked for in another order than filling: analysis comes before defaults.
    EXPECT_THAT(log, ElementsAre("stale?physical", "stale?user", "stale?analysis", "stale?defaults"));

    defaults.changed = true;
    // Although defaults has changed, a request that may not build still returns the old list.
    EXPECT_EQ(shared.RebuildChannelList(&rebuilt, true), first);
    const std::shared_ptr<CChannelList> second = shared.RebuildChannelList(&rebuilt, false);
    EXPECT_NE(second, first);
    EXPECT_TRUE(rebuilt);
    EXPECT_FALSE(shared.IsChannelListStale());
}

TEST_F(SharedChannelListTest, AHolderKeepsItsListAfterADiscardAndTheNextRequestBuildsAnew)
{
    bool rebuilt = false;
    std::shared_ptr<CChannelList> holder = shared.RebuildChannelList(&rebuilt, false);
    // A weak pointer does not keep the list alive, so its expiry below shows that the holder was
    // the last owner.
    const std::weak_ptr<CChannelList> watch = holder;
    shared.DiscardChannelList();
    EXPECT_EQ(shared.RebuildChannelList(&rebuilt, true), nullptr);
    // The holder still reads a whole list.
    ASSERT_EQ(holder->GetChannelCount(), 4);
    EXPECT_EQ(holder->GetEntryName(0), "physical");

    rebuilt = false;
    const std::shared_ptr<CChannelList> fresh = shared.RebuildChannelList(&rebuilt, false);
    EXPECT_TRUE(rebuilt);
    EXPECT_NE(fresh, holder);
    holder.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(SharedChannelListTest, ANameIsInUseWhenEitherInputGridHoldsIt)
{
    // Names in the analysis bar do not count, and the comparison respects case: C3 is in use, c3
    // is not.
    physical.names = {"C3"};
    user.names = {"Lights"};
    analysis.names = {"Delta"};
    for (const auto& [name, used] : std::vector<std::pair<std::string, bool>>{
             {"C3", true}, {"Lights", true}, {"Delta", false}, {"c3", false}})
        EXPECT_EQ(shared.IsNameInUse(name), used) << name;
}
