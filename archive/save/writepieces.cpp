/*
 * Joins the pieces their readers queue into one script, in piece order. Each chunk leaves its
 * piece's queue under the shared mutex and is replayed into the table's block writer with the
 * mutex released, so readers can go on queueing during the output. One writer serves a table from
 * its first piece to its last, so INSERT lines may run across piece borders.
 */
#include "archive/save/writepieces.h"

#include "archive/common/progress.h"
#include "archive/save/backup.h"
#include "archive/save/piecespool.h"
#include "archive/save/sharedsave.h"
#include "archive/save/tableblockwriter.h"
#include "archive/save/tableplan.h"

#include <optional>

namespace {

// Replays the chunks of the piece as its reader hands them on, until it
// is done; false when it failed or the writer refused a row.
bool WritePiece(SharedSave& shared, std::unique_lock<std::mutex>& lock, PieceState& state, CTableBlockWriter& writer)
{
    for (;;) {
        shared.forWriter.wait(lock, [&] { return shared.WriterMayGoOn(state); });
        // Tested before bOk, so chunks queued ahead of a reader's failure are still replayed.
        if (state.chunks.empty())
            break;
        std::string chunk = std::move(state.chunks.front());
        state.chunks.pop_front();
        bool bWasFull = state.nQueued >= shared.nSpoolBytes;
        state.nQueued -= chunk.size();
        if (bWasFull)
            shared.forReaders.notify_all();
        lock.unlock();
        bool bOk = ReplayPieceChunk(chunk, writer);
        lock.lock();
        shared.GiveBackChunk(std::move(chunk));
        if (!bOk)
            return false;
    }
    return state.bDone && state.bOk;
}

}  // namespace

bool WritePieces(SharedSave& shared, CByteSink& file, DumpContext& context)
{
    std::optional<CTableBlockWriter> writer;
    for (std::size_t nPiece = 0; nPiece < shared.pieces.size(); ++nPiece) {
        const Piece& piece = shared.pieces[nPiece];
        const TablePlan& plan = shared.plans[piece.nTable];
        if (shared.IsFirst(nPiece)) {
            context.nIndex = static_cast<int>(piece.nTable + 1);
            if (context.pProgress)
                context.pProgress->OnSaveProgress(plan.strName, context.nIndex, context.nCount, context.nRows);
            // The writer keeps a reference to plan.strName, so shared.plans must not change before
            // the table's End.
            writer.emplace(file, context, plan.strName, plan.nEstimatedRows);
        }
        std::unique_lock lock(shared.mutex);
        if (!WritePiece(shared, lock, shared.states[nPiece], *writer))
            return false;
        lock.unlock();
        if (nPiece == shared.lastPiece[piece.nTable] && !writer->End())
            return false;
        lock.lock();
        // Changed under the same lock as nReadAhead, so that no reader holding the mutex sees one
        // without the other.
        shared.nNextToWrite = nPiece + 1;
        // What the next piece read ahead is now the piece being written's.
        if (shared.nNextToWrite < shared.pieces.size())
            shared.nReadAhead -= shared.states[shared.nNextToWrite].nQueued;
        shared.forReaders.notify_all();
    }
    return true;
}
