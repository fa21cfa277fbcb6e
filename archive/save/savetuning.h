#pragma once

#include <cstddef>

// How a save on several connections cuts its work: a table whose data the
// server estimates at two pieces or more is read in key ranges of about
// nPieceBytes each, and what the readers read ahead of the piece being
// written holds at most nReadAheadBytes of memory in all before they wait;
// the piece being written holds at most nSpoolBytes. A table whose rows the
// server estimates at nWideRowBytes or more on average is read whole, and
// only one such table at a time: each reader of a row holds it several
// times over (the connector's buffer, its text, its chunk), so wide rows
// read side by side would multiply the memory. The readers of a table in
// ranges wait for their common moment at most nWindowWaitSeconds (or the
// lock wait, if shorter) before one of them reads the table alone: the
// read lock that wait is for also waits for any client with a write
// transaction open on the table, and meanwhile the server refuses other
// clients' table locks on it. Tests make them small.
struct SaveTuning
{
    std::size_t nPieceBytes = 2 << 20;
    std::size_t nReadAheadBytes = 16 << 20;
    std::size_t nSpoolBytes = 4 << 20;
    std::size_t nWideRowBytes = 256 << 10;
    unsigned nWindowWaitSeconds = 5;
};

inline SaveTuning& GetSaveTuning()
{
    static SaveTuning tuning;
    return tuning;
}
