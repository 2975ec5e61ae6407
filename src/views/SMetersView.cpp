// The meter bridge: the level table, the layout, the ballistics and the
// drawing of the bars, the track numbers under them, and the small meters
// of the track strips.
#include "views/SMetersView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/view/Window.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "views/NamedColors.h"
#include "views/StatusControls.h"

namespace views {

namespace {

// Cuts toward zero, so 2.9 gives 2 and -0.5 gives 0. Layout code that wants the nearest pixel adds
// 0.5 before calling it.
int Trunc(double v) { return int(v); }
Rect Inset(Rect r, float by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// The owner window's lock for a scope; nothing in a bitmap (whose lock the
// caller holds) or outside any window.
class OwnerLock {
public:
    explicit OwnerLock(const View *view) : window(view->OwnerWindow())
    {
        // A failed lock clears the pointer, so the destructor does not release a lock that was
        // never taken.
        if (window && !window->Lock())
            window = nullptr;
    }
    ~OwnerLock()
    {
        if (window)
            window->Unlock();
    }
    // A copy would unlock the window a second time.
    OwnerLock(const OwnerLock &) = delete;
    OwnerLock &operator=(const OwnerLock &) = delete;

private:
    platform::view::Window *window;
};

// The drawing code treats right and bottom as the last column and row painted, so x to x + W
// covers W + 1 columns.
Rect R(int left, int top, int right, int bottom) { return {float(left), float(top), float(right), float(bottom)}; }

}  // namespace

// ---- class-wide state ----

int32_t SMetersView::peakLevels[kMaxMeters] = {};
int32_t SMetersView::m_curPower[kMaxMeters] = {};
int32_t SMetersView::g_power[kMaxMeters] = {};
int32_t SMetersView::g_powerMiniMe[kMaxMeters] = {};
int32_t SMetersView::m_curPeak[kMaxMeters] = {};
int32_t SMetersView::m_peakCount[kMaxMeters] = {};
bool SMetersView::m_bClipped[kMaxMeters] = {};
int32_t SMetersView::m_clipCount[kMaxMeters] = {};
// Null until the first view is built; TruePower reads 0 and NoiseFloorThreshold does nothing until
// then. Later views reuse the table.
unsigned short *SMetersView::A_TruePower = nullptr;
int32_t SMetersView::m_powerDecay = 0;
int32_t SMetersView::g_miniMeHeight = 24;
std::atomic<int32_t> SMetersView::peakHoldTime{-1};
std::atomic<int32_t> SMetersView::clipHoldTime{-1};
// Null until the first view has been built; PeakLevel drops levels while it is.
std::atomic<RTXSemaphore *> SMetersView::meterSem{nullptr};
SMetersView *SMetersView::theMetersView = nullptr;

const char *const SMetersView::M_MeterLabels[kLabels] = {"0",  "6",  "12", "18", "24", "30",
                                                         "36", "42", "48", "54", "60"};
// These are linear levels, not pixels: the highest level still shown as silence. They run from 1,
// about -90 dB, to 31, about -60.5 dB.
const int32_t SMetersView::NoiseFloorVals[kNoiseFloors] = {1, 2, 3, 6, 10, 18, 31};

// Spreads 60 dB evenly over r = range + 1 pixels: full scale gives r, and each dB below it takes
// off r / 60. With range 117, r is 118; level 16384 lies 6.02 dB down and gives 118 - 11.8, cut to
// 106.
void SMetersView::BuildPowerTable(unsigned short *table, unsigned int range)
{
    if (!table)
        return;
    const float r = float(range + 1);
    // Zero has no finite logarithm, so silence is set by hand and the loop starts at 1.
    table[0] = 0;
    for (int i = 1; i < kTableSize; ++i) {
        const float d = 20.0f * std::log10(float(i) / float(kFullScale));
        const float v = r + (r / 60.0f) * d;
        // Levels more than 60 dB down come out negative and must become 0 here; cast to unsigned
        // short they would wrap to huge heights.
        table[i] = v < 0 ? 0 : (unsigned short)Trunc(v);
    }
}

// The small bars' heights are in pixels of the old range, so they are dropped instead of decaying
// from a height that no longer fits.
void SMetersView::MiniMeHeight(int height)
{
    g_miniMeHeight = height;
    std::fill(std::begin(g_powerMiniMe), std::end(g_powerMiniMe), 0);
}

// Edits the table in place: levels up to the floor show nothing, and those above it show at least
// one pixel. BuildPowerTable overwrites the result, so the floor has to be applied after a
// rebuild.
void SMetersView::NoiseFloorThreshold(int index)
{
    if (!A_TruePower)
        return;
    // The song's setting is a byte; what the table does not hold changes
    // nothing rather than reading past it.
    if (index < 0 || index >= kNoiseFloors) {
        RTXDebug::Printf("*** SMetersView::NoiseFloorThreshold(%d): no such noise floor\n", index);
        return;
    }
    const int floor = NoiseFloorVals[index];
    for (int i = 0; i <= floor; ++i)
        A_TruePower[i] = 0;
    // Stopping at the first entry of 2 or more is enough because the table never falls as the
    // level rises.
    for (int i = floor + 1; i < kTableSize && A_TruePower[i] < 2; ++i)
        A_TruePower[i] = 1;
}

// Keeps the highest level since UpdateMeters last cleared the slot, so a short peak between two
// ticks still shows. A negative level never beats the stored value, which starts at 0.
void SMetersView::PeakLevel(int meter, long level)
{
    if (!Valid(meter))
        return;
    // Pairs with the release store in the constructor: a thread that sees the pointer also sees
    // the finished semaphore and the cleared arrays.
    RTXSemaphore *sem = meterSem.load(std::memory_order_acquire);
    if (!sem)
        return;
    // The limit is applied while the value is still a long; narrowing first could turn a huge
    // level into a negative one.
    const int32_t taken = int32_t(std::min<long>(level, kFullScale));
    RTXSemaphoreBlock block(sem);
    if (taken > peakLevels[meter])
        peakLevels[meter] = taken;
}

// Only looks: the pending level stays for the next UpdateMeters to take.
int SMetersView::Pending(int meter)
{
    RTXSemaphore *sem = meterSem.load(std::memory_order_acquire);
    if (!Valid(meter) || !sem)
        return 0;
    RTXSemaphoreBlock block(sem);
    return peakLevels[meter];
}

int SMetersView::TruePower(long level)
{
    if (!A_TruePower)
        return 0;
    return A_TruePower[std::clamp<long>(level, 0, kTableSize - 1)];
}

// Turns seconds into updates: 2 gives 60. A negative setting gives -1, which the countdowns in
// UpdateMeters never touch, so the hold lasts until a reset. The product is formed in 64 bits and
// capped, so it cannot overflow.
int SMetersView::HoldCount(int seconds)
{
    if (seconds < 0)
        return -1;
    return int(std::min<long long>((long long)seconds * kUpdatesPerSecond, INT_MAX));
}

void SMetersView::DumpLevels()
{
    SMetersView *view = theMetersView;
    if (!view) {
        RTXDebug::Printf("Meter dump: no meter bridge\n");
        return;
    }
    OwnerLock lock(view);
    for (int i = 0; i < view->DrawnMeters(); ++i)
        RTXDebug::Printf("Meter %d: level %d table %d\n", i + 1, int(m_curPower[i]), TruePower(m_curPower[i]));
    RTXDebug::Printf("Meter dump done\n");
}

// ---- the view ----

SMetersView::SMetersView(Rect frame, const char *name)
    : View(frame, name ? name : "", platform::view::ResizingMode::FollowAllSides, platform::view::kWillDraw),
      m_viewWidth(frame.right - frame.left), m_viewHeight(frame.bottom - frame.top),
      m_pFont(std::make_unique<platform::view::Font>("Swis721 BT", "Bold", 10))
{
    SetViewColor(NBlack);
    SetHighColor(NWhite);
    SetLowColor(NBlack);
    m_pFont->SetSpacing(platform::view::Spacing::Fixed);
    SetFont(*m_pFont);
    m_dbColWidth = m_pFont->StringWidth("60");
    // Five number columns separate six groups. With a width of 588 and "60" 12 wide, the step is
    // 100 and the start -6, so the columns centre on 94, 194 and so on to 494, leaving 88 pixels
    // for each group.
    m_dbColStep = (m_viewWidth + m_dbColWidth) / float(m_numScaleColumns + 1);
    m_dbColStart = -m_dbColWidth / 2;
    // Needs the column figures above, since bar widths and positions are derived from them.
    NumMeters(24, true);
    // Only the first view builds the table and clears the levels; a later one takes over the
    // class-wide state as it stands.
    if (!A_TruePower) {
        A_TruePower = new unsigned short[kTableSize]();
        BuildPowerTable(A_TruePower, unsigned(Trunc(m_meterHeight)) + 1);
        RTXSemaphore *sem = meterSem.load();
        if (sem) {
            RTXSemaphoreBlock block(sem);
            std::fill(std::begin(peakLevels), std::end(peakLevels), 0);
        } else {
            std::fill(std::begin(peakLevels), std::end(peakLevels), 0);
        }
        ZeroMeters();
    }
    MiniMeHeight(24);
    // Published last, because PeakLevel starts writing as soon as it sees the semaphore, and by
    // now the arrays are cleared.
    if (!meterSem.load())
        meterSem.store(new RTXSemaphore("GFX::MeterSem"), std::memory_order_release);
    theMetersView = this;
}

SMetersView::~SMetersView()
{
    // A newer view may already have registered itself; its pointer must survive the end of this
    // one.
    if (theMetersView == this)
        theMetersView = nullptr;
}

// Leaves out two arrays: the pending levels, which callers clear under the semaphore, and the
// small bars, which MiniMeHeight clears.
void SMetersView::ZeroMeters()
{
    for (int i = 0; i < kMaxMeters; ++i) {
        m_curPower[i] = 0;
        m_curPeak[i] = 0;
        m_peakCount[i] = 0;
        m_bClipped[i] = false;
        m_clipCount[i] = 0;
        g_power[i] = 0;
    }
}

// Derives the whole layout from the new size, then rebuilds what depends on it: bar positions and
// pictures, the power table and the meter state. For h = 132 the label step is 12, k is 3, the
// bars start at row 7 and are 121 high, the status lamps start at 128 and the decay is 10.
void SMetersView::FrameResized(float w, float h)
{
    m_viewWidth = w;
    m_viewHeight = h;
    m_labelStep = float(Trunc(h / 11));
    float size = m_labelStep;
    m_bAllLabels = 1;
    // The font does not shrink below 8. Draw then leaves out every second label (6, 18, 30, 42,
    // 54) to make room.
    if (m_labelStep < 8) {
        size = 8;
        m_bAllLabels = 0;
    }
    m_pFont->SetSize(size);
    m_pFont->SetFlags(size < 10 ? uint32_t(platform::view::kDisableAntialiasing) : 0u);
    SetFont(*m_pFont);
    const int k = Trunc(h * 0.025 + 0.5);
    m_clipHeight = m_peakHeight = m_statusHeight = m_clipTop = k;
    m_meterTop = 2 * k + 1;
    m_meterHeight = (h - float(m_meterTop)) - float(Trunc((h - 11 * m_labelStep) + 0.35f * size));
    m_statusTop = Trunc(h) - 1 - k;
    m_powerDecay = Trunc(m_meterHeight / 12);
    // Has to follow the font change, as the column width is measured in the current size.
    m_dbColWidth = m_pFont->StringWidth("60");
    m_dbColStep = (w + m_dbColWidth) / 6;
    m_dbColStart = -m_dbColWidth / 2;
    // Forced because the count is unchanged while the widths, positions and pictures all depend on
    // the new size.
    NumMeters(m_numMeters, true);
    if (A_TruePower) {
        std::fill(A_TruePower, A_TruePower + kTableSize, 0);
        // A very low view can give a negative height, which would become an enormous range once
        // unsigned.
        BuildPowerTable(A_TruePower, unsigned(std::max(0, Trunc(m_meterHeight))) + 1);
    }
    if (RTXSemaphore *sem = meterSem.load()) {
        RTXSemaphoreBlock block(sem);
        std::fill(std::begin(peakLevels), std::end(peakLevels), 0);
    }
    // The bar heights were measured with the old table and would be wrong against the new one.
    ZeroMeters();
    Invalidate();
}

void SMetersView::NumMeters(int n, bool force)
{
    if (n == m_numMeters && !force)
        return;
    // Six groups need a bar each; the layout has no place for more than 96.
    if (n < 6 || n > 96) {
        RTXDebug::Printf("*** SMetersView::NumMeters(%d): not a meter count\n", n);
        return;
    }
    m_numMeters = n;
    // A group of p bars has p + 1 gaps about as wide as a bar, so six groups need 2n + 6 widths.
    // With a view width of 588, columns of 12 and 24 meters, 528 / 54 is 9.8, rounded to 10.
    m_meterWidth = float(Trunc((m_viewWidth - 5 * m_dbColWidth) / float(2 * n + 6) + 0.5f));
    m_metersPerGroup = n / 6;
    // Each group borrows a quarter of a number column on either side, and u is the gap that
    // spreads its bars over that space. In the same example q is 3, s is 94 and u is 10.8, so
    // m_startX is 7 and m_stepX is 20.
    const float q = m_dbColWidth / 4;
    const float s = 2 * q + (m_dbColStep - m_dbColWidth);
    const float u = (s - float(m_metersPerGroup) * m_meterWidth) / float(m_metersPerGroup + 1);
    m_startX = float(Trunc(u - q));
    m_stepX = float(Trunc(u)) + m_meterWidth;

    m_pBarRect = std::make_unique<Rect>(Rect{0, 0, m_meterWidth, m_meterHeight});
    m_pBarBitmap = CreateGradientBitmap(*m_pBarRect, false);
    m_pLampRect = std::make_unique<Rect>(Rect{0, 0, m_meterWidth, float(m_clipHeight)});
    // Dropped before the new one is tried: if that fails, the pointer stays null and DrawMeter
    // paints the lamps black.
    m_pLampBitmap.reset();
    if (m_pLampRect->right >= 0 && m_pLampRect->bottom >= 0) {
        auto lamp = std::make_unique<platform::view::Bitmap>(*m_pLampRect);
        if (lamp->IsValid() && lamp->Lock()) {
            // The drawing view stays attached to the picture.
            auto *temp = new View(lamp->Bounds(), "temp", platform::view::ResizingMode::FollowLeftTop,
                                  platform::view::kWillDraw);
            lamp->AddChild(temp);
            temp->SetHighColor(NRed);
            temp->FillRect(lamp->Bounds());
            lamp->Unlock();
            m_pLampBitmap = std::move(lamp);
        }
    }
    Invalidate();
}

// Finds the group and the place within it, then adds up the offsets. With steps of 100 and 20,
// bars 10 wide and m_startX 7, meter 5 is the second bar of group 1 and centres on 5 + 100 + 7 +
// 20 = 132. DrawMeter, ClearClips and the track numbers share this result, which keeps them
// aligned.
int SMetersView::MeterCenterX(int i) const
{
    const int per = std::max(1, int(m_metersPerGroup));
    const int g = i / per, j = i % per;
    return Trunc(m_meterWidth / 2 + float(g) * m_dbColStep + m_dbColWidth / 2 + m_dbColStart + m_startX +
                 float(j) * m_stepX + 0.5f);
}

// Paints only the scale numbers; the bars and lamps come from DrawMeters.
void SMetersView::Draw(Rect)
{
    OwnerLock lock(this);
    SetHighColor(NWhite);
    SetLowColor(NBlack);
    SetFont(*m_pFont);
    for (int c = 0; c < 5; ++c) {
        const float xc = m_dbColStart + float(c + 1) * m_dbColStep;
        for (int j = 0; j < kLabels; ++j) {
            if (!m_bAllLabels && (j % 2) != 0)
                continue;
            const float width = m_pFont->StringWidth(M_MeterLabels[j]);
            DrawString(M_MeterLabels[j], Point{xc - width / 2, float(j + 1) * m_labelStep});
        }
    }
}

// Flashing wins over lit when a track is in both masks. This only stores the state; DrawMeter
// shows it the next time it runs.
void SMetersView::UpdateTrackStatus(LogicalChannelMask lit, LogicalChannelMask flashing)
{
    for (int t = 0; t < kMaxMeters; ++t)
        m_trackStatus[t] = flashing.Track(t) ? 2 : lit.Track(t) ? 1 : 0;
}

void SMetersView::ClearPeakCounts(int meter)
{
    const int first = Valid(meter) ? meter : 0;
    const int last = Valid(meter) ? meter : kMaxMeters - 1;
    for (int i = first; i <= last; ++i) {
        m_peakCount[i] = 0;
        m_curPeak[i] = 0;
        m_clipCount[i] = 0;
        m_bClipped[i] = false;
    }
}

// Blackens the clip lamps at once. With `clear` false the flags remain, so the next DrawMeters
// lights the clipped ones again.
void SMetersView::ClearClips(bool clear)
{
    OwnerLock lock(this);
    const int W = Trunc(m_meterWidth);
    SetHighColor(NBlack);
    for (int i = 0; i < DrawnMeters(); ++i) {
        if (clear)
            m_bClipped[i] = false;
        const int x = MeterCenterX(i) - Trunc(m_meterWidth / 2);
        FillRect(R(x, m_clipTop, x + W, m_clipTop + m_clipHeight));
    }
}

// Takes each pending level and works out bar height, small bar height, held peak and clip state,
// without drawing. The hold and decay counts are in calls, so the speed of the ballistics depends
// on how often this runs.
void SMetersView::UpdateMeters()
{
    RTXSemaphore *sem = meterSem.load(std::memory_order_acquire);
    const int peakHold = peakHoldTime.load(std::memory_order_relaxed);
    const int clipHold = clipHoldTime.load(std::memory_order_relaxed);
    const int miniRange = g_miniMeHeight + 1;
    // At least 1, or a bar lower than 10 pixels would never fall.
    const int miniDecay = std::max(1, g_miniMeHeight / 10);
    for (int i = 0; i < DrawnMeters(); ++i) {
        if (sem) {
            RTXSemaphoreBlock block(sem);
            // Copy and clear share one lock; a level arriving between them would otherwise be
            // lost.
            m_curPower[i] = std::clamp<int32_t>(peakLevels[i], 0, kFullScale);
            peakLevels[i] = 0;
        }
        const int level = m_curPower[i];
        // With a height of 100 and a decay of 10, a new level worth 60 leaves the bar at 90, while
        // one worth 95 lifts it to 95.
        g_power[i] = std::max(std::max(g_power[i] - m_powerDecay, 0), TruePower(level));

        int mini = 0;
        // The table's formula at the small meters' scale, with silence kept away from the
        // logarithm. At height 24 the range is 25, and level 16384 gives 25 - 2.5, cut to 22.
        if (level != 0) {
            const double v = double(miniRange) + 20.0 * std::log10(double(level) / kFullScale) * miniRange / 60.0;
            mini = v < 0 ? 0 : Trunc(v);
        }
        g_powerMiniMe[i] = std::max(std::max(g_powerMiniMe[i] - miniDecay, 0), mini);

        if (level < kFullScale) {
            if (m_bClipped[i]) {
                // The lamp's time is up. The peak is cleared with it, so the current level starts
                // a new hold below. A negative count matches neither branch and keeps the lamp on
                // until it is reset.
                if (m_clipCount[i] == 0) {
                    m_bClipped[i] = false;
                    m_curPeak[i] = 0;
                    m_peakCount[i] = 0;
                } else if (m_clipCount[i] > 0) {
                    --m_clipCount[i];
                }
            }
            if (m_curPeak[i] < level) {
                m_curPeak[i] = level;
                m_peakCount[i] = HoldCount(peakHold);
            } else if (peakHold != 0 && !m_bClipped[i]) {
                // At zero the held value follows the signal down; a negative count stays put and
                // holds the peak.
                if (m_peakCount[i] == 0)
                    m_curPeak[i] = level;
                else if (m_peakCount[i] > 0)
                    --m_peakCount[i];
            }
        } else {
            // While the clip flag is set DrawMeter shows no peak marker, so the held peak starts
            // afresh.
            m_curPeak[i] = 0;
            m_bClipped[i] = true;
            // Every clipping update restarts the count. A hold time of 0 still shows the lamp
            // until the next update below full scale.
            m_clipCount[i] = HoldCount(clipHold);
        }
    }
}

// Builds the column from black rows and picture rows, without blanking it first, which would
// flicker. Callers hold the window lock.
void SMetersView::DrawMeter(int i)
{
    const int W = Trunc(m_meterWidth);
    const int T = m_meterTop;
    const int H = Trunc(m_meterHeight);
    const int F = Trunc(m_meterHeight + 1);
    const int x = MeterCenterX(i) - Trunc(m_meterWidth / 2);
    // Number of dark rows above the bar. With H = 116, F is 117: a height of 106 leaves 11 dark
    // and shows picture rows 11 to 116. Full scale gives 118, hence the limit at 0; silence gives
    // 117, past the last row, so no bar is drawn.
    const int dark = std::max(0, F - g_power[i]);
    const int peakTop = std::max(0, F - TruePower(m_curPeak[i]));
    const platform::view::Bitmap *bar = m_pBarBitmap.get();
    const platform::view::Bitmap *lamp = m_pLampBitmap.get();
    // Copies rows `from` to `to` of a picture to the bar's column at `y`,
    // only the rows the picture has.
    auto rows = [&](const platform::view::Bitmap *picture, int from, int to, int y) {
        if (!picture)
            return;
        const int first = std::max(from, 0), last = std::min(to, picture->Height() - 1);
        if (first > last)
            return;
        // Adding first - from keeps each picture row at its own height when the range was cut at
        // the top.
        DrawBitmap(picture, R(0, first, W, last), R(x, y + first - from, x + W, y + last - from));
    };
    SetHighColor(NBlack);

    // Status lamp: lit, or flashing with the page's phase.
    const Rect status = R(x, m_statusTop, x + W, m_statusTop + m_statusHeight);
    if (lamp && (m_trackStatus[i] == 1 || (m_trackStatus[i] == 2 && m_blink != 0)))
        rows(lamp, 0, m_statusHeight, m_statusTop);
    else
        FillRect(status);

    // Clip lamp.
    if (lamp && m_bClipped[i])
        rows(lamp, 0, m_clipHeight, m_clipTop);
    else
        FillRect(R(x, m_clipTop, x + W, m_clipTop + m_clipHeight));

    const int yEnd = T + dark;
    int darkTop = T;
    if (peakHoldTime.load(std::memory_order_relaxed) != 0 && !m_bClipped[i]) {
        const int yP = T + peakTop;
        if (yP - 1 >= T)
            FillRect(R(x, T, x + W, yP - 1));
        // The marker covers m_peakHeight + 1 rows, so the black between it and the bar starts just
        // below them.
        darkTop = yP + m_peakHeight + 1;
        // Any count but zero shows the marker, including a negative endless hold. It is cut from
        // the bar picture at its own height, so it has the gradient's colour for that level.
        if (m_peakCount[i] != 0)
            rows(bar, peakTop, peakTop + m_peakHeight, yP);
        else if (yP + m_peakHeight <= yEnd)
            FillRect(R(x, yP, x + W, std::min(yP + m_peakHeight, T + H)));
    }
    if (yEnd - 1 >= darkTop)
        FillRect(R(x, darkTop, x + W, yEnd - 1));
    // Drawn last, since blacking out an expired marker may reach the bar's first row.
    if (T + H >= yEnd)
        rows(bar, dark, H, yEnd);
}

void SMetersView::DrawMeters()
{
    OwnerLock lock(this);
    for (int i = 0; i < DrawnMeters(); ++i)
        DrawMeter(i);
}

// The phase is stored first because DrawMeter reads it. Levels are updated even when the bridge is
// hidden, as the track strips' small meters use the same state.
void SMetersView::Animate(int blink)
{
    m_blink = blink;
    UpdateMeters();
    if (!IsHidden())
        DrawMeters();
}

// ---- the bevelled frame ----

MetersBevelView::MetersBevelView(platform::Bitmap *bitmap, Rect frame, int bevel, rgb_color colour, SMetersView **out,
                                 const char *name)
    : BevelBitmapView(bitmap, frame, name ? name : "", bevel, colour, nullptr),
      meters(new SMetersView(Inset(Bounds(), float(bevel)), "MetersView"))
{
    if (out)
        *out = meters;
    AddChild(meters);
    m_pContentView = meters;
}

void MetersBevelView::SetFrame(Rect frame)
{
    // The base class goes first, so that Bounds() below gives the new size.
    BevelBitmapView::SetFrame(frame);
    const Rect inner = Inset(Bounds(), float(bevel));
    meters->FrameResized(inner.right - inner.left, inner.bottom - inner.top);
}

// ---- the track numbers ----

MeterNumbersView::MeterNumbersView(platform::Bitmap *bitmap, Rect frame, const char *name, SMetersView *meters)
    : BitmapView(bitmap, frame, name ? name : "", platform::view::ResizingMode::FollowLeftTop,
                 platform::view::kFullUpdateOnResize | platform::view::kWillDraw | platform::view::kFrameEvents),
      m_pFont(std::make_unique<platform::view::Font>("Bitstream Vera Sans", "Roman", 10)),
      m_textOrigin{0, frame.bottom - frame.top - 1}, m_pMeters(meters), m_labelColor(NBlack)
{
    m_pFont->SetSpacing(platform::view::Spacing::Bitmap);
    SetFont(*m_pFont);
}

void MeterNumbersView::SetFrame(Rect frame)
{
    BitmapView::SetFrame(frame);
    // The digits scale with the strip's height; the lower limit keeps the size positive when the
    // frame collapses.
    m_pFont->SetSize(std::max(1.0f, frame.bottom - frame.top - 1));
    SetFont(*m_pFont);
    m_textOrigin = {0, frame.bottom - frame.top - 1};
}

void MeterNumbersView::Draw(Rect update)
{
    BitmapView::Draw(update);
    if (!m_pMeters)
        return;
    SetHighColor(m_labelColor);
    SetLowColor(NWhite);
    SetFont(*m_pFont);
    const int count = m_pMeters->NumMeters();
    // `i` counts places on the bridge while the printed number adds m_firstTrack: with a first
    // track of 24, place 0 reads 25. With 96 places from 0 the numbers shown are 2, 4, 6 and so
    // on.
    for (int i = 0; i < count; ++i) {
        // Beyond 48 places only every second one is numbered.
        if (count > SMetersView::kMaxMeters && (i % 2) == 0)
            continue;
        char text[16];
        std::snprintf(text, sizeof text, "%d", m_firstTrack + i + 1);
        const float width = m_pFont->StringWidth(text);
        const int x = Trunc(m_textOrigin.x + float(m_pMeters->MeterCenterX(i)) - width / 2 + 1);
        DrawString(text, Point{float(x), m_textOrigin.y});
    }
}

void MeterNumbersView::TrackRange(int first, int)
{
    // How many numbers appear comes from the bridge's meter count, so only the first track matters
    // here.
    if (first == m_firstTrack)
        return;
    m_firstTrack = first;
    Invalidate();
}

// ---- the strips' small meters ----

void StatusMeterControl::UpdateMeter()
{
    const int n = meter;
    if (n < 0 || n >= SMetersView::kMaxMeters)
        return;
    OwnerLock lock(this);
    const Rect b = Bounds();
    const int w = Trunc(b.right - b.left), h = Trunc(b.bottom - b.top);
    // The clip lamp takes the top row, plus one more for each full 128 pixels of height: 1 row at
    // 24, 2 at 128.
    const int lampRows = h / 128 + 1;
    // At full scale the bar is one row taller than the control: it starts
    // at the control's first row.
    const int top = std::max(0, h - SMetersView::PowerMiniMe(n) + 1);
    const float x0 = b.left, y0 = b.top;
    auto area = [&](int x1, int top1, int x2, int bottom2) {
        return Rect{x0 + float(x1), y0 + float(top1), x0 + float(x2), y0 + float(bottom2)};
    };
    // The count reaches 0 one update before UpdateMeters drops the flag, and in that interval the
    // lamp is painted black. Once the flag is gone this block leaves those rows alone.
    if (SMetersView::Clipped(n)) {
        SetHighColor(SMetersView::ClipCount(n) != 0 ? NRed : NBlack);
        FillRect(area(0, 0, w, lampRows - 1));
    }
    // Blackens only between the lamp rows and the bar. At height 24 a small bar of 22 starts at
    // row 3, so rows 1 and 2 are filled.
    if (lampRows < top) {
        SetHighColor(NBlack);
        FillRect(area(0, lampRows, w, top - 1));
    }
    // A silent meter puts `top` at h + 1, so no bar is drawn. Otherwise the picture is copied row
    // for row, limited to the rows and columns it has.
    if (top <= h && meterBitmap) {
        const int last = std::min(h, meterBitmap->Height() - 1);
        const int right = std::min(w, meterBitmap->Width() - 1);
        if (top <= last && right >= 0)
            DrawBitmap(meterBitmap, Rect{0, float(top), float(right), float(last)}, area(0, top, right, last));
    }
}

}  // namespace views
