/*
 * Prints the level bytes of a waveform cache to the debug log as rows of hex. DumpWaveLevels
 * copies a track's levels from index 0 to its last audible one, looks for the first non-empty
 * level and passes the rows to DumpLine. Tracks that are invalid or hold no levels are passed
 * over, and a closing line tells when none was printed.
 */
#include "grafix/WaveFormDump.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "grafix/WaveFormCache.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr int kPerLine = 32;

// One line: the track, the first index and up to kPerLine levels.
void DumpLine(int track, int first, const unsigned char *levels, int count)
{
    // Three characters a level plus one terminating zero: each snprintf overwrites the zero of the
    // one before.
    char text[kPerLine * 3 + 1] = {};
    for (int i = 0; i < count; ++i)
        std::snprintf(text + 3 * i, 4, " %02x", levels[i]);
    RTXDebug::Printf("Overview %d %06x:%s\n", track + 1, unsigned(first), text);
}

// The first non-empty level's index; -1 when there is none.
int FirstLevel(const std::vector<unsigned char> &levels)
{
    const auto it =
        std::find_if(levels.begin(), levels.end(), [](unsigned char b) { return b != WaveFormCache::kEmpty; });
    return it == levels.end() ? -1 : int(it - levels.begin());
}

}  // namespace

void DumpWaveLevels(WaveFormCache *cache)
{
    if (!cache || !cache->Active()) {
        RTXDebug::Printf("Overview dump: no waveform overviews\n");
        return;
    }
    int dumped = 0;
    for (int t = 0; t < WaveFormCache::kMaxTracks; ++t) {
        if (!cache->IsValidWaveTrack(t))
            continue;
        const int last = std::min(cache->LastAudibleIndex(t), cache->TrackSize(t) - 1);
        if (last <= 0)
            continue;
        std::vector<unsigned char> levels(size_t(last) + 1, WaveFormCache::kEmpty);
        cache->GetWaveData(levels.data(), t, 0, last + 1, 0);
        const int first = FirstLevel(levels);
        if (first < 0)
            continue;
        RTXDebug::Printf("Overview of track %d: levels %d to %d\n", t + 1, first, last);
        // Rows start at multiples of kPerLine: with first at 40 the dump starts at 32.
        for (int i = first - first % kPerLine; i <= last; i += kPerLine)
            DumpLine(t, i, levels.data() + i, std::min(kPerLine, last + 1 - i));
        ++dumped;
    }
    if (dumped == 0)
        RTXDebug::Printf("Overview dump: no track holds levels\n");
    RTXDebug::Printf("Overview dump done\n");
}
