/*
 * Gives the callbacks defaults that do nothing and never cancel, so a sink overrides just those it
 * needs.
 */
#include "archive/common/progress.h"

void CProgressSink::OnSaveProgress(const std::string&, int, int, std::int64_t) {}

void CProgressSink::OnSaveRowsExpected(std::int64_t) {}

void CProgressSink::OnRestoreProgress(std::int64_t, std::int64_t, long, long) {}

bool CProgressSink::IsCancelled()
{
    return false;
}
