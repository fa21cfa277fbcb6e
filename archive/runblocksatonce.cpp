/*
 * Spreads a script's table blocks over several sessions, one thread each. Workers take the next
 * block from a shared counter, so a session that finishes early takes on more. A lost connection
 * or an exception sets a shared stop flag, and results are merged only after all threads have
 * ended.
 */
#include "archive/runblocksatonce.h"

#include "archive/scriptblocks.h"
#include "archive/scriptlinerunner.h"
#include "archive/scriptoutcome.h"
#include "platform/textinputfile.h"
#include "platform/textrangeinput.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

long RunBlocksAtOnce(const std::vector<CScriptSession*>& sessions, const CTextInputFile& file,
                     const std::vector<ScriptRange>& blocks, ScriptOutcome& outcome, CRestoreProgress& progress)
{
    // One slot per block: the counter hands out each index once, so workers fill their slots
    // without a lock.
    std::vector<ScriptOutcome> outcomes(blocks.size());
    std::vector<long> lastLines(blocks.size(), 0);
    std::vector<std::exception_ptr> errors(sessions.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};

    auto work = [&](std::size_t nSession) {
        try {
            for (std::size_t k = next++; k < blocks.size() && !stop; k = next++) {
                ScriptOutcome& part = outcomes[k];
                part.bMarked = outcome.bMarked;
                CScriptLineRunner runner(*sessions[nSession], part);
                runner.KeepToOneTable();
                CTextRangeInput input(file.GetFd(), blocks[k].nBegin, blocks[k].nEnd, file.GetFileName());
                lastLines[k] = runner.RunRange(input, blocks[k].nFirstLine, progress, &stop);
                if (!runner.IsConnected()) {
                    part.nLostAfter = lastLines[k];
                    stop = true;
                }
            }
        } catch (...) {
            // Carried to the caller's thread, where the file error belongs.
            errors[nSession] = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < sessions.size(); ++i)
        threads.emplace_back(work, i);
    // The caller's thread serves session 0, so only the others need a thread.
    work(0);
    // Destroying a jthread joins it; until then the slots may still be written.
    threads.clear();

    // Raised before the merge, so outcome gains nothing from a run that threw.
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
    for (const ScriptOutcome& part : outcomes)
        outcome.Append(part);
    return lastLines.empty() ? 0 : *std::max_element(lastLines.begin(), lastLines.end());
}
