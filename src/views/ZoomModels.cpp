/*
 * Keeps row layout and time scale consistent as levels, track counts and the solo list change. On
 * the vertical side a change runs down a chain: the solo list sets its count, the count sets the
 * mode, the mode sets the tracks in play, and these set level, row height and top row. Each setter
 * stores its own limit before calling the next, which checks against it. The horizontal side only
 * derives samples per pixel from the level and converts with it.
 */
#include "views/ZoomModels.h"

#include <algorithm>
#include <cmath>

namespace views {

HorizontalZoom *gHorizontalZoom = nullptr;
VerticalZoom *gVerticalZoom = nullptr;

// ---- VerticalZoom ----

VerticalZoom::VerticalZoom(int height) : viewHeight(height), trackHeight(height / 24)
{
    // -1 stands for an empty entry.
    for (auto &entry : soloTrackOrder)
        entry = -1;
    Level(6);
}

void VerticalZoom::RecomputeTrackHeight()
{
    const int rows = NumVisibleTracks();
    // Whole pixels only: a height of 500 with 24 rows gives 20, leaving 20 pixels over.
    trackHeight = rows > 0 ? viewHeight / rows : 0;
}

void VerticalZoom::ViewHeight(int height)
{
    viewHeight = height;
    RecomputeTrackHeight();
}

void VerticalZoom::Level(int n)
{
    if (n < 0 || n > maxLevel)
        return;
    level[Mode()] = n;
    RecomputeTrackHeight();
    // Looks like a no-op but clamps again for the new row count: with 24 tracks in play and top
    // row 16, going from 8 to 12 rows moves the top to 12.
    TopTrack(TopTrack());
}

void VerticalZoom::TopTrack(int track)
{
    const int rows = NumVisibleTracks();
    int top = track;
    if (track < 0)
        top = 0;
    else if (track + rows > maxVisibleTracks)
        top = std::max(0, maxVisibleTracks - rows);
    topTrack[Mode()] = top;
}

void VerticalZoom::MaxVisibleTracks(int n)
{
    if (n <= 0 || n > maxTracks)
        return;
    // For n = 5 this stops at index 3, so six tracks are in play.
    int i = 0;
    while (i < kLevels - 1 && kNumTracksAtLevel[i] < n)
        ++i;
    maxLevel = i;
    maxVisibleTracks = kNumTracksAtLevel[i];
    // Level refuses anything above maxLevel, so a level that is now too high is lowered first. The
    // call is made even for an unchanged level, to renew row height and top row.
    const int wanted = (Level() > i || zoomSolo != 0) ? i : Level();
    Level(wanted);
}

void VerticalZoom::MaxTracks(int n)
{
    if (n < 1 || n > kMaxTracks)
        return;
    int i = 0;
    while (i < kLevels - 1 && kNumTracksAtLevel[i] < n)
        ++i;
    maxTracks = kNumTracksAtLevel[i];
    MaxVisibleTracks(std::min<int>(maxTracks, maxVisibleTracks));
}

void VerticalZoom::ZoomSolo(int on)
{
    // The mode must be switched before the next call, which writes the level and top row of
    // whichever mode is current.
    zoomSolo = (on != 0 && numSoloTracks > 0) ? 1 : 0;
    MaxVisibleTracks(zoomSolo != 0 ? numSoloTracks.load() : maxTracks.load());
}

void VerticalZoom::NumSoloTracks(int n)
{
    if (n < 0 || n > maxTracks)
        return;
    numSoloTracks = n;
    // With a count of 0 this request switches solo mode off.
    ZoomSolo(1);
}

void VerticalZoom::AddSoloTrack(int track)
{
    const int n = numSoloTracks;
    if (n < 0 || n >= kSoloEntries)
        return;
    // The entry is written before the count grows, so a search bounded by the count does not meet
    // an unset entry.
    soloTrackOrder[size_t(n)] = track;
    NumSoloTracks(n + 1);
}

void VerticalZoom::DeleteSoloTrack(int track)
{
    const int n = numSoloTracks;
    int at = 0;
    while (at < n && soloTrackOrder[size_t(at)] != track)
        ++at;
    if (at == n)
        return;
    // Closes the gap and keeps the order: 3, 7, 9 without 7 becomes 3, 9.
    for (int i = at; i + 1 < n; ++i)
        soloTrackOrder[size_t(i)] = soloTrackOrder[size_t(i + 1)].load();
    NumSoloTracks(n - 1);
}

void VerticalZoom::ResetSoloTrackOrder()
{
    for (int i = 0; i < kMaxTracks; ++i)
        soloTrackOrder[size_t(i)] = -1;
    NumSoloTracks(0);
}

void VerticalZoom::InsertSoloTrack(int track)
{
    const int n = numSoloTracks;
    if (n < 0 || n >= kSoloEntries)
        return;
    // Runs from the top down so that no entry is overwritten before it has been moved.
    for (int i = maxTracks - 2; i >= n; --i)
        soloTrackOrder[size_t(i + 1)] = soloTrackOrder[size_t(i)].load();
    soloTrackOrder[size_t(n)] = track;
}

void VerticalZoom::RemoveSoloTrack(int track)
{
    const int limit = maxTracks;
    int at = 0;
    while (at < limit && soloTrackOrder[size_t(at)] != track)
        ++at;
    if (at == limit)
        return;
    // Reads one entry past the limit; with 24 tracks that is the list's 25th and last.
    for (int i = at; i < limit; ++i)
        soloTrackOrder[size_t(i)] = soloTrackOrder[size_t(i + 1)].load();
}

bool VerticalZoom::IsTrackZoomSolo(int track) const
{
    const int n = numSoloTracks;
    for (int i = 0; i < n; ++i)
        if (soloTrackOrder[size_t(i)] == track)
            return true;
    return false;
}

bool VerticalZoom::IsVisibleTrack(int track, int *row) const
{
    const int top = TopTrack();
    if (zoomSolo != 0) {
        const int n = numSoloTracks;
        int at = 0;
        while (at < n && soloTrackOrder[size_t(at)] != track)
            ++at;
        // Rows count from the top row, so a track above it gets a negative row.
        if (row)
            *row = at - top;
        return at < n;
    }
    if (row)
        *row = track - top;
    return track >= top && track < top + NumVisibleTracks();
}

int VerticalZoom::TrackOrder(int row) const
{
    if (zoomSolo == 0)
        return row;
    return row >= 0 && row < kSoloEntries ? soloTrackOrder[size_t(row)].load() : -1;
}

int VerticalZoom::SoloTrackEntry(int index) const
{
    return index >= 0 && index < kSoloEntries ? soloTrackOrder[size_t(index)].load() : -1;
}

int VerticalZoom::PixelToTrack(float y) const
{
    const int h = trackHeight;
    // Row height 50 maps y 120 to track 2 and y -10 to 0; a zero height gives 0 instead of a
    // division by zero.
    return h > 0 ? int(std::trunc(y)) / h : 0;
}

float VerticalZoom::Proportion() const
{
    const int tracks = maxVisibleTracks;
    return tracks > 0 ? float(NumVisibleTracks()) / float(tracks) : 1.0f;
}

// ---- HorizontalZoom ----

HorizontalZoom::HorizontalZoom(int width) : viewWidth(width)
{
    Level(5);
    CursorPosition(450);
}

int HorizontalZoom::Level(int n)
{
    if (n >= 0 && n <= maxLevel) {
        level = n;
        // Widened before the shift; level 5 gives 16384.
        samplesPerPixel = (long long)kBaseSamplesPerPixel << n;
    }
    return n;
}

void HorizontalZoom::MaxLevel(int n)
{
    if (n < 0 || n > kMaxLevel)
        return;
    maxLevel = n;
    // Applies the level again under the new limit, which also renews samplesPerPixel.
    Level(std::min<int>(level, maxLevel));
}

SampleNumber HorizontalZoom::PixelToSample(double x) const
{
    // At level 5, x = 3.9 gives 3 x 16384 = 49152.
    return SampleNumber(samplesPerPixel * (long long)std::trunc(x));
}

float HorizontalZoom::SampleToPixel(SampleNumber s, int relative) const
{
    // Divides as integers before converting to float: sample 100000 at level 5 is pixel 6, or -444
    // relative to a cursor at 450.
    const float pixel = float((long long)s / samplesPerPixel);
    return relative != 0 ? pixel - float(cursorPosition) : pixel;
}

}  // namespace views
