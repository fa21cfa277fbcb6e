#include "archive/restore/linebudget.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kMB = 1 << 20;

}  // namespace

// A line comes in while it fits beside the others, or alone however long.
TEST(LineBudget, LetsALongLineInOnlyWhereItFitsOrAlone)
{
    struct Case
    {
        std::int64_t nHeld;
        std::int64_t nWanted;
        bool bIn;
    } cases[] = {
        {0, 40 * kMB, true},
        {10 * kMB, 6 * kMB, true},
        {10 * kMB, 7 * kMB, false},
        {13 * kMB, 13 * kMB, false},
    };
    for (const Case& c : cases) {
        CLineBudget budget(16 * kMB);
        if (c.nHeld) {
            ASSERT_TRUE(budget.TryTake(c.nHeld));
        }
        EXPECT_EQ(budget.TryTake(c.nWanted), c.bIn) << c.nHeld << " held, " << c.nWanted << " wanted";
    }
}

// A session holds the stretch between two row cuts while it reads the long
// lines there, and gives it back as it leaves it; short stretches and the
// lines outside the rows take nothing.
TEST(LineBudget, SessionHoldsALongStretchOnlyWhileInIt)
{
    PlannedBlock block;
    block.rowCuts = {{100, 5}, {100 + kMB, 7}, {100 + 14 * kMB, 8}};
    block.rowsEnd = {100 + 15 * kMB, 9};
    CLineBudget budget(16 * kMB);
    CLongLineShare share(budget, block);
    share.At(0);
    share.At(100);
    share.At(200);
    EXPECT_TRUE(budget.TryTake(16 * kMB));
    budget.Give(16 * kMB);

    share.At(100 + kMB);
    EXPECT_FALSE(budget.TryTake(13 * kMB));
    EXPECT_TRUE(budget.TryTake(3 * kMB));
    budget.Give(3 * kMB);
    share.At(100 + 14 * kMB);
    EXPECT_TRUE(budget.TryTake(16 * kMB));
}
