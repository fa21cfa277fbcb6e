/*
 * Checks that one Wait consumes the signal and one Set lets a blocked thread go on, and that
 * CEventHold takes the event for its lifetime and gives it back once.
 */
#include "platform/autoresetevent.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

TEST(AutoResetEvent, WaitUnsignalsAndSetLetsOneWaiterThrough)
{
    CAutoResetEvent event(true);
    event.Wait();  // created signalled: returns at once

    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        event.Wait();
        passed = true;
    });
    // A waiter that starts late cannot fail the check, only weaken it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(passed) << "the first Wait must have un-signalled the event";
    event.Set();
    waiter.join();
    EXPECT_TRUE(passed);
}

TEST(AutoResetEvent, HoldReleasesOnEveryPathAndMovesWithItsOwner)
{
    CAutoResetEvent event(true);
    try {
        // Were the event not released during unwinding, the next hold would block forever.
        CEventHold hold(event);
        throw 1;
    } catch (int) {
    }
    {
        CEventHold outer;
        {
            CEventHold inner(event);
            // The emptied inner hold must not signal when it is destroyed.
            outer = std::move(inner);
        }
        std::atomic<bool> passed{false};
        std::thread waiter([&] {
            CEventHold again(event);
            passed = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(passed) << "the moved hold still owns the event";
        outer.Release();
        waiter.join();
        EXPECT_TRUE(passed);
    }
    // Returns only if the waiter's own hold has released the event.
    event.Wait();
}
