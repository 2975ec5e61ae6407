// The broadcasting master's scrub, jog, move, mute, lock, debug and arm
// senders, judged by the bytes they put on the captured link line and by
// what a slave's link object does with each frame (its dispatcher running
// the command on a recording target). On the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LinkFixture.h"
#include "LinkTargetDouble.h"
#include "support/LogCapture.h"

namespace {

using namespace linktest;

constexpr unsigned long kCounter = 0x100000;

class LinkSendersTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        slave = std::make_unique<RovazUriz>();
        theRovazUriz = link.get();
        slave->OpenQueues();
        slave->LinkFlag(true);
        slave->SlaveModeFlag(true);
        slave->GrantedID(2);
        slave->ConfiguredID(2);
        RovazUriz::InstallTarget(&target);
        peers.sampleRate = [] { return 48000UL; };
        peers.isMultiProcessor = [this] { return multiProcessor; };
        peers.readCounter = [this](unsigned long *c) {
            *c = counter;
            return 0;
        };
        RovazUriz::InstallPeers(peers);
        Master({2});
        link->StoreNumPhysicalTracksForSlave(2, 24, 1);
        link->StoreNumLogicalTracksForSlave(2, 24);
    }
    void TearDown() override
    {
        RovazUriz::InstallTarget(nullptr);
        slave.reset();
        theRovazUriz = link.get();
        LinkTest::TearDown();
    }
    // The one frame the master sent, as bytes; the slave runs it and the
    // target's calls are kept in `ran`.
    Bytes SentAndRun()
    {
        line.clear();
        while (tx->QueuedCount() > 0)
            tx->RunOne(-1);
        EXPECT_EQ(line.size(), 1u);
        if (line.size() != 1)
            return {};
        const Bytes frame = line[0];
        RovazUrizPacket p(frame[0], frame[1]);
        for (size_t i = 3; i + 1 < frame.size(); ++i)
            p.SetData8(frame[i]);
        p.ComputeChecksum();
        EXPECT_EQ(Bytes(p.Data(), p.Data() + p.PacketSize()), frame) << "the frame's checksum";
        target.calls.clear();
        EXPECT_EQ(slave->ProcessPacket(p), 0);
        ran = target.calls;
        return frame;
    }

    std::unique_ptr<RovazUriz> slave;
    LinkTargetDouble target;
    RovazUriz::Peers peers;
    int multiProcessor = 0;
    unsigned long counter = kCounter;
    std::vector<std::string> ran;
};

using Calls = std::vector<std::string>;

// A scrub speed and a sync jog: the change counter is moved out to the
// headroom when it is too close (never refused), a third of it with the
// short headroom, and the slave changes speed on that counter, shifted by
// its bias.
TEST_F(LinkSendersTest, ScrubSpeedAndSyncJogCarryACommonChangeCounter)
{
    morva::test::LogCapture log;
    // 48000 / 32 = 1500 counts ahead; -2400 samples a second.
    unsigned long change = 0xFFFFFFFF;
    EXPECT_EQ(link->ScrubSpeed((unsigned long)-2400L, 0, &change), 0);
    EXPECT_EQ(change, kCounter + 1500);
    EXPECT_EQ(SentAndRun(), RawFrame(0, 20, {0xA0, 0xF6, 0xFF, 0xFF, 0xDC, 0x05, 0x10, 0x00}));
    EXPECT_EQ(ran, (Calls{"Priority up", "ShuttleToSeekSpeed -2400 1050076", "UpdateTransport", "Priority down"}));

    // Too close: moved to a third of the headroom ahead, and logged.
    change = kCounter + 100;
    link->ScrubSpeed(4800, 1, &change);
    EXPECT_EQ(change, kCounter + 500);
    EXPECT_EQ(log.Count("MLNK: Scrub Cur=00100000H ChangeCnt=00100064H minHeadroom=000001f4H"), 1);
    SentAndRun();

    // A sync jog: a tenth of a second, the slave's bias taken off.
    slave->RealignBias(7);
    change = kCounter + 10;
    link->SyncJog(1, 0, 48000, &change);
    EXPECT_EQ(change, kCounter + 4800);
    const Bytes jog = SentAndRun();
    ASSERT_EQ(jog.size(), 13u);
    EXPECT_EQ(Bytes(jog.begin() + 3, jog.end() - 1), (Bytes{0x80, 0xBB, 0, 0, 0xC0, 0x12, 0x10, 0, 1}));
    EXPECT_NE(std::find(ran.begin(), ran.end(), "SyncJog 1 48000 " + std::to_string(kCounter + 4800 - 7)), ran.end());
    EXPECT_EQ(log.Count("MLNK: SyncJog Cur="), 1);

    // A counter far enough ahead goes out unchanged.
    change = kCounter + 20000;
    link->SyncJog(0, 1, 0, &change);
    EXPECT_EQ(change, kCounter + 20000);
    SentAndRun();

    link->AbortSyncJog();
    EXPECT_EQ(SentAndRun(), RawFrame(0, 31, {}));
    EXPECT_EQ(ran, (Calls{"AbortSyncJog"}));
}

// Outside broadcast mode nothing goes out: a multiprocessor engine still
// gets its own, longer headroom (sample rate / 120 for a scrub, / 5 for a
// jog); a plain standalone unit leaves the counter alone.
TEST_F(LinkSendersTest, OutsideBroadcastModeOnlyAMultiprocessorEngineMovesTheCounter)
{
    link->LinkFlag(false);
    multiProcessor = 1;
    unsigned long change = kCounter;
    link->ScrubSpeed(100, 0, &change);
    EXPECT_EQ(change, kCounter + 400);
    change = kCounter;
    link->SyncJog(1, 0, 100, &change);
    EXPECT_EQ(change, kCounter + 9600);
    multiProcessor = 0;
    change = kCounter;
    EXPECT_EQ(link->ScrubSpeed(100, 0, &change), 0);
    EXPECT_EQ(change, kCounter);
    link->MuteAudio(1);
    link->ShowPllLock(1);
    link->AbortSyncJog();
    EXPECT_EQ(tx->QueuedCount(), 0);
}

// Moves, mutes, the lock indication and the debug report: the bytes on
// the line and what the slave runs. A move travels in sixteenths toward
// zero, and the master is handed back the amount the slaves apply.
TEST_F(LinkSendersTest, MoveMuteLockAndDebugReachTheSlave)
{
    const struct {
        long long delta, wire, applied;
    } moves[] = {{-17, -1, -16}, {40, 2, 32}, {15, 0, 0}, {-(1LL << 34) - 5, -(1LL << 30), -(1LL << 34)}};
    for (const auto &m : moves) {
        SCOPED_TRACE(m.delta);
        SampleNumber applied(0);
        link->MoveAudio(SampleNumber(m.delta), &applied);
        EXPECT_EQ(applied.Sample(), m.applied);
        const Bytes f = SentAndRun();
        ASSERT_EQ(f.size(), 8u);
        EXPECT_EQ(int32_t(f[3] | f[4] << 8 | f[5] << 16 | uint32_t(f[6]) << 24), int32_t(m.wire));
        EXPECT_EQ(ran, (Calls{"MoveAudio " + std::to_string((long long)int32_t(m.wire) * 16)}));
    }

    link->MuteAudio(1);
    EXPECT_EQ(SentAndRun(), RawFrame(0, 24, {1}));
    EXPECT_EQ(ran, (Calls{"MuteAudio 1"}));

    link->ShowPllLock(0);
    EXPECT_EQ(SentAndRun(), RawFrame(0, 32, {0}));
    EXPECT_EQ(ran, (Calls{"ShowPllLock 0"}));
    EXPECT_EQ(link->ShowPllLock(), 0);

    link->ShowDebugStatus();
    EXPECT_EQ(SentAndRun(), RawFrame(0, 36, {}));
    EXPECT_EQ(ran, (Calls{"ShowDebugStatus"}));
}

// An automatic mark in beyond 2^32 samples travels with its high byte
// after the mark kind and arrives whole; a frame without the byte (an
// older sender) marks at the low word.
TEST_F(LinkSendersTest, ATrackArmMarkBeyondTwoToThe32ArrivesWhole)
{
    target.state = 1;
    target.autoMarkInOut = true;
    target.armMode = 1;
    const long long mark = (5LL << 32) + 48000;
    target.current = SampleNumber(mark);
    int handled = 0;
    link->TrackArm(30, &handled);
    EXPECT_EQ(handled, 1);
    const Bytes f = SentAndRun();
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f[0], 2) << "to the slave carrying track 30";
    EXPECT_EQ(f[3], 6) << "its track 6";
    EXPECT_EQ(f[8], 0xFF) << "mark in";
    EXPECT_EQ(f[9], 5) << "bits 32 to 39";
    EXPECT_EQ(ran, (Calls{"MarkIn " + std::to_string(mark), "TrackArm 6"}));

    Bytes old = RawFrame(0, 21, {6, 0x80, 0xBB, 0, 0, 0xFE});
    RovazUrizPacket p(0, 21);
    for (size_t i = 3; i + 1 < old.size(); ++i)
        p.SetData8(old[i]);
    p.ComputeChecksum();
    target.calls.clear();
    slave->ProcessPacket(p);
    EXPECT_EQ(target.calls, (Calls{"MarkOut 48000", "TrackArm 6"}));
}

}  // namespace
