// The remote bus's reply packets fed byte by byte (no threads, no port):
// key changes become exactly one press or release each, in byte then bit
// order; checksum and protocol faults; the remote unit's model detection
// and its custom key maps; the keys of a link slave and of a locked bus.
#include <gtest/gtest.h>

#include <vector>

#include "RemoteBusEvents.h"
#include "remote/Display.h"
#include "remote/link/RovazUriz.h"
#include "remote/rembus/FPPacket.h"
#include "remote/rembus/QuelPacket.h"
#include "remote/rembus/RemoteBus.h"
#include "remote/rembus/WheelDecoder.h"
#include "rtx/ErrorText.h"
#include "settings/Options.h"
#include "support/LogCapture.h"

namespace {

using morva::test::BusEvent;
using morva::test::BusEvents;
using morva::test::Keys;
using morva::test::Press;
using morva::test::Release;
using morva::test::Reply;
using Bytes = std::vector<uint8_t>;

// Opens a packet on its header and adds every byte, as the receiver does.
void Feed(SlavePacket &p, const Bytes &bytes, ErrorTimer *errors)
{
    for (uint8_t b : bytes) {
        if (b == p.HeaderByte())
            p.Reset();
        p.AddByte(b, errors);
    }
}

class RemoteBusPacketTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        MORVA_veroZadirFlag = 1;
        REMBUS_CustomKeymap(0);
    }
    BusEvents bus;
    ErrorTimer errors{"RemBUS"};
};

TEST_F(RemoteBusPacketTest, FrontPanelKeyChangesBecomeOnePressAndOneRelease)
{
    FPPacket fp;
    struct Row {
        const char *what;
        Bytes keys;
        std::vector<BusEvent> events;
    } const rows[] = {
        {"all up", Keys(6), {}},
        {"PLAY (FP) down", Keys(6, {{4, 2}}), {Press(55)}},
        {"PLAY (FP) held", Keys(6, {{4, 2}}), {}},
        {"PLAY (FP) up", Keys(6), {Release(55)}},
        {"two keys in one reply: byte then bit order",
         Keys(6, {{2, 0}, {1, 6}, {1, 3}}),
         {Press(4), Press(7), Press(9)}},
        {"one up, one down", Keys(6, {{2, 0}, {1, 6}, {6, 4}}), {Release(4), Press(68)}},
        {"bits with no key change nothing", Keys(6, {{2, 0}, {1, 6}, {6, 4}, {4, 5}, {6, 6}}), {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Feed(fp, Reply(0xC0, r.keys), &errors);
        EXPECT_EQ(bus.Take(), r.events);
    }
    EXPECT_EQ(fp.PacketCount(), 7);
    EXPECT_EQ(errors.Count(ErrorTimer::Checksum) + errors.Count(ErrorTimer::Protocol), 0);
    // Presses light the key's button on the screen; releases do not.
    EXPECT_EQ(bus.Pressed(), (std::vector<int>{55, 4, 7, 9, 68}));
}

TEST_F(RemoteBusPacketTest, FaultsDropTheReplyAndTheNextIsComparedWithTheLastGoodOne)
{
    FPPacket fp;
    Feed(fp, Reply(0xC0, Keys(6, {{4, 2}})), &errors);
    ASSERT_EQ(bus.Take(), (std::vector<BusEvent>{Press(55)}));

    // A bad checksum: nothing processed, not kept.
    Bytes bad = Reply(0xC0, Keys(6, {{4, 3}}));
    bad.back() ^= 0x01;
    Feed(fp, bad, &errors);
    EXPECT_TRUE(bus.Take().empty());
    EXPECT_EQ(errors.Count(ErrorTimer::Checksum), 1);
    Feed(fp, Reply(0xC0, Keys(6)), &errors);
    EXPECT_EQ(bus.Take(), (std::vector<BusEvent>{Release(55)}));

    // A short reply is dropped at the next header without an error.
    Bytes cut = Reply(0xC0, Keys(6, {{1, 0}}));
    cut.resize(4);
    Feed(fp, cut, &errors);
    Feed(fp, Reply(0xC0, Keys(6, {{1, 1}})), &errors);
    EXPECT_EQ(bus.Take(), (std::vector<BusEvent>{Press(2)}));
    EXPECT_EQ(errors.Count(ErrorTimer::Protocol), 0);

    // A long one: every byte after the checksum is a protocol error.
    Bytes longer = Reply(0xC0, Keys(6));
    longer.insert(longer.end(), {0x01, 0x02, 0x03});
    Feed(fp, longer, &errors);
    EXPECT_EQ(bus.Take(), (std::vector<BusEvent>{Release(2)}));
    EXPECT_EQ(errors.Count(ErrorTimer::Protocol), 3);

    // A byte with bit 7 set inside a packet is data: the sum fails.
    Bytes inside = Reply(0xC0, Keys(6, {{3, 0}}));
    inside[3] = 0xA0;
    Feed(fp, inside, &errors);
    EXPECT_TRUE(bus.Take().empty());
    EXPECT_EQ(errors.Count(ErrorTimer::Checksum), 2);
    EXPECT_EQ(fp.PacketCount(), 4);
}

TEST_F(RemoteBusPacketTest, DetectionNeedsTwoRepliesThatAgree)
{
    // A 27-byte reply whose first 19 bytes sum to 0 in 7 bits: the wheel
    // byte and the checksum of a 19-byte reply fall where the second
    // model's key bytes 17 and 18 are.
    Bytes ambiguous = Reply(0x90, Keys(16), 0x40);
    ASSERT_EQ(ambiguous.size(), 19u);
    ambiguous.insert(ambiguous.end(), {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x40});
    {
        unsigned sum = 0;
        for (uint8_t b : ambiguous)
            sum += b;
        ambiguous.push_back(uint8_t((0x80 - (sum & 0x7F)) & 0x7F));
    }
    ASSERT_EQ(ambiguous.size(), 27u);

    struct Row {
        const char *what;
        std::vector<Bytes> replies;
        int connectedAfter;  // after each reply but the last: 0
        int model;           // 0 undecided, 1 or 2
    } const rows[] = {
        {"a 19-byte reply twice: the first model", {Reply(0x90, Keys(16), 0x40), Reply(0x90, Keys(16), 0x40)}, 1, 1},
        {"one 19-byte reply: undecided", {Reply(0x90, Keys(16), 0x40)}, 0, 0},
        {"a 27-byte reply: the second model", {Reply(0x90, Keys(24), 0x40)}, 1, 2},
        {"ambiguous once: undecided", {ambiguous}, 0, 0},
        {"ambiguous, then ambiguous: the second model", {ambiguous, ambiguous}, 1, 2},
        {"ambiguous, then 27: the second model", {ambiguous, Reply(0x90, Keys(24), 0x41)}, 1, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        morva::test::LogCapture log;
        MORVA_veroZadirFlag = 1;
        WheelDecoder wheel;
        QuelPacket quel(&wheel);
        quel.ResetAutoDetect();
        EXPECT_EQ(REMBUS_remoteConnected, 0);
        EXPECT_EQ(log.Count("Auto detecting Quel ..."), 1);
        for (const Bytes &reply : r.replies) {
            Feed(quel, reply, &errors);
            // A first-model reply ends where the next device's header comes.
            quel.Reset();
        }
        EXPECT_EQ(REMBUS_remoteConnected, r.connectedAfter);
        EXPECT_EQ(quel.Detecting(), r.model == 0 ? 1 : 0);
        EXPECT_EQ(log.Count("Auto detecting Quel I\n"), r.model == 1 ? 1 : 0);
        EXPECT_EQ(log.Count("Auto detecting Quel II\n"), r.model == 2 ? 1 : 0);
        if (r.model != 0) {
            EXPECT_EQ(quel.ExpectedLength(), r.model == 1 ? 19 : 27);
            EXPECT_EQ(int(MORVA_veroZadirFlag), r.model == 2 ? 1 : 0);
            EXPECT_EQ(quel.PacketCount(), 1);
            EXPECT_EQ(log.Count("Mouse jog disabled"), 2);
            EXPECT_EQ(log.Count("Using Standard keymap"), 1);
        }
        EXPECT_EQ(errors.Count(ErrorTimer::Checksum) + errors.Count(ErrorTimer::Protocol), 0);
    }
}

TEST_F(RemoteBusPacketTest, EachModelReadsItsOwnKeyMapAndTheCustomMapsSwapRowsAndTransport)
{
    struct Row {
        const char *what;
        int model;  // 1 or 2
        int keymap;
        std::pair<int, int> place;
        unsigned key;
    } const rows[] = {
        {"first model: byte 8 bit 6 ENTER", 1, 0, {8, 6}, 99},
        {"first model: byte 2 bit 2 PLAY, whatever the custom map", 1, 3, {2, 2}, 49},
        {"first model: byte 15 bit 0 7", 1, 3, {15, 0}, 116},
        {"standard: byte 2 bit 2 PLAY", 2, 0, {2, 2}, 49},
        {"standard: byte 2 bit 3 STOP", 2, 0, {2, 3}, 52},
        {"standard: byte 4 bit 4 7", 2, 0, {4, 4}, 116},
        {"standard: byte 7 bit 6 3", 2, 0, {7, 6}, 112},
        {"map 1: PLAY and STOP swapped", 2, 1, {2, 2}, 52},
        {"map 1: the pad stays", 2, 1, {4, 4}, 116},
        {"map 2: the pad's rows swapped", 2, 2, {4, 4}, 110},
        {"map 2: transport stays", 2, 2, {2, 2}, 49},
        {"map 3: both", 2, 3, {7, 6}, 118},
        {"map 3: both (STOP)", 2, 3, {2, 3}, 49},
        {"map 0 after 3: standard again", 2, 0, {7, 4}, 110},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const int keyBytes = r.model == 2 ? 24 : 16;
        bus.keymap = r.keymap;
        WheelDecoder wheel;
        QuelPacket quel(&wheel);
        quel.ResetAutoDetect();
        // Detection applies the custom map of the preferences.
        Feed(quel, Reply(0x90, Keys(keyBytes), 0x40), &errors);
        quel.Reset();
        Feed(quel, Reply(0x90, Keys(keyBytes), 0x40), &errors);
        quel.Reset();
        ASSERT_EQ(quel.Detecting(), 0);
        bus.Take();
        Feed(quel, Reply(0x90, Keys(keyBytes, {r.place}), 0x40), &errors);
        Feed(quel, Reply(0x90, Keys(keyBytes), 0x40), &errors);
        EXPECT_EQ(bus.Take(), (std::vector<BusEvent>{Press(r.key), Release(r.key)}));
    }
}

// A unit on the link in the role a test gives it.
class LinkRole : public RovazUriz {
public:
    LinkRole(bool slave, bool unsoloed) : unsoloed(unsoloed) { Role(true, slave, false); }
    bool IsUnsoloed() const override { return unsoloed; }
    void SendButton(unsigned char type, unsigned short key) override { buttons.push_back({type, key}); }
    void SendWheel(signed char movement, signed char average, unsigned long tick) override
    {
        wheels.push_back({movement, average, int(tick)});
    }
    bool unsoloed;
    std::vector<std::pair<int, int>> buttons;
    struct Wheel {
        int movement, average, tick;
    };
    std::vector<Wheel> wheels;
};

TEST_F(RemoteBusPacketTest, KeysOfALinkSlaveAreTranslatedAndASoloedMasterPassesThem)
{
    FPPacket fp;
    {
        LinkRole slave(true, false);
        struct Row {
            std::pair<int, int> place;
            unsigned queued;
        } const rows[] = {
            {{4, 3}, 174},  // STOP (FP) -> LINK ACCEPT
            {{4, 0}, 173},  // REWIND (FP) -> LINK NO
            {{5, 1}, 172},  // UP -> LINK YES
            {{5, 0}, 171},  // MENU/ESC (FP) -> LINK CANCEL
            {{1, 4}, 5},    // a track key as it is
            {{5, 3}, 0},    // MARK LOC -> 0
        };
        for (const Row &r : rows) {
            Feed(fp, Reply(0xC0, Keys(6, {r.place})), &errors);
            Feed(fp, Reply(0xC0, Keys(6)), &errors);
            EXPECT_EQ(bus.Take(), (std::vector<BusEvent>{Press(r.queued), Release(r.queued)})) << r.queued;
        }
        // UNDO on the remote unit arrives as key 0.
        WheelDecoder wheel;
        QuelPacket quel(&wheel);
        quel.ResetAutoDetect();
        Feed(quel, Reply(0x90, Keys(24), 0x40), &errors);
        bus.Take();
        Feed(quel, Reply(0x90, Keys(24, {{22, 2}}), 0x40), &errors);
        EXPECT_EQ(bus.Take(), (std::vector<BusEvent>{Press(0)}));
        EXPECT_TRUE(bus.Pressed().empty());
    }
    {
        LinkRole master(false, true);
        Feed(fp, Reply(0xC0, Keys(6, {{4, 2}})), &errors);
        Feed(fp, Reply(0xC0, Keys(6)), &errors);
        EXPECT_TRUE(bus.Take().empty());
        EXPECT_EQ(master.buttons, (std::vector<std::pair<int, int>>{{1, 55}, {2, 55}}));
    }
}

TEST_F(RemoteBusPacketTest, ALockedOutDeviceOnlyShowsTheLockOnAPress)
{
    FPPacket fp;
    fp.IsLockedOut(1);
    Feed(fp, Reply(0xC0, Keys(6, {{4, 2}})), &errors);
    Feed(fp, Reply(0xC0, Keys(6)), &errors);
    EXPECT_TRUE(bus.Take().empty());
    EXPECT_EQ(bus.Pressed(), (std::vector<int>{598}));
    fp.IsLockedOut(0);
    Feed(fp, Reply(0xC0, Keys(6, {{4, 2}})), &errors);
    EXPECT_EQ(bus.Take(), (std::vector<BusEvent>{Press(55)}));
}

}  // namespace
