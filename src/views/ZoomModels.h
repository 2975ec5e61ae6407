// The two value models of the tracks area: which tracks appear in which
// rows and how tall a row is (VerticalZoom, with a solo mode that shows
// only a chosen list of tracks), and how many samples one pixel covers and
// where the play cursor sits (HorizontalZoom). One of each exists,
// gVerticalZoom and gHorizontalZoom, made and deleted by the main page.
//
// Vertical levels: the rows on screen are always one of the seven counts of
// kNumTracksAtLevel (level 0 one row, ..., level 6 24 rows). The tracks in
// play (`maxVisibleTracks`) are raised to the next count: in normal mode
// from the tracks the area can show, in solo mode from the solo list. Each
// mode keeps its own level and top row, so leaving solo mode returns to the
// normal view. The top row is re-clamped after every level change so that
// the rows on screen never run past the tracks in play.
//
// Horizontal scale: level n covers 512 << n samples a pixel (level 0 512,
// level 14 8,388,608); sample-to-pixel divides in 64 bits toward zero.
//
// Threads: the models have no lock. The page changes them under its
// window's lock and the drawing reads them under it; the page's plain
// getters read them from any thread, so every field is an atomic int (a
// getter sees each field whole, not a consistent set of them).
#pragma once

#include <array>
#include <atomic>

#include "model/SampleNumber.h"

namespace views {

class VerticalZoom {
public:
    static constexpr int kLevels = 7;
    static constexpr int kNumTracksAtLevel[kLevels] = {1, 2, 4, 6, 8, 12, 24};
    static constexpr int kMaxTracks = 24;
    // The solo list's entries; the last one ends the list.
    static constexpr int kSoloEntries = 25;

    explicit VerticalZoom(int height);

    // ---- the fields (the pairs answer the current mode's value) ----
    int MaxTracks() const { return maxTracks; }
    int MaxVisibleTracks() const { return maxVisibleTracks; }
    int MaxLevel() const { return maxLevel; }
    int ViewHeight() const { return viewHeight; }
    int Level() const { return level[Mode()]; }
    int TopTrack() const { return topTrack[Mode()]; }
    int ZoomSolo() const { return zoomSolo; }
    int NumSoloTracks() const { return numSoloTracks; }
    int TrackHeight() const { return trackHeight; }
    // The rows on screen at the current level.
    int NumVisibleTracks() const { return kNumTracksAtLevel[Level()]; }

    void ViewHeight(int height);
    // Ignored unless 0 <= n <= MaxLevel(); re-clamps the top row.
    void Level(int n);
    void TopTrack(int track);
    // Ignored unless 0 < n <= MaxTracks(): the smallest level showing n
    // rows becomes the maximum; solo mode always takes it.
    void MaxVisibleTracks(int n);
    // Ignored unless 1 <= n <= 24: the first level count of at least n.
    void MaxTracks(int n);
    // On only with a non-empty solo list.
    void ZoomSolo(int on);
    // Ignored unless 0 <= n <= MaxTracks(); solo mode is on exactly when
    // the list is not empty.
    void NumSoloTracks(int n);
    void AddSoloTrack(int track);
    // A track not in the solo list changes nothing.
    void DeleteSoloTrack(int track);
    void ResetSoloTrackOrder();
    // Puts the track at the end of the list without counting it.
    void InsertSoloTrack(int track);
    // Takes the track out of the list's first MaxTracks() entries without
    // changing the count.
    void RemoveSoloTrack(int track);
    bool IsTrackZoomSolo(int track) const;
    // Whether the track has a row; `row` (when not null) receives the row
    // it has or would have.
    bool IsVisibleTrack(int track, int *row) const;
    // The track a row shows.
    int TrackOrder(int row) const;
    int SoloTrackEntry(int index) const;

    // ---- pixels and the scroll bar ----
    float TrackToPixel(int row) const { return float(row * trackHeight); }
    int PixelToTrack(float y) const;
    float SmallStep() const { return float(trackHeight); }
    float BigStep() const { return float(NumVisibleTracks() * trackHeight); }
    float RangeMax() const { return float((maxVisibleTracks - NumVisibleTracks()) * trackHeight); }
    float Proportion() const;

private:
    int Mode() const { return zoomSolo != 0 ? 1 : 0; }
    void RecomputeTrackHeight();

    std::atomic<int> maxTracks{24};
    std::atomic<int> maxVisibleTracks{24};
    std::atomic<int> maxLevel{6};
    std::atomic<int> viewHeight;
    std::atomic<int> trackHeight;
    std::atomic<int> level[2] = {6, 6};
    std::atomic<int> topTrack[2] = {0, 0};
    std::atomic<int> zoomSolo{0};
    std::atomic<int> numSoloTracks{0};
    std::array<std::atomic<int>, kSoloEntries> soloTrackOrder;
};

class HorizontalZoom {
public:
    static constexpr int kMaxLevel = 14;
    static constexpr int kBaseSamplesPerPixel = 512;

    explicit HorizontalZoom(int width);

    int Level() const { return level; }
    // Sets the level when 0 <= n <= MaxLevel(); answers n either way.
    int Level(int n);
    int MaxLevel() const { return maxLevel; }
    // Ignored unless 0 <= n <= 14; pulls the level down with it.
    void MaxLevel(int n);
    int ViewWidth() const { return viewWidth; }
    void ViewWidth(int width) { viewWidth = width; }
    int CursorPosition() const { return cursorPosition; }
    void CursorPosition(int x) { cursorPosition = x; }
    long long SamplesPerPixel() const { return samplesPerPixel; }

    // samplesPerPixel x trunc(x), in 64 bits (x a timeline pixel, whole
    // pixels past 2^24 included).
    SampleNumber PixelToSample(double x) const;
    // s / samplesPerPixel (64-bit, toward zero), less the cursor position
    // when `relative`.
    float SampleToPixel(SampleNumber s, int relative) const;

private:
    std::atomic<int> maxLevel{kMaxLevel};
    std::atomic<int> level{5};
    std::atomic<int> viewWidth;
    std::atomic<int> cursorPosition{450};
    std::atomic<long long> samplesPerPixel{512LL << 5};
};

// The highest horizontal level per counter display mode: timecode, bars
// and beats, feet and frames.
inline constexpr int maxZoom[3] = {14, 8, 10};

extern HorizontalZoom *gHorizontalZoom;
extern VerticalZoom *gVerticalZoom;

}  // namespace views
