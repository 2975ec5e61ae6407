/*
 * Builds the five scheme tables at compile time by putting each scheme's own family between five
 * groups that are the same for all.
 */
#include "views/WaveformColors.h"

namespace views {

namespace {

using Family = std::array<rgb_color, 8>;

// Pastes the family name onto eight suffixes. Their order is the type and parity index, so it must
// not change.
#define MORVA_FAMILY(F)                                                                                                \
    Family                                                                                                             \
    {                                                                                                                  \
        F##Track, F##TrackAlt, F##Mark, F##MarkAlt, F##MultiMark, F##MultiMarkAlt, F##OverlappedMark,                  \
            F##OverlappedMarkAlt                                                                                       \
    }

constexpr Family kBody{NBlack, NBlack, NBlack, NBlack, NBlack, NBlack, NBlack, NBlack};

constexpr color_scheme MakeScheme(const Family &own)
{
    const Family groups[6] = {MORVA_FAMILY(Black), own, kBody, MORVA_FAMILY(Green), MORVA_FAMILY(GreyOff),
                              MORVA_FAMILY(Red)};
    color_scheme scheme{};
    // Group g starts at 8 x g, matching SchemeGroup: entry 5 of group 3 lands at 29, which is
    // kSoloGroup + 5.
    for (int g = 0; g < 6; ++g)
        for (int i = 0; i < 8; ++i)
            scheme[size_t(8 * g + i)] = groups[g][size_t(i)];
    return scheme;
}

}  // namespace

// The position in this list is the scheme's number, so reordering it changes what a stored setting
// selects.
const color_scheme WaveformColorScheme[kWaveformSchemes] = {
    MakeScheme(MORVA_FAMILY(Cyan)),   MakeScheme(MORVA_FAMILY(Blue)), MakeScheme(MORVA_FAMILY(Purple)),
    MakeScheme(MORVA_FAMILY(Orange)), MakeScheme(MORVA_FAMILY(Grey)),
};

#undef MORVA_FAMILY

}  // namespace views
