#pragma once

#include "app/commandprogress.h"
#include "archive/common/progress.h"

// Gathers the archive's progress calls into CommandProgress figures and
// hands each new set to Report, on the thread that runs the command.
class CCommandProgressSink : public CProgressSink
{
public:
    explicit CCommandProgressSink(EArchiveCommand command);

    void OnSaveProgress(const std::string& strTable, int nIndex, int nCount, std::int64_t nRows) override;
    void OnRestoreProgress(std::int64_t nBytesRead, std::int64_t nBytesTotal, long nStatements,
                           long nFailed) override;

protected:
    virtual void Report(const CommandProgress& progress) = 0;

private:
    CommandProgress m_progress;
};
