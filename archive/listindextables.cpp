/*
 * Reads SHOW TABLES and appends the names that match, in the order received; what the vector
 * already holds stays.
 */
#include "archive/backup.h"

#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"

#include <string_view>

bool ListIndexTables(CMySQLConnection& connection, std::vector<std::string>& tables)
{
    auto result = connection.Query("SHOW TABLES", -1);
    if (!result)
        return false;
    while (result->Fetch()) {
        auto row = result->GetRow();
        if (!row)
            continue;
        const char* name = row->GetValue(0);
        if (!name)
            continue;
        // The view points into the row, which lasts for this pass only, so emplace_back makes a
        // string of its own.
        std::string_view view(name, static_cast<std::size_t>(row->GetLength(0)));
        if (view.size() == 16 && view.find("index_") != std::string_view::npos)
            tables.emplace_back(view);
    }
    return true;
}
