#pragma once

#include <cstddef>

// How a save on several connections cuts its work: a table whose data the
// server estimates at two pieces or more is read in key ranges of about
// nPieceBytes each, and what the readers read ahead of the piece being
// written holds at most nReadAheadBytes of memory in all before they wait;
// the piece being written holds at most nSpoolBytes. Tests make them small.
struct SaveTuning
{
    std::size_t nPieceBytes = 2 << 20;
    std::size_t nReadAheadBytes = 16 << 20;
    std::size_t nSpoolBytes = 4 << 20;
};

SaveTuning& GetSaveTuning();
