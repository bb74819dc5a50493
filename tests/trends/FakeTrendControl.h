#pragma once

#include "components/interfaces/TrendControl.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ControlHost.h"
#include "platform/com/Variant.h"

#include <QPointer>
#include <QWidget>
#include <cstring>
#include <set>
#include <vector>

// A trend control that records every dispatch call: the id, the kind, each argument's type, its value as a
// number (0 where it has none), its text, and for arrays passed by reference the elements the count
// argument names (read during the call, as the real control must). Add operations answer consecutive
// handles from 0, or -1 for the calls numbered in `refuse` (counted over the add calls from 0). Calls with
// an id in `failing` fail.
class CFakeTrendControl final : public ComObject<IDispatch, IWidgetControl, IConnectionPointContainer>
{
public:
    struct SCall
    {
        DISPID id = 0;
        unsigned short kind = 0;
        std::vector<VARTYPE> types;
        std::vector<double> numbers;
        std::vector<std::string> texts;
        std::vector<double> array;
    };

    CFakeTrendControl() : m_events(MakeComObject<DispatchConnectionPoint>(DIID_TrendControlEvents))
    {
        m_points.Add(m_events);
    }

    HRESULT CreateControlWindow(QWidget* parent, IDispatch*, QWidget** window) override
    {
        m_window = new QWidget(parent);
        *window = m_window;
        return S_OK;
    }
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override
    {
        return m_points.Find(iid, point);
    }

    HRESULT Invoke(DISPID id, unsigned short kind, std::span<const Variant> arguments, Variant* result) override
    {
        if (failing.count(id))
            return E_FAIL;
        SCall call{id, kind, {}, {}, {}, {}};
        for (const Variant& argument : arguments)
        {
            call.types.push_back(argument.Type());
            Variant number;
            call.numbers.push_back(!argument.IsByRef() && SUCCEEDED(argument.ChangeType(VT_R8, &number))
                                       ? number.R8()
                                       : 0.0);
            call.texts.push_back(argument.Type() == VT_BSTR ? argument.Text() : std::string());
        }
        const bool addCall = id == DISPID_TREND_ADD_STEP_GRAPH || id == DISPID_TREND_ADD_LINE_GRAPH ||
                             id == DISPID_TREND_ADD_EVENT_GRAPH || id == DISPID_TREND_ADD_HYPNOGRAM_GRAPH ||
                             id == DISPID_TREND_ADD_SPECTRUM_GRAPH || id == DISPID_TREND_ADD_AVERAGE_GRAPH ||
                             id == DISPID_TREND_ADD_GRAPH;
        if (arguments.size() >= 3 && arguments[1].IsByRef())
        {
            const int count = arguments[2].ToInt32();
            for (int i = 0; i < count; ++i)
                call.array.push_back(arguments[1].Type() == (VT_BYREF | VT_R4)
                                         ? static_cast<const float*>(arguments[1].Ref())[i]
                                         : static_cast<const double*>(arguments[1].Ref())[i]);
        }
        if (id == DISPID_TREND_GET_GRAPH_SIZES && arguments.size() == 1 && !sizes.empty())
            std::memcpy(arguments[0].Ref(), sizes.data(), sizes.size() * sizeof(float));
        if (id == DISPID_TREND_GET_SELECTED_GRAPH && arguments.size() == 1)
            *static_cast<std::int32_t*>(arguments[0].Ref()) = selected;
        if (result)
        {
            if (addCall)
                *result = Variant(refuse.count(m_adds++) ? -1 : m_nextHandle++);
            else if (kind & DISPATCH_METHOD)
                *result = Variant(0);
        }
        calls.push_back(std::move(call));
        return S_OK;
    }

    // Raises an event to the connected host.
    void Fire(DISPID id, std::vector<Variant> arguments) { m_events->FireInvoke(id, std::move(arguments)); }

    std::vector<SCall> calls;
    std::set<int> refuse;
    std::set<DISPID> failing; // calls answered with E_FAIL, unrecorded
    std::vector<float> sizes;
    std::int32_t selected = 0;

private:
    ComPtr<DispatchConnectionPoint> m_events;
    ConnectionPoints m_points;
    QPointer<QWidget> m_window;
    int m_adds = 0;
    int m_nextHandle = 0;
};

// Registers a factory under the trend control's class id that hands out `control` (kept alive by it).
inline void RegisterFakeTrendControl(ClassRegistry& registry, const ComPtr<CFakeTrendControl>& control)
{
    registry.Register({CLSID_TrendControl, "Tolvane.FakeTrendControl", {}, "Fake trend control", {},
                       [control](const IID& iid, void** object) { return control->QueryInterface(iid, object); }});
}
