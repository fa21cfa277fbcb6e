/*
 * Runs a fixed sequence of statements on a probe table and stops at the first that fails. Each
 * step builds on the ones before it, so their order matters: the table must exist to be locked,
 * and is dropped at the end under its new name. A failure leads to a cleanup and a message in
 * g_strLastError.
 */
#include "archive/restore/checkgrants.h"

#include "archive/common/lasterror.h"
#include "archive/common/replacednames.h"
#include "archive/common/servererrors.h"
#include "archive/restore/scriptsession.h"
#include "archive/script/scriptformat.h"

#include <string>

namespace {

// An archive-index name, so that the tables tried under the restore's own
// names around it are dropped as leftovers should a restore die meanwhile.
constexpr const char* kProbe = "index_grantprobe";

bool IsAccessDenied(unsigned nError)
{
    return nError == kTableAccessDenied || nError == kDatabaseAccessDenied || nError == kSpecificAccessDenied;
}

}  // namespace

bool CheckGrants(CScriptSession& session, const std::string& strDatabase)
{
    const std::string built = BuildName(kProbe);
    const std::string old = OldName(kProbe);
    // The label is what the message names as missing. RENAME TABLE stands under ALTER because the
    // other rights it needs, DROP, CREATE and INSERT, were tried by the steps before it.
    const struct
    {
        const char* privilege;
        std::string sql;
    } steps[] = {
        // First, so that a table the restore could not drop is never made.
        {"DROP", NamedStatement("DROP TABLE IF EXISTS ", built)},
        {"CREATE", NamedStatement("CREATE TABLE ", built, " (`a` int)")},
        {"LOCK TABLES", NamedStatement("LOCK TABLES ", built, " WRITE")},
        {"INSERT", NamedStatement("INSERT INTO ", built, " VALUES (1)")},
        {"SELECT", NamedStatement("SELECT COUNT(*) FROM ", built)},
        {"LOCK TABLES", "UNLOCK TABLES"},
        {"ALTER", NamedStatement("RENAME TABLE ", built, " TO ") + NamedStatement("", old)},
        {"DROP", NamedStatement("DROP TABLE ", old)},
    };
    std::string error;
    for (const auto& step : steps) {
        const unsigned nError = session.RunOwn(step.sql, error);
        if (nError == 0)
            continue;
        std::string ignored;
        // Unlocking comes first, since under LOCK TABLES a session reaches only the tables it
        // locked. The errors of the cleanup go to a string of their own, so that the message keeps
        // the one that stopped the steps.
        session.RunOwn("UNLOCK TABLES", ignored);
        session.RunOwn(NamedStatement("DROP TABLE IF EXISTS ", built), ignored);
        session.RunOwn(NamedStatement("DROP TABLE IF EXISTS ", old), ignored);
        g_strLastError = NamedStatement("Восстановить базу данных ", strDatabase, " нельзя: ") +
                         (IsAccessDenied(nError) ? std::string("нет права ") + step.privilege + " (" + error + ")"
                                                 : "права проверить не удалось (" + error + ")") +
                         "; скрипт не выполнялся";
        return false;
    }
    return true;
}
