// The transport, arming, mute and solo commands over the real controller:
// which controller commands each one runs (from the controller's call log
// with every command stubbed), with what, and what it answers.
#include <gtest/gtest.h>

#include <cstring>

#include "NetDispatchFixture.h"
#include "control/ContCommand.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizSlaveStatus.h"
#include "rtx/ErrorCodes.h"
#include "support/LogCapture.h"

using morva::test::LogCapture;
using netlinktest::Bytes;
using netlinktest::DispatchTest;
using netlinktest::Word;

namespace {

// CallLines() compares the second word of a Play with this value to tell "now" from "later".
constexpr uintptr_t kNow = 0xFFFFFFFFul;

// A serial link whose tracks 25 to 48 are slave 2's tracks 1 to 24, with
// track 40 on an unknown unit (slave 0).
class ScriptedLink : public RovazUriz {
public:
    // Tracks count from 0 here, so track 26 is slave 2's local 2. A result of 0 has two meanings,
    // which only local tells apart: -1 for this machine's own track, 15 for track 39 on the
    // unknown unit.
    int WhichSlave(int track, int &local) const override
    {
        local = -1;
        if (track < 24)
            return 0;
        local = track - 24;
        return track == 39 ? 0 : 2;
    }
};

// Each word of 24 tracks becomes three bytes, lowest first: Mask(0x5, 0x800001) is 05 00 00 01 00
// 80. A negative high leaves the second word out, which is not the same packet as a high of 0,
// where three zero bytes are sent.
Bytes Mask(unsigned long low, long long high = -1)
{
    Bytes b = {(unsigned char)low, (unsigned char)(low >> 8), (unsigned char)(low >> 16)};
    if (high >= 0)
        b.insert(b.end(), {(unsigned char)high, (unsigned char)(high >> 8), (unsigned char)(high >> 16)});
    return b;
}

class TransportTest : public DispatchTest {
protected:
    void Stub() override
    {
        // The base stubs go in first so that the two below replace them for their commands. The
        // call log is emptied last, so a test that calls Stub() again after its setup sees only
        // what follows.
        DispatchTest::Stub();
        // The masks the controller is handed, copied while the command runs.
        controller->StubAction("MuteTracks", [this](const ContCommand &c) {
            handed = *ContCommand::FromWord<LogicalChannelMask *>(c.Arg(0));
            return err::NoError;
        });
        controller->StubAction("SetSoloMask", [this](const ContCommand &c) {
            handedPhysical = *ContCommand::FromWord<PhysicalChannelMask *>(c.Arg(0));
            return err::NoError;
        });
        controller->ClearCalls();
    }
    void TearDown() override
    {
        // The tests set these flags directly on the controller, so they are put back to 0 here
        // together with the stubs, before the base class takes its turn.
        controller->ClearStubs();
        controller->SlaveChaseFlagValue(0);
        controller->TrackSoloFlagValue(0);
        DispatchTest::TearDown();
    }
    // Writes the mask directly instead of running TrackArm, so setting up a case adds no line to
    // the observed calls.
    void Armed(LogicalChannelMask mask) { controller->ArmMask(controller->Logical2PhysicalMask(mask)); }
    // The word arguments of the observed calls: "TrackArm 3" per call.
    std::vector<std::string> CallLines() const
    {
        std::vector<std::string> lines;
        for (const auto &call : Observed()) {
            // A command without a branch below is listed by its bare name, such as "Record".
            std::string line = call.name;
            if (call.name == "TrackArm" || call.name == "TrackSolo" || call.name == "Stop")
                line += " " + std::to_string(int(call.words[0]));
            if (call.name == "Play")
                line += " " + std::to_string(int(call.words[0])) + (call.words[1] == kNow ? " now" : " later");
            // Only the second word is printed. The first is a pointer, which would differ from run
            // to run; the mask behind it is checked through handedPhysical.
            if (call.name == "SetSoloMask")
                line += " empty=" + std::to_string(int(call.words[1]));
            lines.push_back(line);
        }
        return lines;
    }
    using Lines = std::vector<std::string>;
    LogicalChannelMask handed;
    PhysicalChannelMask handedPhysical;
};

}  // namespace

TEST_F(TransportTest, TransportCommandsAndThePlayDirection)
{
    struct Case {
        const char *what;
        unsigned long command;
        Bytes data;
        int chasing;
        bool recording;
        Lines calls;
    };
    // Any direction byte other than 0 counts as 1, as the row with 7 shows, and so does a missing
    // byte. While chasing, a play in direction 1 calls nothing unless the machine is recording;
    // direction 0 goes through either way.
    const Case cases[] = {
        {"record", nlcmd::RECORD, {}, 0, false, {"Record"}},
        {"play without data", nlcmd::PLAY, {}, 0, false, {"Play 1 now"}},
        {"play 1", nlcmd::PLAY, {1}, 0, false, {"Play 1 now"}},
        {"play 0", nlcmd::PLAY, {0}, 0, false, {"Play 0 now"}},
        {"play 0 while chasing", nlcmd::PLAY, {0}, 1, false, {"Play 0 now"}},
        {"play 1 while chasing", nlcmd::PLAY, {1}, 1, false, {}},
        {"play while chasing", nlcmd::PLAY, {}, 1, false, {}},
        {"play 1 while chasing and recording", nlcmd::PLAY, {7}, 1, true, {"Play 1 now"}},
        {"rewind", nlcmd::REWIND, {}, 0, false, {"Rewind"}},
        {"fast forward", nlcmd::FAST_FORWARD, {}, 0, false, {"FastForward"}},
        {"stop", nlcmd::STOP, {}, 0, false, {"Stop 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        controller->ClearCalls();
        controller->SlaveChaseFlagValue(c.chasing);
        // Set afresh for each row, because the recording state is what lifts the block on playing
        // while chasing and must not leak into the next row.
        controller->State(c.recording ? Controller::Recording : Controller::Stopped, 0);
        EXPECT_EQ(RunQueued(c.command, c.data, 2), NetworkLink::kCommandCompleted);
        EXPECT_EQ(CallLines(), c.calls);
        // A play that is held back by the chase is no error: the command still completes and sends
        // exactly one reply with code 0.
        ASSERT_EQ(link->replies.size(), 1u);
        EXPECT_EQ(Word(*link->replies.back(), 13), 0u) << "reply code";
        // Without this the next row would find two replies and fail its count.
        link->replies.clear();
    }
    controller->State(Controller::Stopped, 0);
}

TEST_F(TransportTest, APlayDirectionByteIsLogged)
{
    LogCapture log;
    Run(nlcmd::PLAY, {0});
    EXPECT_EQ(log.Count("NLINK: aDirection=0, packetSize=17, streamCount=16"), 1) << log.Text();
}

TEST_F(TransportTest, ARefusedRecordFailsTheCommand)
{
    controller->StubResult("Record", err::CommandRefused);
    EXPECT_EQ(RunQueued(nlcmd::RECORD, {}, 2), NetworkLink::kCommandFailed);
    // The controller's error is kept in failure and fails the command by itself, apart from the
    // reply code. Code that looks only at the reply would miss it.
    EXPECT_EQ(link->LastRun().failure, err::CommandRefused);
    EXPECT_EQ(Word(*link->replies.back(), 13), 0u) << "the reply code stays 0";
}

TEST_F(TransportTest, TrackArm)
{
    LogCapture log;
    EXPECT_EQ(RunQueued(nlcmd::TRACK_ARM), NetworkLink::kCommandFailed);
    EXPECT_EQ(link->LastRun().replyCode, 4u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: No logical track given"), 1);
    // The packet counts tracks from 1 and the controller from 0, so track 3 becomes TrackArm 2.
    EXPECT_EQ(RunQueued(nlcmd::TRACK_ARM, {3}), NetworkLink::kCommandCompleted);
    EXPECT_EQ(log.Count("NLNK: Received a Slave track arm for actual track #3"), 1);
    RunQueued(nlcmd::TRACK_ARM, {0});
    RunQueued(nlcmd::TRACK_ARM, {49});
    // Tracks 0 and 49 lie just outside 1 to 48 and must not reach the controller, so only the call
    // for track 3 is listed.
    EXPECT_EQ(CallLines(), Lines{"TrackArm 2"});
}

TEST_F(TransportTest, ArmTracksTogglesOnlyTheTracksThatDiffer)
{
    struct Case {
        const char *what;
        LogicalChannelMask armed;
        Bytes data;
        Lines calls;
        uint32_t code;
    };
    // TrackArm toggles, so it may run only where the wanted and armed masks differ. 0x5 is tracks
    // 1 and 3, 0x3 is tracks 1 and 2, which leaves tracks 2 and 3 to toggle. When the second word
    // is missing it counts as 0: the armed tracks 25, 26 and 48 of 0x800003 are all disarmed.
    const Case cases[] = {
        {"no mask", LogicalChannelMask(0x5, 0), {}, {}, 4},
        {"the armed tracks", LogicalChannelMask(0x5, 0x800001), Mask(0x5, 0x800001), {}, 0},
        {"arm 2, disarm 3", LogicalChannelMask(0x5, 0), Mask(0x3, 0), {"TrackArm 1", "TrackArm 2"}, 0},
        {"first word only",
         LogicalChannelMask(0x1, 0x800003),
         Mask(0x1),
         {"TrackArm 24", "TrackArm 25", "TrackArm 47"},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        controller->ClearCalls();
        Armed(c.armed);
        Run(nlcmd::ARM_TRACKS, c.data);
        EXPECT_EQ(CallLines(), c.calls);
        EXPECT_EQ(link->LastRun().replyCode, c.code);
    }
}

TEST_F(TransportTest, ArmTracksOnASerialSlaveGoesThroughTheWholeMachinesTrack)
{
    ScriptedLink serial;
    // Slave 2 reports its tracks 1 and 3 armed (system tracks 25 and 27).
    serial.SlaveStatus(2).Update([](RovazUrizSlaveStatus::Data &d) { d.masks[RovazUrizSlaveStatus::kArm] = 0x5; });
    Armed(LogicalChannelMask(0x1, 0));
    LogCapture log;
    // Wanted: track 1, and system tracks 26, 27 and 40.
    Run(nlcmd::ARM_TRACKS, Mask(0x1, 0x2 | 0x4 | (1 << 15)));
    // System track 25 is armed but not wanted, 26 is wanted but not armed, 27 is both, and 40 has
    // no known unit. So just the first two toggle, and the controller is given the system track
    // counted from 0, not the slave's local number.
    EXPECT_EQ(CallLines(), (Lines{"TrackArm 24", "TrackArm 25"}));
    EXPECT_EQ(log.Count("Disarm slave 2, system track 25, slave logical track 0"), 1) << log.Text();
    EXPECT_EQ(log.Count("Arm slave 2, system track 26, slave logical track 1"), 1);
    EXPECT_EQ(log.Count("No need to arm or disarm slave 2, system track 27, slave logical track 2"), 1);
    // The unknown unit costs only its own track: the others are still handled, and the reply code
    // stays 0.
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: Multi track arm could not determine slaveID"), 1);
    // The newline is part of the search so that a line for local track 10 to 19 doesn't match as
    // well.
    EXPECT_EQ(log.Count("No need to arm or disarm local track 1\n"), 1);
    EXPECT_EQ(link->LastRun().replyCode, 0u);
}

TEST_F(TransportTest, MuteAndUnmute)
{
    struct Case {
        const char *what;
        unsigned long command;
        Bytes data;
        LogicalChannelMask before;
        bool called;
        LogicalChannelMask after;
        uint32_t code;
    };
    const LogicalChannelMask none, all = LogicalChannelMask::AllTracks();
    // One track is added to or taken from the mask in force: 0x1 with track 3 (0x4) gives 0x5, and
    // all tracks without track 48 leaves 0x7FFFFF in the second word. 255 stands for all tracks. A
    // track outside 1 to 48 answers 6, missing data 4.
    const Case cases[] = {
        {"mute all", nlcmd::MUTE_AUDIO, {255}, none, true, all, 0},
        {"unmute all", nlcmd::UNMUTE_AUDIO, {255}, all, true, none, 0},
        {"mute track 3", nlcmd::MUTE_AUDIO, {3}, LogicalChannelMask(0x1, 0), true, LogicalChannelMask(0x5, 0), 0},
        {"unmute track 48", nlcmd::UNMUTE_AUDIO, {48}, all, true, LogicalChannelMask(0xFFFFFF, 0x7FFFFF), 0},
        {"mute track 0", nlcmd::MUTE_AUDIO, {0}, none, false, none, 6},
        {"unmute track 49", nlcmd::UNMUTE_AUDIO, {49}, none, false, none, 6},
        {"mute without data", nlcmd::MUTE_AUDIO, {}, none, false, none, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        controller->ClearCalls();
        // A pattern that no row expects, so a mask left over from the row before can't pass for
        // this one's.
        handed = LogicalChannelMask(0x123, 0x456);
        LogicalChannelMask before = c.before;
        // The real mute sets the mask the command starts from.
        controller->ClearStubs();
        ASSERT_EQ(controller->MuteTracks(&before), err::NoError);
        // Puts the stubs back and empties the call log, so the mute that prepared the row isn't
        // counted as the command's own.
        Stub();
        Run(c.command, c.data);
        EXPECT_EQ(ObservedNames().size(), c.called ? 1u : 0u) << "a refused track stops nothing";
        if (c.called) {
            EXPECT_EQ(handed, c.after);
        }
        EXPECT_EQ(link->LastRun().replyCode, c.code);
    }
}

TEST_F(TransportTest, ARefusedMuteFailsTheCommand)
{
    for (unsigned long command : {nlcmd::MUTE_AUDIO, nlcmd::UNMUTE_AUDIO}) {
        controller->StubResult("MuteTracks", err::Failed);
        // Track 1 is valid, so the failure can come only from the stubbed result.
        EXPECT_EQ(RunQueued(command, {1}), NetworkLink::kCommandFailed);
    }
}

TEST_F(TransportTest, SoloTracks)
{
    // Tracks 2 and 30 soloed with the real controller first.
    controller->ClearStubs();
    // Track 30 is bit 5 of the second word, hence 0x20. SetSoloMask works on physical channels, so
    // the logical mask is converted first.
    PhysicalChannelMask soloed = controller->Logical2PhysicalMask(LogicalChannelMask(0x2, 0x20));
    ASSERT_EQ(controller->SetSoloMask(&soloed, 0), err::NoError);
    Stub();
    LogCapture log;
    Run(nlcmd::SET_SOLO_TRACKS, Mask(0x2, 0x20));
    EXPECT_TRUE(Observed().empty()) << "the current mask calls nothing";
    // Leaving out the second word drops track 30, so this mask differs from the current one and is
    // sent with empty=0. The stub doesn't change the solo mask, so the empty mask below is also a
    // change and goes out with empty=1.
    Run(nlcmd::SET_SOLO_TRACKS, Mask(0x2));
    Run(nlcmd::SET_SOLO_TRACKS, Mask(0));
    EXPECT_EQ(CallLines(), (Lines{"SetSoloMask empty=0", "SetSoloMask empty=1"}));
    EXPECT_TRUE(handedPhysical.IsZero());
    Run(nlcmd::SET_SOLO_TRACKS);
    EXPECT_EQ(link->LastRun().replyCode, 4u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: No logical track solo mask given"), 1);
    // The line is logged before the data is judged useful or not: it counts the unchanged mask and
    // the run without data too.
    EXPECT_EQ(log.Count("NLNK: Received a Slave multi-track solo"), 4);
}

TEST_F(TransportTest, TrackSolo)
{
    LogCapture log;
    controller->TrackSoloFlagValue(1);
    Run(nlcmd::TRACK_SOLO, {1});
    // Any value other than 0 means on, so 9 equals the flag already set to 1.
    Run(nlcmd::TRACK_SOLO, {9});
    EXPECT_TRUE(Observed().empty()) << "the flag in force calls nothing";
    EXPECT_EQ(link->LastRun().replyCode, 0u);
    Run(nlcmd::TRACK_SOLO, {0});
    EXPECT_EQ(CallLines(), Lines{"TrackSolo 0"});
    // Refused while recording: the controller's -1.
    controller->TrackSoloFlagValue(0);
    controller->StubResult("TrackSolo", err::Failed);
    EXPECT_EQ(RunQueued(nlcmd::TRACK_SOLO, {1}, 2), NetworkLink::kCommandFailed);
    // Unlike a refused record, this refusal also shows in the reply, as code 16.
    EXPECT_EQ(Word(*link->replies.back(), 13), 16u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: Multi track solo cannot operate while recording"), 1);
    Run(nlcmd::TRACK_SOLO);
    EXPECT_EQ(link->LastRun().replyCode, 4u);
    EXPECT_EQ(log.Count("DQT COMMAND ERROR: No track solo flag given"), 1);
}

TEST_F(TransportTest, ResetTransportStopsOnlyABusyTransport)
{
    link->ResetTransport();
    EXPECT_TRUE(Observed().empty());
    // The busy flag alone decides whether Stop is sent. The reset clears it afterwards, so a
    // second reset would send nothing.
    link->TransportBusyFlag(1);
    link->ResetTransport();
    EXPECT_EQ(CallLines(), Lines{"Stop 0"});
    EXPECT_EQ(link->TransportBusyFlag(), 0);
}

TEST(NetworkLinkMasks, TwentyFourTracksAsTextInGroupsOfFour)
{
    // 24 digits, a space after each group of four and the terminator take 24 + 6 + 1 = 31
    // characters.
    char text[32];
    LogicalChannelMask m;
    m.SetTrack(0);
    m.SetTrack(5);
    m.SetTrack(47);
    // The second argument picks the word: 0 for tracks 0 to 23, 1 for 24 to 47. The lowest track
    // is leftmost, so track 5 is the second digit of the second group, and track 47 is the last
    // digit of the second text.
    NetworkLink::Display24BitMaskBinaryFormat(m, 0, text);
    EXPECT_STREQ(text, "1000 0100 0000 0000 0000 0000 ");
    NetworkLink::Display24BitMaskBinaryFormat(m, 1, text);
    EXPECT_STREQ(text, "0000 0000 0000 0000 0000 0001 ");
}
