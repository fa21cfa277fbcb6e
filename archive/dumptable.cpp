/*
 * Writes one table's block into the script: the DROP line, a CREATE line built from SHOW FULL
 * FIELDS, the data part from DumpTableData and two blank lines. A table without rows gets the DROP
 * line alone. Each query's result lives in a scope of its own, so it is gone before the next query
 * uses the connection. On a failure the lines written so far stay in the file, and the caller has
 * to give it up.
 */
#include "archive/backup.h"

#include "archive/scriptformat.h"
#include "archive/tablefailure.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "platform/replacingfile.h"

namespace {

// Takes the length from the row, so a value holding zero bytes stays whole. NULL also comes back
// as an empty view; where the difference matters, test GetValue.
std::string_view ValueOf(const CMySQLRow& row, int nIndex)
{
    const char* value = row.GetValue(nIndex);
    return value ? std::string_view(value, static_cast<std::size_t>(row.GetLength(nIndex))) : std::string_view();
}

}  // namespace

bool DumpTable(CMySQLConnection& connection, CReplacingFile& file, const std::string& strTable,
               DumpContext* pContext)
{
    file.Write(NamedStatement("DROP TABLE IF EXISTS ", strTable, ";\r\n"));

    // One row tells whether the table has any; reading it all would cost
    // the whole table once more.
    {
        auto probe = connection.Query(NamedStatement("SELECT * FROM ", strTable, " LIMIT 1").c_str(), -1);
        if (!probe)
            return TableFailure(connection, strTable);
        if (probe->GetRowCount() == 0)
            return true;
    }

    std::string create = NamedStatement("CREATE TABLE ", strTable, " (");
    {
        auto fields = connection.Query(NamedStatement("SHOW FULL FIELDS FROM ", strTable).c_str(), -1);
        if (!fields)
            return TableFailure(connection, strTable);
        bool bFirst = true;
        while (fields->Fetch()) {
            auto row = fields->GetRow();
            if (!row)
                continue;
            if (!bFirst)
                create += ", ";
            // Cleared only once a row was had, so a skipped first row leaves no stray comma.
            bFirst = false;
            // SHOW FULL FIELDS gives Field, Type, Collation, Null, Key, Default in columns 0 to 5.
            // The two views are locals because their addresses are passed on; a null pointer marks
            // SQL NULL, which keeps a missing default apart from an empty one.
            std::string_view collation = ValueOf(*row, 2);
            std::string_view defaultValue = ValueOf(*row, 5);
            AppendColumnDefinition(create, {ValueOf(*row, 0), ValueOf(*row, 1), row->GetValue(2) ? &collation : nullptr,
                                            ValueOf(*row, 3), row->GetValue(5) ? &defaultValue : nullptr});
        }
    }
    create += ");\r\n";
    file.Write(create);

    if (!DumpTableData(connection, file, strTable, pContext))
        return false;
    file.Write("\r\n\r\n");
    return true;
}
