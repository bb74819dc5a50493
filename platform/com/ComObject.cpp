/*
 * Keeps the process-wide count of live component objects in one atomic.
 */
#include "platform/com/ComObject.h"

namespace
{
std::atomic<long> g_liveObjects{0};
}

long LiveComObjectCount()
{
    return g_liveObjects.load();
}

void com_detail::CountComObject(long change)
{
    g_liveObjects += change;
}
