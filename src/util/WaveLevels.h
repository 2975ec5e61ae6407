// The level scale of the waveform overviews: one byte per block of 512
// samples, 0 (silence) to 254 (loudest), 255 the empty marker. Level i stands
// for the sample magnitudes low(i) to high(i) of `M_MorvaWaveLoHi`; from row 2
// on the rows follow 60/255 dB per level. The file layer (levels computed from
// audio clusters) and the overview cache (levels measured while recording)
// read the same rows, so both write the same byte for the same peak.
//
// Rows 0 and 1 depend on the noise floor: setting n of
// `WaveFormNoiseFloorVals` makes magnitudes up to value(n) read as level 0.
// The stored rows are those of the default setting (2, magnitude 3).
//
// A magnitude of 32768 (a full-scale negative sample) maps to 254 like
// 32767: 255 would mark the clipped block as holding no audio.
//
// All functions are pure or read constant data; any thread may call them.
#pragma once

#include <cstdint>

struct MinMaxWave {
    int32_t low;
    int32_t high;
    int32_t Count() const { return high - low + 1; }
};

namespace wavelevel {

constexpr int kLevels = 256;
constexpr int kMaxMagnitude = 32768;
constexpr int kTableSize = kMaxMagnitude + 1;
constexpr unsigned char kEmpty = 255;
constexpr unsigned char kLoudest = 254;
constexpr int kNoiseFloorSettings = 7;
constexpr int kDefaultNoiseFloorSetting = 2;

// The magnitude at or below which a block reads as level 0 for a setting
// (clamped to 0..6).
int NoiseFloorValue(int setting);
// Row `level` (0..255) with the noise floor of `setting`.
MinMaxWave Row(int level, int setting);
// Fills table[0..32768] with the level of every magnitude for a setting:
// rows 0 to 255 in turn, a later row winning a shared magnitude, then 32768
// set to 254.
void BuildTable(unsigned char *table, int setting);
// The table of the default setting, built once.
const unsigned char *DefaultTable();

}  // namespace wavelevel

// The stored rows (default noise floor).
extern const MinMaxWave M_MorvaWaveLoHi[wavelevel::kLevels];
extern const int WaveFormNoiseFloorVals[wavelevel::kNoiseFloorSettings];
