/*
 * Couples a held query lock with the record of the thread holding it; both are set, moved and
 * released together.
 */
#include "db/streamedresulthold.h"

#include <utility>

CStreamedResultHold::CStreamedResultHold(CEventHold hold, std::atomic<std::thread::id>& holder)
    : m_hold(std::move(hold)), m_pHolder(&holder)
{
    holder = std::this_thread::get_id();
}

CStreamedResultHold::CStreamedResultHold(CStreamedResultHold&& other) noexcept
    : m_hold(std::move(other.m_hold)), m_pHolder(std::exchange(other.m_pHolder, nullptr))
{
}

CStreamedResultHold& CStreamedResultHold::operator=(CStreamedResultHold&& other) noexcept
{
    if (this != &other) {
        Release();
        m_hold = std::move(other.m_hold);
        m_pHolder = std::exchange(other.m_pHolder, nullptr);
    }
    return *this;
}

void CStreamedResultHold::Release()
{
    // The record is cleared while the lock is still held. Done afterwards, it could wipe the id
    // that the next holder has just written.
    if (std::atomic<std::thread::id>* pHolder = std::exchange(m_pHolder, nullptr)) {
        *pHolder = std::thread::id();
        m_hold.Release();
    }
}

bool CStreamedResultHold::IsHeldByThisThread(const std::atomic<std::thread::id>& holder)
{
    // An unheld lock stores the default id, which equals no running thread's.
    return holder.load() == std::this_thread::get_id();
}
