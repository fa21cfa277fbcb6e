/*
 * Gathers what a script reader meets into a verdict on the script: Saw counts table blocks and
 * checks them against the end statement, and Reason turns the collected state into one message,
 * empty when nothing went wrong.
 */
#include "archive/scriptoutcome.h"

#include "archive/scriptstatement.h"

void ScriptOutcome::Saw(const ScriptStatement& statement, long nLine)
{
    if (statement.kind == EScriptStatement::Marker)
        bMarked = true;
    if (statement.kind == EScriptStatement::RowCount)
        ++nBlocks;
    if (statement.kind == EScriptStatement::End) {
        // The count is checked only if a marker came before the end. With nCount 3 and two
        // RowCount statements seen, the script is reported as incomplete, 2 of 3.
        if (bMarked && statement.nCount != nBlocks)
            Incomplete("таблиц в скрипте " + std::to_string(nBlocks) + " из " + std::to_string(statement.nCount) +
                       " (строка " + std::to_string(nLine) + ")");
        bEndSeen = true;
    }
}

std::string ScriptOutcome::Reason() const
{
    std::string reason;
    if (!strIncomplete.empty())
        reason = "Скрипт неполон: " + strIncomplete;
    if (nFailed) {
        if (!reason.empty())
            reason += "; ";
        reason += "Ошибок при выполнении команд: " + std::to_string(nFailed) + " из " + std::to_string(nStatements) +
                  " (первая в строке " + std::to_string(nFirstFailedLine) + ": " + strFirstError + ")";
    }
    if (nLostAfter)
        reason += "; соединение с сервером потеряно, строки после " + std::to_string(nLostAfter) +
                  " не выполнены";
    return reason;
}
