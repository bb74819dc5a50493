/*
 * Keeps notifier pointers in order and walks them by index, so a receiver may change the list or
 * broadcast again while a pass runs. Broadcast puts the address of its position on a shared stack,
 * and RemoveNotifier corrects the positions found there.
 */
#include "shell/NotifierRegistry.h"

#include "foundation/Notifiers.h"

#include <algorithm>

void CNotifierRegistry::AddNotifier(CToolBarNotifier* notifier)
{
    if (notifier && !Contains(notifier))
        m_notifiers.push_back(notifier);
}

void CNotifierRegistry::RemoveNotifier(CToolBarNotifier* notifier)
{
    const auto it = std::find(m_notifiers.begin(), m_notifiers.end(), notifier);
    if (it == m_notifiers.end())
        return;
    const std::size_t index = static_cast<std::size_t>(it - m_notifiers.begin());
    m_notifiers.erase(it);
    // A pass that has gone past the removed entry keeps its place on the entries that moved up.
    for (std::size_t* next : m_passes)
        if (index < *next)
            --*next;
}

bool CNotifierRegistry::Contains(const CToolBarNotifier* notifier) const
{
    return std::find(m_notifiers.begin(), m_notifiers.end(), notifier) != m_notifiers.end();
}

int CNotifierRegistry::Broadcast(CNyxarDoc* document, int code, std::intptr_t parameter,
                                 const CToolBarNotifier* sender)
{
    std::size_t next = 0;
    m_passes.push_back(&next);
    // Its destructor runs on an exception too; otherwise m_passes would keep a pointer to a dead
    // local.
    struct PassEnd
    {
        std::vector<std::size_t*>& passes;
        ~PassEnd() { passes.pop_back(); }
    } passEnd{m_passes};
    int called = 0;
    while (next < m_notifiers.size())
    {
        // Advances before the call: if entry 2 removes itself, next is 3 and drops to 2, the entry
        // that moved up.
        CToolBarNotifier* notifier = m_notifiers[next++];
        if (notifier == sender)
            continue;
        if (m_observer)
            m_observer(notifier, code);
        notifier->Notify(document, code, parameter);
        ++called;
    }
    return called;
}
