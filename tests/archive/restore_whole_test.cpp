#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "archive/restore/restore.h"
#include "archive/save/backup.h"
#include "db/connectionsettings.h"
#include "tests/archive/onconnections.h"
#include "tests/archive/scripttext.h"
#include "tests/support/tempdir.h"
#include "tests/support/tracecapture.h"
#include "tests/support/testserver.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Checksums = std::map<std::string, std::string>;

const std::vector<std::string> kTables = {"index_whole_big1", "index_whole_isam", "index_whole_new1",
                                          "index_whole_sma1"};

// The state the script holds: a table large enough to be written in pieces
// by several connections, a small one, a MyISAM one, and one that the
// database does not hold before.
void MakeAfter(CMySQLConnection& admin)
{
    Exec(admin, "SET SESSION max_recursive_iterations = 100000");
    Exec(admin, "DROP TABLE IF EXISTS index_whole_big1, index_whole_isam, index_whole_new1, index_whole_sma1");
    Exec(admin, "CREATE TABLE index_whole_big1 (id INT NOT NULL PRIMARY KEY, v VARCHAR(200)) ENGINE=InnoDB");
    Exec(admin, "INSERT INTO index_whole_big1 WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE "
                "n < 30000) SELECT n, CONCAT('after ', n, REPEAT('a', 100)) FROM s");
    Exec(admin, "CREATE TABLE index_whole_isam (id INT, v VARCHAR(20)) ENGINE=MyISAM");
    Exec(admin, "INSERT INTO index_whole_isam VALUES (1, 'after')");
    Exec(admin, "CREATE TABLE index_whole_new1 (id INT) ENGINE=InnoDB");
    Exec(admin, "INSERT INTO index_whole_new1 VALUES (7)");
    Exec(admin, "CREATE TABLE index_whole_sma1 (id INT NOT NULL PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB");
    Exec(admin, "INSERT INTO index_whole_sma1 VALUES (1, 'after'), (2, 'after')");
}

// The state before the restore: other rows, and no index_whole_new1.
void MakeBefore(CMySQLConnection& admin)
{
    Exec(admin, "SET SESSION max_recursive_iterations = 100000");
    Exec(admin, "DROP TABLE IF EXISTS index_whole_big1, index_whole_isam, index_whole_new1, index_whole_sma1");
    Exec(admin, "CREATE TABLE index_whole_big1 (id INT NOT NULL PRIMARY KEY, v VARCHAR(200)) ENGINE=InnoDB");
    Exec(admin, "INSERT INTO index_whole_big1 WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE "
                "n < 20000) SELECT n, CONCAT('before ', n) FROM s");
    Exec(admin, "CREATE TABLE index_whole_isam (id INT, v VARCHAR(20)) ENGINE=MyISAM");
    Exec(admin, "INSERT INTO index_whole_isam VALUES (5, 'before')");
    Exec(admin, "CREATE TABLE index_whole_sma1 (id INT NOT NULL PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB");
    Exec(admin, "INSERT INTO index_whole_sma1 VALUES (1, 'before')");
}

// Each table's CHECKSUM TABLE ... EXTENDED; "NULL" for a table that is not there.
Checksums Take(CMySQLConnection& admin)
{
    Checksums sums;
    for (const std::string& table : kTables)
        sums[table] = QueryRows(admin, "CHECKSUM TABLE `" + table + "` EXTENDED").at(0).at(1);
    return sums;
}

Rows Leftovers(CMySQLConnection& admin)
{
    return QueryRows(admin, "SHOW TABLES LIKE 'tolmarin%'");
}

// Once the restore has run so many statements, does what was asked at that
// number, each once, in the order given.
class CActionsAt : public CProgressSink
{
public:
    using Actions = std::vector<std::pair<long, std::function<void()>>>;
    explicit CActionsAt(Actions actions) : m_actions(std::move(actions)) {}
    void OnRestoreProgress(std::int64_t, std::int64_t, long nStatements, long) override
    {
        for (auto& [nAt, action] : m_actions)
            if (action && nStatements >= nAt)
                std::exchange(action, nullptr)();
    }

private:
    Actions m_actions;
};

long StatementsOf(const std::string& script)
{
    long n = 0;
    std::size_t start = 0;
    for (std::size_t lf = script.find('\n'); lf != std::string::npos; start = lf + 1, lf = script.find('\n', start))
        n += lf - start > 1 ? 1 : 0;
    return n;
}

class RestoreWhole : public testing::Test
{
protected:
    RestoreWhole() : m_db("tar_rwhole")
    {
        MakeAfter(m_db.Admin());
        EXPECT_TRUE(BackupArchiveIndex(m_db.Name(), "morkhal_recs.sqb")) << TakeLastError();
        m_script = ReadFileBytes("morkhal_recs.sqb");
        MakeBefore(m_db.Admin());
        m_before = Take(m_db.Admin());
        EXPECT_TRUE(RestoreOn(1, m_db.Name())) << TakeLastError();
        m_after = Take(m_db.Admin());
        for (const std::string& table : kTables)
            EXPECT_NE(m_before[table], m_after[table]) << table;
    }

    CTempDir m_dir;
    CScratchDatabase m_db;
    std::string m_script;
    Checksums m_before;
    Checksums m_after;
};

}  // namespace

// Killed at any moment, on one connection or several, a restore leaves each
// table whole as it was or whole as restored, never anything between; the
// next restore succeeds and leaves no table of its own behind.
TEST_F(RestoreWhole, KilledAtAnyMomentEachTableIsAsBeforeOrAsAfter)
{
    const long nStatements = StatementsOf(m_script);
    ASSERT_GT(nStatements, 20);
    for (unsigned nConnections : {1u, 4u}) {
        for (long nAt = 3; nAt < nStatements; nAt += 3) {
            MakeBefore(m_db.Admin());
            pid_t child = ::fork();
            if (child == 0) {
                CActionsAt kill({{nAt, [] { ::kill(::getpid(), SIGKILL); }}});
                RestoreOn(nConnections, m_db.Name(), &kill);
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << nAt << " never came";
            const Checksums now = Take(m_db.Admin());
            for (const std::string& table : kTables)
                EXPECT_TRUE(now.at(table) == m_before[table] || now.at(table) == m_after[table])
                    << table << " after a kill at statement " << nAt << " on " << nConnections;
            EXPECT_TRUE(RestoreOn(nConnections, m_db.Name())) << TakeLastError();
            EXPECT_EQ(Take(m_db.Admin()), m_after) << nAt;
            EXPECT_EQ(Leftovers(m_db.Admin()), Rows{}) << nAt;
        }
    }
}

// A block that fails or is cut short leaves its table as it was, while the
// others are restored; a table new to the database keeps the rows that
// loaded, if any; the reason names them.
TEST_F(RestoreWhole, BlockThatFailsOrIsCutKeepsItsTable)
{
    // Lines edited to fail would fail the blocks' digests: those cases edit
    // the script as the format before the digests has it.
    const std::string older = WithoutDigests(m_script);
    const std::string smallRows = "INSERT INTO `index_whole_sma1` VALUES (1, 'after'),(2, 'after');";
    const std::string newRows = "INSERT INTO `index_whole_new1` VALUES (7);\r\n";
    const std::size_t nThirdRows = m_script.find("INSERT INTO `index_whole_big1`",
                                                 m_script.find("INSERT INTO `index_whole_big1`") + 1);
    ASSERT_NE(nThirdRows, std::string::npos);
    const std::size_t nSmallDigest =
        m_script.find("DO 'tolmarin block'", m_script.find("DROP TABLE IF EXISTS `index_whole_sma1`"));
    const std::string noSmallDigest =
        m_script.substr(0, nSmallDigest) + m_script.substr(m_script.find('\n', nSmallDigest) + 1);
    const struct
    {
        const char* what;
        std::string script;
        std::vector<std::string> kept;  // the others as restored
        std::string reasonEnd;
    } cases[] = {
        {"a line the server refuses", Replaced(older, smallRows,
                                                        "INSERT INTO `index_whole_sma1` VALUES (1, 'after'),(1, 'after');"),
         {"index_whole_sma1"}, "; прежними оставлены таблицы: `index_whole_sma1`"},
        {"a line the check refuses", Replaced(older, newRows, newRows + "INSERT INTO `index_whole_new1` VALUES (USER());\r\n"),
         {}, "; таблицы, которых не было, восстановлены не полностью: `index_whole_new1`"},
        // A table that was not there is not kept: it is still not there.
        {"a definition the server refuses", Replaced(older, "CREATE TABLE `index_whole_new1` (",
                                                     "CREATE TABLE `index_whole_new1` (`x` INT(300), "),
         {"index_whole_new1"}, "; таблицы, которых не было, не восстановлены: `index_whole_new1`"},
        {"a byte flipped inside a value of a new table", Replaced(m_script, "VALUES (7)", "VALUES (8)"),
         {"index_whole_new1"}, "его байты не те, что записало сохранение; таблицы, которых не было, не восстановлены: "
         "`index_whole_new1`"},
        {"a byte flipped inside a value", Replaced(m_script, "(2, 'after')", "(2, 'aftex')"), {"index_whole_sma1"},
         "повреждён (строки 40–50): его байты не те, что записало сохранение; прежними оставлены таблицы: "
         "`index_whole_sma1`"},
        {"cut inside the rows", m_script.substr(0, nThirdRows + 100),
         {"index_whole_big1", "index_whole_isam", "index_whole_new1", "index_whole_sma1"},
         "; прежними оставлены таблицы: `index_whole_big1`"},
        {"a digest line missing", noSmallDigest, {"index_whole_sma1"},
         "Скрипт неполон: блок таблицы `index_whole_sma1` не закончен (начинается в строке 40); прежними оставлены "
         "таблицы: `index_whole_sma1`"},
        // Written in place, as a block cut before its LOCK TABLES would be,
        // its DROP TABLE would take the live table with it.
        {"cut inside the definition", m_script.substr(0, m_script.find("CREATE TABLE `index_whole_big1`") + 40),
         {"index_whole_big1", "index_whole_isam", "index_whole_new1", "index_whole_sma1"},
         "; прежними оставлены таблицы: `index_whole_big1`"},
        {"cut after the DROP TABLE line", m_script.substr(0, m_script.find("SET NAMES utf8mb4")),
         {"index_whole_big1", "index_whole_isam", "index_whole_new1", "index_whole_sma1"},
         "; прежними оставлены таблицы: `index_whole_big1`"},
        {"cut inside the definition, older format", older.substr(0, older.find("CREATE TABLE `index_whole_big1`") + 40),
         {"index_whole_big1", "index_whole_isam", "index_whole_new1", "index_whole_sma1"},
         "; прежними оставлены таблицы: `index_whole_big1`"},
    };
    for (const auto& c : cases) {
        WriteFileBytes("morkhal_recs.sqb", c.script);
        for (unsigned nConnections : {1u, 4u}) {
            MakeBefore(m_db.Admin());
            EXPECT_FALSE(RestoreOn(nConnections, m_db.Name())) << c.what;
            const std::string reason = TakeLastError();
            EXPECT_TRUE(reason.ends_with(c.reasonEnd)) << c.what << ": " << reason;
            Checksums expected = m_after;
            for (const std::string& table : c.kept)
                expected[table] = m_before[table];
            EXPECT_EQ(Take(m_db.Admin()), expected) << c.what << " on " << nConnections;
            EXPECT_EQ(Leftovers(m_db.Admin()), Rows{}) << c.what;
        }
    }
}

// A save that runs while a restore of the same database is under way saves
// each table whole as it was or whole as restored, and none of the tables
// being built.
TEST_F(RestoreWhole, SaveBesideARestoreSavesEachTableWhole)
{
    const long nStatements = StatementsOf(m_script);
    for (unsigned nConnections : {1u, 4u}) {
        for (long nAt : {6L, nStatements / 2, nStatements - 4}) {
            MakeBefore(m_db.Admin());
            // Into another script, while the restore goes on.
            bool bTried = false;
            bool bSaved = false;
            CActionsAt save({{nAt, [&] {
                                  bTried = true;
                                  bSaved = BackupArchiveIndex(m_db.Name(), "beside.sqb");
                              }}});
            EXPECT_TRUE(RestoreOn(nConnections, m_db.Name(), &save)) << TakeLastError();
            ASSERT_TRUE(bTried) << nAt;
            ASSERT_TRUE(bSaved) << TakeLastError();
            const std::string beside = ReadFileBytes("beside.sqb");
            EXPECT_EQ(beside.find("tolmarin_new_"), std::string::npos);
            // Restored elsewhere, the script made beside gives each table as
            // it was or as restored.
            CScratchDatabase other(m_db.Name() + "_b");
            ASSERT_TRUE(RestoreArchiveIndex(other.Name(), "beside.sqb")) << TakeLastError();
            const Checksums now = Take(other.Admin());
            for (const std::string& table : kTables)
                EXPECT_TRUE(now.at(table) == m_before[table] || now.at(table) == m_after[table])
                    << table << " saved at statement " << nAt << " on " << nConnections;
        }
    }
}

// A file that is no script of this program is refused whole before anything
// runs; a byte-order mark before a script, or a script whose last line ends
// in CR alone, is whole.
TEST_F(RestoreWhole, OnlyAScriptRuns)
{
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary.push_back(static_cast<char>((i * 7919) & 0xFF));
    const std::string dump = "-- MariaDB dump 10.19  Distrib 10.11.6-MariaDB, for debian-linux-gnu (x86_64)\n--\n"
                             "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
                             "DROP TABLE IF EXISTS `index_whole_sma1`;\nCREATE TABLE `index_whole_sma1` (`id` int);\n";
    const std::string notScript =
        "Файл не является скриптом: " + std::filesystem::current_path().string() + "/morkhal_recs.sqb: ";
    const struct
    {
        const char* what;
        std::string path;     // empty: the script file, written with content
        std::string content;
        std::string reason;
    } refused[] = {
        {"another tool's dump", "", dump,
         notScript + "строка 1 не строка скрипта (команда не допускается в скрипте)"},
        {"empty", "", "", notScript + "он пуст"},
        {"blank", "", "\r\n\n\r\n", notScript + "в нём только пустые строки"},
        {"binary", "", binary, notScript + "строка 1 не строка скрипта (команда не допускается в скрипте)"},
        {"a device that never ends", "/dev/zero", "", "Файл не является скриптом: /dev/zero: это не обычный файл"},
        {"an empty device", "/dev/null", "", "Файл не является скриптом: /dev/null: это не обычный файл"},
    };
    for (const auto& c : refused) {
        MakeBefore(m_db.Admin());
        WriteFileBytes("morkhal_recs.sqb", c.content);
        EXPECT_FALSE(RestoreArchiveIndex(m_db.Name(), c.path.empty() ? "morkhal_recs.sqb" : c.path)) << c.what;
        EXPECT_EQ(TakeLastError(), c.reason) << c.what;
        EXPECT_EQ(Take(m_db.Admin()), m_before) << c.what;
    }

    ASSERT_TRUE(m_script.ends_with("\r\n"));
    for (const std::string& script : {"\xEF\xBB\xBF" + m_script, m_script.substr(0, m_script.size() - 1)}) {
        MakeBefore(m_db.Admin());
        WriteFileBytes("morkhal_recs.sqb", script);
        EXPECT_TRUE(RestoreOn(1, m_db.Name())) << TakeLastError();
        EXPECT_EQ(Take(m_db.Admin()), m_after);
    }
}

// A restore removes only what a restore left behind: tables of the user's
// own whose names merely start like those it builds under stay.
TEST_F(RestoreWhole, LeavesTablesOfTheUsersOwnThatStartLikeItsOwn)
{
    const std::vector<std::string> own = {"tolmarin_old_settings", "tolmarin_new_index_whole_sm", "tolmarin_new_x"};
    for (const std::string& name : own)
        Exec(m_db.Admin(), "CREATE TABLE " + name + " (a INT)");
    Exec(m_db.Admin(), "CREATE TABLE tolmarin_new_index_whole_sma1 (a INT)");
    ASSERT_TRUE(RestoreOn(1, m_db.Name())) << TakeLastError();
    Rows expected;
    for (const std::string& name : own)
        expected.push_back({Hex(name)});
    Rows left = QueryRows(m_db.Admin(), "SHOW TABLES LIKE 'tolmarin%'");
    std::ranges::sort(expected);
    std::ranges::sort(left);
    EXPECT_EQ(left, expected);
}

// The session's sql_mode is the restore's own: a mode that the server gives
// every session (here through the option file the restore reads) changes
// no value and no type.
TEST(RestoreSession, ServerModeChangesNoValueNorType)
{
    CScratchDatabase db("tar_rwhole_mode");
    Exec(db.Admin(), "CREATE TABLE index_mode_emp01 (id INT NOT NULL PRIMARY KEY, s VARCHAR(10), d DATE)");
    Exec(db.Admin(), "INSERT INTO index_mode_emp01 VALUES (1, '', '2024-02-29')");
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    const Rows before = QueryRows(db.Admin(), "SELECT id, s, d FROM index_mode_emp01");
    const Rows definition = QueryRows(db.Admin(), "SHOW CREATE TABLE index_mode_emp01");

    {
        CSessionInitCommand mode("SET SESSION sql_mode='EMPTY_STRING_IS_NULL,ORACLE'");
        ASSERT_TRUE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    }
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT id, s, d FROM index_mode_emp01"), before);
    EXPECT_EQ(QueryRows(db.Admin(), "SHOW CREATE TABLE index_mode_emp01"), definition);
}

// The rows of a new InnoDB table load in one bulk transaction, which a
// failing statement would roll back whole: a block with such a line still
// comes out as statements committed one by one do, the lines before and
// after it loaded and the failure named as the server names it.
TEST(RestoreBulk, FailingLineLeavesTheOtherLinesLoaded)
{
    CScratchDatabase db("tar_rwhole_bulk");
    Exec(db.Admin(), "CREATE TABLE index_bulk_uniq1 (id INT NOT NULL PRIMARY KEY, u INT, v VARCHAR(3), UNIQUE KEY (u)) "
                     "ENGINE=InnoDB");
    Exec(db.Admin(), "INSERT INTO index_bulk_uniq1 VALUES (1, 1, 'a')");
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    const std::string saved = WithoutDigests(ReadFileBytes("morkhal_recs.sqb"));
    const std::string rows = "INSERT INTO `index_bulk_uniq1` VALUES (1, 1, 'a');\r\n";
    const std::string first = "INSERT INTO `index_bulk_uniq1` VALUES (1, 1, 'a'),(2, 2, 'b');\r\n";
    const std::string last = "INSERT INTO `index_bulk_uniq1` VALUES (5, 5, 'e');\r\n";
    const struct
    {
        const char* what;
        std::string line;
        std::string error;
    } cases[] = {
        {"a key of another line", "INSERT INTO `index_bulk_uniq1` VALUES (3, 2, 'c');", "Duplicate entry '2' for key 'u'"},
        {"a key of the same line", "INSERT INTO `index_bulk_uniq1` VALUES (3, 3, 'c'),(4, 3, 'd');",
         "Duplicate entry '3' for key 'u'"},
        {"a value too long", "INSERT INTO `index_bulk_uniq1` VALUES (3, 3, 'long');",
         "Data too long for column 'v' at row 1"},
    };
    for (const auto& c : cases) {
        std::string script = Replaced(saved, rows, first + c.line + "\r\n" + last);
        script = Replaced(script, "HAVING COUNT(*) <> 1;", "HAVING COUNT(*) <> 3;");
        WriteFileBytes("morkhal_recs.sqb", script);
        for (unsigned nConnections : {1u, 4u}) {
            Exec(db.Admin(), "DROP TABLE IF EXISTS index_bulk_uniq1");
            CTraceCapture trace;
            EXPECT_FALSE(RestoreOn(nConnections, db.Name())) << c.what;
            const std::string reason = TakeLastError();
            // Named once, as the statement run on its own names it.
            EXPECT_EQ(trace.Text(), "MySQL Error: " + c.error + "\n") << c.what;
            EXPECT_NE(reason.find("(первая в строке 9: " + c.error + ")"), std::string::npos) << c.what << ": " << reason;
            EXPECT_TRUE(reason.ends_with("; таблицы, которых не было, восстановлены не полностью: `index_bulk_uniq1`"))
                << c.what << ": " << reason;
            EXPECT_EQ(QueryRows(db.Admin(), "SELECT id FROM index_bulk_uniq1 ORDER BY id"), (Rows{{Hex("1")}, {Hex("2")}, {Hex("5")}}))
                << c.what << " on " << nConnections;
        }
    }
}

namespace {

// The failures the restore's progress last told of.
class CFailuresTold : public CProgressSink
{
public:
    void OnRestoreProgress(std::int64_t, std::int64_t, long, long nFailed) override { nTold = nFailed; }
    long nTold = 0;
};

}  // namespace

// A new table's block may run a second time; the progress counts the
// failures of the run that counts, whether there is a second run or not.
TEST(RestoreBulk, ProgressCountsTheFailuresOfTheRunThatCounts)
{
    CScratchDatabase db("tar_rwhole_told");
    CTempDir dir;
    for (const char* definition : {"(id INT, v VARCHAR(3))", "(id INT PRIMARY KEY, v VARCHAR(3))"}) {
        Exec(db.Admin(), "DROP TABLE IF EXISTS index_bulk_told1");
        Exec(db.Admin(), std::string("CREATE TABLE index_bulk_told1 ") + definition + " ENGINE=InnoDB");
        Exec(db.Admin(), "INSERT INTO index_bulk_told1 VALUES (1, 'a')");
        ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
        WriteFileBytes("morkhal_recs.sqb", Replaced(WithoutDigests(ReadFileBytes("morkhal_recs.sqb")), "(1, 'a')",
                                                    "(1, 'long')"));
        Exec(db.Admin(), "DROP TABLE index_bulk_told1");
        CFailuresTold told;
        EXPECT_FALSE(RestoreOn(1, db.Name(), &told)) << definition;
        TakeLastError();
        EXPECT_EQ(told.nTold, 1) << definition;
    }
}

// A unique key too long for InnoDB is kept as a hash that the server checks,
// which the bulk load passes by for the rows of one line; the definition
// need not say USING HASH for the server to make it so.
TEST(RestoreBulk, KeyTheServerChecksHoldsForRowsOfOneLine)
{
    CScratchDatabase db("tar_rwhole_hash");
    Exec(db.Admin(), "CREATE TABLE index_bulk_hash1 (id INT NOT NULL PRIMARY KEY, t TEXT, UNIQUE KEY (t)) ENGINE=InnoDB");
    Exec(db.Admin(), "INSERT INTO index_bulk_hash1 VALUES (1, 'x')");
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    std::string script = Replaced(WithoutDigests(ReadFileBytes("morkhal_recs.sqb")), " USING HASH", "");
    script = Replaced(script, "VALUES (1, 'x');\r\n",
                      "VALUES (1, 'x'),(2, 'x');\r\nINSERT INTO `index_bulk_hash1` VALUES (3, 'y');\r\n");
    WriteFileBytes("morkhal_recs.sqb", Replaced(script, "HAVING COUNT(*) <> 1;", "HAVING COUNT(*) <> 2;"));
    for (unsigned nConnections : {1u, 4u}) {
        Exec(db.Admin(), "DROP TABLE IF EXISTS index_bulk_hash1");
        EXPECT_FALSE(RestoreOn(nConnections, db.Name()));
        const std::string reason = TakeLastError();
        EXPECT_NE(reason.find("(первая в строке 8: Duplicate entry 'x' for key 't')"), std::string::npos) << reason;
        EXPECT_EQ(QueryRows(db.Admin(), "SELECT id FROM index_bulk_hash1"), (Rows{{Hex("3")}})) << nConnections;
    }
}

// The swap goes by the tables the database holds when it comes, not when the
// restore started: a live table that another client drops or makes while its
// block runs is replaced all the same, and so is one when a table under the
// name it is built under comes after the restore dropped such leftovers (as
// when the server still ends a killed restore's session). The table has no
// key, so that its rows load without the bulk load, which runs a failed
// block again on its own.
TEST(RestoreSwap, TablesDroppedOrMadeMeanwhileChangeNoOutcome)
{
    CScratchDatabase db("tar_rwhole_swap");
    Exec(db.Admin(), "CREATE TABLE index_swap_live1 (id INT, v VARCHAR(10)) ENGINE=InnoDB");
    Exec(db.Admin(), "INSERT INTO index_swap_live1 VALUES (1, 'saved'), (2, 'saved')");
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    const Rows saved = QueryRows(db.Admin(), "SELECT id, v FROM index_swap_live1 ORDER BY id");
    const struct
    {
        const char* what;
        bool bThere;  // the live table, as the restore starts
        long nAt;     // the statements run before the other client acts
        std::string meanwhile;
    } cases[] = {
        {"live table dropped", true, 5, "DROP TABLE index_swap_live1"},
        {"live table made", false, 5,
         "CREATE TABLE index_swap_live1 (id INT, v VARCHAR(10)) ENGINE=InnoDB"},
        {"table being built made", true, 2, "CREATE TABLE tolmarin_new_index_swap_live1 (a INT)"},
    };
    for (const auto& c : cases) {
        Exec(db.Admin(), "DROP TABLE IF EXISTS index_swap_live1");
        if (c.bThere)
            Exec(db.Admin(), "CREATE TABLE index_swap_live1 (id INT, v VARCHAR(10)) ENGINE=InnoDB");
        auto other = AdminConnection(db.Name());
        CActionsAt meanwhile({{c.nAt, [&] { Exec(*other, c.meanwhile); }}});
        EXPECT_TRUE(RestoreOn(1, db.Name(), &meanwhile)) << c.what << ": " << TakeLastError();
        EXPECT_EQ(QueryRows(db.Admin(), "SELECT id, v FROM index_swap_live1 ORDER BY id"), saved) << c.what;
        EXPECT_EQ(Leftovers(db.Admin()), Rows{}) << c.what;
    }
}

// A second restore of a database under restore would drop the tables the
// first is building, or fill them with its rows: it is refused before it
// changes anything, also after the first lost the connection that claimed
// the database and made it again, and the first ends as if alone.
TEST_F(RestoreWhole, SecondRestoreOfTheDatabaseIsRefusedWhileOneRuns)
{
    for (long nKillAt : {0L, 3L}) {
        MakeBefore(m_db.Admin());
        bool bTried = false;
        bool bRestored = false;
        std::string strReason;
        CActionsAt::Actions actions;
        if (nKillAt)
            actions.push_back({nKillAt, [&] {
                                   // The connection that claimed the database.
                                   auto admin = AdminConnection(m_db.Name());
                                   const auto holder = QueryRows(
                                       *admin, "SELECT IS_USED_LOCK(CONCAT('tolmarin restore ', MD5(DATABASE())))");
                                   ASSERT_EQ(holder.size(), 1u);
                                   Exec(*admin, "KILL CONNECTION " + HexDecode(holder[0][0]));
                               }});
        actions.push_back({8, [&] {
                               bTried = true;
                               // A script of its own: the first holds its script
                               // open. It waits for the first as long as for a
                               // table's lock.
                               WriteFileBytes("second.sqb", ReadFileBytes("morkhal_recs.sqb"));
                               unsigned previous = std::exchange(GetConnectionSettings().lockWaitSeconds, 1u);
                               bRestored = RestoreArchiveIndex(m_db.Name(), "second.sqb");
                               GetConnectionSettings().lockWaitSeconds = previous;
                               strReason = TakeLastError();
                           }});
        CActionsAt second(std::move(actions));
        EXPECT_TRUE(RestoreOn(1, m_db.Name(), &second)) << nKillAt << ": " << TakeLastError();
        ASSERT_TRUE(bTried);
        EXPECT_FALSE(bRestored) << nKillAt;
        EXPECT_EQ(strReason,
                  "Базу данных `" + m_db.Name() + "` сейчас восстанавливает другой Tolmarin; скрипт не выполнялся");
        EXPECT_EQ(Take(m_db.Admin()), m_after) << nKillAt;
        EXPECT_EQ(Leftovers(m_db.Admin()), Rows{}) << nKillAt;
    }
    MakeBefore(m_db.Admin());
    EXPECT_TRUE(RestoreOn(4, m_db.Name())) << "the first restore let go: " << TakeLastError();
    EXPECT_EQ(Take(m_db.Admin()), m_after);
}

// A large table comes back with the server's estimates of its rows, which
// a table loaded in pieces would otherwise lack for a while (0 rows): a
// save right after the restore plans its key ranges from them.
TEST(RestoreSwap, LargeTableComesWithTheServersEstimates)
{
    CScratchDatabase db("tar_rswap_estimates");
    Exec(db.Admin(), "CREATE TABLE index_estimate01 (id INT PRIMARY KEY, v VARCHAR(200))");
    Exec(db.Admin(), "INSERT INTO index_estimate01 SELECT seq, REPEAT('v', 150) FROM seq_1_to_40000");
    CTempDir dir;
    ASSERT_TRUE(SaveOn(1, db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    Exec(db.Admin(), "DROP TABLE index_estimate01");
    ASSERT_TRUE(RestoreOn(3, db.Name())) << TakeLastError();
    const Rows estimate = QueryRows(db.Admin(), "SELECT TABLE_ROWS > 20000 FROM information_schema.TABLES WHERE "
                                                "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'index_estimate01'");
    EXPECT_EQ(estimate, (Rows{{Hex("1")}}));
}
