/*
 * Counts the affinity mask's cores, falling back on hardware_concurrency, which may return 0.
 */
#include "platform/usablecores.h"

#include <sched.h>
#include <thread>

unsigned UsableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}
