#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CNyxarDoc;
class CToolBarNotifier;

// The bars that hear the document's broadcasts, in registration order. The registry does not own them.
//
// A broadcast may change the registry while it runs (a receiver registers a pane, removes one, or
// broadcasts again): a notifier removed before its turn is not called, one added during the pass is
// called in the same pass, and every other registered notifier is called exactly once, whatever entries
// before it were removed meanwhile.
class CNotifierRegistry
{
public:
    CNotifierRegistry() = default;
    CNotifierRegistry(const CNotifierRegistry&) = delete;
    CNotifierRegistry& operator=(const CNotifierRegistry&) = delete;

    // Appends the notifier unless it is registered already.
    void AddNotifier(CToolBarNotifier* notifier);
    // Removes the notifier; nothing when it is not registered.
    void RemoveNotifier(CToolBarNotifier* notifier);

    // Calls Notify (document, code, parameter) of every registered notifier except the sender, in order;
    // a null sender excludes nobody. Returns how many were called.
    int Broadcast(CNyxarDoc* document, int code, std::intptr_t parameter, const CToolBarNotifier* sender);

    std::size_t Count() const { return m_notifiers.size(); }
    // The notifier at a position of the broadcast order; null past the end.
    CToolBarNotifier* At(std::size_t index) const
    {
        return index < m_notifiers.size() ? m_notifiers[index] : nullptr;
    }
    bool Contains(const CToolBarNotifier* notifier) const;

    // Called with every notifier just before it hears a code: lets a diagnostic trace follow the passes.
    using Observer = std::function<void(const CToolBarNotifier* notifier, int code)>;
    void SetObserver(Observer observer) { m_observer = std::move(observer); }

private:
    std::vector<CToolBarNotifier*> m_notifiers;
    // The next position of every broadcast under way, innermost last.
    std::vector<std::size_t*> m_passes;
    Observer m_observer;
};
