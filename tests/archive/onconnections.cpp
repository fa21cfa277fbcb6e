/*
 * Runs saves and restores under a temporary connection limit, and asks the save's own planner how
 * many ranges it cuts a table into.
 */
#include "tests/archive/onconnections.h"

#include "archive/restore/restore.h"
#include "archive/save/backup.h"
#include "archive/save/tableplan.h"
#include "db/connectionsettings.h"
#include "tests/support/settingguard.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

template <typename Command>
bool HeldTo(unsigned nConnections, Command command)
{
    // Must outlive the call below, so that the whole command runs under the limit.
    CSettingGuard connections(GetConnectionSettings().maxConnections, nConnections);
    return command();
}

}  // namespace

bool SaveOn(unsigned nConnections, const std::string& strDatabase, const std::string& strFile,
            CProgressSink* pProgress)
{
    return HeldTo(nConnections, [&] { return BackupArchiveIndex(strDatabase, strFile, pProgress, nullptr); });
}

bool RestoreOn(unsigned nConnections, const std::string& strDatabase, CProgressSink* pProgress,
               const std::string& strFile)
{
    return HeldTo(nConnections, [&] { return RestoreArchiveIndex(strDatabase, strFile, pProgress); });
}

std::size_t RangesOf(CMySQLConnection& connection, const std::string& strTable)
{
    std::vector<TablePlan> plans;
    // ASSERT_TRUE cannot stand in a function that returns a value, so a failed plan is recorded
    // and the next line still runs.
    EXPECT_TRUE(PlanTables(connection, {strTable}, true, plans));
    // One table was asked for, so its plan is the first; no plan counts as 0 ranges.
    return plans.empty() ? 0 : plans[0].ranges.size();
}
