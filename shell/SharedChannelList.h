#pragma once

#include <memory>
#include <string>

class CChannelList;

// A bar that defines channels of the shared channel list.
class IChannelListContributor
{
public:
    // Adds the bar's channels (or settings) and clears its change flag.
    virtual void AddChannels(CChannelList& list) = 0;
    // True when the bar changed its channels since it last filled a list.
    virtual bool IsChannelListChanged() = 0;
    // True when the bar holds an input of that name (only the two input grids are asked).
    virtual bool IsNameInUse(const std::string& name) { return false; }

protected:
    ~IChannelListContributor() = default;
};

// The one channel list every channel picker chooses from, rebuilt lazily from the four bars that define
// channels. The list is shared: a holder keeps the list it was given alive and unchanged after a rebuild
// or a discard, and asks again for the current one when it needs it.
class CSharedChannelList
{
public:
    // The bars in their roles; any may be null (it then adds nothing and never reports a change).
    struct SContributors
    {
        IChannelListContributor* physicalInputs = nullptr;
        IChannelListContributor* userInputs = nullptr;
        IChannelListContributor* defaults = nullptr;
        IChannelListContributor* analysis = nullptr;
    };

    CSharedChannelList() = default;
    explicit CSharedChannelList(SContributors contributors) : m_contributors(contributors) {}
    void SetContributors(SContributors contributors) { m_contributors = contributors; }

    // With keepCurrent, the current list (null before the first build). Otherwise the current list when
    // it exists and is not stale, else a new one filled by physical inputs, user inputs, defaults and
    // analysis settings in that order, with *rebuilt set to true (never to false).
    std::shared_ptr<CChannelList> RebuildChannelList(bool* rebuilt, bool keepCurrent);
    // True when any bar reports a change (physical inputs, user inputs, analysis, defaults).
    bool IsChannelListStale();
    // Lets go of the list so the next request builds a new one (Open and New Configuration).
    void DiscardChannelList() { m_list.reset(); }
    // True when the physical inputs or, failing that, the user inputs hold an input of that name.
    bool IsNameInUse(const std::string& name);

private:
    SContributors m_contributors;
    std::shared_ptr<CChannelList> m_list;
};
