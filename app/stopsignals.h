#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

// From its construction on, INT, TERM and HUP no longer end the process:
// each calls onSignal, on a thread of its own. Constructed before any other
// thread starts, since only threads started later inherit the block.
class CStopSignals
{
public:
    explicit CStopSignals(std::function<void()> onSignal);
    // The signals stay blocked: one that came after the command had ended
    // would otherwise end the process before it told the outcome.
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

private:
    void Wait();

    sigset_t m_signals;
    std::function<void()> m_onSignal;
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};
