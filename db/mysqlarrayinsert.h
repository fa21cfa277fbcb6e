#pragma once

#include <memory>
#include <string>

struct BoundColumns;
class CAutoResetEvent;
struct st_mysql_stmt;

// A prepared INSERT run for many rows at once: the client library sends
// their values bound column by column in one packet, which the server
// takes without parsing a statement text. Made by
// CMySQLConnection::PrepareArrayInsert; it must go before its connection.
class CMySQLArrayInsert
{
public:
    CMySQLArrayInsert(st_mysql_stmt* hStatement, CAutoResetEvent& queryLock);
    ~CMySQLArrayInsert();
    CMySQLArrayInsert(const CMySQLArrayInsert&) = delete;
    CMySQLArrayInsert& operator=(const CMySQLArrayInsert&) = delete;

    // One statement for all rows of the columns: all of them go in, or,
    // on a failure, none. False, with the reason kept, on a failure.
    bool Execute(BoundColumns& columns);
    const std::string& GetError() const { return m_strError; }
    unsigned int GetErrorNumber() const { return m_nError; }

private:
    st_mysql_stmt* m_hStatement;
    CAutoResetEvent& m_queryLock;
    std::string m_strError;
    unsigned int m_nError = 0;
};
