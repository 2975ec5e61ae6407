// The poll answer's command status, the track masks a poll reports, the
// network master's slave table and the link's own commands (WAIT_FOR_SLAVES,
// ROVAZURIZ, the two bandwidth tests) over the real controller, with the
// link's replies kept.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "NetDispatchFixture.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "netlink/NetworkLinkTransmitter.h"
#include "panel/BlinkOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXQueue.h"
#include "support/LogCapture.h"
#include "support/RecordingUserInterface.h"

using morva::test::LogCapture;
using netlinktest::Bytes;
using netlinktest::DataBytes;
using netlinktest::DispatchTest;
using netlinktest::Word;

namespace {

constexpr int kData = NetworkLinkPacket::kHeaderSize;

// A serial link whose master (or slave) role, broadcast mode, slave masks
// and scan answer the test sets.
class ScriptedSerialLink : public RovazUriz {
public:
    void Master(bool broadcast) { Role(true, false, broadcast); }
    void Slave() { Role(true, true, true); }
    void GetSlaveTrackMasks(PhysicalChannelMask *, PhysicalChannelMask *slave, bool) override
    {
        for (int i = 0; i < kSlaveMasks; ++i)
            slave[i] = PhysicalChannelMask();
        slave[kArmed] = slaveArm;
        slave[kRecording] = slaveRec;
        slave[kSolo] = slaveSolo;
        slave[kEdit] = slaveEdit;
    }
    int ConfigureSlaves() override { return configureAnswer; }
    int UnitID() const override { return 0; }
    PhysicalChannelMask slaveArm, slaveRec, slaveSolo, slaveEdit;
    int configureAnswer = 0;
};

PhysicalChannelMask Tracks(std::initializer_list<int> tracks)
{
    PhysicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t - 1);
    return m;
}

class NetStatusTest : public DispatchTest {
protected:
    void TearDown() override
    {
        serial.reset();
        if (theUserInterface == &ui)
            theUserInterface = nullptr;
        DispatchTest::TearDown();
    }
    // The status byte of a poll answer built now, as RespondToPoll builds it.
    int PolledStatus()
    {
        std::unique_ptr<NetworkLinkPacket> answer(link->BuildPollAnswer(0, link->TakeStatus()));
        return answer->Data8(kData + 3);
    }
    std::unique_ptr<ScriptedSerialLink> serial;
    morva::test::RecordingUserInterface ui;
};

}  // namespace

// ---- the command status -----------------------------------------------------------------------

TEST_F(NetStatusTest, AnEndIsReportedByOnePollAndACommandInProgressByEvery)
{
    EXPECT_EQ(PolledStatus(), NetworkLink::kNothingToReport) << "at construction";
    // 100 rounds of a command and two polls: 3, then 1.
    for (int round = 0; round < 100; ++round) {
        link->Status(NetworkLink::kCommandQueued);
        ASSERT_EQ(PolledStatus(), NetworkLink::kCommandQueued) << "a poll while the command runs";
        ASSERT_EQ(RunQueued(nlcmd::STOP), NetworkLink::kCommandCompleted);
        ASSERT_EQ(PolledStatus(), NetworkLink::kCommandCompleted) << round;
        ASSERT_EQ(PolledStatus(), NetworkLink::kNothingToReport) << round;
    }
    link->Status(NetworkLink::kCommandQueued);
    EXPECT_EQ(PolledStatus(), NetworkLink::kCommandQueued);
    EXPECT_EQ(PolledStatus(), NetworkLink::kCommandQueued) << "in progress stays until the end";

    // WAIT_FOR_SLAVES once as 5; a failed command once as 4.
    EXPECT_EQ(RunQueued(nlcmd::WAIT_FOR_SLAVES), NetworkLink::kWaitingForSlaves);
    EXPECT_EQ(PolledStatus(), NetworkLink::kWaitingForSlaves);
    EXPECT_EQ(PolledStatus(), NetworkLink::kNothingToReport);
    EXPECT_EQ(RunQueued(nlcmd::BANDWIDTH_TEST), NetworkLink::kCommandFailed);
    EXPECT_EQ(PolledStatus(), NetworkLink::kCommandFailed);
    EXPECT_EQ(PolledStatus(), NetworkLink::kNothingToReport);
}

TEST_F(NetStatusTest, AnEndWrittenWhileAPollTakesTheStatusIsNeverLost)
{
    // The link task ends commands (2, then 3 or 4) while a poller takes the
    // status without pause; once the writer stops, the last end it wrote
    // must be what the last report says. Reading and resetting in two steps
    // loses it when the end lands between the read and the reset.
    for (int burst = 0; burst < 200; ++burst) {
        std::atomic<bool> done{false};
        std::atomic<int> lastReport{0};
        std::thread poller([&] {
            while (!done.load()) {
                const int s = link->TakeStatus();
                if (s >= 3)
                    lastReport.store(s);
            }
        });
        int last = 0;
        for (int i = 0; i < 50; ++i) {
            link->Status(NetworkLink::kCommandQueued);
            last = (i + burst) % 2 ? NetworkLink::kCommandCompleted : NetworkLink::kCommandFailed;
            link->Status((unsigned char)last);
        }
        done.store(true);
        poller.join();
        const int s = link->TakeStatus();
        if (s >= 3)
            lastReport.store(s);
        ASSERT_EQ(lastReport.load(), last) << "burst " << burst;
        ASSERT_EQ(link->Status(), NetworkLink::kNothingToReport);
    }
}

// ---- the answer's masks -----------------------------------------------------------------------

TEST_F(NetStatusTest, AUnitWithoutSerialLinkReportsItsOwnFortyEightTracks)
{
    controller->ClearStubs();  // the solo mask is set for real
    controller->ArmMask(Tracks({1, 5, 30}));
    engine->EngineArm(Tracks({5, 48}));
    PhysicalChannelMask solo = Tracks({2, 26});
    ASSERT_EQ(controller->SetSoloMask(&solo, 0), err::NoError);
    LogicalChannelMask edit;
    edit.SetTrack(3);
    edit.SetTrack(40);
    ASSERT_EQ(controller->SetEditMask(&edit, 0), err::NoError);
    link->RefreshPollSnapshot();
    LogicalChannelMask arm, rec, soloed, edited;
    link->GetDQTTrackMasks(arm, rec, soloed, edited);
    EXPECT_EQ(arm.Mask(0), 0x11u);
    EXPECT_EQ(arm.Mask(1), 1u << 5);
    EXPECT_EQ(rec.Mask(0), 0x10u);
    EXPECT_EQ(rec.Mask(1), 1u << 23);
    EXPECT_EQ(soloed.Mask(0), 0x2u);
    EXPECT_EQ(soloed.Mask(1), 0x2u);
    EXPECT_EQ(edited.Mask(0), 0x8u);
    EXPECT_EQ(edited.Mask(1), 1u << 16);
}

TEST_F(NetStatusTest, ABroadcastSerialMasterReportsItsSlavesTracksAsTwentyFiveToFortyEight)
{
    serial = std::make_unique<ScriptedSerialLink>();
    serial->Master(true);
    serial->slaveArm = Tracks({1, 24});
    serial->slaveRec = Tracks({2});
    serial->slaveSolo = Tracks({3});
    serial->slaveEdit = Tracks({4});
    controller->RovazUrizFlag(1);
    // Its own tracks 25 to 48 hold something that must not show.
    controller->ArmMask(Tracks({1, 25, 26, 48}));
    engine->EngineArm(Tracks({30}));
    link->RefreshPollSnapshot();
    LogicalChannelMask arm, rec, solo, edit;
    link->GetDQTTrackMasks(arm, rec, solo, edit);
    EXPECT_EQ(arm.Mask(0), 0x1u);
    EXPECT_EQ(arm.Mask(1), 0x800001u);
    EXPECT_EQ(rec.Mask(1), 0x2u);
    EXPECT_EQ(solo.Mask(1), 0x4u);
    EXPECT_EQ(edit.Mask(1), 0x8u);

    // Not in broadcast mode: its own tracks again.
    serial->Master(false);
    link->GetDQTTrackMasks(arm, rec, solo, edit);
    EXPECT_EQ(arm.Mask(1), 0x800003u);
    EXPECT_EQ(rec.Mask(1), 1u << 5);
    controller->RovazUrizFlag(0);
    // The role the poll reports: off, master, not master.
    EXPECT_EQ(link->GetFlags(), 0);
    controller->RovazUrizFlag(1);
    EXPECT_EQ(link->GetFlags(), 3);
    serial->Slave();
    EXPECT_EQ(link->GetFlags(), 1);
    controller->RovazUrizFlag(0);
}

TEST_F(NetStatusTest, ACompactLayoutTakesThisUnitsTrackCountFromThePollsCopy)
{
    serial = std::make_unique<ScriptedSerialLink>();
    serial->Master(true);
    controller->RovazUrizFlag(1);
    controller->Prefs()->TrkArmGrouping(1);
    // Two channels a track at one channel per hardware track: 24 physical
    // tracks of a link unit make 12 logical ones, laid out compactly.
    controller->SDQFactor(2);
    controller->ArmMask(Tracks({1, 10, 12}));
    link->RefreshPollSnapshot();
    ASSERT_TRUE(link->Snapshot().compactGrouping);
    ASSERT_EQ(link->Snapshot().numLogicalTracks, 12);
    // The count changes on the controller's side after the copy was taken:
    // the poll keeps the copy's count, so the layout and the count the same
    // answer reports agree.
    controller->SDQFactor(4);
    LogicalChannelMask arm, rec, solo, edit;
    link->GetDQTTrackMasks(arm, rec, solo, edit);
    EXPECT_EQ(arm.Mask(0), (1u << 0) | (1u << 9) | (1u << 11));
    EXPECT_EQ(arm.Mask(1), 0u);
    controller->SDQFactor(1);
    controller->Prefs()->TrkArmGrouping(0);
    controller->RovazUrizFlag(0);
}

// ---- the slave table --------------------------------------------------------------------------

TEST_F(NetStatusTest, TheSlaveTableKeepsIDsInRisingOrder)
{
    controller->Prefs()->NetworkControlFlag(1);
    ASSERT_EQ(controller->NetworkLinkFlag(1, 0), err::NoError);
    auto ids = [&] {
        std::vector<int> out;
        for (int k = 1; k <= 7; ++k)
            out.push_back(link->ActiveSlave(k));
        return out;
    };
    link->InsertActiveSlave(5);
    link->InsertActiveSlave(2);
    link->InsertActiveSlave(5);
    EXPECT_EQ(ids(), (std::vector<int>{2, 5, 0, 0, 0, 0, 0}));
    link->InsertActiveSlave(0);
    link->InsertActiveSlave(8);
    EXPECT_EQ(ids(), (std::vector<int>{2, 5, 0, 0, 0, 0, 0}));
    EXPECT_EQ(link->ActiveSlave(0), -1);
    EXPECT_EQ(link->ActiveSlave(8), -1);

    {
        LogCapture log;
        link->StoreNumPhysicalTracksForSlave(5, 24);
        link->StoreNumPhysicalTracksForSlave(2, 16);
        link->StoreNumPhysicalTracksForSlave(3, 8);  // not in the table
        EXPECT_EQ(log.Count("NLINK: Found slave #2 :  ID = 5  #Physical Tracks = 24"), 1);
        EXPECT_EQ(log.Count("NLINK: Found slave #1 :  ID = 2  #Physical Tracks = 16"), 1);
        EXPECT_EQ(log.Count("ID = 3"), 0);
    }
    // A smaller ID moves the others down with their counts.
    link->InsertActiveSlave(1);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 5, 0, 0, 0, 0}));
    EXPECT_EQ(link->ActiveSlaveNumPhysicalTracks(1), 0);
    EXPECT_EQ(link->ActiveSlaveNumPhysicalTracks(2), 16);
    EXPECT_EQ(link->ActiveSlaveNumPhysicalTracks(3), 24);
    link->StoreNumPhysicalTracksForSlave(1, 8);
    link->SlaveCount(3);
    EXPECT_EQ(link->CumulativeNumPhysicalSlaveTracks(1), 0);
    EXPECT_EQ(link->CumulativeNumPhysicalSlaveTracks(3), 24);
    EXPECT_EQ(link->CumulativeNumPhysicalSlaveTracks(4), -1) << "beyond the slave count";

    // Tracks of the linked machine: this unit's first, then slaves 1, 2, 5.
    const int own = controller->NumPhysicalTracks();
    int slaveTrack = 0;
    EXPECT_EQ(link->WhichSlave(own - 1, slaveTrack), 0);
    EXPECT_EQ(slaveTrack, -1);
    EXPECT_EQ(link->WhichSlave(own, slaveTrack), 1);
    EXPECT_EQ(slaveTrack, 0);
    EXPECT_EQ(link->WhichSlave(own + 8 + 15, slaveTrack), 2);
    EXPECT_EQ(slaveTrack, 15);
    EXPECT_EQ(link->WhichSlave(own + 24 + 23, slaveTrack), 5);
    EXPECT_EQ(slaveTrack, 23);
    {
        LogCapture log;
        EXPECT_EQ(link->WhichSlave(own + 48, slaveTrack), 0);
        EXPECT_EQ(slaveTrack, -1);
        EXPECT_EQ(link->WhichSlave(-1, slaveTrack), 0);
        EXPECT_EQ(log.Count("(BUT_ID) not valid, MVLinkNumPhysTracks["), 2);
    }

    // Scan answers fill the table; the reset empties it and the records.
    link->SlaveActive(6, true);
    link->SlaveActive(3, true);
    link->ResetLowestActiveSlave();
    link->FindLowestActiveSlave();
    EXPECT_EQ(ids(), (std::vector<int>{3, 6, 0, 0, 0, 0, 0}));
    link->SlaveStatus(4).Mask(0).SetTrack(3);
    link->SlaveStatus(4).Meters()->Peak(2, 9);
    link->ResetSlaveStatus();
    EXPECT_EQ(ids(), (std::vector<int>(7, 0)));
    EXPECT_FALSE(link->SlaveActive(3));
    EXPECT_EQ(link->SlaveCount(), 0);
    EXPECT_TRUE(link->SlaveStatus(4).Mask(0).IsZero());
    EXPECT_EQ(link->SlaveStatus(4).Meters()->Peak(2), 0);

    // With the network link off the counts are not given.
    ASSERT_EQ(controller->NetworkLinkFlag(0, 0), err::NoError);
    EXPECT_EQ(link->ActiveSlaveNumPhysicalTracks(1), -1);
    EXPECT_EQ(link->CumulativeNumPhysicalSlaveTracks(1), -1);

    // Tracks 25 to 48 moved down.
    link->FromTracksMask(Tracks({1, 25, 48}));
    EXPECT_EQ(link->FromTracks().Mask(0), 0x800001u);
    EXPECT_EQ(link->FromTracks().Mask(1), 0u);
}

// ---- ROVAZURIZ --------------------------------------------------------------------------------

TEST_F(NetStatusTest, RovazUrizSwitchesTheSerialLinkAndShowsTheOutcome)
{
    theUserInterface = &ui;
    serial = std::make_unique<ScriptedSerialLink>();
    // A one-line message leaves its second line to the panel's default.
    struct Case {
        int answer;
        const char *line0, *line1;
    };
    const Case cases[] = {
        {0, nullptr, nullptr},       {39, "DUPLICATE IDS", ""}, {40, "INCOMPATIBLE S/W", "ON SLAVE UNITS"},
        {44, "NO SLAVES FOUND", ""}, {7, "LINK ERROR", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        controller->RovazUrizFlag(0);
        controller->Prefs()->StartUpLinkMode(5);
        serial->configureAnswer = c.answer;
        const size_t before = ui.Messages().size();
        const int shown = BlinkOpBlock::Shown();
        LogCapture log;
        EXPECT_EQ(RunQueued(nlcmd::ROVAZURIZ, {}, 2), NetworkLink::kCommandCompleted);
        ASSERT_EQ(link->replies.size(), 1u);
        EXPECT_EQ(Word(*link->replies[0], 13), 0u) << "every case replies 0";
        link->replies.clear();
        EXPECT_EQ(log.Count("Received a ROVAZURIZ (enable) packet."), 1);
        // CONFIGURING while the link is configured, WORKING while the reply
        // is built.
        EXPECT_EQ(BlinkOpBlock::Shown(), shown + 2);
        const auto messages = ui.Messages();
        if (!c.line0) {
            EXPECT_EQ(log.Count("ROVAZURIZ MASTER MASTER ID = M"), 1);
            EXPECT_EQ(controller->Prefs()->StartUpLinkMode(), 1);
            EXPECT_EQ(controller->RovazUrizFlag(), 1);
            EXPECT_EQ(messages.size(), before);
        } else {
            EXPECT_EQ(log.Count("MASTER ID = M"), 0);
            EXPECT_EQ(controller->Prefs()->StartUpLinkMode(), 5);
            EXPECT_EQ(controller->RovazUrizFlag(), 0);
            ASSERT_EQ(messages.size(), before + 1);
            EXPECT_EQ(messages.back().first, c.line0);
            EXPECT_EQ(messages.back().second, c.line1);
        }
    }
    // Off: the preference to 0 and the preferences marked dirty.
    controller->RovazUrizFlag(1);
    controller->ClearCalls();
    LogCapture log;
    EXPECT_EQ(RunQueued(nlcmd::ROVAZURIZ, {}, 2), NetworkLink::kCommandCompleted);
    EXPECT_EQ(log.Count("Received a ROVAZURIZ (disable) packet."), 1);
    EXPECT_EQ(controller->RovazUrizFlag(), 0);
    EXPECT_EQ(controller->Prefs()->StartUpLinkMode(), 0);
    bool dirty = false;
    for (const auto &call : controller->Calls())
        dirty = dirty || (call.name == "DirtyState" && call.words[0] == 4);
    EXPECT_TRUE(dirty);
    EXPECT_EQ(Word(*link->replies.at(0), 13), 0u);
}

// ---- the bandwidth tests ----------------------------------------------------------------------

namespace {

Bytes Counts(uint32_t sent, uint32_t total, int filler)
{
    Bytes b;
    for (uint32_t v : {sent, total})
        for (int i = 0; i < 4; ++i)
            b.push_back((unsigned char)(v >> (8 * i)));
    for (int i = 0; i < filler; ++i)
        b.push_back((unsigned char)i);
    return b;
}

}  // namespace

TEST_F(NetStatusTest, ABandwidthSeriesIsAcknowledgedOnceOnItsLastPacket)
{
    LogCapture log;
    for (uint32_t n = 1; n <= 10; ++n)
        EXPECT_EQ(Run(nlcmd::BANDWIDTH_TEST, Counts(n, 10, 700), n == 4 ? 1 : 0), 0);
    // One acknowledgement of the test's own, on packet 10, besides the one
    // packet 4's flags asked for.
    EXPECT_EQ(link->acks, (std::vector<unsigned>{nlcmd::BANDWIDTH_TEST, nlcmd::BANDWIDTH_TEST}));
    EXPECT_EQ(log.Count("Received the first BANDWIDTH_TEST packet."), 1);
    EXPECT_EQ(log.Count("DQT Received"), 0) << "the bandwidth packets are not logged";

    struct Case {
        Bytes data;
        const char *text;
    };
    const Case cases[] = {
        {{}, "DQT COMMAND ERROR: No packets sent-total given"},
        {{1, 0, 0}, "DQT COMMAND ERROR: No packets sent-total given"},
        {{1, 0, 0, 0}, "DQT COMMAND ERROR: No max-packets value given"},
        {{1, 0, 0, 0, 9, 0}, "DQT COMMAND ERROR: No max-packets value given"},
    };
    for (const Case &c : cases) {
        link->replies.clear();
        EXPECT_EQ(Run(nlcmd::BANDWIDTH_TEST, c.data, 2), 1);
        ASSERT_EQ(link->replies.size(), 1u);
        EXPECT_EQ(Word(*link->replies[0], 13), 4u);
        EXPECT_EQ(log.Count(c.text), 1 + (&c - cases) % 2) << c.text;
    }
}
