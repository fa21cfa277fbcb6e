#pragma once

#include "archive/script/blockdigest.h"
#include "platform/bytesink.h"

#include <cstdint>
#include <string_view>

class CTextRangeInput;
struct PlannedBlock;
struct ScriptRange;

// The bytes of a range of a block as they are read to run, compared segment
// by segment with those the plan read (PlannedBlock::segments): a process
// that writes into the script while it is restored, heedless of the
// restore's lock, must not have a table built of other bytes than the ones
// the plan checked put in place.
class CBlockReadCheck : public CByteSink
{
public:
    // Watches what input reads of range, a range of block.
    CBlockReadCheck(const PlannedBlock& block, const ScriptRange& range, CTextRangeInput& input);

    void Write(std::string_view bytes) override;

    // A segment read differs from the plan's, the range is no run of whole
    // segments, or the file ended before the range did.
    bool Differs() const;

private:
    const PlannedBlock& m_block;
    const CTextRangeInput& m_input;
    // The segment being read, and where it starts; past the last segment of
    // the block when the range does not start where one does.
    std::size_t m_nSegment = 0;
    std::int64_t m_nOffset = 0;
    std::int64_t m_nEnd = 0;
    CBlockDigest m_digest;
    bool m_bDiffers = false;
};
