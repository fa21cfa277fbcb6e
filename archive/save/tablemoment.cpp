/*
 * Each step sets the next state without checking the current one, so the order of calls and the
 * mutex are the caller's to keep.
 */
#include "archive/save/tablemoment.h"

#include <algorithm>

long CTableMoment::StartLocking(unsigned nWaitSeconds)
{
    using namespace std::chrono;
    m_state = EState::Locking;
    const auto now = steady_clock::now();
    if (m_nAttempt == 0)
        m_deadline = now + seconds(nWaitSeconds);
    // Rounded up, so 37.2 seconds left give 38, and a retry past the deadline gives 0, not a
    // negative wait.
    return std::max<seconds::rep>(0, ceil<seconds>(m_deadline - now).count());
}

void CTableMoment::Locked()
{
    m_state = EState::Trying;
    ++m_nAttempt;
    m_nTried = 0;
    m_bRefused = false;
}

void CTableMoment::LockRefused(bool bWaitedOut, std::string strWhy)
{
    m_state = bWaitedOut ? EState::Alone : EState::Failed;
    m_strWhy = std::move(strWhy);
}

bool CTableMoment::Tried(bool bIn, bool bRefused, std::string strWhy)
{
    // A break replaces an earlier refusal and its reason; after the first break nothing does.
    if (!bIn && !m_bBroken) {
        (bRefused ? m_bRefused : m_bBroken) = true;
        m_strWhy = std::move(strWhy);
    }
    return ++m_nTried == m_nMembers;
}

void CTableMoment::Settle()
{
    if (m_bBroken)
        m_state = EState::Failed;
    else if (!m_bRefused)
        m_state = EState::Open;
    else if (std::chrono::steady_clock::now() >= m_deadline)
        m_state = EState::Alone;
    else
        m_state = EState::Closed;
}
