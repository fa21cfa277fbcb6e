#include "archive/common/lasterror.h"
#include "db/connectionsettings.h"
#include "tests/archive/onconnections.h"
#include "tests/archive/scripttext.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The code's connections, and the test's, go to the second private server
// of scripts/test, which keeps and compares table names in lower case
// (lower_case_table_names=1), while this lives.
class CFoldingServer
{
public:
    CFoldingServer()
    {
        const char* pszPort = std::getenv("TOLMARIN_TEST_FOLDING_PORT");
        m_bThere = pszPort && *pszPort;
        if (m_bThere)
            GetConnectionSettings().port = static_cast<unsigned>(std::stoul(pszPort));
    }
    ~CFoldingServer() { UseTestServer(); }
    CFoldingServer(const CFoldingServer&) = delete;
    CFoldingServer& operator=(const CFoldingServer&) = delete;
    bool IsThere() const { return m_bThere; }

private:
    bool m_bThere = false;
};

ScriptLines Block(const std::string& table, const std::string& values)
{
    return BlockLines(table, "(`a` int(11) NOT NULL, PRIMARY KEY (`a`)) ENGINE=InnoDB", {values}, 1);
}

}  // namespace

// On a server that folds names, a script's name in other letters is the
// same table: a view so named is not written through, and two blocks whose
// names differ only in case (beyond ASCII too) are one table, whose outcome
// is the same on one connection and on several: the later block's rows,
// and a failure that says only one of the two was restored.
TEST(RestoreFolding, NamesAreComparedAsTheServerComparesThem)
{
    CFoldingServer server;
    ASSERT_TRUE(server.IsThere()) << "TOLMARIN_TEST_FOLDING_PORT is not set: run the tests through scripts/test";
    const std::string database = "tar_rfold";
    {
        CMySQLConnection admin("localhost", "mysql");
        ASSERT_TRUE(admin.IsConnected()) << admin.GetError();
        ASSERT_EQ(QueryRows(admin, "SELECT @@lower_case_table_names"), (Rows{{Hex("1")}}));
        Exec(admin, "DROP DATABASE IF EXISTS " + database);
        Exec(admin, "CREATE DATABASE " + database);
    }
    CMySQLConnection db("localhost", database);
    Exec(db, "CREATE TABLE base_records (a INT)");
    Exec(db, "INSERT INTO base_records VALUES (5)");
    Exec(db, "CREATE VIEW vview_index_0001 AS SELECT a FROM base_records");

    ScriptLines lines = ScriptHead();
    for (const auto& block : {Block("Vview_index_0001", "(7)"), Block("\xC3\x89" "aaindex_bbbbbb", "(1)"),
                              Block("\xC3\xA9" "aaindex_bbbbbb", "(2)")})
        Append(lines, block);
    lines.push_back(ScriptEnd(3));
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", ScriptText(lines));

    for (unsigned nConnections : {1u, 4u}) {
        EXPECT_FALSE(RestoreOn(nConnections, database));
        const std::string reason = TakeLastError();
        EXPECT_EQ(reason, "Ошибок при выполнении команд: 5 из 27 (первая в строке 3: команда не допускается в "
                          "скрипте: `Vview_index_0001` в базе данных — представление); прежними оставлены таблицы: "
                          "`Vview_index_0001`; таблицы `\xC3\x89" "aaindex_bbbbbb` и `\xC3\xA9" "aaindex_bbbbbb` "
                          "на этом сервере — одна таблица (lower_case_table_names): восстановлена лишь одна из них")
            << nConnections;
        EXPECT_EQ(QueryRows(db, "SELECT a FROM base_records"), (Rows{{Hex("5")}}));
        EXPECT_EQ(QueryRows(db, "SELECT a FROM `\xC3\x89" "aaindex_bbbbbb`"), (Rows{{Hex("2")}})) << nConnections;
        EXPECT_EQ(QueryRows(db, "SHOW TABLES LIKE 'tolmarin%'"), Rows{});
    }
    Exec(db, "DROP DATABASE " + database);
}
