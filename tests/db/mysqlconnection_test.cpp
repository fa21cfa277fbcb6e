/*
 * Runs the connection class against a live test server and compares three outward signs: the
 * returned result, the text of GetError and the lines written to the trace. Tests start a
 * CTraceCapture just before the step they judge, so its text can be compared whole. Where a test
 * changes the shared connection settings, the values are read when a connection is made, so the
 * order is set, connect, put back. The tests towards the end use two threads, two connections or
 * an open stream to show when statements take turns, run at once or are refused.
 */
#include "db/connectionsettings.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "tests/support/settingguard.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"
#include "tests/support/tracecapture.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Gives column 0 of the first row. A failed statement and an empty result both come back as "<no
// row>", so a comparison fails with readable text instead of touching a null result. The length
// goes straight to Query, where -1 means zero-terminated text.
std::string FirstValue(CMySQLConnection& connection, const char* sql, int length)
{
    auto result = connection.Query(sql, length);
    if (!result || !result->Fetch())
        return "<no row>";
    // The text is built from pointer and length, so zero bytes inside a value survive, and it is
    // copied before the result goes out of scope.
    auto row = result->GetRow();
    return std::string(row->GetValue(0), static_cast<std::size_t>(row->GetLength(0)));
}

}  // namespace

TEST(MySQLConnection, DoublesBackslashesOnlyForZeroTerminatedText)
{
    auto connection = AdminConnection();
    // The raw literal holds three single backslashes. With -1 the value comes back unchanged. With
    // the explicit length the server drops the backslash of \a, which is no escape it knows, and
    // turns \b into a backspace and \n into a line feed.
    const char* sql = R"(SELECT 'c:\a\b\n')";
    // Doubled: every backslash reaches the server as a literal one.
    EXPECT_EQ(FirstValue(*connection, sql, -1), R"(c:\a\b\n)");
    // Sent as given: the server reads the backslashes as escapes.
    EXPECT_EQ(FirstValue(*connection, sql, static_cast<int>(std::strlen(sql))), "c:a\b\n");
}

TEST(MySQLConnection, StatementsWithoutResultSetReturnNullSilently)
{
    CScratchDatabase db("tdb_noresult");
    CMySQLConnection connection("localhost", db.Name());
    ASSERT_TRUE(connection.IsConnected());
    // Started once the connection stands, so the empty text expected at the end speaks for the
    // five statements alone.
    CTraceCapture capture;
    // The order matters: the table must exist before it is filled and locked. All five use one
    // connection, because LOCK TABLES belongs to the session that issued it.
    for (const char* sql : {"CREATE TABLE t (a INT)", "INSERT INTO t VALUES (1)", "LOCK TABLES t WRITE",
                            "UNLOCK TABLES", "DROP TABLE t"}) {
        // Null is also what a failing statement returns, so only the empty error text shows that
        // the statement succeeded.
        EXPECT_EQ(connection.Query(sql, -1), nullptr) << sql;
        EXPECT_EQ(connection.GetError(), "") << sql;
    }
    EXPECT_EQ(capture.Text(), "");
}

TEST(MySQLConnection, FailingStatementWritesOneDiagnosticLine)
{
    auto connection = AdminConnection();
    CTraceCapture capture;
    EXPECT_EQ(connection->Query("SELEC nonsense", -1), nullptr);
    // The trace line is a fixed prefix, the same text GetError returns and one line end. Comparing
    // the whole capture also rules out a second line.
    EXPECT_EQ(capture.Text(), "MySQL Error: " + connection->GetError() + "\n");
    // Only a fragment is matched, since the rest of the server's message quotes the statement and
    // depends on the server.
    EXPECT_NE(connection->GetError().find("SQL syntax"), std::string::npos);
    // The next statement starts afresh.
    EXPECT_NE(connection->Query("SELECT 1", -1), nullptr);
    EXPECT_EQ(connection->GetError(), "");
}

TEST(MySQLConnection, ResultThatBreaksOffIsAFailure)
{
    // The server ends the statement after its first rows are sent.
    const char* sql = "SET STATEMENT max_statement_time=0.2 FOR SELECT seq, SLEEP(0.02) FROM seq_1_to_1000";
    // Each row sleeps 0.02 s and the limit is 0.2 s, so roughly ten of the 1000 rows are produced
    // before the server stops. Run to its end, the statement would take about 20 s.
    auto connection = AdminConnection();
    {
        CTraceCapture capture;
        // In the default mode the break is known before Query returns, so the caller gets null and
        // no partial result.
        EXPECT_EQ(connection->Query(sql, -1), nullptr);
        EXPECT_NE(connection->GetError().find("max_statement_time"), std::string::npos) << connection->GetError();
        EXPECT_EQ(capture.Text(), "MySQL Error: " + connection->GetError() + "\n");
    }
    // A streamed result is handed out before its rows have arrived, so the same failure shows up
    // only while fetching.
    auto streamed = connection->Query(sql, -1, CMySQLConnection::EResultMode::Streamed);
    ASSERT_NE(streamed, nullptr);
    int rows = 0;
    while (streamed->Fetch())
        ++rows;
    // Fetch returns false both at the end of the rows and when they break off. The row count and
    // GetError together tell the two apart.
    EXPECT_LT(rows, 1000);
    EXPECT_NE(connection->GetError().find("max_statement_time"), std::string::npos) << connection->GetError();
}

TEST(MySQLConnection, EmptyStatementIsLeftToTheServerToRefuse)
{
    auto connection = AdminConnection();
    CTraceCapture capture;
    EXPECT_EQ(connection->Query("", -1), nullptr);
    // This wording is the server's own, so a refusal made on the client side with other words
    // would fail here.
    EXPECT_EQ(capture.Text(), "MySQL Error: Query was empty\n");
}

TEST(MySQLConnection, FailedConnectReleasesItsHandleAndKeepsItsReason)
{
    // Must precede the connection object, because the constructor itself connects and reports the
    // failure.
    CTraceCapture capture;
    CMySQLConnection connection("localhost", "tdb_does_not_exist");
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(connection.GetError(), "Unknown database 'tdb_does_not_exist'");
    EXPECT_EQ(capture.Text(), "MySQL Error: Unknown database 'tdb_does_not_exist'\n");

    // Nothing is left behind that would refuse the next attempt.
    EXPECT_TRUE(connection.Connect("localhost", "mysql", "root", ""));
    EXPECT_TRUE(connection.IsConnected());
    // A successful connect clears the reason left by the failed one.
    EXPECT_EQ(connection.GetError(), "");
    EXPECT_EQ(FirstValue(connection, "SELECT 7", -1), "7");
}

TEST(MySQLConnection, ConnectedExactlyWhileOpen)
{
    auto connection = AdminConnection();
    CTraceCapture capture;
    // Connect on an open connection is refused and does not replace it. The caller has to call
    // Close first.
    EXPECT_FALSE(connection->Connect("localhost", "mysql", "root", ""));
    EXPECT_EQ(capture.Text(), "MySQL Error: Has connection already\n");
    EXPECT_TRUE(connection->IsConnected()) << "a refused second connect leaves the first one";

    // Drops the line of the refused connect. What is compared below then covers Close and the
    // Query after it, which also shows that Close writes nothing.
    capture.Clear();
    connection->Close();
    EXPECT_FALSE(connection->IsOpen());
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_EQ(connection->Query("SELECT 1", -1), nullptr);
    EXPECT_EQ(connection->GetError(), "no client handle");
    EXPECT_EQ(capture.Text(), "MySQL Error: no client handle\n");

    // A closed object can be connected again, and the query after it shows that the new session
    // really works.
    EXPECT_TRUE(connection->Connect("localhost", "mysql", "root", ""));
    EXPECT_TRUE(connection->IsConnected());
    EXPECT_EQ(FirstValue(*connection, "SELECT 7", -1), "7");
}

TEST(MySQLConnection, WrongPasswordIsRefusedAndNeverShown)
{
    // Needed here because the connections are built directly and not through AdminConnection.
    UseTestServer();
    CTraceCapture capture;
    // The control: host, database and user are the same as below, so the second refusal can only
    // come from the password.
    CMySQLConnection connection("localhost", "mysql", "root", "");
    EXPECT_TRUE(connection.IsConnected());
    CMySQLConnection wrongPassword("localhost", "mysql", "root", "not-the-password");
    EXPECT_FALSE(wrongPassword.IsConnected());
    EXPECT_NE(capture.Text().find("Access denied for user 'root'"), std::string::npos);
    EXPECT_EQ(capture.Text().find("not-the-password"), std::string::npos);
}

TEST(MySQLConnection, TheNamedOptionFileOverridesTheSettings)
{
    // Read before the loop below overwrites the port setting.
    const unsigned int testPort = GetConnectionSettings().port;
    // Every file names the test server: "localhost" alone is the machine's
    // socket.
    const std::string server = "[client]\nhost=127.0.0.1\nport=" + std::to_string(testPort) + "\n";
    struct Case
    {
        const char* name;
        std::string content;
        // 0 leaves the port to the option file, while any other value wins over it. With the right
        // port in the file and 1 here, the connection must fail.
        unsigned int settingsPort;
        bool connects;
    };
    // The two groups with a user expect a refusal: the server's message then names the user it was
    // asked for, which proves that the file's user was taken.
    const std::vector<Case> cases = {
        {"own group", server + "[tolmarin]\nuser=tolmarin_operator\npassword=opt-file-secret\n", testPort, false},
        {"client group", server + "user=tolmarin_operator\npassword=opt-file-secret\n", testPort, false},
        {"the file's port", server, 0, true},
        // Nothing listens there.
        {"the settings' port wins", server, 1, false},
        // The test server listens on 127.0.0.1 alone.
        {"the file's host", "[client]\nhost=127.0.0.2\n", testPort, false},
    };
    for (const Case& c : cases) {
        CTempDir dir;
        WriteFileBytes(dir.File("tolmarin.cnf"), c.content);
        // The usual settings are laid down first and the case's two values put on top, all before
        // the constructor reads them.
        UseTestServer();
        GetConnectionSettings().optionFile = dir.File("tolmarin.cnf");
        GetConnectionSettings().port = c.settingsPort;
        CTraceCapture capture;
        CMySQLConnection connection("localhost", "mysql");
        // Put back as soon as the connection has been tried, so neither the next case nor a later
        // test inherits the changed port or file.
        UseTestServer();

        EXPECT_EQ(connection.IsConnected(), c.connects) << c.name << ": " << capture.Text();
        if (c.content.find("tolmarin_operator") != std::string::npos) {
            EXPECT_NE(capture.Text().find("'tolmarin_operator'@"), std::string::npos) << c.name << ": " << capture.Text();
        }
        EXPECT_EQ(capture.Text().find("opt-file-secret"), std::string::npos) << c.name;
    }
}

// Option files of the machine that would send a connection to another port,
// user or socket: none of them is read once an option file is named.
// The client library would pass over a named file it cannot read and
// connect to the default server; a mistyped name connects nowhere.
TEST(MySQLConnection, NamedOptionFileThatCannotBeReadConnectsNowhere)
{
    CTempDir dir;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir.File("no-such.cnf"), "No such file or directory"},
        // The library reads a directory as an empty file.
        {dir.Path(), "Is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        // Lives for one round of the loop, so each path is in force only for its own connection.
        CSettingGuard optionFile(GetConnectionSettings().optionFile, path);
        CTraceCapture capture;
        // Were the file passed over, this would reach the test server (its
        // port is preset), never the machine's own socket.
        CMySQLConnection connection("127.0.0.1", "mysql");
        EXPECT_FALSE(connection.IsConnected()) << path;
        // The Russian text says that the option file could not be read. The path and the system's
        // reason follow it, so both cases are told apart.
        EXPECT_EQ(connection.GetError(), "не удалось прочитать файл параметров " + path + ": " + reason);
        EXPECT_EQ(capture.Text(), "MySQL Error: " + connection.GetError() + "\n");
    }
}

TEST(MySQLConnection, OnlyTheNamedOptionFileIsRead)
{
    CTempDir dir;
    // Each entry would betray itself: port 1 and the missing socket would stop the connection, and
    // the other user would be refused or show up in USER().
    const std::string hostile = "[client]\nport=1\nuser=hostile_user\npassword=hostile\nprotocol=socket\n"
                                "socket=/nonexistent/mysqld.sock\n[tolmarin]\nport=1\nuser=hostile_user\n";
    // The client library looks for .my.cnf in the home directory and for my.cnf in the directories
    // the other two variables name, so both names are laid out.
    WriteFileBytes(dir.File(".my.cnf"), hostile);
    WriteFileBytes(dir.File("my.cnf"), hostile);
    struct SavedVariable
    {
        const char* name;
        std::string value;
        // Kept apart from the value, because a variable that was unset must be removed again and
        // not set to an empty text.
        bool set;
    };
    std::vector<SavedVariable> saved;
    for (const char* name : {"HOME", "MARIADB_HOME", "MYSQL_HOME"}) {
        const char* value = std::getenv(name);
        // The value is copied before setenv runs, since the pointer from getenv may not outlive a
        // change of the environment.
        saved.push_back({name, value ? value : "", value != nullptr});
        ::setenv(name, dir.Path().c_str(), 1);
    }
    CMySQLConnection connection("localhost", "mysql");
    std::vector<std::vector<std::string>> rows;
    // The rows are fetched here but judged only after the variables are restored: a failing ASSERT
    // leaves the test at once and would leave the changed environment to the tests that follow.
    if (connection.IsConnected())
        rows = QueryRows(connection, "SELECT @@port, SUBSTRING_INDEX(USER(), '@', 1)");
    for (const SavedVariable& variable : saved) {
        if (variable.set)
            ::setenv(variable.name, variable.value.c_str(), 1);
        else
            ::unsetenv(variable.name);
    }

    ASSERT_TRUE(connection.IsConnected()) << connection.GetError();
    ASSERT_EQ(rows.size(), 1u);
    // QueryRows gives its values in hexadecimal, so the expected texts go through Hex too. USER()
    // is user@host, of which the query keeps the part before the @.
    EXPECT_EQ(rows[0][0], Hex(std::to_string(GetConnectionSettings().port)));
    EXPECT_EQ(rows[0][1], Hex("root"));
}

TEST(MySQLConnection, LoadDataLocalIsRefusedEvenWhenAnOptionFileAllowsIt)
{
    CScratchDatabase db("tdb_localinfile");
    ASSERT_EQ(QueryRows(db.Admin(), "SELECT @@local_infile"), (std::vector<std::vector<std::string>>{{Hex("1")}}))
        << "the server itself must allow it, or this test shows nothing";
    Exec(db.Admin(), "CREATE TABLE t (v VARCHAR(100))");
    CTempDir dir;
    WriteFileBytes(dir.File("secret.txt"), "a client-side secret\n");
    // The tests' own file names the server in its [client] group.
    WriteFileBytes(dir.File("allowing.cnf"), ReadFileBytes(GetConnectionSettings().optionFile) + "local-infile=1\n");
    const std::string load = "LOAD DATA LOCAL INFILE '" + dir.File("secret.txt") + "' INTO TABLE t";
    // The list holds copies, so changing the setting inside the loop does not alter the entry for
    // the second round.
    for (const std::string& optionFile : std::vector<std::string>{GetConnectionSettings().optionFile,
                                                                   dir.File("allowing.cnf")}) {
        GetConnectionSettings().optionFile = optionFile;
        CMySQLConnection connection("localhost", db.Name());
        UseTestServer();
        ASSERT_TRUE(connection.IsConnected()) << connection.GetError();
        CTraceCapture capture;
        EXPECT_EQ(connection.Query(load.c_str(), -1), nullptr);
        EXPECT_NE(connection.GetError(), "") << optionFile;
        EXPECT_EQ(capture.Text(), "MySQL Error: " + connection.GetError() + "\n");
        // The connection stays usable.
        EXPECT_EQ(FirstValue(connection, "SELECT 7", -1), "7");
    }
    // Asked over the admin connection, after both attempts, to show that no row of the file
    // arrived by either.
    EXPECT_TRUE(QueryRows(db.Admin(), "SELECT * FROM t").empty());
}

// Each statement takes a server lock without waiting, holds it a while and
// gives it back before its result is sent: it fails to take it exactly when
// another statement runs at the same time. Returns how often that happened.
static int OverlapsOfTwoThreads(CMySQLConnection& first, CMySQLConnection& second)
{
    std::atomic<int> overlap{0};
    auto work = [&](CMySQLConnection& connection) {
        for (int i = 0; i < 5; ++i) {
            // With a timeout of 0 GET_LOCK does not wait: it gives 1 when the lock was taken and 0
            // when another session holds it. The sleep widens the window in which the other thread
            // can collide.
            auto result = connection.Query(
                "SELECT GET_LOCK('tdb_serialised', 0), SLEEP(0.05), RELEASE_LOCK('tdb_serialised')", -1);
            // Inside the lambda a failing ASSERT ends only this thread's rounds, so both joins
            // below are still reached.
            ASSERT_TRUE(result && result->Fetch());
            if (std::string(result->GetRow()->GetValue(0)) != "1")
                ++overlap;
        }
    };
    // std::thread copies its arguments, and std::ref makes both threads work on the caller's own
    // objects. The count is read only after both joins.
    std::thread a(work, std::ref(first));
    std::thread b(work, std::ref(second));
    a.join();
    b.join();
    return overlap;
}

TEST(MySQLConnection, OneConnectionRunsTheStatementsOfTwoThreadsOneAtATime)
{
    auto connection = AdminConnection();
    EXPECT_EQ(OverlapsOfTwoThreads(*connection, *connection), 0)
        << "two statements ran on one connection at the same time";
}

TEST(MySQLConnection, TwoConnectionsRunTheirStatementsAtOnce)
{
    auto first = AdminConnection();
    auto second = AdminConnection();
    // One collision among the ten attempts is enough, since the exact number depends on
    // scheduling.
    EXPECT_GT(OverlapsOfTwoThreads(*first, *second), 0) << "statements of two connections never ran at once";
}

TEST(MySQLConnection, StatementOfTheThreadThatStreamsFailsAtOnce)
{
    auto connection = AdminConnection();
    auto other = AdminConnection();
    auto streamed = connection->Query("SELECT 1 UNION SELECT 2", -1, CMySQLConnection::EResultMode::Streamed);
    ASSERT_NE(streamed, nullptr);
    CTraceCapture capture;
    // Waiting would never end here, as the thread that would wait is the one holding the stream.
    // Hence an error at once instead of a block.
    EXPECT_EQ(connection->Query("SELECT 3", -1), nullptr);
    EXPECT_EQ(connection->GetError(), "a streamed result is still open");
    EXPECT_EQ(capture.Text(), "MySQL Error: a streamed result is still open\n");
    // Another connection is not held up by this one's stream.
    EXPECT_EQ(FirstValue(*other, "SELECT 4", -1), "4");
    int rows = 0;
    while (streamed->Fetch())
        ++rows;
    EXPECT_EQ(rows, 2) << "the refusal must leave the stream intact";
    // The result is destroyed before the connection is used again, since it is the open result
    // that blocks it.
    streamed.reset();
    EXPECT_EQ(FirstValue(*connection, "SELECT 3", -1), "3");
}

TEST(MySQLConnection, StreamedResultHoldsTheLockUntilClosed)
{
    auto connection = AdminConnection();
    auto streamed = connection->Query("SELECT 1 UNION SELECT 2", -1, CMySQLConnection::EResultMode::Streamed);
    ASSERT_NE(streamed, nullptr);
    std::atomic<bool> done{false};
    // The same connection from another thread waits for the stream's end.
    std::thread worker([&] {
        connection->Query("SELECT 1", -1);
        done = true;
    });
    // Gives the worker time to start and reach its Query. If that did not block, done would be
    // true by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    int rows = 0;
    while (streamed->Fetch())
        ++rows;
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(connection->GetError(), "");
    // Must come before the join: the worker waits for the stream to close, so joining first would
    // leave both threads waiting for ever.
    streamed.reset();
    worker.join();
    EXPECT_TRUE(done);
}
