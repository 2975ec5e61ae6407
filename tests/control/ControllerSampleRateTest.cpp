// The sample rate change through the controller's queue: the I/O rate and
// ADAT mode of every rate and wire factor, the unchanged rate, the refused
// rates, re-arming in the new layout with varispeed off around the change,
// the start-up's forced call, the dual-wire 192 kHz track swap, and what the
// linked units are told first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/RateFixture.h"
#include "model/RegionList.h"

namespace controltest {
namespace {

constexpr long long kSettle = 800000;
constexpr long long kSettlePoll = 5000;

TEST_F(RateTest, EachRateAndWireFactorSetsTheIORateAndTheAdatMode)
{
    Start();
    morva::test::LogCapture log;
    struct Row {
        const char *name;
        long rate;
        int sdq96, sdq192;
        unsigned long io;
        int adat, sdq;
    } rows[] = {
        {"48 kHz", 48000, 2, 4, 48000, 0, 1},
        {"44.1 kHz", 44100, 2, 4, 44100, 0, 1},
        {"96 kHz on two wires", 96000, 2, 1, 48000, 0, 2},
        {"96 kHz on one wire", 96000, 1, 1, 96000, 4, 1},
        {"88.2 kHz on two wires", 88200, 2, 1, 44100, 0, 2},
        {"192 kHz on four wires", 192000, 1, 4, 48000, 0, 4},
        {"192 kHz on two wires", 192000, 1, 2, 96000, 4, 2},
        {"192 kHz on one wire", 192000, 1, 1, 192000, 8, 1},
        {"a wire factor the rate cannot use is one wire", 192000, 1, 3, 192000, 8, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        P()->SDQFactor96k(r.sdq96);
        P()->SDQFactor192k(r.sdq192);
        P()->AdatParams()->SpeedMode = 12;
        P()->AdatParams48()->SpeedMode = 12;
        Clear();
        const int lines = log.Count("Sample Rate: I/O = ");
        const std::string line = "Sample Rate: I/O = " + std::to_string(r.io) + " Hz with SDQ=" + std::to_string(r.sdq);
        const int same = log.Count(line);
        ASSERT_EQ(controller->SampleRate(r.rate, 1), err::NoError);
        EXPECT_EQ(engine->Settings("SetSampleRate"),
                  std::vector<std::string>{"SetSampleRate " + std::to_string(r.rate) + " " + std::to_string(r.io)});
        EXPECT_EQ(engine->Settings("ConfigureIO").size(), 1u);
        EXPECT_EQ(P()->AdatParams()->SpeedMode, r.adat);
        EXPECT_EQ(P()->AdatParams48()->SpeedMode, r.adat);
        EXPECT_EQ(controller->SDQFactor(), r.sdq);
        EXPECT_EQ(S()->SampleRate(), r.rate);
        EXPECT_EQ(theSynchronizer->GetSongSampleRate(), (unsigned long)r.rate);
        EXPECT_EQ(log.Count(line), same + 1);
        EXPECT_EQ(log.Count("Sample Rate: I/O = "), lines + 1);
        EXPECT_EQ(Sleeps(kSettle), 1) << "the settle wait is one virtual sleep";
    }
}

TEST_F(RateTest, TheSameRateWithoutForceOnlyStops)
{
    Start();
    ASSERT_EQ(controller->SampleRate(96000, 1), err::NoError);
    Clear();
    controller->State(Controller::Playing, 0);
    engine->rolling = 1;
    morva::test::LogCapture log;
    ASSERT_EQ(controller->SampleRate(96000, 0), err::NoError);
    EXPECT_EQ(log.Count("Sample Rate unchanged at 96000\n"), 1);
    EXPECT_TRUE(engine->Settings().empty());
    EXPECT_EQ(Sleeps(kSettle), 0);
    EXPECT_EQ(controller->State(), Controller::Stopped);

    // Forced, the same rate is set up again.
    Clear();
    ASSERT_EQ(controller->SampleRate(96000, 1), err::NoError);
    EXPECT_EQ(engine->Settings("SetSampleRate").size(), 1u);
}

TEST_F(RateTest, ARateNoCardRunsIsRefusedAndChangesNothing)
{
    Start();
    morva::test::LogCapture log;
    for (long rate : {0L, -48000L, 31999L, 192001L, 384000L}) {
        SCOPED_TRACE(rate);
        Clear();
        EXPECT_EQ(controller->SampleRate(rate, 1), err::CommandRefused);
        EXPECT_EQ(log.Count("Sample Rate " + std::to_string(rate) + " refused"), 1);
        EXPECT_TRUE(engine->Settings().empty());
        EXPECT_TRUE(link->Parameters().empty());
        EXPECT_EQ(S()->SampleRate(), 48000);
        EXPECT_EQ(theSynchronizer->GetSongSampleRate(), 48000ul);
    }
    // The edges are rates.
    for (long rate : {32000L, 192000L}) {
        Clear();
        EXPECT_EQ(controller->SampleRate(rate, 1), err::NoError) << rate;
        EXPECT_EQ(S()->SampleRate(), rate);
    }
}

// Logical tracks 1 and 4 armed at 48 kHz are physical tracks 0 and 3; at
// 96 kHz on a card that takes two channels a track they are 0-1 and 6-7.
TEST_F(RateTest, ArmedTracksAreArmedAgainInTheNewLayoutWithVarispeedOffAroundTheChange)
{
    RateAudio card(2);
    Start();
    P()->AutoInputFlag(0);
    LogicalChannelMask logical;
    logical.SetTrack(0);
    logical.SetTrack(3);
    ASSERT_EQ(controller->MultiTrackArm(&logical, 48), err::NoError);
    ASSERT_EQ(controller->ArmMask(), PhysicalChannelMask(0x9, 0));
    S()->VariSpeedFactor(100);
    ASSERT_EQ(controller->VariSpeedFlag(1), err::NoError);
    ASSERT_EQ(engine->PlaySpeed(), 48480ul);
    Clear();

    card.unlockedReads = 3;
    ASSERT_EQ(controller->SampleRate(96000, 1), err::NoError);
    EXPECT_EQ(controller->ArmMask(), PhysicalChannelMask(0xC3, 0));
    EXPECT_EQ(engine->MonitorMask(), PhysicalChannelMask(0xC3, 0)) << "stopped: the armed tracks monitor";
    EXPECT_EQ(controller->SampleRate(), 48000ul) << "two channels a track";
    EXPECT_EQ(controller->NumViewableTracks(), 24);

    // The masks are saved and cleared before the clock moves and come back
    // after the settle wait; varispeed is off meanwhile and back at the end.
    auto s = engine->Settings();
    auto at = [&](const std::string &line) { return std::find(s.begin(), s.end(), line) - s.begin(); };
    const auto mute = at("MonitorMute 0"), off = at("PlaySpeed 48000"), rate = at("SetSampleRate 48000 96000"),
               restore = at("MonitorRestore");
    ASSERT_LT(restore, (long)s.size()) << ::testing::PrintToString(s);
    EXPECT_LT(mute, rate);
    EXPECT_LT(off, rate);
    EXPECT_LT(rate, restore);
    EXPECT_EQ(s.back(), "PlaySpeed 48480");
    EXPECT_EQ(S()->VariSpeedFlag(), 1);
    auto offCalls = CallsAt("VariSpeedFlag", 0), onCalls = CallsAt("VariSpeedFlag", 1);
    ASSERT_EQ(offCalls.size(), 1u);
    ASSERT_EQ(onCalls.size(), 1u);
    EXPECT_LT(offCalls[0], onCalls[0]);
    // The settle ends once the card's clock reads locked: three 5 ms looks,
    // not the whole 800 ms.
    EXPECT_EQ(Sleeps(kSettle), 0);
    EXPECT_EQ(Sleeps(kSettlePoll), 3);

    // A clock that never locks (a missing reference) costs the whole
    // settle, and the masks come back all the same.
    card.unlockedReads = -1;
    Clear();
    ASSERT_EQ(controller->SampleRate(48000, 1), err::NoError);
    EXPECT_EQ(Sleeps(kSettlePoll), int(kSettle / kSettlePoll));
    s = engine->Settings();
    EXPECT_NE(std::find(s.begin(), s.end(), "MonitorRestore"), s.end());
    EXPECT_EQ(controller->ArmMask(), PhysicalChannelMask(0x9, 0));
}

TEST_F(RateTest, StartUpSetsTheEngineUpOnceAtTheSongRateWithAVirtualSettleWait)
{
    Start(false);
    EXPECT_EQ(engine->Settings("SetSampleRate"), std::vector<std::string>{"SetSampleRate 48000 48000"});
    EXPECT_EQ(Sleeps(kSettle), 1);
    EXPECT_EQ(CallsAt("SampleRate", 48000).size(), 2u) << "the forced call and the project recall's";
    EXPECT_EQ(theSynchronizer->GetSongSampleRate(), 48000ul);
}

// The digital assignment after the change waits for the outputs to settle
// before its input check reads the digital input; a format with no digital
// input to read has nothing to wait for (the default unit's: none).
TEST_F(RateTest, TheDigitalAssignSettlesOnlyBeforeReadingADigitalInput)
{
    Start();
    constexpr long long kAssignSettle = 58 * RTXClock::kTickMicros;
    const struct {
        const char *name;
        int format;
        int settles;
    } rows[] = {
        {"none", 0, 0}, {"analogue, S/PDIF bit only", 1, 0}, {"two-channel AES", 2, 1}, {"two-channel S/PDIF", 3, 1},
        {"TDIF", 8, 1}, {"multichannel AES", 16, 1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        P()->DigitalFormat(r.format);
        Clear();
        ASSERT_EQ(controller->SampleRate(48000, 1), err::NoError);
        EXPECT_EQ(Sleeps(kAssignSettle), r.settles);
        EXPECT_EQ(Sleeps(kSettle), 1);
    }
}

TEST_F(RateTest, AStartUpSongRateNoCardRunsIsTakenAs48k)
{
    // The new song of the start-up takes the preferences' default rate.
    P()->DefaultSampleRate(1000);
    morva::test::LogCapture log;
    Start(false);
    Song::DefaultSampleRate(48000);
    EXPECT_EQ(engine->Settings("SetSampleRate"), std::vector<std::string>{"SetSampleRate 48000 48000"});
    EXPECT_EQ(Sleeps(kSettle), 1);
    EXPECT_EQ(S()->SampleRate(), 48000);
    EXPECT_EQ(controller->SampleRate(), 48000ul);
    EXPECT_EQ(log.Count("Sample Rate 1000 refused"), 0) << "the start-up's call is not refused";
}

// Four channels a track at 192 kHz: going onto two wires exchanges the
// second and third track of every group of four and sends every track
// again; going back restores the song exactly.
TEST_F(RateTest, TheDualWire192kLayoutSwapsTheMiddleTracksOfEachGroupAndBack)
{
    RateAudio card(4);
    Start();
    P()->SDQFactor192k(1);
    ASSERT_EQ(controller->SampleRate(192000, 1), err::NoError);
    ASSERT_EQ(controller->SDQFactor(), 1);
    ::RegionList *before[48];
    for (int t = 0; t < 48; ++t) {
        before[t] = S()->RegionList(t);
        ASSERT_NE(before[t], nullptr);
    }
    Clear();
    morva::test::LogCapture log;
    ASSERT_EQ(controller->SetSDQFactor(1, 2), err::NoError);
    EXPECT_EQ(log.Count("SDQ: Swap tracks for Dual 192k\n"), 1);
    EXPECT_EQ(P()->SDQFactor192k(), 2);
    EXPECT_EQ(controller->SDQFactor(), 2);
    EXPECT_EQ(engine->Settings("SetSampleRate"), std::vector<std::string>{"SetSampleRate 48000 96000"});
    for (int t = 0; t < 48; ++t) {
        const int from = t % 4 == 1 ? t + 1 : t % 4 == 2 ? t - 1 : t;
        EXPECT_EQ(S()->RegionList(t), before[from]) << t;
    }
    auto sent = engine->Downloads();
    ASSERT_EQ(sent.size(), 48u);
    for (const auto &d : sent)
        EXPECT_EQ(d.list, S()->RegionList(d.track)) << d.track;
    EXPECT_EQ(Parameters().front(), "54=" + std::to_string(1 + 2 * 65536));

    Clear();
    ASSERT_EQ(controller->SetSDQFactor(1, 1), err::NoError);
    for (int t = 0; t < 48; ++t)
        EXPECT_EQ(S()->RegionList(t), before[t]) << t;
    EXPECT_EQ(engine->Downloads().size(), 48u);

    // Four wires from one: no swap, the position is located again.
    Clear();
    ASSERT_EQ(controller->SetSDQFactor(1, 4), err::NoError);
    for (int t = 0; t < 48; ++t)
        EXPECT_EQ(S()->RegionList(t), before[t]) << t;
    EXPECT_EQ(log.Count("SDQ: Swap tracks"), 2) << "there and back only";

    // A factor of another rate changes nothing at 192 kHz.
    Clear();
    ASSERT_EQ(controller->SetSDQFactor(2, 4), err::NoError);
    EXPECT_TRUE(engine->Settings().empty());
}

// Every setting goes to the linked units before anything changes here.
TEST_F(RateTest, TheLinkIsToldFirst)
{
    Start();
    S()->VariSpeedFactor(100);
    struct Row {
        const char *name;
        std::function<err::Code()> run;
        std::vector<std::string> first;
    } rows[] = {
        {"sample rate", [&] { return controller->SampleRate(96000, 1); }, {"0=96000"}},
        {"SDQ factors", [&] { return controller->SetSDQFactor(2, 4); }, {"54=262146"}},
        {"audio format", [&] { return controller->AudioFormat(1); }, {"52=1"}},
        {"timecode rate", [&] { return controller->SmpteRate(2); }, {"3=2"}},
        {"digital format", [&] { return controller->SetDigitalIO(); }, {"31=0"}},
        {"noise floor", [&] { return controller->WaveNoiseFloor(300); }, {"56=300"}},
        {"varispeed", [&] { return controller->VariSpeedFlag(1); }, {"2=100", "1=1"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Clear();
        ASSERT_EQ(r.run(), err::NoError);
        auto sent = Parameters();
        ASSERT_GE(sent.size(), r.first.size());
        EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + long(r.first.size())), r.first);
        ASSERT_FALSE(link->settingsBefore.empty());
        EXPECT_EQ(link->settingsBefore.front().second, 0u) << "the engine was changed before the link was told";
    }
    EXPECT_EQ(S()->WaveNoiseFloor(), 300 & 0xFF);

    Clear();
    SampleNumber start(SampleNumber::ZeroBias() + 4800);
    ASSERT_EQ(controller->StartTime(&start), err::NoError);
    ASSERT_EQ(link->Parameters().size(), 1u);
    EXPECT_EQ(link->Parameters()[0].number, 21);
    EXPECT_EQ(link->Parameters()[0].value, (long long)start);
    EXPECT_EQ(S()->StartTime(), start);

    // The digital input choices go with the format.
    Clear();
    LogicalChannelMask in;
    in.SetTrack(2);
    S()->DigitalInTracksPref(in);
    S()->DigitalInAllTracksFlag(0);
    S()->DigitalInLeft(5);
    S()->DigitalInRight(6);
    S()->DigitalOutLeft(8);
    S()->DigitalOutRight(7);
    ASSERT_EQ(controller->SetDigitalIO(), err::NoError);
    auto lines = link->EditMessages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DigitalInTracks 4 0 0 5 6 8 7"), lines.end())
        << ::testing::PrintToString(lines);
}

TEST_F(RateTest, ABroadcastSlaveRefusesARateItsCardsCannotRun)
{
    RateAudio card(1);
    card.max192 = 0;
    link->Slave(true);
    Start();
    morva::test::LogCapture log;
    EXPECT_EQ(controller->SampleRate(192000, 1), err::CommandRefused);
    EXPECT_EQ(log.Count("Can't do sample rates over 96kHz\n"), 1);
    EXPECT_TRUE(engine->Settings().empty());
    EXPECT_EQ(S()->SampleRate(), 48000);
    EXPECT_EQ(theSynchronizer->GetSongSampleRate(), 48000ul);

    card.max96 = 0;
    EXPECT_EQ(controller->SampleRate(96000, 1), err::CommandRefused);
    EXPECT_EQ(log.Count("Can't do sample rates over 48kHz\n"), 1);

    // Outside broadcast mode, and on the master, there is no such test.
    link->Slave(false);
    EXPECT_EQ(controller->SampleRate(192000, 1), err::NoError);
    EXPECT_EQ(S()->SampleRate(), 192000);
}

TEST_F(RateTest, TheLargestProjectRateIsTheSlavesOnALinkMaster)
{
    Start();
    EXPECT_EQ(controller->MaxProjectSampleRate(), 192000ul);
    link->slaveMax = 96000;
    EXPECT_EQ(controller->MaxProjectSampleRate(), 192000ul) << "not a master";
    link->Master();
    EXPECT_EQ(controller->MaxProjectSampleRate(), 96000ul);
    link->slaveMax = 384000;
    EXPECT_EQ(controller->MaxProjectSampleRate(), 192000ul);
}

TEST_F(RateTest, ALinkMasterResynchronisesItsUnitsAfterTheChange)
{
    link->Master();
    Start();
    const int resets = link->SyncResets();
    ASSERT_EQ(controller->SampleRate(96000, 1), err::NoError);
    EXPECT_EQ(link->SyncResets(), resets + 1);
    EXPECT_EQ(Sleeps(145 * RTXClock::kTickMicros), 1);
}

}  // namespace
}  // namespace controltest
