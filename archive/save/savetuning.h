#pragma once

#include <cstddef>

// How a save on several connections cuts its work: a table whose data the
// server estimates at two pieces or more is read in key ranges of about
// nPieceBytes each, and a range read ahead of its turn holds at most
// nSpoolBytes in memory before its reader waits. Tests make both small.
struct SaveTuning
{
    std::size_t nPieceBytes = 2 << 20;
    std::size_t nSpoolBytes = 3 << 20;
};

SaveTuning& GetSaveTuning();
