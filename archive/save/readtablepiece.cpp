#include "archive/save/readtablepiece.h"

#include "archive/common/lasterror.h"
#include "archive/save/querysent.h"
#include "archive/save/rowstatements.h"
#include "archive/save/tablefailure.h"
#include "archive/save/tableplan.h"
#include "archive/save/tablesink.h"
#include "archive/script/createtableline.h"
#include "archive/script/scriptformat.h"
#include "archive/script/scriptlines.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"

#include <algorithm>
#include <vector>

namespace {

// The block's lines before its rows. The server states the definition in
// UTF-8, whatever the columns' character sets; the values after it are
// their columns' own bytes.
bool ReadBlockHead(CMySQLConnection& connection, const std::string& strTable, std::string& block)
{
    block = ScriptLines::Drop(strTable) + ScriptLines::TextNames();
    auto result = QuerySent(connection, NamedStatement("SHOW CREATE TABLE ", strTable));
    if (!result)
        return TableFailure(connection, strTable);
    result->Fetch();
    auto row = result->GetRow();
    if (!row || !row->GetValue(1))
        return TableFailure(connection, strTable);
    std::size_t start = block.size();
    std::string why;
    if (!AppendCreateTableLine(block, row->GetBytes(1), why))
        return TableFailure(strTable, why);
    // The restore tells the table by this head; anything else would not be
    // run there.
    if (!std::string_view(block).substr(start).starts_with(ScriptLines::CreateStart(strTable)))
        return TableFailure(strTable, "сервер описал таблицу не как CREATE TABLE");
    block.append(ScriptLines::kStatementLineEnd).append(ScriptLines::BinaryNames()).append(ScriptLines::Lock(strTable));
    return true;
}

// What the row costs an INSERT line of its own on the restore's server: the
// head, the group, the ";", and one more byte for every backslash in its
// literals, which the restore doubles. Backslashes are counted only when
// the row could come near the limit.
std::size_t AloneSize(std::size_t nHead, std::string_view group, std::size_t nLimit)
{
    std::size_t nPlain = nHead + group.size() + 1;
    if (nPlain + group.size() < nLimit)
        return nPlain;
    return nPlain + static_cast<std::size_t>(std::count(group.begin(), group.end(), '\\'));
}

}  // namespace

bool ReadTablePiece(CMySQLConnection& connection, const TablePlan& plan, const RowStatements& statements,
                    std::size_t nRange, bool bHead, std::size_t nPacketLimit, CTableSink& sink)
{
    const std::string& strTable = plan.strName;
    std::string head;
    if (bHead && !ReadBlockHead(connection, strTable, head))
        return false;
    if (bHead)
        sink.Begin(head, statements.insertHead);

    // Streamed, so that memory does not grow with the table.
    auto result = QuerySent(connection, statements.select + plan.ranges[nRange] + plan.strOrder,
                            CMySQLConnection::EResultMode::Streamed);
    if (!result)
        return TableFailure(connection, strTable);
    std::vector<EValueForm> forms(static_cast<std::size_t>(result->GetFieldCount()));
    for (std::size_t i = 0; i < forms.size(); ++i)
        forms[i] = ValueFormOf(*result, static_cast<int>(i));

    std::string group;
    while (result->Fetch()) {
        auto row = result->GetRow();
        if (!row)
            continue;
        group.clear();
        group.push_back('(');
        int nCount = row->GetFieldCount();
        for (int i = 0; i < nCount; ++i) {
            if (i)
                group += ", ";
            const char* value = row->GetValue(i);
            if (!value)
                group += "NULL";
            else
                AppendValue(group, std::string_view(value, static_cast<std::size_t>(row->GetLength(i))),
                            forms[static_cast<std::size_t>(i)]);
        }
        group.push_back(')');
        if (std::size_t nAlone = AloneSize(statements.insertHead.size(), group, nPacketLimit);
            nAlone >= nPacketLimit)
            return TableFailure(strTable, "строка в " + std::to_string(nAlone) + " байт больше max_allowed_packet сервера (" +
                                              std::to_string(nPacketLimit) + " байт)");
        if (!sink.Row(group))
            return false;
    }
    // A stream that broke off ends the same way as its last row.
    if (!connection.GetError().empty())
        return TableFailure(connection, strTable);
    return true;
}
