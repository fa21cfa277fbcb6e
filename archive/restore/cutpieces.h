#pragma once

#include "archive/restore/restoreplan.h"

#include <cstddef>
#include <vector>

// Whether the block's rows may be cut into pieces: it is splittable, and no
// bulk load of a table whose keys are built after its rows, which loads
// faster whole than in pieces, whose rows meet in the primary key's index on
// every connection (recorder shape, 2.5 M rows on 4 connections: 5.9-6.1 s
// with its largest table whole, 6.6-7.2 s in pieces at twice the server's CPU).
bool MayCut(const PlannedBlock& block);

// The rows of the blocks that MayCut cut for nSessions sessions that take the
// pieces in script order: a piece is a share of the work still left after
// its start, down to the spacing of the cuts, so that the first pieces are
// large and the last ones small enough that the sessions end close together.
// One list of pieces per block; an empty one for a block that runs whole.
std::vector<std::vector<ScriptRange>> CutPieces(const std::vector<PlannedBlock>& blocks, std::size_t nSessions);
