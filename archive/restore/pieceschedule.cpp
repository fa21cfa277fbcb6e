/*
 * Keeps a state for each block under one mutex. A session calls Next for a part, runs it and
 * reports it with Done, which moves the block on and wakes the sessions asleep in Next. A part
 * that is never reported keeps its block open, and the others wait until Stop.
 */
#include "archive/restore/pieceschedule.h"

CPieceSchedule::CPieceSchedule(std::vector<std::size_t> pieceCounts) : m_blocks(pieceCounts.size())
{
    for (std::size_t k = 0; k < pieceCounts.size(); ++k)
        m_blocks[k].nPieces = pieceCounts[k];
    m_nOpen = m_blocks.size();
}

CPieceSchedule::Task CPieceSchedule::Hand(Block& block, std::size_t nBlock, EState state, EPart part,
                                          std::size_t nPiece)
{
    block.state = state;
    ++block.nRunning;
    return Task{nBlock, part, nPiece};
}

// Called with the mutex held. Changes the block only when it hands something out.
std::optional<CPieceSchedule::Task> CPieceSchedule::Take(std::size_t nBlock)
{
    Block& block = m_blocks[nBlock];
    switch (block.state) {
    case EState::Waiting:
        if (block.nPieces == 0)
            return Hand(block, nBlock, EState::Whole, EPart::Whole);
        return Hand(block, nBlock, EState::Head, EPart::Head);
    case EState::Pieces:
        if (block.nNextPiece < block.nPieces)
            return Hand(block, nBlock, EState::Pieces, EPart::Piece, block.nNextPiece++);
        // All pieces handed out is not enough for the tail: each must also have been reported
        // clean.
        if (block.nPiecesDone == block.nPieces)
            return Hand(block, nBlock, EState::Tail, EPart::Tail);
        return std::nullopt;
    case EState::Failed:
        // If one of three running pieces fails, the block runs again only after the other two
        // report.
        if (block.nRunning == 0)
            return Hand(block, nBlock, EState::Again, EPart::Again);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<CPieceSchedule::Task> CPieceSchedule::Next()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_bStop || m_nOpen == 0)
            return std::nullopt;
        for (std::size_t k = 0; k < m_blocks.size(); ++k)
            if (auto task = Take(k))
                return task;
        m_changed.wait(lock);
    }
}

void CPieceSchedule::Done(const Task& task, bool bClean)
{
    {
        std::lock_guard lock(m_mutex);
        Block& block = m_blocks[task.nBlock];
        --block.nRunning;
        switch (task.part) {
        case EPart::Whole:
        case EPart::Again:
            block.state = EState::Done;
            break;
        case EPart::Head:
        case EPart::Piece:
        case EPart::Tail:
            // A clean piece reported after another failed only adds to the count; the state stays
            // Failed.
            if (!bClean)
                block.state = EState::Failed;
            else if (task.part == EPart::Head)
                block.state = EState::Pieces;
            else if (task.part == EPart::Piece)
                ++block.nPiecesDone;
            else
                block.state = EState::Done;
            break;
        }
        if (block.state == EState::Done)
            --m_nOpen;
    }
    m_changed.notify_all();
}

void CPieceSchedule::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a session between its test and its wait cannot miss the
        // wake-up.
        m_bStop = true;
    }
    m_changed.notify_all();
}
