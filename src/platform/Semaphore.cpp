#include "platform/Semaphore.h"

#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "platform/Clock.h"

namespace platform {

namespace {

struct Sem : public WaitCell {
    std::string name;
    int32_t count = 0;
    bool deleted = false;
    thread_id latestHolder = -1;
};

// Every acquire and release looks its semaphore up here, so lookups share
// the lock; only creation and deletion take it alone.
struct SemTable {
    std::shared_mutex mutex;
    sem_id next = 1;
    std::unordered_map<sem_id, std::shared_ptr<Sem>> sems;
};

SemTable &Table()
{
    static SemTable *table = new SemTable;
    return *table;
}

std::shared_ptr<Sem> Lookup(sem_id id)
{
    SemTable &t = Table();
    std::shared_lock<std::shared_mutex> g(t.mutex);
    auto it = t.sems.find(id);
    return it == t.sems.end() ? nullptr : it->second;
}

}  // namespace

sem_id CreateSemaphore(int32_t count, const char *name)
{
    if (count < 0)
        return B_BAD_VALUE;
    auto s = std::make_shared<Sem>();
    s->name = name ? name : "";
    s->count = count;
    SemTable &t = Table();
    std::unique_lock<std::shared_mutex> g(t.mutex);
    if (t.next == INT32_MAX)
        return B_NO_MORE_SEMS;
    sem_id id = t.next++;
    t.sems[id] = s;
    return id;
}

status_t DeleteSemaphore(sem_id id)
{
    std::shared_ptr<Sem> s;
    {
        SemTable &t = Table();
        std::unique_lock<std::shared_mutex> g(t.mutex);
        auto it = t.sems.find(id);
        if (it == t.sems.end())
            return B_BAD_SEM_ID;
        s = it->second;
        t.sems.erase(it);
    }
    std::lock_guard<std::mutex> g(s->mutex);
    s->deleted = true;
    s->cond.notify_all();
    return B_OK;
}

status_t AcquireSemaphore(sem_id id, int64_t timeoutUs)
{
    auto s = Lookup(id);
    if (!s)
        return B_BAD_SEM_ID;
    std::unique_lock<std::mutex> lock(s->mutex);
    status_t st = WaitOrPoll(s, lock, timeoutUs, [&] { return s->deleted || s->count > 0; });
    if (st != B_OK)
        return st;
    if (s->deleted)
        return B_BAD_SEM_ID;
    --s->count;
    s->latestHolder = CurrentThreadId();
    return B_OK;
}

status_t ReleaseSemaphore(sem_id id, int32_t count)
{
    auto s = Lookup(id);
    if (!s)
        return B_BAD_SEM_ID;
    if (count < 1)
        return B_BAD_VALUE;
    {
        std::lock_guard<std::mutex> g(s->mutex);
        s->count += count;
    }
    // One waiter per unit released, woken after the lock is let go so it
    // does not wake only to wait for the lock. No wake-up is lost: a woken
    // waiter checks the count before its timeout, interrupt or suspension
    // (WaitFor), so one that is leaving anyway still takes the unit it was
    // woken for; and one that finds the count taken by a thread that came
    // without waiting had nothing to take.
    if (count == 1)
        s->cond.notify_one();
    else
        s->cond.notify_all();
    return B_OK;
}

status_t GetSemaphoreInfo(sem_id id, SemaphoreInfo *info)
{
    auto s = Lookup(id);
    if (!s)
        return B_BAD_SEM_ID;
    std::lock_guard<std::mutex> g(s->mutex);
    info->id = id;
    info->name = s->name;
    info->count = s->count;
    info->latestHolder = s->latestHolder;
    return B_OK;
}

}  // namespace platform
