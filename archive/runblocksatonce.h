#pragma once

#include <vector>

class CRestoreProgress;
class CScriptSession;
class CTextInputFile;
struct ScriptOutcome;
struct ScriptRange;

// Runs the table blocks of a script on the sessions at once, each block
// whole and in its own order on one session, and adds their outcomes to
// outcome in script order, so that counts and the first failing line are
// those of running the lines one after another. Returns the number of the
// last line read. A lost connection stops every session after its current
// line (outcome.nLostAfter); a failed read is raised again here once all
// have stopped.
long RunBlocksAtOnce(const std::vector<CScriptSession*>& sessions, const CTextInputFile& file,
                     const std::vector<ScriptRange>& blocks, ScriptOutcome& outcome, CRestoreProgress& progress);
