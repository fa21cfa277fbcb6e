#include "archive/restore/restore.h"

#include "archive/common/connectioncount.h"
#include "archive/common/failuretext.h"
#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "archive/restore/restoreprogress.h"
#include "archive/restore/runblocksatonce.h"
#include "archive/restore/restoreplan.h"
#include "archive/script/scriptformat.h"
#include "archive/restore/scriptlinerunner.h"
#include "archive/restore/scriptoutcome.h"
#include "archive/restore/scriptsession.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "platform/textinputfile.h"
#include "platform/textrangeinput.h"
#include "platform/trace.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

std::unique_ptr<CMySQLConnection> ConnectCreatingDatabase(const std::string& strDatabase)
{
    auto connection = std::make_unique<CMySQLConnection>("localhost", strDatabase);
    if (connection->IsConnected())
        return connection;

    connection.reset();
    connection = std::make_unique<CMySQLConnection>("localhost", "mysql");
    if (!connection->IsConnected()) {
        g_strLastError = NoConnectionText(connection->GetError());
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

// Runs one part of the script on the session; returns the number of its last
// line read.
long RunScriptRange(CScriptSession& session, const CTextInputFile& file, const ScriptRange& range,
                    ScriptOutcome& outcome, CRestoreProgress& progress)
{
    CScriptLineRunner runner(session, outcome);
    CTextRangeInput input(file.GetFd(), range.nBegin, range.nEnd, file.GetFileName());
    long nLast = runner.RunRange(input, range.nFirstLine, progress);
    if (!runner.IsConnected())
        outcome.nLostAfter = nLast;
    return nLast;
}

// Runs the script, with its table blocks on several connections at once
// where that is allowed and safe; what comes before and after them runs on
// the first. Returns the number of the last line read.
long RunScript(const std::string& strDatabase, CScriptSession& session, const CTextInputFile& file,
               ScriptOutcome& outcome, CRestoreProgress& progress)
{
    const ScriptRange whole{0, CTextRangeInput::kToEndOfFile, 1};
    if (ConnectionCount(SIZE_MAX) < 2)
        return RunScriptRange(session, file, whole, outcome, progress);
    const RestorePlan parts = PlanRestore(file);
    if (parts.oneConnection != EOneConnection::None)
        return RunScriptRange(session, file, whole, outcome, progress);
    // Large blocks may be cut into pieces of rows, so there may be work for
    // more connections than there are blocks.
    std::size_t nParts = 0;
    std::int64_t nCuttable = 0;
    for (const PlannedBlock& block : parts.blocks) {
        nParts += block.bSplittable ? std::max<std::size_t>(1, block.rowCuts.size()) : 1;
        nCuttable += CuttableRowBytes(block);
    }
    unsigned nConnections = ConnectionCount(nParts);
    if (nConnections < 2)
        return RunScriptRange(session, file, whole, outcome, progress);

    long nLast = RunScriptRange(session, file, parts.header, outcome, progress);
    if (outcome.nLostAfter)
        return nLast;

    // Each further connection gets the session the script's head set up.
    std::vector<std::unique_ptr<CScriptSession>> more;
    std::vector<CScriptSession*> sessions{&session};
    CRestoreProgress uncounted(nullptr, 0);
    while (sessions.size() < nConnections) {
        auto other = std::make_unique<CScriptSession>(strDatabase);
        if (!other->Start(std::make_unique<CMySQLConnection>("localhost", strDatabase))) {
            // Fewer connections do the same work.
            g_strLastError.clear();
            break;
        }
        ScriptOutcome head;
        RunScriptRange(*other, file, parts.header, head, uncounted);
        if (head.nLostAfter)
            break;
        sessions.push_back(other.get());
        more.push_back(std::move(other));
    }

    // A few pieces for each connection, so that they all stay busy to the
    // end, and none smaller than the spacing of the cuts.
    const std::int64_t nPieceBytes =
        std::max<std::int64_t>(PlannedBlock::kRowCutSpacing, nCuttable / (4 * static_cast<std::int64_t>(sessions.size())));
    std::vector<std::vector<ScriptRange>> pieces;
    for (const PlannedBlock& block : parts.blocks)
        pieces.push_back(sessions.size() > 1 ? CutRows(block, nPieceBytes) : std::vector<ScriptRange>());
    nLast = std::max(nLast, RunBlocksAtOnce(sessions, file, parts.blocks, pieces, outcome, progress));
    if (outcome.nLostAfter)
        return nLast;
    std::int64_t nRest = parts.blocks.empty() ? parts.header.nEnd : parts.blocks.back().nEnd;
    long nRestLine = parts.endLine ? parts.endLine->nFirstLine : parts.trailer.nFirstLine;
    return std::max(nLast, RunScriptRange(session, file, {nRest, CTextRangeInput::kToEndOfFile, nRestLine},
                                          outcome, progress));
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
        g_strLastError = CannotOpenFileText(strFileName, file.GetFailureReason());
        return false;
    }

    CScriptSession session(strDatabase);
    if (!session.Start(std::move(connection)))
        return false;

    ScriptOutcome outcome;
    CRestoreProgress progress(pProgress, file.GetSize());
    long nLastLine = RunScript(strDatabase, session, file, outcome, progress);
    if (!outcome.nLostAfter && outcome.ProvesItself() && !outcome.bEndSeen)
        outcome.Incomplete("нет строки конца скрипта (обрывается после строки " + std::to_string(nLastLine) + ")");

    std::string reason = outcome.Reason();
    if (reason.empty())
        return true;
    g_strLastError = std::move(reason);
    return false;
}
