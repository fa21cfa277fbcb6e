/*
 * Runs the built program as a child process, without a display unless a test supplies the
 * offscreen platform, and judges it from outside by exit status, output streams, the files in its
 * directory and the rows on a test server. The fixture writes the option file, prepares the
 * environment and starts the process. A test sets the fixture's members before the run, since they
 * are read at the start. Most tests fill a scratch database over an admin connection, run a save
 * or restore, then query the server or read the script. Some hold a table lock or send signals to
 * catch a command midway.
 */
#include "tests/app/dialogdriver.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"
#include "tests/support/zstdbytes.h"

#include <QProcess>
#include <algorithm>
#include <QProcessEnvironment>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tests that need a database give this one name both to the scratch database and to the
// program's --database, so runs against the same server at the same time would meet in it.
constexpr const char* kDatabase = "tolmarin_cli";

// What one finished run left behind. nExitCode is -1 when the process did not end by a normal
// exit, so a crash cannot pass for an expected 0, 1 or 2.
struct ProcessRun
{
    // A text stays empty when its stream was sent to a file through m_strOutFile or m_strErrFile;
    // such tests read the file instead.
    int nExitCode;
    std::string strOut;
    std::string strErr;
};

// The program as a child process with no display at all, in the test's
// directory, reading only an option file of the test's own.
class CommandLineTest : public ::testing::Test
{
protected:
    // A missing variable is a fatal failure inside UsePort, and googletest then skips the test's
    // body. That lets the bodies use the same getenv result without testing it for null.
    void SetUp() override { UsePort(std::getenv("TOLMARIN_TEST_PORT")); }

    // The port the option file names: the test server's unless told.
    void UsePort(const char* pszPort)
    {
        // Must come before the next line, as building a std::string from a null pointer is
        // undefined. The assertion returns from this function only, not from its caller.
        ASSERT_NE(pszPort, nullptr) << "run the tests through scripts/test, which starts their server";
        // The address is numeric because the client library takes the name localhost to mean the
        // Unix socket, and the port would then not count.
        UseOptions(std::string("[client]\nhost=127.0.0.1\nport=") + pszPort + "\nuser=root\npassword=\n");
    }

    // The whole option file; it must name the test server, by its TCP port or
    // its socket.
    void UseOptions(const std::string& strOptions)
    {
        // Rewritten at the same path, so a test may change options between runs; a process started
        // later gets the new ones through the same --defaults-file argument.
        WriteFileBytes(m_optionFile, strOptions);
        // A home of the test's own whose option file names another server:
        // only the file the command line names may count.
        WriteFileBytes(m_home.File(".my.cnf"), "[client]\nport=1\nuser=tolmarin_hostile\n");
    }

    // The usual way to run a command: start it, wait for its end and collect both streams. Tests
    // that must act while the command runs use StartTolmarin with a QProcess of their own.
    ProcessRun Tolmarin(const QStringList& args) { return Bare(WithOptionFile(args)); }
    // Runs on while the test goes on.
    void StartTolmarin(QProcess& process, const QStringList& args) { Start(process, WithOptionFile(args)); }

    // The file, emptied, stands for the service's journal stream.
    void UseJournal(const std::string& strFile)
    {
        // The file has to exist before stat can give its numbers. The caller must also name the
        // same file in m_strOutFile or m_strErrFile, otherwise the variable describes a stream the
        // program does not have.
        WriteFileBytes(strFile, "");
        struct stat st {};
        ASSERT_EQ(::stat(strFile.c_str(), &st), 0);
        // systemd's form of the variable is the device number, a colon and the inode number, both
        // decimal. QProcess truncates the file when it opens it for the child, which leaves the
        // inode, and so the match, as it was.
        m_extraEnvironment.insert("JOURNAL_STREAM", QString::fromStdString(std::to_string(st.st_dev) + ":" +
                                                                           std::to_string(st.st_ino)));
    }

    // The list is taken by value, so the caller's own arguments stay as they were and can still be
    // used in failure messages. The option goes in front of the command's arguments.
    QStringList WithOptionFile(QStringList args) const
    {
        args.prepend(QString::fromStdString("--defaults-file=" + m_optionFile));
        return args;
    }

    // Passes the arguments exactly as given, with no option file, for runs that should end before
    // a server matters. The wait is bounded at 120000 ms, so a hung program fails the test instead
    // of blocking the whole suite.
    ProcessRun Bare(const QStringList& args)
    {
        QProcess process;
        Start(process, args);
        EXPECT_TRUE(process.waitForFinished(120000));
        // QProcess gives a meaningful exit code only after a normal exit, hence the choice of -1
        // for the rest.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
    }

    // Applies the fixture's settings and starts the process without waiting. Whatever a test wants
    // to change (environment, redirections, shell commands) must be set before this call.
    void Start(QProcess& process, const QStringList& args)
    {
        // Built in three steps whose order matters: the inherited environment, then the removals
        // and fixed values, then the test's own additions.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The display variables would let a window open on the developer's screen; the other two
        // name directories where the client library looks for further option files.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "MYSQL_HOME", "MARIADB_HOME"})
            env.remove(name);
        // The system's reasons in the words the tests expect.
        env.insert("LC_ALL", "C.UTF-8");
        // Points the program at the home whose .my.cnf names port 1 and a foreign user, so reading
        // that file by mistake shows up as a failed connection.
        env.insert("HOME", QString::fromStdString(m_home.Path()));
        // Last, so that a test can bring back what was removed above: the window test sets
        // QT_QPA_PLATFORM to offscreen this way.
        env.insert(m_extraEnvironment);
        process.setProcessEnvironment(env);
        if (!m_strOutFile.empty())
            process.setStandardOutputFile(QString::fromStdString(m_strOutFile));
        if (!m_strErrFile.empty())
            process.setStandardErrorFile(QString::fromStdString(m_strErrFile));
        // Relative names given to --file, and the default script name, resolve here, which is why
        // tests look for the results in m_dir.
        process.setWorkingDirectory(QString::fromStdString(m_dir.Path()));
        // With setup commands, sh -c takes the argument after the command text as $0 and the rest
        // as $@. The quoted "$@" keeps each argument whole, spaces included. exec puts the program
        // in the shell's own process, so the process id, the exit status and the limits set before
        // it are the program's.
        if (m_strShellBefore.empty())
            process.start(TOLMARIN_EXECUTABLE, args);
        else
            process.start("/bin/sh", QStringList{"-c", QString::fromStdString(m_strShellBefore + "; exec \"$0\" \"$@\""),
                                                 TOLMARIN_EXECUTABLE} +
                                         args);
    }

    // Kept apart from m_dir: the option file and the journal files live here, so a listing of
    // m_dir shows the program's files and those a test placed there on purpose.
    CTempDir m_home;
    // The program's working directory. Tests compare its listing as a whole, which also reveals
    // temporary files left over.
    CTempDir m_dir;
    // Merged over the prepared environment at each start. Values stay for later runs in the same
    // test until they are overwritten.
    QProcessEnvironment m_extraEnvironment;
    // Standard output and standard error go there instead, when set.
    std::string m_strOutFile;
    std::string m_strErrFile;
    // Members are initialised in the order of declaration, so this must stay below m_home, whose
    // File it calls.
    std::string m_optionFile = m_home.File("test.cnf");
    // Shell commands that set up the program's process before it runs, when set.
    std::string m_strShellBefore;
};

}  // namespace

// Wrong arguments give exit status 2 and leave standard output empty; help and version give 0 and
// leave standard error empty. The runs get no option file, so they show that these answers do not
// depend on one.
TEST_F(CommandLineTest, UsageHelpAndVersionNeedNoServer)
{
    // The two texts are only the start of what is expected. An empty one means that the stream
    // must be empty altogether.
    struct Case
    {
        QStringList args;
        int nExitCode;
        std::string strOutStart;
        std::string strErrStart;
    };
    // The first line of the usage text is enough: it is expected both after several of the errors
    // and as the start of the help.
    const std::string usage = "Использование: Tolmarin [--save [--keep N] [--compress] | --restore]";
    // The numbers sit at the edges: 0 is just below the range of --keep and of --connections, and
    // 3x begins with a valid number but does not end with it. --keep appears both with a separate
    // value and with an equals sign.
    for (const Case& c : std::vector<Case>{
             {{"--bogus"}, 2, "", "Tolmarin: неизвестный аргумент --bogus\n" + usage},
             {{"--save", "--restore"}, 2, "", "Tolmarin: можно указать только одну команду"},
             {{"--save", "--file"}, 2, "", "Tolmarin: после --file нужно значение\n" + usage},
             {{"--database", "x"}, 2, "", "Tolmarin: --database и --file действуют только вместе"},
             {{"--save", "--keep", "0"}, 2, "", "Tolmarin: --keep: нужно число от 1 до 99\n" + usage},
             {{"--save", "--keep=3x"}, 2, "", "Tolmarin: --keep: нужно число от 1 до 99\n" + usage},
             {{"--restore", "--keep", "3"}, 2, "", "Tolmarin: --keep действует только вместе с --save\n" + usage},
             {{"--restore", "--compress"}, 2, "", "Tolmarin: --compress действует только вместе с --save\n" + usage},
             {{"--check", "--database", "x"}, 2, "", "Tolmarin: --check обходится без базы данных: --database не нужен\n" + usage},
             {{"--save", "--connections", "0"}, 2, "", "Tolmarin: --connections: нужно число от 1 до 64\n" + usage},
             {{"--help"}, 0, usage, ""},
             {{"--version"}, 0, "Tolmarin 1.0.0.1\n", ""},
         }) {
        ProcessRun run = Bare(c.args);
        std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(run.nExitCode, c.nExitCode) << what;
        // Cutting the output to the expected length makes this a test of the beginning, while a
        // failure still prints the two texts side by side.
        EXPECT_EQ(run.strOut.substr(0, c.strOutStart.size()), c.strOutStart) << what;
        EXPECT_EQ(run.strErr.substr(0, c.strErrStart.size()), c.strErrStart) << what;
        // The comparison above holds for whatever output when the expected start is empty, so
        // emptiness is compared separately.
        EXPECT_EQ(run.strOut.empty(), c.strOutStart.empty()) << what;
        EXPECT_EQ(run.strErr.empty(), c.strErrStart.empty()) << what;
    }
    // Looked at after the whole table, whose rows include several with --save: a refused command
    // line must not leave even an empty script.
    EXPECT_EQ(ListDirectory(m_dir.Path()), "") << "nothing written";
}

TEST_F(CommandLineTest, SaveThenRestoreReportSuccessOnStandardOutput)
{
    CScratchDatabase db(kDatabase);
    Exec(db.Admin(), "CREATE TABLE index_cam01_2024 (id INT NOT NULL, path VARCHAR(100))");
    // In the raw string the doubled backslashes reach the server, which reads each pair as one, so
    // the stored path is d:\arc\0001.rec. The second row carries a NULL through the round trip.
    Exec(db.Admin(), R"(INSERT INTO index_cam01_2024 VALUES (1, 'd:\\arc\\0001.rec'), (2, NULL))");

    // No --file here, so this also fixes the default script name, morkhal_recs.sqb in the working
    // directory.
    ProcessRun saved = Tolmarin({"--save", "--database", kDatabase});
    EXPECT_EQ(saved.nExitCode, 0) << saved.strErr;
    EXPECT_EQ(saved.strOut, "Сохранение прошло успешно\n");
    EXPECT_EQ(saved.strErr, "") << "no progress when standard error is not a terminal";
    std::string script = ReadFileBytes(m_dir.File("morkhal_recs.sqb"));
    // These doubled backslashes are C++ escapes: the script itself holds single ones, so a
    // backslash is saved as it is, not doubled.
    EXPECT_NE(script.find("INSERT INTO `index_cam01_2024` VALUES (1, 'd:\\arc\\0001.rec'),(2, NULL);"),
              std::string::npos)
        << script;

    // With the table gone, the rows found below can have come only from the script.
    Exec(db.Admin(), "DROP TABLE index_cam01_2024");
    ProcessRun restored = Tolmarin({"--restore", "--database=" + QString(kDatabase), "--file", "morkhal_recs.sqb"});
    EXPECT_EQ(restored.nExitCode, 0) << restored.strErr;
    EXPECT_EQ(restored.strOut, "Восстановление прошло успешно\n");
    EXPECT_EQ(restored.strErr, "");
    // QueryRows gives values in hex and a database NULL as the bare word, so a NULL cannot be
    // confused with a column holding the text NULL.
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT id, path FROM index_cam01_2024 ORDER BY id"),
              (std::vector<std::vector<std::string>>{{Hex("1"), Hex(R"(d:\arc\0001.rec)")}, {Hex("2"), "NULL"}}));
}

TEST_F(CommandLineTest, CompressWritesThePlainScriptInZstdFramesThatTheRestoreReads)
{
    CScratchDatabase db(kDatabase);
    Exec(db.Admin(), "CREATE TABLE index_cam01_2024 (id INT NOT NULL PRIMARY KEY, path VARCHAR(100))");
    Exec(db.Admin(), R"(INSERT INTO index_cam01_2024 VALUES (1, 'd:\\arc\\0001.rec'), (2, NULL))");
    // The same tables are saved twice, first plain and then compressed under the default name. The
    // plain file is the reference, so this first save must succeed before the comparison means
    // anything.
    ASSERT_EQ(Tolmarin({"--save", "--database", kDatabase, "--file", "plain.sqb"}).nExitCode, 0);
    ProcessRun saved = Tolmarin({"--save", "--compress", "--database", kDatabase});
    EXPECT_EQ(saved.nExitCode, 0) << saved.strErr;
    // Compared with == inside EXPECT_TRUE, so that a mismatch does not print two whole scripts.
    EXPECT_TRUE(ZstdDecompressed(ReadFileBytes(m_dir.File("morkhal_recs.sqb"))) ==
                ReadFileBytes(m_dir.File("plain.sqb")));

    // Read before the table is dropped; the restore is measured against this copy.
    const auto rows = QueryRows(db.Admin(), "SELECT * FROM index_cam01_2024");
    Exec(db.Admin(), "DROP TABLE index_cam01_2024");
    ProcessRun restored = Tolmarin({"--restore", "--database", kDatabase});
    EXPECT_EQ(restored.nExitCode, 0) << restored.strErr;
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT * FROM index_cam01_2024"), rows);
}

// A script checked with no server: each table, then the verdict, which names
// the first block whose proof fails.
TEST_F(CommandLineTest, CheckTellsAWholeScriptFromADamagedOneWithoutAServer)
{
    CScratchDatabase db(kDatabase);
    Exec(db.Admin(), "CREATE TABLE index_cam01_2024 (id INT NOT NULL PRIMARY KEY, path VARCHAR(100))");
    // The row 'aaaa' is the one changed later. Tables, columns and rows also fix the line numbers
    // and byte counts in the expected texts, so changing them means changing those numbers too.
    Exec(db.Admin(), "INSERT INTO index_cam01_2024 VALUES (1, 'aaaa'), (2, 'bbbb')");
    Exec(db.Admin(), "CREATE TABLE index_cam02_2024 (id INT NOT NULL PRIMARY KEY)");
    Exec(db.Admin(), "INSERT INTO index_cam02_2024 VALUES (7)");
    ASSERT_EQ(Tolmarin({"--save", "--database", kDatabase}).nExitCode, 0);
    const std::string script = ReadFileBytes(m_dir.File("morkhal_recs.sqb"));
    // Compressed by the program itself: frames compressed on threads in this
    // process, after it forked for the save, would be beyond what
    // ThreadSanitizer follows.
    ASSERT_EQ(Tolmarin({"--save", "--compress", "--database", kDatabase, "--file", "compressed.sqb"}).nExitCode, 0);
    const std::string compressed = ReadFileBytes(m_dir.File("compressed.sqb"));
    // One letter becomes a capital: 'aaaa' turns into 'Aaaa'. Length, line count and record count
    // stay the same, so only the checksum can tell.
    std::string flipped = script;
    flipped[flipped.find("'aaaa'") + 1] = 'A';
    // Made from the current script in two steps: the first statement is replaced by one that says
    // format 2, then the lines that carry the block proofs are taken out.
    std::string format2 = script;
    format2.replace(0, format2.find(";"), "DO 'tolmarin script', 2");
    for (std::size_t at; (at = format2.find("DO 'tolmarin block'")) != std::string::npos;)
        format2.erase(at, format2.find('\n', at) + 1 - at);
    // Must come after the saves above, which need the server. From here on a check that tried to
    // connect would fail.
    UsePort("1");  // nothing listens there

    // The command is given the relative name, but its messages carry the absolute path.
    const std::string file = m_dir.Path() + "/checked.sqb";
    // Stops just before the verdict on the checksum, so that the good case and the flipped one can
    // each add their own ending.
    const std::string sums = "`index_cam01_2024`: строки 3–13, 486 байт, записей 2, контрольная сумма ";
    const std::string whole = sums + "сходится, блок полон\n`index_cam02_2024`: строки 14–24, 432 байт, записей 1, "
                                     "контрольная сумма сходится, блок полон\n";
    struct Case
    {
        const char* pszName;
        std::string strScript;
        int nExitCode;
        std::string strOut;
        std::string strErr;
    };
    const std::vector<Case> cases{
        {"whole", script, 0, whole + "Скрипт " + file + " цел: таблиц 2\n", ""},
        {"whole, compressed", compressed, 0, whole + "Скрипт " + file + " цел: таблиц 2\n", ""},
        {"cut", script.substr(0, script.find("INSERT INTO `index_cam02_2024`") + 20), 1,
         whole.substr(0, whole.find('\n') + 1) + "`index_cam02_2024`: строки 14–18, 283 байт, число записей не указано, "
                                                  "контрольной суммы нет\n",
         "Скрипт " + file + " повреждён: блок таблицы `index_cam02_2024`, строки 14–18: блок не полон (нет числа "
                            "записей, UNLOCK TABLES или контрольной суммы, либо строка не на месте)\n"},
        {"a byte flipped", flipped, 1,
         sums + "не сходится, блок полон\n" + whole.substr(whole.find('\n') + 1),
         "Скрипт " + file + " повреждён: блок таблицы `index_cam01_2024`, строки 3–13: контрольная сумма не сходится\n"},
        {"an earlier format", format2, 0,
         "`index_cam01_2024`: строки 3–12, 444 байт, записей 2, контрольной суммы нет, блок полон\n"
         "`index_cam02_2024`: строки 13–22, 390 байт, записей 1, контрольной суммы нет, блок полон\n"
         "Скрипт " + file + " цел: таблиц 2; формат 2: контрольных сумм блоков в нём нет, проверены числа записей и "
                            "строка конца\n",
         ""},
        {"another tool's dump", "-- MariaDB dump 10.19\n/*!40101 SET NAMES utf8mb4 */;\n", 1, "",
         "Файл не является скриптом: " + file + ": строка 1 не строка скрипта (команда не допускается в скрипте)\n"},
    };
    // Each case overwrites the same file, so the path in the expected messages is the same
    // throughout.
    for (const Case& c : cases) {
        WriteFileBytes(m_dir.File("checked.sqb"), c.strScript);
        ProcessRun run = Tolmarin({"--check", "--file", "checked.sqb"});
        EXPECT_EQ(run.nExitCode, c.nExitCode) << c.pszName;
        EXPECT_EQ(run.strOut, c.strOut) << c.pszName;
        EXPECT_EQ(run.strErr, c.strErr) << c.pszName;
    }
}

// The database layer's diagnostics are for developers: standard error holds
// the outcome's lines and nothing else, unless they are asked for, and then
// the journal takes them at debug priority.
TEST_F(CommandLineTest, StandardErrorHoldsOnlyTheOutcome)
{
    CScratchDatabase db(kDatabase);
    Exec(db.Admin(), "CREATE TABLE index_cam01_2024 (id INT NOT NULL PRIMARY KEY)");
    ASSERT_EQ(Tolmarin({"--save", "--database", kDatabase}).nExitCode, 0);
    // The middle line is one a script may not hold. With valid lines around it, the restore is
    // refused for that line's sake, and the failure must still take just two lines.
    WriteFileBytes(m_dir.File("refused.sqb"), "DROP TABLE IF EXISTS `index_cam01_2024`;\r\nGRANT ALL ON *.* TO x;\r\n"
                                              "DROP TABLE IF EXISTS `index_cam02_2024`;\r\n");
    // A database that does not exist yet. The restore has to create it, and the server's complaint
    // about the unknown database on the way must not reach standard error.
    const std::string fresh = std::string(kDatabase) + "_new";
    struct Case
    {
        QStringList args;
        int nExitCode;
        std::string strErrStart;
    };
    for (const Case& c : std::vector<Case>{
             {{"--restore", "--database", QString::fromStdString(fresh)}, 0, ""},
             {{"--restore", "--file", "refused.sqb", "--database", kDatabase}, 1, "Ошибка восстановления данных:\n"},
         }) {
        ProcessRun run = Tolmarin(c.args);
        EXPECT_EQ(run.nExitCode, c.nExitCode) << run.strErr;
        // rfind with position 0 can match only at the beginning, so this asks whether the text
        // starts with the expected heading. An empty heading matches trivially, and the line count
        // below covers that case.
        EXPECT_EQ(run.strErr.rfind(c.strErrStart, 0), 0u) << run.strErr;
        // A failure is the heading plus one line of reason, two line ends; a success is silent.
        EXPECT_EQ(std::count(run.strErr.begin(), run.strErr.end(), '\n'), c.nExitCode ? 2 : 0) << run.strErr;
    }
    // Dropped here so that the run with debugging meets the missing database again, and once more
    // after that run to leave the server as it was.
    Exec(db.Admin(), "DROP DATABASE IF EXISTS " + fresh);

    // Asked for, the diagnostic of the database not there yet, at debug priority.
    m_strErrFile = m_home.File("journal");
    // The file just named for standard error must be the one whose numbers go into the
    // environment, otherwise the lines would come without priorities.
    UseJournal(m_strErrFile);
    m_extraEnvironment.insert("TOLMARIN_DEBUG", "1");
    EXPECT_EQ(Tolmarin({"--restore", "--database", QString::fromStdString(fresh)}).nExitCode, 0);
    Exec(db.Admin(), "DROP DATABASE IF EXISTS " + fresh);
    const std::string logged = ReadFileBytes(m_strErrFile);
    // <7> is the prefix for debug priority that systemd reads at the start of a line.
    EXPECT_EQ(logged.rfind("<7>MySQL Error: Unknown database", 0), 0u) << logged;
    // Steps from one line start to the next; the final line end puts the index at the text's size
    // and ends the loop. So a message of several lines must carry the prefix on each of them.
    for (std::size_t at = 0; at < logged.size(); at = logged.find('\n', at) + 1)
        EXPECT_EQ(logged.substr(at, 3), "<7>") << logged;
}

// The restore's connection killed in the middle of a statement: whatever the
// restore then makes of it, standard error holds its outcome and nothing of
// the lost connection's diagnostics.
TEST_F(CommandLineTest, ALostConnectionLeavesOnlyTheOutcomeOnStandardError)
{
    CScratchDatabase db(kDatabase);
    Exec(db.Admin(), "CREATE TABLE index_cam01_2024 (id INT NOT NULL PRIMARY KEY, v VARCHAR(40))");
    // seq_1_to_300000 is a table of MariaDB's sequence engine. So many rows keep the restore busy
    // long enough for the polling below to find a statement in progress.
    Exec(db.Admin(), "INSERT INTO index_cam01_2024 SELECT seq, REPEAT('v', 40) FROM seq_1_to_300000");
    ASSERT_EQ(Tolmarin({"--save", "--database", kDatabase}).nExitCode, 0);
    // A second connection does the polling and the killing, independent of the scratch database's
    // own.
    auto watcher = AdminConnection();
    // The test's own connections also appear in the process list. Leaving their ids out keeps the
    // watcher from killing itself or the scratch database's connection.
    const std::string others = HexDecode(QueryRows(db.Admin(), "SELECT CONNECTION_ID()").at(0).at(0)) + ", " +
                               HexDecode(QueryRows(*watcher, "SELECT CONNECTION_ID()").at(0).at(0));
    QProcess process;
    // With one connection asked for, the rows travel over a single one, so losing it cannot go
    // unnoticed behind others.
    StartTolmarin(process, {"--restore", "--connections", "1", "--database", kDatabase});
    bool bKilled = false;
    // The wait of 5 ms is both the pause between two looks and the check that the restore still
    // runs. Once bKilled is set the loop ends without another wait.
    while (!bKilled && !process.waitForFinished(5)) {
        // COMMAND = 'Query' picks a connection that is executing a statement at that moment; one
        // that sits idle between two statements is passed over.
        const auto ids = QueryRows(*watcher, "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" +
                                                 std::string(kDatabase) + "' AND COMMAND = 'Query' AND ID NOT IN (" +
                                                 others + ")");
        if (!ids.empty()) {
            Exec(*watcher, "KILL CONNECTION " + HexDecode(ids[0][0]));
            bKilled = true;
        }
    }
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_TRUE(bKilled) << "the restore ended before its connection could be killed";
    const std::string strErr = process.readAllStandardError().toStdString();
    // Both endings are accepted, recovery or failure. What is fixed is the output: nothing after a
    // success, the heading and one line of reason after a failure.
    if (process.exitCode() == 0) {
        EXPECT_EQ(strErr, "");
    } else {
        EXPECT_EQ(strErr.rfind("Ошибка восстановления данных:\n", 0), 0u) << strErr;
        EXPECT_EQ(std::count(strErr.begin(), strErr.end(), '\n'), 2) << strErr;
    }
}

// A write that fails in the middle (a file size limit standing in for a full
// disk): the save's head, the file's reason, and that the script it would
// have replaced stays.
TEST_F(CommandLineTest, AFailedWriteSaysSoAndThatThePreviousScriptStays)
{
    CScratchDatabase db(kDatabase);
    Exec(db.Admin(), "CREATE TABLE index_big0000001 (v VARCHAR(1000))");
    // About 3 MB of data, far above the size limit set below, so the write is certain to fail
    // partway.
    Exec(db.Admin(), "INSERT INTO index_big0000001 SELECT REPEAT('x', 1000) FROM seq_1_to_3000");
    WriteFileBytes(m_dir.File("morkhal_recs.sqb"), "old");
    // Passing the file size limit normally kills the process with SIGXFSZ. A signal ignored in the
    // shell stays ignored across exec, so the write returns EFBIG and the program can report it.
    // 64 blocks are at most 64 KiB.
    m_strShellBefore = "trap '' XFSZ; ulimit -f 64";
    ProcessRun run = Tolmarin({"--save", "--database", kDatabase});
    EXPECT_EQ(run.nExitCode, 1);
    EXPECT_EQ(run.strErr, "Ошибка сохранения данных:\n" + m_dir.Path() + "/morkhal_recs.sqb: " + std::strerror(EFBIG) +
                              "\nПрежний скрипт оставлен как был\n");
    // The partly written new script must be gone as well, not only the old one kept.
    EXPECT_EQ(ListDirectory(m_dir.Path()), "morkhal_recs.sqb\n");
    EXPECT_EQ(ReadFileBytes(m_dir.File("morkhal_recs.sqb")), "old");
}

TEST_F(CommandLineTest, FileFailuresNameThePathAndTheSystemsReason)
{
    CScratchDatabase db(kDatabase);
    const std::string dir = m_dir.Path();
    ::mkdir(m_dir.File("folder").c_str(), 0755);
    // An ordinary file used below as if it were a folder, which fails for root too. The links and
    // the pipe that follow cover an unreadable file (reading /proc/self/mem from address 0 gives
    // an input/output error), a link that leads to itself, and a pipe without a writer.
    WriteFileBytes(m_dir.File("plain"), "");
    WriteFileBytes(m_dir.File("folder/morkhal_recs.sqb"), "");
    ::symlink("/proc/self/mem", m_dir.File("mem").c_str());
    ::symlink("loop", m_dir.File("loop").c_str());
    ::mkfifo(m_dir.File("fifo").c_str(), 0600);
    // Opening and creating have separate wordings; cases that fail later, at the file's type or
    // while reading, spell out their own text.
    const std::string restoreFailed = "Ошибка восстановления данных:\nНе удалось открыть файл ";
    const std::string saveFailed = "Ошибка сохранения данных:\nНе удалось создать файл ";
    struct Case
    {
        QStringList args;
        std::string strErr;
    };
    // Relative arguments, absolute paths in the messages. After the path comes the system's own
    // reason, in the English that LC_ALL set by Start brings.
    std::vector<Case> cases{
        {{"--restore"}, restoreFailed + dir + "/morkhal_recs.sqb: No such file or directory\n"},
        {{"--restore", "--file", "folder"}, restoreFailed + dir + "/folder: Is a directory\n"},
        {{"--save", "--file", "missing/morkhal_recs.sqb"},
         saveFailed + dir + "/missing/morkhal_recs.sqb: No such file or directory\n"},
        {{"--save", "--file", "folder"}, saveFailed + dir + "/folder: Is a directory\n"},
        // No writer will ever come.
        {{"--restore", "--file", "fifo"},
         "Ошибка восстановления данных:\nФайл не является скриптом: " + dir + "/fifo: это не обычный файл\n"},
        {{"--restore", "--file", "loop"}, restoreFailed + dir + "/loop: Too many levels of symbolic links\n"},
        {{"--save", "--file", "loop"}, saveFailed + dir + "/loop: Too many levels of symbolic links\n"},
        // A folder nobody may write to, as far as root goes.
        {{"--save", "--file", "plain/morkhal_recs.sqb"}, saveFailed + dir + "/plain/morkhal_recs.sqb: Not a directory\n"},
        // Opens, but every read fails: the platform's file error, by its absolute path.
        {{"--restore", "--file", "mem"}, "Ошибка восстановления данных:\n" + dir + "/mem: Input/output error\n"},
    };
    // A kernel's file that root may open for writing is no script to replace.
    if (::geteuid() == 0)
        cases.push_back({{"--save", "--file", "/proc/version"},
                         saveFailed + "/proc/version: это не обычный файл\n"});
    // Root writes into a read-only folder all the same.
    if (::geteuid() != 0) {
        ::chmod(m_dir.File("folder").c_str(), 0555);
        // Mode 0555 takes away the right to create or rename files in the folder, although the
        // script already inside could itself be written. The mode is put back after the loop,
        // since deleting the folder's contents needs that right again.
        cases.push_back({{"--save", "--file", "folder/morkhal_recs.sqb"},
                         saveFailed + dir + "/folder/morkhal_recs.sqb: Permission denied\n"});
    }
    for (const Case& c : cases) {
        QStringList args = c.args;
        // Added to a copy, so that the failure message below shows just the part that differs
        // between the cases.
        args << "--database" << kDatabase;
        ProcessRun run = Tolmarin(args);
        EXPECT_EQ(run.nExitCode, 1) << c.args.join(' ').toStdString();
        EXPECT_EQ(run.strOut, "");
        EXPECT_EQ(run.strErr, c.strErr);
    }
    ::chmod(m_dir.File("folder").c_str(), 0755);
}

TEST_F(CommandLineTest, NoConnectionGivesTheServersReasonAndNeverThePassword)
{
    CScratchDatabase db(kDatabase);
    struct Case
    {
        std::string strOptions;
        std::string strReason;
    };
    // The first case finds nothing listening, the second reaches the server and is refused there.
    // The password is given so that the server's text says one was used, while its value must not
    // appear in the output.
    for (const Case& c : std::vector<Case>{
             {"[client]\nhost=127.0.0.1\nport=1\n", "Can't connect to server on '127.0.0.1'"},
             {"[client]\nhost=127.0.0.1\nport=" + std::string(std::getenv("TOLMARIN_TEST_PORT")) +
                  "\nuser=tolmarin_nobody\npassword=cli-secret\n",
              "Access denied for user 'tolmarin_nobody'@'127.0.0.1' (using password: YES)"},
         }) {
        UseOptions(c.strOptions);
        // Save and restore have different headings but share the connection line, which is looked
        // for right after a line end.
        for (const char* command : {"--save", "--restore"}) {
            ProcessRun run = Tolmarin({command, "--database", kDatabase});
            EXPECT_EQ(run.nExitCode, 1) << command;
            EXPECT_EQ(run.strOut, "");
            EXPECT_NE(run.strErr.find("\nНет соединения с базой данных: " + c.strReason), std::string::npos)
                << run.strErr;
            EXPECT_EQ(run.strErr.find("cli-secret"), std::string::npos);
        }
    }
}

namespace {

// The account of the user running the tests on the test server, logging in
// through its socket as that system user, as Debian's root does; set back
// as it was afterwards.
class CSocketAccount
{
public:
    // Looks up the account before changing it, and in that order: whether it existed decides
    // between ALTER and CREATE here and between resetting and dropping at the end.
    explicit CSocketAccount(const std::string& strDatabase)
    {
        // The effective user is the one the child process runs as too, and the one the server sees
        // at the other end of the socket. An unknown user gives an empty name, which the test
        // asserts against.
        const passwd* pw = ::getpwuid(::geteuid());
        m_strUser = pw ? pw->pw_name : "";
        m_admin = AdminConnection();
        m_bExisted = !QueryRows(*m_admin, "SELECT 1 FROM mysql.global_priv WHERE User = '" + m_strUser +
                                              "' AND Host = 'localhost'").empty();
        // With unix_socket the server compares the account's name with the system user of the
        // connecting process instead of asking for a password.
        Exec(*m_admin, (m_bExisted ? "ALTER USER " : "CREATE USER ") + Account() + " IDENTIFIED VIA unix_socket");
        Exec(*m_admin, "GRANT ALL ON `" + strDatabase + "`.* TO " + Account());
    }

    // Works over the connection opened before the account changed, so putting things back does not
    // depend on a new login under the changed rules.
    ~CSocketAccount()
    {
        // Root of the test server has an empty password.
        Exec(*m_admin, m_bExisted ? "ALTER USER " + Account() + " IDENTIFIED VIA mysql_native_password USING PASSWORD('')"
                                  : "DROP USER " + Account());
    }

    const std::string& User() const { return m_strUser; }

private:
    // Limited to localhost, the host under which the server sees connections through its socket.
    std::string Account() const { return "'" + m_strUser + "'@'localhost'"; }

    std::string m_strUser;
    std::unique_ptr<CMySQLConnection> m_admin;
    // Holds the state from before the constructor's change and must not be updated afterwards, as
    // the destructor relies on it.
    bool m_bExisted = false;
};

}  // namespace

TEST_F(CommandLineTest, TheSocketLogsInAsTheSystemUserWithoutPassword)
{
    CScratchDatabase db(kDatabase);
    Exec(db.Admin(), "CREATE TABLE index_cam01_2024 (id INT NOT NULL PRIMARY KEY)");
    Exec(db.Admin(), "INSERT INTO index_cam01_2024 VALUES (1), (2)");
    // Asked of the server itself, so the test follows wherever that server put its socket.
    const std::string socket = HexDecode(QueryRows(db.Admin(), "SELECT @@socket").at(0).at(0));
    // Declared after the scratch database and therefore destroyed before it: the account is set
    // back while the database still exists.
    CSocketAccount account(kDatabase);
    ASSERT_FALSE(account.User().empty());

    // Only the socket: the program's default user is root.
    std::string options = "[client]\nsocket=" + socket + "\n";
    // When the tests run as root the user line is left out on purpose, which puts the program's
    // default user to the test.
    if (account.User() != "root")
        options += "user=" + account.User() + "\n";
    UseOptions(options);
    ProcessRun saved = Tolmarin({"--save", "--database", kDatabase});
    EXPECT_EQ(saved.nExitCode, 0) << saved.strErr;
    EXPECT_EQ(saved.strOut, "Сохранение прошло успешно\n");
    Exec(db.Admin(), "DROP TABLE index_cam01_2024");
    ProcessRun restored = Tolmarin({"--restore", "--database", kDatabase});
    EXPECT_EQ(restored.nExitCode, 0) << restored.strErr;
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT COUNT(*) FROM index_cam01_2024"),
              (std::vector<std::vector<std::string>>{{Hex("2")}}));

    // Another user of the socket is not the system user.
    Exec(db.Admin(), "CREATE USER 'tolmarin_other'@'localhost' IDENTIFIED VIA unix_socket");
    // The socket is the same but the named account differs from the system user, so the server
    // refuses it.
    UseOptions("[client]\nsocket=" + socket + "\nuser=tolmarin_other\n");
    ProcessRun refused = Tolmarin({"--save", "--database", kDatabase});
    // Removed before the results are looked at, so the account is gone whatever they say.
    Exec(db.Admin(), "DROP USER 'tolmarin_other'@'localhost'");
    EXPECT_EQ(refused.nExitCode, 1);
    // The whole text is compared: the server's reason first, then the advice, which names the
    // refused account.
    EXPECT_EQ(refused.strErr,
              "Ошибка сохранения данных:\nНет соединения с базой данных: Access denied for user "
              "'tolmarin_other'@'localhost'. Сервер не впустил пользователя MariaDB tolmarin_other: запустите "
              "Tolmarin через sudo (root сервера Debian входит через сокет от root системы) или укажите своего "
              "пользователя MariaDB строкой user= в группе [client] файла ~/.my.cnf\n");
}

TEST_F(CommandLineTest, TheDocumentedPrivilegesAreTheOnesASaveAndARestoreNeed)
{
    CScratchDatabase db(kDatabase);
    // Server and port come from the [client] group, user and password from [tolmarin], so the test
    // also shows that the program reads both groups.
    UseOptions("[client]\nhost=127.0.0.1\nport=" + std::string(std::getenv("TOLMARIN_TEST_PORT")) +
               "\n[tolmarin]\nuser=tolmarin_archive\npassword=archive-secret\n");
    // Saves, restores over the table (which is replaced whole) and where it is
    // gone; the error output of the first command that fails, or nothing.
    auto saveAndRestore = [&](const std::vector<std::string>& privileges) -> std::string {
        // The table is built anew on each call, as the round before may have failed at some step
        // and left it changed or missing.
        Exec(db.Admin(), "DROP TABLE IF EXISTS index_cam01_2024");
        Exec(db.Admin(), "CREATE TABLE index_cam01_2024 (id INT NOT NULL PRIMARY KEY, path VARCHAR(20))");
        Exec(db.Admin(), "INSERT INTO index_cam01_2024 VALUES (1, 'a'), (2, 'b')");
        // Joins the names with commas: SELECT and INSERT become "SELECT, INSERT".
        std::string grants;
        for (const std::string& privilege : privileges)
            grants += (grants.empty() ? "" : ", ") + privilege;
        // OR REPLACE drops an existing account together with its grants, so the user holds exactly
        // the privileges of this round.
        Exec(db.Admin(), "CREATE OR REPLACE USER 'tolmarin_archive'@'%' IDENTIFIED BY 'archive-secret'");
        Exec(db.Admin(), "GRANT " + grants + " ON `" + std::string(kDatabase) + "`.* TO 'tolmarin_archive'@'%'");
        std::string failure;
        // Step 0 saves two rows. Step 1 deletes row 2 and restores over the table, step 2 drops
        // the table and restores again. The loop stops at the first failure, whose text is kept.
        for (int step = 0; step < 3 && failure.empty(); ++step) {
            if (step == 1)
                Exec(db.Admin(), "DELETE FROM index_cam01_2024 WHERE id = 2");
            if (step == 2)
                Exec(db.Admin(), "DROP TABLE index_cam01_2024");
            ProcessRun run = Tolmarin({step == 0 ? "--save" : "--restore", "--database", kDatabase});
            // Output on standard error counts as a failure even with exit status 0. A silent
            // failure gets a text made from its status, because an empty string means success to
            // the caller.
            if (run.nExitCode != 0 || !run.strErr.empty())
                failure = run.strErr.empty() ? "exit status " + std::to_string(run.nExitCode) : run.strErr;
            else if (step > 0 && QueryRows(db.Admin(), "SELECT COUNT(*) FROM index_cam01_2024") !=
                                     std::vector<std::vector<std::string>>{{Hex("2")}})
                failure = "the restored table lacks rows";
        }
        // Reached after failed steps too, since these end the loop without leaving the lambda.
        Exec(db.Admin(), "DROP USER 'tolmarin_archive'@'%'");
        return failure;
    };
    const std::vector<std::string> documented{"SELECT", "INSERT", "CREATE", "DROP", "ALTER", "LOCK TABLES"};
    EXPECT_EQ(saveAndRestore(documented), "");
    // Leaves out one privilege at a time: with six names, six rounds of five. Each round must fail
    // somewhere, otherwise the documentation would ask for more than is needed.
    for (std::size_t i = 0; i < documented.size(); ++i) {
        std::vector<std::string> fewer = documented;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
        EXPECT_NE(saveAndRestore(fewer), "") << "needed without " << documented[i];
    }
}

// No arguments at all ask for the window. Start has removed the display variables, so the program
// must explain itself and exit with 1 instead of being aborted by the toolkit.
TEST_F(CommandLineTest, TheWindowWithoutDisplaySaysWhatWorksWithoutOne)
{
    ProcessRun run = Bare({});
    EXPECT_EQ(run.nExitCode, 1);
    EXPECT_EQ(run.strOut, "");
    EXPECT_EQ(run.strErr, "Tolmarin: нет дисплея, окно открыть нельзя.\n"
                          "Без окна: Tolmarin --save или Tolmarin --restore; подробнее: Tolmarin --help\n");
}

TEST_F(CommandLineTest, KeepHoldsTheEarlierScriptsNewestFirstAndAFailedSaveRotatesNothing)
{
    CScratchDatabase db(kDatabase);
    Exec(db.Admin(), "CREATE TABLE index_cam01_2024 (id INT NOT NULL PRIMARY KEY)");
    std::vector<std::string> scripts;
    // Each round adds a row, so the four scripts differ and can be told apart later. Four saves
    // with --keep 3 fill the script's own name and three numbered ones.
    for (int i = 1; i <= 4; ++i) {
        Exec(db.Admin(), "INSERT INTO index_cam01_2024 VALUES (" + std::to_string(i) + ")");
        ProcessRun run = Tolmarin({"--save", "--keep", "3", "--database", kDatabase});
        ASSERT_EQ(run.nExitCode, 0) << run.strErr;
        scripts.push_back(ReadFileBytes(m_dir.File("morkhal_recs.sqb")));
        // Set once, after the first save. The later saves create new files, so finding 0640 on all
        // of them shows that the mode is carried over from the script being replaced.
        if (i == 1)
            ::chmod(m_dir.File("morkhal_recs.sqb").c_str(), 0640);
    }
    const std::string listing = "morkhal_recs.sqb\nmorkhal_recs.sqb.1\nmorkhal_recs.sqb.2\nmorkhal_recs.sqb.3\n";
    auto expectGenerations = [&] {
        EXPECT_EQ(ListDirectory(m_dir.Path()), listing);
        // A higher number means an older script: name 0 (no suffix) holds scripts[3], the fourth
        // save, .1 holds scripts[2], and .3 holds scripts[0], the first.
        for (int k = 0; k <= 3; ++k) {
            std::string name = m_dir.File("morkhal_recs.sqb") + (k ? "." + std::to_string(k) : "");
            EXPECT_EQ(ReadFileBytes(name), scripts[static_cast<std::size_t>(3 - k)]) << name;
            struct stat st {};
            ::stat(name.c_str(), &st);
            EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
        }
    };
    expectGenerations();

    // A database that lost its tables (or the wrong one) displaces nothing.
    Exec(db.Admin(), "DROP TABLE index_cam01_2024");
    // The save connects but finds nothing to save. If it rotated first, repeated empty saves would
    // push out the good scripts one by one.
    ProcessRun empty = Tolmarin({"--save", "--keep", "3", "--database", kDatabase});
    EXPECT_EQ(empty.nExitCode, 1);
    EXPECT_EQ(empty.strOut, "");
    EXPECT_EQ(empty.strErr, std::string("Ошибка сохранения данных:\nТаблицы архива не найдены в базе данных `") +
                                kDatabase + "`; прежний скрипт и его поколения оставлены как были\n");
    expectGenerations();

    // The second kind of failure, before a connection even exists; the generations must again be
    // untouched.
    UsePort("1");  // nothing listens there
    ProcessRun failed = Tolmarin({"--save", "--keep", "3", "--database", kDatabase});
    EXPECT_EQ(failed.nExitCode, 1);
    expectGenerations();
}

// A generation that cannot take its name (a folder in its place) is named,
// while the save itself succeeds; the script it replaced takes the place of
// the one that could not move up, instead of being left for the next save.
TEST_F(CommandLineTest, KeepNamesAGenerationThatCouldNotBeKeptAndTheSaveSucceeds)
{
    CScratchDatabase db(kDatabase);
    Exec(db.Admin(), "CREATE TABLE index_cam01_2024 (id INT NOT NULL PRIMARY KEY)");
    std::vector<std::string> scripts;
    // Inserts the next number first, so that each script has one row more than the last, and keeps
    // a copy of the script for comparison.
    auto save = [&] {
        Exec(db.Admin(), "INSERT INTO index_cam01_2024 VALUES (" + std::to_string(scripts.size() + 1) + ")");
        ProcessRun run = Tolmarin({"--save", "--keep", "2", "--database", kDatabase});
        scripts.push_back(ReadFileBytes(m_dir.File("morkhal_recs.sqb")));
        return run;
    };
    // After two saves there is a script and its .1, but no .2 yet, so the folder can take that
    // name.
    save();
    save();
    const std::string folder = m_dir.File("morkhal_recs.sqb.2");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // With something inside, the folder cannot simply be removed as an empty one to make room.
    WriteFileBytes(folder + "/x", "");
    // Two rounds show that the blocked name does not make things worse with time. In the first,
    // scripts[1] lands in .1 and scripts[0], which could not move to .2, is given up; in the
    // second, scripts[2] takes the place of scripts[1].
    for (int i = 0; i < 2; ++i) {
        ProcessRun run = save();
        EXPECT_EQ(run.nExitCode, 0) << run.strErr;
        // The message gives the path with links resolved, hence canonical. It belongs to the
        // report of a successful save and so goes to standard output, with exit status 0.
        EXPECT_EQ(run.strOut, "Сохранение прошло успешно\nПрежний скрипт не сохранён как " +
                                  (std::filesystem::canonical(m_dir.Path()) / "morkhal_recs.sqb.2").string() +
                                  ": Is a directory\n");
        EXPECT_EQ(run.strErr, "");
        EXPECT_EQ(ListDirectory(m_dir.Path()), "morkhal_recs.sqb\nmorkhal_recs.sqb.1\nmorkhal_recs.sqb.2\n");
        EXPECT_EQ(ReadFileBytes(m_dir.File("morkhal_recs.sqb.1")), scripts[scripts.size() - 2]);
        EXPECT_EQ(ReadFileBytes(m_dir.File("morkhal_recs.sqb")), scripts.back());
    }
}

// A report that cannot be written is no success, whatever the command did:
// a save's script is in place all the same.
TEST_F(CommandLineTest, AReportThatCannotBeWrittenFailsTheRun)
{
    CScratchDatabase db(kDatabase);
    Exec(db.Admin(), "CREATE TABLE index_cam01_2024 (id INT NOT NULL PRIMARY KEY)");
    Exec(db.Admin(), "INSERT INTO index_cam01_2024 VALUES (1), (2)");
    // Writes to this device fail with "No space left on device", which stands for a report that
    // cannot be delivered.
    m_strOutFile = "/dev/full";
    // The order counts: the restore reads the script that the save before it left under the
    // default name.
    for (const QStringList& args : std::vector<QStringList>{{"--help"},
                                                            {"--version"},
                                                            {"--save", "--database", kDatabase},
                                                            {"--restore", "--database", kDatabase}}) {
        ProcessRun run = Tolmarin(args);
        const std::string what = args.join(' ').toStdString();
        EXPECT_EQ(run.nExitCode, 1) << what;
        EXPECT_EQ(run.strErr, "Tolmarin: ошибка записи в стандартный вывод: No space left on device\n") << what;
    }
    EXPECT_EQ(ListDirectory(m_dir.Path()), "morkhal_recs.sqb\n");
    // Script and rows are checked because exit status 1 here speaks of the report alone; the work
    // itself was done.
    EXPECT_NE(ReadFileBytes(m_dir.File("morkhal_recs.sqb")).find("(1),(2)"), std::string::npos);
    EXPECT_EQ(QueryRows(db.Admin(), "SELECT COUNT(*) FROM index_cam01_2024"),
              (std::vector<std::vector<std::string>>{{Hex("2")}}));
}

// In the journal, the line of an earlier script not kept is a warning, the
// success text beside it stays at info priority.
TEST_F(CommandLineTest, AGenerationNotKeptReachesTheJournalAsAWarning)
{
    CScratchDatabase db(kDatabase);
    Exec(db.Admin(), "CREATE TABLE index_cam01_2024 (id INT NOT NULL PRIMARY KEY)");
    // Leaves a script for the next save to replace; without one there would be nothing to move to
    // the blocked .1.
    ASSERT_EQ(Tolmarin({"--save", "--database", kDatabase}).nExitCode, 0);
    ASSERT_EQ(::mkdir(m_dir.File("morkhal_recs.sqb.1").c_str(), 0755), 0);
    WriteFileBytes(m_dir.File("morkhal_recs.sqb.1/x"), "");
    // This time standard output is the journal stream, as the notice about the generation is part
    // of the success report.
    m_strOutFile = m_home.File("journal");
    UseJournal(m_strOutFile);
    ProcessRun run = Tolmarin({"--save", "--keep", "1", "--database", kDatabase});
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    // Only the second line carries <4>, the prefix for a warning; a line without a prefix gets the
    // default priority.
    EXPECT_EQ(ReadFileBytes(m_strOutFile),
              "Сохранение прошло успешно\n<4>Прежний скрипт не сохранён как " +
                  (std::filesystem::canonical(m_dir.Path()) / "morkhal_recs.sqb.1").string() + ": Is a directory\n");
}

TEST_F(CommandLineTest, FailuresReachTheJournalAtErrorPriority)
{
    CScratchDatabase db(kDatabase);
    UsePort("1");  // nothing listens there
    m_strErrFile = m_home.File("journal");
    WriteFileBytes(m_strErrFile, "");
    struct stat st {};
    ASSERT_EQ(::stat(m_strErrFile.c_str(), &st), 0);
    // Built by hand instead of through UseJournal, because the second case needs the same device
    // with a different inode.
    const std::string journal = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    struct Case
    {
        std::string strStream;
        std::string strPrefix;
    };
    // In the second case the variable is set but describes another file, as when a service's child
    // has its output redirected. The prefixes must then be left out, or they would show up as
    // plain text.
    for (const Case& c : std::vector<Case>{{journal, "<3>"}, {std::to_string(st.st_dev) + ":1", ""}}) {
        m_extraEnvironment.insert("JOURNAL_STREAM", QString::fromStdString(c.strStream));
        WriteFileBytes(m_strErrFile, "");
        ProcessRun run = Tolmarin({"--save", "--database", kDatabase});
        EXPECT_EQ(run.nExitCode, 1);
        std::string logged = ReadFileBytes(m_strErrFile);
        // Heading and reason are separate lines, so each needs the prefix for itself.
        EXPECT_EQ(logged.rfind(c.strPrefix + "Ошибка сохранения данных:\n" + c.strPrefix +
                                   "Нет соединения с базой данных: ",
                               0),
                  0u)
            << logged;
        EXPECT_EQ(logged.back(), '\n');
    }
}

namespace {

// The archive-index tables of the stop tests: the second one, when locked by
// another client, holds a command up in the middle.
void CreateTwoTables(CScratchDatabase& db)
{
    // Two rows in each table, the count that the restore test looks for at its end.
    for (const char* pszTable : {"index_cam01_2024", "index_cam02_2024"}) {
        Exec(db.Admin(), std::string("CREATE TABLE ") + pszTable + " (id INT NOT NULL PRIMARY KEY)");
        Exec(db.Admin(), std::string("INSERT INTO ") + pszTable + " VALUES (1), (2)");
    }
}

// Never kill(0, …), which would reach the whole process group of the tests.
::testing::AssertionResult Signal(QProcess& process, int nSignal)
{
    // processId is 0 when no process runs, and a process already ended must not be signalled. The
    // failure carries the standard error text, which tells why the command ended early.
    if (process.state() != QProcess::Running || process.processId() <= 0)
        return ::testing::AssertionFailure() << "the command has already ended: "
                                             << process.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process.processId()), nSignal);
    return ::testing::AssertionSuccess();
}

// Standard error so far, gathered while the process runs.
bool ErrorSaysSoFar(QProcess& process, std::string& strErr, const char* pszText)
{
    // Reading empties the process's buffer, so the text is gathered in the caller's string. A
    // message arriving in two pieces is found that way, and the caller adds the remainder after
    // the end.
    strErr += process.readAllStandardError().toStdString();
    return strErr.find(pszText) != std::string::npos;
}

}  // namespace

// Ctrl-C, or systemd stopping the service: the save stops as when the window
// is closed, and the folder is as it was.
TEST_F(CommandLineTest, StopSignalEndsASaveAndKeepsThePreviousScript)
{
    CScratchDatabase db(kDatabase);
    CreateTwoTables(db);
    const std::string previous = "DROP TABLE IF EXISTS `index_old_0000000`;\r\n";
    WriteFileBytes(m_dir.File("morkhal_recs.sqb"), previous);
    // The lock and the process are new for each signal, and the folder must be back to the single
    // old script before the next round.
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        CTableLock lock(kDatabase, "index_cam02_2024");
        QProcess process;
        StartTolmarin(process, {"--save", "--keep", "3", "--database", kDatabase});
        // The temporary file shows that the save is under way. A signal sent earlier might arrive
        // before the program handles it.
        ASSERT_TRUE(WaitFor([&] { return ListDirectory(m_dir.Path()).find(".tmp-") != std::string::npos; }));
        ASSERT_TRUE(Signal(process, nSignal));
        std::string strErr;
        // Expected while the lock still holds the save up: the program must answer the signal at
        // once, not when the table becomes free.
        EXPECT_TRUE(WaitFor([&] { return ErrorSaysSoFar(process, strErr, "Сохранение отменяется\n"); })) << nSignal;
        // The save can come to its end only after this, so it has to precede the long wait.
        lock.Release();
        ASSERT_TRUE(process.waitForFinished(60000));
        strErr += process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << nSignal;
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(strErr, "Сохранение отменяется\nОшибка сохранения данных:\nСохранение отменено\n");
        EXPECT_EQ(ReadFileBytes(m_dir.File("morkhal_recs.sqb")), previous);
        EXPECT_EQ(ListDirectory(m_dir.Path()), "morkhal_recs.sqb\n") << "no temporary file, no generation";
    }
}

// A restore cut short would leave half a database: it runs to its end
// whatever signals come, as when the window is closed.
TEST_F(CommandLineTest, StopSignalLetsARestoreFinish)
{
    CScratchDatabase db(kDatabase);
    CreateTwoTables(db);
    ASSERT_EQ(Tolmarin({"--save", "--database", kDatabase}).nExitCode, 0);
    CTableLock lock(kDatabase, "index_cam02_2024");
    QProcess process;
    StartTolmarin(process, {"--restore", "--database", kDatabase});
    // Waits until the server reports a connection to this database stuck on a table lock, which
    // proves that the restore is in the middle of its work when the signals arrive.
    ASSERT_TRUE(WaitFor([&] {
        return QueryRows(db.Admin(), std::string("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '") +
                                         kDatabase + "' AND STATE = 'Waiting for table metadata lock'") !=
               std::vector<std::vector<std::string>>{{Hex("0")}};
    }));
    std::string strErr;
    // The text is gathered across both rounds, so the second wait is met by the first message.
    // That the second signal adds no further line is settled by the exact comparison at the end.
    for (int nSignal : {SIGTERM, SIGINT}) {
        ASSERT_TRUE(Signal(process, nSignal));
        EXPECT_TRUE(WaitFor([&] { return ErrorSaysSoFar(process, strErr, "Восстановление будет доведено до конца\n"); }));
    }
    // Still running 200 ms after the signals, so neither of them ended it.
    EXPECT_FALSE(process.waitForFinished(200)) << "the restore waits for the lock";
    lock.Release();
    ASSERT_TRUE(process.waitForFinished(60000));
    strErr += process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << strErr;
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), "Восстановление прошло успешно\n");
    EXPECT_EQ(strErr, "Восстановление будет доведено до конца\n") << "told once";
    // Both tables are counted: the first was restored before the signals, the second had to wait
    // for the lock.
    for (const char* pszTable : {"index_cam01_2024", "index_cam02_2024"})
        EXPECT_EQ(QueryRows(db.Admin(), std::string("SELECT COUNT(*) FROM ") + pszTable),
                  (std::vector<std::vector<std::string>>{{Hex("2")}}));
}

// The window takes them as its close button: an idle one closes and the
// program ends as after its exit button.
TEST_F(CommandLineTest, StopSignalClosesTheWindow)
{
    // Qt's offscreen platform gives the program a window without a display. The value survives
    // because Start merges the test's additions after its removals.
    m_extraEnvironment.insert("QT_QPA_PLATFORM", "offscreen");
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        QProcess process;
        StartTolmarin(process, {});
        // The signal needs a process to go to. After this it is repeated every 200 ms, up to 100
        // times or about 20 seconds, until the program ends.
        ASSERT_TRUE(process.waitForStarted());
        // Until the window is up there is nothing to close, and the signal is
        // passed over.
        for (int nAttempt = 0; nAttempt < 100 && !process.waitForFinished(200); ++nAttempt)
            ASSERT_TRUE(Signal(process, nSignal));
        ASSERT_EQ(process.state(), QProcess::NotRunning) << nSignal;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << nSignal;
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
}

// On a terminal: the progress line, rewritten in place, with the
// diagnostics and the outcome on lines of their own.
TEST_F(CommandLineTest, OnATerminalProgressAndDiagnosticsKeepToTheirLines)
{
    CScratchDatabase db(kDatabase);
    // Holds a forbidden line in the middle, so the restore shows progress and then fails, with
    // both kinds of message on the same terminal.
    WriteFileBytes(m_dir.File("old.sqb"), "DROP TABLE IF EXISTS `index_cam01_2024`;\r\nCREATE TABLE `index_cam01_2024` "
                                          "(`a` int);\r\nLOCK TABLES `index_cam01_2024` WRITE;\r\nGRANT ALL ON *.* TO "
                                          "x;\r\nUNLOCK TABLES;\r\nDROP TABLE IF EXISTS `index_cam02_2024`;\r\n");
    // A pseudoterminal lets the program see a terminal on standard error while the test reads the
    // other end. O_NOCTTY keeps it from becoming the tests' own controlling terminal.
    int nMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(nMaster, 0);
    // The slave side cannot be opened before it is granted and unlocked, in this order.
    ASSERT_EQ(::grantpt(nMaster), 0);
    ASSERT_EQ(::unlockpt(nMaster), 0);
    // The slave's path serves as the file for standard error; QProcess opens it for the child like
    // any other file.
    m_strErrFile = ::ptsname(nMaster);
    // Held open, so that what the program wrote stays readable once it ended.
    int nSlave = ::open(m_strErrFile.c_str(), O_RDWR | O_NOCTTY);
    // Without it the diagnostics would be kept back and the line looked for below would not
    // appear.
    m_extraEnvironment.insert("TOLMARIN_DEBUG", "1");
    ProcessRun run = Tolmarin({"--restore", "--file", "old.sqb", "--database", kDatabase});
    std::string terminal;
    ::fcntl(nMaster, F_SETFL, O_NONBLOCK);
    // The master has just been set to non-blocking: as the slave is still open, a blocking read
    // would wait forever once the buffer is empty, whereas now it returns -1 and ends the loop.
    char buffer[4096];
    for (ssize_t n; (n = ::read(nMaster, buffer, sizeof buffer)) > 0;)
        terminal.append(buffer, static_cast<std::size_t>(n));
    ::close(nSlave);
    ::close(nMaster);

    EXPECT_EQ(run.nExitCode, 1);
    // The carriage return in front shows that the line is rewritten in place.
    EXPECT_NE(terminal.find("\rПрочитано "), std::string::npos) << terminal;
    for (const char* pszLine : {"MySQL Error: ", "Ошибка восстановления данных:"}) {
        std::size_t pos = terminal.find(pszLine);
        ASSERT_NE(pos, std::string::npos) << pszLine << " in " << terminal;
        // The four characters before the message are a carriage return, escape, [ and K: back to
        // the first column, then erase to the end of the line. Otherwise the tail of a longer
        // progress line would stay visible behind the message.
        EXPECT_EQ(terminal.substr(pos - 4, 4), "\r\033[K") << "the progress line cleared first: " << terminal;
    }
}
