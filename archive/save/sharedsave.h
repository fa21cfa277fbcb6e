#pragma once

#include "archive/save/tablemoment.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class CMySQLConnection;
struct TablePlan;

constexpr std::size_t kNoTable = SIZE_MAX;

// One range of a table, or the table whole, as one reader reads it.
struct Piece
{
    std::size_t nTable;
    std::size_t nRange;
};

// What a piece's reader has handed on to the writer.
struct PieceState
{
    std::deque<std::string> chunks;
    std::size_t nQueued = 0;
    bool bDone = false;
    bool bOk = false;
    std::string strError;
};

// What the readers and the writer of a save on several connections share,
// under one mutex.
struct SharedSave
{
    SharedSave(const std::vector<TablePlan>& tablePlans, CMySQLConnection& lockHolder, unsigned nReaderCount);

    bool IsSplit(std::size_t nTable) const;
    bool IsFirst(std::size_t nPiece) const { return pieces[nPiece].nRange == 0; }
    std::size_t FirstPiece(std::size_t nTable) const;

    // The coordinator is free again after the table's moment moved on; a
    // table left to one reader is taken by no other reader from then on:
    // the one left with it may be far ahead of the writer, past the ranges
    // they would take next.
    void ReleaseCoordinator(std::size_t nTable);

    // Whether the table's moment may start: no other one holds the
    // coordinator, and every reader that will read the table's ranges has
    // come, since all have or none is left.
    bool MomentMayStart(std::size_t nTable) const;
    // What a reader of the table's first range that has tried nTried
    // attempts waits for before it goes on.
    bool JoinerMayGoOn(std::size_t nTable, unsigned nTried) const;
    // What a member that tried attempt nTried waits for: its end.
    bool AttemptEnded(std::size_t nTable, unsigned nTried) const;
    // What a reader without a piece waits for: the next piece no further
    // ahead of the writer than the readers may read, and not a second
    // table of wide rows at once; or nothing left to read.
    bool NextPieceMayBeTaken() const;
    bool NothingLeftToRead() const { return bStop || nNextToRead >= pieces.size(); }
    // What a reader waits for before it hands on a chunk of nPiece: the
    // piece being written has its own room, which the writer empties, so
    // its reader never waits for the others.
    bool ChunkMayBeQueued(std::size_t nPiece, std::size_t nChunk) const;
    // What the writer waits for: a chunk of the piece, or its end.
    bool WriterMayGoOn(const PieceState& state) const;

    // Chunks go back to their readers once written: memory freed on the
    // thread that did not allocate it would make the threads contend for
    // the allocator's locks.
    std::string TakeFreeChunk();
    // One that grew to hold a wide row gives its memory back instead.
    void GiveBackChunk(std::string&& chunk);

    const std::vector<TablePlan>& plans;
    CMySQLConnection& coordinator;
    // The readers that have or may still get a connection.
    unsigned nReaders;
    const std::size_t nReadAheadBytes;
    const std::size_t nSpoolBytes;
    std::vector<Piece> pieces;
    std::vector<PieceState> states;
    std::vector<CTableMoment> moments;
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
    // The table whose moment holds the coordinator, if any.
    std::size_t nMomentTable = kNoTable;
    // Whether a reader is reading a table of wide rows.
    bool bWideBeingRead = false;
    bool bStop = false;
    bool bNoConnection = false;
};
