/*
 * Holds the test server's settings and builds the tests' connections, query helpers and scratch
 * databases on them. SetTestServer has to run first; UseTestServer then copies the stored values
 * into the settings of the process, and AdminConnection repeats that before it connects, so values
 * a test changed do not carry over. QueryRows returns values in hex, which lets tests compare
 * arbitrary bytes.
 */
#include "tests/support/testserver.h"

#include "db/connectionsettings.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "tests/support/tempdir.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// SetTestServer fills in only the port and the option file; user and password keep their defaults.
ConnectionSettings s_testServer;

}  // namespace

void SetTestServer(unsigned int nPort, const std::string& strOptionFile)
{
    s_testServer.port = nPort;
    s_testServer.optionFile = strOptionFile;
    UseTestServer();
}

std::string TestServerClientGroup(unsigned int nPort)
{
    return "[client]\nhost=127.0.0.1\nport=" + std::to_string(nPort) + "\n";
}

void UseTestServer()
{
    ConnectionSettings& settings = GetConnectionSettings();
    settings.user = s_testServer.user;
    settings.password = s_testServer.password;
    settings.port = s_testServer.port;
    settings.optionFile = s_testServer.optionFile;
}

// Keeps the option file's whole content and appends a group to it; the destructor writes the old
// content back. Two of these must therefore end in reverse order, or the later one restores the
// earlier one's group.
CSessionInitCommand::CSessionInitCommand(const std::string& strStatement)
    : m_strPrevious(ReadFileBytes(s_testServer.optionFile))
{
    WriteFileBytes(s_testServer.optionFile, m_strPrevious + "[tolmarin]\ninit-command=" + strStatement + "\n");
}

CSessionInitCommand::~CSessionInitCommand()
{
    WriteFileBytes(s_testServer.optionFile, m_strPrevious);
}

std::unique_ptr<CMySQLConnection> AdminConnection(const std::string& strDatabase)
{
    UseTestServer();
    auto connection = std::make_unique<CMySQLConnection>("localhost", strDatabase);
    EXPECT_TRUE(connection->IsConnected()) << connection->GetError();
    return connection;
}

void Exec(CMySQLConnection& connection, const std::string& strSql)
{
    // Judged by the error text, since a statement without rows has no result to look at. A failed
    // ASSERT leaves only this function; the calling test goes on.
    connection.Query(strSql.data(), static_cast<int>(strSql.size()));
    ASSERT_EQ(connection.GetError(), "") << strSql.substr(0, 200);
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would give a negative index: 0xE4 gives 14 and 4, so "E4".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string HexDecode(const std::string& hex)
{
    std::string bytes;
    // An odd last digit is ignored, and i + 1 keeps the test valid for an empty string, where
    // size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string AllByteValues()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

std::vector<std::vector<std::string>> QueryRows(CMySQLConnection& connection, const std::string& strSql)
{
    std::vector<std::vector<std::string>> rows;
    auto result = connection.Query(strSql.data(), static_cast<int>(strSql.size()));
    EXPECT_EQ(connection.GetError(), "") << strSql;
    if (!result)
        return rows;
    while (result->Fetch()) {
        auto row = result->GetRow();
        std::vector<std::string> values;
        for (int i = 0; i < row->GetFieldCount(); ++i) {
            const char* value = row->GetValue(i);
            // A null value becomes the bare word NULL; the text "NULL" would come out as 4E554C4C,
            // so the two cannot be confused. The length keeps zero bytes inside a value.
            values.push_back(value ? Hex(std::string(value, static_cast<std::size_t>(row->GetLength(i)))) : "NULL");
        }
        rows.push_back(std::move(values));
    }
    return rows;
}

CScratchDatabase::CScratchDatabase(std::string strName) : m_strName(std::move(strName))
{
    // This connection names no scratch database, as that may not exist yet; a leftover of the same
    // name is dropped first.
    auto admin = AdminConnection();
    Exec(*admin, "DROP DATABASE IF EXISTS `" + m_strName + "`");
    // A fixed default, so that written scripts do not depend on the server's.
    Exec(*admin, "CREATE DATABASE `" + m_strName + "` DEFAULT CHARACTER SET latin1 COLLATE latin1_swedish_ci");
    m_admin = AdminConnection(m_strName);
}

CScratchDatabase::~CScratchDatabase()
{
    // The database's own connection is closed before the drop, which runs on a new one. Unlike
    // Exec, the plain Query does not turn a failed drop into a test failure.
    m_admin.reset();
    auto admin = AdminConnection();
    std::string sql = "DROP DATABASE IF EXISTS `" + m_strName + "`";
    admin->Query(sql.c_str(), static_cast<int>(sql.size()));
}

bool DatabaseExists(const std::string& strName)
{
    auto admin = AdminConnection();
    return !QueryRows(*admin, "SHOW DATABASES LIKE '" + strName + "'").empty();
}

bool HasNamedTimeZone(CMySQLConnection& connection, const std::string& strZone)
{
    const std::string known = "SELECT 1 FROM mysql.time_zone_name WHERE Name = '" + strZone + "'";
    if (!QueryRows(connection, known).empty())
        return true;
    // Reached only when the zone is not listed yet. The client is given the test server's port and
    // --no-defaults, so that no option file can lead it to another server.
    std::string load = "mysql_tzinfo_to_sql /usr/share/zoneinfo/" + strZone + " " + strZone + " 2>/dev/null | "
                       "mariadb --no-defaults --protocol=tcp -h127.0.0.1 -uroot -P" + std::to_string(s_testServer.port) +
                       " mysql >/dev/null 2>&1";
    return std::system(load.c_str()) == 0;
}
