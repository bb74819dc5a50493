/*
 * Holds the meter names behind the array-based interface; C++ code reads and replaces the same
 * list directly through Meters and SetMeterNames, without building an array.
 */
#pragma once

#include "components/interfaces/Montage.h"
#include "platform/com/ComObject.h"

#include <string>
#include <vector>

// The meter list of a trace layout.
class CQvMeterBar final : public ComObject<IQvMeterBar>
{
public:
    HRESULT GetMeters(SafeArray** meters) override;
    HRESULT SetMeters(SafeArray* meters) override;

    const std::vector<std::string>& Meters() const { return m_meters; }
    void SetMeterNames(std::vector<std::string> names) { m_meters = std::move(names); }

private:
    std::vector<std::string> m_meters;
};
