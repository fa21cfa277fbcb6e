/*
 * Adds each caller's increments to shared totals and reports them under the same lock, so totals
 * arrive in order.
 */
#include "archive/restoreprogress.h"

#include "archive/progress.h"

void CRestoreProgress::Add(std::int64_t nBytes, long nStatements, long nFailed)
{
    std::lock_guard lock(m_mutex);
    m_nBytes += nBytes;
    m_nStatements += nStatements;
    m_nFailed += nFailed;
    if (m_pSink)
        m_pSink->OnRestoreProgress(m_nBytes, m_nBytesTotal, m_nStatements, m_nFailed);
}
