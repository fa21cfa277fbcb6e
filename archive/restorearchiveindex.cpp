/*
 * Restores an archive-index script into a database on the local server, creating the database when
 * connecting to it fails. The script is read line by line; each non-empty line is checked, noted
 * in the outcome and run on one session, so a line can rely on what earlier ones set up. A refused
 * or failed line is recorded and the run goes on, while a connection lost for good ends it. The
 * outcome's reason, if any, becomes g_strLastError.
 */
#include "archive/restore.h"

#include "archive/lasterror.h"
#include "archive/progress.h"
#include "archive/scriptformat.h"
#include "archive/scriptoutcome.h"
#include "archive/scriptsession.h"
#include "archive/scriptstatement.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "platform/textinputfile.h"
#include "platform/trace.h"

#include <cstring>
#include <memory>

namespace {

constexpr const char* kZeroByte = "zero byte in the statement";

// Picks the Russian plural from the last two digits: 121 has tens 2 and last 1, giving "строка";
// 23 gives "строки"; 112 has tens 1, giving "строк". The "?" that CheckRowCount passes for a null
// value falls through to "строк".
std::string Rows(std::string_view count)
{
    unsigned last = count.empty() ? 0 : static_cast<unsigned>(count.back() - '0');
    unsigned tens = count.size() > 1 ? static_cast<unsigned>(count[count.size() - 2] - '0') : 0;
    const char* word = "строк";
    if (tens != 1 && last == 1)
        word = "строка";
    else if (tens != 1 && last >= 2 && last <= 4)
        word = "строки";
    return std::string(count) + " " + word;
}

// Any failure of the first connection leads to the attempt to create the database, made from the
// mysql system database. Without IF NOT EXISTS, a database that does exist ends this with the
// server's error. Null means g_strLastError is set.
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
    // Byte for byte: a backslash in the name is part of the name.
    const std::string create = NamedStatement("CREATE DATABASE ", strDatabase);
    connection->Query(create.data(), static_cast<int>(create.size()));
    if (std::string error = connection->GetError(); !error.empty()) {
        g_strLastError = "Не удалось создать базу данных: " + error;
        return nullptr;
    }

    // Connected anew so that the script's unqualified table names resolve in the new database.
    connection.reset();
    connection = std::make_unique<CMySQLConnection>("localhost", strDatabase);
    if (!connection->IsConnected()) {
        g_strLastError = "Не удалось создать базу данных";
        return nullptr;
    }
    return connection;
}

// A row-count line that returns a row: the table holds another number of
// rows than were saved.
void CheckRowCount(ScriptOutcome& outcome, const ScriptStatement& statement, CMySQLResult* pResult, long nLine)
{
    if (!pResult || !pResult->Fetch())
        return;
    auto row = pResult->GetRow();
    const char* value = row ? row->GetValue(0) : nullptr;
    std::string_view found = value ? std::string_view(value, static_cast<std::size_t>(row->GetLength(0))) : "?";
    outcome.Incomplete(NamedStatement("в таблице ", statement.table, " ") + Rows(found) + " из " +
                       std::to_string(statement.nCount) + " (строка " + std::to_string(nLine) + ")");
}

// Runs one checked line, or refuses it; false when the connection is lost
// for good.
bool RunStatement(CScriptSession& session, ScriptOutcome& outcome, const ScriptStatement& statement,
                  const std::string& strSent, long nLine)
{
    // Returns true because a refusal costs only this line; the caller takes false for a lost
    // connection.
    auto refuse = [&](const std::string& strReason) {
        TRACE_DIAGNOSTIC("MySQL Error: %s\n", strReason.c_str());
        outcome.Failed(nLine, strReason);
        return true;
    };
    if (statement.kind == EScriptStatement::Refused)
        return refuse(std::string(statement.reason));
    if (const char* kind = statement.table.empty() ? nullptr : session.OtherKindOf(statement.table))
        // Written through, a view would fill a table outside the set.
        return refuse(NamedStatement("команда не допускается в скрипте: ", statement.table, " в базе данных — ") +
                      kind);
    // Measured on the text to be sent, not the line read. With a limit of 1000, 998 bytes pass and
    // 999 do not, since Fits wants nBytes + 1 below the limit.
    if (!session.Fits(strSent.size()))
        return refuse("строка в " + std::to_string(strSent.size()) + " байт больше max_allowed_packet сервера (" +
                      std::to_string(session.GetMaxPacket()) + " байт)");

    std::unique_ptr<CMySQLResult> result;
    std::string error;
    CScriptSession::ERun run = session.Run(statement, strSent, result, error);
    // Reconnected lands here too: the session is back, yet this line is recorded as failed and the
    // loop goes on to the next.
    if (run != CScriptSession::ERun::Done)
        outcome.Failed(nLine, error);
    else if (statement.kind == EScriptStatement::RowCount && outcome.bMarked)
        CheckRowCount(outcome, statement, result.get(), nLine);
    return run != CScriptSession::ERun::Lost;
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

    CScriptSession session(strDatabase);
    if (!session.Start(std::move(connection)))
        return false;

    ScriptOutcome outcome;
    ScriptStatement statement;
    std::string line;
    std::string sent;
    long nLine = 0;
    bool bConnected = true;
    // bConnected is tested first, so after a loss no further line is read and nLine stays at the
    // line it happened on.
    while (bConnected && file.ReadLine(line)) {
        ++nLine;
        if (line.empty())
            continue;
        ++outcome.nStatements;
        // A zero byte would silently cut the statement short.
        if (std::memchr(line.data(), '\0', line.size())) {
            TRACE_DIAGNOSTIC("MySQL Error: %s\n", kZeroByte);
            outcome.Failed(nLine, kZeroByte);
            continue;
        }
        CheckScriptStatement(line, nLine, statement, sent);
        outcome.Saw(statement, nLine);
        bConnected = RunStatement(session, outcome, statement, sent, nLine);
        if (pProgress)
            pProgress->OnRestoreProgress(file.GetPosition(), file.GetSize(), outcome.nStatements, outcome.nFailed);
    }

    // After a loss the rest of the file is unread, so a missing end line would prove nothing; it
    // is reported only when reading ran to the end.
    if (!bConnected)
        outcome.nLostAfter = nLine;
    else if (outcome.bMarked && !outcome.bEndSeen)
        outcome.Incomplete("нет строки конца скрипта (обрывается после строки " + std::to_string(nLine) + ")");

    std::string reason = outcome.Reason();
    if (reason.empty())
        return true;
    g_strLastError = std::move(reason);
    return false;
}
