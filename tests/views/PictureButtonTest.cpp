// The picture buttons on the stand-in key images: the pictures at the
// reference size and the small one (key caps, transparent corners over the
// parent's skin, label places and sizes from the text recorder), the four
// kinds and the group with an injected clock, judged by the codes that
// reach a window and by the picture shown, and the drawn symbols.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/view/Bitmap.h"
#include "platform/view/Window.h"
#include "support/LogCapture.h"
#include "support/MainPageUnit.h"
#include "views/BitmapView.h"
#include "views/ButtonSymbols.h"
#include "views/ButtonsViews.h"
#include "views/MORVAButton.h"
#include "views/NamedColors.h"
#include "views/StandInPictures.h"

namespace views {
namespace {

using platform::view::ColorOf;
using platform::view::PixelWord;
using platform::view::WordOf;

// Unlike the cap faces below, so a corner pixel of this colour can only have come from the
// parent's bitmap and not from the cap.
constexpr rgb_color kSkin{10, 90, 140, 255};
// The stand-in caps' faces (StandInPictures.cpp): up in the key colour,
// down darker.
constexpr rgb_color kGreyFace{150, 150, 156, 255};
constexpr rgb_color kYellowFace{236, 210, 60, 255};
constexpr rgb_color kGreenFace{60, 200, 80, 255};
constexpr rgb_color kRedFace{220, 50, 50, 255};
rgb_color Down(rgb_color c) { return mix_color(c, NBlack, 70); }

// Reads the pixel as one 32-bit word, so it suits RGB32 bitmaps. There is no range check: x and y
// must lie inside the bitmap, where the last column of a button picture is x = w because pictures
// are w + 1 wide.
PixelWord At(const platform::Bitmap *b, int x, int y) { return reinterpret_cast<const PixelWord *>(b->Row(y))[x]; }
// The opaque bits are set in the pixel before the comparison, so only the colour counts here.
// Transparency is tested separately, by comparing the raw word with kTransparentWord.
bool Same(PixelWord w, rgb_color c) { return (w | platform::view::kOpaqueBits) == WordOf(c); }

// release() gives up ownership, so the caller receives a raw bitmap to pass on; the callers here
// hand it straight to a BitmapView.
platform::Bitmap *Flat(int w, int h, rgb_color colour)
{
    auto bitmap = platform::Bitmap::Create(w, h, platform::ColorSpace::RGB32);
    auto *words = reinterpret_cast<PixelWord *>(bitmap->Bits());
    // The fill treats the bitmap as a single run of w * h words, which counts on rows that follow
    // one another without padding.
    std::fill(words, words + w * h, WordOf(colour));
    return bitmap.release();
}

// Builds one button row by hand. The last digit of style gives the number of label lines and a
// style above 9 marks a shifted key, so 12 is a shifted key with two lines. A font of 1 draws the
// text as a symbol.
MORVAButtonType Key(int image, int style, const char *text, const char *text2, uint32_t command, int fontSize,
                    int buttonClass, int font = 0)
{
    // Zeroing the row first matters for the copies below: strncpy stops one byte short of each
    // array and adds no terminator to a text that fills it, so the last byte must already be 0.
    MORVAButtonType t{};
    t.image = image;
    t.style = style;
    std::strncpy(t.text, text, sizeof t.text - 1);
    std::strncpy(t.text2, text2, sizeof t.text2 - 1);
    t.command = command;
    t.font = font;
    t.fontSize = fontSize;
    t.buttonClass = buttonClass;
    return t;
}

// The key images of the stand-in home at the chosen size.
class KeyImages {
public:
    explicit KeyImages(int width = 73, int height = 59)
    {
        const char *saved = std::getenv("MORVA_ROOT");
        had = saved != nullptr;
        // Copied at once, because the string getenv returns may be changed or invalidated by the
        // setenv below. The flag `had` keeps an unset variable apart from one set to an empty
        // text.
        old = saved ? saved : "";
        setenv("MORVA_ROOT", morva::test::StandInHome().c_str(), 1);
        InitNamedColors();
        MORVAPictureButton::QuitButtons();
        MORVAPictureButton::InitButtons();
        MORVAPictureButton::SetButtonSize(width, height);
    }
    // Size, clock and recorder are static and shared by every button, so they go back to their
    // defaults for the next test. The clock matters most: a test's clock reads a local variable by
    // reference and must not be called after that test.
    ~KeyImages()
    {
        MORVAPictureButton::SetButtonSize(73, 59);
        MORVAPictureButton::SetPressClock(nullptr);
        MORVAPictureButton::SetTextRecorder(nullptr);
        if (had)
            setenv("MORVA_ROOT", old.c_str(), 1);
        else
            unsetenv("MORVA_ROOT");
    }

private:
    bool had = false;
    std::string old;
};

// A button on a flat skin, its pictures rendered at the current size.
struct OnSkin {
    // The type needs a buttonClass from 0 to 3, because CreateButton returns null for others and
    // the result is used at once.
    explicit OnSkin(const MORVAButtonType &type, float x = 20, float y = 10)
        : parent(Flat(300, 200, kSkin), {0, 0, 299, 199}, "skin")
    {
        button = MORVAPictureButton::CreateButton({0, 0, 10, 10}, type);
        // The button joins its parent before it gets its real frame, since its pictures take their
        // corners from the parent's skin. The 10 x 10 frame it was created with is only a
        // placeholder.
        parent.AddChild(button);
        const float w = float(MORVAPictureButton::Width()), h = float(MORVAPictureButton::Height());
        // Rectangles count right - left, so at 73 x 59 the frame {20, 10, 93, 69} gives pictures
        // of 74 x 60 pixels.
        button->SetFrame({x, y, x + w, y + h});
    }
    BitmapView parent;
    MORVAPictureButton *button;
};

TEST(PictureButton, PicturesShowTheGreyKeyUnlitTheYellowKeyPressedAndTheSkinInTheCorners)
{
    for (auto [w, h] : {std::pair{73, 59}, std::pair{52, 39}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        KeyImages images(w, h);
        OnSkin key(Key(kYellowKey, 1, "Cancel", "", 102, 15, kPlainButton));
        // A picture's index is 2 for a lit cap plus 1 for a pressed one: 0 is grey and up, 2 is
        // coloured and up, 3 is coloured and down.
        const platform::Bitmap *unlit = key.button->Picture(0), *pressed = key.button->Picture(3);
        ASSERT_NE(unlit, nullptr);
        ASSERT_NE(pressed, nullptr);
        EXPECT_EQ(unlit->Width(), w + 1);
        EXPECT_EQ(unlit->Height(), h + 1);
        // A spot of the cap above the label.
        const int x = w / 2, y = h / 5;
        // The spot is (36, 11) at 73 x 59 and (26, 7) at 52 x 39, high enough on the cap that no
        // label pixel can cover the face colour.
        EXPECT_TRUE(Same(At(unlit, x, y), kGreyFace)) << std::hex << At(unlit, x, y);
        EXPECT_TRUE(Same(At(pressed, x, y), Down(kYellowFace))) << std::hex << At(pressed, x, y);
        EXPECT_TRUE(Same(At(key.button->Picture(2), x, y), kYellowFace));
        // The corners are the skin's.
        for (const platform::Bitmap *p : {unlit, pressed})
            for (auto [cx, cy] : {std::pair{0, 0}, std::pair{w, 0}, std::pair{0, h}})
                EXPECT_TRUE(Same(At(p, cx, cy), kSkin)) << cx << "," << cy;
        // Drawn: unlit until pressed, then the pressed picture.
        EXPECT_EQ(key.button->ShownPicture(), 0);
        // Select presses the key directly, with no window or mouse event, so this checks the
        // choice of picture alone.
        ASSERT_TRUE(key.button->Select(true));
        EXPECT_EQ(key.button->ShownPicture(), 3);
    }
}

// Each case is rendered at both sizes while a recorder notes where, in which font and in which
// colour the label was drawn. The expected values are worked out again here from the layout rules,
// so a change to those rules must be made in both places.
TEST(PictureButton, LabelsArePlacedAndSizedByTheRules)
{
    struct Case {
        const char *name;
        MORVAButtonType type;
        bool available;
    } cases[] = {
        {"one line", Key(kYellowKey, 1, "Cancel", "", 102, 15, kPlainButton), true},
        {"two lines", Key(kGreenKey, 2, "Mark", "Locate", 64, 15, kPlainButton), true},
        {"shifted two lines", Key(kGreenKey, 12, "Cut", "Copy", 580, 15, kTwoStateButton), true},
        {"keypad", Key(kGreyKey, 2, "#", "7", 117, 16, kPlainButton), true},
        {"unavailable", Key(kGreenKey, 2, "Mark", "In", 86, 15, kPlainButton), false},
        {"big one line", Key(kRedKey, 1, "REC", "", 51, 30, kTwoStateButton), true},
        {"size nine", Key(kGreyKey, 1, "tiny", "", 1, 9, kPlainButton), true},
    };
    for (auto [w, h] : {std::pair{73, 59}, std::pair{52, 39}}) {
        KeyImages images(w, h);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(h));
            OnSkin key(c.type);
            platform::view::TextRecorder recorder;
            MORVAPictureButton::SetTextRecorder(&recorder);
            // The constructor of OnSkin has already rendered the pictures once, but before the
            // recorder was set. Rendering again records exactly one set, and it is also the way to
            // pass in the availability.
            key.button->CreatePictures(c.type, c.available);
            // The recorder is a local whose address the button class holds, so it has to be taken
            // out before the loop body ends.
            MORVAPictureButton::SetTextRecorder(nullptr);
            const auto texts = recorder.Texts();
            const bool two = c.type.style % 10 == 2;
            // Four pictures are drawn with one text per label line, which makes 4 or 8 texts. The
            // entries 0 and 1 are therefore the first and second line of the same picture.
            ASSERT_EQ(texts.size(), size_t(4 * (two ? 2 : 1)));
            const auto &first = texts[0];
            // Sizes: at 39 pixels the size shrinks with the height, not below 10; 9 stays.
            const float s = float(h) / 59.f;
            // At height 39 the factor is 39/59, about 0.66, and the product is cut to a whole
            // number: 30 gives 19.8 and so 19, while 15 gives 9.9, cut to 9 and raised to 10. A
            // size of 9 is exempt and stays 9, below the minimum.
            const int size =
                h < 59 ? (c.type.fontSize == 9 ? 9 : std::max(10, int(float(c.type.fontSize) * s))) : c.type.fontSize;
            EXPECT_EQ(first.size, float(size));
            EXPECT_EQ(first.family, "Swis721 BT");
            EXPECT_EQ(first.style, "Bold");
            const platform::view::Font font("Swis721 BT", "Bold", float(size));
            const float W = float(w), H = float(h);
            if (!two) {
                EXPECT_FLOAT_EQ(first.baseline.x, W / 2 - font.StringWidth(c.type.text) / 2);
                // The baseline lies 0.35 of the font size below the middle: at height 59 and size
                // 15 it is 29.5 + 5.25 = 34.75.
                EXPECT_FLOAT_EQ(first.baseline.y, (H + 0.7f * float(size)) / 2);
            } else {
                const auto &second = texts[1];
                // Font size 16 marks a keypad key, whose second line is drawn at 18 instead of 16.
                // At height 39 that becomes 11.9, cut to 11, so the minimum of 10 never comes into
                // play.
                const float size2 = c.type.fontSize == 16 ? float(h < 59 ? int(18 * s) : 18) : float(size);
                // The first line of a keypad key starts a quarter of the way across, at 18.25 for
                // width 73, and is not centred; its second line is centred like the others.
                EXPECT_FLOAT_EQ(first.baseline.x,
                                c.type.fontSize == 16 ? W / 4 : W / 2 - font.StringWidth(c.type.text) / 2);
                // Both baselines depend on the height alone and not on the font size: at 59 they
                // are 26.55 and 43.07.
                EXPECT_FLOAT_EQ(first.baseline.y, 0.45f * H);
                EXPECT_FLOAT_EQ(second.baseline.y, 0.73f * H);
                EXPECT_EQ(second.size, size2);
                const platform::view::Font font2("Swis721 BT", "Bold", size2);
                EXPECT_FLOAT_EQ(second.baseline.x, W / 2 - font2.StringWidth(c.type.text2) / 2);
                // Only the first line of a shifted key turns purple; its second line stays black.
                EXPECT_TRUE(platform::view::SameColor(second.high, c.available ? NBlack : UnavailGrey));
            }
            // Unavailable is tested first, so the grey wins over the purple of a shifted key.
            const rgb_color want1 = !c.available ? UnavailGrey : c.type.style > 9 ? shiftPurple : NBlack;
            EXPECT_TRUE(platform::view::SameColor(first.high, want1));
        }
    }
    // The sizes of the issue's example at 39: 30, 15 and 9 become 19, 10 and 9.
    EXPECT_EQ(std::max(10, int(30 * (39.f / 59.f))), 19);
}

TEST(PictureButton, TheArmKeyKeepsItsFileSizeAtEveryButtonSize)
{
    KeyImages big(73, 59);
    const platform::Bitmap *up = MORVAPictureButton::ScaledImage(kArmKey, false);
    ASSERT_NE(up, nullptr);
    // The pixels are copied because `up` belongs to the button class and may be replaced when the
    // size changes. BitsLength counts bytes, so a quarter of it is the number of pixel words.
    std::vector<PixelWord> at73(reinterpret_cast<const PixelWord *>(up->Bits()),
                                reinterpret_cast<const PixelWord *>(up->Bits()) + up->BitsLength() / 4);
    MORVAPictureButton::SetButtonSize(52, 39);
    const platform::Bitmap *small = MORVAPictureButton::ScaledImage(kArmKey, false);
    ASSERT_NE(small, nullptr);
    ASSERT_EQ(small->BitsLength() / 4, at73.size());
    EXPECT_TRUE(std::equal(at73.begin(), at73.end(), reinterpret_cast<const PixelWord *>(small->Bits())));
    // A colour key is scaled: 72 x 58 becomes 51 x 38 (right - left, bottom - top).
    const platform::Bitmap *grey = MORVAPictureButton::ScaledImage(kGreyKey, false);
    ASSERT_NE(grey, nullptr);
    // The scaling works on right - left in whole numbers: 72 * 52 / 73 is 51 and 58 * 39 / 59 is
    // 38, and the added 1 turns each into a pixel count, 52 x 39.
    EXPECT_EQ(grey->Width(), 72 * 52 / 73 + 1);
    EXPECT_EQ(grey->Height(), 58 * 39 / 59 + 1);
    // A scaled image still has its transparent corner; the skin only shows through once a button's
    // own pictures are made over a parent.
    EXPECT_EQ(At(grey, 0, 0), platform::view::kTransparentWord);
}

// KeyImages is not used here because the test needs a home of its own from which one image can be
// removed. It therefore saves and restores MORVA_ROOT itself.
TEST(PictureButton, AKeyImageThatCannotBeReadIsADrawnCapWithOneLogLine)
{
    morva::test::TempDir home("morva-keys");
    const char *saved = std::getenv("MORVA_ROOT");
    const std::string old = saved ? saved : "";
    setenv("MORVA_ROOT", home.Path().c_str(), 1);
    ASSERT_GT(WriteStandInPictures(platform::MapPath("/boot/home/morva/resources")), 0);
    const std::string gone = platform::MapPath("/boot/home/morva/resources/ZGraphics/button-redUp.bmp");
    // The file has to go after the set is written and before InitButtons, so that just this one
    // image fails to load.
    ASSERT_EQ(std::remove(gone.c_str()), 0);
    morva::test::LogCapture log;
    MORVAPictureButton::QuitButtons();
    MORVAPictureButton::InitButtons();
    MORVAPictureButton::SetButtonSize(73, 59);
    // Counted after both InitButtons and SetButtonSize, so scaling the images must not report the
    // missing file a second time.
    EXPECT_EQ(log.Count("button-redUp.bmp"), 1) << log.Text();
    const platform::Bitmap *red = MORVAPictureButton::ScaledImage(kRedKey, false);
    ASSERT_NE(red, nullptr);
    // The drawn replacement has to look like the real key: the same red face at a spot on the cap,
    // and a transparent corner.
    EXPECT_TRUE(Same(At(red, 36, 12), kRedFace));
    EXPECT_EQ(At(red, 0, 0), platform::view::kTransparentWord);
    // Drops the images that came from the temporary home, so the next test starts from a fresh
    // load.
    MORVAPictureButton::QuitButtons();
    // The old value is put back in either case; if the variable was unset before, that leaves an
    // empty text, which the next step removes.
    setenv("MORVA_ROOT", old.c_str(), 1);
    if (!saved)
        unsetenv("MORVA_ROOT");
}

// ---- presses ----

// A window whose looper runs, recording the codes posted to it. Everything
// posted before a sentinel has been seen when the sentinel has.
class PostedCodes : public platform::view::WindowFilter {
public:
    static constexpr uint32_t kSentinel = 999;
    // The filter and the skin are in place before Show, so the running looper never meets a window
    // without them.
    PostedCodes() : window({0, 0, 399, 199}, "keys")
    {
        window.Lock();
        window.SetFilter(this);
        window.AddChild(parent = new BitmapView(Flat(400, 200, kSkin), {0, 0, 399, 199}, "skin"));
        window.Unlock();
        window.Show();
    }
    ~PostedCodes() override
    {
        window.Lock();
        // Needed before the members go: mutex, seen and codes are declared after window and are
        // destroyed before it, so a looper still calling this filter would touch dead objects.
        window.SetFilter(nullptr);
        window.Unlock();
    }
    // Runs on the window's looper while the test waits on its own thread, hence the mutex around
    // codes.
    void FilterMessage(platform::view::Window *w, platform::Message *m, platform::view::Handler *h) override
    {
        // Key commands and the sentinel are small numbers and are recorded and swallowed. Larger
        // codes are the kit's own messages and must go on to the window, or it would stop drawing.
        if (m->what < 0x10000) {
            std::lock_guard<std::mutex> g(mutex);
            codes.push_back(m->what);
            seen.notify_all();
            return;
        }
        w->DispatchMessage(m, h);
    }
    void MessageReceived(platform::view::Window *, platform::Message *) override {}
    void FrameResized(platform::view::Window *, float, float) override {}
    void ScreenChanged(platform::view::Window *, platform::Rect, platform::ColorSpace) override {}
    void WindowActivated(platform::view::Window *, bool) override {}
    // The codes posted since the last call.
    std::vector<uint32_t> Take()
    {
        // The sentinel queues behind whatever the keys have posted, so its arrival proves that the
        // list is complete. This also lets a test show that nothing was posted without sleeping.
        // No key under test may use 999 as its command.
        window.PostMessage(kSentinel);
        std::unique_lock<std::mutex> g(mutex);
        seen.wait_for(g, std::chrono::seconds(20), [&] { return !codes.empty() && codes.back() == kSentinel; });
        std::vector<uint32_t> out(codes.begin(), codes.end());
        codes.clear();
        // After a timeout the sentinel may be absent, and then the last entry is a real code that
        // must be kept.
        if (!out.empty() && out.back() == kSentinel)
            out.pop_back();
        return out;
    }
    // The frame is the fixed 73 x 59, so the size set in KeyImages should be the default one. The
    // tests place keys 100 apart, and the one at x = 320 ends at 393, inside the 400-wide window.
    MORVAPictureButton *Add(const MORVAButtonType &type, float x = 20)
    {
        window.Lock();
        MORVAPictureButton *b = MORVAPictureButton::CreateButton({0, 0, 10, 10}, type);
        parent->AddChild(b);
        b->SetFrame({x, 10, x + 73, 69});
        window.Unlock();
        return b;
    }
    // `act` with the window locked, as the page's own calls run: a key that
    // changes its light draws, and the looper draws the window meanwhile.
    template <class F>
    void Locked(F act)
    {
        window.Lock();
        act();
        window.Unlock();
    }
    // A press with the window locked, as its looper delivers it.
    void Press(MORVAPictureButton *b)
    {
        window.Lock();
        // The call goes straight to the view, so the light and the press state have changed when
        // Press returns. The posted code still travels through the looper and has to be fetched
        // with Take.
        b->MouseDown({5, 5});
        window.Unlock();
    }

    platform::view::Window window;
    BitmapView *parent = nullptr;

private:
    std::mutex mutex;
    std::condition_variable seen;
    std::vector<uint32_t> codes;
};

TEST(PictureButton, KindsPressPostAndLightByTheirRules)
{
    KeyImages images;
    // Microseconds: 299999 is just inside the 0.3 s limit and 300000 just outside it.
    int64_t now = 1000000;
    // The clock reads `now` by reference, so adding to `now` moves time on without any waiting.
    MORVAPictureButton::SetPressClock([&] { return now; });
    PostedCodes keys;
    using Codes = std::vector<uint32_t>;

    // A plain press posts once and shows the pressed picture for 8 ticks.
    MORVAPictureButton *plain = keys.Add(Key(kYellowKey, 1, "Cancel", "", 102, 15, kPlainButton));
    keys.Press(plain);
    EXPECT_EQ(keys.Take(), Codes{102});
    // The picture is checked before each Animate, so it must survive seven calls and fall back to
    // unlit on the eighth. The changing argument shows that the blink phase has no effect on a
    // press.
    for (int tick = 1; tick <= 8; ++tick) {
        EXPECT_EQ(plain->ShownPicture(), 3) << tick;
        keys.Locked([&] { plain->Animate(tick % 2); });
    }
    EXPECT_EQ(plain->ShownPicture(), 0);
    EXPECT_EQ(plain->PressState(), 0);

    // The paging keys: the first press after start is never a double press;
    // Page Up twice within 0.3 s posts 590, then 589 only; Page Down 0.2 s
    // after Page Up posts 594 only; 0.3 s apart is no double press.
    MORVAPictureButton *up = keys.Add(Key(kGreyKey, 2, "Page", "Up", 590, 15, kPlainButton), 120);
    MORVAPictureButton *down = keys.Add(Key(kGreyKey, 2, "Page", "Down", 593, 15, kPlainButton), 220);
    // The time is measured from the last press of either paging key, which is why Page Down right
    // after Page Up counts as double. A double press posts a neighbouring code: 590 becomes 589,
    // and 593 becomes 594. In the fourth step 300000 is no longer inside the limit, so the plain
    // 593 comes back.
    struct Step {
        MORVAPictureButton *key;
        int64_t after;
        Codes posted;
        int flashes;  // the pressed picture after the press
    } steps[] = {
        {up, 0, {590}, 3},        {up, 299999, {589}, 3}, {down, 200000, {594}, 3},
        {down, 300000, {593}, 3}, {up, 400000, {590}, 3}, {down, 100, {594}, 3},
    };
    int i = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE("paging step " + std::to_string(i++));
        now += s.after;
        keys.Press(s.key);
        EXPECT_EQ(keys.Take(), s.posted);
        // Eight ticks end the pressed picture, so the next step starts from a released key. They
        // do not move the injected clock.
        for (int t = 0; t < 8; ++t)
            keys.Locked([&] { s.key->Animate(0); });
    }

    // Two-state lights and Index.
    auto *light = static_cast<MORVATwoStatePictureButton *>(
        keys.Add(Key(kGreenKey, 1, "Jog", "", 568, 15, kTwoStateButton), 320));
    // Index(1) asks for the picture in the lit phase and Index(0) for the unlit one. The answer is
    // 2 for lit plus 1 for pressed, whatever the light state: a pressed key gives 3 and 1, a
    // released one 2 and 0.
    struct LightCase {
        int state, press;
        int lit, unlit;
    } lightCases[] = {{0, 0, 2, 0}, {1, 0, 2, 0}, {2, 0, 2, 0}, {1, 2, 3, 1}};
    for (const LightCase &c : lightCases) {
        keys.Locked([&] { light->SetLightState(c.state); });
        if (c.press)
            keys.Locked([&] { light->Select(true); });
        EXPECT_EQ(light->Index(1), c.lit);
        EXPECT_EQ(light->Index(0), c.unlit);
        for (int t = 0; t < 8; ++t)
            keys.Locked([&] { light->Animate(0); });
    }
    keys.Locked([&] { light->SetLightState(1); });
    // Losing the lock turns a steady light (1) into a flashing one (2), and regaining it makes the
    // light steady again.
    keys.Locked([&] { light->SetLockStatus(false); });
    EXPECT_EQ(light->GetLightState(), 2);
    keys.Locked([&] { light->SetLockStatus(true); });
    EXPECT_EQ(light->GetLightState(), 1);
    keys.Locked([&] { light->SetLightState(0); });
    keys.Press(light);
    EXPECT_EQ(keys.Take(), Codes{568});
}

TEST(PictureButton, LatchedConfirmAndGroupKeys)
{
    KeyImages images;
    PostedCodes keys;
    using Codes = std::vector<uint32_t>;

    // Latched without toggle: posts once, then ignores presses until released.
    MORVAPictureButton *latched = keys.Add(Key(kBlueKey, 1, "Hold", "", 300, 15, kLatchedButton));
    keys.Press(latched);
    keys.Press(latched);
    // Two presses came before this Take, so a single code proves that the second was ignored.
    EXPECT_EQ(keys.Take(), Codes{300});
    EXPECT_EQ(latched->PressState(), 1);
    EXPECT_EQ(latched->GetLightState(), 1);
    keys.Locked([&] { latched->Select(false); });
    keys.Press(latched);
    EXPECT_EQ(keys.Take(), Codes{300});
    // With toggle: every press posts, latching and releasing in turn.
    MORVAPictureButton *toggle = keys.Add(Key(kBlueKey, 1, "Tog", "", 301, 15, kLatchedButton), 120);
    keys.Locked([&] { toggle->SetToggle(true); });
    for (int n = 0; n < 3; ++n)
        keys.Press(toggle);
    EXPECT_EQ(keys.Take(), (Codes{301, 301, 301}));
    // Three presses latch, release and latch again, so an odd number leaves the key down.
    EXPECT_EQ(toggle->PressState(), 1);

    // Confirm: the first press flashes and posts nothing, the second latches
    // and posts; a press while the owner lit it latches without posting.
    MORVAPictureButton *confirm = keys.Add(Key(kRedKey, 1, "Erase", "", 302, 15, kConfirmButton), 220);
    keys.Press(confirm);
    EXPECT_TRUE(keys.Take().empty());
    EXPECT_EQ(confirm->GetLightState(), 3);
    // The first press only arms the key: it flashes in its own colour (light 3) with a count of 8,
    // and a second press during that time confirms.
    EXPECT_EQ(confirm->FlashCount(), 8);
    keys.Press(confirm);
    EXPECT_EQ(keys.Take(), Codes{302});
    EXPECT_EQ(confirm->PressState(), 1);
    EXPECT_EQ(confirm->GetLightState(), 1);
    keys.Press(confirm);  // latched: nothing
    EXPECT_TRUE(keys.Take().empty());
    keys.Locked([&] { confirm->Select(false); });
    keys.Locked([&] { confirm->SetLightState(1); });
    keys.Press(confirm);
    EXPECT_TRUE(keys.Take().empty());
    EXPECT_EQ(confirm->PressState(), 1);
    keys.Locked([&] { confirm->Select(false); });
    // Confirm(false) has to undo the arming done by Confirm(true), leaving the light off and the
    // key unlatched.
    keys.Locked([&] { confirm->Confirm(true); });
    keys.Locked([&] { confirm->Confirm(false); });
    EXPECT_EQ(confirm->GetLightState(), 0);

    // A group keeps 32 members and ignores the 33rd; latching one releases the rest.
    MORVAButtonGroup group;
    std::vector<MORVAPictureButton *> members;
    keys.window.Lock();
    // One more than the group holds: members[32] is the 33rd button, which AddToGroup leaves out.
    // The buttons keep their small frame because only their state and codes are checked.
    for (int n = 0; n < 33; ++n) {
        MORVAPictureButton *b =
            MORVAPictureButton::CreateButton({0, 0, 10, 10}, Key(kGreenKey, 1, "G", "", 400, 15, kLatchedButton));
        keys.parent->AddChild(b);
        b->AddToGroup(&group);
        members.push_back(b);
    }
    keys.window.Unlock();
    EXPECT_EQ(group.Count(), 32);
    keys.Press(members[0]);
    keys.Press(members[32]);  // not a member: its latch releases nobody
    // Latching member 5 releases member 0. The button at index 32 stays down, since the group does
    // not know it.
    keys.Press(members[5]);
    EXPECT_EQ(members[0]->PressState(), 0);
    EXPECT_EQ(members[5]->PressState(), 1);
    EXPECT_EQ(members[32]->PressState(), 1);
    // One code for each of the three presses; the release of member 0 by the group posts nothing.
    EXPECT_EQ(keys.Take().size(), 3u);
    // A class outside 0 to 3 makes no key.
    EXPECT_EQ(MORVAPictureButton::CreateButton({0, 0, 10, 10}, Key(kGreenKey, 1, "X", "", 1, 15, 4)), nullptr);
}

TEST(PictureButton, AnAlternateColourFlashesInLightTwoAndTheOwnColourInLightThree)
{
    KeyImages images;
    MORVAButtonType macro = Key(kGreenKey, 2, "Macro", "1", 480, 15, kTwoStateButton);
    BitmapView parent(Flat(300, 200, kSkin), {0, 0, 299, 199}, "skin");
    // The cast holds because kTwoStateButton makes CreateButton build this class.
    auto *key = static_cast<MORVATwoStatePictureButton *>(MORVAPictureButton::CreateButton({0, 0, 10, 10}, macro));
    parent.AddChild(key);
    // Set before SetFrame, so that the pictures rendered for the final frame include the alternate
    // one, which is picture 4.
    key->AltColor(kRedKey);
    key->SetFrame({20, 10, 93, 69});
    ASSERT_NE(key->Picture(4), nullptr);
    const int x = 36, y = 11;
    // Light 2 alternates between the alternate red and grey, light 3 between the key's own green
    // and grey. Light 1 is steady: green even in phase 0.
    struct Case {
        int light, phase;
        rgb_color face;
    } cases[] = {{2, 1, kRedFace}, {2, 0, kGreyFace}, {3, 1, kGreenFace}, {3, 0, kGreyFace}, {1, 0, kGreenFace}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.light) + "/" + std::to_string(c.phase));
        key->SetLightState(c.light);
        key->Animate(c.phase);
        const platform::Bitmap *shown = key->Picture(key->ShownPicture());
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(Same(At(shown, x, y), c.face)) << std::hex << At(shown, x, y);
    }
}

// ---- symbols ----

TEST(PictureButton, EverySymbolDrawsCentredInkAndNoTableKeyShowsItsLetter)
{
    KeyImages images;
    const std::string symbols = "4<78356CD[\\pqtlikjuvw";
    // The doubled backslash in the literal is a single character, which makes 21 symbols and not
    // 22.
    ASSERT_EQ(symbols.size(), 21u);
    for (char c : symbols) {
        SCOPED_TRACE(std::string(1, c));
        ASSERT_TRUE(IsButtonSymbol(c));
        platform::view::TextRecorder recorder;
        MORVAPictureButton::SetTextRecorder(&recorder);
        const char text[2] = {c, 0};
        OnSkin key(Key(kGreyKey, 1, text, "", 1, 30, kPlainButton, 1));
        MORVAPictureButton::SetTextRecorder(nullptr);
        // Ink: the pixels that differ from the same key without a label.
        OnSkin blank(Key(kGreyKey, 1, "", "", 1, 30, kPlainButton, 1));
        // The two keys differ only in their label, so each pixel that differs between these
        // pictures belongs to the symbol.
        const platform::Bitmap *a = key.button->Picture(0), *b = blank.button->Picture(0);
        // The limits start inside out, so the first ink pixel sets all four. With no ink, right
        // stays at -1 and left at 1000, and the check after the loop fails.
        int left = 1000, right = -1, top = 1000, bottom = -1;
        for (int y = 0; y < a->Height(); ++y)
            for (int x = 0; x < a->Width(); ++x)
                if (At(a, x, y) != At(b, x, y)) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    // Symbols are drawn without soft edges: a pixel that differs at all must be
                    // pure black.
                    EXPECT_TRUE(Same(At(a, x, y), NBlack));
                }
        ASSERT_GE(right, left) << "no ink";
        // Both limits are pixels with ink, so 1 is added to get the middle of the span: ink from
        // 30 to 42 has its centre at 36.5, exactly half of 73.
        EXPECT_NEAR((left + right + 1) / 2.0, 73 / 2.0, 1.0);
        EXPECT_NEAR((top + bottom + 1) / 2.0, 59 / 2.0, 1.0);
        EXPECT_GE(left, 4);
        EXPECT_LE(right, 68);
        // Recorded as the symbol, never as a letter of the text font.
        for (const auto &t : recorder.Texts())
            EXPECT_EQ(t.family, "Webdings");
    }
    // The real key table is checked as well: a row with font 1 must hold exactly one character
    // that has a drawing, or the key would have no symbol to show.
    for (const MORVAButtonType &row : transport_buttons)
        if (row.font == 1) {
            EXPECT_TRUE(IsButtonSymbol(row.text[0])) << row.name;
            EXPECT_EQ(row.text[1], '\0') << row.name;
        }
    EXPECT_FALSE(IsButtonSymbol('a'));
    // A letter without a drawing is refused with false before the bitmap is touched, so null can
    // be passed here.
    EXPECT_FALSE(DrawButtonSymbol(nullptr, 'a', 0, 0, 10));
}

}  // namespace
}  // namespace views
