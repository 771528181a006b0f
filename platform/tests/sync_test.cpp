/*
 * Tests the tick counter, Semaphore, Event and MainLoop with real threads and short sleeps. A wait
 * ends as Signalled, TimedOut or Cancelled, and helper threads release, set or cancel while
 * another thread is blocked. Lower time bounds are exact because a wait or timer must not end
 * early; upper bounds are generous so that a loaded machine still passes. In the MainLoop tests
 * the constructing thread is the loop thread, and callbacks run there, so plain variables touched
 * only by callbacks need no lock and are read after the loop or worker is finished.
 */
#include "platform/sync.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using win::Event;
using win::INFINITE;
using win::MainLoop;
using win::Semaphore;
using win::WaitResult;
using Clock = std::chrono::steady_clock;

// A cancel must be seen within tens of milliseconds; the bound leaves room for a loaded
// machine and the ThreadSanitizer build.
constexpr int64_t kPromptMs = 150;

// Rounds down to whole milliseconds, so a result of 60 means that at least 60 ms have passed.
int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Sets `flag` after `ms` on a thread of its own and notes when.
class LateCancel {
  public:
    // The thread keeps a reference to the flag, so the flag must outlive this object.
    LateCancel(std::atomic<int32_t>& flag, int ms)
        : thread_([this, &flag, ms] {
              SleepMs(ms);
              // Stored before the flag, so a waiter that has seen the flag also finds the time of
              // the cancel.
              setAt_.store(Clock::now().time_since_epoch().count());
              flag.store(1);
          }) {}
    // Joining is required, since destroying a joinable std::thread ends the program. It also
    // guarantees that the flag is not written after the object's scope.
    ~LateCancel() { Join(); }
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }
    // Milliseconds from the cancel to now.
    int64_t MsSinceCancel() const {
        // Meaningful only once the cancel has been seen; until then setAt_ is 0 and the result
        // counts from the clock's epoch.
        Clock::time_point at{Clock::duration(setAt_.load())};
        return MsSince(at);
    }

  private:
    // Must stay declared before thread_: members are initialised in this order, and the thread
    // writes here as soon as it starts.
    std::atomic<Clock::rep> setAt_{0};
    std::thread thread_;
};

// ---- the clock ----

TEST(TickCount, IsMonotonicMilliseconds) {
    const uint64_t a = win::GetTickCount64();
    SleepMs(50);
    const uint64_t b = win::GetTickCount64();
    EXPECT_GE(b - a, 50u);
    EXPECT_LT(b - a, 5000u);
    uint64_t last = win::GetTickCount64();
    for (int i = 0; i < 10000; ++i) {
        const uint64_t now = win::GetTickCount64();
        ASSERT_GE(now, last);
        last = now;
    }
    const uint64_t wide = win::GetTickCount64();
    const uint32_t narrow = win::GetTickCount();
    // Unsigned subtraction keeps the gap right across a wrap of the 32-bit count: with 0xFFFFFFFE
    // as the low half of wide and 1 in narrow, it gives 3.
    EXPECT_LT(static_cast<uint32_t>(narrow - static_cast<uint32_t>(wide)), 1000u);
}

// ---- Semaphore ----

TEST(Semaphore, CountsUpToItsMaximum) {
    Semaphore s(2, 5);
    EXPECT_EQ(s.Count(), 2);
    EXPECT_EQ(s.Maximum(), 5);
    EXPECT_EQ(s.Wait(nullptr, 0), WaitResult::Signalled);
    EXPECT_EQ(s.Wait(nullptr, 0), WaitResult::Signalled);
    EXPECT_EQ(s.Wait(nullptr, 0), WaitResult::TimedOut);
    EXPECT_EQ(s.Count(), 0);

    int32_t previous = -1;
    EXPECT_TRUE(s.Release(3, &previous));
    EXPECT_EQ(previous, 0);
    // The previous count is 3, and 3 + 2 reaches the maximum of 5 exactly, which is still a full
    // success.
    EXPECT_TRUE(s.Release(2, &previous));
    EXPECT_EQ(previous, 3);
    EXPECT_EQ(s.Count(), 5);
}

TEST(Semaphore, AReleasePastTheMaximumSaturatesAndSaysSo) {
    Semaphore s(0, 3);
    int32_t previous = -1;
    EXPECT_TRUE(s.Release(2, &previous));
    // 2 + 2 would be 4, above the maximum of 3. The count is raised to 3 all the same, so false
    // does not mean that nothing was added.
    EXPECT_FALSE(s.Release(2, &previous));
    EXPECT_EQ(previous, 2);
    EXPECT_EQ(s.Count(), 3);
    EXPECT_FALSE(s.Release(1));
    EXPECT_EQ(s.Count(), 3);
    // Nothing to add.
    EXPECT_FALSE(s.Release(0, &previous));
    // The count is reported even when the release is refused.
    EXPECT_EQ(previous, 3);
    EXPECT_FALSE(s.Release(-5));
    EXPECT_EQ(s.Count(), 3);
    // No overflow, even at the ends of int32 (the sanitizer build would catch one).
    Semaphore big(INT32_MAX - 1, INT32_MAX);
    EXPECT_FALSE(big.Release(INT32_MAX));
    EXPECT_EQ(big.Count(), INT32_MAX);
    EXPECT_FALSE(big.Release(INT32_MAX));
    EXPECT_EQ(big.Count(), INT32_MAX);
}

TEST(Semaphore, OutOfRangeCountsAreClamped) {
    // A starting count above the maximum is lowered to it, here from 7 to 2.
    Semaphore over(7, 2);
    EXPECT_EQ(over.Count(), 2);
    // The maximum of 0 is raised to 1 and the count of -3 to 0, so one release fits and the next
    // does not.
    Semaphore under(-3, 0);
    EXPECT_EQ(under.Maximum(), 1);
    EXPECT_EQ(under.Count(), 0);
    EXPECT_TRUE(under.Release(1));
    EXPECT_FALSE(under.Release(1));
}

TEST(Semaphore, AWaitTimesOut) {
    Semaphore s(0, 1);
    auto start = Clock::now();
    EXPECT_EQ(s.Wait(nullptr, 60), WaitResult::TimedOut);
    EXPECT_GE(MsSince(start), 60);
    EXPECT_LT(MsSince(start), 2000);
    std::atomic<int32_t> cancel{0};
    start = Clock::now();
    EXPECT_EQ(s.Wait(&cancel, 45), WaitResult::TimedOut);  // the poll does not stretch it
    EXPECT_GE(MsSince(start), 45);
    EXPECT_LT(MsSince(start), 2000);
}

TEST(Semaphore, ACancelIsSeenPromptlyWithoutASignal) {
    Semaphore s(0, 100000);
    std::atomic<int32_t> cancel{0};
    {
        LateCancel late(cancel, 40);
        EXPECT_EQ(s.Wait(&cancel, INFINITE), WaitResult::Cancelled);
        EXPECT_LT(late.MsSinceCancel(), kPromptMs);
    }
    // The LateCancel above has been joined, so its store cannot come after this reset.
    cancel = 0;
    {
        LateCancel late(cancel, 40);
        EXPECT_EQ(s.Wait(&cancel, 60000), WaitResult::Cancelled);
        EXPECT_LT(late.MsSinceCancel(), kPromptMs);
    }
}

TEST(Semaphore, ASetCancelFlagWinsAndTakesNothing) {
    Semaphore s(1, 1);
    std::atomic<int32_t> cancel{-1};  // any non-zero value
    // The flag is looked at before the count, so the available unit is left for a later wait.
    EXPECT_EQ(s.Wait(&cancel, 0), WaitResult::Cancelled);
    EXPECT_EQ(s.Wait(&cancel, INFINITE), WaitResult::Cancelled);
    EXPECT_EQ(s.Count(), 1);
    cancel = 0;
    EXPECT_EQ(s.Wait(&cancel, 0), WaitResult::Signalled);
}

TEST(Semaphore, AReleaseWakesAWaiter) {
    Semaphore s(0, 1);
    std::atomic<int32_t> cancel{0};
    std::thread t([&] {
        SleepMs(30);
        s.Release();
    });
    EXPECT_EQ(s.Wait(nullptr, INFINITE), WaitResult::Signalled);
    t.join();
    // The same with a cancel flag, since a wait that also watches a flag must still be woken by a
    // release, long before its bound.
    std::thread u([&] {
        SleepMs(30);
        s.Release();
    });
    auto start = Clock::now();
    EXPECT_EQ(s.Wait(&cancel, 10000), WaitResult::Signalled);
    EXPECT_LT(MsSince(start), 5000);
    u.join();
    EXPECT_EQ(s.Count(), 0);
}

TEST(Semaphore, AReleaseOfNWakesNWaiters) {
    Semaphore s(0, 100);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (s.Wait(nullptr, 10000) == WaitResult::Signalled)
                ++woken;
        });
    // Gives the waiters time to block. The result does not depend on it, because units released
    // early stay in the count for late waiters.
    SleepMs(30);
    EXPECT_TRUE(s.Release(4));
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 4);
    EXPECT_EQ(s.Count(), 0);
}

// The band pipeline's use: a producer counts lines in, consumers take them, nothing is lost or
// taken twice.
TEST(Semaphore, ProducersAndConsumersAgree) {
    constexpr int kProducers = 3, kConsumers = 3, kPerProducer = 20000;
    // The producers release 3 * 20000 = 60000 units in all, so even with idle consumers the count
    // stays below the maximum and no unit is cut off.
    Semaphore s(0, 100000);
    std::atomic<int32_t> stop{0};
    std::atomic<int64_t> taken{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            int left = kPerProducer;
            for (int i = 0; left > 0; ++i) {
                // Batch sizes cycle through 1 to 7, shifted by the producer's number, and min
                // keeps the last batch within what is left.
                int32_t n = std::min(left, 1 + (i + p) % 7);
                EXPECT_TRUE(s.Release(n));
                left -= n;
            }
        });
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&] {
            while (s.Wait(&stop, INFINITE) == WaitResult::Signalled)
                ++taken;
        });
    const auto start = Clock::now();
    // The stop flag wins over available units, so it may be set only after all of them are taken.
    // The time bound turns a lost unit into a failed check instead of a hang.
    while (taken.load() < int64_t{kProducers} * kPerProducer && MsSince(start) < 30000)
        SleepMs(1);
    stop = 1;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(taken.load(), int64_t{kProducers} * kPerProducer);
    EXPECT_EQ(s.Count(), 0);
}

// ---- Event ----

TEST(Event, ManualResetStaysSetAndReleasesEveryWaiter) {
    Event e(/*manualReset=*/true, /*initialState=*/false);
    EXPECT_FALSE(e.IsSet());
    EXPECT_EQ(e.Wait(nullptr, 0), WaitResult::TimedOut);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (e.Wait(nullptr, INFINITE) == WaitResult::Signalled)
                ++woken;
        });
    SleepMs(30);
    e.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_TRUE(e.IsSet());
    // Successful waits do not clear a manual-reset event; it takes Reset to do that.
    EXPECT_EQ(e.Wait(nullptr, 0), WaitResult::Signalled);
    EXPECT_EQ(e.Wait(nullptr, 0), WaitResult::Signalled);
    e.Reset();
    EXPECT_EQ(e.Wait(nullptr, 20), WaitResult::TimedOut);

    Event initiallySet(true, true);
    EXPECT_EQ(initiallySet.Wait(nullptr, 0), WaitResult::Signalled);
    EXPECT_TRUE(initiallySet.IsSet());
}

TEST(Event, AutoResetReleasesOneWaiterAtATime) {
    Event e(/*manualReset=*/false, /*initialState=*/true);
    EXPECT_EQ(e.Wait(nullptr, 0), WaitResult::Signalled);
    // The successful wait itself cleared the event.
    EXPECT_FALSE(e.IsSet());
    EXPECT_EQ(e.Wait(nullptr, 0), WaitResult::TimedOut);
    e.Set();  // nobody waits: it stays set for the next wait
    EXPECT_TRUE(e.IsSet());
    EXPECT_EQ(e.Wait(nullptr, 0), WaitResult::Signalled);
    e.Set();
    // Takes back a Set that no wait has used yet.
    e.Reset();
    EXPECT_EQ(e.Wait(nullptr, 0), WaitResult::TimedOut);

    std::atomic<int32_t> stop{0};
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (e.Wait(&stop, INFINITE) == WaitResult::Signalled)
                ++woken;
        });
    SleepMs(30);
    for (int round = 1; round <= 3; ++round) {
        e.Set();
        const auto start = Clock::now();
        while (woken.load() < round && MsSince(start) < 10000)
            SleepMs(1);
        // Gives a wrongly released second waiter time to raise the counter, so that the check
        // below would catch it.
        SleepMs(30);  // no second waiter follows
        EXPECT_EQ(woken.load(), round);
        EXPECT_FALSE(e.IsSet());
    }
    // After three rounds each waiter should be done; the flag frees any that are still blocked, so
    // the joins return even after a failure.
    stop = 1;
    for (auto& t : waiters)
        t.join();
}

TEST(Event, WaitsWatchTheCancelFlagAndTheBound) {
    Event e(false, false);
    std::atomic<int32_t> cancel{0};
    {
        LateCancel late(cancel, 40);
        EXPECT_EQ(e.Wait(&cancel, INFINITE), WaitResult::Cancelled);
        EXPECT_LT(late.MsSinceCancel(), kPromptMs);
    }
    // The flag is still 1 from the block above, so the wait meets a set event and a set flag at
    // once and must leave the event untouched.
    e.Set();
    EXPECT_EQ(e.Wait(&cancel, INFINITE), WaitResult::Cancelled);  // the flag wins
    EXPECT_TRUE(e.IsSet());
    cancel = 0;
    EXPECT_EQ(e.Wait(&cancel, INFINITE), WaitResult::Signalled);
    auto start = Clock::now();
    // The wait before this one used up the event, so only the time bound can end this one.
    EXPECT_EQ(e.Wait(&cancel, 50), WaitResult::TimedOut);
    EXPECT_GE(MsSince(start), 50);
}

// ---- MainLoop ----

TEST(MainLoop, PostedCallsRunOnTheLoopThreadInPostingOrder) {
    MainLoop loop;
    const std::thread::id mainThread = std::this_thread::get_id();
    // The constructing thread counts as the loop thread before Run is called.
    EXPECT_TRUE(loop.IsLoopThread());
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::vector<int>> seen(kThreads);  // touched on the loop thread only
    // Needs no lock: calls on the loop thread write it, and it is read after Run has returned.
    bool offThread = false;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            EXPECT_FALSE(loop.IsLoopThread());
            for (int i = 0; i < kEach; ++i)
                EXPECT_TRUE(loop.Post([&, t, i] {
                    offThread |= std::this_thread::get_id() != mainThread || !loop.IsLoopThread();
                    seen[t].push_back(i);
                }));
        });
    std::thread quitter([&] {
        for (auto& p : posters)
            p.join();
        // Posted after the posters are joined, so it is queued behind all 4 * 2000 calls and Run
        // cannot end before they have run.
        loop.Post([&] { loop.Quit(7); });
    });
    EXPECT_EQ(loop.Run(), 7);
    quitter.join();
    EXPECT_FALSE(offThread);
    for (int t = 0; t < kThreads; ++t) {
        // Order is checked for each poster separately, since calls from different threads may
        // interleave in any way.
        ASSERT_EQ(seen[t].size(), size_t{kEach});
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
}

TEST(MainLoop, QuitRunsWhatWasPostedAndRefusesTheRest) {
    MainLoop loop;
    std::vector<int> order;
    EXPECT_TRUE(loop.Post([&] { order.push_back(1); }));
    EXPECT_TRUE(loop.Post([&] {
        order.push_back(2);
        loop.Quit(3);
        loop.Quit(4);  // the first code stays
        // Once Quit has been called new posts are refused, even from a call that the loop is still
        // running.
        EXPECT_FALSE(loop.Post([&] { order.push_back(99); }));
    }));
    EXPECT_TRUE(loop.Post([&] { order.push_back(3); }));  // posted before the quit
    EXPECT_FALSE(loop.HasQuit());
    EXPECT_EQ(loop.Run(), 3);
    EXPECT_TRUE(loop.HasQuit());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(loop.Post([] {}));
    EXPECT_EQ(loop.Run(), 3);  // ended: returns at once
    EXPECT_FALSE(loop.Post(nullptr));
}

TEST(MainLoop, QuitFromAnotherThreadEndsAnIdleLoop) {
    MainLoop loop;
    std::thread t([&] {
        // Run is already blocked without calls or timers, so Quit itself has to wake it.
        SleepMs(30);
        loop.Quit(1);
    });
    const auto start = Clock::now();
    EXPECT_EQ(loop.Run(), 1);
    EXPECT_LT(MsSince(start), 5000);
    t.join();
}

TEST(MainLoop, TimersFireOnTheLoopThreadEveryInterval) {
    MainLoop loop;
    std::vector<Clock::time_point> ticks;
    const auto start = Clock::now();
    // Id 0 asks the loop to choose an id; 0 as a result would mean failure.
    const uint32_t id = loop.SetTimer(0, 20, [&] {
        EXPECT_TRUE(loop.IsLoopThread());
        ticks.push_back(Clock::now());
        if (ticks.size() == 5)
            loop.Quit();
    });
    EXPECT_NE(id, 0u);
    EXPECT_EQ(loop.Run(), 0);
    ASSERT_EQ(ticks.size(), 5u);
    // Five ticks of 20 ms cannot be finished before 100 ms.
    EXPECT_GE(MsSince(start), 100);
    EXPECT_GE(ticks[0] - start, std::chrono::milliseconds(20));
    EXPECT_GE(ticks[4] - start, std::chrono::milliseconds(100));
}

TEST(MainLoop, TimerIdsKillAndReplace) {
    MainLoop loop;
    int a = 0, b = 0, c = 0;
    // A timer without a callback is refused with 0, and id 5 stays free.
    EXPECT_EQ(loop.SetTimer(5, 10, nullptr), 0u);
    EXPECT_EQ(loop.SetTimer(5, 10, [&] { ++a; }), 5u);
    EXPECT_EQ(loop.SetTimer(5, 10, [&] { ++b; }), 5u);  // replaces the first
    // This timer and timer 5 fall due at almost the same time, so timer 5 may tick once before the
    // first tick here kills it.
    const uint32_t x = loop.SetTimer(0, 10, [&] {
        if (c++ == 0) {
            EXPECT_TRUE(loop.KillTimer(5));
        }
    });
    // The interval of 1000 s keeps it from firing during the test; it serves to show that chosen
    // ids differ.
    const uint32_t y = loop.SetTimer(0, 1000000, [] {});
    EXPECT_NE(x, 0u);
    EXPECT_NE(y, 0u);
    EXPECT_NE(x, y);
    EXPECT_NE(x, 5u);
    EXPECT_FALSE(loop.KillTimer(12345));
    int calls = 0;
    const uint32_t self = loop.SetTimer(0, 10, [&] {
        // The first tick does nothing, which lets x fire before the second tick kills it and ends
        // the loop.
        if (++calls == 1)
            return;
        EXPECT_TRUE(loop.KillTimer(x));
        loop.Quit();
    });
    EXPECT_NE(self, 0u);
    loop.Run();
    EXPECT_EQ(a, 0);
    EXPECT_LE(b, 1);  // killed by x's first tick
    EXPECT_GE(c, 1);
    EXPECT_EQ(calls, 2);
}

TEST(MainLoop, AZeroIntervalIsRaisedToTheMinimum) {
    MainLoop loop;
    const auto start = Clock::now();
    Clock::time_point fired;
    loop.SetTimer(0, 0, [&] {
        fired = Clock::now();
        loop.Quit();
    });
    loop.Run();
    EXPECT_GE(fired - start, std::chrono::milliseconds(win::USER_TIMER_MINIMUM));
}

TEST(MainLoop, ALateTimerFiresOnceNotOncePerMissedInterval) {
    MainLoop loop;
    std::vector<Clock::time_point> ticks;
    loop.SetTimer(1, 10, [&] {
        ticks.push_back(Clock::now());
        if (ticks.size() == 3)
            loop.Quit();
    });
    int ticksBeforeBusy = -1;
    Clock::time_point busyEnd;
    // Blocks the loop thread well past the first due time, so the timer is late when the loop gets
    // back to it.
    loop.Post([&] {
        ticksBeforeBusy = static_cast<int>(ticks.size());
        SleepMs(120);  // twelve intervals late
        busyEnd = Clock::now();
    });
    loop.Run();
    EXPECT_EQ(ticksBeforeBusy, 0);  // posted calls come before due timers
    ASSERT_EQ(ticks.size(), 3u);
    // One late tick at once, then one interval per tick again: no burst of missed ones.
    EXPECT_GE(ticks[0], busyEnd);
    // Catching up on missed intervals would deliver this tick straight after the late one, less
    // than 10 ms from busyEnd.
    EXPECT_GE(ticks[1] - busyEnd, std::chrono::milliseconds(10));
    EXPECT_GE(ticks[2] - busyEnd, std::chrono::milliseconds(20));
}

TEST(MainLoop, ATimerSetFromAnotherThreadWakesTheLoop) {
    MainLoop loop;
    std::atomic<bool> fired{false};
    std::thread t([&] {
        SleepMs(20);
        // The loop is asleep with no timer to wait for, so adding one must wake it to work out a
        // new waiting time.
        loop.SetTimer(0, 15, [&] {
            EXPECT_TRUE(loop.IsLoopThread());
            fired = true;
            loop.Quit();
        });
    });
    const auto start = Clock::now();
    loop.Run();
    t.join();
    EXPECT_TRUE(fired.load());
    EXPECT_LT(MsSince(start), 5000);
}

TEST(MainLoop, ABlockingPostWaitsForItsCallOnTheLoopThread) {
    MainLoop loop;
    std::atomic<int> result{0};
    std::thread worker([&] {
        int answer = 0;  // written on the loop thread, read here after the wait
        // The call may refer to the worker's local variable because PostAndWait returns only after
        // the call has finished.
        EXPECT_TRUE(loop.PostAndWait([&] {
            EXPECT_TRUE(loop.IsLoopThread());
            SleepMs(20);
            answer = 42;
        }));
        result = answer;
        loop.Quit();
    });
    loop.Run();
    worker.join();
    EXPECT_EQ(result.load(), 42);
}

TEST(MainLoop, ABlockingPostOnTheLoopThreadRunsAtOnce) {
    MainLoop loop;
    std::vector<int> order;
    loop.Post([&] {
        order.push_back(1);
        // Waiting for the queue here would block the one thread that empties it, so the call runs
        // in place, ahead of the call queued below.
        EXPECT_TRUE(loop.PostAndWait([&] { order.push_back(2); }));
        order.push_back(3);
        loop.Quit();
    });
    loop.Post([&] { order.push_back(4); });
    loop.Run();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainLoop, ABlockingPostAfterQuitFailsAtOnce) {
    MainLoop loop;
    // Quit takes effect without Run ever having been called, so the posts below are refused.
    loop.Quit();
    bool ran = false;
    std::thread worker([&] { EXPECT_FALSE(loop.PostAndWait([&] { ran = true; })); });
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(loop.PostAndWait([&] { ran = true; }));  // on the loop thread too
    // Shows that the refused calls were not left in the queue.
    loop.Run();
    EXPECT_FALSE(ran);
}

TEST(MainLoop, ABlockingPostWaitingWhenTheLoopQuitsRunsBeforeTheLoopEnds) {
    MainLoop loop;
    Event queued(true, false);
    loop.SetWakeHandler([&] { queued.Set(); });  // called once a call is queued
    bool ran = false;
    std::thread worker;
    loop.Post([&] {
        // Posting this very call has already set the event. Without the reset the wait below could
        // return before the worker's call is queued, and Quit would then refuse it.
        queued.Reset();
        worker = std::thread([&] { EXPECT_TRUE(loop.PostAndWait([&] { ran = true; })); });
        // The worker's call is queued behind this one; then the loop is told to quit.
        EXPECT_EQ(queued.Wait(nullptr, 10000), WaitResult::Signalled);
        loop.Quit();
    });
    loop.Run();
    worker.join();
    EXPECT_TRUE(ran);
}

TEST(MainLoop, ABlockingPostFailsWhenTheLoopGoesAway) {
    auto loop = std::make_unique<MainLoop>();
    // The worker uses a plain pointer, since reset() below changes the unique_ptr while the worker
    // is still inside PostAndWait.
    MainLoop* raw = loop.get();
    std::atomic<int> result{-1};
    bool ran = false;
    std::thread worker([&, raw] { result = raw->PostAndWait([&] { ran = true; }) ? 1 : 0; });
    SleepMs(30);
    EXPECT_EQ(result.load(), -1);  // waiting: nobody runs the loop
    // Quit does not release the waiting worker: its call was accepted earlier, and only running or
    // destroying the loop settles it.
    loop->Quit();                  // told to quit, but never run again
    SleepMs(20);
    EXPECT_EQ(result.load(), -1);
    // Destroying the loop drops the queued call and makes PostAndWait return false.
    loop.reset();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(ran);
}

TEST(MainLoop, ABlockingPostIsWithdrawnByItsCancelFlag) {
    MainLoop loop;
    std::atomic<int32_t> cancel{0};
    std::atomic<int> result{-1};
    bool ran = false;
    std::thread worker([&] { result = loop.PostAndWait([&] { ran = true; }, &cancel) ? 1 : 0; });
    {
        LateCancel late(cancel, 40);  // nobody runs the loop meanwhile
        const auto start = Clock::now();
        // This thread only polls and does not run the loop, so the cancel flag is what ends the
        // worker's wait.
        while (result.load() < 0 && MsSince(start) < 10000)
            SleepMs(1);
        EXPECT_EQ(result.load(), 0);
        EXPECT_LT(late.MsSinceCancel(), kPromptMs);
    }
    worker.join();
    // The loop is run afterwards to prove that the withdrawn call is no longer in the queue.
    loop.Post([&] { loop.Quit(); });
    loop.Run();
    EXPECT_FALSE(ran);  // withdrawn calls never run
}

TEST(MainLoop, ACallAlreadyRunningIsWaitedForDespiteTheCancel) {
    MainLoop loop;
    std::atomic<int32_t> cancel{0};
    std::atomic<bool> started{false};
    std::atomic<int> result{-1};
    std::thread worker([&] {
        result = loop.PostAndWait(
                     [&] {
                         started = true;
                         SleepMs(80);
                     },
                     &cancel)
                     ? 1
                     : 0;
        loop.Quit();
    });
    std::thread canceller([&] {
        // Waiting for the start puts the cancel inside the call's 80 ms sleep, when it is too late
        // to withdraw it.
        while (!started)
            SleepMs(1);
        cancel = 1;
    });
    loop.Run();
    worker.join();
    canceller.join();
    // The call ran to its end, so the post reports success although the flag was set meanwhile.
    EXPECT_EQ(result.load(), 1);
}

TEST(MainLoop, AThrowingCallFailsItsBlockingPost) {
    MainLoop loop;
    std::atomic<int> result{-1};
    std::thread worker(
        [&] { result = loop.PostAndWait([] { throw std::runtime_error("no"); }) ? 1 : 0; });
    // Nothing calls Quit, so the exception is the only way out: it leaves Run on this thread,
    // while the worker's post returns false.
    EXPECT_THROW(
        {
            for (;;)
                loop.Run();
        },
        std::runtime_error);
    worker.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(MainLoop, PostsRacingAQuitEitherRunOrAreRefused) {
    for (int round = 0; round < 20; ++round) {
        MainLoop loop;
        std::atomic<int> accepted{0};
        int ran = 0;  // loop thread only
        std::vector<std::thread> posters;
        for (int t = 0; t < 4; ++t)
            posters.emplace_back([&, t] {
                for (int i = 0;; ++i) {
                    // The first poster makes every tenth call a blocking one (i = 0, 10, 20), so
                    // both kinds of post race the quit.
                    bool ok = (t == 0 && i % 10 == 0) ? loop.PostAndWait([&] { ++ran; })
                                                      : loop.Post([&] { ++ran; });
                    if (!ok)
                        break;
                    ++accepted;
                }
            });
        std::thread quitter([&] {
            // Varies the moment of the quit from 5 to 9 ms over the rounds.
            SleepMs(5 + round % 5);
            loop.Quit();
        });
        loop.Run();
        for (auto& p : posters)
            p.join();
        quitter.join();
        // Equality covers both directions: an accepted call that never ran would make ran smaller,
        // and a refused call that ran would make it larger.
        EXPECT_EQ(ran, accepted.load());
    }
}

TEST(MainLoop, AForeignLoopDrivesItWithPumpAndTheWakeHandler) {
    MainLoop loop;
    // Being an event, it remembers a wake that arrives during a Pump, so the next wait returns at
    // once.
    Event wake(false, false);
    std::atomic<int> wakes{0};
    loop.SetWakeHandler([&] {
        ++wakes;
        wake.Set();
    });
    // Pump returns the milliseconds until the next timer, or INFINITE without one.
    EXPECT_EQ(loop.Pump(), INFINITE);  // nothing to do, no timers
    std::vector<int> seen;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            loop.Post([&, i] { seen.push_back(i); });
        int answer = 0;
        EXPECT_TRUE(loop.PostAndWait([&] { answer = 1; }));
        EXPECT_EQ(answer, 1);
        loop.Quit();
    });
    // The foreign loop: sleeps until woken or until the next timer, then pumps.
    uint32_t next = INFINITE;
    // Ends when the loop has quit and the last Pump left nothing to do. The worker quits only
    // after its blocking call has returned, so by then its earlier posts have run too.
    while (!loop.HasQuit() || next != INFINITE) {
        // Without a timer the sleep is capped at one second, so HasQuit is looked at again even if
        // no wake comes.
        wake.Wait(nullptr, next == INFINITE ? 1000 : next);
        next = loop.Pump();
    }
    worker.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_GT(wakes.load(), 0);
    // The handler refers to wake and wakes, which are declared after loop and so destroyed before
    // it.
    loop.SetWakeHandler(nullptr);

    MainLoop timed;
    timed.SetTimer(0, 200, [] {});
    const uint32_t wait = timed.Pump();
    EXPECT_GT(wait, 0u);
    EXPECT_LE(wait, 200u);
    int second = 0;
    timed.Post([&] { timed.Post([&] { ++second; }); });
    // The inner call was queued during this Pump, so it is left alone, and the result 0 tells the
    // caller to pump again without sleeping.
    EXPECT_EQ(timed.Pump(), 0u);  // a call posted meanwhile waits for the next round
    EXPECT_EQ(second, 0);
    // Now the inner call runs, and the result is again the time left until the 200 ms timer.
    EXPECT_GT(timed.Pump(), 0u);
    EXPECT_EQ(second, 1);
}

}  // namespace
