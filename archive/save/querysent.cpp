/*
 * Sends statements with their explicit length.
 */
#include "archive/save/querysent.h"

#include "db/mysqlresult.h"

std::unique_ptr<CMySQLResult> QuerySent(CMySQLConnection& connection, std::string_view statement,
                                        CMySQLConnection::EResultMode mode)
{
    return connection.Query(statement.data(), static_cast<int>(statement.size()), mode);
}

bool ExecuteSent(CMySQLConnection& connection, std::string_view statement)
{
    // The result is dropped; success is read from the connection's error text, since a statement
    // without rows has no result to test.
    QuerySent(connection, statement);
    return connection.GetError().empty();
}
