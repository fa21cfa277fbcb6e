#pragma once

#include "archive/common/replacednames.h"

class CScriptSession;
struct PlannedBlock;
struct ScriptOutcome;

// Drops the tables under those names that a restore which did not finish
// left behind in the session's database; true when none is left.
bool DropLeftoverTables(CScriptSession& session);

// The swap, once a block has built its table under BuildName: when bClean
// (its lines all ran, its rows are counted), the keys it was built without
// are added and it is put in place of the live table in one RENAME TABLE,
// the old one dropped; otherwise it is dropped and the live table kept as
// it was, or, where the database had no such table, the rows that loaded
// are put in place, or none. The outcome hears of every table not replaced.
void SwapInBuiltTable(CScriptSession& session, const PlannedBlock& block, bool bClean, ScriptOutcome& outcome);

// Drops the table a block built under BuildName, which must not be put in
// place at all.
void DropBuiltTable(CScriptSession& session, const PlannedBlock& block);
