#include "archive/restore/runblocksatonce.h"

#include "archive/restore/pieceschedule.h"
#include "archive/restore/restoreprogress.h"
#include "archive/restore/scriptblocks.h"
#include "archive/restore/scriptlinerunner.h"
#include "archive/restore/scriptoutcome.h"
#include "archive/restore/scriptsession.h"
#include "platform/textinputfile.h"
#include "platform/textrangeinput.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace {

using EPart = CPieceSchedule::EPart;

bool IsClean(const ScriptOutcome& part)
{
    return part.nFailed == 0 && part.strIncomplete.empty() && part.nLostAfter == 0;
}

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
    // The names the head left in force, for the sessions its pieces run on.
    std::string strNames;
    // What the parts of a split block told of their progress.
    std::unique_ptr<CRestoreProgress> share;
    long nLastLine = 0;
};

class CBlocksAtOnce
{
public:
    CBlocksAtOnce(const CTextInputFile& file, const std::vector<ScriptBlock>& blocks,
                  const std::vector<std::optional<BlockSplit>>& splits, const ScriptOutcome& outcome,
                  CRestoreProgress& progress)
        : m_file(file), m_blocks(blocks), m_splits(splits), m_outcome(outcome), m_progress(progress),
          m_runs(blocks.size()), m_schedule(PieceCounts(splits))
    {
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            if (splits[k]) {
                m_runs[k].pieces.resize(splits[k]->pieces.size());
                m_runs[k].piecesRan.resize(splits[k]->pieces.size());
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

    long Finish(ScriptOutcome& outcome)
    {
        if (m_error)
            std::rethrow_exception(m_error);
        long nLast = 0;
        for (const BlockRun& run : m_runs) {
            nLast = std::max(nLast, run.nLastLine);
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
    static std::vector<std::size_t> PieceCounts(const std::vector<std::optional<BlockSplit>>& splits)
    {
        std::vector<std::size_t> counts;
        for (const auto& split : splits)
            counts.push_back(split ? split->pieces.size() : 0);
        return counts;
    }

    // Runs lines of the range into part; false unless it ran clean. pSplit:
    // the split block the range is a part of, null for a block run whole.
    bool RunRange(CScriptSession& session, const ScriptRange& range, const BlockSplit* pSplit, ScriptOutcome& part,
                  BlockRun& run, CRestoreProgress& progress)
    {
        part.bMarked = m_outcome.bMarked;
        CScriptLineRunner runner(session, part);
        runner.KeepToOneTable(pSplit ? pSplit->strTable : std::string());
        if (pSplit)
            runner.LeaveTablesUnlocked();
        CTextRangeInput input(m_file.GetFd(), range.nBegin, range.nEnd, m_file.GetFileName());
        long nLast = runner.RunRange(input, range.nFirstLine, progress, m_schedule.StopFlag());
        {
            std::lock_guard lock(m_lineMutex);
            run.nLastLine = std::max(run.nLastLine, nLast);
        }
        if (!runner.IsConnected()) {
            part.nLostAfter = nLast;
            m_schedule.Stop();
        }
        return IsClean(part);
    }

    bool RunPart(CScriptSession& session, const CPieceSchedule::Task& task)
    {
        const ScriptBlock& block = m_blocks[task.nBlock];
        BlockRun& run = m_runs[task.nBlock];
        const BlockSplit* split = m_splits[task.nBlock] ? &*m_splits[task.nBlock] : nullptr;
        switch (task.part) {
        case EPart::Whole:
            return RunRange(session, block, nullptr, run.whole, run, m_progress);
        case EPart::Head: {
            bool bClean = RunRange(session, split->head, split, run.head, run, *run.share);
            run.strNames = session.GetNames();
            return bClean;
        }
        // A piece or the tail goes on in the names the head left in force;
        // when they cannot be put in force the part does not run, and the
        // block runs again.
        case EPart::Piece:
            if (!session.UseNames(run.strNames) || !session.ForgetGeneratedId())
                return false;
            run.piecesRan[task.nPiece] = true;
            return RunRange(session, split->pieces[task.nPiece], split, run.pieces[task.nPiece], run, *run.share) &&
                   !session.GeneratedAnId();
        case EPart::Tail:
            if (!session.UseNames(run.strNames))
                return false;
            run.bTailRan = true;
            return RunRange(session, split->tail, split, run.tail, run, *run.share);
        case EPart::Again:
            return RunAgain(session, block, run);
        }
        return false;
    }

    // Runs a split block again, whole, as one session would, in place of
    // its parts; progress hears of its failures, and of its bytes and
    // statements beyond what the parts told.
    bool RunAgain(CScriptSession& session, const ScriptBlock& block, BlockRun& run)
    {
        run.bAgain = true;
        CRestoreProgress again(m_progress, true, run.share->GetBytes(), run.share->GetStatements());
        return RunRange(session, block, nullptr, run.whole, run, again);
    }

    const CTextInputFile& m_file;
    const std::vector<ScriptBlock>& m_blocks;
    const std::vector<std::optional<BlockSplit>>& m_splits;
    const ScriptOutcome& m_outcome;
    CRestoreProgress& m_progress;
    std::vector<BlockRun> m_runs;
    CPieceSchedule m_schedule;
    std::mutex m_lineMutex;
    std::mutex m_errorMutex;
    std::exception_ptr m_error;
};

}  // namespace

long RunBlocksAtOnce(const std::vector<CScriptSession*>& sessions, const CTextInputFile& file,
                     const std::vector<ScriptBlock>& blocks, const std::vector<std::optional<BlockSplit>>& splits,
                     ScriptOutcome& outcome, CRestoreProgress& progress)
{
    CBlocksAtOnce run(file, blocks, splits, outcome, progress);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 1; i < sessions.size(); ++i)
            threads.emplace_back([&run, session = sessions[i]] { run.Work(*session); });
        run.Work(*sessions[0]);
    }
    return run.Finish(outcome);
}
