/*
 * Gathers the evidence of how a restore went and turns it into one message for the user. Saw takes
 * statements one at a time and collects signs of whether the script is whole, Append folds in the
 * outcome of the part that follows, and Reason words the totals. Parts must be appended in script
 * order, because the first error, the first sign of incompleteness and the first lost line are the
 * ones kept.
 */
#include "archive/restore/scriptoutcome.h"

#include "archive/script/scriptformat.h"
#include "archive/script/scriptstatement.h"

namespace {

std::string Names(const std::vector<std::string>& tables)
{
    std::string names;
    for (const std::string& table : tables) {
        if (!names.empty())
            names += ", ";
        AppendName(names, table);
    }
    return names;
}

}  // namespace

void ScriptOutcome::Saw(const ScriptStatement& statement, long nLine)
{
    if (statement.kind == EScriptStatement::Marker)
        bMarked = true;
    if (OfTheFormatThatProvesItself(statement.kind))
        bFormatLines = true;
    // A block counts once its row count statement is seen, so a table cut off before that is not
    // counted.
    if (statement.kind == EScriptStatement::RowCount)
        ++nBlocks;
    if (statement.kind == EScriptStatement::End) {
        // With 4 row counts seen and an End that states 5, the text reads "4 из 5" with the End's
        // line.
        if (statement.nCount != nBlocks)
            Incomplete("таблиц в скрипте " + std::to_string(nBlocks) + " из " + std::to_string(statement.nCount) +
                       " (строка " + std::to_string(nLine) + ")");
        bEndSeen = true;
    }
}

void ScriptOutcome::Append(const ScriptOutcome& later)
{
    nStatements += later.nStatements;
    // Must run before nFailed is summed below: with 0 failures here and 2 later, the sum would
    // already be 2 and the later part's first error would be dropped.
    if (later.nFailed && !nFailed) {
        nFirstFailedLine = later.nFirstFailedLine;
        strFirstError = later.strFirstError;
    }
    nFailed += later.nFailed;
    nBlocks += later.nBlocks;
    bFormatLines = bFormatLines || later.bFormatLines;
    // An empty text changes nothing, and an earlier sign is not overwritten.
    Incomplete(later.strIncomplete);
    // Zero means no loss, so the earliest loss stands.
    if (!nLostAfter)
        nLostAfter = later.nLostAfter;
    kept.insert(kept.end(), later.kept.begin(), later.kept.end());
    partial.insert(partial.end(), later.partial.begin(), later.partial.end());
    missing.insert(missing.end(), later.missing.begin(), later.missing.end());
}

// Returns an empty string when there is nothing to report.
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
    if (!kept.empty())
        reason += "; прежними оставлены таблицы: " + Names(kept);
    if (!partial.empty())
        reason += "; таблицы, которых не было, восстановлены не полностью: " + Names(partial);
    if (!missing.empty())
        reason += "; таблицы, которых не было, не восстановлены: " + Names(missing);
    // Each block replaced the table whole, so only one of them holds it.
    for (const auto& [first, later] : oneTable) {
        // The capital is for a sentence that opens the message.
        reason += reason.empty() ? "Таблицы " : "; таблицы ";
        AppendName(reason, first);
        reason += " и ";
        AppendName(reason, later);
        reason += " на этом сервере — одна таблица (lower_case_table_names): восстановлена лишь одна из них";
    }
    return reason;
}
