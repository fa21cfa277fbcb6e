#include "db/mysqlresult.h"

#include "db/mysqlrow.h"
#include "platform/trace.h"

#include <mysql.h>

CMySQLResult::CMySQLResult(st_mysql_res* pResult) : m_pResult(pResult) {}

CMySQLResult::CMySQLResult(st_mysql_res* pResult, CEventHold queryLock)
    : m_pResult(pResult), m_queryLock(std::move(queryLock))
{
}

CMySQLResult::~CMySQLResult()
{
    Close();
}

bool CMySQLResult::Fetch()
{
    if (!m_pResult) {
        TRACE_DIAGNOSTIC("Result is close\n");
        return false;
    }
    MYSQL_ROW row = mysql_fetch_row(m_pResult);
    if (!row) {
        m_pCurrent.reset();
        return false;
    }
    m_pCurrent = std::make_unique<CMySQLRow>(m_pResult, row, mysql_fetch_lengths(m_pResult));
    return true;
}

std::unique_ptr<CMySQLRow> CMySQLResult::GetRow()
{
    if (!m_pResult)
        TRACE_DIAGNOSTIC("Result is close\n");
    return std::move(m_pCurrent);
}

void CMySQLResult::Close()
{
    if (m_pResult) {
        m_pCurrent.reset();
        mysql_free_result(m_pResult);
        m_pResult = nullptr;
        m_queryLock.Release();
    }
}

int CMySQLResult::GetRowCount()
{
    if (!m_pResult) {
        TRACE_DIAGNOSTIC("%s", "");
        return -1;
    }
    if (m_nRowCount < 0)
        m_nRowCount = static_cast<int>(static_cast<unsigned int>(mysql_num_rows(m_pResult)));
    return m_nRowCount;
}

int CMySQLResult::GetFieldCount() const
{
    return m_pResult ? static_cast<int>(mysql_num_fields(m_pResult)) : -1;
}

int CMySQLResult::GetFieldType(int nIndex) const
{
    if (!m_pResult)
        return -1;
    if (nIndex < 0 || nIndex >= static_cast<int>(mysql_num_fields(m_pResult)))
        return 0;
    return mysql_fetch_field_direct(m_pResult, static_cast<unsigned int>(nIndex))->type;
}

bool CMySQLResult::IsQuotedField(int nIndex) const
{
    switch (GetFieldType(nIndex)) {
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
        return true;
    default:
        return false;
    }
}
