#include "archive/save/savetuning.h"
#include "archive/save/tableplan.h"
#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "db/connectionsettings.h"
#include "db/mysqlconnection.h"
#include "tests/archive/onconnections.h"
#include "tests/support/settingguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/tracecapture.h"
#include "tests/support/testserver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The save's tuning and lock wait for one test.
class CSaveSetting
{
public:
    CSaveSetting(SaveTuning tuning, unsigned nLockWaitSeconds)
        : m_tuning(GetSaveTuning(), tuning), m_lockWait(GetConnectionSettings().lockWaitSeconds, nLockWaitSeconds)
    {
    }

private:
    CSettingGuard<SaveTuning> m_tuning;
    CSettingGuard<unsigned> m_lockWait;
};

// A table of 20000 rows of 90 letters ('r'), which the small pieces of a
// test's tuning cut into many ranges.
void CreateRangedTable(CMySQLConnection& admin, const std::string& strTable)
{
    Exec(admin, "CREATE TABLE " + strTable + " (id INT NOT NULL PRIMARY KEY, v VARCHAR(100))");
    Exec(admin, "INSERT INTO " + strTable + " SELECT seq, REPEAT('r', 90) FROM seq_1_to_20000");
    Exec(admin, "ANALYZE TABLE " + strTable);
    EXPECT_GT(RangesOf(admin, strTable), 1u) << strTable;
}

std::size_t CountOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Whether the server runs another session's statement like info (a LIKE
// pattern) in a state like state.
bool Runs(CMySQLConnection& admin, const std::string& info, const std::string& state)
{
    auto rows = QueryRows(admin, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() "
                                 "AND INFO LIKE '" + info + "' AND STATE LIKE '" + state + "'");
    return !rows.empty() && HexDecode(rows[0][0]) != "0";
}

// Whether the condition comes true within 20 s.
template <typename Condition>
bool ComesTrue(Condition condition)
{
    for (int i = 0; i < 400; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool ServerShows(CMySQLConnection& admin, const std::string& info, const std::string& state = "%")
{
    return ComesTrue([&] { return Runs(admin, info, state); });
}

// A table read whole, held by another client's LOCK TABLES ... WRITE, and
// a large one read in ranges after it, on two reading connections: one of
// them waits for the first table while the other opens the second table's
// moment and reads its first range, whose turn comes only after the first
// table, so the waiting reader comes to the second table late.
class CLateReader
{
public:
    static constexpr const char* kFirst = "index_sadv_a0000";
    static constexpr const char* kRanged = "index_sadv_b0000";
    static constexpr int kRows = 40000;

    explicit CLateReader(const std::string& strEngine)
        : m_db("tar_sadv_late"), m_setting({512 << 10, 64 << 10}, 5)
    {
        Exec(m_db.Admin(), std::string("CREATE TABLE ") + kFirst + " (a INT)");
        Exec(m_db.Admin(), std::string("INSERT INTO ") + kFirst + " SELECT seq FROM seq_1_to_1000");
        Exec(m_db.Admin(), std::string("CREATE TABLE ") + kRanged +
                               " (id INT NOT NULL PRIMARY KEY, v VARCHAR(200)) ENGINE=" + strEngine);
        Exec(m_db.Admin(), std::string("INSERT INTO ") + kRanged + " SELECT seq, REPEAT('o', 150) FROM seq_1_to_" +
                               std::to_string(kRows));
        Exec(m_db.Admin(), std::string("ANALYZE TABLE ") + kRanged);
        m_locker = AdminConnection(m_db.Name());
        m_other = AdminConnection(m_db.Name());
    }

    CScratchDatabase& Db() { return m_db; }
    // Another client's connection, made before the save starts.
    CMySQLConnection& Other() { return *m_other; }

    // Starts the save and returns once the one reader waits for the first
    // table and the other has had time to read the first range.
    void Start()
    {
        ASSERT_GT(RangesOf(m_db.Admin(), kRanged), 4u);
        Exec(*m_locker, std::string("LOCK TABLES ") + kFirst + " WRITE");
        m_save = std::jthread([this] {
            m_bSaved = SaveOn(2, m_db.Name(), "morkhal_recs.sqb");
            m_strError = TakeLastError();
        });
        ASSERT_TRUE(ServerShows(m_db.Admin(), std::string("SELECT 1 FROM `") + kFirst + "` LIMIT 0",
                                "Waiting for table metadata lock"));
        // The other reader's range is in the socket's buffers before long;
        // the server shows no sign of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // Lets the first table go and waits for the save's end; the script or
    // the save's reason.
    std::string Finish()
    {
        Exec(*m_locker, "UNLOCK TABLES");
        m_save.join();
        return m_bSaved ? ReadFileBytes("morkhal_recs.sqb") : "save failed: " + m_strError;
    }

private:
    CScratchDatabase m_db;
    CSaveSetting m_setting;
    CTempDir m_dir;
    std::unique_ptr<CMySQLConnection> m_locker;
    std::unique_ptr<CMySQLConnection> m_other;
    std::jthread m_save;
    bool m_bSaved = false;
    std::string m_strError;
};

std::string Quoted(const std::string& name)
{
    std::string quoted = "`";
    for (char c : name)
        quoted += c == '`' ? "``" : std::string(1, c);
    return quoted + "`";
}

// The lines of the table's block in the script, or "no block".
std::string BlockOf(const std::string& script, const std::string& strQuotedTable)
{
    std::size_t at = script.find("DROP TABLE IF EXISTS " + strQuotedTable + ";");
    if (at == std::string::npos)
        return "no block";
    std::size_t end = script.find("DROP TABLE IF EXISTS `", at + 1);
    return script.substr(at, (end == std::string::npos ? script.size() : end) - at);
}

struct TableCase
{
    const char* name;
    const char* definition;
    // Statements that fill it, separated by ";;".
    const char* fill;
    bool bRanges;
};

const TableCase kTableCases[] = {
    {"index_sadv_ubig0", "(id BIGINT UNSIGNED NOT NULL PRIMARY KEY, v VARCHAR(100))",
     "INSERT INTO index_sadv_ubig0 SELECT 18446744073709551615 - seq * 1000003, REPEAT('u', 90) FROM seq_1_to_20000;;"
     "INSERT INTO index_sadv_ubig0 VALUES (0, 'low'), (18446744073709551615, 'high'), (9223372036854775808, 'mid')",
     true},
    {"index_sadv_sbig0", "(id BIGINT NOT NULL PRIMARY KEY, v VARCHAR(100))",
     "INSERT INTO index_sadv_sbig0 SELECT CAST(seq AS SIGNED) * 1000000007 - 10000000000000, REPEAT('z', 90) "
     "FROM seq_1_to_20000;;"
     "INSERT INTO index_sadv_sbig0 VALUES (-9223372036854775808, 'low'), (9223372036854775807, 'high')",
     true},
    {"index_sadv`tick0", "(`ключ``x` INT NOT NULL PRIMARY KEY, v VARCHAR(100))",
     "INSERT INTO `index_sadv``tick0` SELECT seq, REPEAT('k', 90) FROM seq_1_to_20000", true},
    {"index_sadv_neg00", "(id INT NOT NULL PRIMARY KEY, v VARCHAR(100))",
     "INSERT INTO index_sadv_neg00 SELECT CAST(seq AS SIGNED) * 3 - 40000, REPEAT('n', 90) FROM seq_1_to_20000", true},
    {"index_sadv_desc0", "(a INT NOT NULL, b VARCHAR(20) NOT NULL, v VARCHAR(100), PRIMARY KEY (a DESC, b))",
     "INSERT INTO index_sadv_desc0 SELECT CAST(seq AS SIGNED) % 500 - 250, CONCAT('k', seq), REPEAT('d', 90) "
     "FROM seq_1_to_20000",
     true},
    {"index_sadv_uniq0", "(k INT NOT NULL, n INT, v VARCHAR(100), UNIQUE KEY (n), UNIQUE KEY (k))",
     "INSERT INTO index_sadv_uniq0 SELECT seq * 7919 % 20011, IF(seq % 3, seq, NULL), REPEAT('q', 90) "
     "FROM seq_1_to_20000",
     true},
    {"index_sadv_myis0", "(id INT NOT NULL PRIMARY KEY, v VARCHAR(100)) ENGINE=MyISAM",
     "INSERT INTO index_sadv_myis0 SELECT 30000 - seq, REPEAT('m', 90) FROM seq_1_to_20000;;"
     "DELETE FROM index_sadv_myis0 WHERE id % 3 = 0;;"
     "INSERT INTO index_sadv_myis0 SELECT seq * 3, 'again' FROM seq_1_to_3000",
     false},
    {"index_sadv_aria0", "(id INT NOT NULL PRIMARY KEY, v VARCHAR(100)) ENGINE=Aria",
     "INSERT INTO index_sadv_aria0 SELECT 30000 - seq, REPEAT('a', 90) FROM seq_1_to_20000;;"
     "DELETE FROM index_sadv_aria0 WHERE id % 3 = 0;;"
     "INSERT INTO index_sadv_aria0 SELECT seq * 3, 'again' FROM seq_1_to_3000",
     false},
    {"index_sadv_phash", "(id INT NOT NULL PRIMARY KEY, v VARCHAR(100)) PARTITION BY HASH (id) PARTITIONS 4",
     "INSERT INTO index_sadv_phash SELECT seq * 5, REPEAT('h', 90) FROM seq_1_to_20000", true},
    {"index_sadv_prang", "(id INT NOT NULL, s VARCHAR(10) NOT NULL, v VARCHAR(100), PRIMARY KEY (id, s)) "
                         "PARTITION BY RANGE (id) (PARTITION p0 VALUES LESS THAN (5000), "
                         "PARTITION p1 VALUES LESS THAN (15000), PARTITION p2 VALUES LESS THAN MAXVALUE)",
     "INSERT INTO index_sadv_prang SELECT seq, IF(seq % 2, 'b', 'a'), REPEAT('r', 90) FROM seq_1_to_20000;;"
     "INSERT INTO index_sadv_prang SELECT seq, 'c', 'c' FROM seq_1_to_20000 WHERE seq % 7 = 0",
     true},
    {"index_sadv_versn", "(id INT NOT NULL PRIMARY KEY, v VARCHAR(100)) WITH SYSTEM VERSIONING",
     "INSERT INTO index_sadv_versn SELECT seq, REPEAT('s', 90) FROM seq_1_to_20000;;"
     "UPDATE index_sadv_versn SET v = 'updated' WHERE id % 2 = 0;;"
     "DELETE FROM index_sadv_versn WHERE id % 5 = 0",
     true},
    {"index_sadv_invis", "(id INT NOT NULL PRIMARY KEY, g INT AS (id * 2) VIRTUAL, h INT INVISIBLE DEFAULT 7, "
                         "s INT AS (id + 1) PERSISTENT, v VARCHAR(100))",
     "INSERT INTO index_sadv_invis (id, h, v) SELECT seq, seq % 9, REPEAT('i', 90) FROM seq_1_to_20000", true},
    {"index_sadv_tiny0", "(id TINYINT NOT NULL PRIMARY KEY, v VARCHAR(3000))",
     "INSERT INTO index_sadv_tiny0 SELECT CAST(seq AS SIGNED) - 128, REPEAT('t', 2900) FROM seq_0_to_255", true},
    {"index_sadv_pref0", "(name VARCHAR(100) NOT NULL, id INT NOT NULL, v VARCHAR(100), PRIMARY KEY (name(10)), "
                         "UNIQUE KEY (id))",
     "INSERT INTO index_sadv_pref0 SELECT CONCAT('p', LPAD(seq, 8, '0'), REPEAT('x', 50)), 20001 - seq, "
     "REPEAT('p', 90) FROM seq_1_to_20000",
     true},
    // The server's estimate is that of the rows that were there.
    {"index_sadv_gone0", "(id INT NOT NULL PRIMARY KEY, v VARCHAR(100))",
     "INSERT INTO index_sadv_gone0 SELECT seq, REPEAT('g', 90) FROM seq_1_to_20000;;"
     "ANALYZE TABLE index_sadv_gone0;;DELETE FROM index_sadv_gone0",
     false},
    {"index_sadv_one00", "(id INT NOT NULL PRIMARY KEY, v VARCHAR(100))",
     "INSERT INTO index_sadv_one00 SELECT seq, REPEAT('1', 90) FROM seq_1_to_20000;;"
     "ANALYZE TABLE index_sadv_one00;;DELETE FROM index_sadv_one00 WHERE id <> 777",
     false},
    {"index_sadv_vbin0", "(k VARBINARY(20) NOT NULL PRIMARY KEY, v VARCHAR(100))",
     "INSERT INTO index_sadv_vbin0 SELECT CONCAT(IF(seq % 2, 0x00, 0x0000), seq, IF(seq % 3, 0x00, '')), "
     "REPEAT('b', 90) FROM seq_1_to_20000",
     false},
    {"index_sadv_ci000", "(k VARCHAR(40) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci NOT NULL PRIMARY KEY, "
                         "v VARCHAR(100))",
     "INSERT INTO index_sadv_ci000 SELECT CONCAT(ELT(seq % 4 + 1, 'ёж', 'Еж', 'éa', 'Ea'), seq, "
     "IF(seq % 5, '', '  ')), REPEAT('c', 90) FROM seq_1_to_20000",
     false},
    {"index_sadv_dtme0", "(t DATETIME(6) NOT NULL, d DECIMAL(20, 5) NOT NULL, f FLOAT NOT NULL, v VARCHAR(100), "
                         "PRIMARY KEY (t, d, f))",
     "INSERT INTO index_sadv_dtme0 SELECT '2026-03-29 01:00:00' + INTERVAL seq SECOND, seq / 7, seq % 13 / 3, "
     "REPEAT('e', 90) FROM seq_1_to_20000",
     false},
};

}  // namespace

class SaveMomentTest : public testing::TestWithParam<const char*>
{
};

// A table read in ranges on several connections is the table of one
// moment, although another client changes every row while one range has
// been read and the others not yet: all ranges show it before the change,
// or all after.
TEST_P(SaveMomentTest, RangesShowOneMomentWhileAnotherClientUpdates)
{
    CLateReader late(GetParam());
    late.Start();
    std::atomic<bool> bUpdated = false;
    std::jthread update([&] {
        Exec(late.Other(), std::string("UPDATE ") + CLateReader::kRanged + " SET v = REPEAT('n', 150)");
        bUpdated = true;
    });
    // Done, or kept waiting by the save.
    EXPECT_TRUE(ComesTrue([&] { return bUpdated || Runs(late.Db().Admin(), "UPDATE%", "Waiting%"); }));
    const std::string script = late.Finish();
    update.join();
    std::size_t nBefore = CountOf(script, "'" + std::string(150, 'o') + "'");
    std::size_t nAfter = CountOf(script, "'" + std::string(150, 'n') + "'");
    EXPECT_EQ(nBefore + nAfter, static_cast<std::size_t>(CLateReader::kRows)) << script.substr(0, 300);
    EXPECT_TRUE(nBefore == 0 || nAfter == 0) << nBefore << " rows before the update, " << nAfter << " after it";
}

// InnoDB alone: the others keep no snapshots, so their tables are read whole,
// in one statement, which their table lock makes one moment.
INSTANTIATE_TEST_SUITE_P(Engines, SaveMomentTest, testing::Values("InnoDB"));

// A client asking for LOCK TABLES ... WRITE on a table while its ranges are
// read gets it before or after the save reads the table, as with a save on
// one connection; the save does not fail for it.
TEST(SaveAdversarial, WriterAskingForTheTableWhileItsRangesAreReadDoesNotFailTheSave)
{
    CLateReader late("InnoDB");
    late.Start();
    std::atomic<bool> bWritten = false;
    std::jthread writer([&] {
        Exec(late.Other(), std::string("LOCK TABLES ") + CLateReader::kRanged + " WRITE");
        Exec(late.Other(), std::string("INSERT INTO ") + CLateReader::kRanged +
                               " VALUES (100001, REPEAT('w', 150)), (100002, REPEAT('w', 150))");
        Exec(late.Other(), "UNLOCK TABLES");
        bWritten = true;
    });
    // Done, or kept waiting by the save.
    EXPECT_TRUE(ComesTrue(
        [&] { return bWritten || Runs(late.Db().Admin(), "LOCK TABLES%", "Waiting for table metadata lock"); }));
    const std::string script = late.Finish();
    writer.join();
    ASSERT_FALSE(script.starts_with("save failed")) << script;
    EXPECT_EQ(CountOf(script, "'" + std::string(150, 'o') + "'"), static_cast<std::size_t>(CLateReader::kRows));
    std::size_t nWritten = CountOf(script, "'" + std::string(150, 'w') + "'");
    EXPECT_TRUE(nWritten == 0 || nWritten == 2) << nWritten << " of the writer's 2 rows";
}

// A client that takes the table with LOCK TABLES ... WRITE again and again,
// at once after each UNLOCK, while the save opens the moment of the table's
// ranges: it queues while the readers take the table, which makes them let
// go for it and try again. The save succeeds between two of its turns, with
// the table of one moment: each turn adds a row below all keys and one
// above them, read by different ranges, one statement after the other.
TEST(SaveAdversarial, WriterTakingTheTableAgainAndAgainDoesNotFailTheSave)
{
    CScratchDatabase db("tar_sadv_again");
    CSaveSetting setting({16 << 10, 128 << 10}, 30);
    CreateRangedTable(db.Admin(), "index_sadv_again");
    auto other = AdminConnection(db.Name());
    std::atomic<int> nTurns = 0;
    std::jthread writer([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        for (int i = 1; std::chrono::steady_clock::now() < end; ++i) {
            // The server may refuse it as a deadlock while several of the
            // save's connections hold the table; it asks again.
            const std::string lock = "LOCK TABLES index_sadv_again WRITE";
            if (other->Query(lock.data(), static_cast<int>(lock.size())), !other->GetError().empty())
                continue;
            Exec(*other, "INSERT INTO index_sadv_again VALUES (" + std::to_string(-i) + ", 'low')");
            Exec(*other, "INSERT INTO index_sadv_again VALUES (" + std::to_string(100000 + i) + ", 'high')");
            Exec(*other, "UNLOCK TABLES");
            nTurns = i;
        }
    });
    ASSERT_TRUE(ComesTrue([&] { return nTurns > 0; }));
    CTempDir dir;
    CTraceCapture trace;
    bool ok = SaveOn(3, db.Name(), "morkhal_recs.sqb");
    std::string script = ok ? ReadFileBytes("morkhal_recs.sqb") : TakeLastError();
    writer.join();
    ASSERT_TRUE(ok) << script;
    // The readers' refusals while the writer queued were answers, not
    // failures to report beside a success.
    EXPECT_EQ(trace.Text().find("Lock wait timeout"), std::string::npos) << trace.Text();
    EXPECT_EQ(CountOf(script, "'" + std::string(90, 'r') + "'"), 20000u);
    EXPECT_EQ(CountOf(script, "'low'"), CountOf(script, "'high'"));
}

// Tables of every kind of key give the same block on several connections
// as on one, holding the rows the table has.
TEST(SaveAdversarial, BlocksAreTheSameOnSeveralConnectionsAsOnOne)
{
    CScratchDatabase db("tar_sadv_kinds");
    CSaveSetting setting({16 << 10, 128 << 10}, 60);
    for (const TableCase& table : kTableCases) {
        Exec(db.Admin(), "CREATE TABLE " + Quoted(table.name) + " " + table.definition);
        std::string fill = table.fill;
        for (std::size_t at = 0; at < fill.size();) {
            std::size_t end = std::min(fill.find(";;", at), fill.size());
            Exec(db.Admin(), fill.substr(at, end - at));
            at = end + 2;
        }
        if (table.bRanges)
            Exec(db.Admin(), "ANALYZE TABLE " + Quoted(table.name));
        EXPECT_EQ(RangesOf(db.Admin(), table.name) > 1, table.bRanges) << table.name;
    }
    CTempDir dir;
    ASSERT_TRUE(SaveOn(1, db.Name(), "one.sqb")) << TakeLastError();
    const std::string one = ReadFileBytes("one.sqb");
    ASSERT_TRUE(SaveOn(4, db.Name(), "many.sqb")) << TakeLastError();
    const std::string many = ReadFileBytes("many.sqb");
    for (const TableCase& table : kTableCases) {
        std::string block = BlockOf(one, Quoted(table.name));
        EXPECT_TRUE(BlockOf(many, Quoted(table.name)) == block) << table.name;
        auto count = QueryRows(db.Admin(), "SELECT COUNT(*) FROM " + Quoted(table.name));
        EXPECT_NE(block.find("HAVING COUNT(*) <> " + HexDecode(count[0][0]) + ";"), std::string::npos) << table.name;
    }
    EXPECT_TRUE(many == one);
}

// A table another client keeps locked past the lock wait fails the save
// with the same reason on several connections as on one.
TEST(SaveAdversarial, TableLockedPastTheWaitFailsAsOnOneConnection)
{
    CScratchDatabase db("tar_sadv_lock");
    CSaveSetting setting({16 << 10, 128 << 10}, 1);
    CreateRangedTable(db.Admin(), "index_sadv_lock0");
    auto other = AdminConnection(db.Name());
    Exec(*other, "LOCK TABLES index_sadv_lock0 WRITE");
    CTempDir dir;
    for (unsigned n : {1u, 3u}) {
        EXPECT_FALSE(SaveOn(n, db.Name(), "morkhal_recs.sqb"));
        EXPECT_EQ(TakeLastError(), "Не удалось сохранить таблицу `index_sadv_lock0`: Lock wait timeout exceeded; "
                                   "try restarting transaction")
            << n << " connections";
    }
    EXPECT_EQ(ListDirectory(dir.Path()), "");
}

// A client that wrote the table in a transaction it keeps open past the
// lock wait keeps the table's read lock from the save, not its metadata
// lock: on several connections the save still succeeds with the committed
// rows, the script of one connection.
TEST(SaveAdversarial, TableWrittenInAnOpenTransactionIsSavedAsOnOneConnection)
{
    CScratchDatabase db("tar_sadv_open");
    CSaveSetting setting({16 << 10, 128 << 10}, 1);
    Exec(db.Admin(), "CREATE TABLE index_sadv_open0 (a INT)");
    Exec(db.Admin(), "INSERT INTO index_sadv_open0 SELECT seq FROM seq_1_to_1000");
    CreateRangedTable(db.Admin(), "index_sadv_open1");
    CTempDir dir;
    ASSERT_TRUE(SaveOn(1, db.Name(), "before.sqb")) << TakeLastError();
    auto other = AdminConnection(db.Name());
    Exec(*other, "START TRANSACTION");
    Exec(*other, "INSERT INTO index_sadv_open1 VALUES (-1, 'open'), (10000000, 'open')");
    for (unsigned n : {1u, 3u}) {
        CTraceCapture trace;
        ASSERT_TRUE(SaveOn(n, db.Name(), "morkhal_recs.sqb")) << n << " connections: " << TakeLastError();
        EXPECT_TRUE(ReadFileBytes("morkhal_recs.sqb") == ReadFileBytes("before.sqb")) << n << " connections";
        // The lock wait that ran out was an answer, not a failure.
        EXPECT_EQ(trace.Text().find("Lock wait timeout"), std::string::npos) << trace.Text();
    }
    Exec(*other, "ROLLBACK");
}

// Waiting the whole lock wait for the moment of a table that a client keeps
// writing in an open transaction would hold the save, for each such table,
// as long as a lock holder may, and refuse other clients' table locks on it
// meanwhile: the table is left to one reader after a few seconds.
TEST(SaveAdversarial, OpenTransactionDelaysASplitTableBySecondsNotTheLockWait)
{
    CScratchDatabase db("tar_sadv_brief");
    CSaveSetting setting({16 << 10, 128 << 10}, 40);
    CreateRangedTable(db.Admin(), "index_sadv_brief");
    CTempDir dir;
    ASSERT_TRUE(SaveOn(1, db.Name(), "before.sqb")) << TakeLastError();
    auto other = AdminConnection(db.Name());
    Exec(*other, "START TRANSACTION");
    Exec(*other, "INSERT INTO index_sadv_brief VALUES (-1, 'open')");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SaveOn(3, db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(ReadFileBytes("morkhal_recs.sqb") == ReadFileBytes("before.sqb"));
    Exec(*other, "ROLLBACK");
}

// Holds the writer back at the start of the table, as a slow disk would,
// while the readers read on ahead.
class CSlowAtTable : public CProgressSink
{
public:
    explicit CSlowAtTable(std::string strTable) : m_strTable(std::move(strTable)) {}
    void OnSaveProgress(const std::string& strTable, int, int, std::int64_t) override
    {
        if (strTable == m_strTable && !std::exchange(m_bHeld, true))
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }

private:
    std::string m_strTable;
    bool m_bHeld = false;
};

// The one reader left with a table of many ranges, all of which its memory
// holds, finishes them far ahead of the writer: the ranges the others have
// not yet given up are its own already, and none is read a second time.
TEST(SaveAdversarial, TableReadAloneFarAheadOfTheWriterHoldsEachRowOnce)
{
    CScratchDatabase db("tar_sadv_ahead");
    // No wait for the table's moment: the open transaction keeps it from
    // the save, so one reader is left with the table at once.
    CSaveSetting setting({64 << 10, 8 << 20, 4 << 20, 256 << 10, 0}, 1);
    CreateRangedTable(db.Admin(), "index_sadv_ahead");
    ASSERT_GT(RangesOf(db.Admin(), "index_sadv_ahead"), 20u);
    CTempDir dir;
    ASSERT_TRUE(SaveOn(1, db.Name(), "before.sqb")) << TakeLastError();
    auto other = AdminConnection(db.Name());
    Exec(*other, "START TRANSACTION");
    Exec(*other, "INSERT INTO index_sadv_ahead VALUES (-1, 'open')");
    for (unsigned n : {2u, 3u}) {
        CSlowAtTable slow("index_sadv_ahead");
        bool ok = SaveOn(n, db.Name(), "morkhal_recs.sqb", &slow);
        ASSERT_TRUE(ok) << n << " connections: " << TakeLastError();
        EXPECT_TRUE(ReadFileBytes("morkhal_recs.sqb") == ReadFileBytes("before.sqb")) << n << " connections";
    }
    Exec(*other, "ROLLBACK");
}

// Connections of the save that wait for their turn sit idle meanwhile, for
// as long as the tables before take: here the one that holds the moment
// of the table read in ranges, while the table before it is locked by
// another client. A server that drops idle sessions (wait_timeout, here
// set by an option file's init-command) must not fail a save that one
// connection finishes.
TEST(SaveAdversarial, ConnectionWaitingForItsTurnOutlastsTheServersIdleTimeout)
{
    CScratchDatabase db("tar_sadv_idle");
    CSaveSetting setting({16 << 10, 128 << 10}, 60);
    for (const char* name : {"index_sadv_idle0", "index_sadv_idle1"}) {
        Exec(db.Admin(), std::string("CREATE TABLE ") + name + " (a INT)");
        Exec(db.Admin(), std::string("INSERT INTO ") + name + " SELECT seq FROM seq_1_to_1000");
    }
    CreateRangedTable(db.Admin(), "index_sadv_idle2");
    auto locker = AdminConnection(db.Name());
    CTempDir dir;
    for (unsigned n : {1u, 2u}) {
        Exec(*locker, "LOCK TABLES index_sadv_idle0 WRITE");
        std::jthread unlock([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            Exec(*locker, "UNLOCK TABLES");
        });
        CSessionInitCommand idle("SET SESSION wait_timeout = 1");
        EXPECT_TRUE(SaveOn(n, db.Name(), "morkhal_recs.sqb")) << n << " connections: " << TakeLastError();
    }
}

// An account that may hold one connection only gets no further ones: the
// save reads on the one it has and writes the script one connection
// writes, rather than failing for want of a connection.
TEST(SaveAdversarial, AccountLimitedToOneConnectionStillSaves)
{
    CScratchDatabase db("tar_sadv_one");
    CSaveSetting setting({16 << 10, 128 << 10}, 60);
    CreateRangedTable(db.Admin(), "index_sadv_one01");
    Exec(db.Admin(), "CREATE TABLE index_sadv_one02 (a INT)");
    Exec(db.Admin(), "CREATE USER IF NOT EXISTS 'tolmarin_sadv_one'@'%' WITH MAX_USER_CONNECTIONS 1");
    Exec(db.Admin(), "GRANT SELECT ON `tar_sadv_one`.* TO 'tolmarin_sadv_one'@'%'");
    CTempDir dir;
    ASSERT_TRUE(SaveOn(1, db.Name(), "one.sqb")) << TakeLastError();

    GetConnectionSettings().user = "tolmarin_sadv_one";
    bool ok = SaveOn(3, db.Name(), "limited.sqb");
    UseTestServer();
    std::string reason = TakeLastError();
    Exec(db.Admin(), "DROP USER 'tolmarin_sadv_one'@'%'");
    ASSERT_TRUE(ok) << reason;
    EXPECT_TRUE(ReadFileBytes("limited.sqb") == ReadFileBytes("one.sqb"));
}

namespace {

// Cancels after nReports progress reports (a table begun, a line written).
class CCancelAfter : public CProgressSink
{
public:
    explicit CCancelAfter(int nReports) : m_nReports(nReports) {}
    void OnSaveProgress(const std::string&, int, int, std::int64_t) override { --m_nReports; }
    bool IsCancelled() override { return m_nReports <= 0; }

private:
    int m_nReports;
};

}  // namespace

// A save cancelled while further connections read ahead ends as cancelled,
// keeps the previous script and leaves nothing beside it.
TEST(SaveAdversarial, CancelWhileRangesAreReadAheadKeepsThePreviousScript)
{
    CScratchDatabase db("tar_sadv_cancel");
    CSaveSetting setting({64 << 10, 64 << 10}, 60);
    for (const char* name : {"index_sadv_canc0", "index_sadv_canc1"}) {
        Exec(db.Admin(), std::string("CREATE TABLE ") + name + " (id INT NOT NULL PRIMARY KEY, v VARCHAR(200))");
        Exec(db.Admin(), std::string("INSERT INTO ") + name + " SELECT seq, REPEAT('c', 150) FROM seq_1_to_40000");
        Exec(db.Admin(), std::string("ANALYZE TABLE ") + name);
    }
    CTempDir dir;
    const std::string previous = "DROP TABLE IF EXISTS `index_0123456789`;\r\n";
    WriteFileBytes("morkhal_recs.sqb", previous);
    for (unsigned n : {1u, 4u}) {
        for (int nReports : {1, 3}) {
            CCancelAfter cancel(nReports);
            bool ok = SaveOn(n, db.Name(), "morkhal_recs.sqb", &cancel);
            EXPECT_FALSE(ok);
            EXPECT_EQ(TakeLastError(), "Сохранение отменено") << n << " connections";
            EXPECT_EQ(ReadFileBytes("morkhal_recs.sqb"), previous);
            EXPECT_EQ(ListDirectory(dir.Path()), "morkhal_recs.sqb\n");
        }
    }
}

// A save cancelled while one reader reads the ranges of a table alone, its
// moment kept from the save by a client's open transaction, ends as
// cancelled and keeps the previous script.
TEST(SaveAdversarial, CancelWhileOneReaderReadsATableAloneKeepsThePreviousScript)
{
    CScratchDatabase db("tar_sadv_alone");
    CSaveSetting setting({16 << 10, 128 << 10}, 1);
    CreateRangedTable(db.Admin(), "index_sadv_alone");
    auto other = AdminConnection(db.Name());
    Exec(*other, "START TRANSACTION");
    Exec(*other, "INSERT INTO index_sadv_alone VALUES (-1, 'open')");
    CTempDir dir;
    const std::string previous = "DROP TABLE IF EXISTS `index_0123456789`;\r\n";
    WriteFileBytes("morkhal_recs.sqb", previous);
    // Cancelled after the table's first INSERT line, of about half its rows.
    CCancelAfter cancel(2);
    bool ok = SaveOn(3, db.Name(), "morkhal_recs.sqb", &cancel);
    Exec(*other, "ROLLBACK");
    EXPECT_FALSE(ok);
    EXPECT_EQ(TakeLastError(), "Сохранение отменено");
    EXPECT_EQ(ReadFileBytes("morkhal_recs.sqb"), previous);
    EXPECT_EQ(ListDirectory(dir.Path()), "morkhal_recs.sqb\n");
}

// An option file's init-command, or the server's global setting, may limit
// the rows a SELECT returns (sql_select_limit); the save still holds every
// row, on one connection and on several.
TEST(SaveAdversarial, SessionRowLimitOfAnInitCommandLosesNoRows)
{
    CScratchDatabase db("tar_sadv_limit");
    CSaveSetting setting({16 << 10, 128 << 10}, 60);
    CreateRangedTable(db.Admin(), "index_sadv_limit");
    CTempDir dir;
    CSessionInitCommand limit("SET SESSION sql_select_limit = 100");
    for (unsigned n : {1u, 3u}) {
        ASSERT_TRUE(SaveOn(n, db.Name(), "morkhal_recs.sqb")) << TakeLastError();
        std::string script = ReadFileBytes("morkhal_recs.sqb");
        EXPECT_EQ(CountOf(script, "'" + std::string(90, 'r') + "'"), 20000u) << n << " connections";
        EXPECT_NE(script.find("HAVING COUNT(*) <> 20000;"), std::string::npos) << n << " connections";
    }
}
