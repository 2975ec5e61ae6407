// The slave's status reply and the master's records of it, solo mode's keys
// and display, and the master's merge of the slaves into its masks, meters
// and flags.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "LinkFixture.h"
#include "support/LogCapture.h"

namespace {

using namespace linktest;

class LinkStatusTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        peers.localMasks = [](uint32_t *m) {
            for (int i = 0; i < 10; ++i)
                m[i] = uint32_t(0x10101 * (i + 1));
        };
        peers.localMeters = [](uint8_t *m) {
            for (int i = 0; i < 48; ++i)
                m[i] = uint8_t(i % 23);
        };
        peers.lcdText = [] { return std::string("SLAVE 3 LCD TEXTSECOND LINE HERE"); };
        peers.userEvent = [this](unsigned type, unsigned key, unsigned, int) { events.push_back({type, key}); };
        peers.setMeter = [this](int meter, uint8_t power, uint8_t peak) { meters[meter] = {power, peak}; };
        Install();
    }
    void Install() { RovazUriz::InstallPeers(peers); }
    // Polls this unit (a slave) and returns its one reply.
    linkcodec::Message Poll(bool meters, Bytes *raw = nullptr)
    {
        Feed(RawFrame(0, 9, {0x42, uint8_t(meters)}));
        auto out = Drain();
        EXPECT_EQ(out.size(), 1u);
        if (raw && !line.empty())
            *raw = line[0];
        return out.empty() ? linkcodec::Message{} : out[0];
    }

    RovazUriz::Peers peers;
    std::vector<std::pair<unsigned, unsigned>> events;
    std::map<int, std::pair<int, int>> meters;
};

TEST_F(LinkStatusTest, TheReplyLayoutFollowsWhatIsAskedAndPending)
{
    Slave(3);
    Bytes plain, withMeters;
    linkcodec::Message m = Poll(false, &plain);
    EXPECT_EQ(m.value[0], 0x42);
    EXPECT_EQ(m.value[1], 3);
    EXPECT_EQ(m.value[2], RovazUriz::kStatusIdle);
    EXPECT_EQ(m.value[4], 1) << "record lights blink while not recording";
    EXPECT_EQ(m.value[6], 0x10101) << "arm mask first";
    EXPECT_EQ(m.value[15], 0xA0A0A);
    m = Poll(true, &withMeters);
    EXPECT_EQ(withMeters.size(), plain.size() + 48);
    ASSERT_EQ(m.raw.size(), 48u);
    EXPECT_EQ(m.raw[25], 2);

    // A name, cut to 31 characters, and the realign data, all 40 bits.
    link->SlaveTrackName(std::string(79, 'N'));
    link->SlaveTrackNameRequest(4);
    link->RealignCounter(0xABCDEF);
    link->RealignSample(SampleNumber(0x12'3456'789ALL));
    Bytes full;
    m = Poll(true, &full);
    EXPECT_LE(full.size(), size_t(RovazUrizPacket::kMaxSize));
    EXPECT_EQ(m.value[4] & (linkcodec::kFlagName | linkcodec::kFlagRealign),
              linkcodec::kFlagName | linkcodec::kFlagRealign);
    EXPECT_EQ(m.text, std::string(31, 'N'));
    EXPECT_EQ(m.value[16], 0xABCDEF);
    EXPECT_EQ(m.value[17], 0x12'3456'789ALL);
    // Each is sent once.
    m = Poll(false);
    EXPECT_EQ(m.value[4], 1);
    EXPECT_EQ(link->SlaveTrackNameRequest(), -1);
    EXPECT_TRUE(link->RealignSample().IsInvalid());
}

TEST_F(LinkStatusTest, AFailedCommandIsReportedInExactlyOneReply)
{
    Slave(2);
    link->Status(RovazUriz::kStatusFailed);
    EXPECT_EQ(Poll(false).value[2], RovazUriz::kStatusFailed);
    EXPECT_EQ(Poll(false).value[2], RovazUriz::kStatusIdle);
    // Misalignment and a project to use ride on the status byte once.
    link->RealignFlag(1);
    link->NextLinkedProject(7);
    linkcodec::Message m = Poll(false);
    EXPECT_EQ(m.value[2], RovazUriz::kStatusIdle | 0x40 | 0x20);
    EXPECT_EQ(m.value[3], 7);
    EXPECT_EQ(Poll(false).value[2], RovazUriz::kStatusIdle);
}

// The link task finishes a command while the receiver thread builds the
// reply to a poll (here: while the reply's masks are read). The reply
// carries the status it read, still queued; the completion must stay
// pending for the next reply rather than be cleared unreported, or the
// master waits for it until its limit.
TEST_F(LinkStatusTest, ACompletionSetWhileAReplyIsBuiltGoesInTheNextReply)
{
    Slave(2);
    link->Status(RovazUriz::kStatusQueued);
    bool finishOnce = true;
    peers.localMasks = [&](uint32_t *) {
        if (std::exchange(finishOnce, false))
            link->Status(RovazUriz::kStatusWaited);
    };
    Install();
    EXPECT_EQ(Poll(false).value[2], RovazUriz::kStatusQueued);
    EXPECT_EQ(link->Status(), RovazUriz::kStatusWaited);
    EXPECT_EQ(Poll(false).value[2], RovazUriz::kStatusWaited);
    EXPECT_EQ(Poll(false).value[2], RovazUriz::kStatusIdle);
}

TEST_F(LinkStatusTest, AShortStatusUpdatesStatusAndFlagsOnly)
{
    Master({2});
    linkcodec::Message full = Status(2, 1, 1);
    for (int i = 0; i < 10; ++i)
        full.value[size_t(6 + i)] = 0x100 + i;
    full.raw.assign(48, 9);
    Feed(Frame(full));
    auto before = link->SlaveStatus(2).Snapshot();
    EXPECT_EQ(before.masks[RovazUrizSlaveStatus::kArm], 0x100u);
    EXPECT_EQ(before.masks[RovazUrizSlaveStatus::kMonitor], 0x102u);
    EXPECT_EQ(before.peak[0], 9);
    // Sequence, unit, status and flags only.
    Feed(RawFrame(0, 10, {0, 2, 3, 0}));
    auto after = link->SlaveStatus(2).Snapshot();
    EXPECT_EQ(after.status, 3);
    EXPECT_EQ(after.flags, 0);
    EXPECT_EQ(after.masks, before.masks);
    EXPECT_EQ(after.power, before.power);
    EXPECT_EQ(after.scanCount, 2u);
    EXPECT_FALSE(link->CombinedSlaveBlinkRecordFlag());
}

TEST_F(LinkStatusTest, MalformedPacketsAreCountedAndDropped)
{
    Master({1});
    Bytes longName = {0, 1, 1, 0x04, 200};
    longName.resize(60, 'x');
    struct Case {
        const char *what;
        Bytes frame;
    } cases[] = {
        {"unit 0", Frame(Status(0, 4, 0))},
        {"unit 8", Frame(Status(8, 4, 0))},
        {"name length 200", RawFrame(0, 10, longName)},
        {"masks cut short", RawFrame(0, 10, {0, 1, 4, 0, 1, 2, 3, 4})},
    };
    int count = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Feed(c.frame);
        EXPECT_EQ(link->MalformedPackets(), ++count);
        EXPECT_EQ(link->CommandErrorFlag(), 0) << "nothing of it is stored";
    }
    for (int id = 0; id < 8; ++id)
        EXPECT_EQ(link->SlaveStatus(id).Snapshot().scanCount, 0u);
    // Keys beyond the bytes on a soloed unit.
    Slave(3);
    link->SoloMode(true, 3);
    Feed(RawFrame(3, 41, {5, 0x01, 0x80}));
    EXPECT_EQ(link->MalformedPackets(), count + 1);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(Drain().empty());
}

TEST_F(LinkStatusTest, AnEmptyButtonPacketStillBringsTheDisplay)
{
    Slave(3);
    link->SoloMode(true, 3);
    Feed(RawFrame(3, 41, {0}));
    auto out = Drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].command, 39);
    EXPECT_EQ(out[0].text, "SLAVE 3 LCD TEXTSECOND LINE HERE");
    // Keys reach the dialogs, press with bit 15.
    Feed(RawFrame(3, 41, {2, 0x10, 0x80, 0x10, 0x00}));
    EXPECT_EQ(events, (std::vector<std::pair<unsigned, unsigned>>{{1, 0x10}, {2, 0x10}}));
    // An unsoloed unit ignores them.
    events.clear();
    link->SoloMode(true, 4);
    Feed(RawFrame(3, 41, {1, 0x10, 0x80}));
    EXPECT_TRUE(events.empty());
}

TEST_F(LinkStatusTest, TheSoloKeyQueueHoldsThirtyTwoKeys)
{
    morva::test::LogCapture log;
    Master({3});
    link->SoloMode(true, 3);
    for (int k = 0; k < 33; ++k)
        link->SendButton(k % 2 ? 2 : 1, uint16_t(100 + k));
    EXPECT_EQ(log.Count("Solo button Q is full!"), 1);
    EXPECT_EQ(link->SoloKeysQueued(), 32);
    // The transmitter sends them all at once to the soloed unit.
    EXPECT_EQ(tx->Step(nullptr), RovazUrizTransmitter::kCommandGapUs);
    auto out = Drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].dest, 3);
    EXPECT_EQ(out[0].command, 41);
    ASSERT_EQ(out[0].keys.size(), 32u);
    EXPECT_EQ(out[0].keys[0], 0x8000 | 100);
    EXPECT_EQ(out[0].keys[31], 131);
    EXPECT_EQ(link->SoloKeysQueued(), 0);
    // The soloed unit's display comes back to the master's record.
    linkcodec::Message display;
    display.command = 39;
    display.raw.assign(40, 0x55);
    display.text = "SOLOED UNIT     LINE TWO        ";
    Feed(Frame(display));
    EXPECT_EQ(link->SoloLcdText(), display.text);
    EXPECT_EQ(link->SlaveStatus(3).Snapshot().lights[0], 0x55);
}

TEST_F(LinkStatusTest, TheMasterMergesSlavesByPlace)
{
    Master({1, 2, 3});
    for (int id = 1; id <= 3; ++id) {
        linkcodec::Message m = Status(id, 1, 1);
        for (int i = 0; i < 10; ++i)
            m.value[size_t(6 + i)] = id * 0x10 + i;
        m.raw.assign(48, uint8_t(id));
        Feed(Frame(m));
    }
    int compact = 0, upper = 0;
    peers.requestMoreTracks = [] { return 1; };
    peers.compactGrouping = [&] { return compact; };
    peers.tracks49to96 = [&] { return upper; };
    peers.numLogicalTracks = [] { return 16; };
    Install();
    struct Case {
        int compact, upper;
        // Word 0 and 1 of set one's and set two's arm masks.
        unsigned long one0, one1, two0, two1;
    } cases[] = {
        {0, 0, 0xAA, 0, 0x10, 0},  // slave 1 beside the unit's own (keys 25 to 48)
        {0, 1, 0x20, 0x30, 0, 0},  // tracks 49 to 96: slaves 2 and 3
        {1, 0, 0xAA, 0x10, 0x20, 0x30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "compact " << c.compact << " upper " << c.upper);
        compact = c.compact;
        upper = c.upper;
        PhysicalChannelMask one[RovazUriz::kSlaveMasks], two[RovazUriz::kSlaveMasks];
        for (auto &m : one)
            m = PhysicalChannelMask(0xAA, 0);
        link->GetSlaveTrackMasks(one, two, c.upper != 0);
        EXPECT_EQ(one[0].Mask(0), c.one0);
        EXPECT_EQ(one[0].Mask(1), c.one1);
        EXPECT_EQ(two[0].Mask(0), c.two0);
        EXPECT_EQ(two[0].Mask(1), c.two1);
    }
    // The record mask is second, the monitor mask third in every set.
    compact = upper = 0;
    PhysicalChannelMask one[RovazUriz::kSlaveMasks], two[RovazUriz::kSlaveMasks];
    link->GetSlaveTrackMasks(one, two, false);
    EXPECT_EQ(two[1].Mask(0), 0x11u);
    EXPECT_EQ(two[2].Mask(0), 0x12u);

    // Meters: slave 1 on 25 to 48; in the upper view slaves 2 and 3.
    meters.clear();
    link->UpdateTrackMeters();
    EXPECT_EQ(meters.size(), 24u);
    EXPECT_EQ(meters[24].first, 1);
    EXPECT_EQ(meters.count(0), 0u);
    upper = 1;
    meters.clear();
    link->UpdateTrackMeters();
    EXPECT_EQ(meters[0].first, 2);
    EXPECT_EQ(meters[47].first, 3);
    EXPECT_TRUE(link->CombinedSlaveBlinkRecordFlag());
}

TEST_F(LinkStatusTest, BlinkRecordIsOneWhereNoSlavesAreMerged)
{
    // Idle unit.
    EXPECT_TRUE(link->CombinedSlaveBlinkRecordFlag());
    Slave(2);
    EXPECT_TRUE(link->CombinedSlaveBlinkRecordFlag());
    Master({2});
    Feed(RawFrame(0, 10, {0, 2, 1, 0}));
    EXPECT_FALSE(link->CombinedSlaveBlinkRecordFlag());
    link->SoloMode(true, 2);
    EXPECT_TRUE(link->CombinedSlaveBlinkRecordFlag());
}

}  // namespace
