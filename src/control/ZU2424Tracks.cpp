/*
 * Finds a track for a file by its base name in two steps: Choose only proposes a track and a name,
 * changing nothing, and Place then claims the first free track from a given one on, wrapping
 * round, and keeps it in previous, from which the next name without a number is counted on.
 */
#include "control/ZU2424Tracks.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The number of "T%02d" at the start of a base name: one or two digits
// after the T; 0 when there is none.
int TrackNumber(const char *base)
{
    if (base[0] != 'T' || !std::isdigit((unsigned char)base[1]))
        return 0;
    int n = base[1] - '0';
    if (std::isdigit((unsigned char)base[2]))
        n = n * 10 + (base[2] - '0');
    return n;
}

void CopyName(char *out, const char *from) { std::snprintf(out, ZU2424Tracks::kNameSize, "%s", from); }

}  // namespace

ZU2424Tracks::Choice ZU2424Tracks::Choose(const char *baseName) const
{
    Choice choice;
    const char *base = baseName ? baseName : "";
    const int number = TrackNumber(base);
    if (number >= 1) {
        choice.track = (number - 1) % kTracks;
        CopyName(choice.name, std::strlen(base) > 4 ? base + 4 : "");
    } else {
        choice.track = (previous + 1) % kTracks;
        CopyName(choice.name, base);
    }
    return choice;
}

int ZU2424Tracks::Place(int track)
{
    // The second modulo brings negative tracks into range as well: -1 becomes kTracks - 1.
    const int from = ((track % kTracks) + kTracks) % kTracks;
    for (int k = 0; k < kTracks; ++k) {
        const int t = (from + k) % kTracks;
        if (!taken[t]) {
            taken[t] = true;
            previous = t;
            return t;
        }
    }
    // With all tracks taken, previous still moves, so the next unnumbered proposal differs.
    previous = from;
    return -1;
}
