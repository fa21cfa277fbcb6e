/*
 * Runs RestoreArchiveIndex on small scripts, most of them written by hand, and checks its result,
 * the reason left for TakeLastError and the rows the database then holds. A typical test makes a
 * scratch database and a temporary current directory, in which the relative script name is looked
 * up, writes the script, restores it and reads the table back over the admin connection.
 * Connection settings and the last error outlive a single call, so the test that spoils the
 * settings puts them back before it checks anything. A trace capture or a session command has to
 * exist before the restore starts, or it misses the restore's diagnostics or its connection.
 */
#include "archive/common/lasterror.h"
#include "archive/restore/restore.h"
#include "archive/restore/restoreplan.h"
#include "archive/save/backup.h"
#include "db/connectionsettings.h"
#include "platform/fileexception.h"
#include "platform/plainbytes.h"
#include "platform/replacingfile.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"
#include "tests/support/tracecapture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

namespace {

// Raw string literals below spell this name out, as nothing can be spliced into them; a change
// here has to be made there too.
const std::string kTable = "index_restore001";

// Ends every line with eol, the last one included, so a script whose last line has no line end
// must get that line appended by the caller.
std::string Script(const std::vector<std::string>& lines, const std::string& eol = "\r\n")
{
    std::string text;
    for (const auto& line : lines)
        text += line + eol;
    return text;
}

// The query has no ORDER BY: a test that expects several rows relies on the server returning them
// in the order they were inserted.
std::vector<std::vector<std::string>> Rows(CScratchDatabase& db)
{
    return QueryRows(db.Admin(), "SELECT * FROM " + kTable);
}

// One expected row in the form QueryRows returns: values in hex, SQL NULL as the bare word. A
// column holding the text NULL therefore cannot be expected through this helper.
std::vector<std::vector<std::string>> Row(std::initializer_list<std::string> values)
{
    std::vector<std::string> hex;
    for (const auto& v : values)
        hex.push_back(v == "NULL" ? v : Hex(v));
    return {hex};
}

}  // namespace

TEST(Restore, MissingScriptLeavesThePresentDatabaseUntouched)
{
    CScratchDatabase db("tar_restore_noscript");
    Exec(db.Admin(), "CREATE TABLE " + kTable + " (a INT)");
    Exec(db.Admin(), "INSERT INTO " + kTable + " VALUES (1)");
    CTempDir dir;
    EXPECT_FALSE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    // The reason gives the absolute path although the call passed a relative one, and ends in the
    // system's own text for the error.
    EXPECT_EQ(TakeLastError(), "Не удалось открыть файл " + (std::filesystem::current_path() / "morkhal_recs.sqb").string() +
                                   ": " + std::strerror(ENOENT));
    EXPECT_EQ(Rows(db), Row({"1"}));
}

TEST(Restore, MissingDatabaseIsCreatedEvenWhenTheScriptIsMissing)
{
    // The backtick checks that the name is quoted when the database is created. SQL written here
    // doubles it by hand, while the restore and DatabaseExists take the name as it is.
    const std::string name = "tar_restore_we`ird";
    auto admin = AdminConnection();
    // CScratchDatabase would not do, since the database has to be absent; one left by a run that
    // broke off is dropped first.
    Exec(*admin, "DROP DATABASE IF EXISTS `tar_restore_we``ird`");
    CTempDir dir;
    EXPECT_FALSE(RestoreArchiveIndex(name, "morkhal_recs.sqb"));
    // rfind with position 0 matches only at the very start, so this compares a prefix and leaves
    // the path and system text open.
    EXPECT_EQ(TakeLastError().rfind("Не удалось открыть файл ", 0), 0u);
    EXPECT_TRUE(DatabaseExists("tar_restore_we`ird"));
    EXPECT_TRUE(QueryRows(*admin, "SHOW TABLES FROM `tar_restore_we``ird`").empty());
    Exec(*admin, "DROP DATABASE `tar_restore_we``ird`");
}

TEST(Restore, UnreachableServerIsReported)
{
    UseTestServer();
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", Script({"DROP TABLE IF EXISTS `" + kTable + "`;"}));
    GetConnectionSettings().port = 1;  // nothing listens there
    bool ok = RestoreArchiveIndex("tar_restore_any", "morkhal_recs.sqb");
    // Restored before the first expectation, so that later tests reach the server again whatever
    // this one finds.
    UseTestServer();
    EXPECT_FALSE(ok);
    EXPECT_EQ(TakeLastError().rfind("Нет соединения с базой данных: Can't connect to server on '127.0.0.1'", 0), 0u);
}

// A file of zero bytes must not pass for a script of no commands that succeeded: it is refused
// with a reason of its own.
TEST(Restore, EmptyScriptIsRefusedAndChangesNothing)
{
    CScratchDatabase db("tar_restore_empty");
    Exec(db.Admin(), "CREATE TABLE " + kTable + " (a INT)");
    Exec(db.Admin(), "INSERT INTO " + kTable + " VALUES (1)");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", "");
    EXPECT_FALSE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(),
              "Файл не является скриптом: " + std::filesystem::current_path().string() + "/morkhal_recs.sqb: он пуст");
    EXPECT_EQ(Rows(db), Row({"1"}));
}

TEST(Restore, LineEndsOfEveryKindAndBackslashesComeBackAsWritten)
{
    // The INSERT line joins a raw literal, whose backslashes stand as typed, to an ordinary one,
    // whose \t is a real tab byte. In 'end\' the backslash is the last character of the value:
    // read as an escape, it would swallow the closing quote and spoil the rest of the line.
    const std::vector<std::string> lines = {
        "DROP TABLE IF EXISTS `" + kTable + "`;",
        "CREATE TABLE `" + kTable + "` (`p` varchar(40) DEFAULT NULL);",
        "LOCK TABLES `" + kTable + "` WRITE;",
        R"(INSERT INTO `index_restore001` VALUES ('c:\data\a1'),('end\'),('O''Neil'),)" "('tab\tx');",
        "UNLOCK TABLES;",
        "",
        "",
    };
    const auto expected = std::vector<std::vector<std::string>>{
        {Hex(R"(c:\data\a1)")}, {Hex(R"(end\)")}, {Hex("O'Neil")}, {Hex("tab\tx")}};
    // The third case keeps all five commands with their CR LF and adds a second UNLOCK TABLES with
    // no line end, so the unended line is a command of its own.
    struct
    {
        const char* name;
        std::string content;
    } cases[] = {
        {"CR LF", Script(lines)},
        {"LF only", Script(lines, "\n")},
        {"last line without LF", Script({lines[0], lines[1], lines[2], lines[3], lines[4]}).substr(0) + "UNLOCK TABLES;"},
    };
    for (const auto& c : cases) {
        CScratchDatabase db("tar_restore_eol");
        CTempDir dir;
        WriteFileBytes("morkhal_recs.sqb", c.content);
        CTraceCapture capture;
        EXPECT_TRUE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb")) << c.name << ": " << TakeLastError();
        // An empty trace shows that neither the blank lines nor the unended last line was sent as
        // a failing command.
        EXPECT_EQ(capture.Text(), "") << c.name;
        EXPECT_EQ(Rows(db), expected) << c.name;
    }
}

TEST(Restore, FailingLinesAreCountedWhileTheRestRuns)
{
    CScratchDatabase db("tar_restore_bad");
    CTempDir dir;
    std::string zeroByteLine = "INSERT INTO `" + kTable + "` VALUES (2)";
    // Appended as a character, because a string literal converted to std::string would stop at the
    // zero byte. The SELECT below passes its length, 13, for the same reason.
    zeroByteLine += '\0';
    zeroByteLine += ";";
    WriteFileBytes("morkhal_recs.sqb",
                   Script({"DROP TABLE IF EXISTS `" + kTable + "`;", "CREATE TABLE `" + kTable + "` (`a` int(11) "
                           "DEFAULT NULL);", "LOCK TABLES `" + kTable + "` WRITE;", "", "this is not SQL;",
                           "INSERT INTO `" + kTable + "` VALUES (1);", zeroByteLine,
                           std::string("SELECT 'a\0b';", 13), "INSERT INTO `" + kTable + "` VALUES (3);",
                           "INSERT INTO `" + kTable + "` VALUES (4, 5);", "UNLOCK TABLES;"}));
    CTraceCapture capture;
    EXPECT_FALSE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    // The table was not there: the rows that loaded are.
    EXPECT_EQ(TakeLastError(), "Ошибок при выполнении команд: 4 из 10 (первая в строке 5: команда не допускается в "
                               "скрипте); таблицы, которых не было, восстановлены не полностью: `" + kTable + "`");
    // One diagnostic line per failed statement; the zero byte one names it,
    // the server's refusal is its own.
    EXPECT_EQ(std::count(capture.Text().begin(), capture.Text().end(), '\n'), 4) << capture.Text();
    EXPECT_NE(capture.Text().find("Column count doesn't match"), std::string::npos);
    EXPECT_NE(capture.Text().find("MySQL Error: команда не допускается в скрипте: нулевой байт в строке\n"),
              std::string::npos);
    // Row 3 stands after three failed lines, so a failure does not stop the lines behind it.
    EXPECT_EQ(Rows(db), (std::vector<std::vector<std::string>>{{Hex("1")}, {Hex("3")}}));
}

TEST(Restore, LongLineRunsAsOneStatement)
{
    CScratchDatabase db("tar_restore_long");
    std::string insert = "INSERT INTO `" + kTable + "` VALUES ";
    // Each row is 999 bytes, 995 of them the value, plus a comma from the second row on: 599 *
    // 1000 + 999 = 599,999 bytes before the statement's head and semicolon. The value still fits
    // varchar(1000).
    for (int i = 0; i < 600; ++i)
        insert += std::string(i ? "," : "") + "('" + std::string(995, static_cast<char>('a' + i % 26)) + "')";
    insert += ";";
    // Guards the premise: with a shorter line the test would pass without trying a long one.
    ASSERT_GT(insert.size(), 500000u);
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", Script({"DROP TABLE IF EXISTS `" + kTable + "`;", "CREATE TABLE `" + kTable +
                                                   "` (`v` varchar(1000));", "LOCK TABLES `" + kTable + "` WRITE;",
                                               insert, "UNLOCK TABLES;"}));
    EXPECT_TRUE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT COUNT(*) FROM " + kTable), Row({"600"}));
}

TEST(Restore, BackslashesStaySingleOnAServerWithoutBackslashEscapes)
{
    CScratchDatabase db("tar_restore_nbe");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb",
                   Script({"DROP TABLE IF EXISTS `" + kTable + "`;", "CREATE TABLE `" + kTable + "` (`p` varchar(40));",
                           "LOCK TABLES `" + kTable + "` WRITE;",
                           R"(INSERT INTO `index_restore001` VALUES ('c:\data\a1');)", "UNLOCK TABLES;"}));
    // In this mode the server takes a backslash as an ordinary character, so one doubled on the
    // way would be stored as two. The command must be set before the restore opens its connection.
    CSessionInitCommand hostile("SET SESSION sql_mode='NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES'");
    EXPECT_TRUE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    EXPECT_EQ(Rows(db), Row({R"(c:\data\a1)"}));
}

TEST(Restore, ScriptHeldByAnotherTolmarinCannotBeOpened)
{
    CScratchDatabase db("tar_restore_locked");
    CTempDir dir;
    WriteFileBytes("morkhal_recs.sqb", Script({"CREATE TABLE `" + kTable + "` (`a` int);"}));
    // Keeps the script open until the test ends. The holder is this same process, yet the restore
    // is refused as it would be for another one.
    CReplacingFile saving;
    ASSERT_TRUE(saving.Open("morkhal_recs.sqb"));
    EXPECT_FALSE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    EXPECT_EQ(TakeLastError(), "Не удалось открыть файл " + (std::filesystem::current_path() / "morkhal_recs.sqb").string() +
                                   ": файл открыт другим процессом Tolmarin");
}

TEST(Restore, ReadFailureRaisesTheFileErrorAndSetsNoReason)
{
    CScratchDatabase db("tar_restore_readfail");
    CTempDir dir;
    // Opens, but every read fails.
    ::symlink("/proc/self/mem", "morkhal_recs.sqb");
    // A script that cannot be opened gives false and a reason; one that opens but cannot be read
    // throws instead and leaves the reason empty.
    EXPECT_THROW(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb"), CFileException);
    EXPECT_EQ(g_strLastError, "");
}

TEST(Restore, ScriptOfTheOlderPlainWriterStillRestores)
{
    CScratchDatabase db("tar_restore_old");
    CTempDir dir;
    // No session settings come before the DROP line and no closing line with a table count follows
    // the block, and the script must still be taken as whole. In the path, \0001 would become a
    // zero byte if backslashes were read as escapes.
    WriteFileBytes("morkhal_recs.sqb",
                   Script({"DROP TABLE IF EXISTS `index_oldformat1`;",
                           "CREATE TABLE `index_oldformat1` (`id` int(11) NOT NULL DEFAULT '0', `cam` int(11) DEFAULT "
                           "'0', `path` varchar(100) DEFAULT NULL, `begin` datetime DEFAULT NULL);",
                           "LOCK TABLES `index_oldformat1` WRITE;",
                           R"(INSERT INTO `index_oldformat1` VALUES (1, 3, 'd:\arc\cam3\0001.rec', '2019-05-01 10:00:00'),(2, 0, 'it''s', NULL);)",
                           "UNLOCK TABLES;", "", ""}));
    EXPECT_TRUE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT * FROM index_oldformat1"),
              (std::vector<std::vector<std::string>>{
                  {Hex("1"), Hex("3"), Hex(R"(d:\arc\cam3\0001.rec)"), Hex("2019-05-01 10:00:00")},
                  {Hex("2"), Hex("0"), Hex("it's"), "NULL"}}));
    // The script quotes the default of an int column; the column must end up with a plain 0.
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                                        db.Name() + "' AND COLUMN_NAME = 'cam'"),
              Row({"0"}));
}

// A server that ends connections idle for a second does not end the
// restore's while it reads a script that takes longer than that to read.
TEST(Restore, ServersShortIdleLimitDoesNotEndTheConnectionWhileTheScriptIsRead)
{
    CScratchDatabase db("tar_restore_idle");
    Exec(db.Admin(), "CREATE TABLE " + kTable + " (a INT PRIMARY KEY)");
    Exec(db.Admin(), "INSERT INTO " + kTable + " VALUES (1)");
    CTempDir dir;
    ASSERT_TRUE(BackupArchiveIndex(db.Name(), "morkhal_recs.sqb")) << TakeLastError();
    const std::string script = ReadFileBytes("morkhal_recs.sqb");
    // The offset just past the CR LF that ends the first INSERT line, so that the long line goes
    // in between two whole lines.
    const std::size_t nRowsEnd = script.find("\r\n", script.find("INSERT INTO")) + 2;
    // A line of zero bytes after the rows, a hole in the file: it takes no
    // disk, and damages the block, which then does not run, so that only
    // the script's reading takes long.
    auto writeWithLine = [&](std::uintmax_t nBytes) {
        WriteFileBytes("morkhal_recs.sqb", script.substr(0, nRowsEnd));
        std::filesystem::resize_file("morkhal_recs.sqb", nRowsEnd + nBytes);
        // Opened for appending, since a plain ofstream would empty the file. The temporary closes
        // at the end of the statement, which puts the bytes in the file before anyone reads it.
        std::ofstream("morkhal_recs.sqb", std::ios::binary | std::ios::app) << "\r\n" << script.substr(nRowsEnd);
    };
    // Made long enough to take twice the idle limit to read, on any machine.
    constexpr std::uintmax_t kProbeBytes = 256 << 20;
    writeWithLine(kProbeBytes);
    const int fd = ::open("morkhal_recs.sqb", O_RDONLY | O_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    // Times the planning alone, the part during which the restore's connection would sit idle.
    PlanRestore(CPlainBytes(fd, "morkhal_recs.sqb"));
    const std::chrono::duration<double> probe = std::chrono::steady_clock::now() - start;
    ::close(fd);
    // Scales the line by how often the probe fits into two seconds, rounded up: a probe of 0.3 s
    // gives 2 / 0.3 = 6.7, so 7 times 256 MiB. A probe slower than two seconds gives 1, never 0.
    writeWithLine(kProbeBytes * static_cast<std::uintmax_t>(std::ceil(2.0 / probe.count())));

    CSessionInitCommand idle("SET SESSION wait_timeout = 1");
    EXPECT_FALSE(RestoreArchiveIndex(db.Name(), "morkhal_recs.sqb"));
    const std::string reason = TakeLastError();
    // The damaged block is the expected reason; a connection ended by the server during the
    // reading would have given another.
    EXPECT_EQ(reason.rfind("Скрипт неполон: блок таблицы `" + kTable + "` повреждён", 0), 0u) << reason;
    EXPECT_EQ(Rows(db), Row({"1"}));
}
