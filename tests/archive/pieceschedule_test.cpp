#include "archive/restore/pieceschedule.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using EPart = CPieceSchedule::EPart;

std::string Name(const std::optional<CPieceSchedule::Task>& task)
{
    if (!task)
        return "none";
    const char* parts[] = {"whole", "head", "piece", "tail", "again"};
    std::string name = parts[static_cast<int>(task->part)] + std::string(" ") + std::to_string(task->nBlock);
    if (task->part == EPart::Piece)
        name += "." + std::to_string(task->nPiece);
    return name;
}

}  // namespace

// Parts come in script order as far as each block's own order allows; a
// split block with a part that failed runs again whole once its running
// parts are done, and its other pieces are not handed out.
TEST(PieceSchedule, PartsComeInTheOrderEachBlockNeeds)
{
    CPieceSchedule schedule({2, 0, 3});
    auto head0 = schedule.Next();
    EXPECT_EQ(Name(head0), "head 0");
    auto whole1 = schedule.Next();
    EXPECT_EQ(Name(whole1), "whole 1");  // block 0's pieces wait for its head
    auto head2 = schedule.Next();
    EXPECT_EQ(Name(head2), "head 2");
    schedule.Done(*head2, true);
    auto piece20 = schedule.Next();
    EXPECT_EQ(Name(piece20), "piece 2.0");
    schedule.Done(*head0, true);
    auto piece00 = schedule.Next();
    EXPECT_EQ(Name(piece00), "piece 0.0");
    auto piece01 = schedule.Next();
    EXPECT_EQ(Name(piece01), "piece 0.1");
    auto piece21 = schedule.Next();
    EXPECT_EQ(Name(piece21), "piece 2.1");
    schedule.Done(*piece00, true);
    schedule.Done(*piece20, false);
    // Block 2 failed: its last piece is never handed out, and it runs again
    // only after its running piece is done.
    schedule.Done(*piece01, true);
    auto tail0 = schedule.Next();
    EXPECT_EQ(Name(tail0), "tail 0");
    schedule.Done(*piece21, true);
    auto again2 = schedule.Next();
    EXPECT_EQ(Name(again2), "again 2");
    schedule.Done(*tail0, true);
    schedule.Done(*whole1, false);  // a block run whole is done, clean or not
    schedule.Done(*again2, false);
    EXPECT_EQ(Name(schedule.Next()), "none");
}

// A failed tail runs the block again too; Stop wakes a session that waits.
TEST(PieceSchedule, FailedTailRunsTheBlockAgainAndStopEndsTheWait)
{
    CPieceSchedule schedule({1, 2});
    auto head0 = schedule.Next();
    auto head1 = schedule.Next();
    schedule.Done(*head0, true);
    auto piece0 = schedule.Next();
    schedule.Done(*piece0, true);
    auto tail0 = schedule.Next();
    EXPECT_EQ(Name(tail0), "tail 0");
    schedule.Done(*tail0, false);
    EXPECT_EQ(Name(schedule.Next()), "again 0");

    std::optional<CPieceSchedule::Task> waited{CPieceSchedule::Task{}};
    std::thread waiter([&] { waited = schedule.Next(); });  // block 1's head still runs
    schedule.Stop();
    waiter.join();
    EXPECT_EQ(Name(waited), "none");
    EXPECT_TRUE(*schedule.StopFlag());
    schedule.Done(*head1, true);
}
