#include "archive/save/backup.h"

#include "archive/common/archiveindexname.h"
#include "archive/common/replacednames.h"
#include "archive/save/querysent.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

bool ListIndexTables(CMySQLConnection& connection, std::vector<std::string>& tables)
{
    // A restore puts a table in place by renaming the live one away and the
    // new one in, in one RENAME TABLE that a listing may still fall between:
    // then the table is missing beside its old name, and is listed again.
    for (int nTry = 0;; ++nTry) {
        tables.clear();
        std::vector<std::string> between;
        auto result = QuerySent(connection, "SHOW FULL TABLES");
        if (!result)
            return false;
        while (result->Fetch()) {
            auto row = result->GetRow();
            if (!row || !row->GetValue(0))
                continue;
            std::string_view name = row->GetBytes(0);
            if (IsArchiveIndexName(name) && row->GetBytes(1) == "BASE TABLE")
                tables.emplace_back(name);
            else if (std::string_view table = TableOfOldName(name); !table.empty())
                between.emplace_back(table);
        }
        const bool bBetween = std::ranges::any_of(
            between, [&](const std::string& table) { return std::ranges::find(tables, table) == tables.end(); });
        if (!bBetween || nTry == 100)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
