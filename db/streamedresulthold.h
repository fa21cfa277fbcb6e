#pragma once

#include "platform/autoresetevent.h"

// The query lock as an open streamed result holds it. It remembers the
// holding thread, so that a statement of that same thread can be refused at
// once instead of waiting for a lock that only it could release.
class CStreamedResultHold
{
public:
    CStreamedResultHold() = default;
    explicit CStreamedResultHold(CEventHold hold);
    ~CStreamedResultHold() { Release(); }
    CStreamedResultHold(CStreamedResultHold&& other) noexcept;
    CStreamedResultHold& operator=(CStreamedResultHold&& other) noexcept;

    void Release();

    static bool IsHeldByThisThread();

private:
    CEventHold m_hold;
    bool m_bHeld = false;
};
