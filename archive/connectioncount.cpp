/*
 * Takes the configured number of connections or, at 0, one derived from the cores, capped by
 * nParts but never below 1.
 */
#include "archive/connectioncount.h"

#include "db/connectionsettings.h"

#include <algorithm>
#include <thread>

unsigned ConnectionCount(std::size_t nParts)
{
    unsigned n = GetConnectionSettings().maxConnections;
    if (n == 0) {
        unsigned cores = std::thread::hardware_concurrency();
        // 2 cores give 1, 6 give 3, 32 give 8.
        n = cores <= 2 ? 1 : std::min(cores / 2, 8u);
    }
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(n, nParts)));
}
