#pragma once

#include "archive/restore/restoreplan.h"

#include <vector>

class CRestoreProgress;
class CScriptSession;
class CTextInputFile;
struct ScriptOutcome;

// Runs the table blocks of a script on the sessions at once, and adds their
// outcomes to outcome in script order, so that counts and the first failing
// line are those of running the lines one after another. A block runs whole
// and in its own order on one session, or, where pieces holds pieces of its
// rows (CutPieces), those on several; a split block with a part that did not run
// clean runs again whole on one, which gives the outcome of running it so.
// Returns the number of the last line read. A lost connection stops every
// session after its current line (outcome.nLostAfter); a failed read is
// raised again here once all have stopped.
// One session runs them all in script order, as the plan's modes say: this
// is the one way a block runs.
long RunBlocksAtOnce(const std::vector<CScriptSession*>& sessions, const CTextInputFile& file, const RestorePlan& plan,
                     const std::vector<std::vector<ScriptRange>>& pieces, ScriptOutcome& outcome,
                     CRestoreProgress& progress);
