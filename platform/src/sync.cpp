/*
 * Blocks threads on semaphores and events with timeout and cancellation, and runs posted calls and
 * timers on a loop thread. Semaphore and Event both wait through WaitOn, which tests and takes the
 * object under its own mutex. In MainLoop, posts, new timers and Quit alter the shared State and
 * go through Changed, which wakes Run and calls the wake handler; Pump then runs queued calls
 * before due timers. Callbacks run without the mutex, so they may use the loop themselves. After
 * Quit new posts are refused, but calls already queued still run before the loop ends.
 */
#include "platform/sync.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace win {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

bool Cancelled(const std::atomic<int32_t>* cancel) {
    return cancel && cancel->load(std::memory_order_acquire) != 0;
}

// The wait of every object: `take` (called with the lock held) takes the object when it is
// signalled. The cancel flag is looked at before each try and at least every kCancelPollMs.
template <class Take>
WaitResult WaitOn(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                  const std::atomic<int32_t>* cancel, uint32_t timeoutMs, Take take) {
    const bool bounded = timeoutMs != INFINITE;
    const Clock::time_point deadline = Clock::now() + Ms(bounded ? timeoutMs : 0);
    for (;;) {
        // Cancellation wins over a signalled object. The try comes before the deadline check, so a
        // timeout of 0 still makes one attempt.
        if (Cancelled(cancel))
            return WaitResult::Cancelled;
        if (take())
            return WaitResult::Signalled;
        if (!bounded && !cancel) {
            // A spurious wake does no harm, since the loop tries to take the object again.
            changed.wait(lock);
            continue;
        }
        Clock::duration slice = Ms(kCancelPollMs);
        if (bounded) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline)
                return WaitResult::TimedOut;
            // Without a cancel flag the whole remaining time is slept at once. With one, sleep is
            // cut to the poll interval, because setting the flag notifies nobody: 120 ms left and
            // a 50 ms poll would give slices of 50, 50 and 20.
            if (!cancel || deadline - now < slice)
                slice = deadline - now;
        }
        changed.wait_for(lock, slice);
    }
}

}  // namespace

// Steady clock, so setting the system time does not move it; only differences between two readings
// are meaningful.
uint64_t GetTickCount64() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<Ms>(Clock::now().time_since_epoch()).count());
}

// Wraps to 0 after 2^32 ms, about 49.7 days. Unsigned subtraction of two readings stays right
// across one wrap.
uint32_t GetTickCount() {
    return static_cast<uint32_t>(GetTickCount64());
}

// ---- Semaphore ----

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
    : count_(0), maximum_(std::max<int32_t>(maximumCount, 1)) {
    // The maximum is already at least 1 here, which gives clamp a valid range: (5, 3) starts at 3,
    // and (-1, 0) starts at 0 with maximum 1.
    count_ = std::clamp<int32_t>(initialCount, 0, maximum_);
}

// An overfull release fills the semaphore and returns false: with count 3 and maximum 5, releasing
// 4 leaves 5. A count below 1 changes nothing, though previousCount is still written.
bool Semaphore::Release(int32_t count, int32_t* previousCount) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (previousCount)
        *previousCount = count_;
    if (count < 1)
        return false;
    const int64_t wanted = int64_t{count_} + count;  // no int32 overflow
    const bool fits = wanted <= maximum_;
    count_ = fits ? static_cast<int32_t>(wanted) : maximum_;
    if (count == 1)
        changed_.notify_one();
    else
        changed_.notify_all();
    return fits;
}

WaitResult Semaphore::Wait(const std::atomic<int32_t>* cancel, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return WaitOn(lock, changed_, cancel, timeoutMs, [this] {
        if (count_ == 0)
            return false;
        --count_;
        return true;
    });
}

int32_t Semaphore::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

// ---- Event ----

Event::Event(bool manualReset, bool initialState) : manualReset_(manualReset), set_(initialState) {}

// An auto-reset event is a flag, not a counter: two calls before any wait let one waiter through.
// A manual-reset event stays set until Reset.
void Event::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    if (manualReset_)
        changed_.notify_all();
    else
        changed_.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

WaitResult Event::Wait(const std::atomic<int32_t>* cancel, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return WaitOn(lock, changed_, cancel, timeoutMs, [this] {
        if (!set_)
            return false;
        // Cleared under the same lock as the test, so a single waiter consumes each auto-reset
        // signal.
        if (!manualReset_)
            set_ = false;
        return true;
    });
}

// ---- MainLoop ----

namespace {

// The fate of a blocking post.
struct Ticket {
    // Pump moves a ticket from kQueued to kRunning, then to kRan, or to kFailed if the call
    // throws. Withdrawal or destruction of the loop takes a queued one straight to kFailed.
    // Changed under State's mutex.
    enum { kQueued, kRunning, kRan, kFailed } state = kQueued;
};

struct Entry {
    std::function<void()> call;
    std::shared_ptr<Ticket> ticket;  // null for a plain post
};

struct Timer {
    uint32_t elapseMs;
    Clock::time_point due;
    // Shared, so that Pump can hold the function while it runs even if it kills or replaces its
    // own timer.
    std::shared_ptr<const std::function<void()>> call;
};

constexpr uint32_t kFirstOwnTimerId = 0x10000;

}  // namespace

// Held by shared pointer so that a blocked poster can outlive the MainLoop. The mutex guards all
// the fields.
struct MainLoop::State {
    std::mutex mutex;
    std::condition_variable wake;      // the loop waits here for posts, timers and quit
    std::condition_variable answered;  // blocking posts wait here for their call
    std::deque<Entry> queue;
    std::map<uint32_t, Timer> timers;
    uint32_t nextTimerId = kFirstOwnTimerId;
    uint64_t version = 0;  // counts every change the waiting loop must look at
    bool quit = false;
    bool ended = false;  // quit and drained, or destroyed
    int exitCode = 0;
    std::thread::id owner = std::this_thread::get_id();
    std::shared_ptr<const std::function<void()>> wakeHandler;

    // Caller holds the lock. Milliseconds until something is to run: 0 now, INFINITE never.
    uint32_t NextWaitLocked(Clock::time_point now) const {
        // After Quit this stays 0 until Pump has marked the loop ended, so Run goes round once
        // more instead of sleeping.
        if (!queue.empty() || (quit && !ended))
            return 0;
        if (quit || timers.empty())
            return INFINITE;
        Clock::time_point first = Clock::time_point::max();
        for (const auto& t : timers)
            first = std::min(first, t.second.due);
        if (first <= now)
            return 0;
        // Rounded up, so that a loop woken at the time finds the timer due.
        auto ms = std::chrono::ceil<Ms>(first - now).count();
        // Capped one below INFINITE, so a very long wait is not read as "never".
        return static_cast<uint32_t>(std::min<int64_t>(ms, INFINITE - 1));
    }

    // Caller holds the lock; the lock is released while the handler runs.
    void Changed(std::unique_lock<std::mutex>& lock) {
        ++version;
        wake.notify_all();
        // The copy keeps the handler alive if SetWakeHandler replaces it before or during the
        // call.
        auto handler = wakeHandler;
        lock.unlock();
        if (handler)
            (*handler)();
    }
};

MainLoop::MainLoop() : s_(std::make_shared<State>()) {}

MainLoop::~MainLoop() {
    std::deque<Entry> dropped;
    std::map<uint32_t, Timer> timers;
    {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->quit = true;
        s_->ended = true;
        dropped.swap(s_->queue);
        timers.swap(s_->timers);
        for (auto& e : dropped)
            if (e.ticket)
                e.ticket->state = Ticket::kFailed;
        ++s_->version;
        s_->answered.notify_all();
        s_->wake.notify_all();
    }
    // The dropped calls are destroyed here, without the lock.
}

uint32_t MainLoop::Pump() {
    State& s = *s_;
    size_t budget;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The latest thread to pump becomes the owner; until then it is the constructing thread.
        s.owner = std::this_thread::get_id();
        if (s.ended)
            return INFINITE;
        budget = s.queue.size();
    }
    // The calls posted so far; those they post wait for the next round.
    for (; budget > 0; --budget) {
        Entry e;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            // A call may itself have pumped the loop and used up part of the budget.
            if (s.queue.empty())
                break;
            e = std::move(s.queue.front());
            s.queue.pop_front();
            if (e.ticket)
                e.ticket->state = Ticket::kRunning;
        }
        try {
            e.call();
        } catch (...) {
            // The poster must be answered before the exception leaves Pump, or it would wait for
            // ever.
            if (e.ticket) {
                std::lock_guard<std::mutex> lock(s.mutex);
                e.ticket->state = Ticket::kFailed;
                s.answered.notify_all();
            }
            throw;
        }
        if (e.ticket) {
            std::lock_guard<std::mutex> lock(s.mutex);
            e.ticket->state = Ticket::kRan;
            s.answered.notify_all();
        }
    }
    // The timers that are due, earliest first, each once, while nothing posted waits.
    std::vector<std::pair<Clock::time_point, uint32_t>> due;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const Clock::time_point now = Clock::now();
        if (!s.quit && s.queue.empty())
            for (const auto& t : s.timers)
                if (t.second.due <= now)
                    due.emplace_back(t.second.due, t.first);
    }
    std::sort(due.begin(), due.end());
    for (const auto& d : due) {
        std::shared_ptr<const std::function<void()>> call;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.quit)
                break;
            auto it = s.timers.find(d.second);
            const Clock::time_point now = Clock::now();
            if (it == s.timers.end() || it->second.due > now)
                continue;  // killed or set anew meanwhile
            Timer& t = it->second;
            t.due += Ms(t.elapseMs);
            // Keeps the rhythm if slightly late, but does not replay missed ticks. With a period
            // of 100 due at 1000, running at 1030 sets 1100; running at 1250 sets 1350.
            if (t.due <= now)
                t.due = now + Ms(t.elapseMs);
            call = t.call;
        }
        (*call)();
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.quit && s.queue.empty())
        s.ended = true;  // nothing more is taken, so nothing can be left waiting
    if (s.ended)
        return INFINITE;
    return s.NextWaitLocked(Clock::now());
}

int MainLoop::Run() {
    State& s = *s_;
    for (;;) {
        Pump();
        std::unique_lock<std::mutex> lock(s.mutex);
        if (s.ended)
            return s.exitCode;
        const uint32_t ms = s.NextWaitLocked(Clock::now());
        if (ms == 0)
            continue;
        // Read under the same lock as the wait time, so a change made before the sleep begins is
        // noticed by the predicate and not lost.
        const uint64_t seen = s.version;
        auto changed = [&] { return s.version != seen; };
        if (ms == INFINITE)
            s.wake.wait(lock, changed);
        else
            s.wake.wait_for(lock, Ms(ms), changed);
    }
}

bool MainLoop::Post(std::function<void()> call) {
    if (!call)
        return false;
    std::unique_lock<std::mutex> lock(s_->mutex);
    if (s_->quit)
        return false;
    s_->queue.push_back(Entry{std::move(call), nullptr});
    s_->Changed(lock);
    return true;
}

bool MainLoop::PostAndWait(std::function<void()> call, const std::atomic<int32_t>* cancel) {
    if (!call)
        return false;
    std::shared_ptr<State> keep = s_;  // the state outlives a loop destroyed while we wait
    State& s = *keep;
    auto ticket = std::make_shared<Ticket>();
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (s.quit)
            return false;
        // The loop thread runs the call directly, since waiting for itself would deadlock. An
        // exception then reaches the caller instead of becoming false.
        if (s.owner == std::this_thread::get_id()) {
            lock.unlock();
            call();
            return true;
        }
        s.queue.push_back(Entry{std::move(call), ticket});
        s.Changed(lock);
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        if (ticket->state == Ticket::kRan)
            return true;
        if (ticket->state == Ticket::kFailed)
            return false;
        // Only a call still queued can be withdrawn. Once it is running, the poster waits for its
        // end even when cancelled, so data the call borrows from the poster's stack stays valid.
        if (ticket->state == Ticket::kQueued && Cancelled(cancel)) {
            // Withdrawn: take it out of the queue; it is destroyed without the lock.
            auto it = std::find_if(s.queue.begin(), s.queue.end(),
                                   [&](const Entry& e) { return e.ticket == ticket; });
            Entry withdrawn;
            if (it != s.queue.end()) {
                withdrawn = std::move(*it);
                s.queue.erase(it);
            }
            ticket->state = Ticket::kFailed;
            lock.unlock();
            return false;
        }
        if (cancel)
            s.answered.wait_for(lock, Ms(kCancelPollMs));
        else
            s.answered.wait(lock);
    }
}

uint32_t MainLoop::SetTimer(uint32_t id, uint32_t elapseMs, std::function<void()> onTimer) {
    if (!onTimer)
        return 0;
    elapseMs = std::max(elapseMs, USER_TIMER_MINIMUM);
    std::unique_lock<std::mutex> lock(s_->mutex);
    // Id 0 asks for a fresh id, skipping 0 after a wrap and ids in use. Any other id replaces the
    // timer that has it and restarts its period.
    if (id == 0) {
        while (s_->nextTimerId == 0 || s_->timers.count(s_->nextTimerId))
            ++s_->nextTimerId;
        id = s_->nextTimerId++;
    }
    s_->timers[id] = Timer{elapseMs, Clock::now() + Ms(elapseMs),
                           std::make_shared<const std::function<void()>>(std::move(onTimer))};
    s_->Changed(lock);
    return id;
}

bool MainLoop::KillTimer(uint32_t id) {
    std::shared_ptr<const std::function<void()>> call;  // destroyed without the lock
    std::unique_lock<std::mutex> lock(s_->mutex);
    auto it = s_->timers.find(id);
    if (it == s_->timers.end())
        return false;
    call = std::move(it->second.call);
    s_->timers.erase(it);
    // No notify is needed: a sleeping loop at worst wakes at the old time and finds nothing due.
    ++s_->version;
    lock.unlock();
    return true;
}

void MainLoop::Quit(int exitCode) {
    std::unique_lock<std::mutex> lock(s_->mutex);
    // The first exit code stands; later calls are ignored.
    if (s_->quit)
        return;
    s_->quit = true;
    s_->exitCode = exitCode;
    s_->Changed(lock);
}

bool MainLoop::HasQuit() const {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->quit;
}

bool MainLoop::IsLoopThread() const {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->owner == std::this_thread::get_id();
}

void MainLoop::SetWakeHandler(std::function<void()> wake) {
    auto handler = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
    std::lock_guard<std::mutex> lock(s_->mutex);
    // The old handler leaves in the local, which is declared before the lock and so destroyed
    // after it is released.
    s_->wakeHandler.swap(handler);
}

}  // namespace win
