#include "archive/save/backup.h"

#include "archive/save/querysent.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"

#include <string_view>

bool ListIndexTables(CMySQLConnection& connection, std::vector<std::string>& tables)
{
    auto result = QuerySent(connection, "SHOW FULL TABLES");
    if (!result)
        return false;
    while (result->Fetch()) {
        auto row = result->GetRow();
        if (!row || !row->GetValue(0))
            continue;
        std::string_view name = row->GetBytes(0);
        if (name.size() == 16 && name.find("index_") != std::string_view::npos && row->GetBytes(1) == "BASE TABLE")
            tables.emplace_back(name);
    }
    return true;
}
