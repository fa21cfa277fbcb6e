/*
 * Builds the thread's last error text from a connection's error or a given reason, and returns
 * false so that a caller can report and fail in one return statement.
 */
#include "archive/save/tablefailure.h"

#include "archive/common/lasterror.h"
#include "db/mysqlconnection.h"

bool TableFailure(const CMySQLConnection& connection, const std::string& strTable)
{
    return TableFailure(strTable, connection.GetError());
}

bool ListingFailure(const CMySQLConnection& connection)
{
    LastErrorOfThisThread() = "Не удалось получить список таблиц: " + connection.GetError();
    return false;
}

bool TableFailure(const std::string& strTable, const std::string& strWhy)
{
    LastErrorOfThisThread() = "Не удалось сохранить таблицу `" + strTable + "`: " + strWhy;
    return false;
}
