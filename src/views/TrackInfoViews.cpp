// The track strips, their column, the track names and the strips' captions.
#include "views/TrackInfoViews.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "control/Controller.h"
#include "model/Song.h"
#include "views/NamedColors.h"
#include "views/SMetersView.h"
#include "views/ZoomModels.h"

namespace views {

namespace {

// Drops the fraction toward zero, so 6.9 gives 6; the layout below uses it to get whole pixels.
int Trunc(double v) { return int(v); }
Rect Inset(Rect r, float by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }
Rect MovedTo(Rect r, float x, float y) { return {x, y, x + (r.right - r.left), y + (r.bottom - r.top)}; }

constexpr uint32_t kStripFlags =
    platform::view::kFullUpdateOnResize | platform::view::kWillDraw | platform::view::kFrameEvents;

const ControlType inOutTextStatusControls[2] = {
    {0, "In", nullptr, 0.3, 0, 0, 0},
    {0, "Out", nullptr, 0.3, 0, 0, 0},
};

// The digital formats: the two-channel input, and the multichannel ones.
constexpr int kTwoChannel = 2;
// Expects a format whose lowest bit is already cleared, as the caller does; 9 would fail here,
// while 9 & ~1 = 8 passes.
bool Multichannel(int format) { return format == 4 || format == 8 || format == 16 || format == 32; }

}  // namespace

// Template for the arm keys: each strip copies it and overwrites the text, command and name for
// its own track.
const MORVAButtonType arm_buttons = {kArmKey, 1, "1", "", 1, "TRACK_ARM_1", 0, 9, kTwoStateButton};

// ---- one strip ----

TrackControlView::TrackControlView(platform::Bitmap *bitmap, Rect frame, const char *name, int track)
    : BitmapView(bitmap, frame, name ? name : "", platform::view::ResizingMode::FollowLeftTop, kStripFlags),
      m_track(track)
{
    SetLowColor(platform::view::kTransparentColor);
    // The read-out rectangle is relative to its control, so the frame is first moved to the origin
    // and then shrunk by one pixel on each side.
    const Rect inReadOut = Inset(MovedTo(m_inRect, 0, 0), 1);
    m_pInput = new LabelStatusControl(nullptr, m_inRect, 2, nullptr, inReadOut, 1, nullptr);
    AddChild(m_pInput);
    const Rect outReadOut = Inset(MovedTo(m_outRect, 0, 0), 1);
    m_pOutput = new LabelStatusControl(nullptr, m_outRect, 2, nullptr, outReadOut, 1, nullptr);
    AddChild(m_pOutput);
    MORVAButtonType arm = arm_buttons;
    std::snprintf(arm.text, sizeof arm.text, "%d", m_track + 1);
    arm.command = uint32_t(m_track + 1);
    std::snprintf(arm.name, sizeof arm.name, "TRACK_ARM_%d", m_track + 1);
    m_pArm = MORVAPictureButton::CreateButton(m_armRect, arm);
    AddChild(m_pArm);
    m_pMeter = new StatusMeterControl(m_meterRect, nullptr, m_track);
    AddChild(m_pMeter);
}

// Sets the height the parts are sized from, which SetFrame reads later. The meter rectangle is set
// here too, because the column asks for MiniMeterBounds before it places the strips. A height of
// 16 gives a meter width of 12 * 0.4 = 4.8, cut to 4.
void TrackControlView::ControlHeight(int height)
{
    m_controlHeight = height;
    const Rect b = Bounds();
    m_meterRect = {0, 0, float(Trunc(std::min(height - 4, 15) * 0.4)), b.bottom - b.top - 4};
}

void TrackControlView::MiniMeterBounds(Rect frame, Rect *bounds) const
{
    if (bounds)
        *bounds = {0, 0, m_meterRect.right - m_meterRect.left, frame.bottom - frame.top - 4};
}

// Lays the parts out from left to right, each starting one gap after the part before it. With a
// control height of 17, a is 15 and the gap 5: input 0 to 24, output 29 to 65, arm key 70 to 83,
// meter 89 to 94.
void TrackControlView::SetFrame(Rect frame)
{
    BitmapView::SetFrame(frame);
    // Part sizes come from the control height, not from this frame, so a taller zoomed row only
    // changes the vertical centring and the meter's height.
    const int a = std::min(m_controlHeight - 2, 15);
    const int gap = Trunc(a * 0.35);
    const int m = std::min(m_controlHeight - 4, 15);
    // Clamped at zero so that the parts start at the top edge when the row is lower than they are.
    const int top = std::max(0, Trunc((frame.bottom - frame.top - float(a)) / 2));
    m_inRect = MovedTo(Rect{0, 0, float(Trunc(a * 1.6)), float(a)}, 0, float(top));
    m_outRect = MovedTo(Rect{0, 0, float(Trunc(a * 2.4)), float(a)}, float(gap) + m_inRect.right, float(top));
    m_armRect = MovedTo(Rect{0, 0, 13, 13}, float(gap) + m_outRect.right, float(Trunc((a - 13) / 2.0) + top));
    m_meterRect =
        MovedTo(Rect{0, 0, float(Trunc(m * 0.4)), frame.bottom - frame.top - 4}, float(gap) + m_armRect.right + 1, 2);
    const Rect inReadOut = Inset(MovedTo(m_inRect, 0, 0), 1);
    m_pInput->SetBevelFrame(m_inRect, 1, &inReadOut);
    const Rect outReadOut = Inset(MovedTo(m_outRect, 0, 0), 1);
    m_pOutput->SetBevelFrame(m_outRect, 1, &outReadOut);
    m_pArm->SetFrame(m_armRect);
    m_pMeter->MoveTo({m_meterRect.left, m_meterRect.top});
    m_pMeter->ResizeTo(m_meterRect.right - m_meterRect.left, m_meterRect.bottom - m_meterRect.top);
}

void TrackControlView::UpdateTrackStatus(int state) { m_pArm->SetLightState(state); }

// Rebuilds both read-outs from the song's routing; without a controller or song the old texts
// stay.
void TrackControlView::UpdateRoutingStatus(int format)
{
    Controller *controller = theController;
    const ::Song *song = controller ? controller->Song() : nullptr;
    if (!song)
        return;
    const int t = m_track;
    // The lowest bit of the format does not change the routing shown.
    const int kind = format & ~1;
    const int input = song->InputRouting(t);
    char inText[16];
    std::snprintf(inText, sizeof inText, "%d", input + 1);
    bool digital = false;
    // With two channels the letter replaces the input number. Left is tested first, so a track fed
    // by both sides shows "L".
    if (kind == kTwoChannel) {
        if (song->DigitalInLeft() == t) {
            std::snprintf(inText, sizeof inText, "L");
            digital = true;
        } else if (song->DigitalInRight() == t) {
            std::snprintf(inText, sizeof inText, "R");
            digital = true;
        }
    } else if (Multichannel(kind)) {
        // The range test comes first so that the mask is asked only about inputs 0 to 47. In these
        // formats the number stays and only the colour tells digital from analog.
        const bool inMask = input >= 0 && input < 48 && song->DigitalInTracksPref().Track(input);
        digital = song->DigitalInAllTracksFlag() != 0 || inMask;
    }
    m_pInput->Color(digital ? NBlack : NYellow);
    m_pInput->Text(inText);

    char outText[16] = "";
    if (song->DigitalOutLeft() == t)
        std::snprintf(outText, sizeof outText, "L");
    else if (song->DigitalOutRight() == t)
        std::snprintf(outText, sizeof outText, "R");
    int count = 0, first = -1;
    // The count goes up only on a match, so the first match is kept while later ones are still
    // counted.
    for (int o = 0; o < 24; ++o)
        if (song->OutputRouting(o) == t && count++ == 0)
            first = o;
    if (count >= 1) {
        // The number is added after any letter: a track on digital left and on outputs 2 and 6,
        // counted from zero, reads "L3>", where ">" means more outputs follow.
        const size_t used = std::strlen(outText);
        std::snprintf(outText + used, sizeof outText - used, "%d%s", first + 1, count >= 2 ? ">" : "");
    }
    m_pOutput->Text(outText);
    Invalidate();
}

void TrackControlView::Animate(int blink)
{
    m_pMeter->UpdateMeter();
    m_pArm->Animate(blink);
}

// ---- the column of strips ----

InOutArmMiniMeView::InOutArmMiniMeView(platform::Bitmap *bitmap, Rect frame, const char *name)
    : BitmapView(bitmap, frame, name ? name : "", platform::view::ResizingMode::FollowLeftTop, kStripFlags),
      m_trackHeight(Trunc(frame.bottom - frame.top) + 1)
{
    // Strip i keeps track i for good; zooming and reordering move the strips between rows instead
    // of giving them other tracks.
    for (int i = 0; i < kStrips; ++i) {
        m_pStrips[i] = new TrackControlView(GetBackgroundBitmap(Bounds()).release(), Bounds(), nullptr, i);
        AddChild(m_pStrips[i]);
    }
}

// This body runs before the members are destroyed, so the strips let go of the picture while
// m_pMeterBitmap still holds it.
InOutArmMiniMeView::~InOutArmMiniMeView()
{
    // The strips hold the picture without owning it; they go with the view
    // tree after this, so they must not be drawn from it any more.
    for (TrackControlView *strip : m_pStrips)
        if (strip)
            strip->SetMeterBitmap(nullptr);
}

void InOutArmMiniMeView::SetFrame(Rect frame)
{
    BitmapView::SetFrame(frame);
    const Rect b = Bounds();
    // The parts of a strip are always sized for the rows of 24 tracks.
    const int height = Trunc((1 + b.bottom - b.top) / 24) - 1;
    // Must come before PositionTracks, which takes the meter picture's width from the first strip.
    // Bounds from 0 to 479 give 480 / 24 - 1 = 19.
    for (TrackControlView *strip : m_pStrips)
        strip->ControlHeight(height);
    PositionTracks();
}

// Makes one meter picture for the current row height, shares it among the strips, and places or
// hides each strip by the zoom model. Without a zoom model nothing changes.
void InOutArmMiniMeView::PositionTracks()
{
    VerticalZoom *zoom = gVerticalZoom;
    if (!zoom)
        return;
    m_trackHeight = std::max(1, zoom->TrackHeight());
    // Every strip drops the old picture before the reset below frees it; otherwise they would hold
    // a dangling pointer.
    for (TrackControlView *strip : m_pStrips)
        strip->SetMeterBitmap(nullptr);
    m_pMeterBitmap.reset();
    const Rect b = Bounds();
    Rect row = b;
    row.bottom = row.top + float(m_trackHeight) - 1;
    Rect picture{};
    // Any strip would do for measuring, since all were given the same control height.
    m_pStrips[0]->MiniMeterBounds(row, &picture);
    m_pMeterBitmap = CreateGradientBitmap(picture, false);
    // The rectangle's bottom is inclusive, hence the added one: a row height of 20 gives a bottom
    // of 15 and a height of 16.
    SMetersView::MiniMeHeight(Trunc(picture.bottom - picture.top) + 1);
    for (int i = 0; i < kStrips; ++i) {
        TrackControlView *strip = m_pStrips[i];
        int r = -1;
        if (zoom->IsVisibleTrack(i, &r) && r >= 0) {
            const float top = b.top + float(r * m_trackHeight);
            strip->SetFrame({b.left, top, b.right, top + float(m_trackHeight) - 1});
            if (strip->HideCount() > 0)
                strip->Show();
        } else if (strip->HideCount() == 0) {
            // Called only when the strip is not yet hidden, so repeated passes do not pile up
            // hides that the single Show above would have to undo.
            strip->Hide();
        }
        // Hidden strips get the new picture too, or null if none could be made.
        strip->SetMeterBitmap(m_pMeterBitmap ? m_pMeterBitmap->Pixels() : nullptr);
    }
}

void InOutArmMiniMeView::UpdateTrackStatus(LogicalChannelMask lit, LogicalChannelMask flashing)
{
    // Flashing wins over lit: a track in both masks gets state 2.
    for (int t = 0; t < kStrips; ++t)
        m_pStrips[t]->UpdateTrackStatus(flashing.Track(t) ? 2 : lit.Track(t) ? 1 : 0);
}

void InOutArmMiniMeView::UpdateRoutingStatus(int format)
{
    m_ioFormat = format;
    for (TrackControlView *strip : m_pStrips)
        strip->UpdateRoutingStatus(format);
}

void InOutArmMiniMeView::Animate(int blink)
{
    for (TrackControlView *strip : m_pStrips)
        strip->Animate(blink);
}

// ---- the names ----

TrackNamesView::TrackNamesView(platform::Bitmap *bitmap, Rect frame, const char *name)
    : BitmapView(bitmap, frame, name ? name : "", platform::view::ResizingMode::FollowLeftTop, kStripFlags),
      m_pFont(std::make_unique<platform::view::Font>("Bitstream Vera Sans", "Roman", 12)), m_labelColor(NBlack),
      m_trackHeight(Trunc(frame.bottom - frame.top) + 1)
{
    for (int i = 0; i < kNames; ++i)
        m_rowTrack[i] = i;
    // The map has one entry more than there are names, for a partial row at the bottom edge; it
    // stays -1, which Draw skips.
    m_rowTrack[kNames] = -1;
    SetHighColor(m_labelColor);
    SetLowColor(NWhite);
    SetFont(*m_pFont);
}

void TrackNamesView::SetFrame(Rect frame)
{
    BitmapView::SetFrame(frame);
    // The font follows the height of a 24-track row, not the zoom: a frame from 0 to 479 gives
    // 0.67 * 20 = 13.4, cut to 13. PositionTracks needs this size for the baseline, so it is
    // called last.
    m_fontSize = float(Trunc(0.67 * (1 + frame.bottom - frame.top) / 24));
    m_textX = Trunc(m_fontSize / 2);
    m_pFont->SetSize(std::max(1.0f, m_fontSize));
    SetFont(*m_pFont);
    PositionTracks();
}

void TrackNamesView::PositionTracks()
{
    VerticalZoom *zoom = gVerticalZoom;
    if (!zoom)
        return;
    m_trackHeight = std::max(1, zoom->TrackHeight());
    // Baseline within a row: height 20 and font size 13 give 16.
    m_textY = Trunc((float(m_trackHeight) + m_fontSize) / 2);
    const int rows = std::min(zoom->NumVisibleTracks(), int(kNames));
    // Rows map to tracks through the zoom model's order, starting at its top track; rows past the
    // visible ones get -1.
    for (int r = 0; r <= kNames; ++r)
        m_rowTrack[r] = r < rows ? zoom->TrackOrder(zoom->TopTrack() + r) : -1;
    Invalidate();
}

void TrackNamesView::Draw(Rect update)
{
    BitmapView::Draw(update);
    SetHighColor(m_labelColor);
    SetLowColor(NWhite);
    SetFont(*m_pFont);
    // Only rows touched by the update are drawn: with a row height of 20, an update from 30 to 75
    // covers rows 1 to 3. PositionTracks keeps the row height at 1 or more, so the division holds.
    const int first = std::max(0, Trunc(update.top) / m_trackHeight);
    const int last = std::min(int(kNames), Trunc(update.bottom - 1) / m_trackHeight);
    for (int r = first; r <= last; ++r) {
        const int t = m_rowTrack[r];
        if (t >= 0 && t < kNames && m_names[t][0])
            DrawString(m_names[t], Point{float(m_textX), float(r * m_trackHeight + m_textY)});
    }
}

// Stores the name even when the track is out of view, so it appears once the track is shown. Null
// clears the name, and a long one is cut to fit kNameSize.
void TrackNamesView::TrackName(int track, const char *name)
{
    if (track < 0 || track >= kNames)
        return;
    std::snprintf(m_names[track], kNameSize, "%s", name ? name : "");
    VerticalZoom *zoom = gVerticalZoom;
    int r = -1;
    if (zoom && zoom->IsVisibleTrack(track, &r) && r >= 0) {
        const Rect b = Bounds();
        // Redraws just the track's own row; row 2 at height 20 spans 40 to 59.
        Invalidate(Rect{b.left, float(r * m_trackHeight), b.right, float(r * m_trackHeight + m_trackHeight - 1)});
    }
}

// ---- the captions ----

InOutTextView::InOutTextView(platform::Bitmap *bitmap, Rect frame, const char *name)
    : LabelStatusControlsView(bitmap, frame, name, 2, inOutTextStatusControls, false, false)
{}

}  // namespace views
