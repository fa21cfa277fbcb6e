/*
 * Asks the server whether a statement time limit is in force and sends the SET only if one is. A
 * refused question counts as no limit and as success.
 */
#include "archive/common/statementtimelimit.h"

#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "db/quietfailures.h"

#include <string_view>

namespace {

constexpr std::string_view kLimited = "SELECT @@max_statement_time <> 0";
constexpr std::string_view kUnlimited = "SET SESSION max_statement_time = 0";

}  // namespace

bool LiftStatementTimeLimit(CMySQLConnection& connection)
{
    // Stays false when the query fails, gives no row or answers anything but 1.
    bool bLimited = false;
    {
        // A server without the limit refuses the question.
        CQuietFailures quiet;
        auto result = connection.Query(kLimited.data(), static_cast<int>(kLimited.size()));
        auto row = result && result->Fetch() ? result->GetRow() : nullptr;
        bLimited = row && row->GetBytes(0) == "1";
    }
    if (!bLimited)
        return true;
    // A SET yields no rows, so success is judged by the connection's error, not by the result.
    connection.Query(kUnlimited.data(), static_cast<int>(kUnlimited.size()));
    return connection.GetError().empty();
}
