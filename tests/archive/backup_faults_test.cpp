/*
 * Drives archive saves into failure against a live test server and checks what is left behind. The
 * usual path is a scratch database with one awkward table, a temp directory holding kGoodScript
 * under the target name, a call to BackupArchiveIndex, then a look at the error and at the
 * directory. Most failures come back as false with the text in TakeLastError, while a failed disk
 * write is raised as CFileException. Two tests also load a finished script again and compare rows.
 * The temp directory has to exist before any file is written, because the script names are
 * relative to it.
 */
#include "archive/save/backup.h"
#include "archive/save/readbackscript.h"
#include "archive/common/lasterror.h"
#include "archive/restore/restore.h"
#include "db/connectionsettings.h"
#include "platform/replacingfile.h"
#include "platform/fileexception.h"
#include "platform/uniquefd.h"
#include "platform/textinputfile.h"
#include "tests/support/settingguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Stands in for the script of an earlier save. A failed save must leave exactly these bytes,
// including the \r\n.
const std::string kGoodScript = "DROP TABLE IF EXISTS `index_0123456789`;\r\n";

// The previous script is there byte for byte, and nothing beside it.
void ExpectPreviousScriptKept(const CTempDir& dir)
{
    EXPECT_EQ(ReadFileBytes("morkhal_recs.sqb"), kGoodScript);
    // The whole listing is compared, so a leftover temporary file or an extra generation fails
    // here even when the script itself is intact.
    EXPECT_EQ(ListDirectory(dir.Path()), "morkhal_recs.sqb\n");
}

}  // namespace

TEST(BackupFaults, UncreatableOrLockedFileIsReportedAndTouchesNothing)
{
    CScratchDatabase db("tar_faults_file");
    CTempDir dir;
    // Read after CTempDir is made, since the errors give the absolute path although the save was
    // handed a relative one.
    const std::string here = std::filesystem::current_path().string();
    EXPECT_FALSE(BackupArchiveIndex(db.Name(), "missing/morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(),
              "Не удалось создать файл " + here + "/missing/morkhal_recs.sqb: " + std::strerror(ENOENT));

    WriteFileBytes("morkhal_recs.sqb", kGoodScript);
    // Stays open until the test ends. The save is refused while this reader has the file, although
    // both are in the same process.
    CTextInputFile otherTolmarin;
    ASSERT_TRUE(otherTolmarin.Open("morkhal_recs.sqb"));
    EXPECT_FALSE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Не удалось создать файл " + here + "/morkhal_recs.sqb: файл открыт другим процессом Tolmarin");
    EXPECT_EQ(ReadFileBytes("morkhal_recs.sqb"), kGoodScript);
}

TEST(BackupFaults, RefusedConnectionKeepsThePreviousScript)
{
    // No scratch database is created here because the name must be unknown to the server. The
    // refusal has to come from a server that was reached, hence its own "Unknown database" text.
    UseTestServer();
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", kGoodScript);
    EXPECT_FALSE(BackupArchiveIndex("tar_no_such_database", "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Нет соединения с базой данных: Unknown database 'tar_no_such_database'");
    ExpectPreviousScriptKept(dir);
}

TEST(BackupFaults, TableHeldLockedByAnotherClientEndsTheSaveWithinTheWait)
{
    CScratchDatabase db("tar_faults_locked");
    // This table stays unlocked, so the error must single out the second one.
    Exec(db.Admin(), "CREATE TABLE index_aaaaaaaaaa (a INT)");
    Exec(db.Admin(), "CREATE TABLE index_bbbbbbbbbb (a INT)");
    Exec(db.Admin(), "INSERT INTO index_bbbbbbbbbb VALUES (1)");
    // The lock needs a session of its own: it would not block the session that holds it.
    auto other = AdminConnection(db.Name());
    Exec(*other, "LOCK TABLES index_bbbbbbbbbb WRITE");

    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", kGoodScript);
    bool ok;
    std::chrono::steady_clock::duration waited;
    {
        // The one-second wait covers only the save. The results are declared outside the block so
        // that they outlive the guard.
        CSettingGuard lockWait(GetConnectionSettings().lockWaitSeconds, 1u);
        auto start = std::chrono::steady_clock::now();
        ok = BackupArchiveIndex(db.Name(), "morkhal_recs.sqb");
        waited = std::chrono::steady_clock::now() - start;
    }
    Exec(*other, "UNLOCK TABLES");

    EXPECT_FALSE(ok);
    EXPECT_EQ(TakeLastError(),
              "Не удалось сохранить таблицу `index_bbbbbbbbbb`: Lock wait timeout exceeded; try restarting transaction");
    // Far below the default wait: the save used its own.
    EXPECT_LT(waited, std::chrono::seconds(30));
    ExpectPreviousScriptKept(dir);
}

TEST(BackupFaults, DefinitionThatOneLineCannotCarryEndsTheSave)
{
    CScratchDatabase db("tar_faults_define");
    // The raw string hands the server a backslash and an n, which its literal syntax turns into a
    // real line feed inside the column comment.
    Exec(db.Admin(), R"(CREATE TABLE index_comment001 (a INT COMMENT 'two\nlines'))");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", kGoodScript);
    EXPECT_FALSE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Не удалось сохранить таблицу `index_comment001`: строка в определении содержит "
                               "перевод строки, нулевой байт или байты не в UTF-8");
    ExpectPreviousScriptKept(dir);
}

TEST(BackupFaults, RowsStayWithinTheServersPacketLimitAndALargerRowEndsTheSave)
{
    CScratchDatabase db("tar_faults_packet");
    auto limit = QueryRows(db.Admin(), "SELECT @@max_allowed_packet");
    ASSERT_EQ(limit.size(), 1u);
    // QueryRows gives values in hex, so the number is decoded first. All sizes below are derived
    // from it and follow the server's configuration.
    std::size_t nLimit = std::stoul(HexDecode(limit[0][0]));
    // Backslashes double on the way back: the first row leaves its line
    // open (under 900000 bytes), the second fits a packet only alone.
    Exec(db.Admin(), "CREATE TABLE index_packet0001 (id INT NOT NULL PRIMARY KEY, v LONGBLOB)");
    // With a limit of 16777216, the second value is 8387608 backslashes, or 16775216 bytes once
    // doubled. That leaves 2000 bytes for the rest of its statement, and no room for the first
    // row's 1600000.
    Exec(db.Admin(), "INSERT INTO index_packet0001 VALUES (1, REPEAT('\\\\', 800000)), (2, REPEAT('\\\\', " +
                         std::to_string(nLimit / 2 - 1000) + "))");
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    std::string script = ReadFileBytes("morkhal_recs.sqb");
    std::size_t nInserts = 0;
    // Steps from one \r\n to the next; end + 2 skips both bytes.
    for (std::size_t at = 0, end; (end = script.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string_view line(script.data() + at, end - at);
        if (!line.starts_with("INSERT"))
            continue;
        ++nInserts;
        // Counting each backslash once more gives the statement's length after doubling, which is
        // what has to fit the packet.
        EXPECT_LT(line.size() + static_cast<std::size_t>(std::count(line.begin(), line.end(), '\\')), nLimit);
    }
    // One INSERT for each row: the first line was closed early although it was still under 900000
    // bytes.
    EXPECT_EQ(nInserts, 2u);
    // Digests keep the comparison, and the output of a failed one, small for values of several
    // megabytes.
    auto before = QueryRows(db.Admin(), "SELECT id, MD5(v) FROM index_packet0001");
    ASSERT_TRUE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT id, MD5(v) FROM index_packet0001"), before);

    // Just too big even alone: with a limit of 16777216 this is 8388708 backslashes, 16777416
    // bytes doubled, already 200 over.
    std::size_t nRow = nLimit / 2 + 100;
    Exec(db.Admin(), "INSERT INTO index_packet0001 VALUES (3, REPEAT('\\\\', " + std::to_string(nRow) + "))");
    // The successful save above left a real script under this name, so the known bytes are put
    // back before the failing one.
    WriteFileBytes("morkhal_recs.sqb", kGoodScript);
    EXPECT_FALSE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    // The expected size is the statement with an empty value, 46 bytes, plus the doubled
    // backslashes.
    std::size_t nLine = std::string("INSERT INTO `index_packet0001` VALUES (3, '');").size() + 2 * nRow;
    EXPECT_EQ(TakeLastError(), "Не удалось сохранить таблицу `index_packet0001`: строка в " + std::to_string(nLine) +
                                   " байт больше max_allowed_packet сервера (" + std::to_string(nLimit) + " байт)");
    ExpectPreviousScriptKept(dir);
}

TEST(BackupFaults, DatabaseWithoutTablesFailsAndWritesNothing)
{
    // Left empty on purpose: finding no tables counts as a failure, not as an empty script to
    // write.
    CScratchDatabase db("tar_faults_nothing");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", kGoodScript);
    EXPECT_FALSE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Таблицы архива не найдены в базе данных `tar_faults_nothing`; прежний скрипт и его "
                               "поколения оставлены как были");
    ExpectPreviousScriptKept(dir);
}

// A disk that hands back other bytes than it was given: the save fails as it
// reads the script back, before the script takes its name.
TEST(BackupFaults, AScriptThatDoesNotReadBackAsWrittenFailsTheSave)
{
    CScratchDatabase db("tar_faults_readback");
    Exec(db.Admin(), "CREATE TABLE index_readback01 (id INT PRIMARY KEY, v VARCHAR(20))");
    Exec(db.Admin(), "INSERT INTO index_readback01 VALUES (1, 'zzzz'), (2, 'yyyy')");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", kGoodScript);
    const std::string path = std::filesystem::current_path().string() + "/morkhal_recs.sqb";
    struct Case
    {
        const char* pszName;
        // Gets the script as written and a writable descriptor to the same file. An ASSERT inside
        // returns from the lambda only, so the save carries on.
        std::function<void(const std::string& strScript, int nFd)> damage;
        std::string strError;
    };
    // The line numbers here and in the second case depend on the script's layout; adding a header
    // line moves them.
    const std::string block = "блок таблицы `index_readback01`, строки 3–11: ";
    const std::vector<Case> cases{
        {"a byte of a value flipped",
         [](const std::string& strScript, int nFd) { ASSERT_EQ(::pwrite(nFd, "Z", 1, static_cast<off_t>(strScript.find("'zzzz'") + 1)), 1); },
         block + "контрольная сумма не сходится"},
        {"the end cut off",
         [](const std::string& strScript, int nFd) {
             // Three bytes is more than a closing \r\n, so the last line loses some of its text as
             // well.
             ASSERT_EQ(::ftruncate(nFd, static_cast<off_t>(strScript.size() - 3)), 0);
         },
         "строка 14: скрипт обрывается до строки конца"},
    };
    for (const Case& c : cases) {
        g_beforeReadBack = [&](int nFd) {
            // One pread into 64 KiB must take in the whole script, so the table has to stay small.
            // Reading at offset 0 leaves the descriptor's own position alone.
            std::string strScript(1 << 16, '\0');
            strScript.resize(static_cast<std::size_t>(::pread(nFd, strScript.data(), strScript.size(), 0)));
            // Opening through /proc gives a separate, writable handle on the same file, whatever
            // mode nFd was opened with and without knowing the file's current name.
            CUniqueFd writable(::open(("/proc/self/fd/" + std::to_string(nFd)).c_str(), O_WRONLY));
            c.damage(strScript, writable.Get());
        };
        EXPECT_FALSE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << c.pszName;
        EXPECT_EQ(TakeLastError(), "Скрипт " + path + " после записи прочитан не таким, каким записан (" +
                                       c.strError + "); прежний скрипт и его поколения оставлены как были")
            << c.pszName;
        ExpectPreviousScriptKept(dir);
    }
    // The hook is global and refers to locals of the loop, so it must be cleared before the next
    // save. That save then succeeds, which shows that the damage caused the failures.
    g_beforeReadBack = nullptr;
    EXPECT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
}

TEST(BackupFaults, FailedWriteRaisesTheFileErrorAndKeepsThePreviousScript)
{
    CScratchDatabase db("tar_faults_write");
    Exec(db.Admin(), "CREATE TABLE index_big0000001 (v VARCHAR(1000))");
    // About 3000000 bytes of values, far beyond the 64 KiB limit set below. The seq_ table is
    // MariaDB's sequence engine.
    Exec(db.Admin(), "INSERT INTO index_big0000001 SELECT REPEAT('x', 1000) FROM seq_1_to_3000");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", kGoodScript);

    // The size limit and the ignored signal apply to a whole process, so they are confined to a
    // child. It leaves through _exit, which skips destructors and so keeps it from cleaning up the
    // parent's database and directory.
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
    // A child killed by a signal has no exit code and is caught here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "1: no error raised; 2: wrong error";
    ExpectPreviousScriptKept(dir);
}

TEST(BackupFaults, WrittenScriptLoadsThroughQueryAndGivesTheSameRows)
{
    CScratchDatabase db("tar_faults_load");
    Exec(db.Admin(), "CREATE TABLE index_load000001 (id INT NOT NULL PRIMARY KEY, v VARBINARY(20), "
                     "p VARCHAR(40), b BIT(5))");
    // Awkward values for a text script: a zero byte, line ends and a quote in binary data, an
    // empty string beside NULL, and a backslash right before the closing quote.
    Exec(db.Admin(), R"(INSERT INTO index_load000001 VALUES (1, 0x00FF0D0A1A27, 'c:\\data\\a1', b'10101'), )"
                     R"((2, '', 'O''Neil', NULL), (3, NULL, 'tail\\', b'0'))");
    const std::string select = "SELECT * FROM index_load000001 ORDER BY id";
    auto before = QueryRows(db.Admin(), select);

    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    // With the table gone, the rows compared at the end can only come from the script.
    Exec(db.Admin(), "DROP TABLE index_load000001");
    CTextInputFile script;
    ASSERT_TRUE(script.Open("morkhal_recs.sqb"));
    std::string line;
    while (script.ReadLine(line)) {
        // The server answers an empty statement with an error, so blank lines are not sent.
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
    // MyISAM keeps the rows in a plain .MYD file, which can be cut from outside.
    Exec(db.Admin(), "CREATE TABLE index_streamfail (n INT, v VARCHAR(100)) ENGINE=MyISAM");
    Exec(db.Admin(), "INSERT INTO index_streamfail SELECT seq, REPEAT('v', 100) FROM seq_1_to_50000");
    // Makes the server close the table, so that the save opens the shortened file afresh.
    Exec(db.Admin(), "FLUSH TABLES index_streamfail");
    // A data file cut short: the first rows reach the client before the
    // server finds the rest missing.
    std::string file = HexDecode(QueryRows(db.Admin(), "SELECT @@datadir")[0][0]) + db.Name() + "/index_streamfail.MYD";
    // The rows take over 5000000 bytes, so fewer than 20000 of the 50000 remain. The test must run
    // on the server's machine with write access to its data directory.
    ASSERT_EQ(::truncate(file.c_str(), 2000000), 0) << file;

    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", kGoodScript);
    EXPECT_FALSE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    std::string reason = TakeLastError();
    // rfind from position 0 is a test for the prefix; the text after it is the server's and is
    // only searched for one word.
    EXPECT_EQ(reason.rfind("Не удалось сохранить таблицу `index_streamfail`: ", 0), 0u) << reason;
    EXPECT_NE(reason.find("crashed"), std::string::npos) << "the server's own text follows: " << reason;
    ExpectPreviousScriptKept(dir);
}
