#pragma once

#include "platform/autoresetevent.h"

#include <atomic>
#include <thread>

// A connection's query lock as an open streamed result holds it. It records
// the holding thread in the connection's holder, so that a statement of
// that same thread on that connection can be refused at once instead of
// waiting for a lock that only it could release.
class CStreamedResultHold
{
public:
    CStreamedResultHold() = default;
    CStreamedResultHold(CEventHold hold, std::atomic<std::thread::id>& holder);
    ~CStreamedResultHold() { Release(); }
    CStreamedResultHold(CStreamedResultHold&& other) noexcept;
    CStreamedResultHold& operator=(CStreamedResultHold&& other) noexcept;

    void Release();

    static bool IsHeldByThisThread(const std::atomic<std::thread::id>& holder);

private:
    CEventHold m_hold;
    std::atomic<std::thread::id>* m_pHolder = nullptr;
};
