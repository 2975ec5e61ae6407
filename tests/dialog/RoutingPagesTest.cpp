// The routing pages on the dialog manager with the front-panel display: the
// input and output pages' track keys against the song's tables, their three
// light states and the blink, ENTER applying and CANCEL restoring the
// routing of the opening, the reset choices, the two-channel page's
// refusals in their order, and the digital-input page's stored selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/DialogKeysFixture.h"
#include "dialog/RoutingDialogs.h"
#include "model/Song.h"
#include "remote/LED.h"

namespace dialogtest {
namespace {

using namespace panelkey;

constexpr unsigned kEditKeyOffset = 331;

class RoutingPages : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        root = new Dialog(0, 0, 0);
        Open(root);
        controller->ClearCalls();
        controller->ClearDirtyMask();
    }
    ::Song *S() const { return controller->Song(); }
    // How often the controller was asked for `name`.
    int Called(const std::string &name) const
    {
        int n = 0;
        for (const auto &call : controller->Calls())
            n += call.name == name;
        return n;
    }
    // Track key k's light and its EDIT key's light, which must agree.
    int Light(int key) const
    {
        LED *led = theDisplay->Led();
        const int track = led->ButtonLight(unsigned(key));
        EXPECT_EQ(led->ButtonLight(unsigned(key) + kEditKeyOffset), track) << "EDIT light of key " << key;
        return track;
    }
    // The lights of a key over four ticks, each followed by the
    // controller's own pass over the track and meter-bridge lights (its
    // animation step), which must leave the page's lights alone.
    std::vector<int> LightsOverTicks(int key)
    {
        std::vector<int> seen;
        for (int i = 0; i < 4; ++i) {
            Tick();
            controller->UpdateTrackAndMeterBridgeLights();
            seen.push_back(Light(key));
        }
        return seen;
    }
    void Type(int number)
    {
        Tap(kDigit0 + unsigned(number / 10));
        Tap(kDigit0 + unsigned(number % 10));
    }
    bool Closed() const { return manager->CurDialog() == root; }
    std::vector<int> Inputs() const
    {
        std::vector<int> v;
        for (int t = 0; t < routing::kTracks; ++t)
            v.push_back(S()->InputRouting(t));
        return v;
    }
    std::vector<int> Outputs() const
    {
        std::vector<int> v;
        for (int o = 0; o < routing::kOutputs; ++o)
            v.push_back(S()->OutputRouting(o));
        return v;
    }
    void StandardRouting() const
    {
        for (int t = 0; t < routing::kTracks; ++t)
            S()->InputRouting(t, routing::StandardInput(t));
        for (int o = 0; o < routing::kOutputs; ++o)
            S()->OutputRouting(o, routing::StandardTrack(o));
    }

    Dialog *root = nullptr;
};

TEST_F(RoutingPages, InputPageRoutesTheSelectedInputAndShowsItOnTheTrackLights)
{
    StandardRouting();
    Open(new InputRoutingDialog(0));
    EXPECT_EQ(Lcd(0), "ROUTE INPUT: 01 ");
    EXPECT_EQ(Lcd(1), " SELECT TRACKS  ");
    Tap(kUp);
    Tap(kUp);
    EXPECT_EQ(Lcd(0), "ROUTE INPUT: 03 ");

    Tap(30);
    EXPECT_EQ(S()->InputRouting(29), 2) << "written to the song at once";
    EXPECT_EQ(Called("IORouting"), 0) << "the card follows only when the page closes";
    // Track 30 blinks, flipping every second tick; track 3, fed by its
    // standard input 3 (the one selected), blinks with it.
    const std::vector<int> blink = LightsOverTicks(30);
    EXPECT_NE(blink[0], blink[1]);
    EXPECT_EQ(blink[1], blink[2]);
    EXPECT_NE(blink[2], blink[3]);
    EXPECT_EQ(LightsOverTicks(3), blink);
    EXPECT_EQ(LightsOverTicks(31), (std::vector<int>{0, 0, 0, 0})) << "standard routing is dark";

    // Another input selected: track 30 stays lit (not its standard input).
    Type(7);
    EXPECT_EQ(Lcd(0), "ROUTE INPUT: 07 ");
    EXPECT_EQ(LightsOverTicks(30), (std::vector<int>{1, 1, 1, 1}));
    // TRACK 30 moves it to input 7, where it blinks.
    Tap(30);
    EXPECT_EQ(S()->InputRouting(29), 6);
    const std::vector<int> moved = LightsOverTicks(30);
    EXPECT_NE(moved[1], moved[3]);
    // Pressed again on the same input: back to its standard input 6.
    Tap(30);
    EXPECT_EQ(S()->InputRouting(29), 5);
    EXPECT_EQ(LightsOverTicks(30), (std::vector<int>{0, 0, 0, 0}));
    // Track 3 back on the standard input of the first 24 tracks too.
    Type(1);
    Tap(3);
    EXPECT_EQ(S()->InputRouting(2), 0);
    Tap(3);
    EXPECT_EQ(S()->InputRouting(2), 2);

    Tap(30);
    Tap(kEnter);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(S()->InputRouting(29), 0);
    EXPECT_EQ(Called("IORouting"), 1);
    EXPECT_EQ(controller->DirtyMask() & Controller::kDirtyProject, Controller::kDirtyProject);
}

TEST_F(RoutingPages, CancelPutsBackTheRoutingOfTheOpeningAndAppliesIt)
{
    StandardRouting();
    S()->InputRouting(10, 20);
    S()->OutputRouting(3, 40);
    const std::vector<int> inputs = Inputs(), outputs = Outputs();

    Open(new InputRoutingDialog(0));
    Type(5);
    Tap(11);
    Tap(12);
    Tap(48);
    Type(22);
    Tap(1);
    ASSERT_NE(Inputs(), inputs);
    Tap(kCancel);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Inputs(), inputs);
    EXPECT_EQ(Called("IORouting"), 1);

    Open(new OutputRoutingDialog(0));
    Type(30);
    Tap(4);
    Tap(20);
    ASSERT_NE(Outputs(), outputs);
    Tap(kCancel);
    EXPECT_EQ(Outputs(), outputs);
    EXPECT_EQ(Called("IORouting"), 2);
    EXPECT_EQ(controller->DirtyMask() & Controller::kDirtyProject, 0) << "a cancel changes nothing";
}

TEST_F(RoutingPages, TrackKeysOfTracksWithoutAudioDoNothing)
{
    StandardRouting();
    PhysicalChannelMask audio;
    for (int t = 0; t < 24; ++t)
        audio.SetTrack(t);
    engine->InstalledAudio(audio);
    const std::vector<int> inputs = Inputs(), outputs = Outputs();

    Open(new InputRoutingDialog(0));
    Type(4);
    Tap(30);
    EXPECT_EQ(Inputs(), inputs);
    Tap(kCancel);

    // The output page: keys above 24 are never outputs.
    audio.SetAllTracks();
    engine->InstalledAudio(audio);
    Open(new OutputRoutingDialog(0));
    Tap(30);
    EXPECT_EQ(Outputs(), outputs);
    Tap(kCancel);
}

TEST_F(RoutingPages, OutputPageKeepsATrackOnOneOutput)
{
    StandardRouting();
    S()->OutputRouting(8, 11);
    Open(new OutputRoutingDialog(0));
    EXPECT_EQ(Lcd(0), "ROUTE TRACK: 01 ");
    EXPECT_EQ(Lcd(1), " SELECT OUTPUT  ");
    // Track 1 selected: output 1 (its own) blinks, output 9 (another
    // track's than its own) is lit, output 2 dark.
    const std::vector<int> own = LightsOverTicks(1);
    EXPECT_NE(own[1], own[3]);
    EXPECT_EQ(LightsOverTicks(9), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(LightsOverTicks(2), (std::vector<int>{0, 0, 0, 0}));

    Type(12);
    Tap(5);
    EXPECT_EQ(S()->OutputRouting(8), -1);
    EXPECT_EQ(S()->OutputRouting(4), 11);
    EXPECT_EQ(S()->OutputRouting(11), -1) << "a track is on one output of the page at most";
    Tap(5);
    EXPECT_EQ(S()->OutputRouting(4), -1);
    EXPECT_EQ(LightsOverTicks(5), (std::vector<int>{0, 0, 0, 0})) << "no track is dark";
    Tap(kEnter);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Called("IORouting"), 1);
}

TEST_F(RoutingPages, ResetPutsBackTheStandardRoutingOfTheChosenSide)
{
    const struct {
        const char *what;
        int moves;  // LEFT presses from BOTH
        bool inputs, outputs;
    } cases[] = {{"BOTH", 0, true, true}, {"OUT", 1, false, true}, {"IN", 2, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int t = 0; t < routing::kTracks; ++t)
            S()->InputRouting(t, 23 - t % 24);
        for (int o = 0; o < routing::kOutputs; ++o)
            S()->OutputRouting(o, 47 - o);
        const std::vector<int> inputs = Inputs(), outputs = Outputs();
        controller->ClearCalls();
        Open(new ResetRoutingDialog(0));
        EXPECT_EQ(Lcd(0), "RESET ROUTING:  ");
        EXPECT_EQ(Lcd(1), " IN  OUT  BOTH  ");
        for (int i = 0; i < c.moves; ++i)
            Tap(kLeft);
        Tap(kEnter);
        EXPECT_TRUE(Closed());
        for (int t = 0; t < routing::kTracks; ++t)
            EXPECT_EQ(S()->InputRouting(t), c.inputs ? routing::StandardInput(t) : inputs[size_t(t)]) << t;
        for (int o = 0; o < routing::kOutputs; ++o)
            EXPECT_EQ(S()->OutputRouting(o), c.outputs ? (o < 24 ? o : -1) : outputs[size_t(o)]) << o;
        EXPECT_EQ(Called("IORouting"), 1);
    }
}

TEST_F(RoutingPages, TwoChannelPageRefusesInTheOrderOfItsChecksAndStoresTheRest)
{
    const struct {
        const char *what;
        int inLeft, inRight;
        int outRight;  // typed after the inputs set both outputs; 0: left as matched
        const char *shown;
    } cases[] = {
        {"inputs on one track before outputs apart", 3, 3, 30, "CAN'T ASSIGN L&R/TO SAME TRACK"},
        {"outputs on one track", 3, 4, 3, "CAN'T ASSIGN L&R/TO SAME TRACK"},
        {"inputs apart before outputs apart", 3, 27, 0, "SELECT INS FROM/SAME GROUP OF 24"},
        {"outputs apart", 3, 4, 27, "SELECT OUTS FROM/SAME GROUP OF 24"},
        {"one input none", 3, 0, 0, ""},
        {"second group", 25, 48, 26, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        S()->DigitalInLeft(0);
        S()->DigitalInRight(1);
        S()->DigitalOutLeft(0);
        S()->DigitalOutRight(1);
        controller->ClearCalls();
        Open(new Digital2ChRoutingDialog(0));
        EXPECT_EQ(Lcd(0), "DIG IN L:01 R:02");
        EXPECT_EQ(Lcd(1), "   OUT L:01 R:02");
        Type(c.inLeft);
        Type(c.inRight);
        Tap(kFastFwdFP);  // past the output-left field
        if (c.outRight)
            Type(c.outRight);
        Tap(kEnter);
        if (*c.shown) {
            EXPECT_EQ(ShownMessage(), c.shown);
            EXPECT_FALSE(Closed()) << "the page stays for another try";
            EXPECT_EQ(S()->DigitalInLeft(), 0) << "nothing stored";
            EXPECT_EQ(S()->DigitalOutRight(), 1);
            EXPECT_EQ(Called("SetDigitalIO"), 0);
            Tap(kCancel);
        } else {
            const int outRight = c.outRight ? c.outRight : c.inRight;
            EXPECT_TRUE(Closed());
            EXPECT_EQ(S()->DigitalInLeft(), c.inLeft - 1);
            EXPECT_EQ(S()->DigitalInRight(), c.inRight - 1);
            EXPECT_EQ(S()->DigitalOutLeft(), c.inLeft - 1) << "matched to the input";
            EXPECT_EQ(S()->DigitalOutRight(), outRight - 1);
            EXPECT_EQ(Called("SetDigitalIO"), 1);
        }
        ASSERT_TRUE(Closed());
    }
}

TEST_F(RoutingPages, TwoChannelTrackKeysSetTheFocusedField)
{
    Open(new Digital2ChRoutingDialog(0));
    Tap(7);
    EXPECT_EQ(Lcd(0), "DIG IN L:07 R:02");
    EXPECT_EQ(Lcd(1), "   OUT L:07 R:02");
    EXPECT_EQ(Light(7), 0) << "the focus moved on to the right input";
    EXPECT_EQ(Light(2), 1);
    Tap(kEnter);
    EXPECT_EQ(S()->DigitalInLeft(), 6);
    EXPECT_EQ(S()->DigitalOutLeft(), 6);
}

TEST_F(RoutingPages, DigitalInputsAllKeepsTheStoredSelectionForALaterSelect)
{
    LogicalChannelMask valid;
    for (int t = 0; t < 24; ++t)
        valid.SetTrack(t);
    LogicalChannelMask stored;
    stored.SetTrack(2);
    stored.SetTrack(5);
    stored.SetTrack(30);  // not a valid track: left out of the starting selection
    S()->DigitalInTracksPref(stored);
    S()->DigitalInAllTracksFlag(0);

    Open(new DigitalInTracksDialog(valid, 0));
    EXPECT_EQ(Lcd(0), "DIGITAL INPUTS: ");
    EXPECT_EQ(Lcd(1), " ALL     SELECT ");
    auto *page = dynamic_cast<DigitalInTracksDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Choice(), 1) << "SELECT, as stored";
    LogicalChannelMask limited;
    limited.SetTrack(2);
    limited.SetTrack(5);
    EXPECT_TRUE(page->Current() == limited);
    Tap(kLeft);
    Tap(kEnter);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(S()->DigitalInAllTracksFlag(), 1);
    EXPECT_TRUE(S()->DigitalInTracksPref() == stored) << "ALL keeps the stored mask";
    EXPECT_EQ(Called("SetDigitalIO"), 1);

    // Opened on ALL; SELECT brings the stored tracks back; a track key adds
    // one, and the last track cannot be taken away.
    Open(new DigitalInTracksDialog(valid, 0));
    page = dynamic_cast<DigitalInTracksDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Choice(), 0);
    Tap(kRight);
    EXPECT_TRUE(page->Current() == limited);
    Tap(9);
    Tap(kEnter);
    limited.SetTrack(8);
    EXPECT_EQ(S()->DigitalInAllTracksFlag(), 0);
    EXPECT_TRUE(S()->DigitalInTracksPref() == limited);

    // A mask never set starts from every valid track.
    LogicalChannelMask never;
    never.MakeInvalid();
    S()->DigitalInTracksPref(never);
    Open(new DigitalInTracksDialog(valid, 0));
    page = dynamic_cast<DigitalInTracksDialog *>(manager->CurDialog());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->Current() == valid);
    Tap(kCancel);
    EXPECT_FALSE(S()->DigitalInTracksPref().IsValid()) << "a cancel stores nothing";
}

}  // namespace
}  // namespace dialogtest
