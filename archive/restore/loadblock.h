#pragma once

#include <atomic>

class CLineBudget;
class CRestoreProgress;
class CScriptSession;
class CTextInputFile;
struct PlannedBlock;
struct ScriptOutcome;

struct BlockLoad
{
    long nLastLine = 0;  // the number of the last line read
    bool bConnected = true;  // false when nothing more can run on the session
    // Its bytes read to run are not those the plan read (CBlockReadCheck).
    bool bBytesDiffer = false;
    // Stopped before its end (CScriptLineRunner::Stopped).
    bool bStopped = false;
};

// Runs one whole block on the session into part, its table built beside
// where the plan says so. bFirst: the block's first run, which skips the
// DROP TABLE of a fresh block (PlannedBlock::bFresh) and, where the plan
// allows it, loads its rows in one bulk load (CScriptLineRunner::LoadInBulk).
// When a statement fails in that load, or the table met was there after all,
// the block runs again from its DROP TABLE with a commit per statement, and
// that run is its outcome, the one of a single connection. Progress hears
// of failures only from the run that counts. pBudget: the one the block's
// long lines share with other sessions, if any.
BlockLoad LoadBlock(CScriptSession& session, const CTextInputFile& file, const PlannedBlock& block, bool bFirst,
                    ScriptOutcome& part, CRestoreProgress& progress, const std::atomic<bool>* pStop = nullptr,
                    CLineBudget* pBudget = nullptr);
