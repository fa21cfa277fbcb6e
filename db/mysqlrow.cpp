/*
 * Gives checked access to the value pointers and lengths of one fetched row without copying them.
 * The accessors go through IsValidIndex, so an emptied row or a bad index yields a null, -1 or
 * empty answer plus a diagnostic line.
 */
#include "db/mysqlrow.h"

#include "platform/trace.h"

#include <cstring>
#include <mysql.h>

CMySQLRow::CMySQLRow(st_mysql_res* pResult, char** row, unsigned long* pLengths)
    : m_pResult(pResult),
      m_row(row),
      m_pLengths(pLengths),
      m_nFieldCount(row ? static_cast<int>(mysql_num_fields(pResult)) : -1)
{
}

CMySQLRow::~CMySQLRow()
{
    // Clear reports a row that is already empty, so one cleared earlier is skipped.
    if (!IsEmpty())
        Clear();
}

void CMySQLRow::Clear()
{
    if (IsEmpty())
        TRACE_DIAGNOSTIC("Row is empty");
    m_row = nullptr;
    m_pResult = nullptr;
    m_pLengths = nullptr;
    m_nFieldCount = -1;
}

int CMySQLRow::GetFieldCount() const
{
    if (IsEmpty()) {
        TRACE_DIAGNOSTIC("Row is empty");
        return -1;
    }
    return m_nFieldCount;
}

bool CMySQLRow::IsValidIndex(int nIndex) const
{
    if (IsEmpty()) {
        TRACE_DIAGNOSTIC("Row is empty");
        return false;
    }
    if (nIndex < 0 || nIndex >= GetFieldCount()) {
        TRACE_DIAGNOSTIC("Index is not correct");
        return false;
    }
    return true;
}

const char* CMySQLRow::GetValue(int nIndex) const
{
    return IsValidIndex(nIndex) ? m_row[nIndex] : nullptr;
}

long CMySQLRow::GetLength(int nIndex) const
{
    if (!IsValidIndex(nIndex) || !m_row[nIndex])
        return -1;
    // Without lengths the count stops at the first zero byte: the three bytes a, 0, b would give
    // 1.
    return m_pLengths ? static_cast<long>(m_pLengths[nIndex]) : static_cast<long>(std::strlen(m_row[nIndex]));
}

std::string_view CMySQLRow::GetBytes(int nIndex) const
{
    const char* value = GetValue(nIndex);
    // A non-null value implies a valid index, so the length cannot be -1 here.
    return value ? std::string_view(value, static_cast<std::size_t>(GetLength(nIndex))) : std::string_view();
}
