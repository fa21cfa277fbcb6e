#pragma once

#include "archive/restore/restoreplan.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// The bytes of long lines that the sessions of a restore hold at once: each
// holds such a line two or three times over (as read, as sent, in the
// connector), so long lines run side by side would multiply the memory. A
// line is let in when it fits the room left, or when no other is in, so
// that the work always goes on.
class CLineBudget
{
public:
    // Lines that may be this long wait for room; shorter ones never do.
    static constexpr std::int64_t kLongLine = 2 << 20;
    // The room of a restore's sessions.
    static constexpr std::int64_t kRoom = 12 << 20;

    explicit CLineBudget(std::int64_t nRoom) : m_nRoom(nRoom) {}

    // Waits until nBytes may come in, and takes them.
    void Take(std::int64_t nBytes);
    // As Take, but false at once instead of waiting.
    bool TryTake(std::int64_t nBytes);
    void Give(std::int64_t nBytes);

private:
    bool Fits(std::int64_t nBytes) const { return m_nHeld == 0 || m_nHeld + nBytes <= m_nRoom; }

    const std::int64_t m_nRoom;
    std::int64_t m_nHeld = 0;
    std::mutex m_mutex;
    std::condition_variable m_given;
};

// One session's share of a budget while it runs the lines of a block: the
// rows between two of the block's row cuts (PlannedBlock::rowCuts) hold no
// line longer than the bytes between them, so a stretch of at least
// CLineBudget::kLongLine is taken whole as the session comes to it, and
// given back as it leaves it, or when this share ends.
class CLongLineShare
{
public:
    CLongLineShare(CLineBudget& budget, const PlannedBlock& block) : m_budget(budget), m_block(block) {}
    CLongLineShare(const CLongLineShare&) = delete;
    CLongLineShare& operator=(const CLongLineShare&) = delete;
    ~CLongLineShare() { Leave(); }

    // The session is about to read the line that starts at nOffset.
    void At(std::int64_t nOffset);

private:
    void Leave();

    CLineBudget& m_budget;
    const PlannedBlock& m_block;
    std::int64_t m_nHeld = 0;
    // Where the stretch of the last line read ends.
    std::int64_t m_nStretchEnd = -1;
};
