#include "archive/save/dumptablesatonce.h"

#include "archive/common/lasterror.h"
#include "archive/common/progress.h"
#include "archive/common/servererrors.h"
#include "archive/save/backup.h"
#include "archive/save/piecespool.h"
#include "archive/save/preparesavesession.h"
#include "archive/save/querysent.h"
#include "archive/save/readtablepiece.h"
#include "archive/save/rowstatements.h"
#include "archive/save/savetuning.h"
#include "archive/save/tableblockwriter.h"
#include "archive/save/tablefailure.h"
#include "archive/save/tableplan.h"
#include "archive/script/scriptformat.h"
#include "db/connectionsettings.h"
#include "db/mysqlconnection.h"
#include "db/quietfailures.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr std::size_t kNoTable = SIZE_MAX;

// Pieces a reader may take ahead of the one being written, per reader: so
// many that a reader rarely waits for a slow piece before it, while the
// memory they hold is bounded by bytes.
constexpr std::size_t kPiecesAhead = 4;

struct Piece
{
    std::size_t nTable;
    std::size_t nRange;
};

struct PieceState
{
    std::deque<std::string> chunks;
    std::size_t nQueued = 0;
    bool bDone = false;
    bool bOk = false;
    std::string strError;
};

// The moment at which the readers of a table in ranges open their
// snapshots. It opens only once every reader that will read the table's
// ranges has come, out of any other table's transaction: one that came
// later, while the others held the table already, could find a client's
// LOCK TABLES ... WRITE queued before it, which waits for them, while they
// wait for it through the order the script is written in, a cycle the
// server does not see.
struct Window
{
    enum class EState
    {
        Closed,
        Locking,
        Trying,
        Open,
        // The moment could not be had within the window's wait: the read lock
        // waits also for a client that merely wrote the table in a
        // transaction still open, which the metadata lock one connection
        // takes does not. So the member holding the first range reads all
        // ranges in one snapshot, as one connection would, and the others
        // give theirs up to it; the ranges not yet taken are its own too.
        Alone,
        Failed
    };
    EState state = EState::Closed;
    // The readers that took a range of the table.
    unsigned nMembers = 0;
    // The attempts so far, and how many members have tried the last one.
    unsigned nAttempt = 0;
    unsigned nTried = 0;
    // Whether a member of the last attempt found a writer queued for the
    // table, or failed otherwise, which ends the save.
    bool bRefused = false;
    bool bBroken = false;
    // The attempts end with the window's wait, counted from the first.
    std::chrono::steady_clock::time_point deadline;
    std::string strWhy;
};

// What the connections share, under one mutex.
struct SharedSave
{
    SharedSave(const std::vector<TablePlan>& tablePlans, CMySQLConnection& lockHolder, unsigned nReaderCount)
        : plans(tablePlans), coordinator(lockHolder), nReaders(nReaderCount), windows(tablePlans.size()),
          lastPiece(tablePlans.size())
    {
        for (std::size_t t = 0; t < plans.size(); ++t) {
            for (std::size_t r = 0; r < plans[t].ranges.size(); ++r)
                pieces.push_back({t, r});
            lastPiece[t] = pieces.size() - 1;
        }
        states.resize(pieces.size());
    }

    bool IsSplit(std::size_t nTable) const { return plans[nTable].ranges.size() > 1; }
    bool IsFirst(std::size_t nPiece) const { return pieces[nPiece].nRange == 0; }
    std::size_t FirstPiece(std::size_t nTable) const { return lastPiece[nTable] + 1 - plans[nTable].ranges.size(); }

    // No other reader takes a range of the table from then on: the one
    // left with it may be far ahead of the writer, past the ranges they
    // would take next.
    void LeaveToOneReader(std::size_t nTable)
    {
        windows[nTable].state = Window::EState::Alone;
        nNextToRead = std::max(nNextToRead, lastPiece[nTable] + 1);
    }

    // Whether the table's window may open: no other one holds the
    // coordinator, and every reader that will read the table's ranges has
    // come, since all have or none is left.
    bool WindowMayOpen(std::size_t nTable) const
    {
        const Window& window = windows[nTable];
        return window.state == Window::EState::Closed && nWindowTable == kNoTable &&
               (window.nMembers == nReaders || nNextToRead > lastPiece[nTable]);
    }

    // Chunks go back to their readers once written: memory freed on the
    // thread that did not allocate it would make the threads contend for
    // the allocator's locks.
    std::string TakeFreeChunk()
    {
        if (freeChunks.empty())
            return {};
        std::string chunk = std::move(freeChunks.back());
        freeChunks.pop_back();
        return chunk;
    }
    // One that grew to hold a wide row gives its memory back instead.
    void GiveBackChunk(std::string&& chunk)
    {
        if (chunk.capacity() > 2 * CPieceSpool::kChunkBytes)
            return;
        chunk.clear();
        freeChunks.push_back(std::move(chunk));
    }

    // A chunk read ahead is let in when it fits the room, or when nothing
    // is there before it, so that a wide row always goes on but never
    // beside another. (The writer frees that room only as it passes to
    // the next piece, and then wakes the readers.)
    static bool Fits(std::size_t nHeld, std::size_t nChunk, std::size_t nRoom)
    {
        return nHeld == 0 || nHeld + nChunk <= nRoom;
    }

    const std::vector<TablePlan>& plans;
    CMySQLConnection& coordinator;
    // The readers that have or may still get a connection.
    unsigned nReaders;
    const std::size_t nReadAheadBytes = GetSaveTuning().nReadAheadBytes;
    const std::size_t nSpoolBytes = GetSaveTuning().nSpoolBytes;
    std::vector<Piece> pieces;
    std::vector<PieceState> states;
    std::vector<Window> windows;
    std::vector<std::size_t> lastPiece;
    std::vector<std::string> freeChunks;

    std::mutex mutex;
    // Two, so that a chunk handed on wakes only the writer, and the writer
    // wakes the readers only when one of them may go on.
    std::condition_variable forReaders;
    std::condition_variable forWriter;
    std::size_t nNextToRead = 0;
    std::size_t nNextToWrite = 0;
    // Bytes in the spools of the pieces after the one being written.
    std::size_t nReadAhead = 0;
    // The table whose window holds the coordinator, if any.
    std::size_t nWindowTable = kNoTable;
    // Whether a reader is reading a table of wide rows.
    bool bWideBeingRead = false;
    bool bStop = false;
    bool bNoConnection = false;
};

// The coordinator takes the table's read lock, which waits out any client
// that holds the table locked or writes it in an open transaction, for what
// is left of the window's wait; while it holds that lock, nobody writes the
// table, so every snapshot opened meanwhile sees the same rows.
void LockForWindow(SharedSave& shared, std::unique_lock<std::mutex>& lock, std::size_t nTable)
{
    using namespace std::chrono;
    Window& window = shared.windows[nTable];
    window.state = Window::EState::Locking;
    shared.nWindowTable = nTable;
    const auto now = steady_clock::now();
    if (window.nAttempt == 0)
        window.deadline =
            now + seconds(std::min(GetConnectionSettings().lockWaitSeconds, GetSaveTuning().nWindowWaitSeconds));
    const auto nLeft = std::max<seconds::rep>(0, ceil<seconds>(window.deadline - now).count());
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
        window.state = Window::EState::Trying;
        ++window.nAttempt;
        window.nTried = 0;
        window.bRefused = false;
    } else {
        shared.nWindowTable = kNoTable;
        if (bWaitedOut)
            shared.LeaveToOneReader(nTable);
        else
            window.state = Window::EState::Failed;
        window.strWhy = std::move(strWhy);
    }
    shared.forReaders.notify_all();
}

// Once every member has tried: the coordinator lets go, and the window is
// open, or tried again (a writer that queued meanwhile goes first, since the
// coordinator's next lock waits behind it), or left to one reader when the
// window's wait is over.
void SettleAttempt(SharedSave& shared, std::unique_lock<std::mutex>& lock, std::size_t nTable)
{
    Window& window = shared.windows[nTable];
    lock.unlock();
    ExecuteSent(shared.coordinator, "UNLOCK TABLES");
    lock.lock();
    shared.nWindowTable = kNoTable;
    if (window.bBroken)
        window.state = Window::EState::Failed;
    else if (!window.bRefused)
        window.state = Window::EState::Open;
    else if (std::chrono::steady_clock::now() >= window.deadline)
        shared.LeaveToOneReader(nTable);
    else
        window.state = Window::EState::Closed;
    shared.forReaders.notify_all();
}

// A table read whole on one connection: its metadata lock first, as in
// DumpTable.
bool BeginWholeTable(CMySQLConnection& connection, const std::string& strTable)
{
    return (ExecuteSent(connection, "START TRANSACTION READ ONLY") &&
            ExecuteSent(connection, NamedStatement("SELECT 1 FROM ", strTable, " LIMIT 0"))) ||
           TableFailure(connection, strTable);
}

enum class EJoined
{
    InWindow,
    // This reader reads every range of the table.
    Alone,
    // Another reader reads the range this one took.
    GaveUp,
    // The reason is set, unless the save was stopped.
    Failed
};

// Opens this reader's snapshot in the window of the table of nPiece, its
// first range of that table, and takes the table's metadata lock, held
// until the reader leaves the table.
EJoined JoinWindow(SharedSave& shared, CMySQLConnection& connection, std::size_t nPiece)
{
    const std::size_t nTable = shared.pieces[nPiece].nTable;
    const std::string& strTable = shared.plans[nTable].strName;
    Window& window = shared.windows[nTable];
    unsigned nTried = 0;
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.forReaders.wait(lock, [&] {
            return shared.bStop || window.state == Window::EState::Failed ||
                   window.state == Window::EState::Alone || shared.WindowMayOpen(nTable) ||
                   (window.state == Window::EState::Trying && window.nAttempt != nTried);
        });
        if (shared.bStop)
            return EJoined::Failed;
        if (window.state == Window::EState::Failed) {
            TableFailure(strTable, window.strWhy);
            return EJoined::Failed;
        }
        if (window.state == Window::EState::Alone) {
            if (nPiece != shared.FirstPiece(nTable))
                return EJoined::GaveUp;
            lock.unlock();
            return BeginWholeTable(connection, strTable) ? EJoined::Alone : EJoined::Failed;
        }
        if (window.state == Window::EState::Closed) {
            LockForWindow(shared, lock, nTable);
            continue;
        }
        nTried = window.nAttempt;
        lock.unlock();
        // The metadata lock at once or not at all: a writer queued for the
        // table meanwhile waits for the coordinator, so waiting for it
        // would only wait out the lock wait.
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
        if (!bIn && !window.bBroken) {
            (bRefused ? window.bRefused : window.bBroken) = true;
            window.strWhy = std::move(strWhy);
        }
        if (++window.nTried == window.nMembers)
            SettleAttempt(shared, lock, nTable);
        else
            shared.forReaders.wait(lock, [&] {
                return shared.bStop || window.state != Window::EState::Trying || window.nAttempt != nTried;
            });
        if (shared.bStop)
            return EJoined::Failed;
        if (window.state == Window::EState::Open && window.nAttempt == nTried)
            return EJoined::InWindow;
        lock.unlock();
        ExecuteSent(connection, "ROLLBACK");
        lock.lock();
    }
}

// Takes the pieces in order, as long as no more are read ahead than there
// are readers, and reads each into its spool; a reader left alone with a
// table reads its ranges in turn.
void ReadPieces(SharedSave& shared, CMySQLConnection& connection, std::size_t nPacketLimit)
{
    std::size_t nMyTable = kNoTable;
    // The ranges this reader reads alone, not yet begun.
    std::size_t nAloneNext = 0;
    std::size_t nAloneEnd = 0;
    RowStatements statements;
    for (;;) {
        std::size_t nPiece;
        bool bJoin = false;
        if (nAloneNext < nAloneEnd) {
            std::lock_guard lock(shared.mutex);
            if (shared.bStop)
                break;
            nPiece = nAloneNext++;
        } else {
            std::unique_lock lock(shared.mutex);
            shared.forReaders.wait(lock, [&] {
                if (shared.bStop || shared.nNextToRead >= shared.pieces.size())
                    return true;
                const Piece& next = shared.pieces[shared.nNextToRead];
                return shared.nNextToRead < shared.nNextToWrite + kPiecesAhead * shared.nReaders &&
                       !(shared.bWideBeingRead && shared.plans[next.nTable].bWideRows);
            });
            if (shared.bStop || shared.nNextToRead >= shared.pieces.size())
                break;
            nPiece = shared.nNextToRead++;
            std::size_t nTable = shared.pieces[nPiece].nTable;
            if (shared.plans[nTable].bWideRows)
                shared.bWideBeingRead = true;
            if (nTable != nMyTable && shared.IsSplit(nTable)) {
                bJoin = true;
                ++shared.windows[nTable].nMembers;
                shared.forReaders.notify_all();
            }
        }

        const Piece& piece = shared.pieces[nPiece];
        const TablePlan& plan = shared.plans[piece.nTable];
        PieceState& state = shared.states[nPiece];
        CThreadErrorScope scope;
        bool bOk = true;
        if (piece.nTable != nMyTable) {
            if (nMyTable != kNoTable && !ExecuteSent(connection, "COMMIT"))
                bOk = TableFailure(connection, shared.plans[nMyTable].strName);
            nMyTable = piece.nTable;
            if (bOk && bJoin) {
                EJoined joined = JoinWindow(shared, connection, nPiece);
                if (joined == EJoined::GaveUp) {
                    nMyTable = kNoTable;
                    continue;
                }
                if (joined == EJoined::Alone) {
                    nAloneNext = nPiece + 1;
                    nAloneEnd = shared.lastPiece[piece.nTable] + 1;
                }
                bOk = joined != EJoined::Failed;
            } else {
                bOk = bOk && BeginWholeTable(connection, plan.strName);
            }
            bOk = bOk && ReadRowStatements(connection, plan.strName, statements);
        }
        CPieceSpool spool([&](std::string& chunk) {
            std::unique_lock lock(shared.mutex);
            // The piece being written has its own room: the writer empties
            // it, so its reader never waits for the others.
            shared.forReaders.wait(lock, [&] {
                return shared.bStop ||
                       (nPiece == shared.nNextToWrite
                            ? state.nQueued < shared.nSpoolBytes
                            : SharedSave::Fits(shared.nReadAhead, chunk.size(), shared.nReadAheadBytes));
            });
            if (shared.bStop)
                return false;
            state.nQueued += chunk.size();
            if (nPiece != shared.nNextToWrite)
                shared.nReadAhead += chunk.size();
            state.chunks.push_back(std::move(chunk));
            chunk = shared.TakeFreeChunk();
            if (nPiece == shared.nNextToWrite)
                shared.forWriter.notify_one();
            return true;
        });
        bOk = bOk && ReadTablePiece(connection, plan, statements, piece.nRange, shared.IsFirst(nPiece), nPacketLimit, spool) &&
              spool.Finish();
        std::lock_guard lock(shared.mutex);
        state.bDone = true;
        state.bOk = bOk;
        state.strError = std::move(scope.Error());
        if (!bOk)
            shared.bStop = true;
        if (plan.bWideRows)
            shared.bWideBeingRead = false;
        if (!bOk || plan.bWideRows)
            shared.forReaders.notify_all();
        shared.forWriter.notify_one();
    }
    if (nMyTable != kNoTable)
        ExecuteSent(connection, "ROLLBACK");
}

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

// Writes the pieces in order as their readers hand them on; false when a
// piece failed or the user cancelled.
bool WritePieces(SharedSave& shared, CByteSink& file, DumpContext& context)
{
    std::optional<CTableBlockWriter> writer;
    for (std::size_t nPiece = 0; nPiece < shared.pieces.size(); ++nPiece) {
        const Piece& piece = shared.pieces[nPiece];
        if (shared.IsFirst(nPiece)) {
            context.nIndex = static_cast<int>(piece.nTable + 1);
            if (context.pProgress)
                context.pProgress->OnSaveProgress(shared.plans[piece.nTable].strName, context.nIndex,
                                                  context.nCount, context.nRows);
            writer.emplace(file, context, shared.plans[piece.nTable].strName, shared.plans[piece.nTable].nEstimatedRows);
        }
        PieceState& state = shared.states[nPiece];
        std::unique_lock lock(shared.mutex);
        for (;;) {
            shared.forWriter.wait(lock, [&] { return !state.chunks.empty() || state.bDone || shared.bStop; });
            if (state.chunks.empty())
                break;
            std::string chunk = std::move(state.chunks.front());
            state.chunks.pop_front();
            bool bWasFull = state.nQueued >= shared.nSpoolBytes;
            state.nQueued -= chunk.size();
            if (bWasFull)
                shared.forReaders.notify_all();
            lock.unlock();
            bool bOk = ReplayPieceChunk(chunk, *writer);
            lock.lock();
            shared.GiveBackChunk(std::move(chunk));
            if (!bOk)
                return false;
        }
        if (!state.bDone || !state.bOk)
            return false;
        lock.unlock();
        if (nPiece == shared.lastPiece[piece.nTable] && !writer->End())
            return false;
        lock.lock();
        shared.nNextToWrite = nPiece + 1;
        // What the next piece read ahead is now the piece being written's.
        if (shared.nNextToWrite < shared.pieces.size())
            shared.nReadAhead -= shared.states[shared.nNextToWrite].nQueued;
        shared.forReaders.notify_all();
    }
    return true;
}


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
    if (shared.nWindowTable != kNoTable)
        ExecuteSent(connection, "UNLOCK TABLES");
    if (bWritten)
        return true;
    // No piece was read, so nothing of the blocks was written: an account
    // that may hold no further connection saves as on one.
    if (shared.bNoConnection)
        return DumpTablesInTurn(connection, file, plans, context);
    // The first table that failed of itself, not because another one did.
    for (const PieceState& state : shared.states) {
        if (state.bDone && !state.bOk && !state.strError.empty()) {
            g_strLastError = state.strError;
            return false;
        }
    }
    return false;
}
