/*
 * Counts the bytes of long stretches under one mutex: CLongLineShare follows a session's offsets,
 * gives back what it holds and waits in Take for the next long stretch.
 */
#include "archive/restore/linebudget.h"

#include <algorithm>
#include <limits>

void CLineBudget::Take(std::int64_t nBytes)
{
    std::unique_lock lock(m_mutex);
    // With 12 MiB of room and 10 held, 3 more wait until at most 9 are held; 20 come in only when
    // nothing is held.
    m_given.wait(lock, [&] { return Fits(nBytes); });
    m_nHeld += nBytes;
}

bool CLineBudget::TryTake(std::int64_t nBytes)
{
    std::lock_guard lock(m_mutex);
    if (!Fits(nBytes))
        return false;
    m_nHeld += nBytes;
    return true;
}

void CLineBudget::Give(std::int64_t nBytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_nHeld -= nBytes;
    }
    // Wakes all, as one woken alone might still not fit.
    m_given.notify_all();
}

void CLongLineShare::At(std::int64_t nOffset)
{
    if (nOffset < m_nStretchEnd)
        return;
    // Given back before Take may wait: sessions that waited while holding bytes could block each
    // other for good.
    Leave();
    const std::vector<ScriptLineStart>& cuts = m_block.rowCuts;
    auto cut = std::lower_bound(cuts.begin(), cuts.end(), nOffset,
                                [](const ScriptLineStart& start, std::int64_t n) { return start.nOffset < n; });
    if (cut == cuts.end()) {
        // Within the last stretch, entered elsewhere than at its cut, or
        // past the rows.
        m_nStretchEnd = nOffset < m_block.rowsEnd.nOffset ? m_block.rowsEnd.nOffset
                                                          : std::numeric_limits<std::int64_t>::max();
        return;
    }
    // Entered between two cuts, the session holds nothing until the next cut.
    if (cut->nOffset != nOffset) {
        m_nStretchEnd = cut->nOffset;
        return;
    }
    m_nStretchEnd = cut + 1 == cuts.end() ? m_block.rowsEnd.nOffset : (cut + 1)->nOffset;
    if (m_nStretchEnd - nOffset >= CLineBudget::kLongLine) {
        m_nHeld = m_nStretchEnd - nOffset;
        m_budget.Take(m_nHeld);
    }
}

void CLongLineShare::Leave()
{
    if (m_nHeld)
        m_budget.Give(m_nHeld);
    m_nHeld = 0;
}
