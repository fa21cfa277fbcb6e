#pragma once

#include "app/commandprogress.h"
#include "archive/common/progress.h"

#include <chrono>

// Gathers the archive's progress calls into CommandProgress figures and
// hands each new set to Report, on the thread that runs the command; the
// command starts when the sink is made.
class CCommandProgressSink : public CProgressSink
{
public:
    explicit CCommandProgressSink(EArchiveCommand command);

    void OnSaveProgress(const std::string& strTable, int nIndex, int nCount, std::int64_t nRows) override;
    void OnSaveRowsExpected(std::int64_t nRows) override;
    void OnRestoreProgress(std::int64_t nBytesRead, std::int64_t nBytesTotal, long nStatements,
                           long nFailed) override;

protected:
    virtual void Report(const CommandProgress& progress) = 0;

private:
    // With the time since the command started.
    void ReportNow();

    CommandProgress m_progress;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
