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
    // Where a block stands; it moves only forward, in this order (a block
    // that runs whole goes from Waiting to Whole to Done).
    enum class EState
    {
        Waiting,  // nothing of it handed out
        Whole,    // running whole
        Head,     // its head running
        Pieces,   // head done: pieces handed out, then the tail once all are done
        Tail,     // its tail running
        Failed,   // a part did not run clean: runs again once none of its parts runs
        Again,    // running again, whole
        Done,
    };
    struct Block
    {
        std::size_t nPieces = 0;
        EState state = EState::Waiting;
        std::size_t nNextPiece = 0;
        std::size_t nPiecesDone = 0;
        std::size_t nRunning = 0;
    };

    static Task Hand(Block& block, std::size_t nBlock, EState state, EPart part, std::size_t nPiece = 0);

    std::optional<Task> Take(std::size_t nBlock);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Block> m_blocks;
    std::size_t m_nOpen = 0;
    std::atomic<bool> m_bStop{false};
};
