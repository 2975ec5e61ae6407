// The real-time slip page and the slide chain on the real controller and
// root page: keys, the wheel and ticks in; the LCD lines, the key lights,
// the song's stored slips, the slide time and the transport out.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "EditChainFixture.h"
#include "dialog/ConfirmDialog.h"
#include "dialog/NumericField.h"
#include "dialog/QuestionPages.h"
#include "dialog/SampleField.h"
#include "dialog/SlideChainDialogs.h"
#include "dialog/SlipDialog.h"
#include "model/Prefs.h"
#include "remote/LED.h"
#include "remote/link/RovazUriz.h"
#include "support/WaitUntil.h"

using namespace controltest;
using namespace editchaintest;
using namespace panelkey;

namespace {

constexpr unsigned kSlideKey = 76;
constexpr unsigned kSlipKey = 383;
constexpr unsigned kSetSlip = 384;
constexpr unsigned kResetSlip = 385;
constexpr unsigned kEditKeyBase = 332;

class SlipSlide : public EditChains {
protected:
    void SetUp() override
    {
        EditChains::SetUp();
        // Every track of the unit can hold a slip.
        PhysicalChannelMask all;
        for (int t = 0; t < 48; ++t)
            all.SetTrack(t);
        engine->InstalledStorage(all);
        MORVA_slipFlag = 0;
    }
    void TearDown() override
    {
        MORVA_slipFlag = 0;
        EditChains::TearDown();
    }

    SlipDialog *Slip() const { return dynamic_cast<SlipDialog *>(manager->CurDialog()); }
    SlideTimeDialog *Time() const { return dynamic_cast<SlideTimeDialog *>(manager->CurDialog()); }
    int Slipped(int track) const { return song->SlipSample(track); }
    void Wheel(int movement) { manager->HandleEvent(MorvaEvent(DialogManager::kWheel, 0, 0, unsigned(movement))); }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            manager->HandleEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0));
    }
    void Type(const std::string &digits)
    {
        for (char d : digits)
            Tap(kDigit0 + unsigned(d - '0'));
    }
    // The slip page opened with SLIP on the root page.
    void OpenSlip()
    {
        Tap(kSlipKey);
        ASSERT_NE(Slip(), nullptr);
    }
    // The samples of one frame of the slip page's field: one UP on a track
    // without a slip, put back again.
    long long FrameSamples()
    {
        OpenSlip();
        Tap(48);
        Tap(kUp);
        const long long frame = Slipped(47);
        Tap(48);
        Tap(kSlipKey);
        EXPECT_EQ(Slipped(47), 0);
        return frame;
    }
    int Lit(unsigned key) const { return theDisplay->Led()->ButtonLight(key); }
    // The slide chain's time page, by SLIDE on the root page with track 1
    // on TRACK ARM, IN and OUT on the marks.
    void OpenSlideTime()
    {
        Marks(kIn, kOut);
        Tap(kSlideKey);
        ASSERT_EQ(Line(0), "SLIDE:    TRACKS");
        Tap(kLeft);
        Tap(1);
        Tap(kEnter);
        ASSERT_EQ(Line(0), "SLIDE:      TIME");
        ASSERT_NE(Time(), nullptr);
    }
    // The standing slide time, as the last slide left it for the next chain.
    void StandingSlide(int samples) { system->NPE()->SlideTime(samples); }
    int Stops() const
    {
        int n = 0;
        for (const auto &name : CallNames())
            n += name == "Stop";
        return n;
    }
    int Gone(const std::string &prefix) const
    {
        int n = 0;
        for (const auto &op : engine->Ops())
            n += op.rfind(prefix, 0) == 0;
        return n;
    }
};

// ---- slips --------------------------------------------------------------------------------

TEST_F(SlipSlide, SlipPageShowsItsTextsAndTheWheelSlipsLive)
{
    OpenSlip();
    EXPECT_EQ(Line(0).substr(0, 5), "SLIP:");
    EXPECT_EQ(Line(1), "SELECT A TRACK");
    EXPECT_TRUE(Lit(kSlipKey));

    // Track 3 selected and the wheel turned: the slip follows at once.
    Tap(3);
    EXPECT_EQ(Line(1).substr(0, 5), "T03:+");
    Wheel(32);
    const long long shown = (long long)Slip()->ValueField()->GetSample();
    EXPECT_GT(shown, 0);
    EXPECT_EQ(Slipped(2), shown);
    // Deselected: put back.
    Tap(3);
    EXPECT_EQ(Slipped(2), 0);
    EXPECT_EQ(Line(1), "SELECT A TRACK");

    // Selected, wheel, ENTER: kept; the selection empties.
    Tap(3);
    Wheel(-48);
    const long long kept = Slipped(2);
    EXPECT_LT(kept, 0);
    EXPECT_EQ(Line(1).substr(0, 5), "T03:-");
    Tap(kEnter);
    EXPECT_EQ(Slipped(2), kept);
    EXPECT_TRUE(Slip()->SelectionMask().IsZero());
    EXPECT_EQ(Line(1), "SELECT A TRACK");
    EXPECT_EQ(Slip()->SavedSlip(2), kept);

    // A cancel key puts back only what came after the commit.
    Tap(3);
    Wheel(80);
    EXPECT_NE(Slipped(2), kept);
    Tap(kCancel);
    EXPECT_EQ(Slipped(2), kept);
    EXPECT_NE(Slip(), nullptr) << "the page stays";

    // Leaving with SLIP after an uncommitted change restores it.
    Tap(3);
    Tap(4);
    Wheel(64);
    EXPECT_NE(Slipped(2), kept);
    EXPECT_NE(Slipped(3), 0);
    Tap(kSlipKey);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(Slipped(2), kept);
    EXPECT_EQ(Slipped(3), 0);
    EXPECT_FALSE(Lit(kSlipKey));
}

TEST_F(SlipSlide, TypedTimesSetAddOrSubtract)
{
    const long long frame = FrameSamples();
    ASSERT_GT(frame, 0);
    const struct {
        const char *name;
        std::vector<int> tracks;
        std::vector<int> before;
        unsigned sign;  // 0: an absolute time
        std::vector<int> after;
    } cases[] = {
        {"absolute on two tracks", {0, 1}, {100, 300}, 0, {int(frame), int(frame)}},
        {"subtracted", {4}, {100}, kMinus, {int(100 - frame)}},
        {"added", {5}, {-100}, kPlus, {int(frame - 100)}},
    };
    for (const auto &c : cases) {
        for (size_t i = 0; i < c.tracks.size(); ++i)
            song->SlipSample(c.tracks[i], c.before[i]);
        OpenSlip();
        for (int t : c.tracks)
            Tap(unsigned(t + 1));
        if (c.sign)
            Tap(c.sign);
        Type("1");  // one frame
        EXPECT_EQ(Line(1).substr(4, 1), c.sign == kMinus ? "-" : c.sign == kPlus ? "+" : " ") << c.name;
        Tap(kEnter);
        for (size_t i = 0; i < c.tracks.size(); ++i)
            EXPECT_EQ(Slipped(c.tracks[i]), c.after[i]) << c.name;
        EXPECT_EQ(Line(1), "SELECT A TRACK") << c.name;
        Tap(kSlipKey);
        for (size_t i = 0; i < c.tracks.size(); ++i)
            EXPECT_EQ(Slipped(c.tracks[i]), c.after[i]) << c.name << ": committed, so leaving keeps it";
    }
    // Digits without a selection do nothing.
    OpenSlip();
    Type("5");
    EXPECT_EQ(Line(1), "SELECT A TRACK");
    Tap(kSlipKey);
}

TEST_F(SlipSlide, StepsThatBringTheFieldToZeroLeaveNoSlip)
{
    const long long frame = FrameSamples();
    ASSERT_GT(frame, 0);
    // A few samples beyond a frame: the field shows one frame, whose step to
    // zero takes the slip to exactly 0, not to the few samples.
    const int over = 5;
    const struct {
        const char *name;
        int slip;
        unsigned key;  // 0: the wheel
        int wheel;
    } cases[] = {
        {"DOWN", int(frame) + over, kDown, 0},
        {"UP on a negative slip", -int(frame) - over, kUp, 0},
        {"the wheel", int(frame) + over, 0, -16},
    };
    for (const auto &c : cases) {
        song->SlipSample(6, c.slip);
        OpenSlip();
        Tap(7);
        if (c.key)
            Tap(c.key);
        else
            Wheel(c.wheel);
        EXPECT_EQ((long long)Slip()->ValueField()->GetSample(), 0) << c.name;
        EXPECT_EQ(Slipped(6), 0) << c.name;
        Tap(kEnter);
        EXPECT_EQ(Slipped(6), 0) << c.name;
        Tap(kSlipKey);
    }
}

// In bars and beats and in feet and frames the field stands at column 7;
// UP slips by the field's step and DOWN back to exactly 0.
TEST_F(SlipSlide, SlipPageWorksInEveryDisplayMode)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        song->DisplayMode(mode);
        OpenSlip();
        EXPECT_EQ(Line(1), "SELECT A TRACK");
        Tap(2);
        EXPECT_EQ(Slip()->ValueField()->X(), 7);
        Tap(kUp);
        EXPECT_GT(Slipped(1), 0);
        EXPECT_EQ((long long)Slip()->ValueField()->GetSample(), Slipped(1));
        Tap(kDown);
        EXPECT_EQ(Slipped(1), 0);
        Tap(kSlipKey);
    }
    song->DisplayMode(0);
}

TEST_F(SlipSlide, TrackPromptListsLowTracksAsDigitsElseCountsThem)
{
    const struct {
        std::vector<unsigned> keys;
        const char *prompt;
    } cases[] = {
        {{1, 3}, "13       "},
        {{2, 12}, "2 TRACKS "},
        {{8}, "8        "},
    };
    for (const auto &c : cases) {
        OpenSlip();
        for (unsigned key : c.keys)
            Tap(key);
        EXPECT_STREQ(Slip()->TrackPrompt(), c.prompt);
        Tap(kSlipKey);
    }
    // ARM ALL takes every valid track, the first current; again puts all back.
    OpenSlip();
    Tap(kArmAll);
    EXPECT_EQ(Slip()->SelectionMask(), controller->ValidTracks());
    EXPECT_EQ(Slip()->CurrentTrack(), 0);
    EXPECT_STREQ(Slip()->TrackPrompt(), "48TRACKS ");
    Tap(kUp);
    EXPECT_NE(Slipped(47), 0);
    Tap(kArmAll);
    EXPECT_TRUE(Slip()->SelectionMask().IsZero());
    EXPECT_EQ(Slipped(47), 0);
    Tap(kSlipKey);
}

TEST_F(SlipSlide, MakeSlipPermanentStoresZeroWithoutSlippingAndResetSlipsBack)
{
    song->SlipSample(1, 500);
    song->SlipSample(2, 700);
    OpenSlip();
    Ticks(12);
    EXPECT_TRUE(Lit(2)) << "a slipped track's light is on";
    EXPECT_TRUE(Lit(1 + kEditKeyBase)) << "and its EDIT light";
    const int pending = controller->PendingSlip(1);

    // NO changes nothing.
    Tap(2);
    morva::test::AnswerPages(*manager, [&] { return Tap(kSetSlip), 0; },
                             {{"MAKE SLIP PERM?", "2         NO YES", {kEnter}}});
    manager->HandleEvent(MorvaEvent(DialogManager::kRelease, kEnter, 0, 0));
    EXPECT_EQ(Slipped(1), 500);
    EXPECT_EQ(Slip()->SelectionMask().Track(1), 1);

    // YES: the stored slip is 0, the controller slipped nothing.
    morva::test::AnswerPages(*manager, [&] { return Tap(kSetSlip), 0; },
                             {{"MAKE SLIP PERM?", "2         NO YES", {kRight, kEnter}}});
    manager->HandleEvent(MorvaEvent(DialogManager::kRelease, kEnter, 0, 0));
    EXPECT_EQ(Slipped(1), 0);
    EXPECT_EQ(controller->PendingSlip(1), pending) << "no slip operation ran";
    EXPECT_TRUE(Slip()->SelectionMask().IsZero());
    EXPECT_NE(controller->DirtyMask() & Controller::kDirtyProject, 0u);
    Ticks(12);
    EXPECT_FALSE(Lit(2));
    EXPECT_FALSE(Lit(1 + kEditKeyBase));

    // RESET SLIP on it finds nothing to undo; on track 3 it slips back to 0.
    Tap(2);
    Tap(3);
    morva::test::AnswerPages(*manager, [&] { return Tap(kResetSlip), 0; },
                             {{"RESET SLIP?", "23        NO YES", {kRight, kEnter}}});
    manager->HandleEvent(MorvaEvent(DialogManager::kRelease, kEnter, 0, 0));
    EXPECT_EQ(Slipped(1), 0);
    EXPECT_EQ(Slipped(2), 0);
    Tap(kSlipKey);
    EXPECT_EQ(Slipped(1), 0);
    EXPECT_EQ(Slipped(2), 0);
}

TEST_F(SlipSlide, SelectedTracksBlinkEverySixthPulseAlsoUnderAQuestion)
{
    OpenSlip();
    Tap(1);
    Tap(2);
    std::vector<int> track, edit;
    for (int i = 0; i < 24; ++i) {
        Ticks(1);
        track.push_back(Lit(2));
        edit.push_back(Lit(1 + kEditKeyBase));
    }
    EXPECT_EQ(track, edit) << "the EDIT light follows the track light";
    std::vector<int> changes;
    for (size_t i = 1; i < track.size(); ++i)
        if (track[i] != track[i - 1])
            changes.push_back(int(i));
    ASSERT_GE(changes.size(), 3u);
    for (size_t i = 1; i < changes.size(); ++i)
        EXPECT_EQ(changes[i] - changes[i - 1], 6);
    EXPECT_FALSE(Lit(3)) << "an unselected track without a slip stays dark";

    // Under the question the page below still pulses.
    std::atomic<bool> done{false};
    std::thread asker([&] {
        Tap(kSetSlip);
        done = true;
    });
    ASSERT_TRUE(morva::test::WaitUntil([&] { return dynamic_cast<ConfirmDialog *>(manager->CurDialog()) != nullptr; }));
    const int before = Lit(2);
    for (int i = 0; i < 6; ++i)
        manager->QueueEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0), 0);
    EXPECT_TRUE(morva::test::WaitUntil([&] { return Lit(2) != before; }));
    morva::test::TapKey(*manager, kEnter);  // NO
    ASSERT_TRUE(morva::test::WaitUntil([&] { return done.load(); }));
    asker.join();
    manager->HandleEvent(MorvaEvent(DialogManager::kRelease, kEnter, 0, 0));
    Tap(kSlipKey);
}

// ---- slides -------------------------------------------------------------------------------

TEST_F(SlipSlide, SlideInMillisecondsStartsFromTheStandingTimeAndSlidesTheTyped)
{
    controller->Prefs()->SlideUnits(SlideTimeDialog::kMilliseconds);
    StandingSlide(-24000);
    OpenSlideTime();
    EXPECT_EQ(Line(1), "   -0500 MSEC");
    EXPECT_EQ(Time()->MillisecondsField()->Value(), -500);
    Tap(kPlus);
    Type("250");
    EXPECT_EQ(Time()->MillisecondsField()->Value(), 250);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(system->NPE()->SlideTime(), 12000);
    EXPECT_STREQ(song->UndoName(song->UndoLevel(), 1), "SLIDE");
    EXPECT_EQ(song->UndoNPE(song->UndoLevel())->SlideTime(), 12000) << "the level holds the final time";
}

TEST_F(SlipSlide, SlideFieldStartsClampedAndStrayUnitsSlideByZero)
{
    // A minute at 48 kHz: 2.88e6 samples, whose product with 1000 no longer
    // fits 32 bits.
    const struct {
        const char *name;
        int units;
        int standing;
        const char *line1;
        long field;
        int slid;
    } cases[] = {
        {"a minute", SlideTimeDialog::kMilliseconds, 60 * 48000, "   +9999 MSEC", 9999, 9999 * 48},
        {"minus a minute", SlideTimeDialog::kMilliseconds, -60 * 48000, "   -9999 MSEC", -9999, -9999 * 48},
        {"units 7", 7, 4800, "", -1, 0},
    };
    for (const auto &c : cases) {
        controller->Prefs()->SlideUnits(c.units);
        StandingSlide(c.standing);
        OpenSlideTime();
        EXPECT_EQ(Line(1), c.line1) << c.name;
        if (c.units != SlideTimeDialog::kMilliseconds) {
            EXPECT_EQ(Time()->MillisecondsField(), nullptr) << c.name;
            EXPECT_EQ(Time()->TimeField(), nullptr) << c.name;
        } else {
            ASSERT_NE(Time()->MillisecondsField(), nullptr) << c.name;
            EXPECT_EQ(Time()->MillisecondsField()->Value(), c.field) << c.name;
        }
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root) << c.name;
        EXPECT_EQ(system->NPE()->SlideTime(), c.slid) << c.name;
    }
    EXPECT_EQ(SlideTimeDialog::StartMilliseconds(2880000, 48000), 9999);
    EXPECT_EQ(SlideTimeDialog::StartMilliseconds(-24000, 48000), -500);
    EXPECT_EQ(SlideTimeDialog::StartMilliseconds(100, 0), 0);
}

TEST_F(SlipSlide, SlideInDisplayUnitsShowsTheSignAtColumnZero)
{
    controller->Prefs()->SlideUnits(SlideTimeDialog::kDisplayUnits);
    StandingSlide(-48000);
    OpenSlideTime();
    Ticks(1);
    EXPECT_EQ(Line(1).substr(0, 1), "-");
    EXPECT_EQ((long long)Time()->TimeField()->GetSample(), 48000);
    EXPECT_EQ(Time()->TimeField()->SignFlag(), 1);
    EXPECT_EQ(std::string(Time()->Selection()).rfind("Frames-", 0), 0u);
    Tap(kPlus);
    Ticks(1);
    EXPECT_EQ(Line(1).substr(0, 1), "+");
    EXPECT_EQ((long long)Time()->TimeField()->GetSample(), 0);
    Tap(kMinus);
    Ticks(1);
    EXPECT_EQ(Line(1).substr(0, 1), "-");
    Tap(kSlideKey);
    EXPECT_EQ(manager->CurDialog(), root);
}

TEST_F(SlipSlide, PlaySlidesAndReplaysFromThePreRollWithOneSlideStart)
{
    controller->Prefs()->SlideUnits(SlideTimeDialog::kMilliseconds);
    StandingSlide(0);
    song->PostRoll(2);
    const int levels = LevelsInEffect();
    OpenSlideTime();
    Type("10");
    engine->ClearOps();
    // The stops counted, not run: the engine double's transport stays as
    // the plays left it.
    controller->StubResult("Stop", err::NoError);
    const std::string from = "Cue " + TestRI8::Position(controller->ApplyPreRoll(SampleNumber(kIn)));
    Tap(kPlay);
    EXPECT_EQ(Time()->Playing(), 1);
    EXPECT_EQ(Gone("Go 1"), 1);
    EXPECT_EQ(Gone(from), 1);
    EXPECT_EQ(system->NPE()->SlideTime(), 480);
    EXPECT_EQ(LevelsInEffect(), levels + 1) << "the slide start opened one level";

    // PLAY again: stopped, slid with the present time, played again; no
    // second slide start.
    Tap(kPlus);
    Type("20");
    Tap(kPlay);
    EXPECT_EQ(Gone("Go 1"), 2);
    EXPECT_EQ(Stops(), 1);
    EXPECT_EQ(Gone(from), 2) << "both from the pre-roll before IN";
    EXPECT_EQ(system->NPE()->SlideTime(), 960);
    EXPECT_EQ(LevelsInEffect(), levels + 1);

    // Past OUT plus the post-roll: stopped, slid and played again.
    const long long end = kOut + 2 * 48000;
    controller->CurSample(SampleNumber(end - 10));
    engine->CurSample(SampleNumber(end - 10));
    Ticks(1);
    EXPECT_EQ(Gone("Go 1"), 2) << "not yet";
    controller->CurSample(SampleNumber(end + 10));
    engine->CurSample(SampleNumber(end + 10));
    Ticks(1);
    EXPECT_EQ(Gone("Go 1"), 3);
    EXPECT_EQ(Stops(), 2);
    EXPECT_EQ(LevelsInEffect(), levels + 1);

    // STOP stops; the page stays.
    Tap(kStop);
    EXPECT_EQ(Time()->Playing(), 0);
    EXPECT_EQ(Stops(), 3);
    controller->ClearStubs();
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(system->NPE()->SlideTime(), 960);
    EXPECT_EQ(LevelsInEffect(), levels + 1);
}

TEST_F(SlipSlide, SlideKeyOffersSlipsWithTheOptionAndTheUnitsPageStoresItsChoice)
{
    MORVA_slipFlag = 1;
    Tap(kSlideKey);
    EXPECT_EQ(Line(0), "SLIDE:");
    EXPECT_EQ(Line(1), "EDIT   REAL-TIME");
    Tap(kRight);
    Tap(kEnter);
    ASSERT_NE(Slip(), nullptr);
    EXPECT_EQ(Slip()->Level(), 1);
    // SLIDE leaves the slip page and the choice beneath it.
    Tap(kSlideKey);
    EXPECT_EQ(manager->CurDialog(), root);
    Marks(kIn, kOut);
    Tap(kSlideKey);
    EXPECT_EQ(Line(0), "SLIDE:");
    Tap(kEnter);
    EXPECT_EQ(Line(0), "SLIDE:    TRACKS");
    Tap(kSlideKey);
    EXPECT_EQ(manager->CurDialog(), root);

    // The units page: BEATS in bars and beats, stored as 1 and sent to
    // the linked units as parameter 32.
    RovazUriz link;
    const struct {
        int displayMode;
        int stored;
        unsigned key;
        const char *line1;
        int after;
    } cases[] = {
        {1, 0, kLeft, "BEATS  MSECS", 1},
        {0, 1, kRight, "FRAMES MSECS", 0},
    };
    for (const auto &c : cases) {
        song->DisplayMode(c.displayMode);
        controller->Prefs()->SlideUnits(c.stored);
        link.ClearParameters();
        controller->ClearDirtyMask();
        manager->PushDialog(new SlideUnitsDialog(0));
        EXPECT_EQ(Line(0), "SLIDE TIME UNITS");
        EXPECT_EQ(Line(1), std::string("  ") + c.line1);
        Tap(c.key);
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root);
        EXPECT_EQ(controller->Prefs()->SlideUnits(), c.after);
        const auto sent = link.Parameters();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].number, 32);
        EXPECT_EQ(sent[0].value, c.after);
        EXPECT_NE(controller->DirtyMask() & Controller::kDirtyPrefs, 0u);
    }
    song->DisplayMode(0);
}

}  // namespace
