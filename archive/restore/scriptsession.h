#pragma once

#include "db/boundcolumns.h"
#include "db/columnkind.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CMySQLArrayInsert;
class CMySQLConnection;
class CMySQLResult;
struct ScriptStatement;

// The restore's connection and the session the script needs on it: the
// server reads backslashes as escapes, lock waits are bounded, and the
// script's own session lines and table lock stay in force. A connection lost
// on a statement is made again once, with the same session state.
class CScriptSession
{
public:
    explicit CScriptSession(std::string strDatabase);
    ~CScriptSession();
    CScriptSession(const CScriptSession&) = delete;
    CScriptSession& operator=(const CScriptSession&) = delete;

    // Sets the session up on a fresh connection and reads what the checks
    // need from the server. False, with g_strLastError set, when that fails:
    // then nothing of the script may run.
    bool Start(std::unique_ptr<CMySQLConnection> connection);

    // Whether the server takes a statement of nBytes bytes.
    bool Fits(std::size_t nBytes) const { return nBytes + 1 < m_nMaxPacket; }
    std::size_t GetMaxPacket() const { return m_nMaxPacket; }
    // The bytes of the server's InnoDB buffer pool; 0 when it has none.
    std::int64_t GetBufferPool() const { return m_nBufferPool; }

    // What the name is in the database when it is no base table a script may
    // write to ("представление", "последовательность"); null otherwise.
    const char* OtherKindOf(const std::string& strName);

    enum class ERun
    {
        Done,
        Failed,       // strError: the server's reason
        Reconnected,  // the connection was lost on it, and is back with its session
        Lost,         // lost, and could not be made again: nothing more can run
    };
    // Runs one checked statement, strSent being its text to send. A result
    // set, if any, is handed back in result.
    ERun Run(const ScriptStatement& statement, const std::string& strSent, std::unique_ptr<CMySQLResult>& result,
             std::string& strError);

    // Before work that must not find the connection lost without telling
    // (a bulk load that ran again after one rolled back with it, a table's
    // swap after its block): the connection, made again with its session
    // where it was lost; false when it cannot be.
    bool KeepConnected();

    // Around the rows of a table this restore just created, which no other
    // client writes: InnoDB loads them in one transaction, building its
    // indexes from sorted rows and logging the table's undo once, not per
    // row. A statement that fails so rolls back the whole transaction.
    // EndBulk commits (bCommit) or rolls back, and returns to a commit per
    // statement; false with strError when that commit fails.
    // Only where the server checks every key in it (see kChangeBuffering).
    bool CanLoadInBulk() const { return m_bBulkChecksKeys; }
    bool BeginBulk(std::string& strError);
    // Whether InnoDB itself checks every unique key of the table (a quoted
    // name): a long one, kept as a hash, is checked by the server, which a
    // bulk load passes by for rows of one statement. False too when that
    // cannot be told.
    bool EngineChecksKeys(const std::string& strQuotedTable);
    bool EndBulk(bool bCommit, std::string& strError);

    // Around rows that several sessions write at once: after
    // ForgetGeneratedId, GeneratedAnId tells whether the server has since
    // chosen an AUTO_INCREMENT value of its own for a row, which would
    // depend on the order the rows arrived in (true too when that cannot be
    // told).
    bool ForgetGeneratedId();
    bool GeneratedAnId();

    // Runs a statement of the restore's own, outside the script: the
    // server's error number, 0 when it ran, and its reason in strError.
    // A lock the script's lines left in force is given up first.
    unsigned RunOwn(const std::string& strSql, std::string& strError);
    // The first column of a query's rows; nothing when the query fails.
    std::optional<std::vector<std::string>> QueryColumn(std::string_view sql);
    // Whether the database holds a base table of that name, as the server
    // compares names (lower_case_table_names).
    bool HasTable(const std::string& strName);
    // The base tables of the database, as Compared gives their names;
    // nothing when they cannot be read.
    std::optional<std::set<std::string>> BaseTables();
    // A name as the server compares it: folded to lower case by the server
    // itself, beyond ASCII too, where it keeps names so.
    std::string Compared(const std::string& strName);
    // The tables that a foreign key in the database ties to another, on
    // either side (renamed, their ties would follow the old table), as
    // Compared gives their names; read in one query, since each reading
    // opens every table of the database. Nothing when they cannot be read.
    std::optional<std::set<std::string>> TiedTables();
    // Makes this session the only restore of its database for as long as
    // it lives, a connection made again included: another restore's start
    // would drop the tables this one is building, and could fill them with
    // rows of its own. False, with g_strLastError set, when another restore
    // holds it or the server cannot tell.
    bool ClaimDatabase();

    enum class EArray
    {
        Done,
        NotTaken,  // nothing was sent: the line goes as text
        Failed,    // the server refused it; none of its rows went in
    };
    // An INSERT line's rows (the line from just after VALUES) as one array
    // insert on the table named, quoted, as quotedTable, where BindRows
    // takes them, the table has no generated column and the values are
    // read as bytes (SET NAMES binary). After a failure the session sends
    // text only: the line's text tells the failure as it always has, and a
    // cause of the array's own is not met again.
    EArray RunAsArray(std::string_view quotedTable, std::string_view rows, std::string& strError);
    // Whether an INSERT's rows may go as an array now; SendText makes the
    // session send text from then on.
    bool MayTakeArrays() const { return !m_bTextNames && !m_bTextOnly; }
    void SendText() { m_bTextOnly = true; }

    // The last statement failed because its table stayed locked by another
    // client for the whole lock wait.
    bool TimedOutOnLock() const { return m_bLockTimeout; }

private:
    bool Exec(const std::string& strSql, std::string& strError);
    bool IsConnected();
    // Keeps what a statement that ran changed of the session.
    void Took(const ScriptStatement& statement, const std::string& strSent);
    // A new connection with the session the lost one had, its claim on the
    // database included.
    bool Reconnect();
    bool Prepare(std::string& strError);
    bool ReadServerFacts(std::string& strError);
    // The first value of the first row of a query; nullopt without a row.
    std::optional<std::string> QueryValue(std::string_view sql);
    // GET_LOCK's answer, "1" when this connection holds the database's lock.
    std::string LockDatabase();
    // The names a query's first column gives, as Compared gives them;
    // nothing when the query fails.
    std::optional<std::set<std::string>> ComparedNames(std::string_view sql);
    // The table's column kinds and its prepared INSERT, kept in m_array;
    // false when its rows cannot go as an array.
    bool PrepareArray(std::string_view quotedTable);

    std::string m_strDatabase;
    std::unique_ptr<CMySQLConnection> m_connection;
    // The table whose rows went as an array last; its statement goes
    // before its connection.
    struct ArrayTable
    {
        std::string strQuoted;
        std::vector<EColumnKind> kinds;
        std::size_t nNumbered = SIZE_MAX;  // its AUTO_INCREMENT column
        std::unique_ptr<CMySQLArrayInsert> insert;
    };
    std::optional<ArrayTable> m_array;
    BoundColumns m_bound;
    std::string m_arena;
    bool m_bTextNames = false;
    bool m_bTextOnly = false;
    std::size_t m_nMaxPacket = 0;
    std::int64_t m_nBufferPool = 0;
    bool m_bFoldsNames = false;
    bool m_bBulkChecksKeys = false;
    bool m_bClaimed = false;
    std::unordered_map<std::string, std::string> m_folded;  // names beyond ASCII, as the server folds them
    std::unordered_map<std::string, const char*> m_otherKinds;
    // The script's lines that set the session up; run again on a new connection.
    std::string m_strNames;
    std::string m_strTimeZone;
    std::string m_strLock;
    bool m_bLockTimeout = false;
};
