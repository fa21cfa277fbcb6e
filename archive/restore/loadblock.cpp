#include "archive/restore/loadblock.h"

#include "archive/restore/restoreplan.h"
#include "archive/restore/restoreprogress.h"
#include "archive/restore/scriptlinerunner.h"
#include "archive/restore/scriptoutcome.h"
#include "platform/textinputfile.h"
#include "platform/textrangeinput.h"

namespace {

// bFirst: the block's first run, which finds no table of its own if it is
// PlannedBlock::bFresh.
BlockLoad Run(CScriptSession& session, const CTextInputFile& file, const PlannedBlock& block, bool bFirst, bool bBulk,
              ScriptOutcome& part, CRestoreProgress& progress, const std::atomic<bool>* pStop, bool& bBulkFailed)
{
    CScriptLineRunner runner(session, part);
    if (block.bReplace)
        runner.BuildAs(block.strTable);
    if (bFirst && block.bFresh)
        runner.FindsNoTable();
    if (bBulk)
        runner.LoadInBulk();
    CTextRangeInput input(file.GetFd(), block.nBegin, block.nEnd, file.GetFileName());
    const long nLast = runner.RunRange(input, block.nFirstLine, progress, pStop);
    bBulkFailed = runner.BulkFailed();
    return {nLast, runner.IsConnected()};
}

}  // namespace

BlockLoad LoadBlock(CScriptSession& session, const CTextInputFile& file, const PlannedBlock& block, bool bFirst,
                    ScriptOutcome& part, CRestoreProgress& progress, const std::atomic<bool>* pStop)
{
    bool bBulkFailed = false;
    if (!(bFirst && block.bBulk && block.bReplace))
        return Run(session, file, block, bFirst, false, part, progress, pStop, bBulkFailed);

    const bool bMarked = part.bMarked;
    CRestoreProgress bulk(progress, false);
    BlockLoad load = Run(session, file, block, bFirst, true, part, bulk, pStop, bBulkFailed);
    if (!bBulkFailed || !load.bConnected || (pStop && *pStop))
        return load;
    part = ScriptOutcome{};
    part.bMarked = bMarked;
    CRestoreProgress again(progress, true, bulk.GetBytes(), bulk.GetStatements());
    return Run(session, file, block, false, false, part, again, pStop, bBulkFailed);
}
