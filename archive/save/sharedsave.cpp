#include "archive/save/sharedsave.h"

#include "archive/save/piecespool.h"
#include "archive/save/savetuning.h"
#include "archive/save/tableplan.h"

#include <algorithm>

namespace {

// Pieces a reader may take ahead of the one being written, per reader: so
// many that a reader rarely waits for a slow piece before it, while the
// memory they hold is bounded by bytes.
constexpr std::size_t kPiecesAhead = 4;

// A chunk read ahead is let in when it fits the room, or when nothing is
// there before it, so that a wide row always goes on but never beside
// another. (The writer frees that room only as it passes to the next
// piece, and then wakes the readers.)
bool Fits(std::size_t nHeld, std::size_t nChunk, std::size_t nRoom)
{
    return nHeld == 0 || nHeld + nChunk <= nRoom;
}

}  // namespace

SharedSave::SharedSave(const std::vector<TablePlan>& tablePlans, CMySQLConnection& lockHolder, unsigned nReaderCount)
    : plans(tablePlans), coordinator(lockHolder), nReaders(nReaderCount),
      nReadAheadBytes(GetSaveTuning().nReadAheadBytes), nSpoolBytes(GetSaveTuning().nSpoolBytes),
      moments(tablePlans.size()), lastPiece(tablePlans.size())
{
    for (std::size_t t = 0; t < plans.size(); ++t) {
        for (std::size_t r = 0; r < plans[t].ranges.size(); ++r)
            pieces.push_back({t, r});
        lastPiece[t] = pieces.size() - 1;
    }
    states.resize(pieces.size());
}

bool SharedSave::IsSplit(std::size_t nTable) const
{
    return plans[nTable].ranges.size() > 1;
}

std::size_t SharedSave::FirstPiece(std::size_t nTable) const
{
    return lastPiece[nTable] + 1 - plans[nTable].ranges.size();
}

void SharedSave::ReleaseCoordinator(std::size_t nTable)
{
    nMomentTable = kNoTable;
    if (moments[nTable].State() == CTableMoment::EState::Alone)
        nNextToRead = std::max(nNextToRead, lastPiece[nTable] + 1);
}

bool SharedSave::MomentMayStart(std::size_t nTable) const
{
    const CTableMoment& moment = moments[nTable];
    return moment.State() == CTableMoment::EState::Closed && nMomentTable == kNoTable &&
           (moment.Members() == nReaders || nNextToRead > lastPiece[nTable]);
}

bool SharedSave::JoinerMayGoOn(std::size_t nTable, unsigned nTried) const
{
    const CTableMoment& moment = moments[nTable];
    return bStop || moment.IsDecided() || MomentMayStart(nTable) || moment.HasAttemptAfter(nTried);
}

bool SharedSave::AttemptEnded(std::size_t nTable, unsigned nTried) const
{
    return bStop || moments[nTable].IsAttemptOver(nTried);
}

bool SharedSave::NextPieceMayBeTaken() const
{
    if (NothingLeftToRead())
        return true;
    const Piece& next = pieces[nNextToRead];
    return nNextToRead < nNextToWrite + kPiecesAhead * nReaders && !(bWideBeingRead && plans[next.nTable].bWideRows);
}

bool SharedSave::ChunkMayBeQueued(std::size_t nPiece, std::size_t nChunk) const
{
    return bStop || (nPiece == nNextToWrite ? states[nPiece].nQueued < nSpoolBytes
                                            : Fits(nReadAhead, nChunk, nReadAheadBytes));
}

bool SharedSave::WriterMayGoOn(const PieceState& state) const
{
    return !state.chunks.empty() || state.bDone || bStop;
}

std::string SharedSave::TakeFreeChunk()
{
    if (freeChunks.empty())
        return {};
    std::string chunk = std::move(freeChunks.back());
    freeChunks.pop_back();
    return chunk;
}

void SharedSave::GiveBackChunk(std::string&& chunk)
{
    if (chunk.capacity() > 2 * CPieceSpool::kChunkBytes)
        return;
    chunk.clear();
    freeChunks.push_back(std::move(chunk));
}
