#include "archive/save/rowstatements.h"

#include "archive/save/querysent.h"
#include "archive/save/tablefailure.h"
#include "archive/script/scriptformat.h"
#include "archive/script/scriptlines.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"

// Generated columns are left for the server to compute. INVISIBLE ones are
// not read by SELECT *, and an INSERT without a column list leaves them
// out, so both force the columns to be named. FLOAT is read as DOUBLE: its
// own text has six digits, which do not load back to the same value. UUID
// and INET values are read in their binary form, the one the server takes
// back over a binary connection; their text would be refused there. ENUM
// and SET values are read as their numbers: the text of a SET drops its ''
// member, and an ENUM's error value reads as '', which would load as a
// member of that name; the script's definition gives the numbers their
// meaning.
bool ReadRowStatements(CMySQLConnection& connection, const std::string& strTable, RowStatements& statements)
{
    auto columns = QuerySent(connection, NamedStatement("SHOW FULL COLUMNS FROM ", strTable));
    if (!columns)
        return TableFailure(connection, strTable);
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
        else if (type.starts_with("enum(") || type.starts_with("set("))
            selectList.append("(").append(name).append(" + 0)");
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

