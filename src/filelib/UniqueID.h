// Unique identifier texts of 30 decimal digits, different in practice on
// every call: the broadcast-wave header writer puts part of one into the
// originator reference of every recording.
//
// The digits come from a RANROT-W generator (two interleaved lagged
// Fibonacci sequences with bit rotation). Its state is saved after every
// identifier in "rng_savestate" in the unit's settings folder, so that
// successive identifiers continue one sequence across runs; a missing,
// short or all-zero state file is ignored and the generator seeded from
// the time of day.
#pragma once

#include "rtx/ErrorCodes.h"
#include <cstdint>
#include <string>

class TRanrotWGenerator {
public:
    static constexpr int kSize = 17;
    static constexpr int kSaveBytes = 196;

    // Seeded, interval 0..99.
    explicit TRanrotWGenerator(uint32_t seed);
    // From the saved state when one can be read, else seeded; then the
    // interval low..high.
    TRanrotWGenerator(uint32_t seed, int low, int high);

    void RandomInit(uint32_t seed);
    // True when a usable state was read (and the generator restarted on it).
    bool RandomInitFromSaveState();
    bool GetSaveState() { return RandomInitFromSaveState(); }
    // True when the state was written.
    bool SaveState() const;

    // The next double in [0, 1).
    double Random();
    // The next integer of the interval.
    int iRandom();
    void SetInterval(int low, int high);

    // The saved-state file (host path).
    static std::string StatePath();
    // The saved-state bytes, and a generator restarted from them; false for
    // a short or all-zero state or positions outside the buffer.
    void Serialize(uint8_t out[kSaveBytes]) const;
    bool Restore(const uint8_t *in, size_t length);

private:
    void Step();
    uint32_t RandLow() const { return uint32_t(randbits); }
    uint32_t RandHigh() const { return uint32_t(randbits >> 32); }

    uint64_t randbits = 0;  // the next output plus 1, as the bits of a double
    uint32_t spare = 0;
    int p1 = 0;
    int p2 = 10;
    int low = 0;
    int width = 100;
    uint32_t buffer[kSize][2] = {};
    uint32_t startCopy[2 * kSize][2] = {};
    bool reseeding = false;
};

// A random order of 0, 1 and 2 drawn from the generator; 0.
int RandomizeIndeces(int *i0, int *i1, int *i2, TRanrotWGenerator &generator);

// Writes 30 digits and zeros into `length` bytes of `buffer`; -1 (and the
// buffer untouched) without a buffer or with a length below 32.
err::Code GetUniqueID(char *buffer, int length);
