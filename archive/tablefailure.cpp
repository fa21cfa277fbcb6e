/*
 * Copies the connection's current error, so call it before another statement on that connection
 * clears it.
 */
#include "archive/tablefailure.h"

#include "archive/lasterror.h"
#include "db/mysqlconnection.h"

bool TableFailure(const CMySQLConnection& connection, const std::string& strTable)
{
    g_strLastError = "Не удалось сохранить таблицу `" + strTable + "`: " + connection.GetError();
    return false;
}
