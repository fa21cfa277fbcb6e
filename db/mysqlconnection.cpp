#include "db/mysqlconnection.h"

#include "db/connectionsettings.h"
#include "db/mysqlresult.h"
#include "platform/autoresetevent.h"
#include "platform/trace.h"

#include <cstring>
#include <mysql.h>

namespace {

constexpr const char* kNoClientHandle = "no client handle";

// No conversion in either direction: values reach the script, and the
// server again, byte for byte in the charset of their own column.
constexpr const char* kConnectionCharset = "binary";

constexpr const char* kOptionGroup = "tolmarin";

void DoubleBackslashes(const char* pszText, std::string& strOut)
{
    std::size_t n = std::strlen(pszText);
    strOut.clear();
    strOut.reserve(2 * n + 2);
    const char* end = pszText + n;
    for (const char* p = pszText; p < end;) {
        const char* slash = static_cast<const char*>(std::memchr(p, '\\', end - p));
        if (!slash) {
            strOut.append(p, end);
            break;
        }
        strOut.append(p, slash + 1);
        strOut.push_back('\\');
        p = slash + 1;
    }
}

}  // namespace

CMySQLConnection::CMySQLConnection(const std::string& strHost, const std::string& strDatabase)
{
    const ConnectionSettings& settings = GetConnectionSettings();
    if (!BeginConnect())
        return;
    // Our settings are only the defaults: the option files, read during the
    // connect, override what is preset here, and the null user and password
    // below tell the library to take the preset values.
    mysql_optionsv(m_hMySQL, MARIADB_OPT_USER, settings.user.c_str());
    mysql_optionsv(m_hMySQL, MARIADB_OPT_PASSWORD, settings.password.c_str());
    mysql_optionsv(m_hMySQL, MARIADB_OPT_PORT, &settings.port);
    mysql_optionsv(m_hMySQL, MYSQL_READ_DEFAULT_GROUP, kOptionGroup);
    m_bConnected = FinishConnect(strHost.c_str(), strDatabase.c_str(), nullptr, nullptr, 0);
}

CMySQLConnection::CMySQLConnection(const std::string& strHost, const std::string& strDatabase,
                                   const std::string& strUser, const std::string& strPassword)
{
    m_bConnected = Connect(strHost, strDatabase, strUser, strPassword);
}

CMySQLConnection::~CMySQLConnection()
{
    if (IsOpen())
        Close();
}

bool CMySQLConnection::Connect(const std::string& strHost, const std::string& strDatabase,
                               const std::string& strUser, const std::string& strPassword)
{
    if (!BeginConnect())
        return false;
    return FinishConnect(strHost.c_str(), strDatabase.c_str(), strUser.c_str(), strPassword.c_str(),
                         GetConnectionSettings().port);
}

bool CMySQLConnection::BeginConnect()
{
    if (IsOpen()) {
        TRACE_DIAGNOSTIC("MySQL Error: Has connection already\n");
        return false;
    }
    m_hMySQL = mysql_init(nullptr);
    if (!m_hMySQL) {
        TRACE_DIAGNOSTIC("MySQL Error: %s\n", kNoClientHandle);
        return false;
    }
    // "localhost" means the TCP port here, never the local socket.
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(m_hMySQL, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(m_hMySQL, MYSQL_SET_CHARSET_NAME, kConnectionCharset);
    return true;
}

bool CMySQLConnection::FinishConnect(const char* pszHost, const char* pszDatabase, const char* pszUser,
                                     const char* pszPassword, unsigned int nPort)
{
    if (!mysql_real_connect(m_hMySQL, pszHost, pszUser, pszPassword, pszDatabase, nPort, nullptr, 0)) {
        TRACE_DIAGNOSTIC("MySQL Error: %s\n", GetError().c_str());
        return false;
    }
    // An option file may name another default character set; ours must win.
    if (mysql_set_character_set(m_hMySQL, kConnectionCharset) != 0) {
        TRACE_DIAGNOSTIC("MySQL Error: %s\n", GetError().c_str());
        return false;
    }
    return true;
}

void CMySQLConnection::Close()
{
    if (IsOpen()) {
        mysql_close(m_hMySQL);
        m_hMySQL = nullptr;
    }
}

std::string CMySQLConnection::GetError() const
{
    return m_hMySQL ? mysql_error(m_hMySQL) : kNoClientHandle;
}

std::unique_ptr<CMySQLResult> CMySQLConnection::Query(const char* pszText, int nLength, EResultMode mode)
{
    CEventHold hold(g_hQueryLock);
    if (!IsOpen()) {
        TRACE_DIAGNOSTIC("MySQL Error: %s\n", kNoClientHandle);
        return nullptr;
    }

    const char* sent = pszText;
    unsigned long nSent = static_cast<unsigned long>(nLength);
    if (nLength < 0) {
        DoubleBackslashes(pszText, m_strSent);
        sent = m_strSent.c_str();
        nSent = m_strSent.size();
    }

    int rc = 0;
    try {
        rc = mysql_real_query(m_hMySQL, sent, nSent);
    } catch (...) {
        TRACE_DIAGNOSTIC("MySQL Error: НЕКОРРЕКТНОЕ ОБРАЩЕНИЕ К SQL\n");
        rc = 0;
    }
    if (rc != 0) {
        TRACE_DIAGNOSTIC("MySQL Error: %s\n", GetError().c_str());
        return nullptr;
    }

    if (mode == EResultMode::Streamed) {
        MYSQL_RES* result = mysql_use_result(m_hMySQL);
        if (!result)
            return nullptr;
        return std::make_unique<CMySQLResult>(result, std::move(hold));
    }
    MYSQL_RES* result = mysql_store_result(m_hMySQL);
    if (!result)
        return nullptr;
    hold.Release();
    return std::make_unique<CMySQLResult>(result);
}
