#include "archive/restore/cutpieces.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kSpacing = PlannedBlock::kRowCutSpacing;

// A splittable block at nBegin of nMegabytes of rows, a cut at each
// megabyte, as the plan gives for INSERT lines of a megabyte.
PlannedBlock Rows(std::int64_t nBegin, int nMegabytes)
{
    PlannedBlock block;
    block.nBegin = nBegin;
    block.bSplittable = true;
    for (int i = 0; i < nMegabytes; ++i)
        block.rowCuts.push_back({nBegin + 100 + i * kSpacing, 10 + i});
    block.rowsEnd = {nBegin + 100 + nMegabytes * kSpacing, 10 + nMegabytes};
    block.nEnd = block.rowsEnd.nOffset + 100;
    return block;
}

std::int64_t Size(const ScriptRange& piece)
{
    return piece.nEnd - piece.nBegin;
}

}  // namespace

// A piece is half an even share of the work left from its start:
// the first ones large, shrinking down to the spacing of the cuts by the
// end of the script's work, not by the end of each block; the pieces cover
// the rows in order, without gap; a block too small for two runs whole.
TEST(CutPieces, PiecesShrinkWithTheWorkLeft)
{
    const std::vector<PlannedBlock> blocks = {Rows(0, 200), Rows(300 * kSpacing, 100), Rows(500 * kSpacing, 1)};
    const auto pieces = CutPieces(blocks, 7);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_TRUE(pieces[2].empty());

    for (std::size_t k = 0; k < 2; ++k) {
        std::int64_t nAfter = 0;
        for (std::size_t j = k + 1; j < blocks.size(); ++j)
            nAfter += blocks[j].nEnd - blocks[j].nBegin;
        const auto& block = pieces[k];
        ASSERT_GE(block.size(), 2u);
        EXPECT_EQ(block.front().nBegin, blocks[k].rowCuts.front().nOffset);
        EXPECT_EQ(block.back().nEnd, blocks[k].rowsEnd.nOffset);
        for (std::size_t i = 0; i < block.size(); ++i) {
            const std::int64_t nShare = std::max(kSpacing, (blocks[k].rowsEnd.nOffset - block[i].nBegin + nAfter) / 14);
            // The last piece takes in what is too little for one more.
            const std::int64_t nAtMost = (i + 1 < block.size() ? nShare : 2 * nShare) + kSpacing;
            EXPECT_GE(Size(block[i]), nShare) << k << "." << i;
            EXPECT_LT(Size(block[i]), nAtMost) << k << "." << i;
            if (i > 0) {
                EXPECT_EQ(block[i].nBegin, block[i - 1].nEnd);
            }
            EXPECT_EQ(block[i].nFirstLine, 10 + (block[i].nBegin - blocks[k].rowCuts.front().nOffset) / kSpacing);
        }
    }
    // Block 0 ends while block 1 is still to come: its last piece is a share
    // of that work; the script's last pieces are of the spacing.
    EXPECT_GE(Size(pieces[0].back()), 100 * kSpacing / 14);
    EXPECT_EQ(Size(pieces[1][pieces[1].size() - 2]), kSpacing);
    EXPECT_LT(Size(pieces[1].back()), 2 * kSpacing);
}

// A table whose column the server numbers loads whole on many cores, where
// its rows would meet in that counter on every connection, and in pieces on
// two, where a table loaded whole would leave a core idle.
TEST(CutPieces, NumberedTableGoesInPiecesOnlyOnTwoCores)
{
    const struct
    {
        bool bSplittable;
        bool bNumbered;
        unsigned cores;
        bool bMayCut;
    } cases[] = {
        {true, false, 15, true}, {true, true, 15, false}, {true, true, 3, false},
        {true, true, 2, true},   {true, true, 1, true},   {false, false, 2, false},
    };
    for (const auto& c : cases) {
        PlannedBlock block = Rows(0, 4);
        block.bSplittable = c.bSplittable;
        block.bNumbered = c.bNumbered;
        EXPECT_EQ(MayCut(block, c.cores), c.bMayCut) << c.bSplittable << c.bNumbered << " on " << c.cores;
    }
}
