// Waits, threads and the program's main thread, in the shapes of Win32: the tick count
// (GetTickCount64), counting semaphores with a maximum (CreateSemaphore, ReleaseSemaphore),
// events (CreateEvent, SetEvent, ResetEvent), waits on them (WaitForSingleObject), and the main
// thread's loop of posted calls and timers (PostMessage, SendMessage, SetTimer, KillTimer,
// PostQuitMessage).
//
// Every wait watches a cancel flag and a time bound. The flag is a `const std::atomic<int32_t>*`
// (null: none; non-zero: cancel), the form the plug-in host uses; nobody needs to signal the
// object for a cancel to be seen: a waiting thread looks at the flag at least every
// kCancelPollMs milliseconds. A flag that is set wins: the wait takes nothing (no count, no
// event) and reports Cancelled. The bound is in milliseconds, INFINITE for none; 0 only tries.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace win {

constexpr uint32_t INFINITE = 0xFFFFFFFF;
// How long a waiting thread may go without looking at its cancel flag.
constexpr uint32_t kCancelPollMs = 10;
// The shortest timer interval (Win32 USER_TIMER_MINIMUM); shorter ones are raised to it.
constexpr uint32_t USER_TIMER_MINIMUM = 10;

// Milliseconds of a monotonic clock (it never goes back and does not follow the wall clock).
uint64_t GetTickCount64();
// The same cut to 32 bits: it wraps after 49.7 days, as Win32's does.
uint32_t GetTickCount();

enum class WaitResult {
    Signalled,  // the object was signalled (a semaphore count or the event was taken)
    Cancelled,  // the cancel flag was set
    TimedOut,   // the bound passed
};

// A counting semaphore with a maximum (CreateSemaphore(initial, maximum)). Safe from any
// thread.
class Semaphore {
  public:
    // A maximum below 1 is taken as 1; the initial count is kept between 0 and the maximum.
    Semaphore(int32_t initialCount, int32_t maximumCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // ReleaseSemaphore: raises the count by `count` and wakes as many waiters. `previousCount`
    // (may be null) gets the count before. A release that would pass the maximum leaves the
    // count at the maximum and returns false (Win32 would refuse it whole); a count below 1
    // changes nothing and returns false. True when the whole count was added.
    bool Release(int32_t count = 1, int32_t* previousCount = nullptr);
    // WaitForSingleObject: takes one count, waiting for one when there is none.
    WaitResult Wait(const std::atomic<int32_t>* cancel, uint32_t timeoutMs = INFINITE);

    int32_t Count() const;
    int32_t Maximum() const { return maximum_; }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int32_t count_;
    const int32_t maximum_;
};

// An event (CreateEvent(manualReset, initialState)). A manual-reset event stays set until
// Reset and releases every waiter; an auto-reset event releases one waiter and is reset by
// that waiter's wait (a Set with nobody waiting stays until the next wait). Safe from any
// thread.
class Event {
  public:
    Event(bool manualReset, bool initialState);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // WaitForSingleObject: returns Signalled when the event is (or becomes) set; an auto-reset
    // event is reset by it.
    WaitResult Wait(const std::atomic<int32_t>* cancel, uint32_t timeoutMs = INFINITE);

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    const bool manualReset_;
    bool set_;
};

// The main thread's loop: the design's message loop with SetTimer timers. The main thread runs
// it (Run, or Pump from a foreign loop such as the window toolkit's); any thread posts calls
// to it and sets timers; a worker can post a call and wait until it has run on the main
// thread. Posted calls run one at a time on the loop's thread, in posting order, before any
// timer that is due; a timer runs on the loop's thread every `elapse` milliseconds while
// nothing posted is waiting (a late timer fires once, not once per missed interval).
//
// Quit (PostQuitMessage) ends the loop: from then on nothing more is taken (Post and
// PostAndWait return false at once) and timers no longer fire; the calls already posted
// still run, in order, and then Run returns. Calls must not throw; one that does leaves Run
// or Pump with its exception, its blocking post reporting failure.
//
// The loop's thread is the one that runs it (before it first runs: the one that made it).
class MainLoop {
  public:
    MainLoop();
    // Destroying the loop drops the calls not yet run; their blocking posts return false.
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Runs posted calls and timers until Quit, and returns the code given to Quit. Returns at
    // once when the loop has already ended.
    int Run();
    // Runs the calls posted so far and the timers that are due, without waiting, and returns
    // the milliseconds until the next timer is due (0: there is more to run; INFINITE: none).
    // For a foreign loop that drives this one (see SetWakeHandler).
    uint32_t Pump();

    // PostMessage: queues `call` for the loop's thread. False (and `call` is dropped) when the
    // loop has quit or `call` is empty.
    bool Post(std::function<void()> call);
    // A blocking post (SendMessage from a worker): queues `call` and waits until it has run on
    // the loop's thread; true when it ran. False, and the call never runs, when the loop has
    // quit, is destroyed before the call's turn, or `cancel` is set while the call waits for
    // its turn (a call already running is waited for). On the loop's own thread the call runs
    // at once, ahead of the queue.
    bool PostAndWait(std::function<void()> call, const std::atomic<int32_t>* cancel = nullptr);

    // SetTimer: calls `onTimer` on the loop's thread every `elapseMs` (at least
    // USER_TIMER_MINIMUM) from now on. `id` 0 makes a new timer and returns its id; another id
    // makes or replaces the timer of that id and returns it. 0 when `onTimer` is empty.
    uint32_t SetTimer(uint32_t id, uint32_t elapseMs, std::function<void()> onTimer);
    // False when there is no timer `id`. A timer killed from another thread may still be in
    // its last call.
    bool KillTimer(uint32_t id);

    // PostQuitMessage: from any thread; the first code given is the one Run returns.
    void Quit(int exitCode = 0);
    bool HasQuit() const;
    // True on the loop's thread.
    bool IsLoopThread() const;

    // For a foreign loop: `wake` is called (on the posting thread, without locks held) when
    // something was posted, a timer set or the loop told to quit, so that the foreign loop
    // calls Pump soon. An empty handler removes it; a post already under way may still call
    // the old one.
    void SetWakeHandler(std::function<void()> wake);

    struct State;

  private:
    std::shared_ptr<State> s_;
};

}  // namespace win
