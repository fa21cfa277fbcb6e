#include "archive/restore/runblocksatonce.h"

#include "archive/restore/blockreadcheck.h"
#include "archive/restore/linebudget.h"
#include "archive/restore/loadblock.h"
#include "archive/restore/pieceschedule.h"
#include "archive/restore/restoreprogress.h"
#include "archive/restore/scriptlinerunner.h"
#include "archive/restore/scriptoutcome.h"
#include "archive/restore/scriptsession.h"
#include "archive/restore/tableswap.h"
#include "archive/restore/untouchedtable.h"
#include "platform/textinputfile.h"
#include "platform/textrangeinput.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <malloc.h>
#include <memory>
#include <thread>

namespace {

using EPart = CPieceSchedule::EPart;

// What became of one block: the outcome of each part that ran.
struct BlockRun
{
    ScriptOutcome whole;  // of a block run whole, or run again
    ScriptOutcome head;
    std::vector<ScriptOutcome> pieces;
    std::vector<char> piecesRan;
    ScriptOutcome tail;
    bool bTailRan = false;
    bool bAgain = false;
    // Of its last run whole: see BlockLoad::bBytesDiffer and bStopped.
    bool bBytesDiffer = false;
    bool bStopped = false;
    // Its table was put in place or kept, and told, by Settle or by its mode.
    bool bSettled = false;
    // Of a block the stop left before its end (TellUnsettled).
    ScriptOutcome unsettled;
    // What the parts of a split block told of their progress.
    std::unique_ptr<CRestoreProgress> share;
    long nLastLine = 0;
};

class CBlocksAtOnce
{
public:
    CBlocksAtOnce(const CTextInputFile& file, const RestorePlan& plan, const std::vector<std::vector<ScriptRange>>& pieces,
                  const ScriptOutcome& outcome, CRestoreProgress& progress)
        : m_file(file), m_plan(plan), m_blocks(plan.blocks), m_pieces(pieces), m_outcome(outcome),
          m_progress(progress), m_runs(plan.blocks.size()), m_schedule(PieceCounts(pieces))
    {
        for (std::size_t k = 0; k < m_blocks.size(); ++k) {
            if (!pieces[k].empty()) {
                m_runs[k].pieces.resize(pieces[k].size());
                m_runs[k].piecesRan.resize(pieces[k].size());
                // Their failures count only if the block does not run again.
                m_runs[k].share = std::make_unique<CRestoreProgress>(progress, false);
            }
        }
    }

    // Runs parts on the session until none is left.
    void Work(CScriptSession& session)
    {
        try {
            while (auto task = m_schedule.Next())
                m_schedule.Done(*task, RunPart(session, *task));
        } catch (...) {
            // Carried to the caller's thread, where the file error belongs.
            {
                std::lock_guard lock(m_errorMutex);
                if (!m_error)
                    m_error = std::current_exception();
            }
            m_schedule.Stop();
        }
    }

    // After the sessions stopped for one lost: each block that did not
    // reach its end, or did not start, keeps its live table, and is told
    // as kept; what it built so far goes, on a session still connected.
    void TellUnsettled(const std::vector<CScriptSession*>& sessions)
    {
        auto connected = sessions.end();
        for (std::size_t k = 0; k < m_blocks.size() && !m_error; ++k) {
            BlockRun& run = m_runs[k];
            if (run.bSettled || !m_blocks[k].BuiltBeside())
                continue;
            if (connected == sessions.end())
                connected = std::find_if(sessions.begin(), sessions.end(),
                                         [](CScriptSession* session) { return session->KeepConnected(); });
            if (connected == sessions.end())
                return;
            DropBuiltTable(**connected, m_blocks[k]);
            LeaveUntouched(**connected, m_blocks[k], run.unsettled);
        }
    }

    long Finish(ScriptOutcome& outcome)
    {
        if (m_error)
            std::rethrow_exception(m_error);
        long nLast = 0;
        for (const BlockRun& run : m_runs) {
            nLast = std::max(nLast, run.nLastLine);
            outcome.Append(run.unsettled);
            if (run.pieces.empty() || run.bAgain) {
                outcome.Append(run.whole);
                continue;
            }
            outcome.Append(run.head);
            for (std::size_t i = 0; i < run.pieces.size(); ++i)
                if (run.piecesRan[i])
                    outcome.Append(run.pieces[i]);
            if (run.bTailRan)
                outcome.Append(run.tail);
        }
        return nLast;
    }

private:
    static std::vector<std::size_t> PieceCounts(const std::vector<std::vector<ScriptRange>>& pieces)
    {
        std::vector<std::size_t> counts;
        for (const auto& blockPieces : pieces)
            counts.push_back(blockPieces.size());
        return counts;
    }

    // Runs lines of a part of a split block into part; false unless it ran
    // clean.
    bool RunRange(CScriptSession& session, const PlannedBlock& block, const ScriptRange& range, ScriptOutcome& part,
                  BlockRun& run, CRestoreProgress& progress)
    {
        part.bMarked = m_outcome.bMarked;
        CScriptLineRunner runner(session, part);
        runner.BuildAs(block);
        // The head, on the block's first run.
        if (block.bFresh && &range == &block.head)
            runner.FindsNoTable();
        runner.LeaveTablesUnlocked();
        runner.ShareLongLines(m_budget, block);
        CTextRangeInput input(m_file.GetBytes(), range.nBegin, range.nEnd);
        CBlockReadCheck check(block, range, input);
        const long nLast = runner.RunRange(input, range.nFirstLine, progress, m_schedule.StopFlag());
        // A part read otherwise than planned has the block run again whole,
        // which then tells what it reads.
        return Ran(part, run, {nLast, runner.IsConnected(), check.Differs(), runner.Stopped()});
    }

    // Runs the whole block into part (bFirst: see LoadBlock); false unless
    // it ran clean.
    bool RunWhole(CScriptSession& session, const PlannedBlock& block, bool bFirst, ScriptOutcome& part, BlockRun& run,
                  CRestoreProgress& progress)
    {
        part.bMarked = m_outcome.bMarked;
        const BlockLoad load =
            LoadBlock(session, m_file, block, bFirst, part, progress, m_schedule.StopFlag(), &m_budget);
        run.bBytesDiffer = load.bBytesDiffer;
        run.bStopped = load.bStopped;
        return Ran(part, run, load);
    }

    bool Ran(ScriptOutcome& part, BlockRun& run, const BlockLoad& load)
    {
        {
            std::lock_guard lock(m_lineMutex);
            run.nLastLine = std::max(run.nLastLine, load.nLastLine);
        }
        if (!load.bConnected) {
            part.nLostAfter = load.nLastLine;
            m_schedule.Stop();
        }
        return part.IsClean() && !load.bBytesDiffer && !load.bStopped;
    }

    // A block run to its end: its table is put in place, or kept.
    bool Settle(CScriptSession& session, const PlannedBlock& block, bool bClean, ScriptOutcome& part, BlockRun& run)
    {
        run.bSettled = true;
        const bool bRan = bClean && part.IsClean() && !run.bBytesDiffer && !run.bStopped;
        if (!block.BuiltBeside())
            return bRan;
        if (run.bBytesDiffer && part.nLostAfter == 0) {
            // Nothing of bytes the plan did not check stays, not even in a
            // table the database did not have.
            DropBuiltTable(session, block);
            KeepDamaged(session, block, part);
            return false;
        }
        if (run.bStopped && part.nLostAfter == 0) {
            // Stopped half-way for another session lost: its rows so far are
            // no table of the script (a bulk load's are rolled back to none).
            DropBuiltTable(session, block);
            LeaveUntouched(session, block, part);
            return false;
        }
        // The block a script is cut in lacks its last lines for that reason,
        // which the missing end line tells.
        const bool bCutIn = &block == &m_blocks.back() && !m_plan.endLine && m_plan.bProvesItself;
        if (bRan && !block.bComplete && !bCutIn)
            TellUnfinished(block, part);
        if (part.nLostAfter == 0)
            SwapInBuiltTable(session, block, bRan && block.bComplete, part);
        else
            LeaveUntouched(session, block, part);
        return bRan;
    }

    // A block that runs whole: as its mode says.
    bool RunBlock(CScriptSession& session, const PlannedBlock& block, BlockRun& run)
    {
        run.bSettled = !block.Runs();
        switch (block.mode) {
        case EBlockMode::Refused:
            TellRefused(session, block, run.whole);
            break;
        case EBlockMode::Damaged:
            KeepDamaged(session, block, run.whole);
            break;
        case EBlockMode::Cut:
            LeaveUntouched(session, block, run.whole);
            break;
        case EBlockMode::DropOnly:
        case EBlockMode::Beside:
        case EBlockMode::Bulk:
            return Settle(session, block, RunWhole(session, block, true, run.whole, run, m_progress), run.whole,
                          run);
        }
        // The script holds it all the same, as its end line counts.
        if (block.nSavedRows >= 0)
            ++run.whole.nBlocks;
        m_progress.Add(block.nEnd - block.nBegin, 0, 0);
        return true;
    }

    bool RunPart(CScriptSession& session, const CPieceSchedule::Task& task)
    {
        const PlannedBlock& block = m_blocks[task.nBlock];
        BlockRun& run = m_runs[task.nBlock];
        switch (task.part) {
        case EPart::Whole:
            return RunBlock(session, block, run);
        case EPart::Head:
            return RunRange(session, block, block.head, run.head, run, *run.share);
        case EPart::Piece:
            if (!session.ForgetGeneratedId())
                return false;
            run.piecesRan[task.nPiece] = true;
            return RunRange(session, block, m_pieces[task.nBlock][task.nPiece], run.pieces[task.nPiece], run,
                            *run.share) &&
                   !session.GeneratedAnId();
        // A failed tail runs the block again, and that decides its table.
        case EPart::Tail:
            run.bTailRan = true;
            return RunRange(session, block, block.tail, run.tail, run, *run.share) &&
                   Settle(session, block, true, run.tail, run);
        case EPart::Again:
            return RunAgain(session, block, run);
        }
        return false;
    }

    // Runs a split block again, whole, as one session would, in place of
    // its parts; progress hears of its failures, and of its bytes and
    // statements beyond what the parts told.
    bool RunAgain(CScriptSession& session, const PlannedBlock& block, BlockRun& run)
    {
        run.bAgain = true;
        CRestoreProgress again(m_progress, true, run.share->GetBytes(), run.share->GetStatements());
        return Settle(session, block, RunWhole(session, block, false, run.whole, run, again), run.whole, run);
    }

    const CTextInputFile& m_file;
    const RestorePlan& m_plan;
    const std::vector<PlannedBlock>& m_blocks;
    const std::vector<std::vector<ScriptRange>>& m_pieces;
    const ScriptOutcome& m_outcome;
    CRestoreProgress& m_progress;
    std::vector<BlockRun> m_runs;
    CPieceSchedule m_schedule;
    CLineBudget m_budget{CLineBudget::kRoom};
    std::mutex m_lineMutex;
    std::mutex m_errorMutex;
    std::exception_ptr m_error;
};

}  // namespace

long RunBlocksAtOnce(const std::vector<CScriptSession*>& sessions, const CTextInputFile& file, const RestorePlan& plan,
                     const std::vector<std::vector<ScriptRange>>& pieces, ScriptOutcome& outcome,
                     CRestoreProgress& progress)
{
    // Blocks as long as a long line are mapped on their own, and the main
    // arena's free top is given back from that size on, so that the memory
    // of a long line goes back to the system once it is freed: each thread's
    // arena would keep the most its session ever held.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(CLineBudget::kLongLine));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(CLineBudget::kLongLine));
    CBlocksAtOnce run(file, plan, pieces, outcome, progress);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 1; i < sessions.size(); ++i)
            threads.emplace_back([&run, session = sessions[i]] { run.Work(*session); });
        run.Work(*sessions[0]);
    }
    run.TellUnsettled(sessions);
    return run.Finish(outcome);
}
