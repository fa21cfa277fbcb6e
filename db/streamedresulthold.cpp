#include "db/streamedresulthold.h"

#include <atomic>
#include <thread>
#include <utility>

namespace {

// At most one streamed result is open at a time: it holds the process-wide
// query lock.
std::atomic<std::thread::id> s_holder;

}  // namespace

CStreamedResultHold::CStreamedResultHold(CEventHold hold) : m_hold(std::move(hold)), m_bHeld(true)
{
    s_holder = std::this_thread::get_id();
}

CStreamedResultHold::CStreamedResultHold(CStreamedResultHold&& other) noexcept
    : m_hold(std::move(other.m_hold)), m_bHeld(std::exchange(other.m_bHeld, false))
{
}

CStreamedResultHold& CStreamedResultHold::operator=(CStreamedResultHold&& other) noexcept
{
    if (this != &other) {
        Release();
        m_hold = std::move(other.m_hold);
        m_bHeld = std::exchange(other.m_bHeld, false);
    }
    return *this;
}

void CStreamedResultHold::Release()
{
    if (std::exchange(m_bHeld, false)) {
        s_holder = std::thread::id();
        m_hold.Release();
    }
}

bool CStreamedResultHold::IsHeldByThisThread()
{
    return s_holder.load() == std::this_thread::get_id();
}
