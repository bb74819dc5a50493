/*
 * Reads the steady clock in milliseconds; only differences between readings mean anything.
 */
#include "components/simdevice/SimClock.h"

#include <chrono>

std::int64_t SteadySimClock::NowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
