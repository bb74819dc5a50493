/*
 * Builds the shared channel list by passing a new CChannelList to each bar that is present, after
 * asking the bars whether the current one is stale. A finished list is replaced, not edited, so
 * earlier holders are not disturbed.
 */
#include "shell/SharedChannelList.h"

#include "recording/ChannelList.h"

std::shared_ptr<CChannelList> CSharedChannelList::RebuildChannelList(bool* rebuilt, bool keepCurrent)
{
    if (keepCurrent || (m_list && !IsChannelListStale()))
        return m_list;
    if (rebuilt)
        *rebuilt = true;
    auto list = std::make_shared<CChannelList>();
    // The old list's counts serve as a size estimate; the new list may come out larger or smaller.
    if (m_list)
        list->Reserve(m_list->GetChannelCount(), m_list->GetEpochValueCount());
    for (IChannelListContributor* bar : {m_contributors.physicalInputs, m_contributors.userInputs,
                                         m_contributors.defaults, m_contributors.analysis})
    {
        if (bar)
            bar->AddChannels(*list);
    }
    m_list = std::move(list);
    return m_list;
}

// Stops at the first bar that reports a change.
bool CSharedChannelList::IsChannelListStale()
{
    for (IChannelListContributor* bar : {m_contributors.physicalInputs, m_contributors.userInputs,
                                         m_contributors.analysis, m_contributors.defaults})
    {
        if (bar && bar->IsChannelListChanged())
            return true;
    }
    return false;
}

bool CSharedChannelList::IsNameInUse(const std::string& name)
{
    return (m_contributors.physicalInputs && m_contributors.physicalInputs->IsNameInUse(name)) ||
           (m_contributors.userInputs && m_contributors.userInputs->IsNameInUse(name));
}
