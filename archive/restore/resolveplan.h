#pragma once

#include "archive/restore/restoreplan.h"

class CScriptSession;
struct ScriptOutcome;

// The plan as the server stands, decided before anything of the script
// runs and not changed after: a table a foreign key ties to another,
// in the script or in the database, is never swapped while the database
// holds it (renamed away, a key would follow the old table, and the
// definition's own keys would clash with the live table's), so its block is
// refused; the first block of each table learns whether the database holds
// it (PlannedBlock::bFresh, bLive). The restore's leftovers are dropped
// first. Blocks of names the server takes for one table (the plan compares
// names in ASCII only) run in order, as on one connection, and are told to
// outcome.
RestorePlan ResolvePlan(CScriptSession& session, const RestorePlan& plan, ScriptOutcome& outcome);
