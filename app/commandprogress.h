#pragma once

#include "app/archivecommand.h"

#include <cstdint>
#include <string>

// The figures of a running command that the user is shown.
struct CommandProgress
{
    EArchiveCommand command = EArchiveCommand::Save;
    // Save: the table being written, its place, the rows written so far and
    // the rows expected in all (estimates until the tables are written).
    std::string strTable;
    int nIndex = 0;
    int nCount = 0;
    std::int64_t nRows = 0;
    std::int64_t nRowsExpected = 0;
    // Restore: how much of the script is read, the statements run so far.
    std::int64_t nBytesRead = 0;
    std::int64_t nBytesTotal = 0;
    long nStatements = 0;
    long nFailed = 0;
    // Since the command started.
    std::int64_t nElapsedMs = 0;
};

// One line: for a save the table, "i из n" and the rows of all; for a
// restore the share of the script read, the statements and the failures;
// then, once the command has run a second, its rate and the time left.
std::string ProgressText(const CommandProgress& progress);

// How far the command has come, in thousandths: a save by its rows, a
// restore by the script read.
int ProgressPermille(const CommandProgress& progress);
