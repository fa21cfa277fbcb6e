#pragma once

#include "db/columnkind.h"
#include "db/streamedresulthold.h"

#include <memory>

struct st_mysql_res;
class CMySQLRow;

// One result set of a statement. Rows are handed to the caller, who owns
// them; their values belong to the result and stay valid until it is closed
// (for a streamed result: until the next Fetch).
class CMySQLResult
{
public:
    explicit CMySQLResult(st_mysql_res* pResult);
    // A streamed result: the query lock is held until the result is closed.
    CMySQLResult(st_mysql_res* pResult, CStreamedResultHold queryLock);
    virtual ~CMySQLResult();
    CMySQLResult(const CMySQLResult&) = delete;
    CMySQLResult& operator=(const CMySQLResult&) = delete;

    bool Fetch();
    // Hands over the row of the last successful Fetch; null when there is
    // none, or when it was already handed over.
    std::unique_ptr<CMySQLRow> GetRow();
    void Close();

    int GetRowCount();
    int GetFieldCount() const;
    int GetFieldType(int nIndex) const;
    EColumnKind GetColumnKind(int nIndex) const;
    bool IsQuotedField(int nIndex) const;

private:
    st_mysql_res* m_pResult;
    int m_nRowCount = -1;
    std::unique_ptr<CMySQLRow> m_pCurrent;
    CStreamedResultHold m_queryLock;
};
