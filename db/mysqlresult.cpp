/*
 * Wraps a client library result set and walks it row by row. Fetch reads the next row and parks it
 * in m_pCurrent, and GetRow moves it out to the caller, so each successful Fetch yields its row
 * once. The column queries need an open result, not a fetched row. A streamed result also carries
 * the connection's query lock, which Close gives back after freeing the result; a stored one has
 * an empty hold, for which that release does nothing.
 */
#include "db/mysqlresult.h"

#include "db/mysqlrow.h"
#include "platform/trace.h"

#include <mysql.h>
#include <string_view>

CMySQLResult::CMySQLResult(st_mysql_res* pResult) : m_pResult(pResult) {}

CMySQLResult::CMySQLResult(st_mysql_res* pResult, CStreamedResultHold queryLock)
    : m_pResult(pResult), m_queryLock(std::move(queryLock))
{
}

CMySQLResult::~CMySQLResult()
{
    Close();
}

// False means the end of the rows, a read that failed or a closed result; the client library gives
// a null row for the first two alike, so a caller of a streamed result has to ask the connection
// for its error.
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
    // The lengths belong to the row read last, so they are taken right after it, before another
    // fetch can replace them.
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
        // Freeing a streamed result first reads off the rows still waiting on the connection. The
        // lock may go only after that, or another thread's statement would meet the leftover rows.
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
    // A negative count means not asked yet; later calls return the kept number.
    if (m_nRowCount < 0)
        m_nRowCount = static_cast<int>(static_cast<unsigned int>(mysql_num_rows(m_pResult)));
    return m_nRowCount;
}

int CMySQLResult::GetFieldCount() const
{
    return m_pResult ? static_cast<int>(mysql_num_fields(m_pResult)) : -1;
}

// Gives -1 for a closed result and 0 for a bad index. Zero is also the code of MYSQL_TYPE_DECIMAL,
// so it does not prove that the index was wrong.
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
    // The -1 and 0 of GetFieldType match no case here, so a closed result or a bad index counts as
    // unquoted.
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

EColumnKind CMySQLResult::GetColumnKind(int nIndex) const
{
    if (!m_pResult || nIndex < 0 || nIndex >= static_cast<int>(mysql_num_fields(m_pResult)))
        return EColumnKind::None;
    const MYSQL_FIELD* field = mysql_fetch_field_direct(m_pResult, static_cast<unsigned int>(nIndex));
    // Types of the server's plugins travel under a base type code and are
    // told apart only by their data type name.
    MARIADB_CONST_STRING name{};
    // This goes before the switch because a uuid column travelling as MYSQL_TYPE_STRING would
    // otherwise end as Text or Binary. The name comes with a length, which bounds the comparison.
    if (mariadb_field_attr(&name, field, MARIADB_FIELD_ATTR_DATA_TYPE_NAME) == 0 && name.length) {
        std::string_view type(name.str, name.length);
        if (type == "uuid")
            return EColumnKind::Uuid;
        if (type == "inet4")
            return EColumnKind::Inet4;
        if (type == "inet6")
            return EColumnKind::Inet6;
    }
    constexpr unsigned int kBinaryCharset = 63;
    switch (field->type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
        return EColumnKind::Integer;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return EColumnKind::Decimal;
    case MYSQL_TYPE_FLOAT:
        return EColumnKind::Float;
    case MYSQL_TYPE_DOUBLE:
        return EColumnKind::Double;
    case MYSQL_TYPE_YEAR:
        return EColumnKind::Year;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return EColumnKind::Date;
    case MYSQL_TYPE_TIME:
        return EColumnKind::Time;
    case MYSQL_TYPE_DATETIME:
        return EColumnKind::DateTime;
    case MYSQL_TYPE_TIMESTAMP:
        return EColumnKind::Timestamp;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VARCHAR:
        // ENUM and SET come as strings with a flag of their own.
        if (field->flags & ENUM_FLAG)
            return EColumnKind::Enum;
        if (field->flags & SET_FLAG)
            return EColumnKind::Set;
        // TEXT and BLOB columns share their type codes, and the character set separates them: a
        // BLOB reports 63 and becomes Binary, a TEXT in utf8mb4 reports another number and becomes
        // Text.
        return field->charsetnr == kBinaryCharset ? EColumnKind::Binary : EColumnKind::Text;
    case MYSQL_TYPE_ENUM:
        return EColumnKind::Enum;
    case MYSQL_TYPE_SET:
        return EColumnKind::Set;
    case MYSQL_TYPE_BIT:
        return EColumnKind::Bit;
    case MYSQL_TYPE_GEOMETRY:
        return EColumnKind::Geometry;
    case MYSQL_TYPE_NULL:
        return EColumnKind::Null;
    default:
        return EColumnKind::Other;
    }
}
