#include "archive/restore/scriptsession.h"

#include "archive/common/failuretext.h"
#include "archive/restore/boundrows.h"
#include "archive/common/lasterror.h"
#include "archive/common/servererrors.h"
#include "archive/common/statementtimelimit.h"
#include "archive/script/scriptformat.h"
#include "archive/script/scriptstatement.h"
#include "db/connectionsettings.h"
#include "db/mysqlarrayinsert.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "db/quietfailures.h"

#include <algorithm>
#include <charconv>

namespace {

// The whole sql_mode is the restore's own, whatever the server's: no mode
// may change a value or a type on the way in (EMPTY_STRING_IS_NULL, ORACLE),
// the script's backslashes are doubled inside literals on the way to the
// server, which is right only while the server reads backslashes as escapes
// (no NO_BACKSLASH_ESCAPES), a value that does not fit fails its line rather
// than being cut to fit (STRICT_ALL_TABLES), and a saved AUTO_INCREMENT
// value of 0 stays 0. Tables that refer to each other by foreign keys come
// back in any order. Every statement commits as it ends, whatever the
// server's default: rows written by several connections, without the lock
// lines that would commit them, must be there for the row count on another.
// A connection that waits while the others write their tables sits idle
// meanwhile, which the server's idle limit must not end: the database's
// claim would go with it, and the next statement would fail. A server's
// bound on the rows a query may examine (max_join_size) would refuse a
// large table's row count, even the listing of the tables.
constexpr std::string_view kBackslashEscapes =
    "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_AUTO_VALUE_ON_ZERO,NO_ENGINE_SUBSTITUTION', "
    "foreign_key_checks = 0, autocommit = 1, unique_checks = 1, wait_timeout = 86400, sql_big_selects = 1";

// A server that still gives TIMESTAMP columns defaults of its own would add
// them to a definition saved without them. Set only where needed: a server
// that may refuse the setting to an ordinary user gives no such defaults.
constexpr std::string_view kTimestampDefaults = "SELECT @@explicit_defaults_for_timestamp";
constexpr std::string_view kExplicitTimestampDefaults = "SET SESSION explicit_defaults_for_timestamp = 1";

// InnoDB takes the bulk load only with both checks off; the foreign key
// checks are off for the whole session.
constexpr std::string_view kBulk = "SET SESSION unique_checks = 0, autocommit = 0";
constexpr std::string_view kNoBulk = "SET SESSION unique_checks = 1, autocommit = 1";

constexpr std::string_view kMaxPacket = "SELECT @@max_allowed_packet";
constexpr std::string_view kFoldsNames = "SELECT @@lower_case_table_names";
// A server without InnoDB has no such variable.
constexpr std::string_view kBufferPool = "SELECT @@innodb_buffer_pool_size";
// With unique_checks off, InnoDB may put off a secondary unique key's entry
// in its change buffer, unchecked, where its bulk load would not; a server
// without the change buffer has no such variable.
constexpr std::string_view kChangeBuffering = "SELECT @@innodb_change_buffering";

constexpr std::string_view kOtherKinds =
    "SHOW FULL TABLES WHERE Table_type IN ('VIEW', 'SEQUENCE')";

std::string LockWaits()
{
    std::string n = std::to_string(GetConnectionSettings().lockWaitSeconds);
    return "SET SESSION lock_wait_timeout = " + n + ", innodb_lock_wait_timeout = " + n;
}

// strWhat: the statement's part and the server's reason.
std::string SessionFailureText(const std::string& strWhat)
{
    return "Не удалось настроить сеанс " + strWhat + "; скрипт не выполнялся";
}

std::string_view ValueOf(const CMySQLRow& row, int nIndex)
{
    const char* value = row.GetValue(nIndex);
    return value ? std::string_view(value, static_cast<std::size_t>(row.GetLength(nIndex))) : std::string_view();
}

}  // namespace

CScriptSession::CScriptSession(std::string strDatabase) : m_strDatabase(std::move(strDatabase)) {}

CScriptSession::~CScriptSession() = default;

bool CScriptSession::Exec(const std::string& strSql, std::string& strError)
{
    m_connection->Query(strSql.data(), static_cast<int>(strSql.size()));
    strError = m_connection->GetError();
    return strError.empty();
}

bool CScriptSession::Prepare(std::string& strError)
{
    if (!Exec(LockWaits(), strError)) {
        strError = "(lock_wait_timeout): " + strError;
        return false;
    }
    if (!Exec(std::string(kBackslashEscapes), strError)) {
        strError = "(sql_mode): " + strError;
        return false;
    }
    if (QueryValue(kTimestampDefaults) == "0" && !Exec(std::string(kExplicitTimestampDefaults), strError)) {
        strError = "(explicit_defaults_for_timestamp): " + strError;
        return false;
    }
    if (!LiftStatementTimeLimit(*m_connection)) {
        strError = "(max_statement_time): " + m_connection->GetError();
        return false;
    }
    return true;
}

std::optional<std::string> CScriptSession::QueryValue(std::string_view sql)
{
    auto result = m_connection->Query(sql.data(), static_cast<int>(sql.size()));
    std::unique_ptr<CMySQLRow> row;
    if (result && result->Fetch())
        row = result->GetRow();
    if (!row)
        return std::nullopt;
    return std::string(ValueOf(*row, 0));
}

bool CScriptSession::ReadServerFacts(std::string& strError)
{
    const std::string value = QueryValue(kMaxPacket).value_or("");
    if (std::from_chars(value.data(), value.data() + value.size(), m_nMaxPacket).ec != std::errc()) {
        strError = "(max_allowed_packet): " + m_connection->GetError();
        return false;
    }

    m_bFoldsNames = QueryValue(kFoldsNames).value_or("0") != "0";
    const std::string pool = QueryValue(kBufferPool).value_or("0");
    std::from_chars(pool.data(), pool.data() + pool.size(), m_nBufferPool);
    m_bBulkChecksKeys = QueryValue(kChangeBuffering).value_or("none") == "none";
    auto others = m_connection->Query(kOtherKinds.data(), static_cast<int>(kOtherKinds.size()));
    if (!others) {
        strError = "(SHOW FULL TABLES): " + m_connection->GetError();
        return false;
    }
    while (others->Fetch()) {
        auto other = others->GetRow();
        if (other)
            m_otherKinds.emplace(Compared(std::string(ValueOf(*other, 0))),
                                 ValueOf(*other, 1) == "VIEW" ? "представление" : "последовательность");
    }
    return true;
}

bool CScriptSession::Start(std::unique_ptr<CMySQLConnection> connection)
{
    m_connection = std::move(connection);
    std::string error;
    if (!Prepare(error) || !ReadServerFacts(error)) {
        g_strLastError = SessionFailureText(error);
        return false;
    }
    return true;
}

const char* CScriptSession::OtherKindOf(const std::string& strName)
{
    auto found = m_otherKinds.find(Compared(strName));
    return found == m_otherKinds.end() ? nullptr : found->second;
}

unsigned CScriptSession::RunOwn(const std::string& strSql, std::string& strError)
{
    // It renames or drops tables, which a prepared statement would outlive.
    m_array.reset();
    if (!m_strLock.empty() && !Exec("UNLOCK TABLES", strError))
        return m_connection->GetErrorNumber();
    m_strLock.clear();
    return Exec(strSql, strError) ? 0 : m_connection->GetErrorNumber();
}

std::optional<std::vector<std::string>> CScriptSession::QueryColumn(std::string_view sql)
{
    std::vector<std::string> values;
    auto result = m_connection->Query(sql.data(), static_cast<int>(sql.size()));
    while (result && result->Fetch())
        if (auto row = result->GetRow())
            values.emplace_back(ValueOf(*row, 0));
    if (!m_connection->GetError().empty())
        return std::nullopt;
    return values;
}

std::string CScriptSession::Compared(const std::string& strName)
{
    if (!m_bFoldsNames)
        return strName;
    if (std::ranges::all_of(strName, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string folded = strName;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return folded;
    }
    auto known = m_folded.find(strName);
    if (known != m_folded.end())
        return known->second;
    std::string sql = "SELECT LOWER(CONVERT(";
    AppendValue(sql, strName, EValueForm::Hex);
    sql += " USING utf8mb4))";
    return m_folded[strName] = QueryValue(sql).value_or(strName);
}

std::string CScriptSession::LockDatabase()
{
    // A digest of the name: a lock's name is held to 64 characters, a
    // database's may be as long. Waiting as for a table's lock: a restore
    // killed a moment ago holds it until the server has ended its last
    // statement.
    return QueryValue("SELECT GET_LOCK(CONCAT('tolmarin restore ', MD5(DATABASE())), " +
                      std::to_string(GetConnectionSettings().lockWaitSeconds) + ")")
        .value_or("");
}

bool CScriptSession::ClaimDatabase()
{
    const std::string claimed = LockDatabase();
    m_bClaimed = claimed == "1";
    if (m_bClaimed)
        return true;
    g_strLastError = claimed == "0" ? RestoreRunningText(m_strDatabase)
                                    : SessionFailureText("(GET_LOCK): " + m_connection->GetError());
    return false;
}

std::optional<std::set<std::string>> CScriptSession::TiedTables()
{
    return ComparedNames(
        "SELECT TABLE_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = "
        "DATABASE() UNION SELECT REFERENCED_TABLE_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS "
        "WHERE UNIQUE_CONSTRAINT_SCHEMA = DATABASE()");
}

std::optional<std::set<std::string>> CScriptSession::BaseTables()
{
    return ComparedNames("SHOW FULL TABLES WHERE Table_type = 'BASE TABLE'");
}

std::optional<std::set<std::string>> CScriptSession::ComparedNames(std::string_view sql)
{
    const auto names = QueryColumn(sql);
    if (!names)
        return std::nullopt;
    std::set<std::string> compared;
    for (const std::string& name : *names)
        compared.insert(Compared(name));
    return compared;
}

bool CScriptSession::HasTable(const std::string& strName)
{
    const auto tables = BaseTables();
    return tables && tables->contains(Compared(strName));
}

bool CScriptSession::BeginBulk(std::string& strError)
{
    return Exec(std::string(kBulk), strError);
}

bool CScriptSession::EngineChecksKeys(const std::string& strQuotedTable)
{
    const auto keys = QueryColumn("SHOW INDEX FROM " + strQuotedTable + " WHERE Index_type = 'HASH'");
    return keys && keys->empty();
}

bool CScriptSession::EndBulk(bool bCommit, std::string& strError)
{
    const bool bEnded = Exec(bCommit ? "COMMIT" : "ROLLBACK", strError);
    std::string error;
    return Exec(std::string(kNoBulk), error) && bEnded;
}

bool CScriptSession::ForgetGeneratedId()
{
    std::string error;
    return Exec("DO LAST_INSERT_ID(0)", error);
}

bool CScriptSession::GeneratedAnId()
{
    return QueryValue("SELECT LAST_INSERT_ID()") != "0";
}

CScriptSession::ERun CScriptSession::Run(const ScriptStatement& statement, const std::string& strSent,
                                         std::unique_ptr<CMySQLResult>& result, std::string& strError)
{
    result = m_connection->Query(strSent.data(), static_cast<int>(strSent.size()));
    strError = m_connection->GetError();
    m_bLockTimeout = m_connection->GetErrorNumber() == kLockWaitTimeout;
    if (strError.empty()) {
        Took(statement, strSent);
        return ERun::Done;
    }

    if (IsConnected())
        return ERun::Failed;
    // A session line, or a table lock given or taken, lost with its
    // connection is set again with the others; a row count changes nothing
    // and is asked again: a table whole as saved is not told as cut short
    // because the answer to its count was lost.
    using enum EScriptStatement;
    const bool bSessionLine = SetsNames(statement.kind) || statement.kind == SetTimeZone ||
                              statement.kind == LockTable || statement.kind == Unlock;
    if (bSessionLine)
        Took(statement, strSent);
    if (!Reconnect())
        return ERun::Lost;
    if (statement.kind == RowCount) {
        result = m_connection->Query(strSent.data(), static_cast<int>(strSent.size()));
        strError = m_connection->GetError();
        if (strError.empty())
            return ERun::Done;
        return IsConnected() ? ERun::Failed : ERun::Lost;
    }
    return bSessionLine ? ERun::Done : ERun::Reconnected;
}

void CScriptSession::Took(const ScriptStatement& statement, const std::string& strSent)
{
    switch (statement.kind) {
    case EScriptStatement::TextNames:
    case EScriptStatement::BinaryNames:
        m_strNames = strSent;
        m_bTextNames = statement.kind == EScriptStatement::TextNames;
        break;
    case EScriptStatement::DropTable:
    case EScriptStatement::CreateTable:
        // A table made again takes its rows by a statement prepared again.
        m_array.reset();
        break;
    case EScriptStatement::SetTimeZone:
        m_strTimeZone = strSent;
        break;
    case EScriptStatement::LockTable:
        m_strLock = strSent;
        break;
    case EScriptStatement::Unlock:
        m_strLock.clear();
        break;
    default:
        break;
    }
}

bool CScriptSession::IsConnected()
{
    // The client library's error numbers do not reach this layer: a
    // connection that cannot run the simplest statement either is lost.
    std::string probeError;
    return Exec("DO 0", probeError);
}

bool CScriptSession::KeepConnected()
{
    return IsConnected() || Reconnect();
}

bool CScriptSession::Reconnect()
{
    m_array.reset();
    m_connection.reset();
    m_connection = std::make_unique<CMySQLConnection>("localhost", m_strDatabase);
    std::string replayError;
    bool bBack = m_connection->IsConnected() && Prepare(replayError);
    // The claim went with the connection lost, and another restore may have
    // taken it since.
    bBack = bBack && (!m_bClaimed || LockDatabase() == "1");
    for (const std::string* line : {&m_strNames, &m_strTimeZone, &m_strLock})
        bBack = bBack && (line->empty() || Exec(*line, replayError));
    return bBack;
}

bool CScriptSession::PrepareArray(std::string_view quotedTable)
{
    m_array.emplace();
    m_array->strQuoted = quotedTable;
    // A table that is not there, or not yet, is the text's to tell.
    CQuietFailures quiet;
    const std::string strTable(quotedTable);
    const std::string show = "SHOW COLUMNS FROM " + strTable;
    auto columns = m_connection->Query(show.data(), static_cast<int>(show.size()));
    std::vector<EColumnKind> kinds;
    while (columns && columns->Fetch()) {
        auto row = columns->GetRow();
        if (!row)
            return false;
        const std::string_view extra = ValueOf(*row, 5);
        // Such a column is left out of an INSERT without names, or refuses a value.
        if (extra.find("GENERATED") != std::string_view::npos || extra.find("INVISIBLE") != std::string_view::npos)
            return false;
        if (extra.find("auto_increment") != std::string_view::npos)
            m_array->nNumbered = kinds.size();
        kinds.push_back(BindableKindOf(ValueOf(*row, 1)));
        if (kinds.back() == EColumnKind::Other)
            return false;
    }
    if (kinds.empty() || !m_connection->GetError().empty())
        return false;
    std::string sql = "INSERT INTO " + strTable + " VALUES (?";
    for (std::size_t i = 1; i < kinds.size(); ++i)
        sql += ", ?";
    sql += ")";
    m_array->insert = m_connection->PrepareArrayInsert(sql);
    if (!m_array->insert) {
        m_bTextOnly = true;
        return false;
    }
    m_array->kinds = std::move(kinds);
    return true;
}

CScriptSession::EArray CScriptSession::RunAsArray(std::string_view quotedTable, std::string_view rows,
                                                  std::string& strError)
{
    if (m_bTextNames || m_bTextOnly)
        return EArray::NotTaken;
    if (!m_array || m_array->strQuoted != quotedTable)
        PrepareArray(quotedTable);
    if (!m_array->insert || !BindRows(rows, m_array->kinds, m_bound, m_arena, m_array->nNumbered) ||
        !Fits(m_bound.nBytes))
        return EArray::NotTaken;
    const bool bDone = m_array->insert->Execute(m_bound);
    m_bLockTimeout = !bDone && m_array->insert->GetErrorNumber() == kLockWaitTimeout;
    if (bDone)
        return EArray::Done;
    strError = m_array->insert->GetError();
    m_bTextOnly = true;
    m_array.reset();
    return EArray::Failed;
}
