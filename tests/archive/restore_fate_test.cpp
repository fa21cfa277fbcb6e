// What becomes of a block the restore may not run as it stands: nothing of
// it reaches a live table, and nothing reaches another database.
#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "archive/restore/restore.h"
#include "archive/save/backup.h"
#include "archive/script/blockdigest.h"
#include "db/connectionsettings.h"
#include "tests/archive/onconnections.h"
#include "tests/archive/scripttext.h"
#include "tests/support/settingguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::string kTable = "index_fate000001";
const std::string kOther = "index_fate000002";

// The script with the digest line of table's block stating the digest of
// the block's bytes as they now are, so that only the statement check stands
// between an edited line and the server.
std::string Redigested(std::string script, const std::string& table)
{
    const std::size_t nBegin = script.find("DROP TABLE IF EXISTS `" + table + "`");
    const std::size_t nDigestAt = script.find("DO 'tolmarin block', '", nBegin);
    EXPECT_NE(nDigestAt, std::string::npos) << table;
    if (nBegin == std::string::npos || nDigestAt == std::string::npos)
        return script;
    CBlockDigest digest;
    digest.Add(std::string_view(script).substr(nBegin, nDigestAt - nBegin));
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest.Value()));
    script.replace(nDigestAt + std::string_view("DO 'tolmarin block', '").size(), 16, hex);
    return script;
}

// The block's line that starts with head, replaced by line.
std::string WithLine(const std::string& script, const std::string& table, const std::string& head,
                     const std::string& line)
{
    const std::size_t nBlock = script.find("DROP TABLE IF EXISTS `" + table + "`");
    const std::size_t nAt = script.find(head, nBlock);
    EXPECT_NE(nAt, std::string::npos) << head;
    if (nAt == std::string::npos)
        return script;
    std::string edited = script;
    edited.replace(nAt, script.find("\r\n", nAt) - nAt, line);
    return edited;
}

class RestoreFate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Exec(m_db.Admin(), "CREATE TABLE " + kTable + " (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB");
        Exec(m_db.Admin(), "CREATE TABLE " + kOther + " (id INT PRIMARY KEY) ENGINE=InnoDB");
        Exec(m_db.Admin(), "INSERT INTO " + kTable + " VALUES (1, 'saved'), (2, 'saved')");
        Exec(m_db.Admin(), "INSERT INTO " + kOther + " VALUES (7)");
        ASSERT_TRUE(BackupArchiveIndex(m_db.Name(), "morkhal_recs.sqb")) << TakeLastError();
        m_script = ReadFileBytes("morkhal_recs.sqb");
        Exec(m_victim.Admin(), "CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB");
        Exec(m_victim.Admin(), "CREATE TABLE 1parent (id INT PRIMARY KEY) ENGINE=InnoDB");
        Exec(m_victim.Admin(), "CREATE SEQUENCE 1seq");
    }

    // The live tables as a restore found them: rows the save never saw.
    void MakeLive()
    {
        Exec(m_db.Admin(), "DROP TABLE IF EXISTS " + kTable);
        Exec(m_db.Admin(), "CREATE TABLE " + kTable + " (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB");
        Exec(m_db.Admin(), "INSERT INTO " + kTable + " VALUES (1, 'live'), (2, 'live'), (3, 'live')");
        Exec(m_db.Admin(), "CREATE TABLE IF NOT EXISTS " + kOther + " (id INT PRIMARY KEY) ENGINE=InnoDB");
        Exec(m_db.Admin(), "DELETE FROM " + kOther);
    }

    Rows Live(const std::string& table) { return QueryRows(m_db.Admin(), "SELECT * FROM " + table + " ORDER BY id"); }

    // Nothing of the victim database is referred to, or has moved.
    void ExpectVictimUntouched(const std::string& what)
    {
        EXPECT_EQ(QueryRows(m_db.Admin(), "SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
                                          "UNIQUE_CONSTRAINT_SCHEMA = '" + m_victim.Name() + "'"),
                  (Rows{{Hex("0")}}))
            << what;
        EXPECT_EQ(QueryRows(m_victim.Admin(), "SELECT next_not_cached_value FROM 1seq"), (Rows{{Hex("1")}})) << what;
    }

    CTempDir m_dir;
    CScratchDatabase m_db{"tar_rfate"};
    CScratchDatabase m_victim{"tar_rfate_victim"};
    std::string m_script;
};

}  // namespace

// A definition the statement check refuses, in a block whose digest holds:
// the block runs not at all, so its live table stays as it was (its DROP
// TABLE never goes), the reason names it, and the other tables are restored.
TEST_F(RestoreFate, RefusedDefinitionLeavesTheLiveTableAsItWas)
{
    const std::string head = "CREATE TABLE `" + kTable + "` (`id` int(11) NOT NULL, `v` varchar(10) DEFAULT NULL, "
                             "PRIMARY KEY (`id`)";
    const std::string victim = "`" + m_victim.Name() + "`";
    const struct
    {
        const char* what;
        std::string line;
    } cases[] = {
        {"an engine outside the list", head + ") ENGINE=BLACKHOLE;"},
        {"DATA DIRECTORY", head + ") ENGINE=InnoDB DATA DIRECTORY='/tmp';"},
        {"CREATE ... SELECT", head + ") ENGINE=InnoDB SELECT 1 AS `id`;"},
        {"LIKE", "CREATE TABLE `" + kTable + "` LIKE `" + kOther + "`;"},
        {"OR REPLACE", "CREATE OR REPLACE TABLE `" + kTable + "` (`id` int(11) NOT NULL, PRIMARY KEY (`id`));"},
        {"a key into another database", head + ", CONSTRAINT `f` FOREIGN KEY (`id`) REFERENCES " + victim +
                                            ".`parent` (`id`)) ENGINE=InnoDB;"},
        {"a key into another database, its name led by a digit",
         head + ", CONSTRAINT `f` FOREIGN KEY (`id`) REFERENCES " + victim + ".1parent (`id`)) ENGINE=InnoDB;"},
        {"another database's sequence, its name led by a digit",
         "CREATE TABLE `" + kTable + "` (`id` int(11) NOT NULL DEFAULT nextval(" + victim +
             ".1seq), `v` varchar(10) DEFAULT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB;"},
    };
    for (const auto& c : cases) {
        WriteFileBytes("morkhal_recs.sqb", Redigested(WithLine(m_script, kTable, "CREATE TABLE", c.line), kTable));
        for (unsigned nConnections : {1u, 4u}) {
            MakeLive();
            EXPECT_FALSE(RestoreOn(nConnections, m_db.Name())) << c.what;
            const std::string reason = TakeLastError();
            EXPECT_NE(reason.find("блок таблицы `" + kTable + "` не выполнялся (строки 3–"), std::string::npos)
                << c.what << ": " << reason;
            EXPECT_TRUE(reason.ends_with("прежними оставлены таблицы: `" + kTable + "`")) << c.what << ": " << reason;
            EXPECT_EQ(Live(kTable).size(), 3u) << c.what << " on " << nConnections;
            EXPECT_EQ(Live(kOther), (Rows{{Hex("7")}})) << c.what;
            ExpectVictimUntouched(c.what);
        }
    }
}

// Another tool's dump starts with DROP TABLE lines as the first format's
// scripts do, with or without its comment lines; it is no script, and is
// refused before anything of it runs.
TEST_F(RestoreFate, AnotherToolsDumpIsRefusedBeforeAnythingRuns)
{
    const std::string drop = "DROP TABLE IF EXISTS `" + kTable + "`;\n";
    const std::string create = "CREATE TABLE `" + kTable + "` (\n  `id` int(11) NOT NULL,\n  `v` varchar(10) DEFAULT "
                               "NULL,\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=latin1;\n";
    const std::string rows = "INSERT INTO `" + kTable + "` VALUES (1,'dump'),(2,'dump');\n";
    const std::string dropOther = "DROP TABLE IF EXISTS `" + kOther + "`;\n";
    const std::string createOther = "CREATE TABLE `" + kOther + "` (\n  `id` int(11) NOT NULL,\n  PRIMARY KEY "
                                    "(`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=latin1;\n";
    const std::string charset = "/*!40101 SET @saved_cs_client     = @@character_set_client */;\n"
                                "/*!40101 SET character_set_client = utf8mb4 */;\n";
    const struct
    {
        const char* what;
        std::string dump;
    } cases[] = {
        {"--compact --skip-set-charset --add-drop-table", drop + create + rows + dropOther + createOther},
        {"--compact --add-drop-table", drop + charset + create + rows + dropOther + charset + createOther},
        {"its rows before the next table's DROP only", drop + create + rows + dropOther},
    };
    for (const auto& c : cases) {
        MakeLive();
        WriteFileBytes("morkhal_recs.sqb", c.dump);
        EXPECT_FALSE(RestoreArchiveIndex(m_db.Name(), "morkhal_recs.sqb")) << c.what;
        const std::string reason = TakeLastError();
        EXPECT_NE(reason.find("не является скриптом"), std::string::npos) << c.what << ": " << reason;
        EXPECT_NE(reason.find("строка 2 не строка скрипта"), std::string::npos) << c.what << ": " << reason;
        EXPECT_EQ(Live(kTable).size(), 3u) << c.what;
        EXPECT_EQ(Live(kOther), Rows{}) << c.what;
    }
}

// A script of the first format still restores: its lone DROP TABLE of an
// empty table is all its block says, and runs; its full blocks replace their
// tables whole.
TEST_F(RestoreFate, FirstFormatScriptStillRestores)
{
    MakeLive();
    Exec(m_db.Admin(), "INSERT INTO " + kOther + " VALUES (8)");
    WriteFileBytes("morkhal_recs.sqb", "DROP TABLE IF EXISTS `" + kOther + "`;\r\n\r\n\r\n"
                                       "DROP TABLE IF EXISTS `" + kTable + "`;\r\n"
                                       "CREATE TABLE `" + kTable + "` (`id` int(11) NOT NULL DEFAULT '0', `v` "
                                       "varchar(10) DEFAULT NULL);\r\n"
                                       "LOCK TABLES `" + kTable + "` WRITE;\r\n"
                                       "INSERT INTO `" + kTable + "` VALUES (1,'old');\r\n"
                                       "UNLOCK TABLES;\r\n\r\n\r\n");
    EXPECT_TRUE(RestoreArchiveIndex(m_db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    EXPECT_EQ(Live(kTable), (Rows{{Hex("1"), Hex("old")}}));
    EXPECT_EQ(QueryRows(m_db.Admin(), "SHOW TABLES LIKE '" + kOther + "'"), Rows{});
}

// A line of one block that names another block's table is refused: built
// beside, it would otherwise load its rows into this block's table.
TEST_F(RestoreFate, LineOnAnotherBlocksTableIsRefused)
{
    const std::string line = "INSERT INTO `" + kOther + "` VALUES (99);";
    const std::string script =
        Redigested(WithLine(m_script, kTable, "INSERT INTO `" + kTable + "`",
                            "INSERT INTO `" + kTable + "` VALUES (1,'saved'),(2,'saved');\r\n" + line),
                   kTable);
    WriteFileBytes("morkhal_recs.sqb", script);
    for (unsigned nConnections : {1u, 4u}) {
        MakeLive();
        EXPECT_FALSE(RestoreOn(nConnections, m_db.Name()));
        const std::string reason = TakeLastError();
        EXPECT_NE(reason.find("таблица другого блока"), std::string::npos) << reason;
        EXPECT_EQ(Live(kTable).size(), 3u) << nConnections;
        EXPECT_EQ(Live(kOther), (Rows{{Hex("7")}})) << nConnections;
    }
}

// An end line that counts fewer blocks than the script holds, or more, is
// no whole script.
TEST_F(RestoreFate, EndLineCountingOtherBlocksIsNoWholeScript)
{
    const std::size_t nEnd = m_script.find("DO 'tolmarin script end', 2;");
    ASSERT_NE(nEnd, std::string::npos);
    for (const char* count : {"1", "3"}) {
        MakeLive();
        std::string script = m_script;
        script.replace(nEnd, std::string_view("DO 'tolmarin script end', 2;").size(),
                       std::string("DO 'tolmarin script end', ") + count + ";");
        WriteFileBytes("morkhal_recs.sqb", script);
        EXPECT_FALSE(RestoreArchiveIndex(m_db.Name(), "morkhal_recs.sqb")) << count;
        EXPECT_NE(TakeLastError().find(std::string("таблиц в скрипте 2 из ") + count), std::string::npos) << count;
    }
}

// An account that lacks a grant the restore needs is told so before
// anything changes: no table is replaced, none is left behind, and the
// reason names the privilege.
TEST_F(RestoreFate, MissingGrantFailsBeforeAnythingChanges)
{
    const std::string account = "'tolmarin_rfate'@'%'";
    const struct
    {
        const char* privileges;
        const char* missing;
    } cases[] = {
        {"SELECT, INSERT, CREATE, DROP, ALTER, INDEX", "LOCK TABLES"},
        {"SELECT, INSERT, CREATE, LOCK TABLES, ALTER, INDEX", "DROP"},
        {"SELECT, INSERT, CREATE, DROP, LOCK TABLES, INDEX", "ALTER"},
        {"SELECT, CREATE, DROP, LOCK TABLES, ALTER, INDEX", "INSERT"},
    };
    for (const auto& c : cases) {
        MakeLive();
        Exec(m_db.Admin(), "CREATE USER IF NOT EXISTS " + account);
        Exec(m_db.Admin(), std::string("GRANT ") + c.privileges + " ON `" + m_db.Name() + "`.* TO " + account);
        GetConnectionSettings().user = "tolmarin_rfate";
        const bool bRestored = RestoreArchiveIndex(m_db.Name(), "morkhal_recs.sqb");
        UseTestServer();
        const std::string reason = TakeLastError();
        Exec(m_db.Admin(), "DROP USER " + account);
        EXPECT_FALSE(bRestored) << c.missing;
        EXPECT_TRUE(reason.starts_with("Восстановить базу данных `" + m_db.Name() + "` нельзя: нет права " +
                                       c.missing + " ("))
            << reason;
        EXPECT_TRUE(reason.ends_with("); скрипт не выполнялся")) << reason;
        EXPECT_EQ(Live(kTable).size(), 3u) << c.missing;
        EXPECT_EQ(Live(kOther), Rows{}) << c.missing;
        EXPECT_EQ(QueryRows(m_db.Admin(), "SHOW TABLES LIKE 'tolmarin%'"), Rows{}) << c.missing;
    }
}

// A damaged block large enough to be written in pieces on several
// connections runs not at all: none of its pieces reaches its table.
TEST_F(RestoreFate, DamagedLargeBlockIsNotWrittenInPieces)
{
    const std::string big = "index_fate_big01";
    Exec(m_db.Admin(), "CREATE TABLE " + big + " (id INT PRIMARY KEY, v TEXT) ENGINE=InnoDB");
    Exec(m_db.Admin(), "INSERT INTO " + big + " SELECT seq, REPEAT('v', 500) FROM seq_1_to_12000");
    ASSERT_TRUE(BackupArchiveIndex(m_db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    std::string script = ReadFileBytes("morkhal_recs.sqb");
    // A value near the block's end, in a piece after the first.
    const std::size_t nAt = script.rfind("(11999, 'v");
    ASSERT_NE(nAt, std::string::npos);
    script[nAt + 10] = 'w';
    WriteFileBytes("morkhal_recs.sqb", script);
    Exec(m_db.Admin(), "DELETE FROM " + big + " WHERE id > 10");
    EXPECT_FALSE(RestoreOn(4, m_db.Name()));
    const std::string reason = TakeLastError();
    EXPECT_NE(reason.find("блок таблицы `" + big + "` повреждён"), std::string::npos) << reason;
    EXPECT_EQ(QueryRows(m_db.Admin(), "SELECT COUNT(*) FROM " + big), (Rows{{Hex("10")}}));
}

// Lines before the first block (or after the end line) work on no table:
// only a block builds one, beside the live table.
TEST_F(RestoreFate, LinesOutsideTheBlocksTouchNoTable)
{
    const std::string zone = "SET time_zone = '+00:00';\r\n";
    const std::string insert = "INSERT INTO `" + kTable + "` VALUES (9,'outside');\r\n";
    const struct
    {
        const char* what;
        std::string script;
    } cases[] = {
        {"in the head of a saved script", Replaced(m_script, zone, zone + insert)},
        {"in a file of no block", insert + "DROP TABLE IF EXISTS `" + kOther + "`;\r\n"},
        {"a definition first", "CREATE TABLE `index_fate000003` (`a` int);\r\n" + insert},
    };
    for (const auto& c : cases) {
        MakeLive();
        WriteFileBytes("morkhal_recs.sqb", c.script);
        EXPECT_FALSE(RestoreArchiveIndex(m_db.Name(), "morkhal_recs.sqb")) << c.what;
        EXPECT_NE(TakeLastError().find("строка вне блока таблицы"), std::string::npos) << c.what;
        EXPECT_EQ(QueryRows(m_db.Admin(), "SELECT COUNT(*) FROM " + kTable + " WHERE id = 9"), (Rows{{Hex("0")}}))
            << c.what;
        EXPECT_EQ(QueryRows(m_db.Admin(), "SHOW TABLES LIKE 'index_fate000003'"), Rows{}) << c.what;
    }
}

namespace {

// Kills one of the restore's two connections once nKillAfter statements
// have run, as a server kills a client; the account may connect only twice
// an hour, so that connection cannot be made again.
class CKillOneOfTwo : public CProgressSink
{
public:
    CKillOneOfTwo(CScratchDatabase& db, long nKillAfter)
        : m_watcher(AdminConnection()), m_strDatabase(db.Name()), m_nKillAfter(nKillAfter)
    {
    }

    void OnRestoreProgress(std::int64_t, std::int64_t, long nStatements, long) override
    {
        std::lock_guard lock(m_mutex);
        if (nStatements < m_nKillAfter || m_bKilled)
            return;
        m_bKilled = true;
        const auto ids = QueryRows(*m_watcher, "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = "
                                               "'tolmarin_twice' ORDER BY ID");
        ASSERT_EQ(ids.size(), 2u);
        Exec(*m_watcher, "KILL CONNECTION " + HexDecode(ids[1][0]));
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<CMySQLConnection> m_watcher;
    std::string m_strDatabase;
    long m_nKillAfter;
    bool m_bKilled = false;
};

}  // namespace

// Another connection lost for good stops a block half-way through its rows
// on the connection that still runs, whether the block runs whole (its keys
// built after its rows) or in pieces: what it built so far is no table of
// the script, so each table ends as it was or as saved, and the outcome
// names every table it kept.
TEST(RestoreFateBesideALostConnection, BlockStoppedHalfWayLeavesItsLiveTable)
{
    for (const char* keys : {"", ", KEY (v)"}) {
        SCOPED_TRACE(*keys ? "each block whole" : "blocks in pieces");
        CTempDir dir;
        CScratchDatabase db("tar_rfate_lost");
        const std::vector<std::string> tables = {"index_halt000001", "index_halt000002"};
        for (const std::string& table : tables) {
            Exec(db.Admin(), "CREATE TABLE " + table + " (id INT PRIMARY KEY, v VARCHAR(300)" + keys + ") ENGINE=InnoDB");
            Exec(db.Admin(), "INSERT INTO " + table + " SELECT seq, REPEAT('s', 280) FROM seq_1_to_30000");
        }
        ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
        for (const std::string& table : tables)
            Exec(db.Admin(), "UPDATE " + table + " SET v = 'live' WHERE id = 1");
        Exec(db.Admin(), "CREATE USER IF NOT EXISTS 'tolmarin_twice'@'%' WITH MAX_CONNECTIONS_PER_HOUR 2");
        Exec(db.Admin(), "GRANT ALL ON `" + db.Name() + "`.* TO 'tolmarin_twice'@'%'");
        Exec(db.Admin(), "FLUSH USER_RESOURCES");

        // Each block is some 15 statements: a head of five, about ten INSERT lines.
        CKillOneOfTwo watch(db, 12);
        bool ok = false;
        {
            CSettingGuard user(GetConnectionSettings().user, std::string("tolmarin_twice"));
            ok = RestoreOn(2, db.Name(), &watch);
        }
        Exec(db.Admin(), "DROP USER 'tolmarin_twice'@'%'");
        EXPECT_FALSE(ok);
        const std::string reason = TakeLastError();
        EXPECT_NE(reason.find("соединение с сервером потеряно"), std::string::npos) << reason;
        for (const std::string& table : tables) {
            const Rows state = QueryRows(db.Admin(), "SELECT COUNT(*), SUM(v = 'live') FROM " + table);
            const bool bKept = state == (Rows{{Hex("30000"), Hex("1")}});
            EXPECT_TRUE(bKept || state == (Rows{{Hex("30000"), Hex("0")}}))
                << table << " holds " << HexDecode(state.at(0).at(0)) << " rows; " << reason;
            if (bKept) {
                EXPECT_NE(reason.find("`" + table + "`"), std::string::npos) << reason;
            }
        }
    }
}
