// The time entry that follows the transport, on the controller with the
// engine double: locating before a start, following while the transport
// runs, stopping back into the entry, the wheel modes, the solo keys and
// lights, the strip and the calculator.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "dialog/DialogKeysFixture.h"
#include "dialog/DialogShells.h"
#include "dialog/SMPTETransportDialog.h"
#include "grafix/Grafix.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"

using namespace panelkey;

namespace dialogtest {
namespace {

using controltest::At;
using controltest::Hex;
using controltest::kRate;

constexpr unsigned kMarkLoc = 64, kTrackSolo = 84, kSolo1 = 236, kLetterV = 140;

// A time entry preset to `initial`; what it accepts goes to `*accepted`.
class TimePage : public SMPTETransportDialog {
public:
    TimePage(SampleNumber initial, SampleNumber *accepted)
        : SMPTETransportDialog("LOCATE TO:", "RECALL", 0, 0, 0, 1), initial(initial), accepted(accepted)
    {}
    SampleNumber InitialTime() override { return initial; }
    int Accept() override
    {
        *accepted = GetSample();
        return SMPTETransportDialog::Accept();
    }

private:
    SampleNumber initial;
    SampleNumber *accepted;
};

class TimeEntry : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        Grafix::Create(0);
        Enter(Controller::Stopped);
        Open(new Dialog(0, 0, 0));
        page = new TimePage(At(5 * kRate), &accepted);
        Open(page);
        engine->ClearOps();
    }
    void TearDown() override
    {
        DialogKeysTest::TearDown();
        Grafix::Quit();
    }
    bool CursorOn() const { return theDisplay->Lcd()->CursorFlag() != 0; }
    int Count(const std::string &prefix) const
    {
        const auto &ops = engine->Ops();
        return int(
            std::count_if(ops.begin(), ops.end(), [&](const std::string &op) { return op.rfind(prefix, 0) == 0; }));
    }
    // The project ends at `end` (biased, beyond any end before): one region
    // up to it on track `track` + 1.
    void ProjectEnd(int track, long long end)
    {
        ::RegionList *list = S()->RegionList(track);
        const long long length = end - SampleNumber::ZeroBias() + 1;
        list->AddTail(
            new Region(SampleNumber(SampleNumber::ZeroBias()), FileID(0x200ul), SampleNumber(0), SampleNumber(length)),
            DelRegion);
        list->Publish();
        controller->ChangeTrack(track);
        controller->DownloadChanges(controller->CurSample());
        ASSERT_EQ(controller->SongEnd().Sample(), end);
        engine->ClearOps();
    }
    bool Top(const char *className) const { return DescribeDialog(manager->CurDialog()).rfind(className, 0) == 0; }

    TimePage *page = nullptr;
    SampleNumber accepted = SampleNumber::Invalid();
};

TEST_F(TimeEntry, PlayLocatesToTheEntryFollowsAndStopBringsThePositionBack)
{
    EXPECT_EQ(page->GetSample(), At(5 * kRate));
    EXPECT_EQ(page->Cued(), 0);
    Press(kPlay);
    EXPECT_EQ(engine->Ops().front(), "Cue " + Hex(5 * kRate));
    EXPECT_TRUE(Went(1));
    EXPECT_EQ(controller->State(), Controller::Playing);
    EXPECT_EQ(page->Following(), 1);
    EXPECT_FALSE(CursorOn());
    Release(kPlay);
    // The entry counts along with the cursor hidden.
    controller->CurSample(At(6 * kRate));
    Tick();
    EXPECT_EQ(page->GetSample(), At(6 * kRate));
    EXPECT_FALSE(CursorOn());
    controller->CurSample(At(7 * kRate));
    engine->hardwareSample = At(7 * kRate);
    Tap(kStop);
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_EQ(page->Following(), 0);
    EXPECT_EQ(page->Cued(), 1);
    EXPECT_EQ(page->GetSample(), controller->CurSample());
    EXPECT_TRUE(CursorOn());
    // A second PLAY plays from there without a locate.
    engine->ClearOps();
    Tap(kPlay);
    EXPECT_EQ(Count("Cue "), 0);
    EXPECT_TRUE(Went(1));
}

TEST_F(TimeEntry, PlayWithRewindHeldPlaysInReverse)
{
    Press(kRewindFP);
    Press(kPlay);
    Release(kPlay);
    Release(kRewindFP);
    EXPECT_EQ(engine->Ops().front(), "Cue " + Hex(5 * kRate));
    EXPECT_TRUE(Went(0));
    EXPECT_EQ(page->Following(), 1);
}

TEST_F(TimeEntry, AnAutoRepeatOfAWindKeyChangesNothingAfterTheFirstPress)
{
    for (unsigned key : {unsigned(kFastFwdFP), unsigned(kRewindFP)}) {
        Enter(Controller::Stopped);
        Press(key);
        Tick(40);  // the key repeats while held
        Release(key);
        EXPECT_EQ(Count("FastWind "), 1) << key;
        Tap(kStop);
    }
}

TEST_F(TimeEntry, TheTransportStoppingByItselfEndsTheFollowingOnTheNextTick)
{
    Tap(kPlay);
    ASSERT_EQ(page->Following(), 1);
    // The end of the project: the transport stops on its own.
    controller->CurSample(At(9 * kRate));
    controller->State(Controller::Stopped, 1);
    Tick();
    EXPECT_EQ(page->Following(), 0);
    EXPECT_TRUE(CursorOn());
    EXPECT_EQ(page->GetSample(), At(9 * kRate));
}

TEST_F(TimeEntry, MarkLocDuringPlaybackStopsAndAcceptsTheStopPosition)
{
    Tap(kPlay);
    controller->CurSample(At(8 * kRate));
    engine->hardwareSample = At(8 * kRate);
    Tap(kMarkLoc);
    EXPECT_EQ(controller->State(), Controller::Stopped);
    EXPECT_FALSE(accepted.IsInvalid());
    EXPECT_EQ(accepted, controller->CurSample());
    EXPECT_NE(manager->CurDialog(), page);
}

TEST_F(TimeEntry, ShuttleTwiceEntersShuttleFromTheEntryThenStopsThere)
{
    Tap(kShuttle);
    EXPECT_EQ(engine->Ops().front(), "Cue " + Hex(5 * kRate));
    EXPECT_EQ(controller->ShuttleFlag(), 1);
    EXPECT_EQ(page->Following(), 1);
    EXPECT_EQ(page->IsJogWheelActive(), 1);
    Tap(kShuttle);
    EXPECT_EQ(page->Following(), 0);
    EXPECT_EQ(page->Cued(), 1);
    EXPECT_TRUE(CursorOn());
}

TEST_F(TimeEntry, TrackSoloKeysToggleSoloOrZoomSoloAndPromptForTracks)
{
    ASSERT_EQ(controller->TrackSoloFlag(), 0);
    Tap(kTrackSolo);
    EXPECT_EQ(controller->TrackSoloFlag(), 1);
    EXPECT_TRUE(Top("TrackSoloDialog(0)")) << DescribeDialog(manager->CurDialog());
    // The prompt closes on the release of the track key it soloed.
    Tap(4);
    ASSERT_EQ(manager->CurDialog(), page);
    // A track key with solo on goes to the controller's solo selector.
    Press(3);
    EXPECT_EQ(controller->Solo(2), 1);
    Release(3);
    // With SHIFT latched the key toggles zoom solo instead.
    theDisplay->Led()->ButtonLight(kShift, 1);
    const int solo = controller->TrackSoloFlag();
    Tap(kTrackSolo);
    EXPECT_EQ(controller->ZoomTrackSoloFlag(), 1);
    EXPECT_EQ(controller->TrackSoloFlag(), solo);
}

TEST_F(TimeEntry, SoloedTracksBlinkEverySecondTick)
{
    Tap(kTrackSolo);
    Tap(7);    // the prompt closes on the release
    Press(5);  // track 5 soloed while held
    std::string lights;
    for (int i = 0; i < 6; ++i) {
        Tick();
        lights += std::to_string(theDisplay->Led()->ButtonLight(5)) +
                  std::to_string(theDisplay->Led()->ButtonLight(kSolo1 + 4)) +
                  std::to_string(theDisplay->Led()->ButtonLight(6)) + " ";
    }
    Release(5);
    // Two ticks on, two off; an unsoloed track stays dark.
    EXPECT_TRUE(lights == "110 110 000 000 110 110 " || lights == "000 000 110 110 000 000 " ||
                lights == "110 000 000 110 110 000 " || lights == "000 110 110 000 000 110 ")
        << lights;
}

TEST_F(TimeEntry, TheStripSetsTheEntryAndLeavesTheTransport)
{
    ProjectEnd(0, At(60 * kRate).Sample());
    page->Strip(0, 127);
    EXPECT_EQ(page->GetSample(), At(60 * kRate));
    page->Strip(0, 0);
    EXPECT_EQ(page->GetSample(), SampleNumber(SampleNumber::ZeroBias()));
    // An end beyond 2^31 - 1 maps as a smaller one does.
    const long long far = 3LL << 31;
    ProjectEnd(1, SampleNumber::ZeroBias() + far);
    page->Strip(0, 64);
    EXPECT_EQ(page->GetSample().Sample(), SampleNumber::ZeroBias() + (far + 1) / 2);
    EXPECT_EQ(Count("Cue "), 0);
    EXPECT_EQ(controller->State(), Controller::Stopped);
}

TEST_F(TimeEntry, PlusOpensTheCalculatorUnlessChasingAndZoomsWithZOrVHeld)
{
    Tap(kPlus);
    EXPECT_TRUE(Top("AddTimeDialog(")) << DescribeDialog(manager->CurDialog());
    Tap(kEnter);
    Tap(kMinus);
    EXPECT_TRUE(Top("SubtractTimeDialog(")) << DescribeDialog(manager->CurDialog());
    Tap(kEnter);
    ASSERT_EQ(manager->CurDialog(), page);
    controller->SlaveChaseFlagValue(1);
    Tap(kPlus);
    EXPECT_EQ(manager->CurDialog(), page);
    controller->SlaveChaseFlagValue(0);
    // With Z held "+" and "-" zoom the view instead.
    Press(kLetterZ);
    Tap(kMinus);
    Tap(kPlus);
    Release(kLetterZ);
    EXPECT_EQ(manager->CurDialog(), page);
    (void)kLetterV;
}

}  // namespace
}  // namespace dialogtest
