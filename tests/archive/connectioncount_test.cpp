#include "archive/common/connectioncount.h"
#include "db/connectionsettings.h"
#include "tests/support/settingguard.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace {

// Runs on the first nCores cores this process may use, until it ends.
class CCoresOnly
{
public:
    explicit CCoresOnly(int nCores)
    {
        sched_getaffinity(0, sizeof m_previous, &m_previous);
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < nCores; ++cpu)
            if (CPU_ISSET(cpu, &m_previous)) {
                CPU_SET(cpu, &fewer);
                ++taken;
            }
        sched_setaffinity(0, sizeof fewer, &fewer);
    }
    ~CCoresOnly() { sched_setaffinity(0, sizeof m_previous, &m_previous); }

private:
    cpu_set_t m_previous;
};

}  // namespace

// A restore takes one connection per core on two cores or fewer; above that
// one core but one for at least as many tables as cores; else, where the
// server's buffer pool holds what goes in pieces, one core but one, at most
// 8, otherwise about half the cores, at most 4; never more than there are
// parts; the setting wins.
TEST(ConnectionCount, FollowsTheCores)
{
    CSettingGuard connections(GetConnectionSettings().maxConnections, 0u);
    struct Case
    {
        unsigned nCores;
        std::size_t nParts;
        std::size_t nTables;
        bool bPoolHolds;
        unsigned nExpected;
    };
    for (const Case& c : {Case{1, 3, 3, false, 1}, Case{2, 3, 3, false, 2}, Case{2, 1, 1, false, 1},
                          Case{2, 3, 3, true, 2}, Case{4, 3, 3, false, 2}, Case{4, 3, 3, true, 3},
                          Case{8, 3, 3, false, 3}, Case{8, 1, 1, false, 1}, Case{8, 20, 3, false, 4},
                          Case{8, 20, 3, true, 7}, Case{8, 20, 8, false, 7}, Case{20, 60, 3, false, 4},
                          Case{20, 60, 3, true, 8}, Case{20, 5, 3, true, 5}, Case{20, 60, 40, false, 19},
                          Case{20, 60, 40, true, 19}}) {
        EXPECT_EQ(ConnectionCount(c.nParts, c.nTables, c.bPoolHolds, c.nCores), c.nExpected)
            << c.nCores << " cores, " << c.nParts << " parts, " << c.nTables << " tables, pool holds "
            << c.bPoolHolds;
    }
    GetConnectionSettings().maxConnections = 5;
    EXPECT_EQ(ConnectionCount(3, 3, false, 8), 3u);
    EXPECT_EQ(ConnectionCount(10, 1, true, 8), 5u);
}

// A save reads on one connection per core, at most 8, also on two cores;
// no more than the server has room for, nor than there are pieces; the
// setting wins over the cores but not over the server's room.
TEST(ConnectionCount, SaveFollowsTheCoresAndTheServersRoom)
{
    CSettingGuard connections(GetConnectionSettings().maxConnections, 0u);
    struct Case
    {
        unsigned nCores;
        std::size_t nPieces;
        long nRoom;
        unsigned nExpected;
    };
    for (const Case& c : {Case{1, 50, 100, 1}, Case{2, 50, 100, 2}, Case{4, 3, 100, 3}, Case{12, 50, 100, 8},
                          Case{12, 50, 5, 5}, Case{4, 50, 0, 1}}) {
        EXPECT_EQ(SaveConnectionCount(c.nPieces, c.nRoom, c.nCores), c.nExpected)
            << c.nCores << " cores, " << c.nPieces << " pieces, room for " << c.nRoom;
    }
    GetConnectionSettings().maxConnections = 12;
    EXPECT_EQ(SaveConnectionCount(50, 100, 4), 12u);
    EXPECT_EQ(SaveConnectionCount(50, 6, 4), 6u);
}

// The cores counted are those this process may run on, which a container
// or taskset may make fewer than the machine has.
TEST(ConnectionCount, CountsTheCoresThisProcessMayUse)
{
    CSettingGuard connections(GetConnectionSettings().maxConnections, 0u);
    CCoresOnly cores(1);
    EXPECT_EQ(ConnectionCount(3, 3, true), 1u);
    EXPECT_EQ(SaveConnectionCount(50, 100), 1u);
}
