/*
 * Keeps one control block per thread in a process-wide registry and builds starting, suspending,
 * interrupting, joining, mail and blocking waits on it. Resume, Suspend and Interrupt look the
 * block up by id, set flags under its mutex and wake the waiters; the target acts on a flag itself
 * when it next reaches PassGate or WaitFor. A blocked thread registers the cell it waits on, so
 * that Suspend and Interrupt can wake it there. A spawned thread must be resumed or interrupted
 * before it can end, and its block stays registered until Join reaps it.
 */
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"

namespace platform {

namespace {

// The start gate, the suspend gate, joins, mail and sleeps share this one inherited condition,
// each with its own predicate. Changes are therefore announced with notify_all: notify_one could
// wake a waiter whose predicate did not change and leave the right one asleep.
struct ThreadControl : public WaitCell {
    thread_id id = -1;
    std::string name;
    std::atomic<int> priority{0};
    // This flag and `interrupted` are set under `mutex`, so a waiter cannot miss the change, but
    // are atomic because PassGate and WaitFor also read them without that lock.
    std::atomic<bool> suspended{false};
    std::atomic<bool> interrupted{false};
    std::atomic<int> state{int(ThreadState::Running)};
    bool started = false;   // the thread recorded its id (under mutex)
    bool released = false;  // resumed for the first time (under mutex)
    bool finished = false;  // body returned (under mutex)
    bool parked = false;    // waiting at the suspend gate (under mutex)
    bool spawned = false;   // made by Spawn (reaped by Join)
    std::thread thread;     // only for spawned threads
    // Separate from `mutex` because a waiter calls SetCurrentWaker while holding its cell's mutex,
    // and for mail and sleeps that cell is this very block.
    std::mutex wakerMutex;
    std::weak_ptr<Wakeable> waker;
    std::deque<ThreadLetter> mail;  // under mutex
};

// The registry lives for the whole process (threads may outlive main).
struct Registry {
    std::mutex mutex;
    std::unordered_map<thread_id, std::shared_ptr<ThreadControl>> threads;
};

Registry &TheRegistry()
{
    static Registry *registry = new Registry;
    return *registry;
}

// Returns a shared owner, so the block outlives the registry lock even if its entry is erased
// meanwhile. Null for an unknown id.
std::shared_ptr<ThreadControl> Find(thread_id id)
{
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.threads.find(id);
    return it == r.threads.end() ? nullptr : it->second;
}

struct CurrentHolder {
    std::shared_ptr<ThreadControl> control;
    ~CurrentHolder()
    {
        // A thread not made by Spawn leaves the registry when it ends.
        if (control && !control->spawned) {
            Registry &r = TheRegistry();
            std::lock_guard<std::mutex> g(r.mutex);
            // Erased only if the entry still holds this very block; another block filed under the
            // same id is left alone.
            auto it = r.threads.find(control->id);
            if (it != r.threads.end() && it->second == control)
                r.threads.erase(it);
        }
    }
};
thread_local CurrentHolder tCurrent;

// Adopts a thread that Spawn did not make on its first call here: it gets a block under its kernel
// thread id and kernel name. Later calls find the thread-local pointer and take no lock.
ThreadControl &Current()
{
    if (!tCurrent.control) {
        auto c = std::make_shared<ThreadControl>();
        c->id = thread_id(syscall(SYS_gettid));
        // An adopted thread is already running, so it counts as past the start gate; otherwise
        // WaitParked would take it for one still held there.
        c->started = c->released = true;
        char buf[16] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        c->name = buf;
        tCurrent.control = c;
        Registry &r = TheRegistry();
        std::lock_guard<std::mutex> g(r.mutex);
        r.threads[c->id] = c;
    }
    return *tCurrent.control;
}

}  // namespace

thread_id CurrentThreadId() { return Current().id; }

// The new thread publishes its id, then waits at the start gate. The block is registered only
// after that, and Resume needs the registry to find it, so the body cannot run before its id is
// known to the other calls.
thread_id Spawn(const std::string &name, int priority, std::function<void()> body)
{
    auto c = std::make_shared<ThreadControl>();
    c->name = name;
    c->priority = priority;
    c->spawned = true;
    try {
        c->thread = std::thread([c, body = std::move(body)]() {
            tCurrent.control = c;
            // Linux takes at most 16 bytes including the terminating zero and rejects a longer
            // name outright, hence the cut to 15.
            std::string kernelName = c->name.substr(0, 15);
            pthread_setname_np(pthread_self(), kernelName.c_str());
            {
                std::unique_lock<std::mutex> lock(c->mutex);
                c->id = thread_id(syscall(SYS_gettid));
                c->started = true;
                c->cond.notify_all();
                c->state = int(ThreadState::Suspended);
                // An interrupt opens the start gate too. The body is then skipped but `finished`
                // is still set, so a thread that was never resumed can be joined.
                c->cond.wait(lock, [&] { return c->released || c->interrupted.load(); });
                c->state = int(ThreadState::Running);
            }
            if (!c->interrupted)
                body();
            std::lock_guard<std::mutex> g(c->mutex);
            c->finished = true;
            c->cond.notify_all();
        });
    } catch (const std::system_error &) {
        return B_NO_MORE_THREADS;
    }
    std::unique_lock<std::mutex> lock(c->mutex);
    // The id is the registry key and only the new thread can ask the kernel for it, so the spawner
    // waits until it is recorded.
    c->cond.wait(lock, [&] { return c->started; });
    thread_id id = c->id;
    lock.unlock();
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.threads[id] = c;
    return id;
}

// Opens both the start gate and the suspend gate. An earlier interrupt stays in force, as nothing
// clears that flag.
status_t Resume(thread_id id)
{
    auto c = Find(id);
    if (!c)
        return B_BAD_THREAD_ID;
    std::lock_guard<std::mutex> g(c->mutex);
    c->released = true;
    c->suspended = false;
    c->cond.notify_all();
    return B_OK;
}

status_t Suspend(thread_id id)
{
    auto c = Find(id);
    if (!c)
        return B_BAD_THREAD_ID;
    {
        std::lock_guard<std::mutex> g(c->mutex);
        c->suspended = true;
        c->cond.notify_all();
    }
    // A thread blocked in a runtime wait re-checks and parks at the gate
    // there, rather than only at its next wait.
    std::shared_ptr<Wakeable> w;
    {
        // Only the pointer is fetched under wakerMutex. WakeAll takes the cell's mutex, which a
        // waiter already holds when it takes wakerMutex in SetCurrentWaker; calling it with
        // wakerMutex held could deadlock the two.
        std::lock_guard<std::mutex> g(c->wakerMutex);
        w = c->waker.lock();
    }
    if (w)
        w->WakeAll();
    return B_OK;
}

status_t WaitParked(thread_id id, int64_t timeoutUs)
{
    auto c = Find(id);
    if (!c)
        return B_BAD_THREAD_ID;
    std::unique_lock<std::mutex> lock(c->mutex);
    // Each of these changes is made under the block's mutex and followed by notify_all, which is
    // what makes this wait end.
    auto stopped = [&] { return !c->suspended.load() || !c->released || c->finished || c->parked; };
    if (timeoutUs == kWaitForever) {
        c->cond.wait(lock, stopped);
        return B_OK;
    }
    return c->cond.wait_for(lock, std::chrono::microseconds(timeoutUs), stopped) ? B_OK : B_TIMED_OUT;
}

// Sets the flag for good, then wakes the target in both places it may block: the gates, through
// its own condition, and a runtime wait, through the registered waker.
status_t Interrupt(thread_id id)
{
    auto c = Find(id);
    if (!c)
        return B_BAD_THREAD_ID;
    {
        std::lock_guard<std::mutex> g(c->mutex);
        c->interrupted = true;
        c->cond.notify_all();
    }
    std::shared_ptr<Wakeable> w;
    {
        std::lock_guard<std::mutex> g(c->wakerMutex);
        w = c->waker.lock();
    }
    if (w)
        w->WakeAll();
    return B_OK;
}

// Works only for threads made by Spawn, since adopted ones have no std::thread to join. After a
// timeout the block and its entry are untouched, so Join can be called again; after B_OK the id is
// unknown.
status_t Join(thread_id id, int64_t timeoutUs)
{
    auto c = Find(id);
    if (!c || !c->thread.joinable())
        return B_BAD_THREAD_ID;
    // A thread waiting for its own `finished` flag would never return.
    if (c->thread.get_id() == std::this_thread::get_id())
        return B_NOT_ALLOWED;
    {
        std::unique_lock<std::mutex> lock(c->mutex);
        auto done = [&] { return c->finished; };
        if (timeoutUs == kWaitForever)
            c->cond.wait(lock, done);
        else if (!c->cond.wait_for(lock, std::chrono::microseconds(timeoutUs), done))
            return B_TIMED_OUT;
    }
    // The block's mutex is released by now. The thread sets `finished` while holding it and still
    // has to unlock and return, which this join waits for.
    c->thread.join();
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.threads.erase(id);
    return B_OK;
}

bool IsInterrupted() { return Current().interrupted; }

bool IsSuspended(thread_id id)
{
    auto c = Find(id);
    return c && c->suspended;
}

bool Exists(thread_id id)
{
    auto c = Find(id);
    if (!c)
        return false;
    std::lock_guard<std::mutex> g(c->mutex);
    return !c->finished;
}

status_t SetPriority(thread_id id, int priority)
{
    auto c = Find(id);
    if (!c)
        return B_BAD_THREAD_ID;
    // Priorities are recorded; real-time scheduling is not applied.
    c->priority = priority;
    return B_OK;
}

// The id goes straight to the kernel, not through the registry, and the priority recorded by
// SetPriority is left as it is.
status_t SetRealTime(thread_id id, int level)
{
    if (level < sched_get_priority_min(SCHED_FIFO) || level > sched_get_priority_max(SCHED_FIFO))
        return B_BAD_VALUE;
    sched_param param{};
    param.sched_priority = level;
    if (sched_setscheduler(id, SCHED_FIFO, &param) == 0)
        return B_OK;
    return errno == EPERM ? B_NOT_ALLOWED : errno == ESRCH ? B_BAD_THREAD_ID : B_ERROR;
}

status_t LockMemory()
{
    bool unlimited = geteuid() == 0;
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY)
        unlimited = true;
    // The right to lock memory (capability 14) in the effective set.
    std::ifstream status("/proc/self/status");
    // The mask is hexadecimal and follows the seven characters of "CapEff:"; strtoull skips the
    // tab between. For example 0000000000004000 shifted right by 14 gives 1, so the right is held.
    for (std::string line; !unlimited && std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0)
            unlimited = (std::strtoull(line.c_str() + 7, nullptr, 16) >> 14) & 1;
    if (!unlimited)
        return B_NOT_ALLOWED;
    // Pages are locked as they are first touched, not all at once: every
    // thread's stack is not brought in whole.
    return mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0 ? B_OK : B_ERROR;
}

int RealTimeLevelOf(thread_id id)
{
    sched_param param{};
    // For an id that does not live sched_getscheduler returns -1, which is not SCHED_FIFO, so the
    // answer is 0 as well.
    if (sched_getscheduler(id) != SCHED_FIFO || sched_getparam(id, &param) != 0)
        return 0;
    return param.sched_priority;
}

status_t GetThreadInfo(thread_id id, ThreadInfo *info)
{
    auto c = Find(id);
    if (!c)
        return B_BAD_THREAD_ID;
    std::lock_guard<std::mutex> g(c->mutex);
    if (c->finished)
        return B_BAD_THREAD_ID;
    info->id = c->id;
    info->name = c->name;
    info->priority = c->priority;
    // A suspend request is reported at once, even while the thread is still running towards its
    // gate; WaitParked tells when it has stopped.
    info->state = c->suspended ? ThreadState::Suspended : ThreadState(c->state.load());
    return B_OK;
}

void NameCurrentThread(const std::string &name)
{
    ThreadControl &c = Current();
    // The owner may read its name unlocked, but FindThread and GetThreadInfo read it from other
    // threads under this mutex.
    std::lock_guard<std::mutex> g(c.mutex);
    c.name = name;
}

thread_id FindThread(const std::string &name)
{
    // The blocks are copied out first, so the registry lock is not held while each block's own
    // mutex is taken.
    std::vector<std::shared_ptr<ThreadControl>> all;
    {
        Registry &r = TheRegistry();
        std::lock_guard<std::mutex> g(r.mutex);
        for (const auto &entry : r.threads)
            all.push_back(entry.second);
    }
    thread_id found = B_NAME_NOT_FOUND;
    for (const auto &c : all) {
        std::lock_guard<std::mutex> g(c->mutex);
        // Among equal names the lowest id wins, whatever the map's order: 4120 and 4107 give 4107.
        // The `found < 0` test relies on B_NAME_NOT_FOUND being negative.
        if (!c->finished && c->name == name && (found < 0 || c->id < found))
            found = c->id;
    }
    return found;
}

status_t SendData(thread_id target, int32_t code, const void *data, size_t size)
{
    if (size > kThreadMailDataLimit || (size > 0 && !data))
        return B_BAD_VALUE;
    auto c = Find(target);
    if (!c)
        return B_BAD_THREAD_ID;
    ThreadLetter letter;
    // Built before the target's mutex is taken, because the sender's first call here may register
    // it, and so that the data is copied outside the lock.
    letter.sender = CurrentThreadId();
    letter.code = code;
    if (size > 0)
        letter.data.assign(static_cast<const char *>(data), size);
    {
        std::lock_guard<std::mutex> g(c->mutex);
        // Checked under the mutex that guards `finished`, so no letter is queued to a thread whose
        // body has returned.
        if (c->finished)
            return B_BAD_THREAD_ID;
        if (c->mail.size() >= kThreadMailLimit)
            return B_WOULD_BLOCK;
        c->mail.push_back(std::move(letter));
    }
    c->cond.notify_all();
    return B_OK;
}

status_t ReceiveData(ThreadLetter *letter, int64_t timeoutUs)
{
    // Makes sure the thread has a block; without this call tCurrent.control could be null on the
    // next line.
    Current();
    std::shared_ptr<ThreadControl> c = tCurrent.control;
    std::unique_lock<std::mutex> lock(c->mutex);
    const status_t s = WaitOrPoll(
        c, lock, timeoutUs, [&] { return !c->mail.empty(); }, ThreadState::Receiving);
    if (s != B_OK)
        return s;
    // A null `letter` discards the oldest letter. Only the owning thread removes mail, so the one
    // `ready` saw is still at the front.
    if (letter)
        *letter = std::move(c->mail.front());
    c->mail.pop_front();
    return B_OK;
}

bool HasData()
{
    ThreadControl &c = Current();
    std::lock_guard<std::mutex> g(c.mutex);
    return !c.mail.empty();
}

// The caller must not hold its own block's mutex, which is locked here to park. An interrupt opens
// the gate even though `suspended` stays set, so a suspended thread can still unwind and be
// joined.
status_t PassGate()
{
    ThreadControl &c = Current();
    if (!c.suspended.load() || c.interrupted.load())
        return c.interrupted ? B_INTERRUPTED : B_OK;
    std::unique_lock<std::mutex> lock(c.mutex);
    int old = c.state;
    c.state = int(ThreadState::Suspended);
    c.parked = true;
    // WaitParked may be waiting for this.
    c.cond.notify_all();
    c.cond.wait(lock, [&] { return !c.suspended.load() || c.interrupted.load(); });
    c.parked = false;
    c.state = old;
    return c.interrupted ? B_INTERRUPTED : B_OK;
}

void SetCurrentWaker(const std::shared_ptr<Wakeable> &waker, ThreadState state)
{
    ThreadControl &c = Current();
    std::lock_guard<std::mutex> g(c.wakerMutex);
    // Kept as a weak pointer: the registration does not keep the cell alive, and a waker that is
    // gone is skipped.
    c.waker = waker;
    c.state = int(waker ? state : ThreadState::Running);
}

// `lock` is held on entry and on every return, but is let go while parked or waiting, so the
// caller must not assume that its guarded data stayed the same. A condition that is already true
// wins over an interrupt, unless the thread had to pass the gate first.
status_t WaitFor(const std::shared_ptr<WaitCell> &cell, std::unique_lock<std::mutex> &lock, int64_t deadlineUs,
                 const std::function<bool()> &ready, ThreadState state)
{
    ThreadControl &c = Current();
    if (c.suspended.load()) {
        // The cell may be the thread's own block, whose mutex PassGate locks, and other users of
        // the cell must not be held up while this thread is parked.
        lock.unlock();
        status_t s = PassGate();
        lock.lock();
        if (s != B_OK)
            return s;
    }
    if (ready())
        return B_OK;
    if (c.interrupted)
        return B_INTERRUPTED;
    // Registered before the flags are checked again in the loop. A request made earlier is seen by
    // that check; a later one finds the waker, and its WakeAll needs the cell's mutex, which is
    // free only once this thread waits.
    SetCurrentWaker(cell, state);
    status_t result = B_OK;
    for (;;) {
        if (ready()) {
            result = B_OK;
            break;
        }
        if (c.interrupted) {
            result = B_INTERRUPTED;
            break;
        }
        if (c.suspended.load()) {
            // Suspended while waiting: park at the gate, then wait on.
            SetCurrentWaker(nullptr, ThreadState::Running);
            lock.unlock();
            // The deadline is absolute, so time spent parked counts. With a deadline of 5 s and a
            // resume at 6 s, the loop tests `ready` once more and then times out.
            status_t gate = PassGate();
            lock.lock();
            if (gate != B_OK)
                return gate;
            SetCurrentWaker(cell, state);
            continue;
        }
        if (deadlineUs == kWaitForever) {
            cell->cond.wait(lock);
        } else {
            int64_t now = MonotonicMicros();
            if (now >= deadlineUs) {
                result = B_TIMED_OUT;
                break;
            }
            // Waits for what is left only; a wake-up without cause goes round the loop and
            // computes the rest anew.
            cell->cond.wait_for(lock, std::chrono::microseconds(deadlineUs - now));
        }
    }
    SetCurrentWaker(nullptr, ThreadState::Running);
    return result;
}

status_t WaitOrPoll(const std::shared_ptr<WaitCell> &cell, std::unique_lock<std::mutex> &lock, int64_t timeoutUs,
                    const std::function<bool()> &ready, ThreadState state)
{
    if (timeoutUs <= 0 && timeoutUs != kWaitForever) {
        if (Current().suspended.load()) {
            lock.unlock();
            status_t gate = PassGate();
            lock.lock();
            if (gate != B_OK)
                return gate;
        }
        return ready() ? B_OK : B_WOULD_BLOCK;
    }
    // Turned into an absolute deadline once, so repeated wake-ups do not stretch the wait: 250000
    // µs asked for at 1000000 gives 1250000.
    int64_t deadline = timeoutUs == kWaitForever ? kWaitForever : MonotonicMicros() + timeoutUs;
    return WaitFor(cell, lock, deadline, ready, state);
}

status_t SleepUntil(int64_t deadlineUs)
{
    ThreadControl &c = Current();
    // The thread's own control block doubles as the cell it sleeps on, so an
    // interrupt wakes it.
    std::shared_ptr<WaitCell> self = tCurrent.control;
    std::unique_lock<std::mutex> lock(self->mutex);
    // The condition is never true, so the wait ends by deadline, the normal end and reported as
    // B_OK, or by interrupt. A deadline already past returns B_OK without sleeping.
    status_t s = WaitFor(
        self, lock, deadlineUs, [] { return false; }, ThreadState::Asleep);
    (void)c;  // taken for its side: a thread the runtime did not start gets its control
    return s == B_TIMED_OUT ? B_OK : s;
}

}  // namespace platform

namespace platform {
// The reference points into the thread's control block: it is good while the calling thread lives,
// and a later NameCurrentThread changes the text behind it.
const std::string &CurrentThreadName()
{
    // The name is written before the thread runs (Spawn) or by the thread
    // itself (NameCurrentThread), so the owning thread may read it unlocked.
    return Current().name;
}
}  // namespace platform
