/*
 * Renders the on-screen keys and runs their press and light states. Images pass through two stages
 * shared by the keys: InitButtons reads them and SetButtonSize scales them, in that order, before
 * CreatePictures composes a key's own pictures from the scaled set. A press runs from MouseDown
 * through Select, which changes the state, to SendCommand, while Animate counts the press flash
 * down and moves the light's phase. Drawing then just picks one finished picture by that state. A
 * generation count in the shared state makes the next CreatePictures render again after the images
 * change.
 */
#include "views/MORVAButton.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/view/Bitmap.h"
#include "platform/view/Picture.h"
#include "platform/view/Window.h"
#include "rtx/RTXDebug.h"
#include "views/BitmapUtils.h"
#include "views/BitmapView.h"
#include "views/ButtonSymbols.h"
#include "views/NamedColors.h"
#include "views/StandInPictures.h"

namespace views {

#define KEY_IMAGE(file) "/boot/home/morva/resources/ZGraphics/" file
// The rows must keep the order of ButtonImage, because LoadKeyImage computes the slot as 2 * kind
// + down: kArmKey, 7, reads slots 14 and 15.
const char button_images[kButtonImageSlots][kButtonImagePathLength] = {
    KEY_IMAGE("button-greyUp.bmp"),         KEY_IMAGE("button-greyDown.bmp"),
    KEY_IMAGE("button-greenUp.bmp"),        KEY_IMAGE("button-greenDown.bmp"),
    KEY_IMAGE("button-redUp.bmp"),          KEY_IMAGE("button-redDown.bmp"),
    KEY_IMAGE("button-yellowUp.bmp"),       KEY_IMAGE("button-yellowDown.bmp"),
    KEY_IMAGE("button-blueUp.bmp"),         KEY_IMAGE("button-blueDown.bmp"),
    KEY_IMAGE("button-purpleUp.bmp"),       KEY_IMAGE("button-purpleDown.bmp"),
    KEY_IMAGE("expandButton-greyUp.bmp"),   KEY_IMAGE("expandButton-greyDown.bmp"),
    KEY_IMAGE("armButton-greyUp.bmp"),      KEY_IMAGE("armButton-redDown.bmp"),
    KEY_IMAGE("button-Wide-greyUp.bmp"),    KEY_IMAGE("button-Wide-greyDown.bmp"),
    KEY_IMAGE("armButtonSmall-greyUp.bmp"), KEY_IMAGE("armButtonSmall-redDown.bmp"),
};
#undef KEY_IMAGE

namespace {

using platform::rgb_color;
using OwnedPicture = std::unique_ptr<platform::Bitmap>;

// The class-wide state; touched only under the window's lock.
struct SharedImages {
    // The images at their read size, kept so that each SetButtonSize scales from them and not from
    // an already scaled copy.
    OwnedPicture loaded[kImageKinds][2];
    // Empty after InitButtons until SetButtonSize fills it; CreatePictures takes its key caps from
    // here.
    OwnedPicture scaled[kImageKinds][2];
    int width = MORVAPictureButton::kReferenceWidth;
    int height = MORVAPictureButton::kReferenceHeight;
    bool loadedFlag = false;
    // Counts the changes of the scaled images.
    uint64_t generation = 1;
    // The paging keys' press stamp.
    bool stamped = false;
    int64_t stamp = 0;
    std::function<int64_t()> clock;
    platform::view::TextRecorder *recorder = nullptr;
};
// A function-local static, so the state is constructed on first use whatever the order of static
// initialisation.
SharedImages &Shared()
{
    static SharedImages shared;
    return shared;
}

int64_t Now()
{
    SharedImages &s = Shared();
    return s.clock ? s.clock() : platform::MonotonicMicros();
}

OwnedPicture Copy(const platform::Bitmap *from)
{
    if (!HasRgbPixels(from))
        return nullptr;
    // Copied row by row, since the two bitmaps may pad their rows differently; an RGB32 pixel is 4
    // bytes.
    auto to = platform::Bitmap::Create(from->Width(), from->Height(), platform::ColorSpace::RGB32);
    if (to)
        for (int y = 0; y < from->Height(); ++y)
            std::memcpy(to->Row(y), from->Row(y), size_t(from->Width()) * 4);
    return to;
}

// One key image from its slot, its key colour made transparent; a file that
// cannot be read gives the drawn cap of its kind, with one log line.
OwnedPicture LoadKeyImage(int kind, bool down)
{
    const char *slot = button_images[2 * kind + (down ? 1 : 0)];
    const std::string path = platform::MapPath(slot);
    std::string why;
    OwnedPicture image = platform::view::ReadPictureFile(path, &why);
    if (!image) {
        RTXDebug::Printf("GRFX: can't load the key image %s (%s); a drawn key stands in\n", path.c_str(), why.c_str());
        image = DrawStandInKey(kind, down);
    }
    FixTransparentBitmap(image.get());
    return image;
}

// The loaded image scaled by the button size over the reference size, its
// corners cut again.
OwnedPicture ScaleKeyImage(const platform::Bitmap *image, int width, int height)
{
    if (!HasRgbPixels(image))
        return nullptr;
    // These are last coordinates, not sizes, hence the - 1 here and the + 1 on the canvas. An
    // image 74 wide has w = 73; at button width 60 that gives sw = 60 and a canvas 61 wide.
    const int w = image->Width() - 1, h = image->Height() - 1;
    const int sw = w * width / MORVAPictureButton::kReferenceWidth;
    const int sh = h * height / MORVAPictureButton::kReferenceHeight;
    if (sw < 0 || sh < 0)
        return nullptr;
    platform::view::Bitmap canvas(sw + 1, sh + 1);
    if (!canvas.IsValid() || !canvas.Lock())
        return nullptr;
    auto *view = new View(canvas.Bounds(), "scaler", platform::view::ResizingMode::FollowAllSides);
    canvas.AddChild(view);
    view->SetViewColor(platform::view::kTransparentColor);
    // Copy mode: the transparent corners stay transparent where they land.
    view->SetDrawingMode(platform::view::DrawingMode::Copy);
    view->DrawBitmap(image, Rect{0, 0, float(w), float(h)}, canvas.Bounds());
    canvas.Unlock();
    // The canvas ends with this function, so the result has to be a copy of its pixels.
    OwnedPicture out = Copy(canvas.Pixels());
    FixScaledTransparentBitmap(out.get(), true);
    return out;
}

// Relies on the six colour kinds being numbered without a gap, 0 to 5.
bool IsColourKey(int kind) { return kind >= kGreyKey && kind <= kPurpleKey; }

}  // namespace

// ---- class-wide ----

void MORVAPictureButton::InitButtons()
{
    // Does nothing when the images are already loaded; QuitButtons has to run before the files are
    // read again. The scaled set is emptied, so SetButtonSize must follow before keys are
    // rendered.
    SharedImages &s = Shared();
    if (s.loadedFlag)
        return;
    for (int kind = 0; kind < kImageKinds; ++kind)
        for (int down = 0; down < 2; ++down) {
            s.loaded[kind][down] = LoadKeyImage(kind, down != 0);
            s.scaled[kind][down].reset();
        }
    s.loadedFlag = true;
    ++s.generation;
}

// Keys hold their own composed copies in `pictures`, so those stay valid after the shared images
// are released. The button size is kept.
void MORVAPictureButton::QuitButtons()
{
    SharedImages &s = Shared();
    if (!s.loadedFlag)
        return;
    for (int kind = 0; kind < kImageKinds; ++kind)
        for (int down = 0; down < 2; ++down) {
            s.loaded[kind][down].reset();
            s.scaled[kind][down].reset();
        }
    s.loadedFlag = false;
    ++s.generation;
}

// Replaces the scaled set but touches no existing key: a key picks up the new images when its
// CreatePictures next runs. The generation rises even when the size is unchanged, so that run
// renders again.
void MORVAPictureButton::SetButtonSize(int width, int height)
{
    SharedImages &s = Shared();
    s.width = width;
    s.height = height;
    const bool reference = width == kReferenceWidth && height == kReferenceHeight;
    for (int kind = 0; kind < kImageKinds; ++kind)
        for (int down = 0; down < 2; ++down) {
            // At the reference size, and always for the arm key, the images
            // as read (a copy of what InitButtons read from the files).
            s.scaled[kind][down] = reference || kind == kArmKey
                                       ? Copy(s.loaded[kind][down].get())
                                       : ScaleKeyImage(s.loaded[kind][down].get(), width, height);
        }
    ++s.generation;
}

int MORVAPictureButton::Width() { return Shared().width; }
int MORVAPictureButton::Height() { return Shared().height; }

// The pointer belongs to the shared state and dangles after the next SetButtonSize, InitButtons
// that loads, or QuitButtons.
const platform::Bitmap *MORVAPictureButton::ScaledImage(int kind, bool down)
{
    return kind >= 0 && kind < kImageKinds ? Shared().scaled[kind][down ? 1 : 0].get() : nullptr;
}

// Times from two clocks can't be compared, so the old stamp is dropped with the old clock.
void MORVAPictureButton::SetPressClock(std::function<int64_t()> now)
{
    SharedImages &s = Shared();
    s.clock = std::move(now);
    s.stamped = false;
    s.stamp = 0;
}

void MORVAPictureButton::SetTextRecorder(platform::view::TextRecorder *recorder) { Shared().recorder = recorder; }

// The message's code is the record's command, which the base constructor keeps as `command`. The
// caller receives a bare pointer to a new key.
MORVAPictureButton *MORVAPictureButton::CreateButton(Rect frame, const MORVAButtonType &type)
{
    platform::Message message(type.command);
    (void)message.AddString("text", "Picture Button");
    switch (type.buttonClass) {
    case kPlainButton: return new MORVAPictureButton(frame, type, message);
    case kTwoStateButton: return new MORVATwoStatePictureButton(frame, type, message);
    case kLatchedButton: return new MORVALatchedPictureButton(frame, type, message);
    case kConfirmButton: return new MORVAConfirmPictureButton(frame, type, message);
    default: return nullptr;
    }
}

// ---- a button ----

MORVAPictureButton::MORVAPictureButton(Rect frame, const MORVAButtonType &t, const platform::Message &message)
    : View(frame, "MORVAPictureButton", platform::view::ResizingMode::FollowLeftTop,
           platform::view::kWillDraw | platform::view::kFullUpdateOnResize | platform::view::kFrameEvents),
      type(t), command(message.what)
{
    // The pictures already contain what lies under the key, so the view needs no background colour
    // of its own.
    SetViewColor(platform::view::kTransparentColor);
}

MORVAPictureButton::~MORVAPictureButton() = default;

const platform::Bitmap *MORVAPictureButton::Picture(int index)
{
    RenderPending();
    return index >= 0 && index < 6 ? pictures[index].get() : nullptr;
}

void MORVAPictureButton::RenderPending()
{
    if (!picturesPending)
        return;
    picturesPending = false;
    CreatePictures(type, available);
}

void MORVAPictureButton::SetFrame(Rect frame)
{
    // Moving and resizing come before rendering: CreatePictures takes the size from Bounds() and
    // cuts the skin at Frame().
    MoveTo({frame.left, frame.top});
    ResizeTo(frame.right - frame.left, frame.bottom - frame.top);
    picturesPending = true;
    if (HideCount() == 0)
        RenderPending();
    Invalidate();
}

void MORVAPictureButton::AltColor(int kind) { altColor = kind; }

void MORVAPictureButton::AddToGroup(MORVAButtonGroup *g)
{
    group = g;
    if (g)
        g->AddButton(this);
}

// Without a window the code is dropped silently, and a failed post is not reported either.
void MORVAPictureButton::Post(uint32_t code) const
{
    if (platform::view::Window *window = OwnerWindow())
        (void)window->PostMessage(code);
}

void MORVAPictureButton::SendCommand() const { Post(command); }

void MORVAPictureButton::DrawNow() { Invalidate(); }

// The picture order is 0 unlit up, 1 unlit down, 2 lit up, 3 lit down, 4 and 5 the alternate
// colour up and down. A push key has no separate light, so it uses 0 at rest and 3 while pressed,
// and shows neither unless both exist.
int MORVAPictureButton::ShownPicture() const
{
    if (!pictures[0] || !pictures[3])
        return -1;
    return pressState != 0 ? 3 : 0;
}

void MORVAPictureButton::Draw(Rect update)
{
    RenderPending();
    const int index = ShownPicture();
    if (index < 0) {
        SetHighColor(MedGrey);
        FillRect(update);
        return;
    }
    // Picture and view share origin and scale, so the update rectangle serves as both source and
    // destination and just the damaged part is copied.
    SetDrawingMode(platform::view::DrawingMode::Copy);
    DrawBitmap(pictures[index].get(), update, update);
}

// The stamp is class-wide, so the two presses may fall on different paging keys, and the second
// one decides the code posted. A double press stamps the time too: presses at 0, 200000 and 400000
// microseconds give one single press and then two double ones.
bool MORVAPictureButton::PagingDoublePress() const
{
    if (command != kPageUp && command != kPageDown)
        return false;
    SharedImages &s = Shared();
    const int64_t now = Now();
    const bool doublePress = s.stamped && now - s.stamp < kDoublePressMicros;
    s.stamp = now;
    s.stamped = true;
    if (doublePress)
        Post(command == kPageUp ? kPageTop : kPageEnd);
    return doublePress;
}

void MORVAPictureButton::MouseDown(Point)
{
    // The order matters: a press that IgnorePress filters out leaves no stamp, so it can't become
    // the first half of a double press.
    if (IgnorePress() || PagingDoublePress())
        return;
    if (Select(true))
        SendCommand();
}

// A push key ignores the argument. State 2 is a momentary press that Animate ends, 1 a latched
// one; selecting again during the flash restarts the count at 8.
bool MORVAPictureButton::Select(bool)
{
    if (!available || pressState == 1)
        return false;
    pressState = 2;
    flashCount = kFlashTicks;
    DrawNow();
    return true;
}

void MORVAPictureButton::Animate(int p)
{
    phase = p;
    // With the count at 8, the eighth call brings it to 0 and releases the key. A count already at
    // 0 leaves the press state alone, which is how a latched key stays down.
    if (flashCount > 0 && --flashCount == 0) {
        pressState = 0;
        DrawNow();
    }
}

// ---- rendering the pictures ----

namespace {

// Positions are the left end and baseline of each line; y2 left at 0 means there is no second
// line.
struct Label {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::string first;
    bool symbol = false;
    float symbolSize = 0;
    platform::view::Font font1, font2;
    rgb_color colour1, colour2;
};

Label LayOutLabel(const MORVAButtonType &t, bool available, float W, float H)
{
    Label l;
    const float centre = W / 2;
    l.colour1 = !available ? UnavailGrey : t.style > 9 ? shiftPurple : NBlack;
    l.colour2 = available ? NBlack : UnavailGrey;
    // Style 12, for instance, gives layout 2 with the first line in purple.
    const int layout = t.style > 9 ? t.style % 10 : t.style;
    int size = t.fontSize, size2 = 18, size3 = 15;
    const int buttonHeight = MORVAPictureButton::Height();
    // Text shrinks on keys below the reference height but does not grow above it. At height 40 the
    // factor is about 0.68: a size of 14 becomes 9 and is raised to 10, 18 becomes 12 and 15
    // becomes 10, while a size of 9 stays as it is.
    if (buttonHeight < MORVAPictureButton::kReferenceHeight) {
        const float s = float(buttonHeight) / float(MORVAPictureButton::kReferenceHeight);
        if (size != 9)
            size = std::max(10, int(float(size) * s));
        size2 = int(18 * s);
        size3 = int(15 * s);
    }
    l.font1 = platform::view::Font("Swis721 BT", "Bold", float(size));
    // Tests the record's size, not the shrunk one, so a label of 14 drawn at 10 keeps its
    // antialiasing.
    if (t.fontSize <= 13)
        l.font1.SetFlags(platform::view::kDisableAntialiasing);
    l.font2 = l.font1;
    // strnlen bounds the read, because a label that fills all 20 bytes has no terminator.
    l.first.assign(t.text, strnlen(t.text, sizeof t.text));
    const std::string second(t.text2, strnlen(t.text2, sizeof t.text2));
    float vsize = float(size);
    float width1 = l.font1.StringWidth(l.first);
    if (t.font == 1) {
        // The symbol font's character: the key's own symbol, at the label's
        // size, placed vertically with 0.8 of it.
        l.symbol = true;
        vsize = 0.8f * float(size);
        l.symbolSize = vsize;
        width1 = ButtonSymbolWidth(l.first.empty() ? '\0' : l.first[0], vsize);
    }
    l.x1 = centre - width1 / 2;
    // Sets the baseline so that text 0.7 of the size tall is centred: with H = 58 and size 14 it
    // lies at (58 + 9.8) / 2 = 33.9.
    l.y1 = (H + 0.7f * vsize) / 2;
    // Two lines sit on baselines at 0.45 and 0.73 of the height, 26.1 and 42.3 for H = 58. With a
    // record size of 16 the first line starts at a quarter of the width and the second gets its
    // own size; otherwise both share one font.
    if (layout == 2) {
        if (t.fontSize == 16) {
            l.x1 = W / 4;
            l.font2.SetSize(float(size2));
        }
        l.y1 = 0.45f * H;
        l.x2 = centre - l.font2.StringWidth(second) / 2;
        l.y2 = 0.73f * H;
    }
    // A wide key overrides the layout chosen above. Its first line is a fixed string placed from
    // the right edge, and its second line is drawn whatever the style, because y2 is set here.
    if (t.image == kWideKey) {
        l.x1 = W - (l.font1.StringWidth("mooooooooo") + 20);
        l.y1 = (H + 20) / 2;
        l.first = "ooooooooon";
        l.symbol = false;
        l.font2 = platform::view::Font("Swis721 BT", "Roman", float(size3));
        l.x2 = centre - l.font2.StringWidth(second) / 2;
        l.y2 = l.y1 - 4;
        l.colour2 = l.colour1;
    }
    return l;
}

}  // namespace

// Renders from its arguments and does not store them in `type` or `available`; RenderPending is
// the caller that passes those members.
void MORVAPictureButton::CreatePictures(const MORVAButtonType &t, bool avail)
{
    picturesPending = false;
    SharedImages &s = Shared();
    const Rect bounds = Bounds();
    const float W = bounds.right - bounds.left, H = bounds.bottom - bounds.top;
    const Label label = LayOutLabel(t, avail, W, H);
    const std::string second(t.text2, strnlen(t.text2, sizeof t.text2));

    // Sources: colour keys grey unlit, their own colour lit, the alternate
    // colour lit when set; the special kinds up unlit, down lit.
    const platform::Bitmap *sources[6] = {};
    const int kind = t.image;
    if (IsColourKey(kind)) {
        sources[0] = s.scaled[kGreyKey][0].get();
        sources[1] = s.scaled[kGreyKey][1].get();
        sources[2] = s.scaled[kind][0].get();
        sources[3] = s.scaled[kind][1].get();
        if (altColor >= 0 && IsColourKey(altColor)) {
            sources[4] = s.scaled[altColor][0].get();
            sources[5] = s.scaled[altColor][1].get();
        }
    } else if (kind >= kExpandKey && kind < kImageKinds) {
        // For these kinds the picture follows the light alone, so pressed and unpressed share one
        // image. A push key still changes, since it switches between pictures 0 and 3.
        sources[0] = sources[1] = s.scaled[kind][0].get();
        sources[2] = sources[3] = s.scaled[kind][1].get();
    }
    const bool alternate = altColor >= 0 && IsColourKey(kind) && IsColourKey(altColor);

    // The background: a copy of the parent's picture under the key. The
    // root of a window or bitmap is no parent that counts.
    rgb_color background = MedGrey;
    OwnedPicture under;
    View *parent = Parent();
    auto *bitmapParent = dynamic_cast<BitmapView *>(parent);
    if (bitmapParent || (parent && parent->Parent())) {
        // This colour fills the background when there is no skin bitmap to copy.
        background = parent->ViewColor();
        if (bitmapParent)
            under = bitmapParent->GetBackgroundBitmap(Frame());
    }

    // A frame from 0 to 72 has W = 72 but covers 73 pixels. A frame too small to hold a pixel
    // keeps the earlier pictures.
    const int pw = int(W) + 1, ph = int(H) + 1;
    if (pw < 1 || ph < 1)
        return;
    // The same inputs give the same pictures: nothing to render (unless a
    // recorder wants the labels).
    if (!s.recorder && SameAsRendered(t, avail, background, under.get()))
        return;
    // Cleared before the work starts, so that a failed offscreen bitmap does not leave the old
    // record matching and the next call tries again.
    rendered.valid = false;
    platform::view::Bitmap offscreen(pw, ph);
    if (!offscreen.IsValid())
        return;
    offscreen.SetTextRecorder(s.recorder);
    auto *view = new View(offscreen.Bounds(), "picture", platform::view::ResizingMode::FollowAllSides,
                          platform::view::kWillDraw);
    const bool locked = offscreen.Lock();
    offscreen.AddChild(view);
    view->SetViewColor(platform::view::kTransparentColor);
    view->SetDrawingMode(platform::view::DrawingMode::Over);
    // The rectangle comes from the first source and is used for each of them, so the images of one
    // key must share a size. They are drawn unscaled at the top left; the label, not the cap,
    // follows the frame.
    const Rect sourceRect =
        sources[0] ? Rect{0, 0, float(sources[0]->Width() - 1), float(sources[0]->Height() - 1)} : Rect{0, 0, -1, -1};
    const int count = alternate ? 6 : 4;
    for (int i = 0; i < count; ++i) {
        // Each pass repaints the background first, because the one canvas still holds the previous
        // picture, and then adds cap and label in Over mode so that transparent corners show the
        // skin.
        if (under) {
            view->DrawBitmap(under.get(), Point{0, 0});
        } else {
            view->SetHighColor(background);
            view->FillRect(offscreen.Bounds());
        }
        if (sources[i] && sources[0])
            view->DrawBitmap(sources[i], sourceRect, sourceRect);
        view->SetHighColor(label.colour1);
        view->SetLowColor(NWhite);
        if (label.symbol) {
            const char c = label.first.empty() ? '\0' : label.first[0];
            // The symbol's label is handed to the recorder here, and just when DrawButtonSymbol
            // reports that it drew one.
            if (DrawButtonSymbol(view, c, label.x1, label.y1, label.symbolSize) && s.recorder)
                s.recorder->Record(
                    {label.first, {label.x1, label.y1}, "Webdings", "Regular", label.symbolSize, label.colour1});
        } else {
            view->SetFont(label.font1);
            view->DrawString(label.first, Point{label.x1, label.y1});
        }
        if (label.y2 != 0) {
            view->SetFont(label.font2);
            view->SetHighColor(label.colour2);
            view->DrawString(second, Point{label.x2, label.y2});
        }
        // Copied because the next pass draws over the same canvas, which also ends with this
        // function.
        pictures[i] = Copy(offscreen.Pixels());
    }
    // Drops alternate pictures left from an earlier render when the alternate colour no longer
    // applies.
    for (int i = count; i < 6; ++i)
        pictures[i].reset();
    if (locked)
        offscreen.Unlock();
    // Recorded after the last picture is finished. The skin copy is moved in, since the loop was
    // its last use, and lets SameAsRendered compare pixels next time.
    rendered.valid = true;
    rendered.type = t;
    rendered.available = avail;
    rendered.altColor = altColor;
    rendered.background = background;
    rendered.bounds = bounds;
    rendered.images = s.generation;
    rendered.under = std::move(under);
}

bool MORVAPictureButton::SameAsRendered(const MORVAButtonType &t, bool avail, rgb_color background,
                                        const platform::Bitmap *under) const
{
    const Rect bounds = Bounds();
    // Comparing the record bytewise works because its fields, 4-byte integers and char arrays in
    // multiples of 4, leave no padding; a new field must keep that. Bytes behind a label's
    // terminator count too, which at worst causes a needless render.
    if (!rendered.valid || rendered.available != avail || rendered.altColor != altColor ||
        !platform::view::SameColor(rendered.background, background) || rendered.images != Shared().generation ||
        std::memcmp(&rendered.type, &t, sizeof t) != 0 || rendered.bounds.left != bounds.left ||
        rendered.bounds.top != bounds.top || rendered.bounds.right != bounds.right ||
        rendered.bounds.bottom != bounds.bottom)
        return false;
    const platform::Bitmap *was = rendered.under.get();
    // Two missing skins count as equal; one missing and one present do not.
    if (!was || !under)
        return !was && !under;
    return was->Width() == under->Width() && was->Height() == under->Height() &&
           was->BitsLength() == under->BitsLength() && std::memcmp(was->Bits(), under->Bits(), was->BitsLength()) == 0;
}

// ---- two-state ----

MORVATwoStatePictureButton::MORVATwoStatePictureButton(Rect frame, const MORVAButtonType &t,
                                                       const platform::Message &message)
    : MORVAPictureButton(frame, t, message)
{}

// For a pressed key flashing in an alternate colour this gives 5 in the lit half and 1 in the
// unlit half; without an alternate the lit half gives 3.
int MORVATwoStatePictureButton::Index(int lit) const
{
    const bool alternate = lightState == kLightFlash && altColor >= 0;
    if (pressState == 0)
        return lit && alternate ? 4 : lit ? 2 : 0;
    return lit && alternate ? 5 : lit ? 3 : 1;
}

int MORVATwoStatePictureButton::ShownPicture() const
{
    // A flashing light shows the lit picture in the lit half of the cycle.
    const bool flashing = lightState == kLightFlash || lightState == kLightConfirm;
    const int index = Index(flashing ? phase != 0 : lightState > 0);
    return pictures[index] ? index : -1;
}

void MORVATwoStatePictureButton::Draw(Rect update)
{
    RenderPending();
    const int index = ShownPicture();
    // Remembered, even when it is -1, so that Animate can tell whether a flashing key's picture
    // has changed.
    drawnIndex = index;
    if (index < 0)
        return;
    SetDrawingMode(platform::view::DrawingMode::Copy);
    DrawBitmap(pictures[index].get(), update, update);
}

void MORVATwoStatePictureButton::SetLightState(int state)
{
    if (state == lightState)
        return;
    lightState = state;
    // The two flashing states are not drawn here: the next Animate compares the picture with
    // drawnIndex and redraws if they differ.
    if (state <= kLightOn)
        DrawNow();
}

// Unlocking turns a steady light into a flashing one and locking turns it back; an off light or a
// confirm request is left alone. The change to flashing is drawn by Animate.
void MORVATwoStatePictureButton::SetLockStatus(bool locked)
{
    if (lightState == kLightOn && !locked) {
        lightState = kLightFlash;
    } else if (lightState == kLightFlash && locked) {
        lightState = kLightOn;
        DrawNow();
    }
}

void MORVATwoStatePictureButton::Animate(int p)
{
    phase = p;
    if (flashCount > 0 && --flashCount == 0) {
        pressState = 0;
        if (lightState <= kLightOn)
            DrawNow();
    }
    // Comes after the release above because ShownPicture depends on pressState; a flashing key
    // released in this tick is therefore redrawn here.
    if ((lightState == kLightFlash || lightState == kLightConfirm) && ShownPicture() != drawnIndex)
        DrawNow();
}

// ---- latched ----

MORVALatchedPictureButton::MORVALatchedPictureButton(Rect frame, const MORVAButtonType &t,
                                                     const platform::Message &message)
    : MORVATwoStatePictureButton(frame, t, message)
{}

// A press on a latched key does nothing unless toggling is on; then it releases the key and posts
// the command as well.
void MORVALatchedPictureButton::MouseDown(Point)
{
    if (IgnorePress())
        return;
    const bool latched = pressState == 1;
    if (latched && !toggle)
        return;
    if (Select(!latched))
        SendCommand();
}

bool MORVALatchedPictureButton::Select(bool on)
{
    // Applies to releasing too, so a group can't release a member that is unavailable.
    if (!available)
        return false;
    if (on) {
        // Stops a flash still running, for example from a confirm request; otherwise Animate would
        // release the latched key when the count ran out.
        flashCount = 0;
        pressState = 1;
        lightState = kLightOn;
        DrawNow();
        // The group answers with Select(false) on the other members, and that branch does not call
        // the group, so the calls end there.
        if (group)
            group->SelectButton(this);
    } else {
        pressState = 0;
        lightState = kLightOff;
        DrawNow();
    }
    return true;
}

// ---- confirm ----

MORVAConfirmPictureButton::MORVAConfirmPictureButton(Rect frame, const MORVAButtonType &t,
                                                     const platform::Message &message)
    : MORVALatchedPictureButton(frame, t, message)
{}

// The first press on an unlit key raises the confirm request without posting; the second finds
// kLightConfirm, latches and posts. A latched key ignores presses whatever its toggle setting.
void MORVAConfirmPictureButton::MouseDown(Point)
{
    if (IgnorePress() || !available || pressState == 1)
        return;
    switch (lightState) {
    case kLightOff: Confirm(true); return;
    case kLightOn:
    case kLightFlash:
        // The owner lit it: latch without posting.
        flashCount = 0;
        SetState(1, lightState);
        if (group)
            group->SelectButton(this);
        return;
    case kLightConfirm:
        if (Select(true))
            SendCommand();
        return;
    default: return;
    }
}

// A press state of 2 starts the usual 8-tick flash. When it ends Animate resets the press state
// alone, so a confirm light goes on flashing until another call changes it.
void MORVAConfirmPictureButton::SetState(int press, int light)
{
    pressState = press;
    lightState = light;
    if (press == 2)
        flashCount = kFlashTicks;
    if (light <= kLightOn)
        DrawNow();
}

// Withdrawing clears the light just when it is a confirm request; a light the owner set to on or
// flashing is kept.
void MORVAConfirmPictureButton::Confirm(bool on)
{
    if (on)
        SetState(2, kLightConfirm);
    else
        SetState(0, lightState == kLightConfirm ? kLightOff : lightState);
}

// ---- group ----

void MORVAButtonGroup::AddButton(MORVAPictureButton *button)
{
    // The group stores plain pointers, so a member must outlive the group's last SelectButton.
    // Adding a key twice takes two places.
    if (count < kMaxButtons)
        buttons[count++] = button;
}

void MORVAButtonGroup::SelectButton(MORVAPictureButton *button)
{
    // Slots fill from the front, so the first null one ends the members.
    for (int i = 0; i < kMaxButtons && buttons[i]; ++i)
        if (buttons[i] != button)
            buttons[i]->Select(false);
}

}  // namespace views
