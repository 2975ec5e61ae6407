/*
 * Draws a time ruler of ticks, labels and coloured locate markers, scrolls it with the play
 * position and turns a click into a locate request. UpdateStatus and Animate notice a changed
 * display mode or zoom level and go through SetScale, which leaves the tick intervals as counter
 * fields and majorCount as the length of a major interval. Draw steps the counter from one minor
 * tick to the next and needs SetScale to have run, since a majorCount of zero ends the pass early.
 * The drawn flag links the two sides: a Draw that did not get the song semaphore clears it, and
 * the next Animate rescales and invalidates.
 */
#include "views/TimelineView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "platform/Message.h"
#include "platform/view/Window.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "views/CounterViews.h"
#include "views/NamedColors.h"
#include "views/ZoomModels.h"

namespace views {

using platform::Point;

namespace {
constexpr unsigned kLocateSampleCommand = 2;
constexpr int kLabelLength = 8;
// A walk never takes more steps than this (a strip is a few thousand
// pixels; a minor tick is at least one pixel apart at any useful scale).
constexpr int kMaxTicks = 1 << 16;
constexpr uint32_t kPrimaryButton = 1;
}  // namespace

// clang-format off
const TimelineView::Scale TimelineView::M_MajorMinor[kScaleRows] = {
    {{0, 0, 1, 0}, {0, 0, 0, 1},   {1, 0},    {0, 4},   {1, 0},   {0, 1},  0},
    {{0, 0, 1, 0}, {0, 0, 0, 1},   {1, 0},    {0, 4},   {1, 0},   {0, 1},  0},
    {{0, 0, 1, 0}, {0, 0, 0, 6},   {1, 0},    {0, 4},   {1, 0},   {0, 1},  0},
    {{0, 0, 5, 0}, {0, 0, 1, 0},   {5, 0},    {1, 0},   {5, 0},   {1, 0},  0},
    {{0, 0, 5, 0}, {0, 0, 1, 0},   {5, 0},    {1, 0},   {5, 0},   {1, 0},  0},
    {{0, 0, 10, 0}, {0, 0, 5, 0},  {10, 0},   {2, 0},   {10, 0},  {2, 0},  0},
    {{0, 0, 30, 0}, {0, 0, 5, 0},  {25, 0},   {5, 0},   {20, 0},  {5, 0},  0},
    {{0, 1, 0, 0}, {0, 0, 15, 0},  {50, 0},   {10, 0},  {50, 0},  {10, 0}, 0},
    {{0, 2, 0, 0}, {0, 0, 30, 0},  {100, 0},  {25, 0},  {100, 0}, {25, 0}, 0},
    {{0, 5, 0, 0}, {0, 1, 0, 0},   {100, 0},  {50, 0},  {100, 0}, {25, 0}, 0},
    {{0, 10, 0, 0}, {0, 1, 0, 0},  {500, 0},  {100, 0}, {100, 0}, {25, 0}, 0},
    {{0, 15, 0, 0}, {0, 5, 0, 0},  {1000, 0}, {250, 0}, {100, 0}, {25, 0}, 0},
    {{0, 30, 0, 0}, {0, 10, 0, 0}, {1000, 0}, {250, 0}, {100, 0}, {25, 0}, 0},
    {{1, 0, 0, 0}, {0, 15, 0, 0},  {1000, 0}, {250, 0}, {100, 0}, {25, 0}, 0},
    {{2, 0, 0, 0}, {0, 30, 0, 0},  {1000, 0}, {250, 0}, {100, 0}, {25, 0}, 0},
    {{4, 0, 0, 0}, {1, 0, 0, 0},   {1000, 0}, {250, 0}, {100, 0}, {25, 0}, 0},
    {{8, 0, 0, 0}, {2, 0, 0, 0},   {1000, 0}, {250, 0}, {100, 0}, {25, 0}, 0},
    {{8, 0, 0, 0}, {2, 0, 0, 0},   {1000, 0}, {250, 0}, {100, 0}, {25, 0}, 0},
    {{8, 0, 0, 0}, {2, 0, 0, 0},   {1000, 0}, {250, 0}, {100, 0}, {25, 0}, 0},
};
// clang-format on

TimelineView::TimelineView(Rect frame, const std::string &name)
    : View(frame, name, platform::view::ResizingMode::FollowAllSides,
           platform::view::kFullUpdateOnResize | platform::view::kWillDraw | platform::view::kFrameEvents),
      font("Monospac821 BT", "Bold", 14)
{
    SetViewColor(NBlack);
    SetLowColor(NBlack);
    SetHighColor(NWhite);
    font.SetSpacing(platform::view::Spacing::Bitmap);
    SetFont(font);
}

void TimelineView::SetScale()
{
    // Without a controller the previous intervals stay in force. If PellucorPlusAddZoomLevels
    // returns 0, zoom level 5 gives 5 - 0 + 2 = row 7: in timecode a major tick per minute and a
    // minor one per 15 seconds.
    Controller *controller = theController;
    if (!controller)
        return;
    // Beyond the table (a zoom level the recorder's limits never reach)
    // the nearest row holds.
    scaleIndex = std::clamp(zoomLevel - controller->PellucorPlusAddZoomLevels() + 2, 0, kScaleRows - 1);
    const Scale &row = M_MajorMinor[scaleIndex];
    if (displayMode == 0) {
        // The table lists hours first, the counter fields run from fine to coarse: hours go to
        // field 4, frames to field 1, and field 0 stays zero.
        for (int i = 0; i < 4; ++i) {
            majorFields[4 - i] = row.tcMajor[i];
            minorFields[4 - i] = row.tcMinor[i];
        }
        // Row 2 has a major tick per second. Six frames divide a second of 24 or 30 frames but not
        // one of 25, so five are used there.
        if (scaleIndex == 2)
            minorFields[1] = rate25 ? 5 : 6;
    } else if (displayMode == 1) {
        majorFields[2] = row.bbMajor[0];
        majorFields[1] = row.bbMajor[1];
        minorFields[2] = row.bbMinor[0];
        minorFields[1] = row.bbMinor[1];
    } else if (displayMode == 2) {
        majorFields[2] = row.ffMajor[0];
        majorFields[1] = row.ffMajor[1];
        minorFields[2] = row.ffMinor[0];
        minorFields[1] = row.ffMinor[1];
    }
    const SampleCounter *counter = controller->Counter(displayMode);
    // Draw divides by this count, so the zero stored for a missing counter must keep it from
    // getting that far.
    majorCount = counter ? counter->GetTotalCount(majorFields, 1) : 0;
    std::snprintf(endLabel, sizeof endLabel, "%s", displayMode == 0 ? "24:00:00" : "End");
}

void TimelineView::UpdateStatus(int mode, int force, int rate)
{
    if (mode == displayMode && rate == rate25 && force == 0)
        return;
    displayMode = mode;
    rate25 = rate;
    SetScale();
    Invalidate();
}

void TimelineView::Animate(SampleNumber position)
{
    HorizontalZoom *zoom = gHorizontalZoom;
    if (!zoom)
        return;
    // This tick rescales instead of scrolling; scrolling resumes once a Draw has set drawn. As
    // drawn starts at 0, the first tick also sets the first scale.
    if (drawn == 0 || zoom->Level() != zoomLevel) {
        zoomLevel = zoom->Level();
        SetScale();
        Invalidate();
        return;
    }
    const float x = zoom->SampleToPixel(position, 1) + float(expandedLeftAdjust);
    ScrollTo({x, 0});
    currentPoint = {x, 0};
}

void TimelineView::FrameResized(float, float height)
{
    // The font, baseline and ticks all follow the height. A height of 20 gives size 9, which is
    // below 10 and so gets 0.7 of extra letter spacing, a baseline of 11 lowered to 9, and major
    // ticks of 3 pixels.
    const int size = int(height / 2 - 1);
    font.SetSize(float(size));
    SetFont(font);
    labelDelta = size < 10 ? platform::view::EscapementDelta{0.7f, 0} : platform::view::EscapementDelta{0, 0};
    baseline = int(height / 2 + 1);
    if (baseline <= 14)
        baseline -= 2;
    majorTickLength = labelGap = int(height / 6);
    Invalidate();
}

void TimelineView::DrawMarkPoint(float x, float y)
{
    for (int row = 0; row < 4; ++row)
        StrokeLine({x - float(4 - row), y + float(row)}, {x + float(4 - row), y + float(row)});
    StrokeLine({x, y + 4}, {x, y + 4});
}

void TimelineView::Draw(Rect rect)
{
    RTXSemaphore *songSem = Grafix::SongSem();
    if (!songSem || songSem->Wait(-1) != 0) {
        drawn = 0;
        return;
    }
    // The semaphore is held from here on, so every way out of the function has to signal it.
    drawn = 1;
    Controller *controller = theController;
    HorizontalZoom *zoom = gHorizontalZoom;
    const SampleCounter *counter = controller ? controller->Counter(displayMode) : nullptr;
    if (majorCount == 0 || !zoom || !counter) {
        songSem->Signal();
        return;
    }
    const Rect b = Bounds();
    // Scrolling can bring negative coordinates into the update rectangle; the timeline starts at
    // pixel 0.
    float left = std::max(rect.left, 0.0f);
    float right = std::max(rect.right, 0.0f);
    RI8 *ri8 = theRI8;
    const SampleNumber end =
        ri8 ? SampleNumber((long long)ri8->LastValidSample() + 1) : SampleNumber::BeyondEndOfTime();
    const float endPixel = zoom->SampleToPixel(end.Unbias(), 0);
    right = std::min(right, endPixel);

    SetHighColor(NBlack);
    FillRect(rect);
    SetHighColor(NWhite);
    const float base = float(baseline) + b.top;
    StrokeLine({left, base}, {right, base});

    // Round the left edge down to a major tick, so that a label centred on a tick outside the
    // rectangle still gets its visible part drawn. With a majorCount of 1500, a count of 4000
    // starts at 3000. The subtraction makes negative counts round downwards too: -100 becomes
    // -1600, then -1500.
    int fields[5] = {};
    counter->SetSample((long long)zoom->PixelToSample(left), fields, 0);
    long long n = counter->GetTotalCount(fields, 0);
    if (n != 0) {
        if (n < 0)
            n -= majorCount;
        n = (n / majorCount) * majorCount;
        counter->SetTotalCount(int(n), fields, 0);
    }
    const SampleNumber first = SampleNumber(counter->GetSample(fields, 0)).Bias();
    if ((long long)first.Unbias() < 0)
        RTXDebug::Printf("TIMELINE: START BEFORE TIME 0 !!!\n");

    int lastFields[5] = {};
    counter->SetSample((long long)zoom->PixelToSample(right), lastFields, 0);
    n = counter->GetTotalCount(lastFields, 0);
    // Aim past the right edge by more than one major interval, again for labels reaching in: 4000
    // becomes (2 + 2) * 1500 = 6000.
    n = (n / majorCount + 2) * majorCount;
    counter->SetTotalCount(int(n), lastFields, 0);
    SampleNumber last = SampleNumber(counter->GetSample(lastFields, 0)).Bias();
    // endPixel equals right when the clipping above took effect, that is, when the end of the
    // material is in view. The walk must then finish exactly at the end.
    if ((long long)last <= (long long)first || endPixel == right)
        last = end;

    const float tickTop = float(baseline) + 1;
    SampleNumber w = first;
    for (int step = 0; (long long)w <= (long long)last && step < kMaxTicks; ++step) {
        const float x = zoom->SampleToPixel(w.Unbias(), 0);
        // The closing mark is placed at endPixel, not at x, because last can be a major tick
        // beyond the end. If the end is out of view, endPixel lies to the right of the drawn
        // range.
        if ((long long)w == (long long)last) {
            StrokeLine({endPixel, tickTop}, {endPixel, tickTop + float(majorTickLength)});
            // The pen rests at the foot of the tick just stroked, so moving it up by tick length
            // plus gap and left by half the text width centres the label above the baseline.
            MovePenBy(-StringWidth(endLabel) / 2, -float(majorTickLength + labelGap));
            DrawString(endLabel);
            break;
        }
        // The test finds major ticks because the minor steps of a row add up to its major one,
        // such as four times 15 seconds in row 7.
        if ((long long)counter->GetTotalCount(fields, 0) % majorCount == 0) {
            StrokeLine({x, tickTop}, {x, tickTop + float(majorTickLength)});
            char text[SampleCounter::kTextSize] = {};
            counter->Format(text, (long long)w.Unbias(), 1, 0);
            const char *start = text;
            while (*start == ' ')
                ++start;
            char label[kLabelLength + 1] = {};
            // Leading blanks are skipped first, then at most eight characters are kept; a reading
            // of 01:00:00:00 would be labelled 01:00:00.
            std::snprintf(label, sizeof label, "%.8s", start);
            MovePenBy(-StringWidth(label) / 2, -float(majorTickLength + labelGap));
            DrawString(label, &labelDelta);
        } else {
            StrokeLine({x, tickTop}, {x, tickTop + float(minorTickLength)});
        }
        counter->Add(fields, minorFields, 0, 1);
        w = SampleNumber(counter->GetSample(fields, 0)).Bias();
        // A step that fails to advance past the start, or that reaches the end, jumps to last so
        // the next turn draws the closing mark and leaves the loop.
        if ((long long)w <= (long long)first || (long long)w >= (long long)end)
            w = last;
    }

    LocateListView *list = gLocateListView;
    ::Song *song = controller->Song();
    if (list && song) {
        const float y = float(baseline + majorTickLength + 2);
        // Start near the first tick rather than at the head of the list; a negative index is
        // raised to 0. Stopping at the first item past the right edge relies on the list being in
        // time order. The 4 pixels are half the width of a marker.
        for (int i = std::max(0, song->NearestIndex(first)); i < list->CountItems(); ++i) {
            const NLocatePoint *item = list->Item(i);
            const float x = zoom->SampleToPixel(item->SongOffset(), 0);
            if (x > right + 4)
                break;
            if (x >= left - 4) {
                SetHighColor(item->Color());
                DrawMarkPoint(x, y);
            }
        }
    }
    songSem->Signal();
}

void TimelineView::MouseDown(Point where)
{
    HorizontalZoom *zoom = gHorizontalZoom;
    if (!zoom)
        return;
    // Zero doubles as "no position": a click left of the timeline keeps it and is dropped below.
    long long position = 0;
    if (where.x >= 0)
        position = (long long)zoom->PixelToSample(where.x).Bias();
    // The buttons of the click being handled: the window's current message,
    // or what its pointer dispatch recorded for this click.
    int32_t buttons = 0;
    platform::view::Window *window = OwnerWindow();
    platform::Message *message = window ? window->CurrentMessage() : nullptr;
    if (!message || message->FindInt32("buttons", &buttons) != 0) {
        uint32_t held = 0;
        Point ignored;
        GetMouse(&ignored, &held);
        buttons = int32_t(held);
    }
    if ((uint32_t(buttons) & kPrimaryButton) == 0 || position == 0)
        return;
    const auto bits = (unsigned long long)position;
    // The biased 64-bit position travels as two 32-bit halves, low half first: 0x100000005 is sent
    // as 5 and 1.
    QueueRemoteLocate(kLocateSampleCommand, unsigned(bits & 0xFFFFFFFFu), unsigned(bits >> 32));
}

// The ruler is inset by the bevel width on all four sides. Its initialiser may call Bounds()
// because the base class has been constructed by then.
TimelineBevelView::TimelineBevelView(platform::Bitmap *background, Rect frame, int bevelWidth, rgb_color colour,
                                     TimelineView **out, const char *name)
    : BevelBitmapView(background, frame, name, bevelWidth, colour, nullptr),
      timeline(new TimelineView({float(bevelWidth), float(bevelWidth), Bounds().right - float(bevelWidth),
                                 Bounds().bottom - float(bevelWidth)},
                                "TimelineView"))
{
    AddChild(timeline);
    m_pContentView = timeline;
    if (out)
        *out = timeline;
}

}  // namespace views
