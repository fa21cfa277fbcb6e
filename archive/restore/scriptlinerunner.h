#pragma once

#include "archive/script/definitionkeys.h"
#include "archive/script/scriptlinecheck.h"
#include "archive/script/scriptstatement.h"

#include <atomic>
#include <string>

class CLineBudget;
class CRestoreProgress;
class CScriptSession;
class CTextRangeInput;
struct PlannedBlock;
struct ScriptOutcome;

// Checks and runs the lines of a script on one session, keeping count in
// an outcome. The buffers are reused from line to line.
class CScriptLineRunner
{
public:
    CScriptLineRunner(CScriptSession& session, ScriptOutcome& outcome);
    CScriptLineRunner(const CScriptLineRunner&) = delete;
    CScriptLineRunner& operator=(const CScriptLineRunner&) = delete;

    // Runs line nLine (an empty one is skipped); false when the connection
    // is lost for good and nothing more can run on it.
    bool Run(const std::string& strLine, long nLine);

    // Runs the lines of one part of a script, the first numbered
    // nFirstLine, to its end, to a lost connection or until pStop is set.
    // Returns the number of the last line read.
    long RunRange(CTextRangeInput& input, long nFirstLine, CRestoreProgress& progress,
                  const std::atomic<bool>* pStop = nullptr);

    bool IsConnected() const { return m_bConnected; }

    // For a block whose table is built beside (PlannedBlock::BuiltBeside):
    // its statements on its table go to the table of BuildName instead, and
    // the check refuses any other (CScriptLineCheck::BuildAs). Its CREATE
    // TABLE line creates the table without the keys the plan builds after
    // the rows (PlannedBlock::keys), where the line is the one planned.
    void BuildAs(const PlannedBlock& block);

    // For the lines before the first block and after the last
    // (CScriptLineCheck::OutsideBlocks).
    void OutsideBlocks() { m_check.OutsideBlocks(); }

    // For the first run of a block that is PlannedBlock::bFresh: its DROP
    // TABLE line counts as run but is not sent, no table being there. Where
    // one came all the same (a killed restore's session that the server was
    // still ending), its CREATE TABLE fails: then TableNotCreated, and the
    // block must run again with its DROP TABLE.
    void FindsNoTable() { m_bFresh = true; }
    bool TableNotCreated() const { return m_bNotCreated; }

    // For a block whose rows several sessions write at once: its LOCK
    // TABLES and UNLOCK TABLES lines count as run but are not sent, since a
    // write lock would keep all sessions but one waiting.
    void LeaveTablesUnlocked() { m_bUnlocked = true; }

    // For a block built apart (EBlockMode::Bulk): its rows load in one
    // transaction of InnoDB's bulk load, from its LOCK TABLES line up to its
    // row count, which commits them first. The first statement that fails
    // ends the range and rolls the transaction back: then BulkFailed, and
    // the block must run again without it for the outcome of statements
    // committed one by one; so must a block whose table has a unique key
    // that InnoDB leaves to the server (CScriptSession::EngineChecksKeys).
    void LoadInBulk() { m_bBulk = true; }
    bool BulkFailed() const { return m_bBulkFailed; }

    // The range ended at the stop flag of RunRange, before its last line
    // ran: what it wrote is no whole block.
    bool Stopped() const { return m_bStopped; }

    // For the lines of block run beside other sessions: its long lines wait
    // for room in the budget (CLongLineShare).
    void ShareLongLines(CLineBudget& budget, const PlannedBlock& block)
    {
        m_pBudget = &budget;
        m_pBlock = &block;
    }

private:
    // The text to send for a line whose check left it unbuilt.
    void BuildText(const std::string& strLine, long nLine);
    // The text to send for a CREATE TABLE line that is created without
    // the keys built after its rows: false when it is not such a line.
    bool BuildWithoutKeys(const std::string& strLine, long nLine);
    // The rows of an INSERT as one array insert (CScriptSession::RunAsArray):
    // true when the line is done with, false when its text must run.
    bool RunAsArray(const std::string& strLine, long nLine);
    // The bulk load's part in running the checked statement of line nLine:
    // false when the line is done with.
    bool RunInBulk(long nLine);

    CScriptSession& m_session;
    ScriptOutcome& m_outcome;
    bool m_bConnected = true;
    bool m_bUnlocked = false;
    bool m_bFresh = false;
    bool m_bNotCreated = false;
    bool m_bBulk = false;
    bool m_bInBulk = false;  // its transaction is open
    bool m_bBulkFailed = false;
    bool m_bStopped = false;
    long m_nRefused = 0;
    CLineBudget* m_pBudget = nullptr;
    const PlannedBlock* m_pBlock = nullptr;
    const DefinitionKeys* m_pKeys = nullptr;
    CScriptLineCheck m_check;
    std::string m_strBuildName;  // quoted
    // A table another client kept locked for a whole lock wait: the rest of
    // its statements would each wait as long again.
    std::string m_strBusyTable;
    std::string m_strLine;
    ScriptStatement m_statement;
    ScriptStatement m_textChecked;
    std::string m_strSent;
};
