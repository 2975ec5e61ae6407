// The tracks area's tool pages and its widening, headless on the page over
// a controller: the controls page's keys, lights and arm-key switch, the
// keyboard page, the places of both pages judged in screen shots at both
// key sizes, the area's view switching and key bars, the widening of the
// area and the saved choice, and the pointer scrub with an injected clock
// and link.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dialog/DialogKeysFixture.h"
#include "dialog/DialogManager.h"
#include "menu/MainDialog.h"
#include "platform/Folders.h"
#include "remote/rembus/RemoteBus.h"
#include "rtx/RTXQueue.h"
#include "settings/MorvaGlobals.h"
#include "settings/TPreferences.h"
#include "shell/AppKeyPeers.h"
#include "shell/KeyboardEmulation.h"
#include "shell/ScreenPeers.h"
#include "support/WaitUntil.h"
#include "views/MainPageOnController.h"
#include "views/ScreenPeers.h"
#include "views/TimelineView.h"
#include "views/TracksBevelView.h"

namespace views {
namespace {

using platform::view::PixelWord;
using Group = ControlsView::Group;

class ToolPages : public MainPageOnController {
protected:
    // The short ways below go through the page each time and keep no pointers, so they stay right
    // when a test replaces the unit by a new one.
    TracksBevelView &Area() { return *Page().TracksArea(); }
    ControlsView &Controls() { return *Area().Controls(); }
    KeyboardView &Keyboard() { return *Area().Keyboard(); }
    MORVAPictureButton *Key(Group g, int i) { return Controls().Key(g, i); }
    // Looks at the hide count and not at whether the key is on the screen, so the keys of a page
    // that is not open can be judged too.
    bool Shown(MORVAPictureButton *key) { return key->HideCount() == 0; }
    std::vector<std::string> AreaCalls() { return Page().PanelLogOf("TracksBevelView")->Calls(); }
    // Track numbers count from 0: Mask({30}) stands for the key at index 30, which is track 31.
    // The mask is cleared first, so nothing depends on what a new one holds.
    static LogicalChannelMask Mask(std::initializer_list<int> tracks)
    {
        LogicalChannelMask m;
        m.ClearAllTracks();
        for (int t : tracks)
            m.SetTrack(t);
        return m;
    }
};

// ---- the controls page ----

TEST_F(ToolPages, AFreshControlsPageShowsTracks1To24AndHidesTheSpareKeys)
{
    for (int i = 0; i < kTrackArmKeys; ++i)
        EXPECT_EQ(Shown(Key(ControlsView::kTrackGroup, i)), i < 24) << i;
    EXPECT_TRUE(Shown(Key(ControlsView::kControlGroup, ControlsView::kArmUpper)));
    // Two control keys share the work of switching the halves: index 1, labelled 25-48, shows
    // while the lower tracks are up, and index 15, labelled 1-24, while the upper ones are. Here
    // the second must be among the hidden keys.
    EXPECT_STREQ(Key(ControlsView::kControlGroup, ControlsView::kArmUpper)->Type().text2, "25-48");
    for (auto [g, i] : {std::pair{ControlsView::kControlGroup, 15},
                        {ControlsView::kControlGroup, 14},
                        {ControlsView::kConfigGroup, 1},
                        {ControlsView::kMacroGroup, 6},
                        {ControlsView::kMacroGroup, 7}})
        EXPECT_FALSE(Shown(Key(g, i))) << g << " " << i;
    EXPECT_STREQ(Key(ControlsView::kControlGroup, 15)->Type().text2, " 1-24");
    EXPECT_STREQ(Key(ControlsView::kControlGroup, 14)->Type().text, "Unused");
    EXPECT_STREQ(Key(ControlsView::kConfigGroup, 1)->Type().text, "Diag");
    // The commands follow the index without a gap: key 0 sends 395 and key 7 sends 402.
    for (int i = 0; i < kMacroKeys; ++i)
        EXPECT_EQ(int(Key(ControlsView::kMacroGroup, i)->Command()), 395 + i);
    // Names and labels count from 1 where the index counts from 0, so index 47 is track 48 and
    // macro index 7 is labelled 8.
    EXPECT_STREQ(Key(ControlsView::kTrackGroup, 47)->Type().name, "TRACK_ARM_48");
    EXPECT_STREQ(Key(ControlsView::kMacroGroup, 7)->Type().text2, "8");
}

TEST_F(ToolPages, TheArmSwitchTogglesTheHalvesAndFlashesTheKeyThatAppears)
{
    // The light is set while key 30 is still hidden and is not sent again, so finding it in both
    // rounds shows that neither hiding nor showing a key resets it.
    Controls().UpdateTrackStatus(Mask({30}), Mask({}), 0, 0, 0);
    // Two rounds are needed because hides add up: one Hide too many in the first round would keep
    // a key away in the second.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Controls().TrackArm_25_48_Selected();
        EXPECT_FALSE(Controls().LowerTracksShown());
        for (int i = 0; i < kTrackArmKeys; ++i)
            ASSERT_EQ(Shown(Key(ControlsView::kTrackGroup, i)), i >= 24) << i;
        MORVAPictureButton *lower = Key(ControlsView::kControlGroup, 15);
        EXPECT_TRUE(Shown(lower));
        EXPECT_EQ(lower->PressState(), 2);
        EXPECT_FALSE(Shown(Key(ControlsView::kControlGroup, 1)));
        EXPECT_EQ(Key(ControlsView::kTrackGroup, 30)->GetLightState(), 1) << "a hidden key kept its light";
        // Runs the flash out, so that a press state of 2 found after the next switch can come from
        // that switch alone.
        for (int tick = 0; tick < MORVAPictureButton::kFlashTicks; ++tick)
            Controls().Animate(0, 0, 0);
        Controls().TrackArm_25_48_Selected();
        EXPECT_TRUE(Controls().LowerTracksShown());
        for (int i = 0; i < kTrackArmKeys; ++i)
            ASSERT_EQ(Shown(Key(ControlsView::kTrackGroup, i)), i < 24) << i;
        MORVAPictureButton *upper = Key(ControlsView::kControlGroup, 1);
        EXPECT_TRUE(Shown(upper));
        EXPECT_EQ(upper->PressState(), 2);
        EXPECT_FALSE(Shown(Key(ControlsView::kControlGroup, 15)));
        // A key hidden twice would need two Show calls to come back, so the count may not go above
        // 1.
        for (int i = 0; i < kTrackArmKeys; ++i)
            EXPECT_LE(Key(ControlsView::kTrackGroup, i)->HideCount(), 1) << i;
        for (int tick = 0; tick < MORVAPictureButton::kFlashTicks; ++tick)
            Controls().Animate(0, 0, 0);
    }
}

TEST_F(ToolPages, ArmLightsFollowBothMasksAndTheSoloOverlayItsKey)
{
    // Track 5 is in both masks and gets light 2, so the second mask wins over the first; track 47
    // is in the second alone and gets 2 as well, tracks 0 and 40 get 1. Of the three numbers, the
    // first is the solo light, the second the light of kClearSafe, and the last picks the solo
    // key.
    Controls().UpdateTrackStatus(Mask({0, 5, 40}), Mask({5, 47}), 1, 2, 0);
    for (int i = 0; i < kTrackArmKeys; ++i) {
        const int want = (i == 5 || i == 47) ? 2 : (i == 0 || i == 40) ? 1 : 0;
        EXPECT_EQ(Key(ControlsView::kTrackGroup, i)->GetLightState(), want) << i;
    }
    EXPECT_EQ(Key(ControlsView::kControlGroup, ControlsView::kClearSafe)->GetLightState(), 2);
    EXPECT_EQ(Key(ControlsView::kControlGroup, ControlsView::kTrackSolo)->GetLightState(), 1);
    EXPECT_EQ(Key(ControlsView::kControlGroup, ControlsView::kZoomSolo)->GetLightState(), 0);
    // With the last number at 1 the solo light 2 moves to kZoomSolo, and kTrackSolo must go dark
    // instead of keeping the 1 from the call above.
    Controls().UpdateTrackStatus(Mask({}), Mask({}), 2, 0, 1);
    EXPECT_EQ(Key(ControlsView::kControlGroup, ControlsView::kZoomSolo)->GetLightState(), 2);
    EXPECT_EQ(Key(ControlsView::kControlGroup, ControlsView::kTrackSolo)->GetLightState(), 0);
    // The other pushes light the keys they name.
    Controls().UpdateSyncStatus(1, 2);
    Controls().UpdateLinkStatus(1, 2);
    // Neighbouring arguments differ in value, so a push that mixed up two of them would give a key
    // the wrong light in the table below.
    Controls().UpdateTransportStatus(1, 2, 1, 2, 1);
    Controls().UpdateMacroStatus(3, 2);
    Controls().UpdateShiftStatus(1);
    const std::pair<int, int> lights[] = {{7, 1}, {8, 2}, {9, 1}, {10, 2}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {11, 1}};
    for (auto [key, light] : lights)
        EXPECT_EQ(Key(ControlsView::kControlGroup, key)->GetLightState(), light) << key;
    EXPECT_EQ(Key(ControlsView::kMacroGroup, 3)->GetLightState(), 2);
    EXPECT_EQ(Key(ControlsView::kMenuGroup, 3)->GetLightState(), 1);
}

TEST_F(ToolPages, PressFlashesOneKeyPerGroupAndShortcutsToggle)
{
    // Lists the indexes of the keys in a group that are flashing, which is press state 2.
    auto pressed = [this](Group g, int count) {
        std::vector<int> keys;
        for (int i = 0; i < count; ++i)
            if (Key(g, i)->PressState() == 2)
                keys.push_back(i);
        return keys;
    };
    Controls().PressButton(99);
    EXPECT_EQ(pressed(ControlsView::kLocateGroup, kLocateKeys), std::vector<int>{15});
    // One code may belong to several pages but here lights one key of this page, so the groups
    // without it must stay still.
    for (auto [g, n] : {std::pair{ControlsView::kTrackGroup, kTrackArmKeys},
                        {ControlsView::kControlGroup, kControlKeys},
                        {ControlsView::kMenuGroup, kMenuKeys},
                        {ControlsView::kShortcutGroup, kShortcutKeys}})
        EXPECT_TRUE(pressed(g, n).empty()) << g;
    // The keyboard page: the letter row's Enter and the keypad's.
    Keyboard().PressButton(99);
    EXPECT_EQ(Keyboard().Key(KeyboardView::kLetterGroup, 24)->PressState(), 2);
    EXPECT_EQ(Keyboard().Key(KeyboardView::kKeypadGroup, 15)->PressState(), 2);
    // Counts over every group up to the last one. Key answers null for an index beyond a group's
    // end, which lets one bound of 40 serve them all; the total of 2 shows that nothing flashed
    // besides the two keys checked above.
    int flashed = 0;
    for (int g = 0; g <= KeyboardView::kReturnGroup; ++g)
        for (int i = 0; i < 40; ++i)
            if (MORVAPictureButton *key = Keyboard().Key(KeyboardView::Group(g), i))
                flashed += key->PressState() == 2;
    EXPECT_EQ(flashed, 2);
    EXPECT_EQ(Keyboard().LetterShiftIndex(), 25);
    EXPECT_EQ(Keyboard().MenuShiftIndex(), 3);

    // A shortcut code toggles its key; another code puts it out.
    Controls().PressButton(525);
    EXPECT_EQ(Controls().ShortcutLight(7), 1);
    EXPECT_TRUE(Controls().IsShortcutButtonSelected(525));
    EXPECT_EQ(Key(ControlsView::kShortcutGroup, 7)->PressState(), 2);
    Controls().PressButton(525);
    EXPECT_EQ(Controls().ShortcutLight(7), 0);
    // The walk puts out the keys before the one pressed and stops there.
    Controls().PressButton(525);
    Controls().PressButton(529);
    EXPECT_EQ(Controls().ShortcutLight(7), 0);
    EXPECT_EQ(Controls().ShortcutLight(12), 1);

    // CANCEL and MENU/PREV put every shortcut out, ENTER none.
    for (int code : {97, 102, 99}) {
        SCOPED_TRACE(code);
        // The shortcut is lit afresh for each code, as the round before may have put it out.
        Controls().ShortcutButtonSelected(529, true);
        Controls().CancelButton(code);
        EXPECT_EQ(Controls().ShortcutLight(12), code == 99 ? 1 : 0);
    }
    // Key 12 is still lit from the round with code 99. A call with false clears the whole group,
    // not just the key of the code it names.
    Controls().ShortcutButtonSelected(413, false);
    for (int i = 0; i < kShortcutKeys; ++i)
        EXPECT_EQ(Controls().ShortcutLight(i), 0) << i;
    // Neither the menu status nor the return to the main dialog changes a key.
    Controls().ShortcutButtonSelected(530, true);
    Controls().UpdateMenuStatus(5);
    Controls().OutToMainDialog();
    EXPECT_TRUE(Controls().IsShortcutButtonSelected(530));
}

TEST_F(ToolPages, TextSizesFollowThePageHeight)
{
    struct Case {
        float height;
        int size, line;
        bool antialiased;
    } cases[] = {{540, 20, 25, true}, {400, 14, 17, false}, {1000, 20, 25, true}, {432, 16, 20, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        BitmapView parent(nullptr, {0, 0, 1299, 1099}, "parent");
        auto *page = new ControlsView(nullptr, {0, 0, 99, 99}, "ControlsView");
        parent.AddChild(page);
        // A new page starts with fixed sizes whatever frame it is given; a frame of 99 pixels
        // would otherwise lead to tiny text. The sizes follow the height once SetFrame is called.
        EXPECT_EQ(page->LineHeight(), 20);
        EXPECT_EQ(page->PageTitleFont().Size(), 32.f);
        page->SetFrame({0, 0, 1200, c.height});
        EXPECT_EQ(page->PageTextFont().Size(), float(c.size));
        EXPECT_EQ(page->PageTitleFont().Size(), float(2 * c.size));
        // The cast cuts the heading size to a whole number, as the page does: 14 times 1.4 is 19.6
        // and gives 19.
        EXPECT_EQ(page->PageHeadingFont().Size(), float(int(float(c.size) * 1.4f)));
        EXPECT_EQ(page->LineHeight(), c.line);
        const bool plain = page->PageTextFont().Flags() & platform::view::kDisableAntialiasing;
        EXPECT_EQ(!plain, c.antialiased);
        EXPECT_EQ(page->PageBoldFont().Flags(), page->PageTextFont().Flags());
        EXPECT_EQ(page->PageBoldFont().Family(), "Swis721 BT");
        EXPECT_EQ(page->PageBoldFont().Style(), "Bold");
    }
}

// ---- places, in screen shots at both key sizes ----

struct Grid {
    // Key width and height, then the horizontal and vertical step from key to key, the two
    // margins, and the free space between rows.
    float w, h, hs, vs, hm, vm, gap;
    // The top left of the key in the page's bottom right corner, from which the bottom rows are
    // counted upwards.
    Point corner;
};

Grid GridOf(const CommonToolsView &page)
{
    Grid g{};
    // The key size is one value for the whole program and follows the screen size, so the grid
    // must be worked out after the page for that screen exists.
    g.w = float(MORVAPictureButton::Width());
    g.h = float(MORVAPictureButton::Height());
    g.hs = float(int(g.w * 1.23f));
    // Steps and margins are cut to whole pixels before they are multiplied. At a key width of 73
    // the step is 89 and the margin 17, so column 11 starts at 996; with the uncut 89.79 and 17.81
    // it would come out nine pixels further right.
    g.vs = float(int(g.h * 1.275f));
    g.hm = float(int(g.w * 0.244f));
    g.vm = float(int(g.h * 0.175f));
    g.gap = g.vs - g.h;
    const Rect b = page.Bounds();
    // The same gap is kept from the right edge as from the bottom, and it is the vertical one in
    // both directions.
    g.corner = {b.right - (g.w + g.gap), b.bottom - (g.h + g.gap)};
    return g;
}

// The key sits at `expect` (the page's coordinates) and the screen shows
// its cap there: the key's own picture (at the whole-pixel origin the
// fractional place falls on), not the skin.
void ExpectKeyAt(const platform::Bitmap &shot, const platform::Bitmap *skin, MORVAPictureButton *key, Point expect)
{
    const Rect f = key->Frame();
    EXPECT_NEAR(f.left, expect.x, 0.01);
    EXPECT_NEAR(f.top, expect.y, 0.01);
    const Rect s = key->ConvertToScreen(key->Bounds());
    const int w = int(f.right - f.left), h = int(f.bottom - f.top);
    // Reads one pixel as a 32-bit word and sets its opaque bits, so that a difference in alpha
    // between shot, picture and skin does not count.
    auto at = [](const platform::Bitmap *b, int px, int py) {
        return reinterpret_cast<const PixelWord *>(b->Row(py))[px] | platform::view::kOpaqueBits;
    };
    const platform::Bitmap *picture = key->Picture(key->ShownPicture());
    ASSERT_NE(picture, nullptr);
    // Three places spread over the cap, relative to the key's top left corner. One pixel alone
    // could agree by chance.
    const int spots[][2] = {{w / 2, h / 5}, {w / 4, h / 2}, {3 * w / 4, 3 * h / 4}};
    bool found = false;
    // A place such as 100.5 may be drawn from pixel 100 or 101, so both are tried; a whole number
    // leaves a single candidate. All three spots must agree for the same origin.
    for (int ox = int(std::floor(s.left)); ox <= int(std::ceil(s.left)) && !found; ++ox)
        for (int oy = int(std::floor(s.top)); oy <= int(std::ceil(s.top)) && !found; ++oy) {
            bool all = true;
            for (const auto &p : spots)
                all = all && at(&shot, ox + p[0], oy + p[1]) == at(picture, p[0], p[1]);
            found = all;
        }
    EXPECT_TRUE(found) << key->Type().name << " at " << s.left << "," << s.top;
    // A key whose cap looked like the background would pass the search above even if it had not
    // been drawn, so one spot must also differ from the skin.
    const int x = int(s.left) + w / 2, y = int(s.top) + h / 5;
    EXPECT_NE(at(&shot, x, y), at(skin, x, y)) << key->Type().name;
}

TEST_F(ToolPages, KeysSitAtTheirPlacesInScreenShotsAtBothSizes)
{
    for (auto [width, height, button] : {std::tuple{1440, 900, 73}, std::tuple{1024, 600, 52}}) {
        SCOPED_TRACE(width);
        // The old unit is destroyed before the new one is built. Assigning straight away would
        // build the second while the first still lives, and both use the same globals, such as the
        // key size and the horizontal zoom.
        unit.reset();
        unit = std::make_unique<MainPageUnit>(width, height);
        ASSERT_EQ(MORVAPictureButton::Width(), button);
        Page().ShowControlsView(1);
        ASSERT_EQ(Area().View(), 2);
        ASSERT_FALSE(Controls().IsHidden());
        const Grid g = GridOf(Controls());
        // Two rows of track keys stand at the top from y0, the control row follows at yC, and the
        // bottom block starts at yB, three steps above the corner, so that its fourth row lines up
        // with the corner key.
        const float y0 = 1.5f * g.vm, yC = 2 * g.vs + 3 * g.vm, yB = g.corner.y - 3 * g.vs;
        // Left edges of the blocks. At a key width of 73 the step is 89 and the margin 17: the
        // column right of the twelve track keys starts at 1119, the menu keys, after four locate
        // columns, at 390, and the shortcuts, after three more, at 674.
        const float xR = 12 * g.hs + 3 * g.hm, xM = 4 * g.hs + 2 * g.hm, xS = 7 * g.hs + 3 * g.hm;
        // The places are mostly the ends of rows and blocks, which pin down the layout between
        // them: track keys 11 and 12 show that a row holds twelve, and shortcut 23 at column 5 and
        // row 3 shows six by four. Menu keys 6 and 7 sit half a row lower than the grid.
        struct Place {
            Group group;
            int index;
            Point at;
        } places[] = {
            {ControlsView::kTrackGroup, 0, {g.hm, y0}},
            {ControlsView::kTrackGroup, 11, {g.hm + 11 * g.hs, y0}},
            {ControlsView::kTrackGroup, 12, {g.hm, y0 + g.vs}},
            {ControlsView::kTrackGroup, 23, {g.hm + 11 * g.hs, y0 + g.vs}},
            {ControlsView::kControlGroup, 3, {g.hm + 3.5f * g.hs, yC}},
            {ControlsView::kControlGroup, 11, {xR, yC}},
            {ControlsView::kControlGroup, 12, {xR, y0}},
            {ControlsView::kLocateGroup, 0, {g.hm, yB}},
            {ControlsView::kLocateGroup, 3, {g.hm + 3 * g.hs, yB}},
            {ControlsView::kLocateGroup, 12, {g.hm, yB + 3 * g.vs}},
            {ControlsView::kLocateGroup, 15, {g.hm + 3 * g.hs, yB + 3 * g.vs}},
            {ControlsView::kMenuGroup, 4, {xM + g.hs, yB + g.vs}},
            {ControlsView::kMenuGroup, 5, {xM + g.hs, yB + 2 * g.vs}},
            {ControlsView::kMenuGroup, 6, {xM, yB + 1.5f * g.vs}},
            {ControlsView::kMenuGroup, 7, {xM + 2 * g.hs, yB + 1.5f * g.vs}},
            {ControlsView::kShortcutGroup, 0, {xS, yB}},
            {ControlsView::kShortcutGroup, 23, {xS + 5 * g.hs, yB + 3 * g.vs}},
            {ControlsView::kMacroGroup, 6 - 1, {g.corner.x, y0 + 5 * g.vs}},
            {ControlsView::kConfigGroup, 0, g.corner},
        };
        const platform::Bitmap &shot = unit->Pixels();
        const platform::Bitmap *skin = Page().GetBitmap();
        for (const Place &p : places) {
            SCOPED_TRACE(std::to_string(p.group) + "/" + std::to_string(p.index));
            ExpectKeyAt(shot, skin, Key(p.group, p.index), p.at);
        }
        // The hidden keys have their places too.
        EXPECT_NEAR(Key(ControlsView::kMacroGroup, 6)->Frame().top, y0 + 6 * g.vs, 0.01);
        // The second key of this group stands one vertical step to the left of the corner, not one
        // horizontal step.
        EXPECT_NEAR(Key(ControlsView::kConfigGroup, 1)->Frame().left, g.corner.x - g.vs, 0.01);
        // Both labels keep half a text height from their keys, in whole pixels: the locate label
        // that far to the right of the margin, the shortcuts label that far above the block.
        const int half = int(Controls().PageTextFont().Size() / 2);
        EXPECT_EQ(Controls().LocateLabelOrigin().x, g.hm + float(half));
        EXPECT_EQ(Controls().ShortcutsLabelOrigin().y, yB - float(half));

        // The keyboard over the controls page: its rows stagger.
        Page().ShowKeyboardView(1);
        ASSERT_EQ(Area().View(), 3);
        // At a key width of 73, x0 is 70.4, the second letter row starts at about 99.8 and the
        // third at about 40.1. These fractions are why the picture is searched for at more than
        // one pixel.
        const float x0 = g.hm + 0.6f * g.hs, yK = 1.5f * g.vm + 0.2f * g.vs;
        struct KeyPlace {
            KeyboardView::Group group;
            int index;
            Point at;
        } keys[] = {
            {KeyboardView::kLetterGroup, 0, {x0, yK}},
            {KeyboardView::kLetterGroup, 12, {x0 + 12 * g.hs, yK}},
            {KeyboardView::kLetterGroup, 13, {x0 + 0.33f * g.hs, yK + g.vs}},
            {KeyboardView::kLetterGroup, 25, {x0 - 0.34f * g.hs, yK + 2 * g.vs}},
            {KeyboardView::kLetterGroup, 37, {x0 - 0.34f * g.hs + 12 * g.hs, yK + 2 * g.vs}},
            {KeyboardView::kKeypadGroup, 15, {g.hm + 3 * g.hs, yB + 3 * g.vs}},
            {KeyboardView::kMenuGroup, 1, {xM + 2 * g.hs, yB}},
            {KeyboardView::kReturnGroup, 0, g.corner},
        };
        // The pixels are asked for again because the page has changed since the first shot. The
        // skin is the same, being the background of the whole page.
        const platform::Bitmap &board = unit->Pixels();
        for (const KeyPlace &k : keys) {
            SCOPED_TRACE("keyboard " + std::to_string(k.group) + "/" + std::to_string(k.index));
            ExpectKeyAt(board, skin, Keyboard().Key(k.group, k.index), k.at);
        }
    }
}

// ---- the tracks area ----

TEST_F(ToolPages, TheAreaSwitchesViewsAndKeepsItsKeyBars)
{
    auto &w = unit->Window();
    // The test works on the views directly, so it keeps the window locked until its end.
    w.Lock();
    // The edit keys show only over the tracks; hiding always acts.
    Page().ShowControlsView(1);
    // The request is made over a tool page and must be dropped altogether, leaving neither the
    // flag set nor the bar in view.
    Area().ShowEditKeys(true);
    EXPECT_FALSE(Area().EditKeysVisible());
    EXPECT_TRUE(Area().EditKeys()->IsHidden());
    Page().ShowControlsView(0);
    Page().EditKeyPressed();
    Page().ShowTrackSelectionKeys(true);
    EXPECT_TRUE(Area().EditKeysVisible());
    EXPECT_FALSE(Area().EditKeys()->IsHidden());
    EXPECT_TRUE(Area().TrackSelKeysVisible());
    // Edges are inclusive, so panels that touch without overlapping differ by 1. The tracks fill
    // exactly the room between the two bars.
    EXPECT_EQ(Area().Tracks()->Frame().left, Area().EditKeys()->Frame().right + 1);
    EXPECT_EQ(Area().Tracks()->Frame().right + 1, Area().TrackSelKeys()->Frame().left);
    // A bar whose flag is set and that is hidden shows again with the tracks.
    Area().TrackSelKeys()->Hide();
    Area().ShowView(0);
    EXPECT_FALSE(Area().TrackSelKeys()->IsHidden());
    // A tool page puts the bars away through the page, which leaves edit
    // mode and gives back the room made for the keys.
    Page().ShowAboutView(1);
    EXPECT_FALSE(Area().EditKeysVisible());
    EXPECT_FALSE(Area().TrackSelKeysVisible());
    EXPECT_FALSE(Page().TransportEditMode());
    // Asking for a hide when the flag is already off must do no harm and leave the bar hidden.
    Area().ShowEditKeys(false);
    EXPECT_TRUE(Area().EditKeys()->IsHidden());
    Page().ShowAboutView(0);
    EXPECT_FALSE(Page().Panel("EditStatusView")->IsHidden());
    // Only the debug list leaves the width as it is.
    for (int code = 0; code <= 7; ++code) {
        Area().ShowView(code);
        EXPECT_EQ(Area().WideScreenRequired(), code >= 2 && code <= 6) << code;
        EXPECT_EQ(Area().View(), code <= 6 ? code : 0) << code;
        EXPECT_EQ(Area().Tracks()->IsHidden(), code >= 1 && code <= 6) << code;
    }
    // The tick reaches the view shown: the controls page flashes its keys
    // by its three phases, the other pages by the slow one.
    Area().ShowView(2);
    Controls().PressButton(170);
    // One tick takes one off the flash count of the view shown, so a key just pressed stands at
    // kFlashTicks - 1.
    Area().Animate(SampleNumber(0), 1, 0, 0);
    EXPECT_EQ(Key(ControlsView::kControlGroup, 0)->FlashCount(), MORVAPictureButton::kFlashTicks - 1);
    Area().ShowView(3);
    Keyboard().PressButton(135);
    Area().Animate(SampleNumber(0), 1, 0, 0);
    EXPECT_EQ(Keyboard().Key(KeyboardView::kLetterGroup, 0)->FlashCount(), MORVAPictureButton::kFlashTicks - 1);
    // The controls page is covered by the keyboard now, so its key must not have counted on: it
    // keeps the value from the tick before.
    EXPECT_EQ(Key(ControlsView::kControlGroup, 0)->FlashCount(), MORVAPictureButton::kFlashTicks - 1);
    Area().ShowView(0);
    Area().ShowEditKeys(true);
    Area().EditKeyPressed(580);
    // Remembers the count instead of assuming it, since the test is about the step of one per
    // tick.
    const int before = Area().EditKeys()->Button(0)->FlashCount();
    Area().Animate(SampleNumber(0), 1, 0, 0);
    EXPECT_EQ(Area().EditKeys()->Button(0)->FlashCount(), before - 1);
    Area().ShowEditKeys(false);
    w.Unlock();
}

// ---- the widening ----

// The settings file lives in the unit home the page's unit points at; each
// test starts without one and leaves none behind.
class Widening : public ToolPages {
protected:
    void SetUp() override
    {
        // The mode is a global that outlives the page, so it is put to 0 before the base fixture
        // builds one, which must start narrow, and is given back at the end.
        savedMode = MORVA_tracksViewExpandMode;
        MORVA_tracksViewExpandMode = 0;
        ToolPages::SetUp();
        // Must follow the base SetUp: the path is right once the page's unit has set its home. For
        // the same reason TearDown removes the file before the unit goes.
        RemoveSettings();
    }
    void TearDown() override
    {
        RemoveSettings();
        ToolPages::TearDown();
        MORVA_tracksViewExpandMode = savedMode;
    }
    static void RemoveSettings()
    {
        // The object is opened read-only just to learn the file's path. A file that is not there
        // makes the removal fail, which does not matter here.
        const std::string path = TPreferences("Morva24_prefs", TPreferences::Access::ReadOnly).Path();
        if (!path.empty())
            std::remove(path.c_str());
    }
    bool Hidden(const char *panel) { return Page().Panel(panel)->IsHidden(); }
    float Width(const char *panel)
    {
        const Rect f = Page().Panel(panel)->Frame();
        // This is the distance between the edges, one less than the number of pixels. It serves
        // for comparing widths with each other.
        return f.right - f.left;
    }
    int32_t savedMode = 0;
};

TEST_F(Widening, BothSidesOpenAndCloseAndAStateAlreadyThereChangesNothing)
{
    const float narrow = Width("TracksBevelView");
    const int zoomWidth = gHorizontalZoom->ViewWidth();
    // The first two arguments ask for the left and the right side, the third opens both whatever
    // the first two say. So (false, false, true) and (true, true, false) ask for the same state.
    Page().SetTracksViewWidth(false, false, true);
    EXPECT_TRUE(Page().ExpandedLeftView());
    EXPECT_TRUE(Page().ExpandedRightView());
    for (const char *panel :
         {"TrackNamesView", "DigitalTextView", "EditStatusView", "ProjectInfoView", "LocateListBevelView"})
        EXPECT_TRUE(Hidden(panel)) << panel;
    const float wide = Width("TracksBevelView");
    EXPECT_GT(wide, narrow);
    // The zoom must grow by exactly the pixels the area gained, or the timeline and tracks would
    // work with a width that is not on the screen.
    EXPECT_EQ(gHorizontalZoom->ViewWidth() - zoomWidth, int(wide - narrow));
    EXPECT_EQ(Width("TimelineBevelView"), wide);
    // Asking for the state it is in changes nothing, not even the zoom's width.
    gHorizontalZoom->ViewWidth(1234);
    Page().SetTracksViewWidth(true, true, false);
    Page().SetTracksViewWidth(false, false, true);
    EXPECT_EQ(gHorizontalZoom->ViewWidth(), 1234);
    EXPECT_EQ(Width("TracksBevelView"), wide);
    gHorizontalZoom->ViewWidth(zoomWidth + int(wide - narrow));
    Page().SetTracksViewWidth(false, false, false);
    EXPECT_FALSE(Page().ExpandedLeftView());
    EXPECT_FALSE(Page().ExpandedRightView());
    for (const char *panel :
         {"TrackNamesView", "DigitalTextView", "EditStatusView", "ProjectInfoView", "LocateListBevelView"})
        EXPECT_FALSE(Hidden(panel)) << panel;
    EXPECT_EQ(Width("TracksBevelView"), narrow);
    EXPECT_EQ(gHorizontalZoom->ViewWidth(), zoomWidth);
}

TEST_F(Widening, ACursorAtTheLeftKeepsItsAdjustment)
{
    Page().CursorPosition(0);
    Page().SetTracksViewWidth(true, false, false);
    // With the cursor at the left, opening the side leaves its x alone, so it moves on the screen
    // together with the edge of the area.
    EXPECT_EQ(Page().Tracks()->CursorX(), Page().CursorPosLeft()) << "no adjustment";
    Page().SetTracksViewWidth(false, false, false);
    Page().CursorPosition(1);
    Page().SetTracksViewWidth(true, false, false);
    // The area's left edge moves to the left, so a cursor that stays on the same screen pixel gets
    // a larger x in the view. If the edge moved by 100, a cursor at 300 would be at 400. Closing
    // the side takes the same amount off again.
    EXPECT_GT(Page().Tracks()->CursorX(), Page().CursorPosCentre()) << "the cursor keeps its place on the screen";
    Page().SetTracksViewWidth(false, false, false);
    EXPECT_EQ(Page().Tracks()->CursorX(), Page().CursorPosCentre());
}

TEST_F(Widening, ScrollAcrossTogglesASideAndTellsTheBar)
{
    // Keeps the calls that begin with the given name, in the order they were made; rfind from
    // position 0 compares the beginning alone.
    auto reported = [this] {
        std::vector<std::string> codes;
        for (const std::string &call : AreaCalls())
            if (call.rfind("ChangeTrackSizeButton", 0) == 0)
                codes.push_back(call);
        return codes;
    };
    Page().ScrollAcross(1);
    EXPECT_TRUE(Page().ExpandedRightView());
    EXPECT_TRUE(Page().Transport()->RightExpanded());
    Page().ScrollAcross(1);
    EXPECT_FALSE(Page().ExpandedRightView());
    Page().ScrollAcross(-1);
    EXPECT_TRUE(Page().ExpandedLeftView());
    Page().ScrollAcross(0);
    // Opening the right side reports 549, closing it 550 and opening the left side 552.
    // ScrollAcross(0) adds no entry, so it is no toggle.
    EXPECT_EQ(reported(), (std::vector<std::string>{"ChangeTrackSizeButton(549)", "ChangeTrackSizeButton(550)",
                                                    "ChangeTrackSizeButton(552)"}));
    // The left side counts 1 in the saved mode and the right side 2. The right one was opened and
    // closed again, so 1 is left over.
    EXPECT_EQ(MORVA_tracksViewExpandMode, 1);
}

TEST_F(Widening, TheKeyboardComesOnlyOverTheControlsOrDiagnosticsPage)
{
    // Over the tracks the request is refused, and the view stays at 0.
    Page().ShowKeyboardView(1);
    EXPECT_EQ(Area().View(), 0);
    Page().ShowControlsView(1);
    EXPECT_TRUE(Page().ExpandedLeftView() && Page().ExpandedRightView()) << "a tool page takes the whole width";
    EXPECT_FALSE(Page().Transport()->ShowControlsButton());
    Page().ShowKeyboardView(1);
    EXPECT_EQ(Area().View(), 3);
    Page().ShowKeyboardView(0);
    EXPECT_EQ(Area().View(), 2);
    // Closing a keyboard that is not open must not close the page that is: the view stays at 2.
    Page().ShowKeyboardView(0);
    EXPECT_EQ(Area().View(), 2);
    // The keyboard remembers what it was opened over. Coming from the diagnostics page it goes
    // back to 6, not to the controls page it was used with before.
    Page().ShowDiagnosticsView(1);
    Page().ShowKeyboardView(1);
    EXPECT_EQ(Area().View(), 3);
    Page().ShowKeyboardView(0);
    EXPECT_EQ(Area().View(), 6);
    Page().ShowControlsView(0);
    EXPECT_EQ(Area().View(), 0);
    EXPECT_FALSE(Page().ExpandedLeftView() || Page().ExpandedRightView()) << "back to the user's choice";
    EXPECT_TRUE(Page().Transport()->ShowControlsButton());
    // The debug list: the flag brings it and takes it away.
    Page().DebugFlag(1);
    EXPECT_EQ(Area().View(), 1);
    // The debug list counts as the resting view while its flag is set, so closing the about page
    // leads back to 1 and not to the tracks.
    Page().ShowAboutView(1);
    Page().ShowTrackSelectionKeys(true);
    EXPECT_FALSE(Area().TrackSelKeysVisible()) << "not over the about page";
    Page().ShowAboutView(0);
    EXPECT_EQ(Area().View(), 1) << "back to the debug list";
    Page().DebugFlag(0);
    EXPECT_EQ(Area().View(), 0);
    Page().ShowTrackSelectionKeys(true);
    EXPECT_TRUE(Area().TrackSelKeysVisible());
    // The same panel can be put away for two reasons, the selection keys or the widened right
    // side. Here it is the keys alone, so the expanded state must stay false.
    EXPECT_TRUE(Hidden("EditStatusView")) << "room made for the keys";
    EXPECT_FALSE(Page().ExpandedRightView()) << "apart from the user's widening";
    // The second call finds the keys already gone and must not upset the hide count, or the panel
    // would not be visible at the end.
    Page().ShowTrackSelectionKeys(false);
    Page().ShowTrackSelectionKeys(false);
    EXPECT_FALSE(Hidden("EditStatusView"));
}

TEST_F(Widening, TheChoiceIsSavedAndAMissingFileGetsItsDefaultsFirst)
{
    // There is no settings file yet, so this one choice has to create it with the other entries,
    // and the right side alone gives mode 2.
    Page().ExpandedRightViewSelected(true);
    {
        // The object lives in its own block, so it is gone before the page saves again, and the
        // next block reads the file anew.
        TPreferences prefs("Morva24_prefs", TPreferences::Access::ReadOnly);
        ASSERT_EQ(prefs.InitCheck(), B_OK);
        int32_t mode = 0, count = 0;
        int64_t when = 0;
        std::string user;
        EXPECT_EQ(prefs.FindInt32("grafix_expand_tracks_mode", &mode), B_OK);
        EXPECT_EQ(mode, 2);
        EXPECT_EQ(prefs.FindInt32("use_count", &count), B_OK);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(prefs.FindString("user_string", &user), B_OK);
        EXPECT_EQ(user, "Morva6");
        EXPECT_EQ(prefs.FindInt64("last_used", &when), B_OK);
        EXPECT_GT(when, 0);
    }
    // The left side adds its 1 to the 2 already chosen, which makes 3; the first choice must not
    // be overwritten.
    Page().ExpandedLeftViewSelected(true);
    {
        TPreferences prefs("Morva24_prefs", TPreferences::Access::ReadOnly);
        int32_t mode = 0;
        EXPECT_EQ(prefs.FindInt32("grafix_expand_tracks_mode", &mode), B_OK);
        EXPECT_EQ(mode, 3);
    }
    // The next start opens the area as chosen and tells the bar.
    unit.reset();
    unit = std::make_unique<MainPageUnit>(1024, 600);
    EXPECT_TRUE(Page().ExpandedLeftView());
    EXPECT_TRUE(Page().ExpandedRightView());
    EXPECT_TRUE(Page().ExpandedRightViewSelected());
    EXPECT_TRUE(Hidden("TrackNamesView"));
    EXPECT_TRUE(Hidden("LocateListBevelView"));
    EXPECT_TRUE(Page().Transport()->LeftExpanded());
    EXPECT_TRUE(Page().Transport()->RightExpanded());
    // A page that starts wide must be able to open its side panels like one that was widened
    // later; a panel hidden twice at the start would stay hidden here.
    Page().SetTracksViewWidth(false, false, false);
    EXPECT_FALSE(Hidden("TrackNamesView"));
}

// ---- the pointer scrub ----

class FakeLink : public ScreenPeers {
public:
    // The scrub asks only about the link; the key and cursor calls just need harmless answers.
    bool FilterKey(ScreenKey *, std::optional<ScreenKey> *) override { return false; }
    bool EmulateKey(const ScreenKey &) override { return false; }
    bool CursorShown() override { return true; }
    void ShowCursor(bool) override {}
    bool IsLinkSlave() override { return slave; }
    bool IsLinkMaster() override { return master; }
    bool IsLinkUnsoloed() override { return unsoloed; }
    void SendLinkWheel(signed char movement, signed char velocity, unsigned long) override
    {
        // Keeps movement and velocity as ints, in the order sent, so a test can compare signs and
        // limits. The last argument is dropped.
        sent.push_back({movement, velocity});
    }
    // The tests change these flags between ticks to play the different roles in the link.
    bool slave = false, master = false, unsoloed = false;
    std::vector<std::pair<int, int>> sent;
};

class Scrub : public dialogtest::DialogKeysTest {
protected:
    void SetUp() override
    {
        dialogtest::DialogKeysTest::SetUp();
        // The decoder keeps part of its state in statics, which outlive a single object, so each
        // test has to start by resetting them.
        TracksScrubDecoder::ResetStatics();
        // The clock counts in microseconds and stands still unless a test moves `now`. The
        // function refers to this fixture, as the link does, so TearDown must take both out before
        // the fixture is gone.
        TracksScrubDecoder::SetClock([this] { return now; });
        SetScreenPeers(&link);
        REMBUS_tickCount = 0;
    }
    void TearDown() override
    {
        SetScreenPeers(nullptr);
        TracksScrubDecoder::SetClock(nullptr);
        dialogtest::DialogKeysTest::TearDown();
    }
    // The jog events waiting, as their fourth words (the movement).
    std::vector<int> Jogs()
    {
        // Taking the messages empties the queue, so each call answers for the ticks since the last
        // one. Messages of other types are thrown away.
        std::vector<int> deltas;
        RTXMessage m;
        while (RTXQueue::ReceiveCTMessage(manager->Queue(), manager->TimerQueue(), m, -1) == 0)
            if (m.half[0] == DialogManager::kWheel)
                deltas.push_back(int(m.word[1]));
        return deltas;
    }
    // One tick per x, 1/32 s apart.
    void Ticks(TracksScrubDecoder &d, std::initializer_list<int> xs)
    {
        for (int x : xs) {
            // Time moves on before the pointer is read: 31,250 microseconds are the 1/32 s of one
            // tick.
            now += 31250;
            d.Scrub(x);
        }
    }
    long long now = 10'000'000;
    FakeLink link;
};

TEST_F(Scrub, MovementJogsAndARestingPointerStops)
{
    // A jog is half the pixels moved, and leftwards is positive. In the first row the step to 480
    // merely starts the movement, the step to 460 gives 20 / 2 = 10, and the next tick, with the
    // pointer at rest, gives the closing 0. In the last row the steps to 280 and 270 give 5 each.
    struct Case {
        const char *what;
        std::vector<int> xs;
        std::vector<int> jogs;
    } cases[] = {
        // The first tick of a movement after a long rest starts where the
        // pointer is (delta 0, no event); the tick the movement ends on
        // still sends 0, the ticks after it nothing.
        {"leftwards after rest", {500, 480, 460, 460, 460, 460}, {10, 0}},
        {"rightwards after rest", {500, 520, 540, 540}, {-10, 0}},
        {"resting", {500, 500, 500}, {}},
        {"a steady movement", {300, 290, 280, 270, 270, 270}, {5, 5, 0}},
    };
    int total = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own decoder, but the tick counter runs on from case to case.
        TracksScrubDecoder d;
        now += 1'000'000;  // a long rest
        for (int x : c.xs) {
            now += 31250;
            d.Scrub(x);
        }
        const std::vector<int> jogs = Jogs();
        EXPECT_EQ(jogs, c.jogs);
        for (int delta : jogs)
            total += delta;
    }
    // Counts every movement queued above, with its sign: 10 - 10 + 0 + 10 leaves 10, and both
    // globals must agree with it.
    EXPECT_EQ(REMBUS_tickCount.load(), total);
    EXPECT_EQ(int(REMBUS_curWheel), REMBUS_tickCount.load());
}

TEST_F(Scrub, ASlaveOnlyCountsAndTheMasterSendsToTheSoloedUnit)
{
    // A slave still follows the pointer: the second step of 20 pixels adds 10 to the counter and
    // the average moves, but nothing is queued here or sent over the link.
    link.slave = true;
    {
        TracksScrubDecoder d;
        Ticks(d, {400, 380, 360});
        EXPECT_TRUE(Jogs().empty());
        EXPECT_TRUE(link.sent.empty());
        EXPECT_EQ(REMBUS_tickCount.load(), 10);
        EXPECT_NE(d.Average(), 0);
    }
    link.slave = false;
    link.master = true;
    link.unsoloed = true;
    REMBUS_tickCount = 0;
    // A fresh decoder after a long rest, so that nothing of the slave's movement runs into the
    // first message.
    TracksScrubDecoder d;
    now += 1'000'000;
    // Once on the first tick after another unit became the soloed one,
    // then nothing while the pointer rests.
    Ticks(d, {700, 700, 700, 400, 400});
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0], (std::pair<int, int>{0, 0}));
    link.sent.clear();
    // A swipe of 300 pixels in two ticks sums to 150: sent as 127 (as a
    // signed byte it would wrap and jog the other unit backwards).
    Ticks(d, {300, 100});
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].first, 127);
    EXPECT_GT(link.sent[0].second, 0);
    // The list was not cleared, so the new message is the second entry. Two steps of 300 pixels to
    // the right sum to -300, which is held at -127.
    Ticks(d, {400, 700});
    ASSERT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(link.sent[1].first, -127);
    EXPECT_TRUE(Jogs().empty()) << "the movement went to the other unit";
    // Soloed here: the pointer jogs this unit; soloing another unit again
    // sends once more.
    link.unsoloed = false;
    // The pointer rests at 700 through all six ticks, yet the end of the last swipe still reaches
    // this unit's queue. Reading it also empties it.
    Ticks(d, {700, 700, 700, 700, 700, 700});
    EXPECT_FALSE(Jogs().empty());
    link.unsoloed = true;
    link.sent.clear();
    Ticks(d, {700, 700, 700, 700});
    EXPECT_EQ(link.sent.size(), 1u);
}

TEST_F(Scrub, AtMostTwentyJogEventsWait)
{
    TracksScrubDecoder d;
    now += 1'000'000;
    Ticks(d, {1000});
    // Each tick moves 4 pixels and would give a jog of 2. The first one merely starts the
    // movement, so 29 events are due; as nobody takes them from the queue, it must stop filling at
    // 20.
    for (int i = 1; i <= 30; ++i)
        Ticks(d, {1000 - 4 * i});
    EXPECT_EQ(Jogs().size(), 20u);
}

// ---- end to end on the simulated unit ----

class ToolPagesOnUnit : public dialogtest::DialogKeysTest {
protected:
    void SetUp() override
    {
        dialogtest::DialogKeysTest::SetUp();
        // The peers are put in place before the page is built, and the main dialog is opened last,
        // when page and controller are ready for keys.
        MORVA_InstallKeyEmulationPeers();
        MORVA_InstallScreenPeers();
        unit = std::make_unique<MainPageUnit>(1024, 600);
        Enter(Controller::Stopped, 1, false);
        P()->RecordMode(0);
        Open(MainDialog::Make());
    }
    void TearDown() override
    {
        // The peers are unhooked first, so nothing calls through them while the rest is taken
        // down. The page is destroyed last, after the base fixture.
        SetScreenPeers(nullptr);
        M_SetKeyEmulationPeers(nullptr);
        dialogtest::DialogKeysTest::TearDown();
        unit.reset();
    }
    void Filter(platform::Message m)
    {
        platform::view::Window &kit = unit->Window();
        // The filter is called directly instead of through the window's message loop, so the lock
        // has to be taken here.
        kit.Lock();
        unit->window->FilterMessage(&kit, &m, &kit);
        kit.Unlock();
    }
    // Hands every queued event to the dialog manager, waiting (generously)
    // until at least `count` have come; answers how many and of which types.
    std::vector<int> Run(size_t count)
    {
        std::vector<int> types;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The count is a minimum: everything already waiting is handled before it is looked at, so
        // more events may come back than asked for. Run(0) takes what is there and returns without
        // sleeping. When the time is up the shorter list is returned, and the caller's check fails
        // instead of the test hanging.
        for (;;) {
            RTXMessage m;
            if (RTXQueue::ReceiveCTMessage(manager->Queue(), manager->TimerQueue(), m, -1) == 0) {
                types.push_back(m.half[0]);
                manager->HandleEvent(MorvaEvent(m.half[0], m.half[1], unsigned(m.word[0]), unsigned(m.word[1])));
                continue;
            }
            if (types.size() >= count || std::chrono::steady_clock::now() > until)
                return types;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    MainPageView &Page() { return unit->Page(); }
    std::unique_ptr<MainPageUnit> unit;
};

TEST_F(ToolPagesOnUnit, TheOnScreenArmKeyArmsItsTrackAndLights)
{
    // The page is opened by its command, as a key on the screen would do it; the check of the view
    // below makes sure the arm keys are really there to be clicked.
    unit->window->Command(557);
    ControlsView &controls = *Page().TracksArea()->Controls();
    ASSERT_EQ(Page().TracksArea()->View(), 2);
    platform::view::Window &kit = unit->Window();
    kit.Lock();
    // Index 2 is the key of track 3, and the mask counts the same way, so Track(2) must be armed
    // and its neighbour Track(3) not.
    MORVAPictureButton *key = controls.Key(ControlsView::kTrackGroup, 2);
    const Rect f = key->ConvertToScreen(key->Bounds());
    kit.Unlock();
    kit.Show();
    platform::Message down(platform::view::kMouseDownMessage);
    // The message needs screen coordinates, so the middle of the key is taken from its converted
    // frame.
    down.AddPoint("where", {(f.left + f.right) / 2, (f.top + f.bottom) / 2});
    down.AddInt32("buttons", 1);
    Filter(down);
    // One click brings two events, type 1 and then type 2. Both must be handled before the ticks
    // that let the controller act on them.
    EXPECT_EQ(Run(2), (std::vector<int>{1, 2}));
    Tick(2);
    EXPECT_TRUE(controller->ArmMask().Track(2));
    EXPECT_FALSE(controller->ArmMask().Track(3));
    // The controller's light tick pushes the masks to the screen.
    controller->UpdateTrackAndMeterBridgeLights();
    // The light may arrive a little later, so it is polled. The lock is taken for each look and
    // released in between, or the push could not get to the key.
    EXPECT_TRUE(morva::test::WaitUntil([&] {
        kit.Lock();
        const int light = key->GetLightState();
        kit.Unlock();
        return light != 0;
    }));
}

TEST_F(ToolPagesOnUnit, AShortcutTypesItsPathAndTheLcdShowsWhereItWent)
{
    unit->window->Command(557);
    unit->window->Command(525);
    // The shortcut is typed as 18 separate events. The display is not worth reading until all of
    // them have been handled, hence the wait for the full number.
    EXPECT_EQ(Run(18).size(), 18u);
    EXPECT_TRUE(Page().IsShortcutButtonSelected(525));
    // A display line is 16 characters wide, and the blanks that fill it belong to the comparison.
    EXPECT_EQ(Lcd(0), "SAMPLE RATE:    ");
    EXPECT_EQ(Lcd(1), "  48      KHz   ");
    // The second press leaves the menus and puts the key out.
    unit->window->Command(525);
    Run(4);
    EXPECT_FALSE(Page().IsShortcutButtonSelected(525));
    EXPECT_NE(Lcd(0), "SAMPLE RATE:    ");
}

TEST_F(ToolPagesOnUnit, InShuttleThePointerOverTheTracksJogsAndSetsTheShuttleSpeed)
{
    // This command and two ticks put the controller into shuttle, which the rest of the test
    // depends on; the check stops it if that did not happen.
    unit->window->Command(569);
    Run(2);
    Tick(2);
    ASSERT_EQ(controller->State(), Controller::Shuttling);
    TracksView *tracks = Page().Tracks();
    platform::view::Window &kit = unit->Window();
    kit.Lock();
    const Rect area = tracks->ConvertToScreen(tracks->Bounds());
    kit.Unlock();
    const float y = (area.top + area.bottom) / 2;
    // The swipe starts 20 pixels inside the right edge and goes left by 12 pixels a round, ending
    // 20 pixels before the left edge or after 40 rounds, which is at most 480 pixels.
    float x = area.right - 20;
    size_t jogs = 0;
    for (int tick = 0; tick < 40 && x > area.left + 20; ++tick) {
        platform::Message moved(platform::view::kMouseMovedMessage);
        moved.AddPoint("where", {x, y});
        Filter(moved);
        // The page's tick reads the pointer, so there is one move and one tick per round. Run(0)
        // then takes just the events already waiting and never holds up the swipe.
        Page().Animate(nullptr);
        for (int type : Run(0))
            jogs += type == DialogManager::kWheel;
        Tick(1);
        x -= 12;
    }
    // This fixture sets no clock of its own for the decoder, so an exact number cannot be
    // expected; more than ten jogs out of at most 40 rounds shows that the swipe came through.
    EXPECT_GT(jogs, 10u);
    EXPECT_NE(controller->GetShuttleSpeed(), 0) << "the swipe set the shuttle speed";
}

}  // namespace
}  // namespace views
