#pragma once

#include "app/archivecommand.h"
#include "app/commandprogress.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

// Runs a save or a restore on a thread of its own, so that the window
// stays alive. The interface thread asks for the figures as often as it
// likes; the command never waits for it.
class CCommandWorker
{
public:
    CCommandWorker(EArchiveCommand command, std::string strDatabase, std::string strFileName);
    // Waits for the command: a save is asked to stop first, a restore runs to
    // its end.
    ~CCommandWorker();
    CCommandWorker(const CCommandWorker&) = delete;
    CCommandWorker& operator=(const CCommandWorker&) = delete;

    EArchiveCommand GetCommand() const { return m_command; }
    CommandProgress GetProgress() const;
    bool IsFinished() const { return m_bFinished.load(std::memory_order_acquire); }

    // Asks a save to stop at its next INSERT line; a restore ignores it.
    void Cancel() { m_bCancel.store(true, std::memory_order_relaxed); }
    // Whether the save stopped because it was asked to.
    bool WasCancelled() const { return m_bCancelSeen.load(std::memory_order_relaxed); }

    // Once finished: the outcome; a file error the command raised is raised
    // here, on the caller's thread.
    CommandOutcome Finish();

private:
    class CSink;
    void Run(std::string strDatabase, std::string strFileName);

    const EArchiveCommand m_command;
    mutable std::mutex m_mutex;
    CommandProgress m_progress;
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bCancelSeen{false};
    std::atomic<bool> m_bFinished{false};
    CommandOutcome m_outcome;
    std::exception_ptr m_error;
    std::thread m_thread;
};
