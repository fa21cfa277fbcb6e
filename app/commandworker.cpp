/*
 * Runs one command on its own thread and carries figures, cancel request and result between it and
 * the interface thread. The figures cross under the mutex, the flags as atomics. The outcome or
 * exception is written before m_bFinished and read after the join in Finish.
 */
#include "app/commandworker.h"

#include "app/commandprogresssink.h"

#include <utility>

class CCommandWorker::CSink : public CCommandProgressSink
{
public:
    explicit CSink(CCommandWorker& worker) : CCommandProgressSink(worker.m_command), m_worker(worker) {}

    bool IsCancelled() override
    {
        if (!m_worker.m_bCancel.load(std::memory_order_relaxed))
            return false;
        // Records that the command really was told to stop, unlike a Cancel that came too late.
        m_worker.m_bCancelSeen.store(true, std::memory_order_relaxed);
        return true;
    }

protected:
    void Report(const CommandProgress& progress) override
    {
        // Held only for the copy; the interface thread holds it no longer.
        std::lock_guard lock(m_worker.m_mutex);
        m_worker.m_progress = progress;
    }

private:
    CCommandWorker& m_worker;
};

CCommandWorker::CCommandWorker(EArchiveCommand command, std::string strDatabase, std::string strFileName)
    : m_command(command)
{
    m_progress.command = command;
    // Started last, because Run uses the other members at once.
    m_thread = std::thread(&CCommandWorker::Run, this, std::move(strDatabase), std::move(strFileName));
}

CCommandWorker::~CCommandWorker()
{
    Cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void CCommandWorker::Run(std::string strDatabase, std::string strFileName)
{
    CSink sink(*this);
    try {
        m_outcome = RunArchiveCommand(m_command, strDatabase, strFileName, &sink);
    } catch (...) {
        m_error = std::current_exception();
    }
    // The release pairs with the acquire in IsFinished.
    m_bFinished.store(true, std::memory_order_release);
}

CommandProgress CCommandWorker::GetProgress() const
{
    std::lock_guard lock(m_mutex);
    return m_progress;
}

CommandOutcome CCommandWorker::Finish()
{
    if (m_thread.joinable())
        m_thread.join();
    // Clears m_error, so the exception is raised only once.
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
    return m_outcome;
}
