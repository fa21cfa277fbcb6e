#include "archive/lasterror.h"
#include "archive/restore.h"
#include "db/connectionsettings.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Restores with at most nConnections connections; the setting goes back
// afterwards.
bool RestoreOn(unsigned nConnections, const std::string& strDatabase)
{
    unsigned previous = GetConnectionSettings().maxConnections;
    GetConnectionSettings().maxConnections = nConnections;
    bool ok = RestoreArchiveIndex(strDatabase, "morkhal_recs.sqb");
    GetConnectionSettings().maxConnections = previous;
    return ok;
}

}  // namespace

// Blocks run on several connections at once, yet the outcome is the one of
// running the lines in order: the same tables and rows, the same count of
// failures, and the first failing line the lowest one, here in the second
// block although the third block's failures come first in its own block.
TEST(RestoreParallel, OutcomeIsTheSameAsOnOneConnection)
{
    CScratchDatabase db("tar_rpar");
    CTempDir dir;
    Lines script = {"DO 'tolmarin script', 2;", "SET time_zone = '+00:00';"};
    long nSecondBlockFailure = 0;
    long nThirdBlockShort = 0;
    for (int t = 1; t <= 4; ++t) {
        const std::string name = "`index_par_t0000" + std::to_string(t) + "`";
        script.insert(script.end(), {"DROP TABLE IF EXISTS " + name + ";", "SET NAMES utf8mb4;",
                                     "CREATE TABLE " + name + " (`id` int NOT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB;",
                                     "SET NAMES binary;", "LOCK TABLES " + name + " WRITE;"});
        if (t == 3) {
            // Refused, then one the server refuses, then rows.
            script.push_back("INSERT INTO " + name + " VALUES ((SELECT 1));");
            script.push_back("INSERT INTO " + name + " VALUES (1),(1);");
        }
        script.push_back("INSERT INTO " + name + " VALUES (1),(2),(3);");
        if (t == 2) {
            script.push_back("INSERT INTO " + name + " VALUES (3),(4);");
            nSecondBlockFailure = static_cast<long>(script.size());
        }
        script.push_back("SELECT COUNT(*) FROM " + name + " HAVING COUNT(*) <> " + (t == 3 ? "5" : "3") + ";");
        if (t == 3)
            nThirdBlockShort = static_cast<long>(script.size());
        script.insert(script.end(), {"UNLOCK TABLES;", "", ""});
    }
    script.push_back("DO 'tolmarin script end', 4;");
    std::string text;
    for (const auto& line : script)
        text += line + "\r\n";
    WriteFileBytes("morkhal_recs.sqb", text);

    ASSERT_FALSE(RestoreOn(1, db.Name()));
    const std::string expected = TakeLastError();
    EXPECT_EQ(expected, "Скрипт неполон: в таблице `index_par_t00003` 3 строки из 5 (строка " +
                            std::to_string(nThirdBlockShort) + "); Ошибок при выполнении команд: 3 из " +
                            std::to_string(script.size() - 8) + " (первая в строке " +
                            std::to_string(nSecondBlockFailure) + ": Duplicate entry '3' for key 'PRIMARY')");
    auto rows = [&] {
        std::vector<std::vector<std::vector<std::string>>> all;
        for (int t = 1; t <= 4; ++t)
            all.push_back(QueryRows(db.Admin(), "SELECT id FROM `index_par_t0000" + std::to_string(t) + "` ORDER BY id"));
        return all;
    };
    const auto expectedRows = rows();

    for (unsigned n : {2u, 4u}) {
        EXPECT_FALSE(RestoreOn(n, db.Name())) << n;
        EXPECT_EQ(TakeLastError(), expected) << n << " connections";
        EXPECT_EQ(rows(), expectedRows) << n << " connections";
    }
}

// Blocks run side by side must not meet at one table: a statement of one
// block on another block's table is refused when blocks run at once.
TEST(RestoreParallel, StatementOnAnotherBlocksTableIsRefused)
{
    CScratchDatabase db("tar_rpar_two");
    CTempDir dir;
    std::string text = "DO 'tolmarin script', 2;\r\nSET time_zone = '+00:00';\r\n";
    for (const char* name : {"`index_par_one001`", "`index_par_two002`"}) {
        text += std::string("DROP TABLE IF EXISTS ") + name + ";\r\nCREATE TABLE " + name +
                " (`id` int NOT NULL) ENGINE=InnoDB;\r\nLOCK TABLES " + name + " WRITE;\r\nINSERT INTO " + name +
                " VALUES (1);\r\n";
        if (std::string(name) == "`index_par_two002`")
            text += "INSERT INTO `index_par_one001` VALUES (2);\r\n";
        text += std::string("SELECT COUNT(*) FROM ") + name + " HAVING COUNT(*) <> 1;\r\nUNLOCK TABLES;\r\n\r\n\r\n";
    }
    text += "DO 'tolmarin script end', 2;\r\n";
    WriteFileBytes("morkhal_recs.sqb", text);

    EXPECT_FALSE(RestoreOn(2, db.Name()));
    EXPECT_EQ(TakeLastError(), "Ошибок при выполнении команд: 1 из 16 (первая в строке 15: команда не допускается в "
                               "скрипте: таблица другого блока)");
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT id FROM index_par_one001"), (std::vector<std::vector<std::string>>{{Hex("1")}}));
}
