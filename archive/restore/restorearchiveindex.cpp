#include "archive/restore/restore.h"

#include "archive/common/connectioncount.h"
#include "archive/common/failuretext.h"
#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "archive/restore/checkgrants.h"
#include "archive/restore/cutpieces.h"
#include "archive/restore/loadblock.h"
#include "archive/restore/notascript.h"
#include "archive/restore/resolveplan.h"
#include "archive/restore/restoreprogress.h"
#include "archive/restore/runblocksatonce.h"
#include "archive/restore/restoreplan.h"
#include "archive/script/scriptformat.h"
#include "archive/restore/scriptlinerunner.h"
#include "archive/restore/scriptoutcome.h"
#include "archive/restore/scriptsession.h"
#include "archive/restore/tableswap.h"
#include "db/connectionsettings.h"
#include "db/mysqlconnection.h"
#include "db/mysqlresult.h"
#include "db/mysqlrow.h"
#include "platform/plainbytes.h"
#include "platform/textinputfile.h"
#include "platform/textrangeinput.h"
#include "platform/trace.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// The connections of a restore beyond which its rows go as text: bound rows
// hold about a line more memory on each session, and a session of a
// compressed script holds its frame besides (8 sessions, one table of 4 M
// rows: 3.6-3.7 s bound, 3.9 s as text; peak 47 MB plain, 67 MB compressed
// bound and 56 MB as text).
constexpr std::size_t kMostBindingSessions = 8;
constexpr std::size_t kMostBindingSessionsCompressed = 4;

// Whether the server's pool holds the blocks the restore loads in pieces.
bool PoolHoldsPieces(const CScriptSession& session, const RestorePlan& parts)
{
    std::int64_t nBytes = 0;
    for (const PlannedBlock& block : parts.blocks)
        if (MayCut(block))
            nBytes += block.nEnd - block.nBegin;
    return ::PoolHoldsPieces(session.GetBufferPool(), nBytes);
}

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

// Runs the part of the script before its blocks or after them on the
// session; returns the number of its last line read.
long RunScriptRange(CScriptSession& session, const CTextInputFile& file, const ScriptRange& range,
                    ScriptOutcome& outcome, CRestoreProgress& progress)
{
    CScriptLineRunner runner(session, outcome);
    runner.OutsideBlocks();
    CTextRangeInput input(file.GetBytes(), range.nBegin, range.nEnd);
    long nLast = runner.RunRange(input, range.nFirstLine, progress);
    if (!runner.IsConnected())
        outcome.nLostAfter = nLast;
    return nLast;
}

// Runs the script: its head, then its table blocks, on several connections
// at once where that is allowed and safe, otherwise one after another on
// the first, then what follows them on the first. Returns the number of the
// last line read.
long RunScript(const std::string& strDatabase, CScriptSession& session, const CTextInputFile& file,
               const RestorePlan& parts, ScriptOutcome& outcome, CRestoreProgress& progress)
{
    long nLast = RunScriptRange(session, file, parts.header, outcome, progress);
    if (outcome.nLostAfter)
        return nLast;
    // Large blocks may be cut into pieces of rows, so there may be work for
    // more connections than there are blocks.
    std::size_t nParts = 0;
    for (const PlannedBlock& block : parts.blocks)
        nParts += MayCut(block) ? std::max<std::size_t>(1, block.rowCuts.size()) : 1;
    const unsigned nConnections =
        parts.oneConnection == EOneConnection::None
            ? ConnectionCount(nParts, parts.blocks.size(), PoolHoldsPieces(session, parts))
            : 1;

    // Each further connection gets the session the script's head set up.
    std::vector<std::unique_ptr<CScriptSession>> more;
    std::vector<CScriptSession*> sessions{&session};
    CRestoreProgress uncounted(nullptr, 0);
    while (sessions.size() < nConnections) {
        auto connection =
            std::make_unique<CMySQLConnection>("localhost", strDatabase, GetConnectionSettings().furtherConnectSeconds);
        auto other = std::make_unique<CScriptSession>(strDatabase);
        // A refused connection has told its reason; no session is set up on it.
        if (!connection->IsConnected() || !other->Start(std::move(connection))) {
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

    // Many connections, each on tables of its own, spread the server's
    // reading of the text over its cores already (300 tables on 14: 3.0-3.1 s
    // either way, 58 MB as text, 77 MB bound).
    if (sessions.size() >
        (file.GetBytes().IsCompressed() ? kMostBindingSessionsCompressed : kMostBindingSessions))
        for (CScriptSession* each : sessions)
            each->SendText();
    // One session runs each block whole, as one bulk load where it can.
    const auto pieces = sessions.size() > 1 ? CutPieces(parts.blocks, sessions.size())
                                            : std::vector<std::vector<ScriptRange>>(parts.blocks.size());
    nLast = std::max(nLast, RunBlocksAtOnce(sessions, file, parts, pieces, outcome, progress));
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

    // A device may never end: only a regular file is read.
    struct stat status{};
    if (::fstat(file.GetFd(), &status) != 0 || !S_ISREG(status.st_mode)) {
        g_strLastError = NotARegularFile(strFileName);
        return false;
    }
    // Before the script is read: reading a large one takes longer than a
    // server's idle limit may allow a connection that has not yet raised it.
    CScriptSession session(strDatabase);
    if (!session.Start(std::move(connection)))
        return false;
    const RestorePlan plan = PlanRestore(file);
    if (std::string why = NotAScript(plan, strFileName); !why.empty()) {
        g_strLastError = std::move(why);
        return false;
    }
    if (!session.ClaimDatabase() || !CheckGrants(session, strDatabase))
        return false;
    ScriptOutcome outcome;
    const RestorePlan resolved = ResolvePlan(session, plan, outcome);

    CRestoreProgress progress(pProgress, file.GetSize());
    long nLastLine = RunScript(strDatabase, session, file, resolved, outcome, progress);
    if (!outcome.nLostAfter && outcome.ProvesItself() && !outcome.bEndSeen)
        outcome.Incomplete("нет строки конца скрипта (обрывается после строки " + std::to_string(nLastLine) + ")");

    std::string reason = outcome.Reason();
    if (reason.empty())
        return true;
    g_strLastError = std::move(reason);
    return false;
}
