// Registered for every test executable: no test runs unless the private
// server of scripts/test is named and answers, and every connection of the
// process, the tests' own and those of the code under test, reads only an
// option file of the tests' own, never ~/.my.cnf or /etc/mysql.
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "tests/support/tempdir.h"
#include "tests/support/testserver.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

// Ends the process: a failure of the set-up would only mark the tests as
// skipped, which a test run counts as no failure.
[[noreturn]] void StopTheRun(const std::string& strWhy)
{
    std::fprintf(stderr, "Test environment: %s\n", strWhy.c_str());
    std::exit(EXIT_FAILURE);
}

class CTestServerEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        const char* pszPort = std::getenv("TOLMARIN_TEST_PORT");
        if (!pszPort || !*pszPort)
            StopTheRun("TOLMARIN_TEST_PORT is not set: run the tests through scripts/test, "
                       "which starts their private server");
        char* end = nullptr;
        long port = std::strtol(pszPort, &end, 10);
        if (*end || port <= 1024 || port > 65535 || port == 3306)
            StopTheRun("TOLMARIN_TEST_PORT=" + std::string(pszPort) + " is no port of a private test server");

        m_strDirectory = MakeTempDirectory();
        std::string optionFile = m_strDirectory + "/client.cnf";
        // Read instead of every other one.
        WriteFileBytes(optionFile, TestServerClientGroup(static_cast<unsigned int>(port)));
        SetTestServer(static_cast<unsigned int>(port), optionFile);

        CMySQLConnection connection("localhost", "mysql");
        if (!connection.IsConnected())
            StopTheRun("no test server on port " + std::to_string(port) + ": " + connection.GetError());
        auto result = connection.Query("SELECT @@port", -1);
        if (!result || !result->Fetch())
            StopTheRun("the test server does not tell its port: " + connection.GetError());
        std::string answered = result->GetRow()->GetValue(0);
        if (answered != std::to_string(port))
            StopTheRun("the server reached listens on port " + answered + ", not " + std::to_string(port));
    }

    void TearDown() override
    {
        std::error_code ec;
        if (!m_strDirectory.empty())
            std::filesystem::remove_all(m_strDirectory, ec);
    }

private:
    std::string m_strDirectory;
};

[[maybe_unused]] testing::Environment* const s_pEnvironment =
    testing::AddGlobalTestEnvironment(new CTestServerEnvironment);

}  // namespace
