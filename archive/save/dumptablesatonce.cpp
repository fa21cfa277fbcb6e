#include "archive/save/dumptablesatonce.h"

#include "archive/common/lasterror.h"
#include "archive/save/backup.h"
#include "archive/save/preparesavesession.h"
#include "archive/save/querysent.h"
#include "archive/save/readpieces.h"
#include "archive/save/sharedsave.h"
#include "archive/save/writepieces.h"
#include "db/connectionsettings.h"
#include "db/mysqlconnection.h"

#include <thread>

namespace {

// Stops the readers on every way out, before they are joined.
class CStopOnExit
{
public:
    explicit CStopOnExit(SharedSave& shared) : m_shared(shared) {}
    ~CStopOnExit()
    {
        std::lock_guard lock(m_shared.mutex);
        m_shared.bStop = true;
        m_shared.forReaders.notify_all();
    }

private:
    SharedSave& m_shared;
};

// A reader on a connection of its own, with the session of the first; one
// that cannot be had, soon, leaves the work to those there are, and without
// any the first connection reads it all itself.
void Reader(SharedSave& shared, const std::string& strDatabase, std::size_t nPacketLimit)
{
    CMySQLConnection connection("localhost", strDatabase, GetConnectionSettings().furtherConnectSeconds);
    std::size_t nLimit = 0;
    if (connection.IsConnected() && PrepareSaveSession(connection, nLimit)) {
        ReadPieces(shared, connection, nPacketLimit);
        return;
    }
    std::lock_guard lock(shared.mutex);
    if (--shared.nReaders == 0) {
        shared.bNoConnection = shared.bStop = true;
        shared.forWriter.notify_one();
    }
    shared.forReaders.notify_all();
}

// The first table that failed of itself, not because another one did.
void TellFirstFailure(const SharedSave& shared)
{
    for (const PieceState& state : shared.states) {
        if (state.bDone && !state.bOk && !state.strError.empty()) {
            g_strLastError = state.strError;
            return;
        }
    }
}

}  // namespace

bool DumpTablesAtOnce(const std::string& strDatabase, CMySQLConnection& connection, CByteSink& file,
                      const std::vector<TablePlan>& plans, DumpContext& context, unsigned nReaders)
{
    SharedSave shared(plans, connection, nReaders);
    bool bWritten = false;
    {
        // Leaving this scope, on every way, stops the readers and then joins them.
        std::vector<std::jthread> threads;
        CStopOnExit stopOnExit(shared);
        for (unsigned i = 0; i < nReaders; ++i)
            threads.emplace_back(Reader, std::ref(shared), std::cref(strDatabase), context.nPacketLimit);
        CThreadErrorScope scope;
        bWritten = WritePieces(shared, file, context);
        if (!bWritten && !scope.Error().empty())
            g_strLastError = scope.Error();
    }
    if (shared.nMomentTable != kNoTable)
        ExecuteSent(connection, "UNLOCK TABLES");
    if (bWritten)
        return true;
    // No piece was read, so nothing of the blocks was written: an account
    // that may hold no further connection saves as on one.
    if (shared.bNoConnection)
        return DumpTablesInTurn(connection, file, plans, context);
    TellFirstFailure(shared);
    return false;
}
