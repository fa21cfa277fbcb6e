/*
 * Checks a script without a server and words the result for the user. CheckScript opens the file,
 * has PlanRestore split it into blocks, and rejects what is no script; then it lists the tables
 * and looks for the first failed proof. The plan carries all the facts, and the helpers only read
 * it. How strict the check is depends on whether the script's format proves itself.
 */
#include "app/checkscript.h"

#include "archive/common/failuretext.h"
#include "archive/restore/notascript.h"
#include "archive/restore/restoreplan.h"
#include "platform/textinputfile.h"

#include <sys/stat.h>

namespace {

std::string DigestText(EBlockDigest digest)
{
    switch (digest) {
    case EBlockDigest::Holds:
        return "контрольная сумма сходится";
    case EBlockDigest::Differs:
        return "контрольная сумма не сходится";
    case EBlockDigest::Unstated:
        break;
    }
    return "контрольной суммы нет";
}

std::string TableLine(const PlannedBlock& block)
{
    // The byte range is half open: a block from 100 to 350 is 250 bytes long.
    std::string line = "`" + block.strTable + "`: строки " + std::to_string(block.nFirstLine) + "–" +
                       std::to_string(block.nLastLine) + ", " + std::to_string(block.nEnd - block.nBegin) + " байт, ";
    // A negative row count means the script states none; 0 is a real count, of an empty table.
    line += block.nSavedRows >= 0 ? "записей " + std::to_string(block.nSavedRows) : "число записей не указано";
    line += ", " + DigestText(block.digest);
    // A block with neither a row count nor a digest has nothing to measure completeness by, so the
    // line says nothing about it.
    if (block.nSavedRows >= 0 || block.digest != EBlockDigest::Unstated)
        line += block.bComplete ? ", блок полон" : ", блок не полон";
    return line + "\n";
}

// The first proof that fails, empty when all hold.
std::string FirstDamage(const RestorePlan& plan)
{
    for (const PlannedBlock& block : plan.blocks) {
        std::string where = "блок таблицы `" + block.strTable + "`, строки " + std::to_string(block.nFirstLine) + "–" +
                            std::to_string(block.nLastLine) + ": ";
        // Tested first, so a block that also fails in another way is reported by its digest.
        if (block.digest == EBlockDigest::Differs || block.mode == EBlockMode::Damaged)
            return where + "контрольная сумма не сходится";
        if (block.mode == EBlockMode::Refused)
            return where + "строка " + std::to_string(block.nRefusedLine) + " не такая, какой её пишет сохранение (" +
                   block.strRefusal + ")";
        // A cut block is damage in any format. One that is merely incomplete counts only where the
        // script promises proofs, or older scripts would all be called damaged.
        if (block.mode == EBlockMode::Cut || (plan.bProvesItself && !block.bComplete))
            return where + "блок не полон (нет числа записей, UNLOCK TABLES или контрольной суммы, либо строка не на месте)";
    }
    // Such a script has no end line, so the checks below would fail it wrongly.
    if (!plan.bProvesItself)
        return {};
    if (!plan.endLine) {
        // With no blocks at all, the header's first line is the last place that can be named.
        const long nLast = plan.blocks.empty() ? plan.header.nFirstLine : plan.blocks.back().nLastLine;
        return "нет строки конца скрипта (обрывается после строки " + std::to_string(nLast) + ")";
    }
    // A whole block missing from the middle leaves the others intact and shows only here: the end
    // line says 3 and the plan holds 2.
    if (plan.nEndCount != static_cast<long long>(plan.blocks.size()))
        return "строка " + std::to_string(plan.endLine->nFirstLine) + ": строка конца называет блоков " +
               std::to_string(plan.nEndCount) + ", а в скрипте их " + std::to_string(plan.blocks.size());
    if (plan.trailer.nEnd > plan.trailer.nBegin)
        return "после строки конца скрипта есть ещё строки (с строки " + std::to_string(plan.trailer.nFirstLine) + ")";
    return {};
}

// What a script of an earlier format cannot prove.
std::string Lacks(const RestorePlan& plan)
{
    if (!plan.bProvesItself)
        return "; формат без первой строки: ни числа записей, ни контрольных сумм, ни строки конца в нём нет, "
               "проверены только строки";
    if (plan.nVersion == 2)
        return "; формат 2: контрольных сумм блоков в нём нет, проверены числа записей и строка конца";
    return {};
}

}  // namespace

ScriptCheck CheckScript(const std::string& strFileName)
{
    // bWhole starts false, so each early return below reports a failure just by setting the
    // verdict.
    ScriptCheck check;
    CTextInputFile file;
    if (!file.Open(strFileName)) {
        check.strVerdict = CannotOpenFileText(strFileName, file.GetFailureReason());
        return check;
    }
    struct stat status{};
    // Asks about the descriptor already open, so the answer is for the very file that is read
    // next.
    if (::fstat(file.GetFd(), &status) != 0 || !S_ISREG(status.st_mode)) {
        check.strVerdict = NotARegularFile(strFileName);
        return check;
    }
    const RestorePlan plan = PlanRestore(file);
    if (std::string why = NotAScript(plan, strFileName); !why.empty()) {
        check.strVerdict = std::move(why);
        return check;
    }
    // Built before the damage check, so a damaged script still gets its table lines.
    for (const PlannedBlock& block : plan.blocks)
        check.strTables += TableLine(block);
    const std::string script = "Скрипт " + AbsolutePath(strFileName);
    if (std::string damage = FirstDamage(plan); !damage.empty()) {
        check.strVerdict = script + " повреждён: " + damage;
        return check;
    }
    check.bWhole = true;
    check.strVerdict = script + " цел: таблиц " + std::to_string(plan.blocks.size()) + Lacks(plan);
    return check;
}
