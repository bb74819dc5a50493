/*
 * Decides whether a montage can be drawn from the channels of a recording configuration.
 * IsTraceLayoutCompatible walks the panes and their traces and stops at the first trace that
 * FindTraceChannels rejects. That function reads the trace's two names, looks them up with
 * FindByName and then compares sample rates. The collection helpers raise on a failing call, and
 * the walk turns whatever is raised into false.
 */
#include "recording/LayoutCompatibility.h"

#include "components/interfaces/Montage.h"
#include "platform/TextUtil.h"
#include "recording/RecordingConfig.h"

#include <functional>

namespace
{
using ChannelAt = std::function<const CChannelInfo&(std::int32_t)>;

// Looks for whichever of the two names is still missing; an empty name is never looked for.
void FindByName(std::int32_t count, const ChannelAt& channelAt, const std::string& channelName,
                const std::string& referenceName, const CChannelInfo*& channel,
                const CChannelInfo*& reference)
{
    // The first match in channel order wins, and a name already found is not looked up again. The
    // two tests are independent, so one channel can be both input and reference.
    for (std::int32_t i = 0; i < count; ++i)
    {
        const bool referenceDone = reference || referenceName.empty();
        if (channel && referenceDone)
            return;
        const CChannelInfo& candidate = channelAt(i);
        if (!channel && !channelName.empty() && EqualsNoCase(candidate.GetName(), channelName))
            channel = &candidate;
        if (!reference && !referenceName.empty() && EqualsNoCase(candidate.GetName(), referenceName))
            reference = &candidate;
    }
}

// The item's trace, or null when it is none; a failing call raises.
template <class I> ComPtr<I> ItemOf(IQvCollection* collection, std::int32_t index)
{
    ComPtr<IUnknown> item;
    ThrowIfFailed(collection->Item(index, item.Put()));
    return QueryAs<I>(item.Get());
}

// A failure must raise here: reported as 0, it would make the loops skip everything and the layout
// pass as compatible.
std::int32_t CountOf(IQvCollection* collection)
{
    std::int32_t count = 0;
    ThrowIfFailed(collection->Count(&count));
    return count;
}
} // namespace

bool FindTraceChannels(const CRecordingConfig* config, IQvTrace* trace, const CChannelInfo*& channel,
                       const CChannelInfo*& reference)
{
    if (!config)
        return false;
    channel = nullptr;
    reference = nullptr;
    if (!trace)
        return false;
    std::string channelName;
    std::string referenceName;
    if (FAILED(trace->GetInputName(&channelName)) || FAILED(trace->GetReferenceName(&referenceName)))
        return false;

    // The lambda spells out its reference return type because FindByName keeps the address of what
    // it gets; a deduced type would return a copy, and the address would dangle.
    FindByName(
        config->GetChannelCount(),
        [config](std::int32_t i) -> const CChannelInfo& { return config->GetChannel(i); }, channelName,
        referenceName, channel, reference);
    // The second pass fills only what the first left null, so a synchronous channel wins over an
    // asynchronous one of the same name.
    if (!channel || (!reference && !referenceName.empty()))
        FindByName(
            config->GetAsyncChannelCount(),
            [config](std::int32_t i) -> const CChannelInfo& { return config->GetAsyncChannel(i); },
            channelName, referenceName, channel, reference);

    // A missing input always fails, an empty input name included; a missing reference fails only
    // when the trace names one.
    if (!channel || (!reference && !referenceName.empty()))
        return false;
    // A rate of 0 rules out a synchronous channel but not an asynchronous one.
    if (channel->GetSampleRate() == 0 && !channel->IsAsynchronous())
        return false;
    return !reference || reference->GetSampleRate() == channel->GetSampleRate();
}

bool IsTraceLayoutCompatible(const CRecordingConfig* config, IQvMontage* montage)
{
    if (!config || !montage)
        return false;
    try
    {
        ComPtr<IQvCollection> panes;
        ThrowIfFailed(montage->GetTracePanes(panes.Put()));
        if (!panes)
            return false;
        const std::int32_t paneCount = CountOf(panes.Get());
        // Collection items are numbered from 1, so the count itself is the last valid index. A
        // montage without panes, or a pane without traces, passes.
        for (std::int32_t p = 1; p <= paneCount; ++p)
        {
            const ComPtr<IQvTracePane> pane = ItemOf<IQvTracePane>(panes.Get(), p);
            if (!pane)
                return false;
            ComPtr<IQvCollection> traces;
            ThrowIfFailed(pane->GetTraces(traces.Put()));
            if (!traces)
                return false;
            const std::int32_t traceCount = CountOf(traces.Get());
            for (std::int32_t t = 1; t <= traceCount; ++t)
            {
                const ComPtr<IQvTrace> trace = ItemOf<IQvTrace>(traces.Get(), t);
                const CChannelInfo* channel = nullptr;
                const CChannelInfo* reference = nullptr;
                if (!trace || !FindTraceChannels(config, trace.Get(), channel, reference))
                    return false;
            }
        }
    }
    catch (...)
    {
        // Exceptions end here, so the caller gets a plain false from a montage that cannot be
        // read.
        return false;
    }
    return true;
}
