/*
 * Blocks a set of signals and has one thread collect them with sigwait and call the handler, until
 * the destructor ends that thread.
 */
#include "app/stopsignals.h"

#include "platform/stopsignalset.h"

#include <pthread.h>
#include <utility>

CStopSignals::CStopSignals(std::function<void()> onSignal)
    : m_signals(StopSignalSet()), m_onSignal(std::move(onSignal))
{
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    m_thread = std::thread(&CStopSignals::Wait, this);
}

CStopSignals::~CStopSignals()
{
    // Set before the signal is sent, so that the woken thread returns instead of calling
    // m_onSignal.
    m_bDone.store(true);
    // Wakes the waiting thread; it takes the signal as the end.
    pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}

void CStopSignals::Wait()
{
    for (;;) {
        int nSignal = 0;
        if (sigwait(&m_signals, &nSignal) != 0 || m_bDone.load())
            return;
        m_onSignal();
    }
}
