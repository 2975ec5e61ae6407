// The waveform colour schemes of the track rows. A `color_scheme` is 48
// colours in six groups of eight; inside a group, entry 2 x type + parity
// serves a pixel column of marked type `type` (0 unmarked, 1 edit range,
// 2 multi-mark range, 3 both) on a track of parity `parity` (0 for the
// first, third, ... track). The groups:
//   0  background of a column without a region     the Black family
//   1  region around the waveform, normal track    the scheme's own family
//   2  the waveform body (and the recording's)     NBlack in all eight
//   3  region around the waveform, soloed track    the Green family
//   4  region around the waveform, offline track   the GreyOff family
//   5  around the waveform being recorded          the Red family
// The five schemes differ only in group 1: Cyan, Blue, Purple, Orange,
// Grey, as the setting "grafix_wave_colour" numbers them 0 to 4. The
// table is built at compile time and never changes.
#pragma once

#include <array>

#include "views/NamedColors.h"

namespace views {

using color_scheme = std::array<rgb_color, 48>;

enum SchemeGroup : int {
    kEmptyGroup = 0,
    kRegionGroup = 8,
    kBodyGroup = 16,
    kSoloGroup = 24,
    kOfflineGroup = 32,
    kRecordGroup = 40,
};

inline constexpr int kWaveformSchemes = 5;
extern const color_scheme WaveformColorScheme[kWaveformSchemes];

}  // namespace views
