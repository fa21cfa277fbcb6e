#pragma once

#include "db/mysqlconnection.h"

#include <memory>
#include <string>
#include <vector>

// Points the connection settings at the private server that scripts/test
// started (TOLMARIN_TEST_PORT), through the tests' own option file, as the
// test environment set them up before the first test; for a test that
// changed them.
void UseTestServer();

// The environment's choice: called once, before any test runs.
void SetTestServer(unsigned int nPort, const std::string& strOptionFile);

// The [client] group that names the test server on nPort exactly: a
// connection to "localhost" would otherwise take the machine's own socket.
std::string TestServerClientGroup(unsigned int nPort);

// While it lives, every session that connects through the tests' option
// file, the code under test's and the tests' own, runs strStatement first,
// as a user's option file can make it do.
class CSessionInitCommand
{
public:
    explicit CSessionInitCommand(const std::string& strStatement);
    ~CSessionInitCommand();
    CSessionInitCommand(const CSessionInitCommand&) = delete;
    CSessionInitCommand& operator=(const CSessionInitCommand&) = delete;

private:
    std::string m_strPrevious;
};

// A connection to the test server's mysql database, for setting up and
// inspecting fixtures outside the code under test.
std::unique_ptr<CMySQLConnection> AdminConnection(const std::string& strDatabase = "mysql");

// Runs statements with their exact bytes (no backslash doubling); fails the
// test on a server error.
void Exec(CMySQLConnection& connection, const std::string& strSql);

// The rows of a query, each value as hex, or "NULL".
std::vector<std::vector<std::string>> QueryRows(CMySQLConnection& connection, const std::string& strSql);

std::string Hex(const std::string& bytes);
// The bytes of a Hex text.
std::string HexDecode(const std::string& hex);

// The 256 byte values in order.
std::string AllByteValues();

// Creates an empty database on construction and drops it on destruction.
class CScratchDatabase
{
public:
    explicit CScratchDatabase(std::string strName);
    ~CScratchDatabase();
    const std::string& Name() const { return m_strName; }
    CMySQLConnection& Admin() { return *m_admin; }

private:
    std::string m_strName;
    std::unique_ptr<CMySQLConnection> m_admin;
};

bool DatabaseExists(const std::string& strName);

// Whether the test server knows the named time zone (such as
// "Europe/Berlin"), loaded into it from the machine's zoneinfo when it does
// not yet and the tool is there.
bool HasNamedTimeZone(CMySQLConnection& connection, const std::string& strZone);
