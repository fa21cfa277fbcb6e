/*
 * Works through the shared list of table pieces on one connection until none is left or the save
 * stops. Run takes a piece, enters its table when that differs from the last one, reads the rows
 * into a spool and records the outcome for the writer. One transaction serves the consecutive
 * pieces a reader takes of the same table, so COMMIT comes only on a change of table. Queues,
 * counters and flags in SharedSave are touched under its mutex, while server statements run
 * outside it.
 */
#include "archive/save/readpieces.h"

#include "archive/common/lasterror.h"
#include "archive/save/jointablemoment.h"
#include "archive/save/piecespool.h"
#include "archive/save/querysent.h"
#include "archive/save/readtablepiece.h"
#include "archive/save/rowstatements.h"
#include "archive/save/sharedsave.h"
#include "archive/save/tablefailure.h"
#include "archive/save/tableplan.h"

namespace {

// One reader's way through the pieces, on its connection.
class CPieceReader
{
public:
    CPieceReader(SharedSave& shared, CMySQLConnection& connection, std::size_t nPacketLimit)
        : m_shared(shared), m_connection(connection), m_nPacketLimit(nPacketLimit)
    {
    }
    void Run();

private:
    enum class EEntered
    {
        Ready,
        Failed,
        // The reader leaves this piece without ending it and goes back for another.
        GaveUp
    };

    // The next piece, and whether this reader joins its table's moment;
    // false when none is left or the save stopped.
    bool TakePiece(std::size_t& nPiece, bool& bJoin);
    // Leaves the table read before for the table of nPiece.
    EEntered EnterTable(std::size_t nPiece, bool bJoin);
    bool ReadPiece(std::size_t nPiece);
    // Hands a full chunk of nPiece on, once there is room for it.
    bool HandChunk(std::size_t nPiece, std::string& chunk);
    void EndPiece(std::size_t nPiece, bool bOk, std::string&& strError);

    SharedSave& m_shared;
    CMySQLConnection& m_connection;
    const std::size_t m_nPacketLimit;
    std::size_t m_nMyTable = kNoTable;
    // The ranges this reader reads alone, not yet begun.
    std::size_t m_nAloneNext = 0;
    // One past the last such range; equal to m_nAloneNext when there are none.
    std::size_t m_nAloneEnd = 0;
    RowStatements m_statements;
};

void CPieceReader::Run()
{
    std::size_t nPiece;
    bool bJoin;
    while (TakePiece(nPiece, bJoin)) {
        CThreadErrorScope scope;
        bool bOk = true;
        if (m_shared.pieces[nPiece].nTable != m_nMyTable) {
            EEntered entered = EnterTable(nPiece, bJoin);
            // No EndPiece here: it would mark as done a piece of which this reader read nothing.
            if (entered == EEntered::GaveUp)
                continue;
            bOk = entered == EEntered::Ready;
        }
        bOk = bOk && ReadPiece(nPiece);
        // The error text is moved into the piece's state because it belongs to this thread, where
        // the writer could not see it.
        EndPiece(nPiece, bOk, std::move(scope.Error()));
    }
    if (m_nMyTable != kNoTable)
        ExecuteSent(m_connection, "ROLLBACK");
}

bool CPieceReader::TakePiece(std::size_t& nPiece, bool& bJoin)
{
    bJoin = false;
    // These ranges bypass nNextToRead, which ReleaseCoordinator has already moved past the table,
    // so no other reader can take them. They also skip the wait for the read-ahead distance;
    // HandChunk still bounds their memory.
    if (m_nAloneNext < m_nAloneEnd) {
        std::lock_guard lock(m_shared.mutex);
        nPiece = m_nAloneNext++;
        return !m_shared.bStop;
    }
    std::unique_lock lock(m_shared.mutex);
    m_shared.forReaders.wait(lock, [&] { return m_shared.NextPieceMayBeTaken(); });
    // The wait also ends when there is nothing to read, so this must be tested before pieces is
    // indexed.
    if (m_shared.NothingLeftToRead())
        return false;
    nPiece = m_shared.nNextToRead++;
    std::size_t nTable = m_shared.pieces[nPiece].nTable;
    if (m_shared.plans[nTable].bWideRows)
        m_shared.bWideBeingRead = true;
    // Joining under the same lock that advances nNextToRead keeps MomentMayStart right: once the
    // table's last piece is taken, its taker is already counted. The readers are woken because
    // this join may be the one they wait for.
    if (nTable != m_nMyTable && m_shared.IsSplit(nTable)) {
        bJoin = true;
        m_shared.moments[nTable].Join();
        m_shared.forReaders.notify_all();
    }
    return true;
}

CPieceReader::EEntered CPieceReader::EnterTable(std::size_t nPiece, bool bJoin)
{
    const std::size_t nTable = m_shared.pieces[nPiece].nTable;
    const std::string& strTable = m_shared.plans[nTable].strName;
    bool bOk = true;
    // A failed COMMIT is reported under the table just left, so m_nMyTable changes only
    // afterwards.
    if (m_nMyTable != kNoTable && !ExecuteSent(m_connection, "COMMIT"))
        bOk = TableFailure(m_connection, m_shared.plans[m_nMyTable].strName);
    m_nMyTable = nTable;
    if (bOk && bJoin) {
        EJoined joined = JoinTableMoment(m_shared, m_connection, nPiece);
        if (joined == EJoined::GaveUp) {
            // With no table entered, the next piece begins without a COMMIT, and Run sends no
            // closing ROLLBACK.
            m_nMyTable = kNoTable;
            return EEntered::GaveUp;
        }
        if (joined == EJoined::Alone) {
            // For a table with pieces 3 to 7, a reader left alone at piece 3 gets next 4 and end
            // 8.
            m_nAloneNext = nPiece + 1;
            m_nAloneEnd = m_shared.lastPiece[nTable] + 1;
        }
        bOk = joined != EJoined::Failed;
    } else {
        bOk = bOk && BeginWholeTable(m_connection, strTable);
    }
    return bOk && ReadRowStatements(m_connection, strTable, m_statements) ? EEntered::Ready : EEntered::Failed;
}

bool CPieceReader::ReadPiece(std::size_t nPiece)
{
    const Piece& piece = m_shared.pieces[nPiece];
    CPieceSpool spool([&](std::string& chunk) { return HandChunk(nPiece, chunk); });
    return ReadTablePiece(m_connection, m_shared.plans[piece.nTable], m_statements, piece.nRange,
                          m_shared.IsFirst(nPiece), m_nPacketLimit, spool) &&
           spool.Finish();
}

bool CPieceReader::HandChunk(std::size_t nPiece, std::string& chunk)
{
    PieceState& state = m_shared.states[nPiece];
    std::unique_lock lock(m_shared.mutex);
    // The test is repeated at each wake-up, so a piece that becomes the one being written while
    // its reader waits moves to the writer's own room. With 16 MiB of read-ahead room and 15 MiB
    // held, a 2 MiB chunk waits; with nothing held, even a 20 MiB chunk goes in.
    m_shared.forReaders.wait(lock, [&] { return m_shared.ChunkMayBeQueued(nPiece, chunk.size()); });
    if (m_shared.bStop)
        return false;
    // Sizes are added before the move below, which leaves the chunk's length unspecified.
    state.nQueued += chunk.size();
    if (nPiece != m_shared.nNextToWrite)
        m_shared.nReadAhead += chunk.size();
    state.chunks.push_back(std::move(chunk));
    chunk = m_shared.TakeFreeChunk();
    if (nPiece == m_shared.nNextToWrite)
        m_shared.forWriter.notify_one();
    return true;
}

void CPieceReader::EndPiece(std::size_t nPiece, bool bOk, std::string&& strError)
{
    const bool bWide = m_shared.plans[m_shared.pieces[nPiece].nTable].bWideRows;
    PieceState& state = m_shared.states[nPiece];
    std::lock_guard lock(m_shared.mutex);
    // Set on failure too, or the writer would wait on for a piece that has no more chunks.
    state.bDone = true;
    state.bOk = bOk;
    state.strError = std::move(strError);
    if (!bOk)
        m_shared.bStop = true;
    if (bWide)
        m_shared.bWideBeingRead = false;
    if (!bOk || bWide)
        m_shared.forReaders.notify_all();
    m_shared.forWriter.notify_one();
}

}  // namespace

void ReadPieces(SharedSave& shared, CMySQLConnection& connection, std::size_t nPacketLimit)
{
    CPieceReader(shared, connection, nPacketLimit).Run();
}
