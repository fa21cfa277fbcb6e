#include "archive/save/savetuning.h"
#include "archive/save/tableplan.h"
#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "db/connectionsettings.h"
#include "db/mysqlconnection.h"
#include "tests/archive/onconnections.h"
#include "tests/support/settingguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Key ranges of a few rows each and read-ahead memory of a few chunks, so
// that small tables are read in many ranges and their readers wait for
// their turn; the tuning goes back afterwards.
class CSmallPieces
{
public:
    CSmallPieces() : m_tuning(GetSaveTuning(), SaveTuning{16 << 10, 256 << 10, 128 << 10}) {}

private:
    CSettingGuard<SaveTuning> m_tuning;
};

// The number of ranges the save reads the table in, asked on a connection of its own.
std::size_t RangesOf(const std::string& strDatabase, const std::string& strTable)
{
    return RangesOf(*AdminConnection(strDatabase), strTable);
}

// The row count the script's block of the table checks.
std::string SavedRowCount(const std::string& script, const std::string& strTable)
{
    std::string head = "SELECT COUNT(*) FROM `" + strTable + "` HAVING COUNT(*) <> ";
    std::size_t at = script.find(head);
    if (at == std::string::npos)
        return "no block";
    at += head.size();
    return script.substr(at, script.find(';', at) - at);
}

// An INSERT of nCount rows from id nFirst on, which a client holding the
// table locked may run.
std::string RowsFrom(int nFirst, int nCount)
{
    std::string insert = "INSERT INTO index_bpar_lock1 VALUES ";
    for (int id = nFirst; id < nFirst + nCount; ++id)
        insert += (id > nFirst ? ", (" : "(") + std::to_string(id) + ", 'locked')";
    return insert;
}

// Runs its action when the save has planned its tables, before it reads any.
class CLockWhenPlanned : public CProgressSink
{
public:
    explicit CLockWhenPlanned(std::function<void()> action) : m_action(std::move(action)) {}
    void OnSaveRowsExpected(std::int64_t) override
    {
        if (m_action)
            std::exchange(m_action, nullptr)();
    }

private:
    std::function<void()> m_action;
};

}  // namespace

// Tables read in key ranges on several connections give the script of one
// connection byte for byte, the INSERT lines broken at the same rows:
// a key with gaps, a composite key, a key of strings, a table without a
// usable key (its unique key allows NULL), an empty table, and a small one.
TEST(BackupParallel, ScriptIsTheSameAsFromOneConnection)
{
    CScratchDatabase db("tar_bpar");
    CSmallPieces pieces;
    Exec(db.Admin(), "CREATE TABLE index_bpar_gaps1 (id BIGINT NOT NULL PRIMARY KEY, path VARCHAR(200), n BIGINT)");
    Exec(db.Admin(), "INSERT INTO index_bpar_gaps1 SELECT seq * seq, CONCAT(REPEAT('c:\\\\rec\\\\', 8), seq, '''x'), "
                     "seq * 7919 FROM seq_1_to_30000");
    Exec(db.Admin(), "CREATE TABLE index_bpar_compo (cam INT NOT NULL, day DATE NOT NULL, note TEXT, "
                     "PRIMARY KEY (cam, day))");
    Exec(db.Admin(), "INSERT INTO index_bpar_compo SELECT CAST(seq AS SIGNED) % 40 - 20, '2026-01-01' + INTERVAL seq DAY, "
                     "REPEAT('Ж', seq % 90) FROM seq_1_to_20000");
    Exec(db.Admin(), "CREATE TABLE index_bpar_strin (name VARCHAR(40) CHARACTER SET utf8mb4 NOT NULL PRIMARY KEY, "
                     "v INT)");
    Exec(db.Admin(), "INSERT INTO index_bpar_strin SELECT CONCAT('Камера ', seq), seq FROM seq_1_to_20000");
    Exec(db.Admin(), "CREATE TABLE index_bpar_nokey (a INT, b TEXT, UNIQUE KEY (a))");
    Exec(db.Admin(), "INSERT INTO index_bpar_nokey SELECT seq, REPEAT('b', seq % 50) FROM seq_1_to_20000");
    Exec(db.Admin(), "CREATE TABLE index_bpar_empty (a INT NOT NULL AUTO_INCREMENT PRIMARY KEY)");
    Exec(db.Admin(), "CREATE TABLE index_bpar_small (a INT)");
    Exec(db.Admin(), "INSERT INTO index_bpar_small VALUES (1), (NULL), (3)");
    Exec(db.Admin(), "ANALYZE TABLE index_bpar_gaps1, index_bpar_compo, index_bpar_strin, index_bpar_nokey");
    EXPECT_GT(RangesOf(db.Name(), "index_bpar_gaps1"), 10u);
    EXPECT_GT(RangesOf(db.Name(), "index_bpar_compo"), 10u);
    EXPECT_EQ(RangesOf(db.Name(), "index_bpar_nokey"), 1u);
    CTempDir dir;

    ASSERT_TRUE(SaveOn(1, db.Name(), "one.sqb")) << TakeLastError();
    const std::string one = ReadFileBytes("one.sqb");
    ASSERT_GT(one.size(), 3u << 20) << "the INSERT lines must break inside the tables";
    for (unsigned n : {2u, 3u, 5u}) {
        ASSERT_TRUE(SaveOn(n, db.Name(), "many.sqb")) << TakeLastError();
        EXPECT_TRUE(ReadFileBytes("many.sqb") == one) << n << " connections wrote another script";
    }
    EXPECT_EQ(ListDirectory(dir.Path()), "many.sqb\none.sqb\n");
}

// A table whose statistics were left behind by its load (taken when it was
// empty, or when it held a few rows, and not taken again) is still cut into
// key ranges by what it holds, and the script is still the one of one
// connection.
TEST(BackupParallel, TableWithStaleStatisticsIsCutByItsRows)
{
    CScratchDatabase db("tar_bstale");
    CSmallPieces pieces;
    for (const char* table : {"index_bst_empty1", "index_bst_fewrow"})
        Exec(db.Admin(), std::string("CREATE TABLE ") + table + " (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                         "path VARCHAR(200), n BIGINT) STATS_PERSISTENT=1 STATS_AUTO_RECALC=0");
    Exec(db.Admin(), "INSERT INTO index_bst_fewrow (path, n) SELECT 'few', seq FROM seq_1_to_10");
    Exec(db.Admin(), "ANALYZE TABLE index_bst_empty1, index_bst_fewrow");
    for (const char* table : {"index_bst_empty1", "index_bst_fewrow"})
        Exec(db.Admin(), std::string("INSERT INTO ") + table + " (path, n) SELECT CONCAT(REPEAT('c:\\\\rec\\\\', 4), "
                         "seq), seq * 7919 FROM seq_1_to_30000");
    auto sizes = QueryRows(db.Admin(), "SELECT MAX(DATA_LENGTH) FROM information_schema.TABLES "
                                       "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME LIKE 'index\\_bst\\_%'");
    ASSERT_EQ(sizes.size(), 1u);
    ASSERT_LT(std::stoull(HexDecode(sizes[0][0])), 2 * GetSaveTuning().nPieceBytes) << "the statistics were taken again";
    EXPECT_GT(RangesOf(db.Name(), "index_bst_empty1"), 10u);
    EXPECT_GT(RangesOf(db.Name(), "index_bst_fewrow"), 10u);
    CTempDir dir;

    ASSERT_TRUE(SaveOn(1, db.Name(), "one.sqb")) << TakeLastError();
    ASSERT_TRUE(SaveOn(4, db.Name(), "many.sqb")) << TakeLastError();
    EXPECT_TRUE(ReadFileBytes("many.sqb") == ReadFileBytes("one.sqb"));
}

// Tables the estimate would read whole have the ends of their keys read
// together; each is cut as when it is planned alone: keys of signed,
// negative and composite integers read in one statement, keys that mix
// BIGINT with BIGINT UNSIGNED or are strings, and a table another client
// holds locked (read whole, as alone, without waiting for it).
TEST(BackupParallel, TablesPlannedTogetherAreCutAsEachAlone)
{
    CScratchDatabase db("tar_btogether");
    CSmallPieces pieces;
    const std::vector<std::pair<std::string, std::string>> shapes = {
        {"index_btg_signed", "id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY"},
        {"index_btg_negative", "id INT NOT NULL PRIMARY KEY"},
        {"index_btg_compo", "a INT NOT NULL, b INT NOT NULL, PRIMARY KEY (a, b)"},
        {"index_btg_unsigned", "id BIGINT UNSIGNED NOT NULL PRIMARY KEY"},
        {"index_btg_string", "id VARCHAR(20) NOT NULL PRIMARY KEY"},
    };
    const std::vector<std::string> firsts = {"seq", "CAST(seq AS SIGNED) * 3 - 60000", "seq * 7, seq % 3",
                                             "seq + 9223372036854775807", "CONCAT('k', seq)"};
    std::vector<std::string> tables;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const auto& [table, key] = shapes[i];
        tables.push_back(table);
        Exec(db.Admin(), "CREATE TABLE " + table + " (" + key + ", path VARCHAR(200)) "
                         "STATS_PERSISTENT=1 STATS_AUTO_RECALC=0");
        Exec(db.Admin(), "ANALYZE TABLE " + table);
        Exec(db.Admin(), "INSERT INTO " + table + " SELECT " + firsts[i] +
                             ", CONCAT(REPEAT('c:\\\\rec\\\\', 4), seq) FROM seq_1_to_30000");
    }
    auto planner = AdminConnection(db.Name());
    auto alone = [&](const std::string& table) {
        std::vector<TablePlan> plans;
        EXPECT_TRUE(PlanTables(*planner, {table}, true, plans)) << TakeLastError();
        return plans.empty() ? std::vector<std::string>{} : plans[0].ranges;
    };
    std::map<std::string, std::vector<std::string>> expected;
    for (const std::string& table : tables)
        expected[table] = alone(table);
    for (const char* table : {"index_btg_signed", "index_btg_negative", "index_btg_compo", "index_btg_unsigned"})
        ASSERT_GT(expected[table].size(), 10u) << table;
    ASSERT_EQ(expected["index_btg_string"].size(), 1u);

    auto other = AdminConnection(db.Name());
    for (std::size_t nTables : {3u, 5u}) {
        for (bool bLocked : {false, true}) {
            if (bLocked)
                Exec(*other, "LOCK TABLES index_btg_negative WRITE");
            const std::vector<std::string> some(tables.begin(), tables.begin() + static_cast<std::ptrdiff_t>(nTables));
            std::vector<TablePlan> plans;
            const auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(PlanTables(*planner, some, true, plans)) << TakeLastError();
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            if (bLocked)
                Exec(*other, "UNLOCK TABLES");
            ASSERT_EQ(plans.size(), nTables);
            for (const TablePlan& plan : plans) {
                const bool bWhole = bLocked && plan.strName == "index_btg_negative";
                EXPECT_EQ(plan.ranges, bWhole ? std::vector<std::string>{std::string()} : expected[plan.strName])
                    << plan.strName << ", " << nTables << " tables" << (bLocked ? ", one locked" : "");
            }
        }
    }
}

// Tables of wide rows are read whole and one at a time, beside a table read
// in ranges, and the script is still the one of one connection.
TEST(BackupParallel, WideRowsAreReadWholeAndGiveTheScriptOfOneConnection)
{
    CScratchDatabase db("tar_bwide");
    CSmallPieces pieces;
    GetSaveTuning().nWideRowBytes = 2 << 10;
    Exec(db.Admin(), "CREATE TABLE index_bwide_a000 (id INT NOT NULL PRIMARY KEY, t MEDIUMTEXT)");
    Exec(db.Admin(), "INSERT INTO index_bwide_a000 SELECT seq, REPEAT(CONCAT('w\\\\''', seq), 800) FROM seq_1_to_300");
    Exec(db.Admin(), "CREATE TABLE index_bwide_b000 LIKE index_bwide_a000");
    Exec(db.Admin(), "INSERT INTO index_bwide_b000 SELECT * FROM index_bwide_a000");
    Exec(db.Admin(), "CREATE TABLE index_bwide_n000 (id INT NOT NULL PRIMARY KEY, n INT)");
    Exec(db.Admin(), "INSERT INTO index_bwide_n000 SELECT seq, seq FROM seq_1_to_20000");
    Exec(db.Admin(), "ANALYZE TABLE index_bwide_a000, index_bwide_b000, index_bwide_n000");
    EXPECT_EQ(RangesOf(db.Name(), "index_bwide_a000"), 1u);
    EXPECT_EQ(RangesOf(db.Name(), "index_bwide_b000"), 1u);
    EXPECT_GT(RangesOf(db.Name(), "index_bwide_n000"), 10u);
    CTempDir dir;

    ASSERT_TRUE(SaveOn(1, db.Name(), "one.sqb")) << TakeLastError();
    ASSERT_TRUE(SaveOn(3, db.Name(), "many.sqb")) << TakeLastError();
    EXPECT_TRUE(ReadFileBytes("many.sqb") == ReadFileBytes("one.sqb"));
}

// What a save told of its rows: the rows expected before its first table,
// at its end, and the rows written, which never go back.
class CRowsLog : public CProgressSink
{
public:
    void OnSaveProgress(const std::string&, int, int, std::int64_t nRows) override
    {
        if (m_nFirstExpected < 0)
            m_nFirstExpected = m_nExpected;
        m_bRowsGoBack = m_bRowsGoBack || nRows < m_nRows;
        m_nRows = nRows;
    }
    void OnSaveRowsExpected(std::int64_t nRows) override { m_nExpected = nRows; }

    std::int64_t m_nFirstExpected = -1;
    std::int64_t m_nExpected = 0;
    std::int64_t m_nRows = 0;
    bool m_bRowsGoBack = false;
};

// The progress of a save follows the rows of all tables, read on one
// connection or in key ranges on several: the server's estimates first,
// the exact count at the end.
TEST(BackupParallel, ProgressCountsTheRowsOfAllTables)
{
    CScratchDatabase db("tar_bpar_rows");
    CSmallPieces pieces;
    Exec(db.Admin(), "CREATE TABLE index_bpar_rows1 (id INT NOT NULL PRIMARY KEY, v VARCHAR(100))");
    Exec(db.Admin(), "INSERT INTO index_bpar_rows1 SELECT seq, REPEAT('p', 90) FROM seq_1_to_30000");
    Exec(db.Admin(), "CREATE TABLE index_bpar_rows2 (a INT)");
    Exec(db.Admin(), "INSERT INTO index_bpar_rows2 SELECT seq FROM seq_1_to_777");
    Exec(db.Admin(), "ANALYZE TABLE index_bpar_rows1, index_bpar_rows2");
    CTempDir dir;
    for (unsigned n : {1u, 4u}) {
        CRowsLog log;
        bool ok = SaveOn(n, db.Name(), "morkhal_recs.sqb", &log);
        ASSERT_TRUE(ok) << TakeLastError();
        EXPECT_GT(log.m_nFirstExpected, 15000) << n << " connections";
        EXPECT_EQ(log.m_nExpected, 30777) << n << " connections";
        EXPECT_EQ(log.m_nRows, 30777) << n << " connections";
        EXPECT_FALSE(log.m_bRowsGoBack) << n << " connections";
    }
}

// A client that takes the table with LOCK TABLES ... WRITE once the save
// has planned its tables (so not even the plan waits for it) and fills it:
// the save waits until it lets go and saves every row, on one connection and
// on several reading the table in ranges.
TEST(BackupParallel, TableLockedByAWriterIsSavedWholeOnceItUnlocks)
{
    CScratchDatabase db("tar_bpar_lock");
    CSmallPieces pieces;
    Exec(db.Admin(), "CREATE TABLE index_bpar_lock1 (id INT NOT NULL PRIMARY KEY, v VARCHAR(100))");
    CTempDir dir;
    int nRows = 0;
    for (unsigned n : {1u, 4u}) {
        Exec(db.Admin(), "INSERT INTO index_bpar_lock1 SELECT seq + " + std::to_string(nRows) +
                             ", REPEAT('v', 90) FROM seq_1_to_20000");
        Exec(db.Admin(), "ANALYZE TABLE index_bpar_lock1");
        nRows += 20000;
        ASSERT_GT(RangesOf(db.Name(), "index_bpar_lock1"), 10u);
        auto writer = AdminConnection(db.Name());
        std::jthread rest;
        CLockWhenPlanned locker([&] {
            Exec(*writer, "LOCK TABLES index_bpar_lock1 WRITE");
            Exec(*writer, RowsFrom(nRows + 1, 10000));
            rest = std::jthread([&, nFirst = nRows + 10001] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                Exec(*writer, RowsFrom(nFirst, 10000));
                Exec(*writer, "UNLOCK TABLES");
            });
        });
        bool ok = SaveOn(n, db.Name(), "morkhal_recs.sqb", &locker);
        if (rest.joinable())
            rest.join();
        nRows += 20000;
        ASSERT_TRUE(ok) << TakeLastError();
        EXPECT_EQ(SavedRowCount(ReadFileBytes("morkhal_recs.sqb"), "index_bpar_lock1"), std::to_string(nRows))
            << n << " connections";
    }
}

// A client that takes the table with LOCK TABLES ... WRITE once the save
// has planned it and keeps it past the lock wait: on several connections
// the table's moment cannot be had, and the one reader then left with the
// table waits for it as one connection does, so the save fails with the
// server's reason as on one, and the previous script stays.
TEST(BackupParallel, TableLockedPastTheWaitOnceItIsPlannedFailsAsOnOneConnection)
{
    CScratchDatabase db("tar_bpar_past");
    CSmallPieces pieces;
    Exec(db.Admin(), "CREATE TABLE index_bpar_past1 (id INT NOT NULL PRIMARY KEY, v VARCHAR(100))");
    Exec(db.Admin(), "INSERT INTO index_bpar_past1 SELECT seq, REPEAT('v', 90) FROM seq_1_to_20000");
    Exec(db.Admin(), "ANALYZE TABLE index_bpar_past1");
    ASSERT_GT(RangesOf(db.Name(), "index_bpar_past1"), 10u);
    auto writer = AdminConnection(db.Name());
    CTempDir dir;
    const std::string previous = "DROP TABLE IF EXISTS `index_0123456789`;\r\n";
    WriteFileBytes("morkhal_recs.sqb", previous);
    CSettingGuard lockWait(GetConnectionSettings().lockWaitSeconds, 1u);
    for (unsigned n : {1u, 4u}) {
        CLockWhenPlanned locker([&] { Exec(*writer, "LOCK TABLES index_bpar_past1 WRITE"); });
        bool ok = SaveOn(n, db.Name(), "morkhal_recs.sqb", &locker);
        Exec(*writer, "UNLOCK TABLES");
        EXPECT_FALSE(ok);
        EXPECT_EQ(TakeLastError(), "Не удалось сохранить таблицу `index_bpar_past1`: Lock wait timeout exceeded; "
                                   "try restarting transaction")
            << n << " connections";
        EXPECT_EQ(ReadFileBytes("morkhal_recs.sqb"), previous);
    }
    EXPECT_EQ(ListDirectory(dir.Path()), "morkhal_recs.sqb\n");
}

// A table that fails on one of the further connections ends the save with
// its reason, although the tables before it were written, and the previous
// script stays as it was.
TEST(BackupParallel, FailingTableEndsTheSaveAndKeepsThePreviousScript)
{
    CScratchDatabase db("tar_bpar_fail");
    for (const char* name : {"index_bpar_fail1", "index_bpar_fail2", "index_bpar_fail3", "index_bpar_fail4"}) {
        Exec(db.Admin(), std::string("CREATE TABLE ") + name + " (a INT)");
        Exec(db.Admin(), std::string("INSERT INTO ") + name + " SELECT seq FROM seq_1_to_20000");
    }
    auto other = AdminConnection(db.Name());
    Exec(*other, "LOCK TABLES index_bpar_fail3 WRITE");
    CTempDir dir;
    const std::string previous = "DROP TABLE IF EXISTS `index_0123456789`;\r\n";
    WriteFileBytes("morkhal_recs.sqb", previous);

    bool ok;
    {
        CSettingGuard lockWait(GetConnectionSettings().lockWaitSeconds, 1u);
        ok = SaveOn(3, db.Name(), "morkhal_recs.sqb");
    }
    Exec(*other, "UNLOCK TABLES");

    EXPECT_FALSE(ok);
    EXPECT_EQ(TakeLastError(),
              "Не удалось сохранить таблицу `index_bpar_fail3`: Lock wait timeout exceeded; try restarting transaction");
    EXPECT_EQ(ReadFileBytes("morkhal_recs.sqb"), previous);
    EXPECT_EQ(ListDirectory(dir.Path()), "morkhal_recs.sqb\n");
}

// A key range that fails, here its last one, where one row is too large for
// the server's packet limit, ends the save with the reason and keeps the
// previous script.
TEST(BackupParallel, FailingRangeEndsTheSaveAndKeepsThePreviousScript)
{
    CScratchDatabase db("tar_bpar_range");
    CSmallPieces pieces;
    auto limit = QueryRows(db.Admin(), "SELECT @@max_allowed_packet");
    ASSERT_EQ(limit.size(), 1u);
    std::size_t nLimit = std::stoul(HexDecode(limit[0][0]));
    Exec(db.Admin(), "CREATE TABLE index_bpar_range (id INT NOT NULL PRIMARY KEY, v LONGBLOB)");
    Exec(db.Admin(), "INSERT INTO index_bpar_range SELECT seq, REPEAT('r', 100) FROM seq_1_to_20000");
    Exec(db.Admin(), "ANALYZE TABLE index_bpar_range");
    ASSERT_GT(RangesOf(db.Name(), "index_bpar_range"), 10u);
    std::size_t nRow = nLimit / 2 + 100;
    Exec(db.Admin(), "INSERT INTO index_bpar_range VALUES (20001, REPEAT('\\\\', " + std::to_string(nRow) + "))");
    CTempDir dir;
    const std::string previous = "DROP TABLE IF EXISTS `index_0123456789`;\r\n";
    WriteFileBytes("morkhal_recs.sqb", previous);

    EXPECT_FALSE(SaveOn(3, db.Name(), "morkhal_recs.sqb"));
    std::size_t nLine = std::string("INSERT INTO `index_bpar_range` VALUES (20001, '');").size() + 2 * nRow;
    EXPECT_EQ(TakeLastError(), "Не удалось сохранить таблицу `index_bpar_range`: строка в " + std::to_string(nLine) +
                                   " байт больше max_allowed_packet сервера (" + std::to_string(nLimit) + " байт)");
    EXPECT_EQ(ReadFileBytes("morkhal_recs.sqb"), previous);
    EXPECT_EQ(ListDirectory(dir.Path()), "morkhal_recs.sqb\n");
}

// On a file system with room for the script and little more, a save on
// several connections, whose reads ahead fill their memory, succeeds as one
// connection's does: what waits for its turn never goes to disk.
TEST(BackupParallel, SpoolThatCannotGrowDoesNotFailTheSave)
{
    CScratchDatabase db("tar_bpar_disk");
    CSmallPieces pieces;
    for (const char* name : {"index_bpar_disk1", "index_bpar_disk2"}) {
        Exec(db.Admin(), std::string("CREATE TABLE ") + name + " (id INT NOT NULL PRIMARY KEY, v VARCHAR(200))");
        Exec(db.Admin(), std::string("INSERT INTO ") + name + " SELECT seq, REPEAT('d', 150) FROM seq_1_to_40000");
    }
    CTempDir dir;
    ASSERT_TRUE(SaveOn(1, db.Name(), "one.sqb")) << TakeLastError();
    const std::string one = ReadFileBytes("one.sqb");
    ASSERT_GT(one.size(), 12u << 20) << "each table must outgrow what a read-ahead may hold in memory";

    const std::string small = dir.File("small");
    ASSERT_EQ(::mkdir(small.c_str(), 0700), 0);
    std::string options = "size=" + std::to_string(one.size() + (one.size() >> 3));
    if (::mount("tolmarin-test", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here (needs root): " << std::strerror(errno);
    bool ok = SaveOn(5, db.Name(), small + "/morkhal_recs.sqb");
    std::string many = ok ? ReadFileBytes(small + "/morkhal_recs.sqb") : TakeLastError();
    ::umount2(small.c_str(), MNT_DETACH);
    ASSERT_TRUE(ok) << many;
    EXPECT_TRUE(many == one);
}

// A table that fails while another connection is still reading the table
// before it: that one stops as cancelled, and the reason given is the
// failure's, not the cancel's.
TEST(BackupParallel, FailureWhileAnEarlierTableIsReadIsTheReasonGiven)
{
    CScratchDatabase db("tar_bpar_canc");
    Exec(db.Admin(), "CREATE TABLE index_bpar_canc1 (a INT)");
    Exec(db.Admin(), "INSERT INTO index_bpar_canc1 VALUES (1)");
    Exec(db.Admin(), "CREATE TABLE index_bpar_canc2 (id INT NOT NULL PRIMARY KEY, v VARCHAR(1000))");
    Exec(db.Admin(), "INSERT INTO index_bpar_canc2 SELECT seq, REPEAT('v', 1000) FROM seq_1_to_20000");
    Exec(db.Admin(), R"(CREATE TABLE index_bpar_canc3 (a INT COMMENT 'two\nlines'))");
    CTempDir dir;
    const std::string previous = "DROP TABLE IF EXISTS `index_0123456789`;\r\n";
    WriteFileBytes("morkhal_recs.sqb", previous);

    EXPECT_FALSE(SaveOn(3, db.Name(), "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Не удалось сохранить таблицу `index_bpar_canc3`: строка в определении содержит "
                               "перевод строки, нулевой байт или байты не в UTF-8");
    EXPECT_EQ(ReadFileBytes("morkhal_recs.sqb"), previous);
    EXPECT_EQ(ListDirectory(dir.Path()), "morkhal_recs.sqb\n");
}
