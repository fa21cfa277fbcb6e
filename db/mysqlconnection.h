#pragma once

#include "db/mysqlresult.h"

#include <memory>
#include <string>

struct st_mysql;

// One client connection to the local server, connected on construction.
// Every statement of the process runs under g_hQueryLock.
class CMySQLConnection
{
public:
    enum class EResultMode
    {
        Stored,    // the whole result is read before Query returns
        Streamed,  // rows are read from the server as they are fetched
    };

    // Credentials from GetConnectionSettings(), unless the user's option
    // files name others.
    CMySQLConnection(const std::string& strHost, const std::string& strDatabase);
    CMySQLConnection(const std::string& strHost, const std::string& strDatabase,
                     const std::string& strUser, const std::string& strPassword);
    virtual ~CMySQLConnection();
    CMySQLConnection(const CMySQLConnection&) = delete;
    CMySQLConnection& operator=(const CMySQLConnection&) = delete;

    bool Connect(const std::string& strHost, const std::string& strDatabase,
                 const std::string& strUser, const std::string& strPassword);
    void Close();
    bool IsOpen() const { return m_hMySQL != nullptr; }
    bool IsConnected() const { return m_bConnected; }
    std::string GetError() const;

    // A negative length means: pszText is zero-terminated, and every
    // backslash in it is doubled before it is sent. Null when the statement
    // failed or has no result set. A streamed result keeps the query lock
    // until it is closed, so no other statement of the process may run
    // before then.
    std::unique_ptr<CMySQLResult> Query(const char* pszText, int nLength,
                                        EResultMode mode = EResultMode::Stored);

private:
    bool BeginConnect();
    bool FinishConnect(const char* pszHost, const char* pszDatabase, const char* pszUser,
                       const char* pszPassword, unsigned int nPort);

    st_mysql* m_hMySQL = nullptr;
    bool m_bConnected = false;
    std::string m_strSent;
};
