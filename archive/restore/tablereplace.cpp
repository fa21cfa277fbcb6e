#include "archive/restore/tablereplace.h"

#include "archive/common/servererrors.h"
#include "archive/restore/restoreplan.h"
#include "archive/restore/scriptoutcome.h"
#include "archive/restore/scriptsession.h"
#include "archive/script/scriptformat.h"

#include <optional>
#include <set>
#include <string>

namespace {

// From about this size on a save reads a table in key ranges, planned from
// the server's estimates.
constexpr std::int64_t kEstimatedBytes = 4 << 20;

std::string Rename(const std::vector<std::pair<std::string, std::string>>& moves)
{
    std::string sql = "RENAME TABLE ";
    for (const auto& [from, to] : moves) {
        if (sql.size() > 13)
            sql += ", ";
        AppendName(sql, from);
        sql += " TO ";
        AppendName(sql, to);
    }
    return sql;
}

// A table whose block did not replace it: kept as it was, or, where the
// database holds nothing under its name (bAbsent: no base table), missing.
void TellNotReplaced(CScriptSession& session, const std::string& strTable, bool bAbsent, ScriptOutcome& outcome)
{
    if (bAbsent && !session.OtherKindOf(strTable))
        outcome.Missing(strTable);
    else
        outcome.Kept(strTable);
}

}  // namespace

bool DropLeftoverTables(CScriptSession& session)
{
    const auto names = session.QueryColumn("SHOW TABLES LIKE 'tolmarin\\_%'");
    if (!names)
        return false;
    bool bNoneLeft = true;
    for (const std::string& name : *names) {
        if (!IsReplacementName(name))
            continue;
        std::string error;
        bNoneLeft = session.RunOwn(NamedStatement("DROP TABLE IF EXISTS ", name), error) == 0 && bNoneLeft;
    }
    return bNoneLeft;
}

void KeepDamaged(CScriptSession& session, const PlannedBlock& block, ScriptOutcome& outcome)
{
    outcome.Incomplete(NamedStatement("блок таблицы ", block.strTable, " повреждён (строки ") +
                       std::to_string(block.nFirstLine) + "–" + std::to_string(block.nLastLine) +
                       "): его байты не те, что записало сохранение");
    LeaveUntouched(session, block, outcome);
}

void TellRefused(CScriptSession& session, const PlannedBlock& block, ScriptOutcome& outcome)
{
    outcome.Failed(block.nRefusedLine, NamedStatement("блок таблицы ", block.strTable, " не выполнялся (строки ") +
                                           std::to_string(block.nFirstLine) + "–" + std::to_string(block.nLastLine) +
                                           "): " + block.strRefusal);
    LeaveUntouched(session, block, outcome);
}

void TellUnfinished(const PlannedBlock& block, ScriptOutcome& outcome)
{
    outcome.Incomplete(NamedStatement("блок таблицы ", block.strTable, " не закончен (начинается в строке ") +
                       std::to_string(block.nFirstLine) + ")");
}

void FinishReplace(CScriptSession& session, const PlannedBlock& block, bool bClean, ScriptOutcome& outcome)
{
    const std::string& table = block.strTable;
    const std::string build = BuildName(table);
    const std::string old = OldName(table);
    std::string error;
    unsigned nSwapFailure = 0;
    // A block cut short may leave its lock in force, under which no table
    // but the one built could be renamed.
    session.RunOwn("UNLOCK TABLES", error);
    auto dropOld = [&] { session.RunOwn(NamedStatement("DROP TABLE IF EXISTS ", old), error); };
    // Puts the table built in place, the live one (when bLive) renamed away
    // and dropped; a RENAME TABLE that fails changes nothing.
    auto swap = [&](bool bLive) {
        nSwapFailure = session.RunOwn(bLive ? Rename({{table, old}, {build, table}}) : Rename({{build, table}}), error);
        if (nSwapFailure != 0)
            return false;
        if (bLive)
            dropOld();
        return true;
    };
    // The keys the table was created without go in before it is seen, so
    // that the table in place is the one the script defines, and one that
    // cannot be built (no room for its sort, say) leaves the live table be.
    std::optional<bool> keysBuilt;
    auto buildKeys = [&] {
        if (!keysBuilt) {
            // On a connection made again where the last line left it lost.
            keysBuilt = block.keys.strAddKeys.empty() ||
                        (session.KeepConnected() &&
                         session.RunOwn(NamedStatement("ALTER TABLE ", build, " ") + block.keys.strAddKeys, error) == 0);
            if (!*keysBuilt)
                outcome.Failed(block.nFirstLine, NamedStatement("ключи таблицы ", table, " не построены: ") + error);
        }
        return *keysBuilt;
    };
    bClean = bClean && buildKeys();
    // A table loaded so fast has the server's estimates of an empty one,
    // which would have the next save read it on one connection: sampled
    // now, before anybody sees it (no column is read whole).
    if (bClean && block.nEnd - block.nBegin >= kEstimatedBytes)
        session.RunOwn(NamedStatement("ANALYZE TABLE ", build, " PERSISTENT FOR COLUMNS () INDEXES ()"), error);
    // As the database stood when the restore started, no table being in
    // the way; failing that, the swap looks at the database as it is now.
    if (bClean && block.bFresh && swap(block.bLive))
        return;
    // A connection lost since the block's last line (the sampling above takes
    // a while) is made again: on it, the table built can still be put in
    // place, or dropped, and the database seen as it is.
    session.KeepConnected();
    const std::optional<std::set<std::string>> tables = session.BaseTables();
    const bool bLive = tables && tables->contains(session.Compared(table));
    // A swap whose answer was lost with its connection may have been made:
    // the table built, which only this restore takes away, is then in place.
    if (nSwapFailure == kLostDuringStatement && bLive && !tables->contains(session.Compared(build))) {
        dropOld();
        return;
    }
    if (bClean) {
        // A client that kept the table locked through one lock wait has had
        // its wait: trying again would double it, and could still end in a
        // success long after the wait the user set.
        if (nSwapFailure != kLockWaitTimeout) {
            if (bLive)
                dropOld();
            if (swap(bLive))
                return;
        }
        outcome.Failed(block.nFirstLine, error);
    }
    if (!bLive && session.HasTable(build) && buildKeys() && session.RunOwn(Rename({{build, table}}), error) == 0) {
        outcome.Partial(table);
        return;
    }
    session.RunOwn(NamedStatement("DROP TABLE IF EXISTS ", build), error);
    TellNotReplaced(session, table, tables && !bLive, outcome);
}

void LeaveUntouched(CScriptSession& session, const PlannedBlock& block, ScriptOutcome& outcome)
{
    TellNotReplaced(session, block.strTable, block.bFresh && !block.bLive, outcome);
}
