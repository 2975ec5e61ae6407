// A setting that many threads read and that changes now and then (an
// option typed by service staff, a debug level): a relaxed atomic int that
// reads and writes like a plain int. A read sees some value written, never
// a torn one; no ordering with other memory is implied, so it is not a
// means of publishing data.
#pragma once

#include <atomic>

class RelaxedInt {
public:
    constexpr RelaxedInt(int v = 0) noexcept : value(v) {}
    RelaxedInt(const RelaxedInt &) = delete;
    RelaxedInt &operator=(const RelaxedInt &) = delete;

    operator int() const noexcept { return value.load(std::memory_order_relaxed); }
    RelaxedInt &operator=(int v) noexcept
    {
        value.store(v, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<int> value;
};
