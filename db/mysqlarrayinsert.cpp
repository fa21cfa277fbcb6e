/*
 * Runs one prepared INSERT for many rows by pointing the client library at the caller's column
 * arrays. Execute and the destructor both take the connection's query lock, so their traffic
 * cannot mix with another statement's.
 */
#include "db/mysqlarrayinsert.h"

#include "db/boundcolumns.h"
#include "platform/autoresetevent.h"

#include <mysql.h>
#include <vector>

// The indicators go to the library as they are, so the codes must match.
static_assert(kBoundValue == STMT_INDICATOR_NONE && kBoundNull == STMT_INDICATOR_NULL);

CMySQLArrayInsert::CMySQLArrayInsert(st_mysql_stmt* hStatement, CAutoResetEvent& queryLock)
    : m_hStatement(hStatement), m_queryLock(queryLock)
{
}

CMySQLArrayInsert::~CMySQLArrayInsert()
{
    CEventHold hold(m_queryLock);
    mysql_stmt_close(m_hStatement);
}

bool CMySQLArrayInsert::Execute(BoundColumns& columns)
{
    // The binds only point into the columns, which must stay unchanged until the execute returns.
    // Each array in use needs at least nRows entries.
    std::vector<MYSQL_BIND> binds(columns.columns.size());
    for (std::size_t i = 0; i < binds.size(); ++i) {
        BoundColumn& column = columns.columns[i];
        MYSQL_BIND& bind = binds[i];
        if (column.bInteger) {
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = column.integers.data();
        } else {
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.buffer = column.values.data();
            bind.length = column.lengths.data();
        }
        bind.u.indicator = column.indicators.data();
    }
    CEventHold hold(m_queryLock);
    unsigned int nRows = static_cast<unsigned int>(columns.nRows);
    if (mysql_stmt_attr_set(m_hStatement, STMT_ATTR_ARRAY_SIZE, &nRows) != 0 ||
        mysql_stmt_bind_param(m_hStatement, binds.data()) != 0 || mysql_stmt_execute(m_hStatement) != 0) {
        // Read while the lock is still held, before another call can replace it.
        m_strError = mysql_stmt_error(m_hStatement);
        m_nError = mysql_stmt_errno(m_hStatement);
        return false;
    }
    m_strError.clear();
    m_nError = 0;
    return true;
}
