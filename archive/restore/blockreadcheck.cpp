/*
 * Digests the bytes that the input passes on and compares each segment's digest with the planned
 * one once its last byte has arrived. The constructor finds the starting segment and registers
 * with the input, so it must run before the range is read. After the first difference, further
 * bytes are ignored.
 */
#include "archive/restore/blockreadcheck.h"

#include "archive/restore/restoreplan.h"
#include "platform/textrangeinput.h"

#include <algorithm>

CBlockReadCheck::CBlockReadCheck(const PlannedBlock& block, const ScriptRange& range, CTextRangeInput& input)
    : m_block(block), m_input(input), m_nOffset(range.nBegin), m_nEnd(range.nEnd)
{
    const auto& segments = block.segments;
    if (range.nBegin != block.nBegin) {
        // With segments ending at 100, 250 and 400, a range from 100 starts in segment 1, while
        // one from 120 gets index 3 and differs at once.
        auto starting = std::ranges::find(segments, range.nBegin, &BlockSegment::nEnd);
        m_nSegment =
            starting == segments.end() ? segments.size() : static_cast<std::size_t>(starting - segments.begin()) + 1;
    }
    const bool bWhole = std::ranges::find(segments, range.nEnd, &BlockSegment::nEnd) != segments.end();
    m_bDiffers = range.nBegin < range.nEnd && (m_nSegment >= segments.size() || !bWhole);
    input.PassReadTo(this);
}

void CBlockReadCheck::Write(std::string_view bytes)
{
    const auto& segments = m_block.segments;
    while (!bytes.empty() && !m_bDiffers) {
        const BlockSegment& segment = segments[m_nSegment];
        const std::size_t nTake = static_cast<std::size_t>(
            std::min<std::int64_t>(segment.nEnd - m_nOffset, static_cast<std::int64_t>(bytes.size())));
        m_digest.Add(bytes.substr(0, nTake));
        bytes.remove_prefix(nTake);
        m_nOffset += static_cast<std::int64_t>(nTake);
        if (m_nOffset < segment.nEnd)
            continue;
        m_bDiffers = m_digest.Value() != segment.nDigest || (m_nOffset < m_nEnd && ++m_nSegment >= segments.size());
        m_digest.Reset();
    }
}

bool CBlockReadCheck::Differs() const
{
    return m_bDiffers || m_input.EndedEarly();
}
