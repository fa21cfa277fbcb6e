#pragma once

#include "db/mysqlarrayinsert.h"
#include "db/mysqlresult.h"
#include "platform/autoresetevent.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct st_mysql;

// One client connection to the local server, connected on construction.
// Its statements run one at a time under its own query lock, from whichever
// thread; statements of different connections run at once.
class CMySQLConnection
{
public:
    enum class EResultMode
    {
        Stored,    // the whole result is read before Query returns
        Streamed,  // rows are read from the server as they are fetched
    };

    // Host, credentials and port as the option files read (the settings' own
    // one, or else the standard ones) name them, with strHost and the user
    // and password of GetConnectionSettings() as the defaults; "localhost"
    // is the local socket. It gives up after the settings' connectSeconds.
    CMySQLConnection(const std::string& strHost, const std::string& strDatabase);
    // The same, giving up when the server has not answered within
    // nConnectSeconds (0: as long as it takes).
    CMySQLConnection(const std::string& strHost, const std::string& strDatabase, unsigned int nConnectSeconds);
    // Explicit credentials, which win over the option files'; the server is
    // found, and given up on, as above.
    CMySQLConnection(const std::string& strHost, const std::string& strDatabase,
                     const std::string& strUser, const std::string& strPassword);
    virtual ~CMySQLConnection();
    CMySQLConnection(const CMySQLConnection&) = delete;
    CMySQLConnection& operator=(const CMySQLConnection&) = delete;

    bool Connect(const std::string& strHost, const std::string& strDatabase,
                 const std::string& strUser, const std::string& strPassword);
    void Close();
    // A client handle exists only while it holds a server connection: a
    // failed connect releases it at once.
    bool IsOpen() const { return m_hMySQL != nullptr; }
    bool IsConnected() const { return IsOpen(); }
    // The reason of the last failure; empty after a statement that ran, so
    // it tells a failure from a statement without a result set (Query gives
    // null for both), and it tells a streamed result that broke off. This
    // and the number below wait while another thread's statement runs on
    // this connection, so that they tell the outcome of a whole statement.
    std::string GetError() const;
    // The server's or the client library's number for the last failure, 0
    // when there is none or no handle could tell it.
    unsigned int GetErrorNumber() const;

    // A negative length means: pszText is zero-terminated, and every
    // backslash in it is doubled before it is sent. Null when the statement
    // failed or has no result set. A streamed result keeps the connection's
    // query lock until it is closed: no other statement of this connection
    // runs before then, and one of the same thread is refused.
    std::unique_ptr<CMySQLResult> Query(const char* pszText, int nLength,
                                        EResultMode mode = EResultMode::Stored);

    // An INSERT with placeholders, prepared to run for many rows at once;
    // null, with the reason set, when it cannot be prepared or the server
    // takes no rows that way (only MariaDB does).
    std::unique_ptr<CMySQLArrayInsert> PrepareArrayInsert(const std::string& strSql);

private:
    struct CloseHandle
    {
        void operator()(st_mysql* hMySQL) const;
    };
    using Handle = std::unique_ptr<st_mysql, CloseHandle>;

    // A handle for strHost, with the option files to read during the connect.
    Handle NewHandle(const std::string& strHost, unsigned int nConnectSeconds);
    bool Establish(Handle handle, const char* pszDatabase, const char* pszUser, const char* pszPassword);
    void Fail(std::string strError);
    void ClearError();
    // The query lock, for reading the handle's error state, unless this
    // thread holds it already through a streamed result.
    CEventHold HoldForErrorState() const;
    // The query lock for a statement, the last failure cleared; nothing,
    // with the failure set, where none can run (this thread's streamed
    // result is open, or there is no handle).
    std::optional<CEventHold> HoldForStatement();

    Handle m_hMySQL;
    // The reason of the last failure, kept also where no handle could tell
    // it: none was made, the connect failed, or a statement was refused
    // before it reached the server. A thread that waits for the query lock
    // may be refused meanwhile, so it has a lock of its own.
    mutable std::mutex m_errorMutex;
    std::string m_strError;
    std::string m_strSent;
    // The client library allows one statement in flight per handle, and its
    // result must be taken before the next.
    mutable CAutoResetEvent m_hQueryLock{true};
    std::atomic<std::thread::id> m_streamHolder;
};
