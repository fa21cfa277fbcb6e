#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

// A two-state lock with the semantics of a kernel auto-reset event: Wait
// blocks until the event is signalled and un-signals it; Set signals it.
// Waiters sleep on the atomic (a futex), they do not spin.
class CAutoResetEvent
{
public:
    constexpr explicit CAutoResetEvent(bool bSignalled) : m_bSignalled(bSignalled) {}

    void Wait()
    {
        for (;;) {
            bool expected = true;
            if (m_bSignalled.compare_exchange_weak(expected, false, std::memory_order_acquire))
                return;
            m_bSignalled.wait(false, std::memory_order_relaxed);
        }
    }

    void Set()
    {
        m_bSignalled.store(true, std::memory_order_release);
        m_bSignalled.notify_one();
    }

private:
    std::atomic<bool> m_bSignalled;
};

// Holds the event from construction until destruction, on every path out.
// Moving hands the hold on to its new owner.
class CEventHold
{
public:
    CEventHold() = default;
    explicit CEventHold(CAutoResetEvent& event) : m_pEvent(&event) { m_pEvent->Wait(); }
    ~CEventHold() { Release(); }
    CEventHold(CEventHold&& other) noexcept : m_pEvent(std::exchange(other.m_pEvent, nullptr)) {}
    CEventHold& operator=(CEventHold&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_pEvent = std::exchange(other.m_pEvent, nullptr);
        }
        return *this;
    }

    void Release()
    {
        if (m_pEvent)
            std::exchange(m_pEvent, nullptr)->Set();
    }

private:
    CAutoResetEvent* m_pEvent = nullptr;
};

