// The meter bridge of the main page: one peak-reading bar per track (up to
// 48) over a 60 dB scale, with a held peak marker, a clip lamp above each
// bar and a status lamp below it, five columns of scale numbers between six
// groups of bars (SMetersView, in its bevelled frame MetersBevelView), and
// the track numbers under the bars (MeterNumbersView).
//
// Levels: the engine hands every track's linear peak (0 to 32767, full
// scale) to the class-wide PeakLevel at its own pace; each animation tick
// turns what arrived since the last one into bar heights, held peaks and
// lamps (UpdateMeters) and draws every bar from two pictures made in
// advance, the gradient of a whole bar and a red lamp (DrawMeters). The
// same class-wide state feeds the small meters of the track strips
// (StatusMeterControl::UpdateMeter).
//
// Ballistics, counted in updates (the holds take 30 updates a second of
// setting): a bar jumps up to a new level and falls m_powerDecay pixels an
// update; a new peak is held peakHoldTime x 30 updates after it stops
// rising (a negative time holds until reset, 0 draws no marker), then the
// held value follows the signal; a full-scale level (32767) lights the clip
// lamp for clipHoldTime x 30 updates after the last clipping update.
//
// Safety: PeakLevel ignores meters outside 0 to 47 and takes a level above
// full scale as full scale (it still clips), so no table or array is read
// or written outside its bounds whatever the caller hands in. Meter counts
// that leave a group without a bar are ignored, as are noise-floor indices
// outside the table.
//
// Threads: PeakLevel runs on the engine's thread and takes only the meter
// semaphore "GFX::MeterSem", for one array element; UpdateMeters takes it
// per meter only to copy and clear that meter's pending level, so the
// engine never waits for drawing. Everything else runs on the window's
// thread or with the window locked (the page's operations and its tick);
// Draw, DrawMeters, ClearClips and UpdateMeter lock the window themselves
// (the lock is recursive).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "model/ChannelMask.h"
#include "platform/view/Bitmap.h"
#include "platform/view/Font.h"
#include "views/BitmapView.h"

class RTXSemaphore;

namespace views {

using platform::Point;

class SMetersView : public View {
public:
    static constexpr int kMaxMeters = 48;
    static constexpr int kFullScale = 32767;
    static constexpr int kTableSize = 32769;
    static constexpr int kLabels = 11;
    static constexpr int kNoiseFloors = 7;
    static constexpr int kUpdatesPerSecond = 30;

    SMetersView(Rect frame, const char *name);
    ~SMetersView() override;

    void Draw(Rect update) override;
    void MouseDown(Point where) override { (void)where; }
    void FrameResized(float width, float height) override;
    void ClearMeters() {}

    // ---- class-wide ----
    // Fills `table` (32769 entries) with the level-to-pixels mapping for a
    // bar of `range` - 1 pixels, in single precision.
    static void BuildPowerTable(unsigned short *table, unsigned int range);
    static void MiniMeHeight(int height);
    static int MiniMeHeight() { return g_miniMeHeight; }
    // Noise floor NoiseFloorVals[index] applied to the table.
    static void NoiseFloorThreshold(int index);
    // Any thread: raises the meter's pending level.
    static void PeakLevel(int meter, long level);
    static void ClipHoldTime(int seconds) { clipHoldTime = seconds; }
    static void PeakHoldTime(int seconds) { peakHoldTime = seconds; }
    static int ClipHoldTime() { return clipHoldTime; }
    static int PeakHoldTime() { return peakHoldTime; }
    static SMetersView *TheMetersView() { return theMetersView; }
    // The debug dump of the bridge, one line a drawn meter, with the window
    // locked: the level the last update took (the highest the engine handed
    // in since the update before) and the table's entry for it, the bar's
    // height in pixels once it has risen:
    //   Meter 1: level 16384 table 101
    //   Meter dump done
    static void DumpLevels();

    // ---- the meters ----
    void NumMeters(int count, bool force);
    int NumMeters() const { return m_numMeters; }
    int MeterCenterX(int meter) const;
    void UpdateTrackStatus(LogicalChannelMask lit, LogicalChannelMask flashing);
    // One meter 0 to 47, or all of them for any other value (-1).
    void ClearPeakCounts(int meter);
    void ClearClips(bool clear);
    void UpdateMeters();
    void DrawMeters();
    void Animate(int blink);

    // ---- read by the strips, the numbers and tests ----
    // The class-wide meter state of meter 0 to 47 (0 or false outside).
    static int Pending(int meter);
    static int CurPower(int meter) { return Valid(meter) ? m_curPower[meter] : 0; }
    static int Power(int meter) { return Valid(meter) ? g_power[meter] : 0; }
    static int PowerMiniMe(int meter) { return Valid(meter) ? g_powerMiniMe[meter] : 0; }
    static int CurPeak(int meter) { return Valid(meter) ? m_curPeak[meter] : 0; }
    static int PeakCount(int meter) { return Valid(meter) ? m_peakCount[meter] : 0; }
    static bool Clipped(int meter) { return Valid(meter) && m_bClipped[meter]; }
    static int ClipCount(int meter) { return Valid(meter) ? m_clipCount[meter] : 0; }
    // The table's entry for a level (taken into 0 to 32768).
    static int TruePower(long level);
    static int PowerDecay() { return m_powerDecay; }
    static const char *const M_MeterLabels[kLabels];
    static const int32_t NoiseFloorVals[kNoiseFloors];

    int TrackStatus(int meter) const { return Valid(meter) ? m_trackStatus[meter] : 0; }
    bool AllLabels() const { return m_bAllLabels != 0; }
    float LabelStep() const { return m_labelStep; }
    float FontSize() const { return m_pFont->Size(); }
    float MeterHeight() const { return m_meterHeight; }
    float MeterWidth() const { return m_meterWidth; }
    int MeterTop() const { return m_meterTop; }
    int ClipTop() const { return m_clipTop; }
    int ClipHeight() const { return m_clipHeight; }
    int PeakHeight() const { return m_peakHeight; }
    int StatusTop() const { return m_statusTop; }
    int StatusHeight() const { return m_statusHeight; }
    int MetersPerGroup() const { return m_metersPerGroup; }
    const platform::view::Bitmap *BarBitmap() const { return m_pBarBitmap.get(); }
    const platform::view::Bitmap *LampBitmap() const { return m_pLampBitmap.get(); }

private:
    static bool Valid(int meter) { return meter >= 0 && meter < kMaxMeters; }
    static int HoldCount(int seconds);
    // The meters drawn: the count shown, at most 48.
    int DrawnMeters() const { return m_numMeters < kMaxMeters ? m_numMeters : kMaxMeters; }
    void ZeroMeters();
    void DrawMeter(int meter);

    // Class-wide meter state (one page, one meter view).
    static int32_t peakLevels[kMaxMeters];  // guarded by meterSem
    static int32_t m_curPower[kMaxMeters];
    static int32_t g_power[kMaxMeters];
    static int32_t g_powerMiniMe[kMaxMeters];
    static int32_t m_curPeak[kMaxMeters];
    static int32_t m_peakCount[kMaxMeters];
    static bool m_bClipped[kMaxMeters];
    static int32_t m_clipCount[kMaxMeters];
    static unsigned short *A_TruePower;
    static int32_t m_powerDecay;
    static int32_t g_miniMeHeight;
    static std::atomic<int32_t> peakHoldTime;
    static std::atomic<int32_t> clipHoldTime;
    static std::atomic<RTXSemaphore *> meterSem;
    static SMetersView *theMetersView;

    int32_t m_numMeters = 0;
    float m_dbColWidth = 0;
    float m_dbColStep = 0;
    float m_dbColStart = 0;
    float m_meterWidth = 0;
    float m_startX = 0;
    float m_stepX = 0;
    float m_viewWidth;
    float m_viewHeight;
    int32_t m_numScaleColumns = 5;
    int32_t m_metersPerGroup = 4;
    int32_t m_bAllLabels = 1;
    float m_labelStep = 11;
    float m_meterHeight = 116;
    int32_t m_clipHeight = 3, m_peakHeight = 3, m_statusHeight = 3;
    int32_t m_clipTop = 2, m_meterTop = 5, m_statusTop = 123;
    int32_t m_trackStatus[kMaxMeters] = {};
    int32_t m_blink = 0;
    std::unique_ptr<platform::view::Font> m_pFont;
    std::unique_ptr<platform::view::Bitmap> m_pBarBitmap;
    std::unique_ptr<platform::view::Bitmap> m_pLampBitmap;
    std::unique_ptr<Rect> m_pBarRect;
    std::unique_ptr<Rect> m_pLampRect;
};

class MetersBevelView : public BevelBitmapView {
public:
    // Makes the meters over the bounds inset by the bevel and hands them
    // back through `meters`.
    MetersBevelView(platform::Bitmap *bitmap, Rect frame, int bevel, rgb_color colour, SMetersView **meters,
                    const char *name = "");
    ~MetersBevelView() override = default;

    // Places the meters and lays them out (they ask for no frame events).
    void SetFrame(Rect frame) override;
    SMetersView *Meters() const { return meters; }

private:
    SMetersView *meters;  // the content view, owned by the view tree
};

class MeterNumbersView : public BitmapView {
public:
    MeterNumbersView(platform::Bitmap *bitmap, Rect frame, const char *name, SMetersView *meters);
    ~MeterNumbersView() override = default;

    void Draw(Rect update) override;
    void SetFrame(Rect frame) override;
    // Numbers start at first + 1; redraws only when `first` changes.
    void TrackRange(int first, int last);
    void LabelColor(rgb_color colour) { m_labelColor = colour; }
    rgb_color LabelColor() const { return m_labelColor; }
    int FirstTrack() const { return m_firstTrack; }
    const platform::view::Font &NumberFont() const { return *m_pFont; }

private:
    std::unique_ptr<platform::view::Font> m_pFont;
    Point m_textOrigin;
    SMetersView *m_pMeters;  // not owned
    int32_t m_firstTrack = 0;
    rgb_color m_labelColor;
};

}  // namespace views
