#include "platform/Port.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"

namespace platform {

namespace {

// The most bytes a port may reserve for its records.
constexpr size_t kMaxPortBytes = size_t(64) << 20;

struct Port : public WaitCell {
    std::string name;
    int32_t capacity = 0;
    size_t recordSize = 0;
    // A ring of `capacity` slots (guarded by mutex).
    std::vector<unsigned char> bytes;
    std::vector<int32_t> codes;
    std::vector<uint32_t> lengths;
    int32_t head = 0;
    int32_t count = 0;
    bool deleted = false;
    // Multi-port waiters to wake on every write and on deletion.
    std::vector<std::shared_ptr<WaitCell>> observers;
};

// Every read and write looks its port up here, so lookups share the lock;
// only creation and deletion take it alone.
struct PortTable {
    std::shared_mutex mutex;
    port_id next = 1;
    std::unordered_map<port_id, std::shared_ptr<Port>> ports;
};

PortTable &Table()
{
    static PortTable *table = new PortTable;
    return *table;
}

std::shared_ptr<Port> Lookup(port_id id)
{
    PortTable &t = Table();
    std::shared_lock<std::shared_mutex> g(t.mutex);
    auto it = t.ports.find(id);
    return it == t.ports.end() ? nullptr : it->second;
}

// The observers of one write, copied while the port's lock is held and
// woken without it, so a waiter that checks ports under its own lock cannot
// deadlock against a writer. A port is watched by the one or two tasks that
// wait on it together with another, so a few are kept in place: a write
// allocates nothing.
class ObserverCopy {
public:
    void Take(const std::vector<std::shared_ptr<WaitCell>> &from)
    {
        if (from.size() <= few.size()) {
            std::copy(from.begin(), from.end(), few.begin());
            count = from.size();
        } else {
            more = from;
        }
    }
    void WakeAll() const
    {
        for (size_t i = 0; i < count; ++i)
            few[i]->WakeAll();
        for (auto &o : more)
            o->WakeAll();
    }

private:
    std::array<std::shared_ptr<WaitCell>, 4> few;
    size_t count = 0;
    std::vector<std::shared_ptr<WaitCell>> more;
};

// Puts one record at the end of the ring and copies the observers to wake
// (the port's lock held, room checked).
void Append(Port &p, int32_t code, const void *data, size_t size, ObserverCopy &observers)
{
    int32_t slot = (p.head + p.count) % p.capacity;
    if (size > 0)
        std::memcpy(&p.bytes[size_t(slot) * p.recordSize], data, size);
    p.codes[size_t(slot)] = code;
    p.lengths[size_t(slot)] = uint32_t(size);
    ++p.count;
    observers.Take(p.observers);
}

// Readers are woken once the lock is free, so the one that takes the
// record need not wait for it.
void WakeReaders(Port &p, const ObserverCopy &observers)
{
    p.cond.notify_all();
    observers.WakeAll();
}

}  // namespace

port_id CreatePort(int32_t capacity, size_t recordSize, const char *name)
{
    if (capacity < 1 || capacity > kMaxPortCapacity || recordSize == 0 || recordSize > kMaxPortRecordSize ||
        size_t(capacity) * recordSize > kMaxPortBytes)
        return B_BAD_VALUE;
    auto p = std::make_shared<Port>();
    p->name = name ? name : "";
    p->capacity = capacity;
    p->recordSize = recordSize;
    try {
        p->bytes.resize(size_t(capacity) * recordSize);
        p->codes.resize(size_t(capacity));
        p->lengths.resize(size_t(capacity));
    } catch (const std::bad_alloc &) {
        return B_NO_MEMORY;
    }
    PortTable &t = Table();
    std::unique_lock<std::shared_mutex> g(t.mutex);
    if (t.next == INT32_MAX)
        return B_NO_MORE_PORTS;
    port_id id = t.next++;
    t.ports[id] = p;
    return id;
}

status_t DeletePort(port_id id)
{
    std::shared_ptr<Port> p;
    {
        PortTable &t = Table();
        std::unique_lock<std::shared_mutex> g(t.mutex);
        auto it = t.ports.find(id);
        if (it == t.ports.end())
            return B_BAD_PORT_ID;
        p = it->second;
        t.ports.erase(it);
    }
    ObserverCopy observers;
    {
        std::lock_guard<std::mutex> g(p->mutex);
        p->deleted = true;
        p->count = 0;
        observers.Take(p->observers);
        p->cond.notify_all();
    }
    observers.WakeAll();
    return B_OK;
}

status_t WritePort(port_id id, int32_t code, const void *data, size_t size, int64_t timeoutUs)
{
    auto p = Lookup(id);
    if (!p)
        return B_BAD_PORT_ID;
    if (size > p->recordSize || (size > 0 && !data))
        return B_BAD_VALUE;
    ObserverCopy observers;
    {
        std::unique_lock<std::mutex> lock(p->mutex);
        status_t s = WaitOrPoll(
            p, lock, timeoutUs, [&] { return p->deleted || p->count < p->capacity; }, ThreadState::Waiting);
        if (p->deleted)
            return B_BAD_PORT_ID;
        if (s != B_OK)
            return s;
        Append(*p, code, data, size, observers);
    }
    WakeReaders(*p, observers);
    return B_OK;
}

status_t WritePortIfEmpty(port_id id, int32_t code, const void *data, size_t size)
{
    auto p = Lookup(id);
    if (!p)
        return B_BAD_PORT_ID;
    if (size > p->recordSize || (size > 0 && !data))
        return B_BAD_VALUE;
    ObserverCopy observers;
    {
        std::unique_lock<std::mutex> lock(p->mutex);
        // A poll, as WritePort's with no time: it passes the suspend gate
        // and never waits.
        status_t s = WaitOrPoll(
            p, lock, 0, [] { return true; }, ThreadState::Waiting);
        if (p->deleted)
            return B_BAD_PORT_ID;
        if (s != B_OK)
            return s;
        if (p->count > 0)
            return B_BUSY;
        Append(*p, code, data, size, observers);
    }
    WakeReaders(*p, observers);
    return B_OK;
}

int64_t ReadPort(port_id id, int32_t *code, void *buffer, size_t size, int64_t timeoutUs)
{
    auto p = Lookup(id);
    if (!p)
        return B_BAD_PORT_ID;
    std::unique_lock<std::mutex> lock(p->mutex);
    status_t s = WaitOrPoll(
        p, lock, timeoutUs, [&] { return p->deleted || p->count > 0; }, ThreadState::Receiving);
    if (p->deleted)
        return B_BAD_PORT_ID;
    if (s != B_OK)
        return s;
    size_t slot = size_t(p->head);
    uint32_t length = p->lengths[slot];
    if (code)
        *code = p->codes[slot];
    if (buffer && size > 0)
        std::memcpy(buffer, &p->bytes[slot * p->recordSize], std::min<size_t>(size, length));
    p->head = (p->head + 1) % p->capacity;
    --p->count;
    // Writers waiting for room re-check.
    p->cond.notify_all();
    return int64_t(length);
}

int32_t PortCount(port_id id)
{
    auto p = Lookup(id);
    if (!p)
        return B_BAD_PORT_ID;
    std::lock_guard<std::mutex> g(p->mutex);
    return p->deleted ? B_BAD_PORT_ID : p->count;
}

int32_t WaitForAnyPort(const port_id *ids, int count, int64_t timeoutUs)
{
    if (!ids || count < 1)
        return B_BAD_VALUE;
    std::vector<std::shared_ptr<Port>> ports;
    for (int i = 0; i < count; ++i) {
        auto p = Lookup(ids[i]);
        if (!p)
            return B_BAD_PORT_ID;
        ports.push_back(std::move(p));
    }
    auto cell = std::make_shared<WaitCell>();
    for (auto &p : ports) {
        std::lock_guard<std::mutex> g(p->mutex);
        p->observers.push_back(cell);
    }
    int32_t found = B_WOULD_BLOCK;
    // Checks every port under its own lock; called with the cell's lock
    // held (never the other way round, see WakeObservers).
    auto ready = [&] {
        for (size_t i = 0; i < ports.size(); ++i) {
            std::lock_guard<std::mutex> g(ports[i]->mutex);
            if (ports[i]->deleted) {
                found = B_BAD_PORT_ID;
                return true;
            }
            if (ports[i]->count > 0) {
                found = int32_t(i);
                return true;
            }
        }
        return false;
    };
    status_t s;
    {
        std::unique_lock<std::mutex> lock(cell->mutex);
        s = WaitOrPoll(cell, lock, timeoutUs, ready, ThreadState::Receiving);
    }
    for (auto &p : ports) {
        std::lock_guard<std::mutex> g(p->mutex);
        auto &o = p->observers;
        o.erase(std::remove(o.begin(), o.end(), cell), o.end());
    }
    return s == B_OK ? found : s;
}

status_t GetPortInfo(port_id id, PortInfo *info)
{
    auto p = Lookup(id);
    if (!p)
        return B_BAD_PORT_ID;
    if (!info)
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> g(p->mutex);
    if (p->deleted)
        return B_BAD_PORT_ID;
    info->id = id;
    info->name = p->name;
    info->capacity = p->capacity;
    info->queueCount = p->count;
    info->recordSize = p->recordSize;
    return B_OK;
}

}  // namespace platform
