#include "archive/save/preparesavesession.h"

#include "archive/common/statementtimelimit.h"
#include "archive/save/querysent.h"
#include "db/connectionsettings.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"

#include <charconv>
#include <string>

// The session the save reads in: a lock wait of its own, TIMESTAMP values
// in the zone the script states, and a definition text the restore can
// run, whatever an option file's init-command chose. A reader of a key
// range that waits for its turn leaves its stream unread meanwhile, for as
// long as the ranges before it take: the server must not give up on it.
// A connection that waits for its turn sits idle meanwhile, which the
// server's idle limit must not end either. A snapshot lasts its
// transaction, whatever isolation an option file set, and a row limit of
// the session or the server would cut every table short unnoticed, as a
// limit on a statement's time would cut the read of a large one; nor may a
// bound on the rows a query examines (max_join_size) refuse it. Fills the
// server's packet limit.
bool PrepareSaveSession(CMySQLConnection& connection, std::size_t& nPacketLimit)
{
    std::string wait = std::to_string(GetConnectionSettings().lockWaitSeconds);
    if (!ExecuteSent(connection, "SET SESSION lock_wait_timeout = " + wait + ", innodb_lock_wait_timeout = " + wait +
                                     ", sql_mode = '', sql_quote_show_create = 1, time_zone = '+00:00', "
                                     "net_write_timeout = 86400, wait_timeout = 86400, tx_isolation = 'REPEATABLE-READ', "
                                     "sql_select_limit = 18446744073709551615, sql_big_selects = 1"))
        return false;
    if (!LiftStatementTimeLimit(connection))
        return false;
    auto result = QuerySent(connection, "SELECT @@max_allowed_packet");
    if (!result || !result->Fetch())
        return false;
    auto row = result->GetRow();
    std::string_view value = row ? row->GetBytes(0) : std::string_view();
    return std::from_chars(value.data(), value.data() + value.size(), nPacketLimit).ec == std::errc();
}
