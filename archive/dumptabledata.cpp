/*
 * Writes a table's LOCK ... UNLOCK part, streaming its rows into INSERT lines of bounded size.
 * Each row becomes a bracketed group on one growing statement, which goes to the file once it
 * passes the limit and starts again from the INSERT head. After each line LineWritten adds its
 * rows to the running total, reports progress and asks whether to cancel. A query error, a broken
 * stream or a cancel returns false before the UNLOCK line, leaving the part incomplete.
 */
#include "archive/backup.h"

#include "archive/lasterror.h"
#include "archive/progress.h"
#include "archive/scriptformat.h"
#include "archive/tablefailure.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "platform/replacingfile.h"

#include <utility>
#include <vector>

namespace {

// In bytes, and checked after a row is added, so a line may pass it by one row: a row that takes
// the statement from 899,990 to 900,040 still belongs to that line.
constexpr std::size_t kStatementLimit = 900000;

// Counts the rows of a written INSERT line; false when the user cancelled.
bool LineWritten(DumpContext* pContext, const std::string& strTable, std::int64_t& nRowsInLine)
{
    if (!pContext)
        return true;
    // Takes the line's count and zeroes the caller's in one step, so no row is counted twice.
    pContext->nRows += std::exchange(nRowsInLine, 0);
    if (!pContext->pProgress)
        return true;
    pContext->pProgress->OnSaveProgress(strTable, pContext->nIndex, pContext->nCount, pContext->nRows);
    if (pContext->pProgress->IsCancelled()) {
        g_strLastError = "Сохранение отменено";
        return false;
    }
    return true;
}

}  // namespace

bool DumpTableData(CMySQLConnection& connection, CReplacingFile& file, const std::string& strTable,
                   DumpContext* pContext)
{
    // Text for the script only; this connection takes no lock here.
    file.Write(NamedStatement("LOCK TABLES ", strTable, " WRITE;\r\n"));

    const std::string head = NamedStatement("INSERT INTO ", strTable, " VALUES ");
    const std::string select = NamedStatement("SELECT * FROM ", strTable);

    {
        // Streamed, so that memory does not grow with the table.
        auto result = connection.Query(select.c_str(), -1, CMySQLConnection::EResultMode::Streamed);
        if (!result)
            return TableFailure(connection, strTable);

        // Worked out once per column before the first row, since the form depends on the column
        // and not on the value.
        std::vector<EValueForm> forms(static_cast<std::size_t>(result->GetFieldCount()));
        for (std::size_t i = 0; i < forms.size(); ++i)
            forms[i] = ValueFormOf(*result, static_cast<int>(i));

        std::string statement;
        // Reserves 900,000 + 225,000 = 1,125,000 bytes, room for the row that passes the limit, so
        // appending seldom reallocates.
        statement.reserve(kStatementLimit + (kStatementLimit >> 2));
        statement = head;
        bool bHasGroup = false;
        std::int64_t nRowsInLine = 0;
        while (result->Fetch()) {
            auto row = result->GetRow();
            if (!row)
                continue;
            if (bHasGroup)
                statement.push_back(',');
            statement.push_back('(');
            int nCount = row->GetFieldCount();
            for (int i = 0; i < nCount; ++i) {
                if (i)
                    statement += ", ";
                const char* value = row->GetValue(i);
                // A null pointer is SQL NULL; an empty value is not null and goes through
                // AppendValue.
                if (!value)
                    statement += "NULL";
                else
                    AppendValue(statement, std::string_view(value, static_cast<std::size_t>(row->GetLength(i))),
                                forms[static_cast<std::size_t>(i)]);
            }
            statement.push_back(')');
            bHasGroup = true;
            ++nRowsInLine;
            if (statement.size() > kStatementLimit) {
                statement += ";\r\n";
                file.Write(statement);
                statement = head;
                bHasGroup = false;
                if (!LineWritten(pContext, strTable, nRowsInLine))
                    return false;
            }
        }
        // A stream that broke off ends the same way as its last row.
        if (!connection.GetError().empty())
            return TableFailure(connection, strTable);
        // Writes the rows left below the limit. Without the test, a table whose last row had just
        // closed a line would end with an INSERT that has no values.
        if (bHasGroup) {
            statement += ";\r\n";
            file.Write(statement);
            if (!LineWritten(pContext, strTable, nRowsInLine))
                return false;
        }
    }

    file.Write("UNLOCK TABLES;\r\n");
    return true;
}
