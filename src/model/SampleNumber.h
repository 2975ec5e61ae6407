// A position or a length on the timeline or inside an audio file, counted in
// samples of one track. Timeline positions held in memory carry a bias of
// 0x4000000 samples so that material before the project's zero stays
// positive; lengths and file offsets are never biased, and stored forms
// (record files, dumps, displays) hold unbiased values.
#pragma once

#include <cstdint>

class SampleNumber {
public:
    constexpr SampleNumber() = default;
    constexpr SampleNumber(long long v) : value(v) {}
    SampleNumber &operator=(long long v)
    {
        value = v;
        return *this;
    }
    constexpr operator long long() const { return value; }
    long long Sample() const { return value; }
    void Sample(long long v) { value = v; }

    SampleNumber &operator+=(long long n)
    {
        value = (long long)((unsigned long long)value + (unsigned long long)n);
        return *this;
    }
    SampleNumber &operator-=(long long n)
    {
        value = (long long)((unsigned long long)value - (unsigned long long)n);
        return *this;
    }

    void Max(SampleNumber other)
    {
        if (other.value > value)
            value = other.value;
    }
    void Min(SampleNumber other)
    {
        if (other.value < value)
            value = other.value;
    }

    // Wrap around rather than overflow: a position read from a file may be
    // anything until IsStoredPosition has judged it.
    SampleNumber Bias() const { return SampleNumber((long long)((unsigned long long)value + ZeroBias())); }
    SampleNumber Unbias() const { return SampleNumber((long long)((unsigned long long)value - ZeroBias())); }
    static constexpr long long ZeroBias() { return 0x4000000LL; }

    static constexpr SampleNumber Invalid() { return SampleNumber(-1); }
    static constexpr SampleNumber Immediate() { return SampleNumber(-1); }
    bool IsInvalid() const { return value == -1; }
    bool IsImmediate() const { return value == -1; }
    void MakeInvalid() { value = -1; }
    void MakeImmediate() { value = -1; }

    static constexpr SampleNumber MostNegativeSampleNumber() { return SampleNumber(-0x2000000LL); }
    static constexpr SampleNumber MostPositiveSampleNumber() { return SampleNumber(0xFDFFFFFFLL); }
    static constexpr SampleNumber BeyondEndOfTime() { return SampleNumber((1LL << 36) - 1); }
    // True for the stored (unbiased) form of a timeline position this
    // system can hold, once biased: from MostNegativeSampleNumber() up to
    // BeyondEndOfTime(), or the stored form of an invalid position. A
    // reader refuses anything else as corrupt data.
    static constexpr bool IsStoredPosition(long long stored)
    {
        return stored == -1 - ZeroBias() ||
               (stored >= MostNegativeSampleNumber().value && stored <= BeyondEndOfTime().value - ZeroBias());
    }

    // Interleave conversions between one physical channel's samples and the
    // logical track's; a factor of 0 leaves the value as it is.
    void ConvertFromInterleaved(int factor)
    {
        if (factor != 0)
            value *= factor;
    }
    void ConvertToInterleaved(int factor)
    {
        if (factor != 0)
            value /= factor;
    }

    // A stored 32-bit position widened to 64 bits: values above 0xFDFFFFFF
    // are the two's complement of a negative position.
    static SampleNumber Widen32(uint32_t stored)
    {
        return stored > 0xFDFFFFFFu ? SampleNumber((long long)stored - (1LL << 32)) : SampleNumber((long long)stored);
    }
    // True when the value can be stored in 32 bits without a high part.
    bool Fits32() const { return value >= -0x2000000LL && value <= 0xFDFFFFFFLL; }

    // Comparisons go through the signed 64-bit value.

private:
    long long value = 0;
};

static_assert(sizeof(SampleNumber) == 8, "a sample number is one 64-bit value");
