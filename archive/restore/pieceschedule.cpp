#include "archive/restore/pieceschedule.h"

CPieceSchedule::CPieceSchedule(std::vector<std::size_t> pieceCounts) : m_blocks(pieceCounts.size())
{
    for (std::size_t k = 0; k < pieceCounts.size(); ++k)
        m_blocks[k].nPieces = pieceCounts[k];
    m_nOpen = m_blocks.size();
}

std::optional<CPieceSchedule::Task> CPieceSchedule::Take(std::size_t nBlock)
{
    Block& block = m_blocks[nBlock];
    if (block.bDone)
        return std::nullopt;
    if (!block.bStarted) {
        block.bStarted = true;
        ++block.nRunning;
        return Task{nBlock, block.nPieces ? EPart::Head : EPart::Whole, 0};
    }
    if (block.nPieces == 0)
        return std::nullopt;
    if (block.bFailed) {
        if (block.nRunning || block.bAgainStarted)
            return std::nullopt;
        block.bAgainStarted = true;
        ++block.nRunning;
        return Task{nBlock, EPart::Again, 0};
    }
    if (block.bHeadDone && block.nNextPiece < block.nPieces) {
        ++block.nRunning;
        return Task{nBlock, EPart::Piece, block.nNextPiece++};
    }
    if (block.nPiecesDone == block.nPieces && !block.bTailStarted) {
        block.bTailStarted = true;
        ++block.nRunning;
        return Task{nBlock, EPart::Tail, 0};
    }
    return std::nullopt;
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
        block.bFailed = block.bFailed || !bClean;
        switch (task.part) {
        case EPart::Head:
            block.bHeadDone = true;
            break;
        case EPart::Piece:
            ++block.nPiecesDone;
            break;
        case EPart::Tail:
            block.bDone = bClean;
            break;
        case EPart::Whole:
        case EPart::Again:
            block.bDone = true;
            break;
        }
        if (block.bDone)
            --m_nOpen;
    }
    m_changed.notify_all();
}

void CPieceSchedule::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_all();
}
