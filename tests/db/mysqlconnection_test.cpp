#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "platform/autoresetevent.h"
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

std::string FirstValue(CMySQLConnection& connection, const char* sql, int length)
{
    auto result = connection.Query(sql, length);
    if (!result || !result->Fetch())
        return "<no row>";
    auto row = result->GetRow();
    return std::string(row->GetValue(0), static_cast<std::size_t>(row->GetLength(0)));
}

}  // namespace

TEST(MySQLConnection, DoublesBackslashesOnlyForZeroTerminatedText)
{
    auto connection = AdminConnection();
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
    CTraceCapture capture;
    for (const char* sql : {"CREATE TABLE t (a INT)", "INSERT INTO t VALUES (1)", "LOCK TABLES t WRITE",
                            "UNLOCK TABLES", "DROP TABLE t"})
        EXPECT_EQ(connection.Query(sql, -1), nullptr) << sql;
    EXPECT_EQ(capture.Text(), "");
}

TEST(MySQLConnection, FailingStatementWritesOneDiagnosticLine)
{
    auto connection = AdminConnection();
    CTraceCapture capture;
    EXPECT_EQ(connection->Query("SELEC nonsense", -1), nullptr);
    EXPECT_EQ(capture.Text(), "MySQL Error: " + connection->GetError() + "\n");
    EXPECT_NE(connection->GetError().find("SQL syntax"), std::string::npos);
}

TEST(MySQLConnection, EmptyStatementIsLeftToTheServerToRefuse)
{
    auto connection = AdminConnection();
    CTraceCapture capture;
    EXPECT_EQ(connection->Query("", -1), nullptr);
    EXPECT_EQ(capture.Text(), "MySQL Error: Query was empty\n");
}

TEST(MySQLConnection, MissingDatabaseLeavesItOpenButNotConnected)
{
    UseTestServer();
    CTraceCapture capture;
    CMySQLConnection connection("localhost", "tdb_does_not_exist");
    EXPECT_TRUE(connection.IsOpen());
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(capture.Text(), "MySQL Error: Unknown database 'tdb_does_not_exist'\n");
    connection.Close();
    EXPECT_FALSE(connection.IsOpen());
}

TEST(MySQLConnection, RefusesASecondConnectAndQueriesWhenClosed)
{
    auto connection = AdminConnection();
    CTraceCapture capture;
    EXPECT_FALSE(connection->Connect("localhost", "mysql", "root", ""));
    EXPECT_EQ(capture.Text(), "MySQL Error: Has connection already\n");

    capture.Clear();
    connection->Close();
    EXPECT_EQ(connection->Query("SELECT 1", -1), nullptr);
    EXPECT_EQ(capture.Text(), "MySQL Error: no client handle\n");

    // Connect after Close opens again; IsConnected keeps the first outcome.
    EXPECT_TRUE(connection->Connect("localhost", "mysql", "root", ""));
    EXPECT_TRUE(connection->IsOpen());
    EXPECT_EQ(FirstValue(*connection, "SELECT 7", -1), "7");
}

TEST(MySQLConnection, WrongPasswordIsRefusedAndNeverShown)
{
    UseTestServer();
    CTraceCapture capture;
    CMySQLConnection connection("localhost", "mysql", "root", "");
    EXPECT_TRUE(connection.IsConnected());
    CMySQLConnection wrongPassword("localhost", "mysql", "root", "not-the-password");
    EXPECT_FALSE(wrongPassword.IsConnected());
    EXPECT_NE(capture.Text().find("Access denied for user 'root'"), std::string::npos);
    EXPECT_EQ(capture.Text().find("not-the-password"), std::string::npos);
}

TEST(MySQLConnection, CredentialsComeFromTheUsersOptionFile)
{
    UseTestServer();
    CTempDir home;
    WriteFileBytes(home.File(".my.cnf"), "[tolmarin]\nuser=tolmarin_operator\npassword=opt-file-secret\n");
    std::string previousHome = std::getenv("HOME");
    ::setenv("HOME", home.Path().c_str(), 1);
    CTraceCapture capture;
    CMySQLConnection connection("localhost", "mysql");
    ::setenv("HOME", previousHome.c_str(), 1);

    EXPECT_FALSE(connection.IsConnected());
    EXPECT_NE(capture.Text().find("'tolmarin_operator'@"), std::string::npos) << capture.Text();
    EXPECT_EQ(capture.Text().find("opt-file-secret"), std::string::npos);
}

TEST(MySQLConnection, QueryWaitsForTheProcessWideLock)
{
    auto connection = AdminConnection();
    g_hQueryLock.Wait();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        connection->Query("SELECT 1", -1);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done) << "Query ran while another holder had the lock";
    g_hQueryLock.Set();
    worker.join();
    EXPECT_TRUE(done);
}

TEST(MySQLConnection, LockSerialisesStatementsOfTwoThreads)
{
    auto first = AdminConnection();
    auto second = AdminConnection();
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    // Each thread records the server's view of concurrently running sleeps.
    auto work = [&](CMySQLConnection& connection) {
        for (int i = 0; i < 5; ++i) {
            auto result = connection.Query(
                "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP%'", -1);
            ASSERT_TRUE(result && result->Fetch());
            if (std::string(result->GetRow()->GetValue(0)) != "0")
                ++overlap;
            connection.Query("SELECT SLEEP(0.05)", -1);
            ++inside;
        }
    };
    std::thread a(work, std::ref(*first));
    std::thread b(work, std::ref(*second));
    a.join();
    b.join();
    EXPECT_EQ(inside, 10);
    EXPECT_EQ(overlap, 0) << "a statement ran while another thread's statement was running";
}

TEST(MySQLConnection, StreamedResultHoldsTheLockUntilClosed)
{
    auto connection = AdminConnection();
    auto other = AdminConnection();
    auto streamed = connection->Query("SELECT 1 UNION SELECT 2", -1, CMySQLConnection::EResultMode::Streamed);
    ASSERT_NE(streamed, nullptr);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        other->Query("SELECT 1", -1);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    int rows = 0;
    while (streamed->Fetch())
        ++rows;
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(connection->GetError(), "");
    streamed.reset();
    worker.join();
    EXPECT_TRUE(done);
}
