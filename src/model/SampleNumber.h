// A position or length in samples: one signed 64-bit value.
#pragma once

class SampleNumber {
public:
    SampleNumber() = default;
    SampleNumber(long long v) : value(v) {}
    SampleNumber &operator=(long long v)
    {
        value = v;
        return *this;
    }
    operator long long() const { return value; }
    long long Sample() const { return value; }
    void Sample(long long v) { value = v; }

private:
    long long value = 0;
};
