#pragma once

#include "platform/NumberText.h"
#include "platform/com/ComObject.h"
#include "platform/com/VarType.h"

#include <memory>
#include <string>
#include <vector>

// The shared call log and failure rules of one set of fakes of outside components: every call is
// recorded in order ("IQvTrace::SetClip(-1)", "IQvTrace::GetSize"), and the calls a test names fail.
class FakeCalls
{
public:
    // Fails a call by its name without the value ("IQvTrace::SetOffset"); `occurrence` 0 fails every
    // call, n only the n-th from now. Creating an object by ProgID is the call "new <ProgID>".
    void Fail(std::string call, HRESULT hr = E_FAIL, int occurrence = 0)
    {
        m_rules.push_back({std::move(call), hr, occurrence, 0});
    }
    // Fails every call from the n-th call on (1 = the next one), whatever its name.
    void FailFromCall(int n, HRESULT hr = E_FAIL)
    {
        m_failFrom = static_cast<int>(m_log.size()) + n;
        m_failFromResult = hr;
    }
    void ClearFailures()
    {
        m_rules.clear();
        m_failFrom = 0;
    }
    const std::vector<std::string>& Log() const { return m_log; }
    void ClearLog() { m_log.clear(); }
    // The logged entries whose text starts with `prefix`, in order.
    std::vector<std::string> LogOf(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& entry : m_log)
            if (entry.compare(0, prefix.size(), prefix) == 0)
                found.push_back(entry);
        return found;
    }

    // Records the call; the failure a rule sets for it, S_OK otherwise.
    HRESULT Enter(const std::string& call, const std::string& value = {})
    {
        m_log.push_back(value.empty() && call.find("::Set") == std::string::npos ? call
                                                                                 : call + "(" + value + ")");
        if (m_failFrom > 0 && static_cast<int>(m_log.size()) >= m_failFrom)
            return m_failFromResult;
        for (Rule& rule : m_rules)
        {
            if (rule.call != call)
                continue;
            ++rule.seen;
            if (rule.occurrence == 0 || rule.occurrence == rule.seen)
                return rule.hr;
        }
        return S_OK;
    }

private:
    struct Rule
    {
        std::string call;
        HRESULT hr;
        int occurrence;
        int seen;
    };
    std::vector<std::string> m_log;
    std::vector<Rule> m_rules;
    int m_failFrom = 0;
    HRESULT m_failFromResult = E_FAIL;
};

namespace fake_detail
{
inline std::string ValueText(double value)
{
    return FormatShortest(value);
}
inline std::string ValueText(std::int32_t value)
{
    return FormatInt(value);
}
inline std::string ValueText(VARIANT_BOOL value)
{
    return FormatInt(value);
}
inline std::string ValueText(float value)
{
    return FormatShortest(value);
}
inline std::string ValueText(const std::string& value)
{
    return "\"" + value + "\"";
}

// Base of fake component objects: the shared log and the recorded get and put.
template <class I> class FakeObject : public ComObject<I>
{
protected:
    explicit FakeObject(std::shared_ptr<FakeCalls> calls) : m_calls(std::move(calls)) {}

    template <class T> HRESULT Get(const char* call, const T& field, T* out)
    {
        const HRESULT hr = m_calls->Enter(call);
        if (FAILED(hr))
            return hr;
        if (!out)
            return E_POINTER;
        *out = field;
        return S_OK;
    }
    template <class T> HRESULT Put(const char* call, T& field, const T& value)
    {
        const HRESULT hr = m_calls->Enter(call, ValueText(value));
        if (SUCCEEDED(hr))
            field = value;
        return hr;
    }

    std::shared_ptr<FakeCalls> m_calls;
};
} // namespace fake_detail
