#pragma once

#include "archive/common/replacednames.h"

class CScriptSession;
struct PlannedBlock;
struct ScriptOutcome;

// Drops the tables under those names that a restore which did not finish
// left behind in the session's database; true when none is left.
bool DropLeftoverTables(CScriptSession& session);

// Once a block has built its table under BuildName: when bClean (its lines
// all ran, its rows are counted), puts it in place of the live table in one
// RENAME TABLE and drops the old one; otherwise drops it and keeps the live
// table as it was, or, where the database had no such table, puts the rows
// that loaded in place, or leaves none. The outcome hears of every table
// not replaced.
void FinishReplace(CScriptSession& session, const PlannedBlock& block, bool bClean, ScriptOutcome& outcome);

// A block that did not run leaves its table untouched: the outcome hears
// that it stays as it was, or, where the restore found nothing under its name
// in the database, that it is not there.
void LeaveUntouched(CScriptSession& session, const PlannedBlock& block, ScriptOutcome& outcome);

// A block whose bytes are not the ones the save wrote runs not at all: the
// outcome hears that its table stays untouched, and why.
void KeepDamaged(CScriptSession& session, const PlannedBlock& block, ScriptOutcome& outcome);

// A block the plan refused runs not at all: the outcome hears why, and that
// its table stays untouched.
void TellRefused(CScriptSession& session, const PlannedBlock& block, ScriptOutcome& outcome);

// A block that ran clean but lacks its last lines: the outcome hears that
// it is not the block the save wrote.
void TellUnfinished(const PlannedBlock& block, ScriptOutcome& outcome);
