#include "archive/save/backup.h"

#include "archive/script/blockdigest.h"
#include "archive/script/createtableline.h"
#include "archive/save/querysent.h"
#include "archive/script/scriptformat.h"
#include "archive/script/scriptlines.h"
#include "archive/save/tablefailure.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "platform/bytesink.h"

bool DumpTable(CMySQLConnection& connection, CByteSink& script, const std::string& strTable,
               DumpContext* pContext)
{
    // The block's bytes pass through its digest; its digest line does not.
    CDigestingSink file(script);
    // The definition and the rows come from one snapshot. The empty read
    // takes the table's metadata lock until the commit, so no ALTER lands
    // between the CREATE line and the rows; one that committed after the
    // snapshot began fails the row read with the server's "definition has
    // changed". A table another client holds locked fails here once the
    // session's lock wait is over.
    if (!ExecuteSent(connection, "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY") ||
        !ExecuteSent(connection, NamedStatement("SELECT 1 FROM ", strTable, " LIMIT 0")))
        return TableFailure(connection, strTable);

    std::string block = ScriptLines::Drop(strTable);
    // The server states the definition in UTF-8, whatever the columns'
    // character sets; the values after it are their columns' own bytes.
    block += ScriptLines::TextNames();
    {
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
        // The restore tells the table by this head; anything else would not
        // be run there.
        if (!std::string_view(block).substr(start).starts_with(ScriptLines::CreateStart(strTable)))
            return TableFailure(strTable, "сервер описал таблицу не как CREATE TABLE");
    }
    block.append(ScriptLines::kStatementLineEnd).append(ScriptLines::BinaryNames());
    file.Write(block);

    if (!DumpTableData(connection, file, strTable, pContext))
        return false;
    if (!ExecuteSent(connection, "COMMIT"))
        return TableFailure(connection, strTable);
    script.Write(ScriptLines::Digest(file.Value()));
    script.Write(ScriptLines::BlockGap());
    return true;
}
