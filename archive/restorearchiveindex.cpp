#include "archive/restore.h"

#include "archive/lasterror.h"
#include "archive/progress.h"
#include "archive/scriptlexer.h"
#include "archive/scriptformat.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "platform/textinputfile.h"
#include "platform/trace.h"

#include <cstring>
#include <memory>

namespace {

// The script's backslashes are doubled on the way to the server, which is
// right only while the server reads backslashes as escapes.
constexpr std::string_view kBackslashEscapes =
    "SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(CONCAT(',', @@SESSION.sql_mode, ','), "
    "',NO_BACKSLASH_ESCAPES,', ','))";

constexpr const char* kZeroByte = "zero byte in the statement";
constexpr const char* kNotAllowed = "команда не допускается в скрипте";

struct ScriptOutcome
{
    long nStatements = 0;
    long nFailed = 0;
    long nFirstFailedLine = 0;
    std::string strFirstError;

    void Failed(long nLine, std::string strError)
    {
        if (nFailed++ == 0) {
            nFirstFailedLine = nLine;
            strFirstError = std::move(strError);
        }
    }
};

std::unique_ptr<CMySQLConnection> ConnectCreatingDatabase(const std::string& strDatabase)
{
    auto connection = std::make_unique<CMySQLConnection>("localhost", strDatabase);
    if (connection->IsConnected())
        return connection;

    connection.reset();
    connection = std::make_unique<CMySQLConnection>("localhost", "mysql");
    if (!connection->IsConnected()) {
        g_strLastError = "Нет соединения с базой данных";
        return nullptr;
    }
    connection->Query(NamedStatement("CREATE DATABASE ", strDatabase).c_str(), -1);

    connection.reset();
    connection = std::make_unique<CMySQLConnection>("localhost", strDatabase);
    if (!connection->IsConnected()) {
        g_strLastError = "Не удалось создать базу данных";
        return nullptr;
    }
    return connection;
}

}  // namespace

bool RestoreArchiveIndex(const std::string& strDatabase, const std::string& strFileName)
{
    return RestoreArchiveIndex(strDatabase, strFileName, nullptr);
}

bool RestoreArchiveIndex(const std::string& strDatabase, const std::string& strFileName, CProgressSink* pProgress)
{
    auto connection = ConnectCreatingDatabase(strDatabase);
    if (!connection)
        return false;

    CTextInputFile file;
    if (!file.Open(strFileName)) {
        g_strLastError = "Не удалось открыть файл";
        return false;
    }

    connection->Query(kBackslashEscapes.data(), static_cast<int>(kBackslashEscapes.size()));

    ScriptOutcome outcome;
    std::string line;
    std::string sent;
    for (long nLine = 1; file.ReadLine(line); ++nLine) {
        if (line.empty())
            continue;
        ++outcome.nStatements;
        // A zero byte would silently cut the statement short.
        if (std::memchr(line.data(), '\0', line.size())) {
            TRACE_DIAGNOSTIC("MySQL Error: %s\n", kZeroByte);
            outcome.Failed(nLine, kZeroByte);
            continue;
        }
        if (!LineToSend(line, sent)) {
            TRACE_DIAGNOSTIC("MySQL Error: %s\n", kNotAllowed);
            outcome.Failed(nLine, kNotAllowed);
            continue;
        }
        if (!connection->Query(sent.data(), static_cast<int>(sent.size()))) {
            std::string error = connection->GetError();
            if (!error.empty())
                outcome.Failed(nLine, std::move(error));
        }
        if (pProgress)
            pProgress->OnRestoreProgress(file.GetPosition(), file.GetSize(), outcome.nStatements, outcome.nFailed);
    }

    if (outcome.nFailed) {
        g_strLastError = "Ошибок при выполнении команд: " + std::to_string(outcome.nFailed) + " из " +
                         std::to_string(outcome.nStatements) + " (первая в строке " +
                         std::to_string(outcome.nFirstFailedLine) + ": " + outcome.strFirstError + ")";
        return false;
    }
    return true;
}
