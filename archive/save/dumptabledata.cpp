#include "archive/save/backup.h"

#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "archive/save/querysent.h"
#include "archive/script/scriptformat.h"
#include "archive/script/scriptlines.h"
#include "archive/save/tablefailure.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "platform/bytesink.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kStatementLimit = 900000;

// Counts the rows of a written INSERT line; false when the user cancelled.
bool LineWritten(DumpContext& context, const std::string& strTable, std::int64_t& nRowsInLine)
{
    context.nRows += std::exchange(nRowsInLine, 0);
    if (!context.pProgress)
        return true;
    context.pProgress->OnSaveProgress(strTable, context.nIndex, context.nCount, context.nRows);
    if (context.pProgress->IsCancelled()) {
        LastErrorOfThisThread() = "Сохранение отменено";
        return false;
    }
    return true;
}

// The statements that read the rows and write them back.
struct RowStatements
{
    std::string select;
    std::string insertHead;
};

// Generated columns are left for the server to compute. INVISIBLE ones are
// not read by SELECT *, and an INSERT without a column list leaves them
// out, so both force the columns to be named. FLOAT is read as DOUBLE: its
// own text has six digits, which do not load back to the same value. UUID
// and INET values are read in their binary form, the one the server takes
// back over a binary connection; their text would be refused there.
bool ReadRowStatements(CMySQLConnection& connection, const std::string& strTable, RowStatements& statements)
{
    auto columns = QuerySent(connection, NamedStatement("SHOW FULL COLUMNS FROM ", strTable));
    if (!columns)
        return false;
    std::string selectList;
    std::string insertList;
    bool bNamed = false;
    while (columns->Fetch()) {
        auto row = columns->GetRow();
        if (!row)
            continue;
        std::string_view extra = row->GetBytes(6);
        if (extra.find("GENERATED") != std::string_view::npos) {
            bNamed = true;
            continue;
        }
        bNamed = bNamed || extra.find("INVISIBLE") != std::string_view::npos;
        if (!insertList.empty()) {
            selectList += ", ";
            insertList += ", ";
        }
        std::size_t at = insertList.size();
        AppendName(insertList, row->GetBytes(0));
        std::string_view name = std::string_view(insertList).substr(at);
        std::string_view type = row->GetBytes(1);
        if (type.starts_with("float"))
            selectList.append("CAST(").append(name).append(" AS DOUBLE)");
        else if (type == "uuid" || type == "inet4" || type == "inet6")
            selectList.append("CAST(").append(name).append(" AS BINARY)");
        else
            selectList.append(name);
    }
    statements.select = "SELECT " + selectList + NamedStatement(" FROM ", strTable);
    statements.insertHead = ScriptLines::InsertHead(strTable);
    if (bNamed)
        statements.insertHead.append("(").append(insertList).append(") ");
    statements.insertHead += ScriptLines::kValues;
    return true;
}

// What an INSERT line costs the restore's server: its bytes, the ";", and
// one more for every backslash in its literals, which the restore doubles.
// Backslashes are counted only once the line could come near the limit.
class CSentSize
{
public:
    CSentSize(std::size_t nHead, std::size_t nLimit) : m_nHead(nHead), m_nLimit(nLimit), m_nCounted(nHead) {}

    bool MayExceed(const std::string& statement) const { return 2 * statement.size() + 1 >= m_nLimit; }

    std::size_t Count(const std::string& statement, std::size_t nFrom, std::size_t nTo)
    {
        return static_cast<std::size_t>(std::count(statement.begin() + static_cast<std::ptrdiff_t>(nFrom),
                                                   statement.begin() + static_cast<std::ptrdiff_t>(nTo), '\\'));
    }

    // The backslashes before nGroup, counted once.
    std::size_t Before(const std::string& statement, std::size_t nGroup)
    {
        m_nBackslashes += Count(statement, m_nCounted, nGroup);
        m_nCounted = nGroup;
        return m_nBackslashes;
    }

    void Restart(std::size_t nBackslashes, std::size_t nCounted)
    {
        m_nBackslashes = nBackslashes;
        m_nCounted = nCounted;
    }

    std::size_t Head() const { return m_nHead; }
    std::size_t Limit() const { return m_nLimit; }

private:
    std::size_t m_nHead;
    std::size_t m_nLimit;
    std::size_t m_nCounted;
    std::size_t m_nBackslashes = 0;
};

}  // namespace

bool DumpTableData(CMySQLConnection& connection, CByteSink& file, const std::string& strTable,
                   DumpContext* pContext)
{
    DumpContext local;
    DumpContext& context = pContext ? *pContext : local;

    RowStatements statements;
    if (!ReadRowStatements(connection, strTable, statements))
        return TableFailure(connection, strTable);
    file.Write(ScriptLines::Lock(strTable));

    const std::string& head = statements.insertHead;
    std::int64_t nTableRows = 0;
    {
        // Streamed, so that memory does not grow with the table.
        auto result = QuerySent(connection, statements.select, CMySQLConnection::EResultMode::Streamed);
        if (!result)
            return TableFailure(connection, strTable);

        std::vector<EValueForm> forms(static_cast<std::size_t>(result->GetFieldCount()));
        for (std::size_t i = 0; i < forms.size(); ++i)
            forms[i] = ValueFormOf(*result, static_cast<int>(i));

        std::string statement;
        statement.reserve(kStatementLimit + (kStatementLimit >> 2));
        statement = head;
        CSentSize sent(head.size(), context.nPacketLimit);
        bool bHasGroup = false;
        std::int64_t nRowsInLine = 0;
        while (result->Fetch()) {
            auto row = result->GetRow();
            if (!row)
                continue;
            if (bHasGroup)
                statement.push_back(',');
            std::size_t nGroup = statement.size();
            statement.push_back('(');
            int nCount = row->GetFieldCount();
            for (int i = 0; i < nCount; ++i) {
                if (i)
                    statement += ", ";
                const char* value = row->GetValue(i);
                if (!value)
                    statement += "NULL";
                else
                    AppendValue(statement, std::string_view(value, static_cast<std::size_t>(row->GetLength(i))),
                                forms[static_cast<std::size_t>(i)]);
            }
            statement.push_back(')');
            ++nRowsInLine;
            ++nTableRows;
            if (sent.MayExceed(statement)) {
                std::size_t nBefore = sent.Before(statement, nGroup);
                std::size_t nInGroup = sent.Count(statement, nGroup, statement.size());
                if (statement.size() + 1 + nBefore + nInGroup >= sent.Limit()) {
                    std::size_t nAlone = sent.Head() + (statement.size() - nGroup) + 1 + nInGroup;
                    if (nAlone >= sent.Limit())
                        return TableFailure(strTable, "строка в " + std::to_string(nAlone) +
                                                          " байт больше max_allowed_packet сервера (" +
                                                          std::to_string(sent.Limit()) + " байт)");
                    // The lines before this row group go out without it.
                    std::string line = statement.substr(0, nGroup - 1) + std::string(ScriptLines::kStatementLineEnd);
                    file.Write(line);
                    --nRowsInLine;
                    if (!LineWritten(context, strTable, nRowsInLine))
                        return false;
                    nRowsInLine = 1;
                    statement.erase(head.size(), nGroup - head.size());
                    nBefore = 0;
                }
                sent.Restart(nBefore + nInGroup, statement.size());
            }
            bHasGroup = true;
            if (statement.size() > kStatementLimit) {
                statement += ScriptLines::kStatementLineEnd;
                file.Write(statement);
                statement = head;
                sent.Restart(0, head.size());
                bHasGroup = false;
                if (!LineWritten(context, strTable, nRowsInLine))
                    return false;
            }
        }
        // A stream that broke off ends the same way as its last row.
        if (!connection.GetError().empty())
            return TableFailure(connection, strTable);
        if (bHasGroup) {
            statement += ScriptLines::kStatementLineEnd;
            file.Write(statement);
            if (!LineWritten(context, strTable, nRowsInLine))
                return false;
        }
    }

    // Inside the lock: a restore that took fewer rows gets a result row here.
    file.Write(ScriptLines::RowCount(strTable, nTableRows) + ScriptLines::Unlock());
    return true;
}
