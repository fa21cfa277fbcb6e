#pragma once

#include <string_view>

struct st_mysql_res;

// One fetched row. Its values belong to the result set it came from.
class CMySQLRow
{
public:
    // pLengths: the byte lengths of the values, as the client library gives
    // them for the row just fetched.
    CMySQLRow(st_mysql_res* pResult, char** row, unsigned long* pLengths = nullptr);
    virtual ~CMySQLRow();
    CMySQLRow(const CMySQLRow&) = delete;
    CMySQLRow& operator=(const CMySQLRow&) = delete;

    bool IsEmpty() const { return m_row == nullptr; }
    void Clear();
    int GetFieldCount() const;
    // Null for SQL NULL, for an empty row and for a bad index.
    const char* GetValue(int nIndex) const;
    // The value's real byte length (values may hold zero bytes); -1 where
    // GetValue gives null.
    long GetLength(int nIndex) const;
    // The value's bytes; empty where GetValue gives null.
    std::string_view GetBytes(int nIndex) const;

private:
    bool IsValidIndex(int nIndex) const;

    st_mysql_res* m_pResult;
    char** m_row;
    unsigned long* m_pLengths;
    int m_nFieldCount;
};
