#pragma once

#include "archive/restore/restoreplan.h"

#include <cstddef>
#include <vector>

// The rows of the splittable blocks cut for nSessions sessions that take the
// pieces in script order: a piece is a share of the work still left after
// its start, down to the spacing of the cuts, so that the first pieces are
// large and the last ones small enough that the sessions end close together.
// One list of pieces per block; an empty one for a block that runs whole.
std::vector<std::vector<ScriptRange>> CutPieces(const std::vector<PlannedBlock>& blocks, std::size_t nSessions);
