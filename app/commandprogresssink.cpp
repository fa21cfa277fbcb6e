/*
 * Stores the figures of each progress call in one CommandProgress, stamps it with the elapsed time
 * and passes it to the derived class's Report.
 */
#include "app/commandprogresssink.h"

CCommandProgressSink::CCommandProgressSink(EArchiveCommand command)
{
    m_progress.command = command;
}

void CCommandProgressSink::OnSaveProgress(const std::string& strTable, int nIndex, int nCount, std::int64_t nRows)
{
    // Copies the name only when the table changes.
    if (m_progress.strTable != strTable)
        m_progress.strTable = strTable;
    m_progress.nIndex = nIndex;
    m_progress.nCount = nCount;
    m_progress.nRows = nRows;
    ReportNow();
}

void CCommandProgressSink::OnSaveRowsExpected(std::int64_t nRows)
{
    // Reports nothing itself; the total goes out with the next OnSaveProgress.
    m_progress.nRowsExpected = nRows;
}

void CCommandProgressSink::OnRestoreProgress(std::int64_t nBytesRead, std::int64_t nBytesTotal, long nStatements,
                                             long nFailed)
{
    m_progress.nBytesRead = nBytesRead;
    m_progress.nBytesTotal = nBytesTotal;
    m_progress.nStatements = nStatements;
    m_progress.nFailed = nFailed;
    ReportNow();
}

void CCommandProgressSink::ReportNow()
{
    // The steady clock keeps the elapsed time unaffected by changes to the system time.
    m_progress.nElapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
    Report(m_progress);
}
