// Beside the tracks: for each of the first 24 tracks a control strip (the
// input it records from, the outputs it feeds, its arm key and its small
// meter: TrackControlView, in the column InOutArmMiniMeView), the column of
// track names (TrackNamesView) and the "In"/"Out" captions over the strips
// (InOutTextView).
//
// Rows follow the vertical zoom model gVerticalZoom: its track height, top
// track, visible rows, visibility test and row order. A strip is shown
// while its track has a row and hidden otherwise, keeping its read-outs,
// arm light and meter while hidden. The small-meter picture is shared by
// all strips and made again at every placement (zoom, scroll, resize).
//
// Routing texts read the current song through the controller: the input is
// the input number (or "L"/"R" for the two-channel digital input's tracks),
// dark on a yellow field when the input is digital; the outputs are the
// digital output side ("L"/"R"), the first analogue output fed and ">"
// when it feeds more. The arm key posts the track's front-panel key code
// (track + 1), so a click arms as the panel's key does.
//
// Threads: every operation runs on the window's thread or with the window
// locked (the page's operations and its tick).
#pragma once

#include <cstdint>
#include <memory>

#include "model/ChannelMask.h"
#include "platform/view/Bitmap.h"
#include "platform/view/Font.h"
#include "views/BitmapView.h"
#include "views/MORVAButton.h"
#include "views/StatusControls.h"

namespace views {

// The arm key every strip's own copy starts from.
extern const MORVAButtonType arm_buttons;

class TrackControlView : public BitmapView {
public:
    TrackControlView(platform::Bitmap *bitmap, Rect frame, const char *name, int track);
    ~TrackControlView() override = default;

    void SetFrame(Rect frame) override;
    // Sizes the small meter for strips `height` high.
    void ControlHeight(int height);
    // The small-meter picture's rectangle for a strip of `frame`.
    void MiniMeterBounds(Rect frame, Rect *bounds) const;
    // The arm key's light: 0 off, 1 lit, 2 flashing.
    void UpdateTrackStatus(int state);
    // The input and output texts for the unit's digital format.
    void UpdateRoutingStatus(int format);
    void SetMeterBitmap(platform::Bitmap *bitmap) { m_pMeter->SetMeterBitmap(bitmap); }
    void Animate(int blink);

    int Track() const { return m_track; }
    LabelStatusControl *Input() const { return m_pInput; }
    LabelStatusControl *Output() const { return m_pOutput; }
    MORVAPictureButton *Arm() const { return m_pArm; }
    StatusMeterControl *Meter() const { return m_pMeter; }

private:
    int32_t m_track;
    int32_t m_controlHeight = 15;
    Rect m_inRect{0, 0, 18, 15};
    Rect m_outRect{22, 0, 47, 15};
    Rect m_armRect{53, 1, 66, 14};
    Rect m_meterRect{72, 2, 78, 13};
    LabelStatusControl *m_pInput;
    LabelStatusControl *m_pOutput;
    MORVAPictureButton *m_pArm;
    StatusMeterControl *m_pMeter;
};

class InOutArmMiniMeView : public BitmapView {
public:
    static constexpr int kStrips = 24;

    InOutArmMiniMeView(platform::Bitmap *bitmap, Rect frame, const char *name);
    ~InOutArmMiniMeView() override;

    void SetFrame(Rect frame) override;
    void PositionTracks();
    void TrackRange(int first, int last) { (void)last, m_firstTrack = first; }
    void UpdateTrackStatus(LogicalChannelMask lit, LogicalChannelMask flashing);
    void UpdateRoutingStatus(int format);
    void Animate(int blink);

    TrackControlView *Strip(int i) const { return i >= 0 && i < kStrips ? m_pStrips[i] : nullptr; }
    const platform::view::Bitmap *MeterBitmap() const { return m_pMeterBitmap.get(); }
    int TrackHeight() const { return m_trackHeight; }

private:
    TrackControlView *m_pStrips[kStrips] = {};  // children
    std::unique_ptr<platform::view::Bitmap> m_pMeterBitmap;
    int32_t m_trackHeight;
    int32_t m_firstTrack = 0;
    int32_t m_ioFormat = 0;
};

class TrackNamesView : public BitmapView {
public:
    static constexpr int kNames = 24;
    static constexpr int kNameSize = 32;

    TrackNamesView(platform::Bitmap *bitmap, Rect frame, const char *name);
    ~TrackNamesView() override = default;

    void Draw(Rect update) override;
    void SetFrame(Rect frame) override;
    void PositionTracks();
    // Track 0 to 23; other tracks are ignored.
    void TrackName(int track, const char *name);
    void LabelColor(rgb_color colour) { m_labelColor = colour; }

    const char *Name(int track) const { return track >= 0 && track < kNames ? m_names[track] : ""; }
    // The track a row shows (-1 for none).
    int RowTrack(int row) const { return row >= 0 && row <= kNames ? m_rowTrack[row] : -1; }
    int TrackHeight() const { return m_trackHeight; }
    float FontSize() const { return m_fontSize; }
    Point TextOrigin() const { return {float(m_textX), float(m_textY)}; }
    rgb_color LabelColor() const { return m_labelColor; }

private:
    std::unique_ptr<platform::view::Font> m_pFont;
    rgb_color m_labelColor;
    char m_names[kNames][kNameSize] = {};
    int32_t m_trackHeight;
    int32_t m_rowTrack[kNames + 1];
    int32_t m_textX = 6;
    int32_t m_textY = 12;
    float m_fontSize = 12;
};

class InOutTextView : public LabelStatusControlsView {
public:
    InOutTextView(platform::Bitmap *bitmap, Rect frame, const char *name);
};

}  // namespace views
