#pragma once

#include <string>

class CScriptSession;
struct PlannedBlock;
struct ScriptOutcome;

// What the outcome hears of a table its block did not replace: kept as it
// was, or, where the database holds nothing under its name (bAbsent: no
// base table), missing.
void TellNotReplaced(CScriptSession& session, const std::string& strTable, bool bAbsent, ScriptOutcome& outcome);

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
