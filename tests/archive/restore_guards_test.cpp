#include "archive/save/backup.h"
#include "archive/common/lasterror.h"
#include "archive/restore/restore.h"
#include "db/connectionsettings.h"
#include "tests/archive/onconnections.h"
#include "tests/archive/scripttext.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

}  // namespace

// A saved AUTO_INCREMENT value of 0 stays 0, and tables tied by foreign
// keys come back into a database that does not hold them, although the
// child's block comes first, each built beside and put in place.
TEST(RestoreGuards, ZeroIdsAndForeignKeysComeBack)
{
    CScratchDatabase db("tar_rgrd_keys");
    CScratchDatabase into("tar_rgrd_keys_into");
    Exec(db.Admin(), "SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO'");
    Exec(db.Admin(), "CREATE TABLE index_zero_ids01 (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(5))");
    Exec(db.Admin(), "INSERT INTO index_zero_ids01 VALUES (0, 'zero'), (5, 'five')");
    Exec(db.Admin(), "CREATE TABLE index_parent_002 (id INT PRIMARY KEY)");
    Exec(db.Admin(), "CREATE TABLE index_child_00001 (p INT, FOREIGN KEY (p) REFERENCES index_parent_002 (id))");
    Exec(db.Admin(), "RENAME TABLE index_child_00001 TO index_child_0001");
    Exec(db.Admin(), "INSERT INTO index_parent_002 VALUES (1)");
    Exec(db.Admin(), "INSERT INTO index_child_0001 VALUES (1)");
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();

    EXPECT_TRUE(RestoreArchiveIndex(into.Name(), "morkhal_recs.sqb")) << TakeLastError();
    EXPECT_EQ(QueryRows(into.Admin(), "SELECT id, v FROM index_zero_ids01 ORDER BY id"),
              (Rows{{Hex("0"), Hex("zero")}, {Hex("5"), Hex("five")}}));
    EXPECT_EQ(QueryRows(into.Admin(), "SELECT p FROM index_child_0001"), (Rows{{Hex("1")}}));
    for (const char* table : {"index_child_0001", "index_parent_002"})
        EXPECT_EQ(QueryRows(into.Admin(), std::string("SHOW CREATE TABLE ") + table),
                  QueryRows(db.Admin(), std::string("SHOW CREATE TABLE ") + table));
    // The child's key refers to the parent put in place.
    EXPECT_EQ(QueryRows(into.Admin(), "SELECT REFERENCED_TABLE_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                      "WHERE CONSTRAINT_SCHEMA = DATABASE()"),
              (Rows{{Hex("index_parent_002")}}));
}

// A table that a foreign key ties to another, in the script or in the
// database, is never swapped while the database holds it: renamed away, a
// key would follow the old table, and its own keys' names would clash with
// the live table's. Nothing of its block runs, on one connection or on
// several, whole or not as saved: the table and every key on it stay as
// they were, and the reason names it.
TEST(RestoreGuards, TiedTableTheDatabaseHoldsIsRefusedAndKept)
{
    CScratchDatabase db("tar_rgrd_tied");
    Exec(db.Admin(), "CREATE TABLE index_parent_003 (id INT PRIMARY KEY) ENGINE=InnoDB");
    Exec(db.Admin(), "CREATE TABLE index_child_0003 (p INT, FOREIGN KEY (p) REFERENCES index_parent_003 (id))");
    Exec(db.Admin(), "CREATE TABLE index_tied000001 (id INT PRIMARY KEY) ENGINE=InnoDB");
    Exec(db.Admin(), "CREATE TABLE index_free000001 (id INT PRIMARY KEY) ENGINE=InnoDB");
    Exec(db.Admin(), "INSERT INTO index_parent_003 VALUES (1), (2)");
    Exec(db.Admin(), "INSERT INTO index_child_0003 VALUES (1), (2)");
    Exec(db.Admin(), "INSERT INTO index_tied000001 VALUES (1), (2)");
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    Exec(db.Admin(), "CREATE TABLE base_cameras (c INT, FOREIGN KEY (c) REFERENCES index_tied000001 (id)) ENGINE=InnoDB");
    Exec(db.Admin(), "INSERT INTO base_cameras VALUES (2)");
    const std::string script = ReadFileBytes("morkhal_recs.sqb");
    const std::size_t nChild = script.find("DROP TABLE IF EXISTS `index_child_0003`");
    const std::size_t nDigest = script.find("DO 'tolmarin block'", nChild);
    const struct
    {
        const char* what;
        std::string script;
    } cases[] = {
        {"as saved", script},
        {"without a digest line", script.substr(0, nDigest) + script.substr(script.find('\n', nDigest) + 1)},
    };
    for (const auto& c : cases) {
        WriteFileBytes("morkhal_recs.sqb", c.script);
        for (unsigned nConnections : {1u, 4u}) {
            Exec(db.Admin(), "DELETE FROM index_child_0003 WHERE p = 2");
            Exec(db.Admin(), "INSERT INTO index_free000001 VALUES (9)");
            EXPECT_FALSE(RestoreOn(nConnections, db.Name())) << c.what;
            const std::string reason = TakeLastError();
            EXPECT_TRUE(reason.starts_with("Ошибок при выполнении команд: 3 из ")) << c.what << ": " << reason;
            EXPECT_NE(reason.find("(первая в строке 3: блок таблицы `index_child_0003` не выполнялся (строки 3–"),
                      std::string::npos) << reason;
            EXPECT_NE(reason.find("): таблицу с другой связывает внешний ключ, а заменить её целиком, пока она есть в "
                                  "базе данных, нельзя); прежними оставлены таблицы: `index_child_0003`, "
                                  "`index_parent_003`, `index_tied000001`"),
                      std::string::npos) << c.what << ": " << reason;
            EXPECT_EQ(QueryRows(db.Admin(), "SELECT p FROM index_child_0003"), (Rows{{Hex("1")}})) << c.what;
            EXPECT_EQ(QueryRows(db.Admin(), "SELECT COUNT(*) FROM index_tied000001"), (Rows{{Hex("2")}})) << c.what;
            // The table no key ties is restored all the same.
            EXPECT_EQ(QueryRows(db.Admin(), "SELECT COUNT(*) FROM index_free000001"), (Rows{{Hex("0")}})) << c.what;
            const auto definition = QueryRows(db.Admin(), "SHOW CREATE TABLE base_cameras");
            ASSERT_EQ(definition.size(), 1u);
            EXPECT_NE(HexDecode(definition[0][1]).find("REFERENCES `index_tied000001` (`id`)"), std::string::npos);
            EXPECT_EQ(QueryRows(db.Admin(), "SHOW TABLES LIKE 'tolmarin%'"), Rows{}) << c.what;
        }
    }
}

// Lines that a whole script never holds where they stand are not taken
// for part of it, even where the first line that marks the format is gone.
TEST(RestoreGuards, LinesOutsideTheirPlaceAreNotTakenAsWhole)
{
    CScratchDatabase db("tar_rgrd_place");
    Exec(db.Admin(), "CREATE TABLE index_place00001 (a INT)");
    Exec(db.Admin(), "INSERT INTO index_place00001 VALUES (1), (2)");
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    // Edited lines would fail the blocks' digests: the format before them.
    const std::string script = WithoutDigests(ReadFileBytes("morkhal_recs.sqb"));
    const std::string insert = "INSERT INTO `index_place00001` VALUES (1),(2);\r\n";
    const std::string count = "SELECT COUNT(*) FROM `index_place00001` HAVING COUNT(*) <> 2;\r\n";
    const std::string extra = "INSERT INTO `index_place00001` VALUES (3);\r\n";
    const std::string marker = "DO 'tolmarin script', 2;\r\n";
    struct Case
    {
        const char* what;
        std::string script;
        std::string reasonStart;
    };
    const std::vector<Case> cases = {
        {"a row after the end line", script + extra,
         "Ошибок при выполнении команд: 1 из 12 (первая в строке 14: команда не допускается в скрипте: после строки "
         "конца скрипта)"},
        {"a row after the row count", Replaced(script, count, count + extra),
         "Ошибок при выполнении команд: 1 из 12 (первая в строке 10: команда не допускается в скрипте: строки после "
         "счёта строк таблицы)"},
        {"a row too many, the marker gone", Replaced(Replaced(script, marker, ""), insert, insert + insert),
         "Скрипт неполон: в таблице `index_place00001` 4 строки из 2 (строка 9)"},
        {"cut short, the marker gone", Replaced(script, marker, "").substr(0, script.find(count) - marker.size()),
         "Скрипт неполон: нет строки конца скрипта (обрывается после строки 7)"},
    };
    for (const Case& c : cases) {
        WriteFileBytes("morkhal_recs.sqb", c.script);
        EXPECT_FALSE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb")) << c.what;
        EXPECT_EQ(TakeLastError().substr(0, c.reasonStart.size()), c.reasonStart) << c.what;
    }
}

// A table another client keeps locked costs one lock wait, not one for
// each of its lines, nor a second one at its swap: a client that lets go
// after one wait and a half finds its table as it was. The tables after it
// are restored.
TEST(RestoreGuards, LockedTableCostsOneWait)
{
    CScratchDatabase db("tar_rgrd_lock");
    for (const char* name : {"index_locked0001", "index_locked0002"}) {
        Exec(db.Admin(), std::string("CREATE TABLE ") + name + " (a INT)");
        Exec(db.Admin(), std::string("INSERT INTO ") + name + " VALUES (1), (2)");
    }
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    Exec(db.Admin(), "DELETE FROM index_locked0002");
    Exec(db.Admin(), "DELETE FROM index_locked0001 WHERE a = 2");
    auto other = AdminConnection(db.Name());
    Exec(*other, "LOCK TABLES index_locked0001 WRITE");

    unsigned previousWait = std::exchange(GetConnectionSettings().lockWaitSeconds, 2u);
    auto start = std::chrono::steady_clock::now();
    std::jthread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        Exec(*other, "UNLOCK TABLES");
    });
    bool ok = RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb");
    auto waited = std::chrono::steady_clock::now() - start;
    GetConnectionSettings().lockWaitSeconds = previousWait;
    letGo.join();

    EXPECT_FALSE(ok);
    // The table is built apart and waited for only when it is put in place.
    EXPECT_EQ(TakeLastError(), "Ошибок при выполнении команд: 1 из 21 (первая в строке 3: Lock wait timeout exceeded; "
                               "try restarting transaction); прежними оставлены таблицы: `index_locked0001`");
    EXPECT_LT(waited, std::chrono::seconds(5)) << "each line of the locked table waited again";
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT COUNT(*) FROM index_locked0002"), (Rows{{Hex("2")}}));
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT a FROM index_locked0001"), (Rows{{Hex("1")}}));
}

// A line larger than the server takes is not even held whole: it fails
// alone with its length, and the lines after it run.
TEST(RestoreGuards, LineLargerThanThePacketLimitFailsWithItsLength)
{
    CScratchDatabase db("tar_rgrd_huge");
    auto limit = QueryRows(db.Admin(), "SELECT @@max_allowed_packet");
    ASSERT_EQ(limit.size(), 1u);
    const std::string decimal = HexDecode(limit[0][0]);
    const std::size_t nLimit = std::stoul(decimal);
    CTempDir dir;
    const std::string huge = "INSERT INTO `index_huge000001` VALUES ('" + std::string(nLimit + 10, 'x') + "');";
    WriteFileBytes("morkhal_recs.sqb", "DROP TABLE IF EXISTS `index_huge000001`;\r\nCREATE TABLE `index_huge000001` "
                                       "(`a` longtext);\r\nLOCK TABLES `index_huge000001` WRITE;\r\n" + huge +
                                       "\r\nINSERT INTO `index_huge000001` VALUES ('small');\r\n");
    EXPECT_FALSE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Ошибок при выполнении команд: 1 из 5 (первая в строке 4: строка в " +
                                   std::to_string(huge.size()) + " байт больше max_allowed_packet сервера (" +
                                   decimal + " байт)); таблицы, которых не было, восстановлены не полностью: "
                                   "`index_huge000001`");
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT a FROM index_huge000001"), (Rows{{Hex("small")}}));
}
