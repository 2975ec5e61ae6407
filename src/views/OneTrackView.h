// One track row of the tracks area: the track's regions as coloured blocks,
// the waveform overview as a black band inside each block, the marked
// ranges, the audio being recorded while the transport rolls, and the
// reference and record mark lines. Not a view: it writes pixels straight
// into the off-screen bitmap of the TracksScrollView that owns it, one
// vertical line per column.
//
// Coordinates: the rectangle handed to Draw is in the owner's scrolled
// coordinates, where x is the timeline pixel (HorizontalZoom::SampleToPixel);
// the bitmap column of a pixel x is (int)(x - owner's CurrentPoint().x).
// Every float-to-int conversion truncates toward zero.
//
// Regions: Draw reads the track's published snapshot of its region list
// (RegionList::PlaySnapshot), never the live list, so an edit on the
// controller task cannot free what a draw walks. The first-region hint that
// lets a draw while rolling forward start near the exposed strip is an
// index into the snapshot it was found in, kept together with that
// snapshot; a draw from another snapshot forgets it.
//
// Levels: the overview cache holds one byte per 512 samples, 255 meaning
// empty; a byte past the track's area reads 255. A level l draws a band of
// ((height - 2) x l) / 255 rows around the row's middle.
//
// Threads: Draw runs inside the owner's Draw, which holds the display
// facade's song semaphore and the window's lock; the colour and status
// setters run under the window's lock.
#pragma once

#include <memory>

#include "model/SampleNumber.h"
#include "platform/view/Bitmap.h"
#include "views/WaveformColors.h"

class RegionListSnapshot;

namespace views {

using platform::Point;
using platform::Rect;

class TracksScrollView;

class OneTrackView {
public:
    OneTrackView(TracksScrollView *parent, platform::view::Bitmap *bitmap, int track);
    virtual ~OneTrackView() = default;
    OneTrackView(const OneTrackView &) = delete;
    OneTrackView &operator=(const OneTrackView &) = delete;

    void WaveformColors(const color_scheme &scheme);
    // False when the three flags are as stored; otherwise stores them,
    // derives the colours again and answers true.
    bool UpdateTrackStatus(int solo, int offline, int slip);
    void SetFrame(Rect frame, bool visible);
    bool TrackContainsPoint(Point p) const;
    void ResetFirstScreenPos() { ForgetHint(); }
    void ChangeTrack() { ForgetHint(); }
    void AttachBackgroundBitmap(platform::view::Bitmap *bitmap) { backgroundBitmap = bitmap; }

    rgb_color MarkedColor(int type) const { return markedColours[TypeIndex(type)]; }
    rgb_color MarkedWaveColor(int type, bool body) const
    {
        return body ? waveColours[TypeIndex(type)] : waveBackColours[TypeIndex(type)];
    }
    rgb_color MarkedRecWaveColor(int type, bool body) const
    {
        return body ? waveColours[TypeIndex(type)] : recBackColours[TypeIndex(type)];
    }

    // Pixel primitives: column x, rows y0 to y1 inclusive. Columns outside
    // the bitmap draw nothing and rows are cut to it.
    void bmpStrokeVerticalLine(int x, int y0, int y1, rgb_color c);
    // `back` on rows y <= bandTop or y > bandBottom, `body` between.
    void bmpStrokeVerticalWaveLine(int x, int y0, int y1, int bandTop, int bandBottom, rgb_color back, rgb_color body);
    void bmpFillRectangle(int x0, int y0, int x1, int y1, rgb_color c);

    void Draw(Rect rect);

    // ---- read back ----
    int Track() const { return track; }
    int Height() const { return height; }
    bool Visible() const { return visible; }
    Rect Frame() const { return frame; }
    int SoloStatus() const { return soloStatus; }
    int OfflineStatus() const { return offlineStatus; }
    int SlipStatus() const { return slipStatus; }
    // The hint: the index in its snapshot (-1 for none) and its pixel.
    int FirstScreenRegion() const { return firstScreenRegion; }
    float FirstScreenX() const { return firstScreenX; }

private:
    static int TypeIndex(int type) { return type >= 1 && type <= 3 ? type : 0; }
    void DeriveColours();
    void ForgetHint();
    int Column(double x) const;
    void BackgroundLine(double x);
    // The levels of the cache as bands from column x to `last`.
    struct RowGeometry {
        int top, bottom;
        float mid;
    };
    void WaveLine(double x, int level, int type, const RowGeometry &g, bool recording);
    void DrawRegions(Rect rect, const RowGeometry &g, double left, double right, double &x);
    void DrawRecording(Rect rect, const RowGeometry &g, SampleNumber recIn);
    void DrawRecordPass(Rect rect, const RowGeometry &g, double ts, double te);
    void DrawMarks(const RowGeometry &g, double left, double right);

    TracksScrollView *parent;
    platform::view::Bitmap *backgroundBitmap;
    int track;
    int height = 10;
    int firstScreenRegion = -1;
    float firstScreenX = 0;
    std::shared_ptr<const RegionListSnapshot> hintSnapshot;
    color_scheme schemeColours{};
    rgb_color markedColours[4]{}, waveBackColours[4]{}, waveColours[4]{}, recBackColours[4]{};
    int soloStatus = 0, offlineStatus = 0, slipStatus = 0;
    bool visible = true;
    Rect frame{};

    // What one Draw reads once: the physical track, whether the cache is
    // on and whether the clipboard's overview is shown.
    int physical = 0;
    bool cacheOn = false;
    bool fromClip = false;
};

}  // namespace views
