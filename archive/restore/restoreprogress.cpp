/*
 * Sums what the connections report under one mutex. A progress with a parent passes on only the
 * part of each step that lies beyond what was told before, and one without a parent calls the
 * sink.
 */
#include "archive/restore/restoreprogress.h"

#include "archive/common/progress.h"

#include <algorithm>

namespace {

// How much of a step from nFrom to nTo lies beyond nTold.
template <typename T>
T Beyond(T nFrom, T nTo, T nTold)
{
    // With nTold 50, a step from 40 to 70 gives 70 - 50 = 20, and one from 10 to 30 gives 50 - 50
    // = 0.
    return std::max(nTo, nTold) - std::max(nFrom, nTold);
}

}  // namespace

void CRestoreProgress::Add(std::int64_t nBytes, long nStatements, long nFailed)
{
    std::unique_lock lock(m_mutex);
    const std::int64_t nBytesBefore = m_nBytes;
    const long nStatementsBefore = m_nStatements;
    m_nBytes += nBytes;
    m_nStatements += nStatements;
    m_nFailed += nFailed;
    if (m_pParent) {
        const std::int64_t nBytesOn = Beyond(nBytesBefore, m_nBytes, m_nBytesTold);
        const long nStatementsOn = Beyond(nStatementsBefore, m_nStatements, m_nStatementsTold);
        lock.unlock();
        m_pParent->Add(nBytesOn, nStatementsOn, m_bFailures ? nFailed : 0);
        return;
    }
    // Called with the mutex held, so that calls do not overlap and the sums do not run backwards.
    if (m_pSink)
        m_pSink->OnRestoreProgress(m_nBytes, m_nBytesTotal, m_nStatements, m_nFailed);
}

std::int64_t CRestoreProgress::GetBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_nBytes;
}

long CRestoreProgress::GetStatements() const
{
    std::lock_guard lock(m_mutex);
    return m_nStatements;
}
