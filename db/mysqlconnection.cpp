#include "db/mysqlconnection.h"

#include "db/connectionsettings.h"
#include "db/mysqlresult.h"
#include "db/quietfailures.h"
#include "db/streamedresulthold.h"
#include "platform/autoresetevent.h"
#include "platform/trace.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mysql.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kNoClientHandle = "no client handle";
constexpr const char* kOptionRefused = "the client library refused an option";
constexpr const char* kStreamStillOpen = "a streamed result is still open";
constexpr const char* kNoArrayInsert = "the server takes no array of rows for a statement";

// No conversion in either direction: values reach the script, and the
// server again, byte for byte in the charset of their own column.
constexpr const char* kConnectionCharset = "binary";

constexpr const char* kOptionGroup = "tolmarin";

// A statement may never make the client send a local file: LOAD DATA LOCAL
// in a script would copy whatever this process can read into a table.
bool DisableLocalFiles(MYSQL* hMySQL)
{
    unsigned int off = 0;
    return mysql_optionsv(hMySQL, MYSQL_OPT_LOCAL_INFILE, &off) == 0;
}

// 0 when the file can be read as options; never reads it, since it may be
// a pipe.
int OptionFileError(const std::string& strPath)
{
    struct stat st {};
    if (::access(strPath.c_str(), R_OK) != 0 || ::stat(strPath.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? EISDIR : 0;
}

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

// MySQL's servers know no array of rows; MariaDB's say so.
bool TakesArrays(MYSQL* hMySQL)
{
    unsigned long capabilities = 0;
    unsigned long extended = 0;
    return mariadb_get_infov(hMySQL, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) == 0 &&
           mariadb_get_infov(hMySQL, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended) == 0 &&
           !(capabilities & CLIENT_MYSQL) && (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32));
}

}  // namespace

void CMySQLConnection::CloseHandle::operator()(st_mysql* hMySQL) const
{
    mysql_close(hMySQL);
}

CMySQLConnection::CMySQLConnection(const std::string& strHost, const std::string& strDatabase)
    : CMySQLConnection(strHost, strDatabase, GetConnectionSettings().connectSeconds)
{
}

CMySQLConnection::CMySQLConnection(const std::string& strHost, const std::string& strDatabase,
                                   unsigned int nConnectSeconds)
{
    const ConnectionSettings& settings = GetConnectionSettings();
    // Our user and password are only the defaults: the option files, read
    // during the connect, override what is preset here, and the null user
    // and password below tell the library to take the preset values.
    Handle handle = NewHandle(strHost, nConnectSeconds);
    if (!handle)
        return;
    if (mysql_optionsv(handle.get(), MARIADB_OPT_USER, settings.user.c_str()) != 0 ||
        mysql_optionsv(handle.get(), MARIADB_OPT_PASSWORD, settings.password.c_str()) != 0) {
        Fail(kOptionRefused);
        return;
    }
    Establish(std::move(handle), strDatabase.c_str(), nullptr, nullptr);
}

CMySQLConnection::CMySQLConnection(const std::string& strHost, const std::string& strDatabase,
                                   const std::string& strUser, const std::string& strPassword)
{
    Connect(strHost, strDatabase, strUser, strPassword);
}

CMySQLConnection::~CMySQLConnection() = default;

bool CMySQLConnection::Connect(const std::string& strHost, const std::string& strDatabase,
                               const std::string& strUser, const std::string& strPassword)
{
    Handle handle = NewHandle(strHost, GetConnectionSettings().connectSeconds);
    if (!handle)
        return false;
    return Establish(std::move(handle), strDatabase.c_str(), strUser.c_str(), strPassword.c_str());
}

CMySQLConnection::Handle CMySQLConnection::NewHandle(const std::string& strHost, unsigned int nConnectSeconds)
{
    if (IsOpen()) {
        TRACE_DIAGNOSTIC("MySQL Error: Has connection already\n");
        return nullptr;
    }
    const ConnectionSettings& settings = GetConnectionSettings();
    // The client library passes over a named option file it cannot read
    // (a directory reads as an empty one) and would then connect to the
    // default server: a mistyped name must not lead there.
    if (!settings.optionFile.empty()) {
        int nErrno = OptionFileError(settings.optionFile);
        if (nErrno != 0) {
            std::error_code error;
            const std::filesystem::path path = std::filesystem::absolute(settings.optionFile, error);
            Fail("не удалось прочитать файл параметров " +
                 (error ? settings.optionFile : path.lexically_normal().string()) + ": " + std::strerror(nErrno));
            return nullptr;
        }
    }
    Handle handle(mysql_init(nullptr));
    if (!handle) {
        Fail(kNoClientHandle);
        return nullptr;
    }
    // The host is preset rather than passed to the connect, so that host=
    // of an option file wins over it, as it does for the library's own
    // clients: "localhost" then means the local socket (the library's
    // default, or socket= of an option file), any other host TCP.
    MYSQL* hMySQL = handle.get();
    bool bSet = mysql_optionsv(hMySQL, MARIADB_OPT_HOST, strHost.c_str()) == 0 &&
                mysql_optionsv(hMySQL, MYSQL_SET_CHARSET_NAME, kConnectionCharset) == 0 &&
                DisableLocalFiles(hMySQL) &&
                (nConnectSeconds == 0 || mysql_optionsv(hMySQL, MYSQL_OPT_CONNECT_TIMEOUT, &nConnectSeconds) == 0) &&
                mysql_optionsv(hMySQL, MYSQL_READ_DEFAULT_GROUP, kOptionGroup) == 0 &&
                (settings.optionFile.empty() ||
                 mysql_optionsv(hMySQL, MYSQL_READ_DEFAULT_FILE, settings.optionFile.c_str()) == 0);
    if (!bSet) {
        Fail(kOptionRefused);
        return nullptr;
    }
    return handle;
}

bool CMySQLConnection::Establish(Handle handle, const char* pszDatabase, const char* pszUser, const char* pszPassword)
{
    MYSQL* hMySQL = handle.get();
    // A port of the settings wins over the option files'; none leaves it to
    // them and to the library's default.
    if (!mysql_real_connect(hMySQL, nullptr, pszUser, pszPassword, pszDatabase, GetConnectionSettings().port, nullptr,
                            0)) {
        Fail(mysql_error(hMySQL));
        return false;
    }
    // An option file may name another default character set, or allow
    // local files again; ours must win.
    if (mysql_set_character_set(hMySQL, kConnectionCharset) != 0) {
        Fail(mysql_error(hMySQL));
        return false;
    }
    if (!DisableLocalFiles(hMySQL)) {
        Fail(kOptionRefused);
        return false;
    }
    m_hMySQL = std::move(handle);
    ClearError();
    return true;
}

void CMySQLConnection::Fail(std::string strError)
{
    if (!CQuietFailures::IsQuiet())
        TRACE_DIAGNOSTIC("MySQL Error: %s\n", strError.c_str());
    std::lock_guard lock(m_errorMutex);
    m_strError = std::move(strError);
}

void CMySQLConnection::ClearError()
{
    std::lock_guard lock(m_errorMutex);
    m_strError.clear();
}

void CMySQLConnection::Close()
{
    m_hMySQL.reset();
    ClearError();
}

CEventHold CMySQLConnection::HoldForErrorState() const
{
    if (CStreamedResultHold::IsHeldByThisThread(m_streamHolder))
        return CEventHold();
    return CEventHold(m_hQueryLock);
}

std::string CMySQLConnection::GetError() const
{
    {
        std::lock_guard lock(m_errorMutex);
        if (!m_strError.empty())
            return m_strError;
    }
    if (!m_hMySQL)
        return kNoClientHandle;
    CEventHold hold = HoldForErrorState();
    return mysql_error(m_hMySQL.get());
}

unsigned int CMySQLConnection::GetErrorNumber() const
{
    if (!m_hMySQL)
        return 0;
    CEventHold hold = HoldForErrorState();
    return mysql_errno(m_hMySQL.get());
}

std::optional<CEventHold> CMySQLConnection::HoldForStatement()
{
    // Waiting would never end: the lock is this thread's own.
    if (CStreamedResultHold::IsHeldByThisThread(m_streamHolder)) {
        Fail(kStreamStillOpen);
        return std::nullopt;
    }
    CEventHold hold(m_hQueryLock);
    ClearError();
    if (!IsOpen()) {
        Fail(kNoClientHandle);
        return std::nullopt;
    }
    return hold;
}

std::unique_ptr<CMySQLResult> CMySQLConnection::Query(const char* pszText, int nLength, EResultMode mode)
{
    std::optional<CEventHold> hold = HoldForStatement();
    if (!hold)
        return nullptr;

    const char* sent = pszText;
    unsigned long nSent = static_cast<unsigned long>(nLength);
    if (nLength < 0) {
        DoubleBackslashes(pszText, m_strSent);
        sent = m_strSent.c_str();
        nSent = m_strSent.size();
    }

    MYSQL* hMySQL = m_hMySQL.get();
    if (mysql_real_query(hMySQL, sent, nSent) != 0) {
        Fail(mysql_error(hMySQL));
        return nullptr;
    }
    MYSQL_RES* result = mode == EResultMode::Streamed ? mysql_use_result(hMySQL) : mysql_store_result(hMySQL);
    if (!result) {
        // Null also for a statement without a result set, which is no failure.
        if (mysql_errno(hMySQL) != 0)
            Fail(mysql_error(hMySQL));
        return nullptr;
    }
    if (mode == EResultMode::Streamed)
        return std::make_unique<CMySQLResult>(result, CStreamedResultHold(std::move(*hold), m_streamHolder));
    hold->Release();
    return std::make_unique<CMySQLResult>(result);
}

std::unique_ptr<CMySQLArrayInsert> CMySQLConnection::PrepareArrayInsert(const std::string& strSql)
{
    std::optional<CEventHold> hold = HoldForStatement();
    if (!hold)
        return nullptr;
    if (!TakesArrays(m_hMySQL.get())) {
        Fail(kNoArrayInsert);
        return nullptr;
    }
    MYSQL_STMT* hStatement = mysql_stmt_init(m_hMySQL.get());
    if (!hStatement) {
        Fail(mysql_error(m_hMySQL.get()));
        return nullptr;
    }
    if (mysql_stmt_prepare(hStatement, strSql.data(), static_cast<unsigned long>(strSql.size())) != 0) {
        Fail(mysql_stmt_error(hStatement));
        mysql_stmt_close(hStatement);
        return nullptr;
    }
    return std::make_unique<CMySQLArrayInsert>(hStatement, m_hQueryLock);
}
