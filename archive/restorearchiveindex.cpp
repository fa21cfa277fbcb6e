#include "archive/restore.h"

#include "archive/lasterror.h"
#include "archive/progress.h"
#include "archive/scriptformat.h"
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

struct ScriptOutcome
{
    long nStatements = 0;
    long nFailed = 0;
    long nFirstFailedLine = 0;
    std::string strFirstError;
    // A script of this format proves it is whole; the first sign that it is
    // not, with its line.
    bool bMarked = false;
    std::int64_t nBlocks = 0;
    bool bEndSeen = false;
    std::string strIncomplete;
    long nLostAfter = 0;  // the line after which no line could run

    void Failed(long nLine, std::string strError)
    {
        if (nFailed++ == 0) {
            nFirstFailedLine = nLine;
            strFirstError = std::move(strError);
        }
    }

    void Incomplete(std::string strWhat)
    {
        if (strIncomplete.empty())
            strIncomplete = std::move(strWhat);
    }

    std::string Reason() const;
};

std::string ScriptOutcome::Reason() const
{
    std::string reason;
    if (!strIncomplete.empty())
        reason = "Скрипт неполон: " + strIncomplete;
    if (nFailed) {
        if (!reason.empty())
            reason += "; ";
        reason += "Ошибок при выполнении команд: " + std::to_string(nFailed) + " из " + std::to_string(nStatements) +
                  " (первая в строке " + std::to_string(nFirstFailedLine) + ": " + strFirstError + ")";
    }
    if (nLostAfter)
        reason += "; соединение с сервером потеряно, строки после " + std::to_string(nLostAfter) +
                  " не выполнены";
    return reason;
}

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

std::string Line(long nLine)
{
    return " (строка " + std::to_string(nLine) + ")";
}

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
                       std::to_string(statement.nCount) + Line(nLine));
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
    std::string error;
    std::unique_ptr<CMySQLResult> result;
    long nLine = 0;
    auto refuse = [&](const std::string& strReason) {
        TRACE_DIAGNOSTIC("MySQL Error: %s\n", strReason.c_str());
        outcome.Failed(nLine, strReason);
    };
    bool bConnected = true;
    while (bConnected && file.ReadLine(line)) {
        ++nLine;
        if (line.empty())
            continue;
        ++outcome.nStatements;
        // A zero byte would silently cut the statement short.
        if (std::memchr(line.data(), '\0', line.size())) {
            refuse(kZeroByte);
            continue;
        }
        CheckScriptStatement(line, nLine, statement, sent);
        if (statement.kind == EScriptStatement::Marker)
            outcome.bMarked = true;
        if (statement.kind == EScriptStatement::RowCount)
            ++outcome.nBlocks;
        if (statement.kind == EScriptStatement::End) {
            if (outcome.bMarked && statement.nCount != outcome.nBlocks)
                outcome.Incomplete("таблиц в скрипте " + std::to_string(outcome.nBlocks) + " из " +
                                   std::to_string(statement.nCount) + Line(nLine));
            outcome.bEndSeen = true;
        }

        if (statement.kind == EScriptStatement::Refused) {
            refuse(std::string(statement.reason));
        } else if (const char* kind = statement.table.empty() ? nullptr : session.OtherKindOf(statement.table)) {
            // Written through, a view would fill a table outside the set.
            refuse(NamedStatement("команда не допускается в скрипте: ", statement.table, " в базе данных — ") + kind);
        } else if (!session.Fits(sent.size())) {
            refuse("строка в " + std::to_string(sent.size()) + " байт больше max_allowed_packet сервера (" +
                   std::to_string(session.GetMaxPacket()) + " байт)");
        } else {
            switch (session.Run(statement, sent, result, error)) {
            case CScriptSession::ERun::Done:
                if (statement.kind == EScriptStatement::RowCount && outcome.bMarked)
                    CheckRowCount(outcome, statement, result.get(), nLine);
                break;
            case CScriptSession::ERun::Lost:
                bConnected = false;
                [[fallthrough]];
            case CScriptSession::ERun::Failed:
            case CScriptSession::ERun::Reconnected:
                outcome.Failed(nLine, error);
                break;
            }
            result.reset();
        }
        if (pProgress)
            pProgress->OnRestoreProgress(file.GetPosition(), file.GetSize(), outcome.nStatements, outcome.nFailed);
    }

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
