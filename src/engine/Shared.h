// A value one thread writes and others read without a lock: every read and
// write moves the whole value at once (relaxed ordering; no ordering with
// other fields is promised). For transport state, positions, track masks,
// meter readings and counters that the controller task or the timer thread
// writes while other tasks read them through accessors.
#pragma once

#include <atomic>

template <class T>
class Shared {
public:
    Shared() : value(T()) {}
    Shared(T v) : value(v) {}  // NOLINT: reads like a plain field
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;

    T Load() const { return value.load(std::memory_order_relaxed); }
    void Store(T v) { value.store(v, std::memory_order_relaxed); }
    T Exchange(T v) { return value.exchange(v, std::memory_order_relaxed); }
    // Integral values: adds n (wrapping at the type's limit, never undefined).
    void Add(T n) { value.fetch_add(n, std::memory_order_relaxed); }
    // Integral countdowns: one step towards 0 unless it is 0 already (another
    // thread may cancel the count by storing 0 at any time); true when this
    // step reached 0.
    bool CountDown()
    {
        T v = Load();
        while (v > 0)
            if (value.compare_exchange_weak(v, T(v - 1), std::memory_order_relaxed))
                return v == 1;
        return false;
    }
    operator T() const { return Load(); }  // NOLINT
    Shared &operator=(T v)
    {
        Store(v);
        return *this;
    }

private:
    std::atomic<T> value;
};
