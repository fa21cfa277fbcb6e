#include "archive/backup.h"
#include "archive/lasterror.h"
#include "platform/fileexception.h"
#include "platform/textinputfile.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kGoodScript = "DROP TABLE IF EXISTS `index_0123456789`;\r\n";

// The previous script is there byte for byte, and nothing beside it.
void ExpectPreviousScriptKept(const CTempDir& dir)
{
    EXPECT_EQ(ReadFileBytes("morkhal_recs.sqb"), kGoodScript);
    EXPECT_EQ(ListDirectory(dir.Path()), "morkhal_recs.sqb\n");
}

}  // namespace

TEST(BackupFaults, UncreatableOrLockedFileIsReportedAndTouchesNothing)
{
    CScratchDatabase db("tar_faults_file");
    CTempDir dir;
    EXPECT_FALSE(BackupArchiveIndex(db.Name(), "missing/morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Не удалось создать файл");

    WriteFileBytes("morkhal_recs.sqb", kGoodScript);
    CTextInputFile otherTolmarin;
    ASSERT_TRUE(otherTolmarin.Open("morkhal_recs.sqb"));
    EXPECT_FALSE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Не удалось создать файл");
    EXPECT_EQ(ReadFileBytes("morkhal_recs.sqb"), kGoodScript);
}

TEST(BackupFaults, RefusedConnectionKeepsThePreviousScript)
{
    UseTestServer();
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", kGoodScript);
    EXPECT_FALSE(BackupArchiveIndex("tar_no_such_database", "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Нет соединения с базой данных");
    ExpectPreviousScriptKept(dir);
}

TEST(BackupFaults, FailingTableEndsTheSaveAndKeepsThePreviousScript)
{
    CScratchDatabase db("tar_faults_table");
    Exec(db.Admin(), "CREATE TABLE base (a INT)");
    Exec(db.Admin(), "CREATE TABLE index_aaaaaaaaaa (a INT)");
    Exec(db.Admin(), "INSERT INTO index_aaaaaaaaaa VALUES (1)");
    // Listed by SHOW TABLES, but every read of it fails.
    Exec(db.Admin(), "CREATE VIEW index_brokenview AS SELECT a FROM base");
    Exec(db.Admin(), "DROP TABLE base");

    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", kGoodScript);
    EXPECT_FALSE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    std::string reason = TakeLastError();
    EXPECT_EQ(reason.rfind("Не удалось сохранить таблицу `index_brokenview`: ", 0), 0u) << reason;
    EXPECT_NE(reason.find("index_brokenview"), reason.rfind("index_brokenview")) << "the server's own text follows: " << reason;
    ExpectPreviousScriptKept(dir);
}

TEST(BackupFaults, FailedWriteRaisesTheFileErrorAndKeepsThePreviousScript)
{
    CScratchDatabase db("tar_faults_write");
    Exec(db.Admin(), "CREATE TABLE index_big0000001 (v VARCHAR(1000))");
    Exec(db.Admin(), "INSERT INTO index_big0000001 SELECT REPEAT('x', 1000) FROM seq_1_to_3000");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", kGoodScript);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file-size limit makes the first large write fail with EFBIG.
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            BackupArchiveIndex(db.Name(), "morkhal_recs.sqb");
            ::_exit(1);
        } catch (const CFileException& error) {
            ::_exit(error.GetFileName() == "morkhal_recs.sqb" && error.GetErrno() == EFBIG && g_strLastError.empty()
                        ? 3
                        : 2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "1: no error raised; 2: wrong error";
    ExpectPreviousScriptKept(dir);
}

TEST(BackupFaults, WrittenScriptLoadsThroughQueryAndGivesTheSameRows)
{
    CScratchDatabase db("tar_faults_load");
    Exec(db.Admin(), "CREATE TABLE index_load000001 (id INT NOT NULL PRIMARY KEY, v VARBINARY(20), "
                     "p VARCHAR(40), b BIT(5))");
    Exec(db.Admin(), R"(INSERT INTO index_load000001 VALUES (1, 0x00FF0D0A1A27, 'c:\\data\\a1', b'10101'), )"
                     R"((2, '', 'O''Neil', NULL), (3, NULL, 'tail\\', b'0'))");
    const std::string select = "SELECT * FROM index_load000001 ORDER BY id";
    auto before = QueryRows(db.Admin(), select);

    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    Exec(db.Admin(), "DROP TABLE index_load000001");
    CTextInputFile script;
    ASSERT_TRUE(script.Open("morkhal_recs.sqb"));
    std::string line;
    while (script.ReadLine(line)) {
        if (line.empty())
            continue;
        db.Admin().Query(line.c_str(), -1);
        ASSERT_EQ(db.Admin().GetError(), "") << line;
    }
    EXPECT_EQ(QueryRows(db.Admin(), select), before);
}

TEST(BackupFaults, ErrorInTheMiddleOfTheRowsFailsTheTable)
{
    CScratchDatabase db("tar_faults_stream");
    Exec(db.Admin(), "CREATE FUNCTION checked(n INT) RETURNS INT DETERMINISTIC BEGIN "
                     "IF n = 40000 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'disk read error'; END IF; "
                     "RETURN n; END");
    // The first rows reach the client before the server fails.
    Exec(db.Admin(), "CREATE VIEW index_streamfail AS SELECT checked(seq) AS n, REPEAT('v', 100) AS v "
                     "FROM seq_1_to_50000");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", kGoodScript);
    EXPECT_FALSE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Не удалось сохранить таблицу `index_streamfail`: disk read error");
    ExpectPreviousScriptKept(dir);
}
