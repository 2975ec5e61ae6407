// The read-out kit of the main screen's status panels: the green-yellow-red
// ramps of level bars and meters, the one-line read-outs (text, number,
// timecode, lamp, two level bars, progress bar, mini-meter slot), a
// labelled row (front caption, bevelled read-out, rear caption) and a panel
// that builds its rows from a constant table and lays them out in lines.
//
// Contracts:
// - Every setter compares with what is shown and redraws only on a change,
//   so a panel may push every value on every animation tick. `Value` of a
//   plain read-out only stores.
// - Texts and captions live in 256-character buffers: a longer text is cut
//   at 255 characters, never written past. A number read-out takes 0 to 4
//   decimals; more are taken as 4.
// - A timecode read-out is in one of two modes, a position or a plain text;
//   `Text` switches to the text and the next position call formats again,
//   even for an unchanged position. Positions are biased; 0 and the invalid
//   position show dashes.
// - Threads: everything runs with the owning window locked (the page's
//   update operations and its tick); the class-wide row height, gap and
//   caption colour are written by the page under that lock while it lays
//   itself out or changes its caption colour.
#pragma once

#include <cstdint>
#include <memory>

#include "model/SampleNumber.h"
#include "platform/view/Bitmap.h"
#include "platform/view/Font.h"
#include "views/BitmapView.h"

namespace views {

using platform::Point;

// Fills `rect` of `view` with the vertical ramp: green at the bottom, yellow
// at three quarters, orange at the top (green falls by at most 90).
void PaintVertGradientRect(View *view, Rect rect);
// Fills `rect` with the horizontal ramp: green, yellow, red from left to
// right; `flag` does not change the drawing.
void PaintHorzGradientRect(View *view, Rect rect, bool flag);
// A bitmap of `rect`'s size holding the horizontal (or vertical) ramp,
// owned by the caller; null when it cannot be made.
std::unique_ptr<platform::view::Bitmap> CreateGradientBitmap(Rect rect, bool horizontal);

// Text alignment of a read-out.
enum Alignment : int { kAlignLeft = 0, kAlignRight = 1, kAlignCenter = 2 };

// A one-line read-out: yellow text on black, like an LCD; a dark text
// colour gets a yellow field.
class StatusControl : public View {
public:
    static constexpr int kTextSize = 256;

    StatusControl(Rect frame, const char *name, const char *text, bool flag = false);
    ~StatusControl() override = default;

    void Draw(Rect update) override;
    void FrameResized(float width, float height) override;

    virtual void Text(const char *text);
    virtual void Value(int value);
    virtual void Decimal(int decimal) { (void)decimal; }
    virtual int Decimal() const { return 0; }
    virtual void CurSample(SampleNumber position) { (void)position; }
    virtual void CurSample(SampleNumber position, int sign) { (void)position, (void)sign; }
    virtual SampleNumber CurSample() const { return SampleNumber(0); }
    virtual void Level(double level) { (void)level; }
    virtual double Level() const { return 0.0; }

    const char *Text() const { return text; }
    int Value() const { return value; }
    void Color(rgb_color c);
    rgb_color Color() const { return color; }
    void SetAlignment(int a);
    void GetAlignment(int *a) const;
    void AlignText();
    Point TextOrigin() const { return textOrigin; }
    const platform::view::Font &TextFont() const { return font; }

protected:
    // Copies `source` into the text buffer (cut at 255 characters).
    void SetText(const char *source);
    void DrawText();

    platform::view::Font font;
    Point textOrigin;
    char text[kTextSize] = {};
    int alignment = kAlignCenter;
    int32_t value = 0;
    rgb_color color;
    bool flag;  // kept, not consulted
};

class StatusNumberControl : public StatusControl {
public:
    StatusNumberControl(Rect frame, const char *name, const char *text);
    using StatusControl::Value;
    void Value(int value) override;
    void Decimal(int decimal) override;
    int Decimal() const override { return decimal; }

private:
    int32_t decimal = 0;
};

class StatusSMPTEControl : public StatusControl {
public:
    StatusSMPTEControl(Rect frame, const char *name, const char *text, int option);
    using StatusControl::Text;
    void Text(const char *text) override;
    void CurSample(SampleNumber position) override;
    void CurSample(SampleNumber position, int sign) override;
    SampleNumber CurSample() const override { return sample; }
    bool ShowingText() const { return showingText != 0; }

private:
    SampleNumber sample{4294967295LL};
    int32_t sign = -1;
    int32_t option;
    char timeText[20] = {};
    char plainText[32] = {};
    int32_t showingText = 0;
};

// A lamp: filled in its colour while its value is non-zero, else black.
class StatusCheckControl : public StatusControl {
public:
    StatusCheckControl(Rect frame, const char *name, rgb_color lamp);
    void Draw(Rect update) override;
    using StatusControl::Value;
    void Value(int value) override;
};

// A level bar: the ramp up to the level, black beyond.
class StatusTachControl : public StatusControl {
public:
    StatusTachControl(Rect frame, const char *name);
    void Draw(Rect update) override;
    void FrameResized(float width, float height) override;
    void Level(double level) override;
    double Level() const override { return level; }

private:
    double level = 0.0;
    std::unique_ptr<platform::view::Bitmap> gradient;
};

// A level bar under a text: dark grey up to the level, black beyond.
class StatusTextTachControl : public StatusControl {
public:
    StatusTextTachControl(Rect frame, const char *name, const char *text);
    void Draw(Rect update) override;
    void Level(double level) override;
    double Level() const override { return level; }

private:
    double level = 0.0;
};

class StatusProgressControl : public StatusControl {
public:
    StatusProgressControl(Rect frame, const char *name);
    void Draw(Rect update) override;
    void Progress(double fraction);
    double Progress() const { return progress; }

private:
    double progress = 0.0;
};

// The slot of a track's mini meter; the track strips draw into it.
class StatusMeterControl : public StatusControl {
public:
    StatusMeterControl(Rect frame, const char *name, int meter);
    void Draw(Rect update) override { (void)update; }
    void SetMeterBitmap(platform::Bitmap *bitmap) { meterBitmap = bitmap; }
    platform::Bitmap *MeterBitmap() const { return meterBitmap; }
    int Meter() const { return meter; }
    // Draws the meter's small bar and clip rows from the meters' class-wide
    // state (SMetersView.h), with the window locked.
    void UpdateMeter();

private:
    int32_t meter;
    platform::Bitmap *meterBitmap = nullptr;  // not owned
};

// One row of a panel's constant table.
struct ControlType {
    int32_t type;            // kind of read-out (LabelStatusControl)
    const char *frontLabel;  // caption at the row's left edge, or null
    const char *rearLabel;   // caption after the read-out, or null
    double share;            // the row's share of the panel's width
    double left;             // read-out's left edge, fraction of the width
    double right;            // read-out's right edge, fraction of the width
    int32_t bevel;           // ring style and inset of the read-out
};

// A labelled row: front caption, bevelled read-out of a kind, rear caption.
// Kinds by `type`: 1 and 2 text, 3 number, 4 timecode, 5 lamp (`NYellow`),
// 6 level bar, 7 text level bar, 9 mini-meter slot; 0, 8 and any other
// value a hidden text read-out (captions only).
class LabelStatusControl : public BevelBitmapView {
public:
    LabelStatusControl(platform::Bitmap *bitmap, Rect frame, int type, const char *frontLabel, Rect readOut, int bevel,
                       const char *rearLabel);
    ~LabelStatusControl() override = default;

    void Draw(Rect update) override;
    void SetFrame(Rect frame) override;
    void SetBevelFrame(Rect frame, int newBevel, const Rect *readOut) override;

    void FrontLabel(const char *s);
    void RearLabel(const char *s);
    const char *FrontLabel() const { return frontLabel; }
    const char *RearLabel() const { return rearLabel; }
    double RearLabelX() const { return rearLabelX; }
    int Type() const { return type; }
    StatusControl *Control() const { return control; }

    // Forwarders to the read-out.
    void Text(const char *t) { control->Text(t); }
    const char *Text() const { return control->Text(); }
    void Value(int v) { control->Value(v); }
    void Decimal(int d) { control->Decimal(d); }
    void Level(double d) { control->Level(d); }
    double Level() const { return control->Level(); }
    void CurSample(SampleNumber s) { control->CurSample(s); }
    void CurSample(SampleNumber s, int sign) { control->CurSample(s, sign); }
    void Color(rgb_color c) { control->Color(c); }
    rgb_color Color() const { return control->Color(); }

    static void LabelColor(rgb_color c);
    static rgb_color LabelColor();

private:
    void SizeFont(Rect frame);

    platform::view::Font font;
    int32_t type;
    char frontLabel[StatusControl::kTextSize] = {};
    char rearLabel[StatusControl::kTextSize] = {};
    double rearLabelX = 0;
    StatusControl *control;  // a child, owned by the view tree
};

// A panel of labelled rows built from a constant table, laid out in lines
// of equal height, several rows to a line when their shares fit.
class LabelStatusControlsView : public BitmapView {
public:
    LabelStatusControlsView(platform::Bitmap *bitmap, Rect frame, const char *name, int count, const ControlType *table,
                            bool centred, bool withDivider);
    ~LabelStatusControlsView() override = default;

    void SetFrame(Rect frame) override;
    // A panel's own per-tick push; nothing here.
    virtual void Animate() {}

    // The row height and gap (truncate(height x 0.31)) every panel takes at
    // its next SetFrame.
    static void SetControlSize(int height);
    static int ControlHeight();
    static int ControlSpace();

    int Count() const { return count; }
    LabelStatusControl *Row(int i) const { return i >= 0 && i < count ? controls[size_t(i)] : nullptr; }
    DividerView *Divider() const { return divider; }

protected:
    int32_t count;
    bool centred;
    bool withDivider;
    int32_t width;
    int32_t ctrlHeight;
    int32_t ctrlSpace;
    const ControlType *table;
    std::unique_ptr<LabelStatusControl *[]> controls;
    DividerView *divider = nullptr;

private:
    // The read-out rectangle of row `i` in the row's coordinates, with the
    // kind adjustments when `adjust` is set.
    Rect ReadOutRect(int i, bool adjust) const;
};

}  // namespace views
