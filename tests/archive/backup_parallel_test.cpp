#include "archive/save/backup.h"
#include "archive/common/lasterror.h"
#include "db/connectionsettings.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace {

// Saves with at most nConnections connections; the setting goes back
// afterwards.
bool SaveOn(unsigned nConnections, const std::string& strDatabase, const std::string& strFile)
{
    unsigned previous = std::exchange(GetConnectionSettings().maxConnections, nConnections);
    bool ok = BackupArchiveIndex(strDatabase, strFile);
    GetConnectionSettings().maxConnections = previous;
    return ok;
}

}  // namespace

// Tables read on several connections at once give the script of one
// connection byte for byte: a table larger than a spool keeps in memory
// (last in order, so never read straight into the file), one without a
// key, an empty one and small ones, in the server's order.
TEST(BackupParallel, ScriptIsTheSameAsFromOneConnection)
{
    CScratchDatabase db("tar_bpar");
    Exec(db.Admin(), "CREATE TABLE index_bpar_zbig1 (id INT NOT NULL PRIMARY KEY, path VARCHAR(200), n BIGINT)");
    Exec(db.Admin(), "INSERT INTO index_bpar_zbig1 SELECT seq, CONCAT(REPEAT('c:\\\\rec\\\\', 8), seq, '''x'), "
                     "seq * 7919 FROM seq_1_to_80000");
    Exec(db.Admin(), "CREATE TABLE index_bpar_nokey (a INT, b TEXT)");
    Exec(db.Admin(), "INSERT INTO index_bpar_nokey SELECT seq % 17, REPEAT('b', seq % 50) FROM seq_1_to_5000");
    Exec(db.Admin(), "CREATE TABLE index_bpar_empty (a INT NOT NULL AUTO_INCREMENT PRIMARY KEY)");
    Exec(db.Admin(), "CREATE TABLE index_bpar_small (a INT)");
    Exec(db.Admin(), "INSERT INTO index_bpar_small VALUES (1), (NULL), (3)");
    Exec(db.Admin(), "CREATE TABLE index_bpar_smal2 (a DATETIME)");
    Exec(db.Admin(), "INSERT INTO index_bpar_smal2 VALUES ('2026-12-20 08:00:00')");
    CTempDir dir;

    ASSERT_TRUE(SaveOn(1, db.Name(), "one.sqb")) << TakeLastError();
    const std::string one = ReadFileBytes("one.sqb");
    ASSERT_GT(one.size(), 6u << 20) << "the last, large table must not fit a spool's memory";
    for (unsigned n : {2u, 3u, 5u}) {
        ASSERT_TRUE(SaveOn(n, db.Name(), "many.sqb")) << TakeLastError();
        EXPECT_TRUE(ReadFileBytes("many.sqb") == one) << n << " connections wrote another script";
    }
    EXPECT_EQ(ListDirectory(dir.Path()), "many.sqb\none.sqb\n");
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

    unsigned previousWait = std::exchange(GetConnectionSettings().lockWaitSeconds, 1u);
    bool ok = SaveOn(3, db.Name(), "morkhal_recs.sqb");
    GetConnectionSettings().lockWaitSeconds = previousWait;
    Exec(*other, "UNLOCK TABLES");

    EXPECT_FALSE(ok);
    EXPECT_EQ(TakeLastError(),
              "Не удалось сохранить таблицу `index_bpar_fail3`: Lock wait timeout exceeded; try restarting transaction");
    EXPECT_EQ(ReadFileBytes("morkhal_recs.sqb"), previous);
    EXPECT_EQ(ListDirectory(dir.Path()), "morkhal_recs.sqb\n");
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
