#pragma once

#include <cstdint>
#include <string>

// Where a save or a restore tells how far it has come. Called on the thread
// that runs the command, per table and per INSERT line or block of script,
// never per row: an implementation may hand the figures to another thread,
// but must not block.
class CProgressSink
{
public:
    virtual ~CProgressSink() = default;

    // Save: table nIndex (from 1) of nCount is being written; nRows rows of
    // all tables are written so far.
    virtual void OnSaveProgress(const std::string& strTable, int nIndex, int nCount, std::int64_t nRows);
    // Save: the rows it expects in all, the server's estimates until a
    // table is written, its exact count from then on; told before the first
    // table and whenever a table's count differs from its estimate.
    virtual void OnSaveRowsExpected(std::int64_t nRows);
    // Restore: nBytesRead of the script's nBytesTotal are read; nStatements
    // statements have run so far, nFailed of them failed.
    virtual void OnRestoreProgress(std::int64_t nBytesRead, std::int64_t nBytesTotal, long nStatements,
                                   long nFailed);
    // Asked by the save between INSERT lines; true ends it as cancelled,
    // keeping the previous script. A restore is never cancelled half-way.
    virtual bool IsCancelled();
};
