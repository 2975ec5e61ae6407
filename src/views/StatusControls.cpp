/*
 * Paints the status read-outs and arranges them in panels. A setter stores its value and, on a
 * change, invalidates the view; the later Draw paints from the stored state, so no setter draws by
 * itself. The text kinds format their value into a string and end in the base class's Text, which
 * holds the one buffer that DrawText shows. A panel creates a labelled row per table entry, each
 * row creates its read-out, and SetFrame gives them their final places. Row height, gap and
 * caption colour are shared by the panels through atomics in this code.
 */
#include "views/StatusControls.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "control/Controller.h"
#include "model/SampleCounter.h"
#include "views/NamedColors.h"

namespace views {

using platform::view::FontHeight;
using platform::view::Pattern;
using platform::view::SameColor;

namespace {

// Cuts toward zero, not down: 4.65 gives 4 and -4.5 gives -4. The layout sums here count on this.
int Trunc(double v) { return int(v); }

constexpr uint32_t kReadOutFlags =
    platform::view::kWillDraw | platform::view::kFullUpdateOnResize | platform::view::kFrameEvents;

// One band of a ramp in the solid high colour, the low colour white.
void Band(View *view, Rect r, int red, int green)
{
    // The casts keep the low eight bits only, so callers must pass 0 to 255; both ramps below stay
    // in that range.
    view->SetHighColor(rgb_color{uint8_t(red), uint8_t(green), 0, 255});
    view->FillRect(r, Pattern::SolidHigh);
}

// Copies at most `size` - 1 characters of `source` (null: none) and
// terminates.
void CopyText(char *to, size_t size, const char *source)
{
    if (!source)
        source = "";
    // strnlen stops at the cut, so the tail of a long source is not even scanned. `size` must be
    // at least 1, and the source must not overlap the target because of the memcpy.
    const size_t n = strnlen(source, size - 1);
    std::memcpy(to, source, n);
    to[n] = '\0';
}

}  // namespace

// ---- the ramps ----

void PaintVertGradientRect(View *view, Rect rect)
{
    // Builds the ramp upwards from the bottom in one-unit bands. A height of 20 gives m = 15 bands
    // in which red climbs from 0 to 238 at full green, then k = 5 bands that hold the red at 238
    // while green goes 255, 237, 219, 201, 183.
    view->SetLowColor(NWhite);
    const double h = double(rect.bottom) - double(rect.top);
    const int m = Trunc(0.75 * h);
    const int k = Trunc(h - m);
    for (int i = 0; i < m; ++i)
        Band(view, Rect{rect.left, rect.bottom - float(i + 1), rect.right, rect.bottom - float(i)}, 255 * i / m, 255);
    const float t = rect.bottom - float(m);
    // Repeats the red of the last lower band so the two parts join without a step. With a height
    // of 1, m is 0 and the test avoids a division by zero.
    const int red = m > 0 ? 255 * (m - 1) / m : 0;
    for (int j = 0; j < k; ++j)
        Band(view, Rect{rect.left, t - float(j + 1), rect.right, t - float(j)}, red, 255 - 91 * j / k);
}

void PaintHorzGradientRect(View *view, Rect rect, bool)
{
    // Works from left to right. A width of 20 gives 15 bands with rising red and 5 with falling
    // green: 255, 204, 153, 102, 51. As j stays below k, green never gets to 0.
    view->SetLowColor(NWhite);
    const int w = Trunc(double(rect.right) - double(rect.left));
    const int m = Trunc(0.75 * w);
    const int k = w - m;
    float x = rect.left;
    int red = 0;
    for (int i = 0; i < m; ++i) {
        red = 255 * i / m;
        Band(view, Rect{x, rect.top, rect.left + float(i + 1), rect.bottom}, red, 255);
        // The next band starts at the coordinate where this one ended, so no gap can open between
        // bands when the left edge is a fraction.
        x = rect.left + float(i + 1);
    }
    // Start of the falling part. `red` keeps its last value from the loop above, or 0 when the
    // width was too small for a single rising band.
    const float s = x;
    for (int j = 0; j < k; ++j) {
        Band(view, Rect{x, rect.top, s + float(j + 1), rect.bottom}, red, 255 - 255 * j / k);
        x = s + float(j + 1);
    }
}

std::unique_ptr<platform::view::Bitmap> CreateGradientBitmap(Rect rect, bool horizontal)
{
    // Written as a negated "in order" test so that a NaN edge is refused too; a plain "right <
    // left" would let it through.
    if (!(rect.right >= rect.left && rect.bottom >= rect.top))
        return nullptr;
    auto bitmap = std::make_unique<platform::view::Bitmap>(Rect{0, 0, rect.right - rect.left, rect.bottom - rect.top});
    if (!bitmap->IsValid())
        return nullptr;
    // The ramp painters need a view to draw through, so a temporary one covers the bitmap. Until
    // AddChild it belongs to this function, which is why a failed Lock deletes it by hand.
    auto *temp =
        new View(bitmap->Bounds(), "temp", platform::view::ResizingMode::FollowLeftTop, platform::view::kWillDraw);
    if (!bitmap->Lock()) {
        delete temp;
        return nullptr;
    }
    bitmap->AddChild(temp);
    if (horizontal)
        PaintHorzGradientRect(temp, bitmap->Bounds(), true);
    else
        PaintVertGradientRect(temp, bitmap->Bounds());
    // The pixels stay; the drawing view is not needed any more.
    bitmap->RemoveChild(temp);
    // The view has been detached by now, so deleting it below cannot leave the bitmap with a
    // dangling child.
    bitmap->Unlock();
    delete temp;
    return bitmap;
}

// ---- StatusControl ----

StatusControl::StatusControl(Rect frame, const char *name, const char *initial, bool flag)
    : View(frame, name ? name : "", platform::view::ResizingMode::FollowLeftTop, kReadOutFlags),
      font("Monospac821 BT", "Bold", frame.bottom - frame.top), textOrigin{0, frame.bottom - frame.top}, color(NYellow),
      flag(flag)
{
    // The initial text goes through SetText, which only fills the buffer: nothing is aligned or
    // invalidated here. The origin is a placeholder, x 0 and y at the frame's height, until Text
    // or FrameResized computes it.
    font.SetSpacing(platform::view::Spacing::Bitmap);
    SetFont(font);
    SetViewColor(NBlack);
    SetLowColor(NBlack);
    if (initial)
        SetText(initial);
}

void StatusControl::SetText(const char *source) { CopyText(text, sizeof text, source); }

void StatusControl::Text(const char *t)
{
    // Cutting the new text first makes the comparison fair: a 300-character text sent twice
    // matches its own stored 255 characters and causes no second redraw. The local copy also lets
    // `t` point into `text` itself.
    char next[kTextSize];
    CopyText(next, sizeof next, t);
    if (std::strcmp(next, text) == 0)
        return;
    std::memcpy(text, next, sizeof text);
    // The origin depends on the width of the text, so it is worked out after the copy and before
    // the redraw is asked for.
    AlignText();
    Invalidate();
}

void StatusControl::Value(int v)
{
    // Has no visible effect in the base class; the number and lamp kinds override it to format or
    // redraw.
    if (v != value)
        value = v;
}

void StatusControl::Color(rgb_color c)
{
    if (SameColor(c, color))
        return;
    color = c;
    // Black text would vanish on the black field, so it gets a yellow one. View and low colour are
    // changed together to keep the text's background equal to the field.
    const rgb_color field = SameColor(c, NBlack) ? NYellow : NBlack;
    SetViewColor(field);
    SetLowColor(field);
    Invalidate();
}

void StatusControl::SetAlignment(int a)
{
    if (a == alignment)
        return;
    alignment = a;
    AlignText();
    Invalidate();
}

void StatusControl::GetAlignment(int *a) const
{
    if (a)
        *a = alignment;
}

void StatusControl::AlignText()
{
    // Computes the x of the text only; y comes from FrameResized. For a field 100 wide and a text
    // of 60, left gives 2, right 38 and centre 21. A text wider than the field gets a negative x
    // when centred or right-aligned, so its start is cut off. Must run again after a change of
    // text, font or size.
    const Rect b = Bounds();
    const double w = font.StringWidth(text);
    const double W = double(b.right) - double(b.left);
    switch (alignment) {
    case kAlignLeft: textOrigin.x = float(Trunc(b.left + 2)); break;
    case kAlignRight: textOrigin.x = float(Trunc(W - w - 2)); break;
    case kAlignCenter: textOrigin.x = float(Trunc((W - w) / 2 + 1)); break;
    default: textOrigin.x = 0; break;
    }
}

void StatusControl::FrameResized(float, float height)
{
    // The font follows the height: a field 15 high gets size 17. Heights below 8 give sizes below
    // 10, where antialiasing is turned off. Size, flags and spacing are set before SetFont and
    // before the font is measured.
    font.SetSize(float(Trunc(height) + 2));
    font.SetFlags(font.Size() < 10 ? uint32_t(platform::view::kDisableAntialiasing) : 0u);
    font.SetSpacing(platform::view::Spacing::Bitmap);
    SetFont(font);
    FontHeight fh;
    font.GetHeight(&fh);
    const Rect b = Bounds();
    // Centres ascent plus descent in the field and steps down to the baseline. Height 20 with
    // ascent 12 and descent 4 gives (20 - 16) / 2 + 12 = 14.
    textOrigin.y = (b.bottom - b.top - fh.ascent - fh.descent) / 2 + b.top + fh.ascent;
    AlignText();
    Invalidate();
}

void StatusControl::DrawText()
{
    if (text[0] == '\0')
        return;
    // Set at every draw because subclasses paint their bars with other high colours just before
    // calling this.
    SetHighColor(color);
    DrawString(text, textOrigin);
}

void StatusControl::Draw(Rect) { DrawText(); }

// ---- the kinds ----

StatusNumberControl::StatusNumberControl(Rect frame, const char *name, const char *initial)
    : StatusControl(frame, name, initial, false)
{
    // INT_MIN stands for "no number yet". It differs from every ordinary value, so the first Value
    // call formats its number even when that number is 0.
    value = INT_MIN;
}

// The clamp protects Value, which uses the count as an index into a table of five powers of ten.
void StatusNumberControl::Decimal(int d) { decimal = std::clamp(d, 0, 4); }

void StatusNumberControl::Value(int v)
{
    // Shows the integer as a fixed-point number. INT_MIN is shown as a blank, which also gives
    // callers a way to clear the field.
    if (v == value)
        return;
    value = v;
    char out[32];
    if (v == INT_MIN) {
        std::snprintf(out, sizeof out, " ");
    } else if (decimal > 0) {
        static constexpr long long kPower[] = {1, 10, 100, 1000, 10000};
        const long long p = kPower[decimal];
        const long long magnitude = v < 0 ? -(long long)v : (long long)v;
        // The sign is written apart from the digits because integer division would lose it: -5
        // with two decimals has the whole part 0 and must read "-0.05". The zero padding keeps
        // 1205 at "12.05".
        std::snprintf(out, sizeof out, "%s%lld.%0*lld", v < 0 ? "-" : "", magnitude / p, int(decimal), magnitude % p);
    } else {
        std::snprintf(out, sizeof out, "%d", v);
    }
    StatusControl::Text(out);
}

StatusSMPTEControl::StatusSMPTEControl(Rect frame, const char *name, const char *initial, int option)
    : StatusControl(frame, name, initial, false), option(option)
{}

// Keeps the sign of the last two-argument call; before one is made it is -1, which shows no
// prefix.
void StatusSMPTEControl::CurSample(SampleNumber position) { CurSample(position, sign); }

void StatusSMPTEControl::CurSample(SampleNumber position, int newSign)
{
    // An unchanged position is skipped only while a position is on display. After a plain text the
    // same position must be formatted again.
    if (position == sample && newSign == sign && !showingText)
        return;
    showingText = 0;
    sample = position;
    sign = newSign;
    const char *prefix = sign == 1 ? "-" : sign == 0 ? "+" : "";
    // Zero-filled, so without a controller or counter the text is simply empty and the separator
    // test below reads a defined character.
    char counter[SampleCounter::kTextSize] = {};
    Controller *controller = theController;
    if (const SampleCounter *c = controller ? controller->Counter() : nullptr)
        c->Format(counter, (long long)position.Unbias(), 1, option);
    // Format has to run before this test, because the dashes copy its separator: a ';' at index 2
    // selects the semicolon form, anything else the colon form. The sign prefix is still put in
    // front of the dashes.
    if ((long long)position == 0 || position.IsInvalid())
        std::snprintf(counter, sizeof counter, "%s", counter[2] == ';' ? " - ; - ; - ; - " : " - : - : - : - ");
    CopyText(timeText, sizeof timeText, counter);
    std::string shown = prefix;
    shown += timeText;
    // Calls the base version by name. The override in this class would switch the read-out to
    // plain-text mode.
    StatusControl::Text(shown.c_str());
}

void StatusSMPTEControl::Text(const char *t)
{
    if (!t)
        t = "";
    // Compares only while a text is showing, because `plainText` survives a switch to a position
    // and would otherwise block the way back.
    if (showingText && std::strcmp(t, plainText) == 0)
        return;
    showingText = 1;
    // Longer than 21 characters is replaced by a row of dashes, not cut. Such a text never equals
    // `plainText`, but the base class sees the same dashes again and does not redraw.
    if (std::strlen(t) > 21)
        std::snprintf(plainText, sizeof plainText, "--------------------");
    else
        CopyText(plainText, sizeof plainText, t);
    StatusControl::Text(plainText);
}

StatusCheckControl::StatusCheckControl(Rect frame, const char *name, rgb_color lamp)
    : StatusControl(frame, name, nullptr, false)
{
    // Assigned directly, since Color would also choose a new field colour, which a lamp that fills
    // its whole area does not need.
    color = lamp;
}

void StatusCheckControl::Draw(Rect)
{
    SetHighColor(value ? color : NBlack);
    FillRect(Bounds(), Pattern::SolidHigh);
}

void StatusCheckControl::Value(int v)
{
    // Overrides the base setter because a lamp has no text whose change would trigger the redraw.
    if (v == value)
        return;
    value = v;
    Invalidate();
}

namespace {
// The x where a level bar's filled part ends.
int LevelEdge(Rect bounds, double level) { return Trunc((double(bounds.right) + 1) * level); }
}  // namespace

StatusTachControl::StatusTachControl(Rect frame, const char *name)
    : StatusControl(frame, name, nullptr, false),
      gradient(CreateGradientBitmap(Rect{0, 0, frame.right - frame.left, frame.bottom - frame.top}, true))
{
    // Replaces the black background of the base class; Draw covers the field itself with the ramp
    // and the black rest.
    SetViewColor(platform::view::kTransparentColor);
}

void StatusTachControl::FrameResized(float width, float height)
{
    // Draw copies bitmap and view coordinates one to one, so the bitmap must be made again
    // whenever the size changes.
    gradient = CreateGradientBitmap(Bounds(), true);
    StatusControl::FrameResized(width, height);
}

void StatusTachControl::Draw(Rect)
{
    const Rect b = Bounds();
    const int x = LevelEdge(b, level);
    if (x > 0 && gradient) {
        // The same rectangle serves as source and target, so the ramp is uncovered, not squeezed:
        // a low level shows green only. Without a bitmap the filled part is left unpainted.
        const Rect part{b.left, b.top, float(x - 1), b.bottom};
        DrawBitmap(gradient.get(), part, part);
    }
    if (float(x) <= b.right) {
        SetHighColor(NBlack);
        FillRect(Rect{float(x), b.top, b.right, b.bottom}, Pattern::SolidHigh);
    }
}

void StatusTachControl::Level(double d)
{
    if (d == level)
        return;
    level = d;
    Invalidate();
}

StatusTextTachControl::StatusTextTachControl(Rect frame, const char *name, const char *initial)
    : StatusControl(frame, name, initial, false)
{
    SetViewColor(platform::view::kTransparentColor);
}

void StatusTextTachControl::Draw(Rect)
{
    const Rect b = Bounds();
    const int x = LevelEdge(b, level);
    if (x > 0) {
        SetHighColor(DarkGrey);
        FillRect(Rect{b.left, b.top, float(x - 1), b.bottom}, Pattern::SolidHigh);
    }
    if (float(x) <= b.right) {
        SetHighColor(NBlack);
        FillRect(Rect{float(x), b.top, b.right, b.bottom}, Pattern::SolidHigh);
    }
    // The text must come last, as the two fills above cover the whole field.
    DrawText();
}

void StatusTextTachControl::Level(double d)
{
    if (d == level)
        return;
    level = d;
    Invalidate();
}

StatusProgressControl::StatusProgressControl(Rect frame, const char *name) : StatusControl(frame, name, nullptr, false)
{
    color = KqPurple;
    SetViewColor(MedGrey);
    SetLowColor(MedGrey);
}

void StatusProgressControl::Draw(Rect)
{
    const Rect b = Bounds();
    // Leaves a margin of one unit in the grey field. With a right edge of 99, progress 1 ends the
    // bar at 98, and progress 0 puts its right edge at 0, left of its start at 1, so the test
    // below draws nothing.
    const Rect bar{b.left + 1, b.top + 1, float((double(b.right) - 1) * progress), b.bottom - 1};
    if (bar.right < bar.left || bar.bottom < bar.top)
        return;
    SetHighColor(color);
    FillRect(bar, Pattern::SolidHigh);
}

void StatusProgressControl::Progress(double fraction)
{
    if (fraction == progress)
        return;
    progress = fraction;
    Invalidate();
}

StatusMeterControl::StatusMeterControl(Rect frame, const char *name, int meter)
    : StatusControl(frame, name, nullptr, false), meter(meter)
{
    // Draw does nothing for this kind, so a filled background would only wipe out what others have
    // drawn into the slot.
    SetViewColor(platform::view::kTransparentColor);
}

// ---- LabelStatusControl ----

namespace {
// The colour is packed into one word so that it is read and replaced as a whole.
std::atomic<uint32_t> labelColorWord{platform::view::WordOf(NBlack)};

float CaptionSize(Rect frame) { return frame.bottom - frame.top < 12 ? 9.0f : 12.0f; }

// Gives every type a read-out, the hidden ones included, so a row's `control` is never null and
// its forwarders need no test. A new kind has to be added here and in Visible.
StatusControl *MakeReadOut(int type, Rect r)
{
    switch (type) {
    case 1: return new StatusControl(r, "", "", false);
    case 2: return new StatusControl(r, "", "", true);
    case 3: return new StatusNumberControl(r, "", "");
    case 4: return new StatusSMPTEControl(r, "", "", 0);
    case 5: return new StatusCheckControl(r, "", NYellow);
    case 6: return new StatusTachControl(r, "");
    case 7: return new StatusTextTachControl(r, "", "");
    case 9: return new StatusMeterControl(r, "", 0);
    default: return new StatusControl(r, "", "", false);
    }
}

bool Visible(int type) { return (type >= 1 && type <= 7) || type == 9; }
}  // namespace

void LabelStatusControl::LabelColor(rgb_color c) { labelColorWord = platform::view::WordOf(c); }
rgb_color LabelStatusControl::LabelColor() { return platform::view::ColorOf(labelColorWord); }

LabelStatusControl::LabelStatusControl(platform::Bitmap *bitmap, Rect frame, int type, const char *front, Rect readOut,
                                       int bevel, const char *rear)
    : BevelBitmapView(bitmap, frame, "", bevel, NBlack, &readOut),
      font("Bitstream Vera Sans", "Roman", CaptionSize(frame)), type(type)
{
    SetHighColor(LabelColor());
    SetLowColor(MedGrey);
    font.SetSpacing(platform::view::Spacing::Bitmap);
    CopyText(frontLabel, sizeof frontLabel, front);
    CopyText(rearLabel, sizeof rearLabel, rear);
    // The rear caption starts half a font size right of the read-out, cut to a whole number: 6
    // units for size 12, 4 for size 9.
    rearLabelX = double(Trunc(font.Size() / 2)) + readOut.right;
    control = MakeReadOut(type, readOut);
    AddChild(control);
    if (!Visible(type))
        control->Hide();
}

void LabelStatusControl::SizeFont(Rect frame)
{
    font.SetSize(CaptionSize(frame));
    font.SetSpacing(platform::view::Spacing::Bitmap);
}

void LabelStatusControl::SetFrame(Rect frame)
{
    BevelBitmapView::SetFrame(frame);
    SizeFont(frame);
    // Depends on both the new font size and the read-out's present frame, so it is computed last.
    rearLabelX = double(Trunc(font.Size() / 2)) + control->Frame().right;
}

void LabelStatusControl::SetBevelFrame(Rect frame, int newBevel, const Rect *readOut)
{
    // The read-out is placed before the base call, so that a SetFrame from here on takes the
    // caption position from its new right edge. A null `readOut` leaves it where it is.
    if (readOut) {
        control->MoveTo({readOut->left, readOut->top});
        control->ResizeTo(readOut->right - readOut->left, readOut->bottom - readOut->top);
    }
    BevelBitmapView::SetBevelFrame(frame, newBevel, readOut);
}

void LabelStatusControl::Draw(Rect update)
{
    BitmapView::Draw(update);
    SetFont(font);
    FontHeight fh;
    font.GetHeight(&fh);
    const Rect b = Bounds();
    const float y = (b.bottom - b.top + 1 - fh.ascent - fh.descent) / 2 + b.top + fh.ascent;
    // Read from the class-wide setting at each draw, so a new caption colour appears at a row's
    // next redraw without a visit to the rows.
    SetHighColor(LabelColor());
    SetLowColor(MedGrey);
    SetDrawingMode(platform::view::DrawingMode::Copy);
    if (frontLabel[0])
        DrawString(frontLabel, Point{0, y});
    if (rearLabel[0])
        DrawString(rearLabel, Point{float(rearLabelX), y});
}

void LabelStatusControl::FrontLabel(const char *s)
{
    // Null keeps the present caption but still asks for a redraw.
    if (s)
        CopyText(frontLabel, sizeof frontLabel, s);
    Invalidate();
}

void LabelStatusControl::RearLabel(const char *s)
{
    // Compares the 255 characters that can be stored, so a longer caption with the same beginning
    // counts as unchanged.
    if (!s || std::strncmp(s, rearLabel, sizeof rearLabel - 1) == 0)
        return;
    CopyText(rearLabel, sizeof rearLabel, s);
    Invalidate();
}

// ---- LabelStatusControlsView ----

namespace {
std::atomic<int> controlHeight{15};
std::atomic<int> controlSpace{4};

bool HasCaption(const char *s) { return s && s[0]; }
}  // namespace

void LabelStatusControlsView::SetControlSize(int height)
{
    controlHeight = height;
    // The default height 15 gives 4.65, cut to 4, which matches the default gap above.
    controlSpace = Trunc(height * 0.31);
}
int LabelStatusControlsView::ControlHeight() { return controlHeight; }
int LabelStatusControlsView::ControlSpace() { return controlSpace; }

LabelStatusControlsView::LabelStatusControlsView(platform::Bitmap *bitmap, Rect frame, const char *name, int n,
                                                 const ControlType *rows, bool centred, bool withDivider)
    : BitmapView(bitmap, frame, name ? name : "", platform::view::ResizingMode::FollowLeftTop, kReadOutFlags), count(n),
      centred(centred), withDivider(withDivider), width(Trunc(frame.right - frame.left)),
      ctrlHeight(std::min(int(controlHeight), Trunc(frame.bottom - frame.top))), ctrlSpace(controlSpace), table(rows),
      controls(std::make_unique<LabelStatusControl *[]>(size_t(std::max(n, 0))))
{
    // Rows are first stacked at the panel's origin at full width; SetFrame must run before they
    // stand in their places. `table` is kept as a pointer, so the array has to outlive the panel.
    // A negative count creates no rows.
    for (int i = 0; i < count; ++i) {
        const ControlType &row = table[i];
        auto *control = new LabelStatusControl(nullptr, Rect{0, 0, float(width), float(ctrlHeight)}, row.type,
                                               row.frontLabel, ReadOutRect(i, false), row.bevel, row.rearLabel);
        controls[size_t(i)] = control;
        AddChild(control);
        if (row.type == 0 && !HasCaption(row.frontLabel) && !HasCaption(row.rearLabel))
            control->Hide();
    }
    if (withDivider) {
        divider = new DividerView(nullptr, Bounds(), "", 2, NBlack);
        AddChild(divider);
    }
}

Rect LabelStatusControlsView::ReadOutRect(int i, bool adjust) const
{
    const ControlType &row = table[i];
    const float inset = float(row.bevel);
    // The fractions refer to the panel's width, not the row's. With width 200, height 15, bevel 1
    // and fractions 0 and 0.25 the result is 1, 1, 49, 14.
    Rect r{float(Trunc(width * row.left)) + inset, inset, float(Trunc(width * row.right)) - inset,
           float(ctrlHeight) - inset};
    if (!adjust)
        return r;
    if (row.type == 6) {
        r.top += 1;
        r.bottom -= 1;
    } else if (row.type == 5) {
        // A lamp becomes a square from its left edge and height, whatever right edge the table
        // gives. From 1, 1 and bottom 14 it gets right 14, then shrinks by 2 on each side to 3, 3,
        // 12, 12.
        r.right = r.left + (r.bottom - r.top);
        const float by = ctrlHeight > 11 ? 2 : 1;
        r = Rect{r.left + by, r.top + by, r.right - by, r.bottom - by};
    }
    return r;
}

void LabelStatusControlsView::SetFrame(Rect frame)
{
    BitmapView::SetFrame(frame);
    const float frameW = frame.right - frame.left, frameH = frame.bottom - frame.top;
    width = Trunc(frameW);
    ctrlHeight = std::min(int(controlHeight), Trunc(frameH));
    ctrlSpace = controlSpace;
    // Bounds is read after the base class has taken the new frame. The divider's thickness follows
    // the class-wide row height: 15 gives 2.
    if (divider)
        divider->SetBevelFrame(Bounds(), Trunc(controlHeight * 0.15), nullptr);

    int x0 = 0, y0 = 0;
    if (centred) {
        // A twentieth is kept free on each side. `width` shrinks before the rows are laid out, so
        // shares and read-out fractions both refer to the space that remains.
        x0 = Trunc(frameW * 0.05);
        width -= 2 * x0;
        const int d = divider ? Trunc(divider->Frame().bottom - divider->Frame().top + 1) : 0;
        const int pitch = ctrlHeight + ctrlSpace;
        const int rows = pitch > 0 ? Trunc((frameH + 1) / float(pitch)) : 0;
        // A row covers ctrlHeight + 1 pixels with both edges, so the gap counts one less. `rows`
        // is how many lines would fit, not how many the table needs. For frameH 99, height 15, gap
        // 4 and no divider: 5 lines use 92 and y0 is (100 - 92) / 2 = 4.
        const int used = (ctrlHeight + 1) * rows + (rows - 1) * (ctrlSpace - 1);
        y0 = d + Trunc(frameH + 1 - float(d) - float(used)) / 2;
    }

    int x = x0, y = y0;
    for (int i = 0; i < count; ++i) {
        // Each row gives up one unit so that neighbours do not share an edge. With width 180 and
        // x0 10, two half rows are 89 wide and start at 10 and 100; a third would start at 190,
        // pass the limit of 190 and go to the next line.
        const int w = Trunc((width + 1) * table[i].share) - 1;
        if (x + w > x0 + width) {
            x = x0;
            y += ctrlHeight + ctrlSpace;
        }
        const Rect rowFrame{float(x), float(y), float(x + w), float(y + ctrlHeight)};
        x += w + 1;
        // The row's width comes from its share of the panel and the
        // read-out's edges from their own fractions: rounded apart, a
        // read-out reaching the row's end may stand one pixel past the row's
        // bevel. It stops at the bevel.
        Rect readOut = ReadOutRect(i, true);
        readOut.right = std::min(readOut.right, float(w - table[i].bevel));
        // Keeps the lower edge inside the bevel in the same way.
        readOut.bottom = std::min(readOut.bottom, float(ctrlHeight - table[i].bevel));
        controls[size_t(i)]->SetBevelFrame(rowFrame, table[i].bevel, &readOut);
    }
}

}  // namespace views
