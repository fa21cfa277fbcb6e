/*
 * Chooses how many connections a restore or a save works on. In both, a nonzero maxConnections
 * replaces the choice made from the cores, and the result is held between 1 and the number of
 * parts.
 */
#include "archive/common/connectioncount.h"

#include "db/connectionsettings.h"
#include "platform/usablecores.h"

#include <algorithm>

unsigned ConnectionCount(std::size_t nParts, std::size_t nTables, bool bPoolHoldsPieces)
{
    return ConnectionCount(nParts, nTables, bPoolHoldsPieces, UsableCores());
}

unsigned ConnectionCount(std::size_t nParts, std::size_t nTables, bool bPoolHoldsPieces, unsigned cores)
{
    unsigned n = GetConnectionSettings().maxConnections;
    if (n == 0) {
        if (cores <= 2)
            n = cores;
        else if (nTables >= cores)
            n = cores - 1;
        else if (bPoolHoldsPieces)
            n = std::min(cores - 1, 8u);
        else
            n = std::min(cores / 2, 4u);
    }
    // With 16 cores, 3 tables, 5 parts and a pool that holds them, min(15, 8) gives 8 and the
    // parts cut it to 5.
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(n, nParts)));
}

bool PoolHoldsPieces(std::int64_t nPoolBytes, std::int64_t nPieceBytes)
{
    return nPoolBytes >= 2 * nPieceBytes;
}

unsigned SaveConnectionCount(std::size_t nParts, long nServerRoom)
{
    return SaveConnectionCount(nParts, nServerRoom, UsableCores());
}

unsigned SaveConnectionCount(std::size_t nParts, long nServerRoom, unsigned nCores)
{
    unsigned n = GetConnectionSettings().maxConnections;
    if (n == 0)
        n = std::min(nCores, 8u);
    // The room is raised to at least 1 before the cast, since a negative one would become a huge
    // unsigned number.
    n = static_cast<unsigned>(std::min<long>(n, std::max(1L, nServerRoom)));
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(n, nParts)));
}
