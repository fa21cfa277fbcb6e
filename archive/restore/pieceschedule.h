#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

// Hands out the parts of a script's table blocks to the sessions that run
// them, in script order as far as the order between parts allows: a block
// that is not split runs whole; of a split one (BlockSplit) the head comes
// before the pieces and the pieces before the tail, and when one of its parts
// did not run clean the block runs again, whole, once none of its parts is
// running, so that its outcome is the one of a single session.
class CPieceSchedule
{
public:
    enum class EPart
    {
        Whole,
        Head,
        Piece,
        Tail,
        Again,
    };
    struct Task
    {
        std::size_t nBlock = 0;
        EPart part = EPart::Whole;
        std::size_t nPiece = 0;
    };

    // One count per block: its pieces, 0 for a block that runs whole.
    explicit CPieceSchedule(std::vector<std::size_t> pieceCounts);

    // Waits for a part that may run now; nullopt once all blocks are done or
    // Stop was called.
    std::optional<Task> Next();

    // The part ran; bClean: without a failed statement or a sign that the
    // script is not whole.
    void Done(const Task& task, bool bClean);

    // No part is handed out any more, and running ones end after their line.
    void Stop();
    const std::atomic<bool>* StopFlag() const { return &m_bStop; }

private:
    struct Block
    {
        std::size_t nPieces = 0;
        bool bStarted = false;
        bool bHeadDone = false;
        std::size_t nNextPiece = 0;
        std::size_t nPiecesDone = 0;
        bool bTailStarted = false;
        bool bFailed = false;
        bool bAgainStarted = false;
        std::size_t nRunning = 0;
        bool bDone = false;
    };

    std::optional<Task> Take(std::size_t nBlock);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Block> m_blocks;
    std::size_t m_nOpen = 0;
    std::atomic<bool> m_bStop{false};
};
