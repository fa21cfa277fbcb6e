#include "archive/restore/tableswap.h"

#include "archive/common/servererrors.h"
#include "archive/restore/restoreplan.h"
#include "archive/restore/scriptoutcome.h"
#include "archive/restore/scriptsession.h"
#include "archive/restore/untouchedtable.h"
#include "archive/script/scriptformat.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// One block's table built beside, on its way to its place.
class CTableSwap
{
public:
    CTableSwap(CScriptSession& session, const PlannedBlock& block, ScriptOutcome& outcome)
        : m_session(session), m_block(block), m_outcome(outcome), m_table(block.strTable),
          m_build(BuildName(block.strTable)), m_old(OldName(block.strTable))
    {
    }

    void Finish(bool bClean)
    {
        // A block cut short may leave its lock in force, under which no table
        // but the one built could be renamed.
        m_session.RunOwn("UNLOCK TABLES", m_error);
        bClean = bClean && BuildKeys();
        // A table loaded so fast has the server's estimates of an empty one,
        // which would have the next save read it on one connection: sampled
        // now, before anybody sees it (no column is read whole).
        if (bClean && m_block.nEnd - m_block.nBegin >= kEstimatedBytes)
            m_session.RunOwn(NamedStatement("ANALYZE TABLE ", m_build, " PERSISTENT FOR COLUMNS () INDEXES ()"), m_error);
        // As the database stood when the restore started, no table being in
        // the way; failing that, the swap looks at the database as it is now.
        if (bClean && m_block.bFresh && Swap(m_block.bLive))
            return;
        FinishAsFound(bClean);
    }

private:
    // The keys the table was created without go in before it is seen, so
    // that the table in place is the one the script defines, and one that
    // cannot be built (no room for its sort, say) leaves the live table be.
    bool BuildKeys()
    {
        if (!m_keysBuilt) {
            // On a connection made again where the last line left it lost.
            m_keysBuilt = m_block.keys.strAddKeys.empty() ||
                          (m_session.KeepConnected() &&
                           m_session.RunOwn(NamedStatement("ALTER TABLE ", m_build, " ") + m_block.keys.strAddKeys,
                                            m_error) == 0);
            if (!*m_keysBuilt)
                m_outcome.Failed(m_block.nFirstLine,
                                 NamedStatement("ключи таблицы ", m_table, " не построены: ") + m_error);
        }
        return *m_keysBuilt;
    }

    // Puts the table built in place, the live one (when bLive) renamed away
    // and dropped; a RENAME TABLE that fails changes nothing.
    bool Swap(bool bLive)
    {
        m_nSwapFailure =
            m_session.RunOwn(bLive ? Rename({{m_table, m_old}, {m_build, m_table}}) : Rename({{m_build, m_table}}),
                             m_error);
        if (m_nSwapFailure != 0)
            return false;
        if (bLive)
            DropOld();
        return true;
    }

    void DropOld() { m_session.RunOwn(NamedStatement("DROP TABLE IF EXISTS ", m_old), m_error); }

    // The swap as the database is now: a connection lost since the block's
    // last line (the sampling takes a while) is made again, and on it the
    // table built can still be put in place, or dropped.
    void FinishAsFound(bool bClean)
    {
        m_session.KeepConnected();
        const std::optional<std::set<std::string>> tables = m_session.BaseTables();
        const bool bLive = tables && tables->contains(m_session.Compared(m_table));
        // A swap whose answer was lost with its connection may have been made:
        // the table built, which only this restore takes away, is then in place.
        if (m_nSwapFailure == kLostDuringStatement && bLive && !tables->contains(m_session.Compared(m_build))) {
            DropOld();
            return;
        }
        if (bClean) {
            // A client that kept the table locked through one lock wait has had
            // its wait: trying again would double it, and could still end in a
            // success long after the wait the user set.
            if (m_nSwapFailure != kLockWaitTimeout) {
                if (bLive)
                    DropOld();
                if (Swap(bLive))
                    return;
            }
            m_outcome.Failed(m_block.nFirstLine, m_error);
        }
        if (!bLive && m_session.HasTable(m_build) && BuildKeys() &&
            m_session.RunOwn(Rename({{m_build, m_table}}), m_error) == 0) {
            m_outcome.Partial(m_table);
            return;
        }
        m_session.RunOwn(NamedStatement("DROP TABLE IF EXISTS ", m_build), m_error);
        TellNotReplaced(m_session, m_table, tables && !bLive, m_outcome);
    }

    CScriptSession& m_session;
    const PlannedBlock& m_block;
    ScriptOutcome& m_outcome;
    const std::string m_table;
    const std::string m_build;
    const std::string m_old;
    std::string m_error;
    unsigned m_nSwapFailure = 0;
    std::optional<bool> m_keysBuilt;
};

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

void SwapInBuiltTable(CScriptSession& session, const PlannedBlock& block, bool bClean, ScriptOutcome& outcome)
{
    CTableSwap(session, block, outcome).Finish(bClean);
}

void DropBuiltTable(CScriptSession& session, const PlannedBlock& block)
{
    std::string error;
    session.KeepConnected();
    session.RunOwn(NamedStatement("DROP TABLE IF EXISTS ", BuildName(block.strTable)), error);
}
