#include "archive/restore/cutpieces.h"

#include "platform/usablecores.h"

#include <algorithm>
#include <cstdint>

bool MayCut(const PlannedBlock& block)
{
    return MayCut(block, UsableCores());
}

bool MayCut(const PlannedBlock& block, unsigned cores)
{
    return block.bSplittable && (cores <= 2 || !block.bNumbered);
}

std::vector<std::vector<ScriptRange>> CutPieces(const std::vector<PlannedBlock>& blocks, std::size_t nSessions)
{
    // Each piece is 1/kShare of an even share of the work left, which keeps
    // a piece that runs slower than the others from holding up the end.
    constexpr std::int64_t kShare = 2;
    const std::int64_t nDivisor = kShare * static_cast<std::int64_t>(nSessions);
    std::int64_t nAfter = 0;
    for (const PlannedBlock& block : blocks)
        nAfter += block.nEnd - block.nBegin;
    std::vector<std::vector<ScriptRange>> pieces;
    for (const PlannedBlock& block : blocks) {
        nAfter -= block.nEnd - block.nBegin;
        if (!MayCut(block)) {
            pieces.emplace_back();
            continue;
        }
        pieces.push_back(CutRows(block, [nAfter, nDivisor](std::int64_t nRowsLeft) {
            return std::max<std::int64_t>(PlannedBlock::kRowCutSpacing, (nRowsLeft + nAfter) / nDivisor);
        }));
    }
    return pieces;
}
