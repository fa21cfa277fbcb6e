/*
 * Records in the ScriptOutcome what became of a table whose block did not replace it. Damaged and
 * refused blocks first give their reason, then pass through LeaveUntouched to TellNotReplaced,
 * which settles on missing or kept. An unfinished block gets its reason alone, with no verdict on
 * the table.
 */
#include "archive/restore/untouchedtable.h"

#include "archive/restore/restoreplan.h"
#include "archive/restore/scriptoutcome.h"
#include "archive/restore/scriptsession.h"
#include "archive/script/scriptformat.h"

void TellNotReplaced(CScriptSession& session, const std::string& strTable, bool bAbsent, ScriptOutcome& outcome)
{
    // No base table does not mean a free name: when the session finds an object of another kind
    // under it, the table counts as kept.
    if (bAbsent && !session.OtherKindOf(strTable))
        outcome.Missing(strTable);
    else
        outcome.Kept(strTable);
}

void LeaveUntouched(CScriptSession& session, const PlannedBlock& block, ScriptOutcome& outcome)
{
    // Absence is claimed only when bFresh holds too; without it bLive being false proves nothing,
    // and the table is told as kept.
    TellNotReplaced(session, block.strTable, block.bFresh && !block.bLive, outcome);
}

void KeepDamaged(CScriptSession& session, const PlannedBlock& block, ScriptOutcome& outcome)
{
    outcome.Incomplete(NamedStatement("блок таблицы ", block.strTable, " повреждён (строки ") +
                       std::to_string(block.nFirstLine) + "–" + std::to_string(block.nLastLine) +
                       "): его байты не те, что записало сохранение");
    LeaveUntouched(session, block, outcome);
}

void TellRefused(CScriptSession& session, const PlannedBlock& block, ScriptOutcome& outcome)
{
    outcome.Failed(block.nRefusedLine, NamedStatement("блок таблицы ", block.strTable, " не выполнялся (строки ") +
                                           std::to_string(block.nFirstLine) + "–" + std::to_string(block.nLastLine) +
                                           "): " + block.strRefusal);
    LeaveUntouched(session, block, outcome);
}

void TellUnfinished(const PlannedBlock& block, ScriptOutcome& outcome)
{
    outcome.Incomplete(NamedStatement("блок таблицы ", block.strTable, " не закончен (начинается в строке ") +
                       std::to_string(block.nFirstLine) + ")");
}
