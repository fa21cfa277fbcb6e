#include "app/commandprogresssink.h"

CCommandProgressSink::CCommandProgressSink(EArchiveCommand command)
{
    m_progress.command = command;
}

void CCommandProgressSink::OnSaveProgress(const std::string& strTable, int nIndex, int nCount, std::int64_t nRows)
{
    if (m_progress.strTable != strTable)
        m_progress.strTable = strTable;
    m_progress.nIndex = nIndex;
    m_progress.nCount = nCount;
    m_progress.nRows = nRows;
    Report(m_progress);
}

void CCommandProgressSink::OnRestoreProgress(std::int64_t nBytesRead, std::int64_t nBytesTotal, long nStatements,
                                             long nFailed)
{
    m_progress.nBytesRead = nBytesRead;
    m_progress.nBytesTotal = nBytesTotal;
    m_progress.nStatements = nStatements;
    m_progress.nFailed = nFailed;
    Report(m_progress);
}
