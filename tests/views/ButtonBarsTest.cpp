// The bars of on-screen keys on the page headless over a controller: the
// transport bar's modes, lights and right-hand area through one table of
// transitions and a seeded random walk, its places and a screen shot by
// region at both sizes, the edit keys and the track-selection keys, and an
// on-screen PLAY key pressed with the mouse working the transport end to
// end through the main window.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "dialog/DialogKeysFixture.h"
#include "dialog/DialogManager.h"
#include "model/Prefs.h"
#include "platform/RawKeys.h"
#include "platform/view/Window.h"
#include "rtx/RTXQueue.h"
#include "shell/AppKeyPeers.h"
#include "shell/KeyboardEmulation.h"
#include "shell/ScreenPeers.h"
#include "views/ButtonsViews.h"
#include "views/MainPageOnController.h"
#include "views/NamedColors.h"
#include "views/ScreenPeers.h"

namespace views {
namespace {

using platform::view::PixelWord;
using platform::view::WordOf;
using Keys = std::set<int>;

// The bitmap is let go by its smart pointer and returned raw, so the caller must pass it on to
// something that will own it.
platform::Bitmap *Flat(int w, int h)
{
    auto bitmap = platform::Bitmap::Create(w, h, platform::ColorSpace::RGB32);
    auto *words = reinterpret_cast<PixelWord *>(bitmap->Bits());
    // One run over w * h words fills the picture, which counts on the rows lying back to back with
    // no padding between them.
    std::fill(words, words + w * h, WordOf(rgb_color{10, 90, 140, 255}));
    return bitmap.release();
}

// A key counts as shown when its own hide count is zero. The result is a set of key indices, so
// comparisons don't depend on where a key stands on the bar.
Keys Shown(const TransportView &bar)
{
    Keys shown;
    for (int i = 0; i < kTransportButtons; ++i)
        if (bar.Button(i)->HideCount() == 0)
            shown.insert(i);
    return shown;
}

class ButtonBars : public MainPageOnController {
protected:
    // Looks the bar up through the page at each call. A test that replaces `unit` must call it
    // again afterwards, since a reference taken earlier would point into the page that is gone.
    TransportView &Bar() { return *Page().Transport(); }
    // Runs `f` with the window locked, as the window's thread and the
    // page's pushes do.
    template <class F>
    void Locked(F f)
    {
        // Lock and Unlock are plain calls around `f`. A fatal gtest assertion inside `f` returns
        // from the lambda alone, so the unlock still runs; an exception would skip it.
        unit->Window().Lock();
        f(Bar());
        unit->Window().Unlock();
    }
    int Light(int key) { return Bar().Button(key)->GetLightState(); }
};

TEST_F(ButtonBars, AFreshBarShowsTheNormalKeysAndTheExpandPair)
{
    EXPECT_EQ(Bar().GetTransportViewMode(), 0);
    // The whole set is compared, so a key shown by mistake fails as well as a missing one. Keys 10
    // and 11 are the expand pair; their contracting counterparts must be absent.
    EXPECT_EQ(Shown(Bar()), (Keys{0, 22, 23, 8, 3, 4, 5, 6, 7, 33, 2, 10, 11}));
    // Hiding is counted, so a key hidden twice would stay hidden after one matching show. Later
    // mode changes rely on the count being 0 or 1.
    for (int i = 0; i < kTransportButtons; ++i)
        EXPECT_LE(Bar().Button(i)->HideCount(), 1) << i;
}

// One table of transitions, each row on a fresh bar: the calls, then the
// mode, the keys shown and lights.
TEST_F(ButtonBars, ModeKeysAndControllerStatesMoveTheBar)
{
    using Op = std::function<void(TransportView &)>;
    // These three helpers wrap a call as an Op so that a table row reads as a list of steps. The
    // number is captured by value because the helper's parameter is gone by the time the Op runs.
    auto code = [](int c) { return Op([c](TransportView &b) { b.ChangeTransportViewMode(c); }); };
    // States and modes are numbered apart: the rows expect state 4 to give mode 4, but state 5 to
    // give mode 3, and state 6 to leave mode 0 as it was.
    auto state = [](int s) { return Op([s](TransportView &b) { b.ChangeState(s); }); };
    auto press = [](int c) { return Op([c](TransportView &b) { b.PressButton(c); }); };
    // `mustShow` names keys that have to be visible, not the full set, and a row may leave it out.
    // `lights` likewise checks just the keys it lists.
    struct Case {
        const char *name;
        std::vector<Op> ops;
        int mode;
        std::vector<std::pair<int, int>> lights;  // key, light
        Keys mustShow = {};
    } cases[] = {
        {"TRANSPORT", {code(567)}, 2, {{19, 1}}, {0, 22, 23, 5, 6, 14, 15, 16, 17, 18}},
        {"TRANSPORT twice", {code(567), code(567)}, 1, {{19, 0}}, {0, 10, 11}},
        {"JOG", {code(568)}, 3, {{2, 1}}, {2, 21, 34, 35}},
        {"JOG, SHUTTLE", {code(568), code(569)}, 4, {{2, 0}, {21, 2}}, {2, 21}},
        {"JOG, SHUTTLE, SHUTTLE", {code(568), code(569), code(569)}, 3, {{2, 1}, {21, 0}}},
        {"with transport: SHUTTLE twice", {code(567), code(569), code(569)}, 2, {{21, 0}, {19, 1}}},
        {"JOG twice", {code(568), code(568)}, 0, {{2, 0}}},
        {"RECALL LOCATE", {code(570)}, 5, {{4, 1}}, {24, 25, 26, 27, 28}},
        {"RECALL LOCATE, ENTER", {code(570), code(577)}, 0, {{4, 0}}},
        {"ENTER alone", {code(577)}, 0, {}},
        {"VERT ZOOM twice", {code(571), code(571)}, 0, {{7, 0}}},
        {"VERT ZOOM", {code(571)}, 6, {{7, 1}}, {29, 30, 31, 32}},
        {"EDIT ENTER", {code(588)}, 0, {}},
        {"state 4", {state(4)}, 4, {{21, 2}}},
        {"state 5", {state(5)}, 3, {{2, 1}}},
        {"state 4 then 0", {state(4), state(0)}, 0, {{2, 0}, {21, 0}}},
        {"state 5 then 1", {state(5), state(1)}, 0, {{2, 0}}},
        {"state 4 then 3 with transport", {code(567), state(4), state(3)}, 2, {{2, 0}, {21, 0}}},
        {"state 2 in transport", {code(567), state(2)}, 2, {}},
        {"state 6", {state(6)}, 0, {}},
        {"RECALL LOC key in mode 0", {press(66)}, 5, {{4, 1}}},
        {"RECALL LOC key in mode 5", {press(66), press(66)}, 0, {{4, 0}}},
        {"RECALL LOC key in transport", {code(567), press(66)}, 0, {{4, 0}}},
        {"REWIND key in recall", {press(66), press(53)}, 0, {{4, 0}}},
        {"CANCEL key in recall", {code(570), press(102)}, 0, {{4, 0}}},
        {"AUTO PUNCH light", {[](TransportView &b) { b.TransportButtonSelected(69); }}, 0, {{9, 1}}},
        {"CYCLE on, off",
         {[](TransportView &b) { b.PressButton(70, true); }, [](TransportView &b) { b.TransportButtonSelected(70); }},
         0,
         {{8, 0}}},
    };
    // As an example, in "JOG, SHUTTLE, SHUTTLE" code 568 takes the bar from mode 0 to 3, the first
    // 569 takes it to 4, and the second returns it to 3 with key 21 dark and key 2 lit again.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bar on a plain skin, laid out as the page lays it out.
        BitmapView skin(Flat(1024, 40), {0, 0, 1023, 39}, "skin");
        // The frame given here is a placeholder; the real one is set once the bar has its parent.
        // The skin lasts for one pass of the loop, so no mode or light carries over from row to
        // row.
        auto *bar = new TransportView(nullptr, {0, 0, 99, 99}, "TransportView");
        skin.AddChild(bar);
        // The page's bar is moved to the origin with its width kept: a frame from 3 to 1020 would
        // become 0 to 1017. If the page reports no width, 1017 is used instead.
        bar->SetFrame(Page().TransportFrame().right - Page().TransportFrame().left > 0
                          ? Rect{0, 0, Page().TransportFrame().right - Page().TransportFrame().left, 39}
                          : Rect{0, 0, 1017, 39});
        // The steps run in order and without a lock, because this bar hangs on a bare skin that is
        // in no window.
        for (const Op &op : c.ops)
            op(*bar);
        EXPECT_EQ(bar->GetTransportViewMode(), c.mode);
        // Shuttle must be reported in mode 4 and in no other mode, so the check runs for the rows
        // that end elsewhere too.
        EXPECT_EQ(bar->IsTransportViewShuttle(), c.mode == 4);
        for (auto [key, light] : c.lights)
            EXPECT_EQ(bar->Button(key)->GetLightState(), light) << "key " << key;
        const Keys shown = Shown(*bar);
        for (int key : c.mustShow)
            EXPECT_TRUE(shown.count(key)) << "key " << key;
        for (int i = 0; i < kTransportButtons; ++i)
            EXPECT_LE(bar->Button(i)->HideCount(), 1) << i;
    }
}

TEST_F(ButtonBars, TheTransportKeyWritesThePreferenceAndMarksItDirty)
{
    ::Prefs *prefs = controller->Prefs();
    // The steps share one bar, so each starts where the last ended: mode 0 goes to 2 and stores
    // 567, 2 goes to 1 and stores 0, then 1 goes back to 2 and stores 567 again.
    struct Step {
        int mode, preference;
    } steps[] = {{2, 567}, {1, 0}, {2, 567}};
    for (const Step &s : steps) {
        // Cleared before each press, so the bit found afterwards must come from that press and not
        // from an earlier step.
        controller->ClearDirtyMask();
        Locked([](TransportView &b) { b.ChangeTransportViewMode(567); });
        EXPECT_EQ(Bar().GetTransportViewMode(), s.mode);
        EXPECT_EQ(prefs->TransportViewMode(), s.preference);
        // The mask is cut down to the preferences bit, so other dirty bits set along the way don't
        // matter.
        EXPECT_EQ(controller->DirtyMask() & Controller::kDirtyPrefs, Controller::kDirtyPrefs);
    }
}

TEST_F(ButtonBars, LightsTheBarKeepsOrIgnores)
{
    // Outside transport mode UpdateTransport changes no light.
    Locked([](TransportView &b) { b.UpdateTransport(1, 1, 1, 1, 1); });
    // Five nonzero values were passed in, so a single one getting through would show up as a light
    // here.
    for (int key : {14, 15, 16, 17, 18})
        EXPECT_EQ(Light(key), 0);
    // The mode change has to come first, as the update is ignored outside transport mode. The
    // second, third and fifth values, 2, 1 and 2, are then expected on keys 15, 16 and 18.
    Locked([](TransportView &b) {
        b.ChangeTransportViewMode(567);
        b.UpdateTransport(0, 2, 1, 0, 2);
    });
    EXPECT_EQ(Light(15), 2);
    EXPECT_EQ(Light(16), 1);
    EXPECT_EQ(Light(18), 2);
    // Without the show-controls key the expand keys stay as they are.
    Locked([](TransportView &b) {
        b.ChangeTransportViewMode(567);  // mode 1
        b.ShowShowControls(0);
        b.ChangeTrackSizeButton(552);
    });
    EXPECT_FALSE(Bar().LeftExpanded());
    const Keys before = Shown(Bar());
    // Code 552 was ignored just above; 549 must be ignored in the same way, which is why the keys
    // are compared with the set taken before it.
    Locked([](TransportView &b) { b.ChangeTrackSizeButton(549); });
    EXPECT_EQ(Shown(Bar()), before);
    // With the show-controls key off, key 1 stands in for key 0, and mode 1 still offers keys 19
    // and 20.
    EXPECT_TRUE(before.count(19) && before.count(20) && before.count(1) && !before.count(0));
    // With it: EXPAND LEFT turns into CONTRACT LEFT.
    Locked([](TransportView &b) {
        // The controls must be switched on before the code is sent: the same 552 had no effect
        // while they were off.
        b.ShowShowControls(1);
        b.ChangeTrackSizeButton(552);
    });
    EXPECT_TRUE(Bar().LeftExpanded());
    // Key 12 takes the place of key 10, so checking one without the other would miss both being
    // shown at once.
    EXPECT_TRUE(Shown(Bar()).count(12));
    EXPECT_FALSE(Shown(Bar()).count(10));
    // The edit key's light.
    Locked([](TransportView &b) { b.EditMode(true); });
    EXPECT_EQ(Light(33), 1);
    EXPECT_TRUE(Bar().EditMode());
}

TEST_F(ButtonBars, TheBackgroundTaskKeepsTheRightHandKeysHiddenThroughEveryMode)
{
    // These are the right-hand keys gathered from the different modes, not a set that is ever
    // shown together: 10 to 13 expand and contract, while 34 and 35 come up with JOG.
    const Keys right{10, 11, 12, 13, 19, 20, 34, 35, 36, 37};
    auto noneOf = [&](const Keys &shown) {
        for (int key : right)
            if (shown.count(key))
                return false;
        return true;
    };
    Locked([](TransportView &b) { b.SetBackgroundTaskVisible(true); });
    EXPECT_TRUE(noneOf(Shown(Bar())));
    // One bar goes through the whole list, so each code acts on the mode left by the one before.
    // Code 567 closes the list twice because it toggles.
    for (int code : {567, 568, 569, 570, 571, 567, 567}) {
        Locked([&](TransportView &b) { b.ChangeTransportViewMode(code); });
        EXPECT_TRUE(noneOf(Shown(Bar()))) << code;
    }
    // Setting the mode again lays the keys out afresh, and that must not bring the right-hand ones
    // back while the task is visible.
    Locked([](TransportView &b) {
        b.ShowShowControls(0);
        b.Mode(0);
    });
    EXPECT_TRUE(noneOf(Shown(Bar())));
    // Controls and mode are restored while the task still covers the area, so the last call alone
    // has to bring the expand pair back.
    Locked([](TransportView &b) {
        b.ShowShowControls(1);
        b.Mode(0);
        b.SetBackgroundTaskVisible(false);
    });
    const Keys shown = Shown(Bar());
    EXPECT_TRUE(shown.count(10) && shown.count(11));
}

// A seeded walk over every operation that hides and shows keys: no key is
// ever hidden twice, and the controls keys show one at a time.
TEST_F(ButtonBars, ARandomWalkNeverHidesAKeyTwice)
{
    // The seed is fixed and the standard defines this generator's sequence, so the walk is the
    // same on each run and a failing step can be repeated.
    std::mt19937 random(1850);
    const int codes[] = {567, 568, 569, 570, 571, 577, 588, 549, 550, 552, 553};
    for (int step = 0; step < 60; ++step) {
        // `pick` is drawn before `arg`, as declarators are evaluated left to right. Adding a draw
        // or swapping the two changes the whole walk.
        const int pick = int(random() % 8), arg = int(random() % 16);
        Locked([&](TransportView &b) {
            switch (pick) {
            case 0: b.ChangeTransportViewMode(codes[arg % 11]); break;
            case 1: b.ChangeState(arg % 7); break;
            case 2: b.ShowShowControls(arg % 2); break;
            // The last four codes, from index 7 on, are the track-size ones: an `arg` of 6 gives
            // codes[9], which is 552. A code added to the array must keep them there, and the 11
            // used for the mode codes must follow the array's length.
            case 3: b.ChangeTrackSizeButton(codes[7 + arg % 4]); break;
            case 4: b.SetBackgroundTaskVisible(arg % 2 != 0); break;
            case 5: b.ShowEditMenusLeftRight(arg % 2 != 0); break;
            case 6: b.PressButton(arg % 2 ? 66 : 102); break;
            default: b.Mode(arg % 7); break;
            }
        });
        // A fatal check stops at the first bad step, so the message names the operation that broke
        // the count and not a later one.
        for (int i = 0; i < kTransportButtons; ++i)
            ASSERT_LE(Bar().Button(i)->HideCount(), 1) << "step " << step << " key " << i;
        const Keys shown = Shown(Bar());
        // A set's count is 0 or 1, so unequal counts mean that exactly one of keys 0 and 1 is
        // visible.
        ASSERT_NE(shown.count(0), shown.count(1)) << "step " << step;
    }
}

// The bar's columns from rowOrigin at the transport pitch; a screen shot
// with key caps at every shown key and the skin at their corners.
TEST_F(ButtonBars, PlacesAndScreenShotAtBothSizes)
{
    struct Case {
        int width, height, button, pitch, lead;
    } cases[] = {{1024, 600, 52, 60, 78}, {1440, 900, 73, 85, 109}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        // The old unit is dropped before the next is built; assigning alone would keep two alive
        // for a moment. The bar is then looked up again, as the old one went with its page.
        unit.reset();
        unit = std::make_unique<MainPageUnit>(c.width, c.height);
        TransportView &bar = Bar();
        EXPECT_EQ(MORVAPictureButton::Width(), c.button);
        EXPECT_EQ(bar.RowOrigin().x, float(c.lead));
        // Keys in the order they stand from left to right, which isn't the order of their indices.
        // Key 3 is fourth, so its left edge is 78 + 3 * 60 = 258 at the small size and 109 + 3 *
        // 85 = 364 at the large one.
        const int row[] = {22, 23, 8, 3, 4, 5, 6, 7, 33, 2};
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(bar.Button(row[i])->Frame().left, float(c.lead + i * c.pitch)) << row[i];
        // The expand keys get what is left of the bar after the lead and ten columns: the bar's
        // width less 678 at the small size, and less 959 at the large one.
        EXPECT_EQ(bar.ExpandButtonsWidth(),
                  int((bar.Frame().right - bar.Frame().left) - float(c.pitch + 9 * c.pitch + c.lead)));
        const platform::Bitmap &shot = unit->Pixels();
        const platform::Bitmap *skin = Page().GetBitmap();
        const rgb_color faces[] = {{150, 150, 156, 255}, {236, 210, 60, 255}, {60, 200, 80, 255}};
        for (int key : Shown(bar)) {
            SCOPED_TRACE("key " + std::to_string(key));
            const Rect f = bar.Button(key)->Frame();
            // A key's frame is relative to the bar, so the bar's own corner is added to find the
            // key in the screen shot and in the page's skin.
            const int x0 = int(bar.Frame().left + f.left), y0 = int(bar.Frame().top + f.top);
            const int w = int(f.right - f.left);
            // The top corner shows the page's skin, a spot above the label the cap.
            auto at = [](const platform::Bitmap *b, int x, int y) {
                // The opaque bits are set on both sides of a comparison, so pixels that differ in
                // alpha alone count as equal.
                return reinterpret_cast<const PixelWord *>(b->Row(y))[x] | platform::view::kOpaqueBits;
            };
            EXPECT_EQ(at(&shot, x0, y0), at(skin, x0, y0));
            const PixelWord cap = at(&shot, x0 + w / 2, y0 + MORVAPictureButton::Height() / 5);
            bool isFace = false;
            // A cap may have one of three face colours, so a key passes whatever colour it is in,
            // but bare skin at that spot fails.
            for (rgb_color face : faces)
                isFace = isFace || cap == WordOf(face);
            EXPECT_TRUE(isFace) << std::hex << cap;
        }
    }
}

TEST_F(ButtonBars, EditKeysAreOneRadioColumnAndShiftStandsApart)
{
    BitmapView parent(nullptr, {0, 0, 199, 899}, "parent");
    auto *keys = new EditKeysView(nullptr, {0, 0, 10, 10}, "EditKeysView");
    parent.AddChild(keys);
    // The button size is shared by the whole class and the layout is worked out from it, so it
    // must be set before the frame is.
    MORVAPictureButton::SetButtonSize(73, 59);
    keys->SetFrame({0, 0, float(EditKeysView::ViewWidth()), 899});
    // 93 is the 73 wide key with 10 on either side, which agrees with the left edge of 10 checked
    // below.
    EXPECT_EQ(EditKeysView::ViewWidth(), 93);
    // The column is centred: eight keys take 7 * 70 + 59 = 549 of the 899, leaving 350 and so a
    // margin of 175. The last key's top is then 175 + 490 = 665.
    const int vStep = 70, vMargin = (899 - (7 * vStep + 59)) / 2;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(keys->Button(i)->Frame().top, float(vMargin + i * vStep)) << i;
        EXPECT_EQ(keys->Button(i)->Frame().left, 10.f);
    }
    // The shift key is lit by hand first, so the presses that follow can be seen to leave it alone
    // while they move the light among the other seven.
    keys->Button(7)->SetLightState(1);
    keys->PressButton(582);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(keys->Button(i)->GetLightState(), i == 2 ? 1 : 0) << i;
    EXPECT_EQ(keys->Button(2)->PressState(), 2);
    // Code 103 puts out the whole radio column without lighting another key in it.
    keys->PressButton(103);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(keys->Button(i)->GetLightState(), 0) << i;
    EXPECT_EQ(keys->Button(7)->GetLightState(), 1);
    // The shift light has its own call, and the listen light goes to key 1 of the column.
    keys->UpdateShiftStatus(0);
    keys->ListenButtonLight(true);
    EXPECT_EQ(keys->Button(7)->GetLightState(), 0);
    EXPECT_EQ(keys->Button(1)->GetLightState(), 1);
    // The shared button size is put back, or tests that run later in the same process would lay
    // out their keys at the larger size.
    MORVAPictureButton::SetButtonSize(52, 39);
}

TEST_F(ButtonBars, TrackSelectionKeysLightTheEditMask)
{
    BitmapView parent(nullptr, {0, 0, 399, 899}, "parent");
    auto *keys = new TrackSelectionKeysView(nullptr, {0, 0, 10, 10}, "TrackSelectionKeysView");
    parent.AddChild(keys);
    MORVAPictureButton::SetButtonSize(73, 59);
    keys->SetFrame({0, 0, float(TrackSelectionKeysView::ViewWidth()), 899});
    const int vStep = 70, hStep = 89, vMargin = (899 - (7 * vStep + 59)) / 2;
    // Keys fill three columns of eight from the top down. Key 9 is in column 1, row 1: left 10 +
    // 89 = 99, top 175 + 70 = 245.
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(keys->Button(i)->Frame().left, float(10 + (i / 8) * hStep)) << i;
        EXPECT_EQ(keys->Button(i)->Frame().top, float(vMargin + (i % 8) * vStep)) << i;
        EXPECT_EQ(int(keys->Button(i)->Command()), i + 1);
    }
    // Tracks count from 0, and 24 and 40 lie past the last key, so they check that tracks without
    // a key light nothing.
    LogicalChannelMask mask;
    for (int track : {0, 4, 23, 24, 40})
        mask.SetTrack(track);
    ASSERT_EQ(controller->DoSetEditMask(&mask, 0), err::NoError);
    // Key 6 isn't in the mask; lighting it by hand shows that the update puts lights out as well
    // as on.
    keys->Button(6)->SetLightState(1);
    // The masks passed in are empty, so the lights expected below must come from the controller's
    // edit mask.
    keys->UpdateTrackStatus(LogicalChannelMask(), LogicalChannelMask(), 0, 0);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(keys->Button(i)->GetLightState(), (i == 0 || i == 4 || i == 23) ? 2 : 0) << i;
    // The number is the key's command, which is one more than its index, so 5 presses key 4.
    keys->PressButton(5);
    EXPECT_EQ(keys->Button(4)->PressState(), 2);
    MORVAPictureButton::SetButtonSize(52, 39);
}

// ---- end to end through the main window ----

class ButtonsOnWindow : public dialogtest::DialogKeysTest {
protected:
    void SetUp() override
    {
        // The base comes first, as the rest builds on what it sets up. The peers are in place
        // before the page is made.
        dialogtest::DialogKeysTest::SetUp();
        MORVA_InstallKeyEmulationPeers();
        MORVA_InstallScreenPeers();
        unit = std::make_unique<MainPageUnit>(1024, 600);
        Enter(Controller::Stopped);
    }
    void TearDown() override
    {
        // The peers are global, so they are taken out before the teardown goes on and can't carry
        // over into another test. The unit goes last, after the base.
        SetScreenPeers(nullptr);
        M_SetKeyEmulationPeers(nullptr);
        dialogtest::DialogKeysTest::TearDown();
        unit.reset();
    }
    // Hands a message straight to the window's filter on the test's own thread, under the lock.
    // The message is taken by value, so the filter works on a private copy.
    void Filter(platform::Message m)
    {
        platform::view::Window &kit = unit->Window();
        kit.Lock();
        unit->window->FilterMessage(&kit, &m, &kit);
        kit.Unlock();
    }
    // The events the dialog manager's queue holds, waiting (generously)
    // until `count` have come.
    std::vector<std::string> Events(size_t count)
    {
        std::vector<std::string> events;
        // The limit keeps a lost event from hanging the test: the list comes back short and the
        // caller's comparison fails.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (events.size() < count && std::chrono::steady_clock::now() < until) {
            RTXMessage m;
            // A result of 0 means a message was taken off the queue, so what is read here is gone
            // for the dialog manager. The first half tells press from release and the second is
            // the key's code.
            if (RTXQueue::ReceiveCTMessage(manager->Queue(), manager->TimerQueue(), m, -1) == 0)
                events.push_back((m.half[0] == DialogManager::kPress ? "press " : "release ") +
                                 std::to_string(m.half[1]));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return events;
    }
    std::unique_ptr<MainPageUnit> unit;
};

TEST_F(ButtonsOnWindow, AClickOnThePlayKeyPlaysAndTheKeyLights)
{
    TransportView &bar = *unit->Page().Transport();
    platform::view::Window &kit = unit->Window();
    kit.Lock();
    // PLAY is brought up by transport mode; a hidden key could not be clicked.
    bar.ChangeTransportViewMode(567);
    // The click is given in screen coordinates, so the key's bounds are converted, with the lock
    // held while the view is read.
    const Rect f = bar.Button(TransportView::kPlay)->ConvertToScreen(bar.Button(TransportView::kPlay)->Bounds());
    kit.Unlock();
    ASSERT_EQ(bar.Button(TransportView::kPlay)->HideCount(), 0);
    controller->Prefs()->SaveStateDelay(2);
    controller->State(Controller::Playing, 1);
    ASSERT_EQ(controller->DoTick(), err::NoError);
    controller->State(Controller::Stopped, 1);
    ASSERT_EQ(controller->DoTick(), err::NoError);
    ASSERT_EQ(controller->DoTick(), err::NoError);
    // Kept for the check after the click: the press must leave the idle countdown higher than it
    // is here, once playing, stopping and the ticks have settled it.
    const int before = controller->IdleCountDown();
    // The window's looper runs from here: the key's posted code goes through it.
    kit.Show();
    platform::Message down(platform::view::kMouseDownMessage);
    down.AddPoint("where", {(f.left + f.right) / 2, (f.top + f.bottom) / 2});
    down.AddInt32("buttons", 1);
    Open(new Dialog(0, 0, 0));
    Filter(down);
    // Just a mouse-down was sent, yet the key must deliver both a press and a release, in that
    // order.
    EXPECT_EQ(Events(2), (std::vector<std::string>{"press 49", "release 49"}));
    // What the press posted has all been handled once a code posted after
    // it has (1001 flips the show-cursor flag): one press only.
    ASSERT_FALSE(unit->window->ShowCursorFlag());
    kit.PostMessage(1001);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The looper handles its messages in order, so once the flag has flipped, what the click
    // posted earlier has been dealt with. The time limit turns a stuck looper into a failure.
    while (!unit->window->ShowCursorFlag() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(unit->window->ShowCursorFlag());
    EXPECT_TRUE(Events(0).empty()) << "one press only";
    RTXMessage extra;
    // A nonzero result means nothing was waiting, so the click left no further event behind.
    EXPECT_NE(RTXQueue::ReceiveCTMessage(manager->Queue(), manager->TimerQueue(), extra, -1), 0);
    EXPECT_GT(controller->IdleCountDown(), before);
    EXPECT_EQ(bar.Button(TransportView::kPlay)->PressState(), 2);
    // The events were taken off the queue by the test, so the same press and release of key 49 are
    // handed to the manager directly. The ticks then carry the change through to the state and the
    // light.
    manager->HandleEvent(MorvaEvent(1, 49, 0, 0));
    manager->HandleEvent(MorvaEvent(2, 49, 0, 0));
    Tick(2);
    EXPECT_EQ(controller->State(), Controller::Playing);
    // The looper has been running since the window was shown, so the light is read under the lock.
    kit.Lock();
    const int light = bar.Button(TransportView::kPlay)->GetLightState();
    kit.Unlock();
    EXPECT_EQ(light, 1);
}

TEST_F(ButtonsOnWindow, AKeyFromTheKeyEmulationFlashesItsTwin)
{
    int raw = -1;
    // The table runs from raw key to button code, so it is searched backwards for the first raw
    // key that gives 86. If none does, `raw` stays -1 and the assertion ends the test before a
    // message is built.
    for (int i = 0; i < kKeyToButtonEntries && raw < 0; ++i)
        if (KeyToButtonTable[i] == 86)  // MARK IN
            raw = i;
    ASSERT_GE(raw, 0);
    TransportView &bar = *unit->Page().Transport();
    // The key must start unpressed, or the state found after the message would prove nothing.
    ASSERT_EQ(bar.Button(TransportView::kMarkIn)->PressState(), 0);
    platform::Message m(platform::kKeyDownMessage);
    m.AddInt32("key", raw);
    Filter(m);
    EXPECT_EQ(bar.Button(TransportView::kMarkIn)->PressState(), 2);
    EXPECT_EQ(bar.Button(TransportView::kMarkIn)->FlashCount(), 8);
}

}  // namespace
}  // namespace views
