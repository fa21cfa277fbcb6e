#include "archive/restore/loadblock.h"

#include "archive/restore/blockreadcheck.h"
#include "archive/restore/restoreplan.h"
#include "archive/restore/restoreprogress.h"
#include "archive/restore/scriptlinerunner.h"
#include "archive/restore/scriptoutcome.h"
#include "archive/restore/scriptsession.h"
#include "db/quietfailures.h"
#include "platform/textinputfile.h"
#include "platform/textrangeinput.h"

#include <optional>

namespace {

// bFirst: the block's first run, which finds no table of its own if it is
// PlannedBlock::bFresh. bAgain: the block must run again (see
// CScriptLineRunner::BulkFailed and TableNotCreated).
BlockLoad Run(CScriptSession& session, const CTextInputFile& file, const PlannedBlock& block, bool bFirst, bool bBulk,
              ScriptOutcome& part, CRestoreProgress& progress, const std::atomic<bool>* pStop, CLineBudget* pBudget,
              bool& bAgain)
{
    CScriptLineRunner runner(session, part);
    if (pBudget)
        runner.ShareLongLines(*pBudget, block);
    if (block.BuiltBeside())
        runner.BuildAs(block);
    const bool bFresh = bFirst && block.bFresh;
    if (bFresh)
        runner.FindsNoTable();
    if (bBulk)
        runner.LoadInBulk();
    CTextRangeInput input(file.GetBytes(), block.nBegin, block.nEnd);
    CBlockReadCheck check(block, block, input);
    // A bulk load that fails is made again statement by statement, which
    // names each failing line once; a failure of its own (the whole load
    // refused at its commit) is no line's.
    std::optional<CQuietFailures> quiet;
    if (bBulk)
        quiet.emplace();
    const long nLast = runner.RunRange(input, block.nFirstLine, progress, pStop);
    bAgain = runner.BulkFailed() || (bFresh && runner.TableNotCreated());
    return {nLast, runner.IsConnected(), check.Differs(), runner.Stopped()};
}

}  // namespace

BlockLoad LoadBlock(CScriptSession& session, const CTextInputFile& file, const PlannedBlock& block, bool bFirst,
                    ScriptOutcome& part, CRestoreProgress& progress, const std::atomic<bool>* pStop,
                    CLineBudget* pBudget)
{
    bool bAgain = false;
    const bool bBulk = bFirst && block.mode == EBlockMode::Bulk && session.CanLoadInBulk();
    if (!bBulk && !(bFirst && block.bFresh))
        return Run(session, file, block, false, false, part, progress, pStop, pBudget, bAgain);

    const bool bMarked = part.bMarked;
    const long nFailedBefore = part.nFailed;
    CRestoreProgress first(progress, false);
    BlockLoad load = Run(session, file, block, true, bBulk, part, first, pStop, pBudget, bAgain);
    // A bulk load cut by a lost connection runs again on one made again: on
    // the lost one, its DROP TABLE would be lost too, and the table built
    // would stay in the way of its CREATE TABLE.
    if (bAgain && load.bConnected && !(pStop && *pStop))
        load.bConnected = session.KeepConnected();
    if (!bAgain || !load.bConnected || (pStop && *pStop)) {
        // The first run counts after all.
        if (part.nFailed > nFailedBefore)
            progress.Add(0, 0, part.nFailed - nFailedBefore);
        return load;
    }
    part = ScriptOutcome{};
    part.bMarked = bMarked;
    CRestoreProgress again(progress, true, first.GetBytes(), first.GetStatements());
    return Run(session, file, block, false, false, part, again, pStop, pBudget, bAgain);
}
