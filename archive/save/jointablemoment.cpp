#include "archive/save/jointablemoment.h"

#include "archive/common/servererrors.h"
#include "archive/save/querysent.h"
#include "archive/save/savetuning.h"
#include "archive/save/sharedsave.h"
#include "archive/save/tablefailure.h"
#include "archive/save/tableplan.h"
#include "archive/script/scriptformat.h"
#include "db/connectionsettings.h"
#include "db/quietfailures.h"

#include <algorithm>

namespace {

// The coordinator takes the table's read lock, which waits out any client
// that holds the table locked or writes it in an open transaction, for what
// is left of the window's wait; while it holds that lock, nobody writes the
// table, so every snapshot opened meanwhile sees the same rows.
void LockForMoment(SharedSave& shared, std::unique_lock<std::mutex>& lock, std::size_t nTable)
{
    CTableMoment& moment = shared.moments[nTable];
    shared.nMomentTable = nTable;
    const long nLeft =
        moment.StartLocking(std::min(GetConnectionSettings().lockWaitSeconds, GetSaveTuning().nWindowWaitSeconds));
    lock.unlock();
    bool bOk;
    {
        // A lock wait that runs out is an answer here; any other failure
        // is the table's reason.
        CQuietFailures quiet;
        bOk = ExecuteSent(shared.coordinator, NamedStatement("LOCK TABLES ", shared.plans[nTable].strName,
                                                             " READ WAIT " + std::to_string(nLeft)));
    }
    std::string strWhy = bOk ? std::string() : shared.coordinator.GetError();
    bool bWaitedOut = !bOk && shared.coordinator.GetErrorNumber() == kLockWaitTimeout;
    lock.lock();
    if (bOk) {
        moment.Locked();
    } else {
        moment.LockRefused(bWaitedOut, std::move(strWhy));
        shared.ReleaseCoordinator(nTable);
    }
    shared.forReaders.notify_all();
}

// Once every member has tried, the coordinator lets go.
void SettleAttempt(SharedSave& shared, std::unique_lock<std::mutex>& lock, std::size_t nTable)
{
    lock.unlock();
    ExecuteSent(shared.coordinator, "UNLOCK TABLES");
    lock.lock();
    shared.moments[nTable].Settle();
    shared.ReleaseCoordinator(nTable);
    shared.forReaders.notify_all();
}

// This member's snapshot and metadata lock in the attempt the coordinator
// holds the read lock for, told to the moment.
void TryAttempt(SharedSave& shared, std::unique_lock<std::mutex>& lock, CMySQLConnection& connection,
                std::size_t nTable)
{
    const std::string& strTable = shared.plans[nTable].strName;
    lock.unlock();
    // The metadata lock at once or not at all: a writer queued for the
    // table meanwhile waits for the coordinator, so waiting for it would
    // only wait out the lock wait.
    bool bIn = ExecuteSent(connection, "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
    if (bIn) {
        // A refusal is an answer here, not a failure of the save.
        CQuietFailures quiet;
        bIn = ExecuteSent(connection, NamedStatement("SET STATEMENT lock_wait_timeout = 0 FOR SELECT 1 FROM ",
                                                     strTable, " LIMIT 0"));
    }
    bool bRefused = !bIn && connection.GetErrorNumber() == kLockWaitTimeout;
    std::string strWhy = bIn ? std::string() : connection.GetError();
    lock.lock();
    if (shared.moments[nTable].Tried(bIn, bRefused, std::move(strWhy)))
        SettleAttempt(shared, lock, nTable);
}

// What the reader of nPiece does once its table's moment is decided
// without it.
EJoined JoinDecided(SharedSave& shared, std::unique_lock<std::mutex>& lock, CMySQLConnection& connection,
                    std::size_t nPiece)
{
    const std::size_t nTable = shared.pieces[nPiece].nTable;
    const std::string& strTable = shared.plans[nTable].strName;
    if (shared.moments[nTable].State() == CTableMoment::EState::Failed) {
        TableFailure(strTable, shared.moments[nTable].Why());
        return EJoined::Failed;
    }
    if (nPiece != shared.FirstPiece(nTable))
        return EJoined::GaveUp;
    lock.unlock();
    return BeginWholeTable(connection, strTable) ? EJoined::Alone : EJoined::Failed;
}

}  // namespace

EJoined JoinTableMoment(SharedSave& shared, CMySQLConnection& connection, std::size_t nPiece)
{
    const std::size_t nTable = shared.pieces[nPiece].nTable;
    CTableMoment& moment = shared.moments[nTable];
    unsigned nTried = 0;
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.forReaders.wait(lock, [&] { return shared.JoinerMayGoOn(nTable, nTried); });
        if (shared.bStop)
            return EJoined::Failed;
        if (moment.IsDecided())
            return JoinDecided(shared, lock, connection, nPiece);
        if (moment.State() == CTableMoment::EState::Closed) {
            LockForMoment(shared, lock, nTable);
            continue;
        }
        nTried = moment.Attempt();
        TryAttempt(shared, lock, connection, nTable);
        shared.forReaders.wait(lock, [&] { return shared.AttemptEnded(nTable, nTried); });
        if (shared.bStop)
            return EJoined::Failed;
        if (moment.IsOpenAt(nTried))
            return EJoined::InMoment;
        lock.unlock();
        ExecuteSent(connection, "ROLLBACK");
        lock.lock();
    }
}

bool BeginWholeTable(CMySQLConnection& connection, const std::string& strTable)
{
    return (ExecuteSent(connection, "START TRANSACTION READ ONLY") &&
            ExecuteSent(connection, NamedStatement("SELECT 1 FROM ", strTable, " LIMIT 0"))) ||
           TableFailure(connection, strTable);
}
