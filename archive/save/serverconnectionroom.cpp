/*
 * Works out from one query how many more connections a save may open. With a maximum of 151 and 20
 * connected, 151 - 15 - 20 leaves 116.
 */
#include "archive/save/serverconnectionroom.h"

#include "archive/save/querysent.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

long ToLong(std::string_view text)
{
    // Stays 0 when the text does not start with a number.
    long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

long ServerConnectionRoom(CMySQLConnection& connection)
{
    // The global status, unlike the process list, counts every client's
    // connections whatever the user's privileges.
    auto result = QuerySent(connection, "SELECT @@max_connections, VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                        "WHERE VARIABLE_NAME = 'THREADS_CONNECTED'");
    // Without an answer there is no room, so a failed query yields 0 and not an error.
    if (!result || !result->Fetch())
        return 0;
    auto row = result->GetRow();
    if (!row)
        return 0;
    long nMax = ToLong(row->GetBytes(0));
    return std::max(0L, nMax - nMax / 10 - ToLong(row->GetBytes(1)));
}
