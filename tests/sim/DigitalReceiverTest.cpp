// The chip's digital input receivers: what status registers 0, 2 and 3 show
// under each status select, the readiness countdown after a restart, and
// the unit.conf keys that describe the inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "sim/DeviceTable.h"
#include "sim/DigitalReceiver.h"
#include "sim/DspCard.h"
#include "sim/Unit.h"
#include "support/TempHome.h"

namespace {

// byte3 is made one more than byte0, so a test can tell which of the two bytes a read returned:
// Source(0x41, ...) carries 0x41 and 0x42.
sim::AESChannelStatus Source(uint8_t byte0, uint8_t error, int readyAfter)
{
    sim::AESChannelStatus s;
    s.byte0 = byte0;
    s.byte3 = uint8_t(byte0 + 1);
    s.error = error;
    s.readyAfter = readyAfter;
    return s;
}

// Writes the status select as the chip driver does (bits 4-7 of register 32).
void Select(sim::DigitalReceiver &r, int select) { r.ControlWritten(32, 0, uint8_t(select << 4)); }

// Bit 3 of register 7 goes up, then down again. The calls pass the old value before the new one,
// because the receiver looks for the rising edge; the second write leaves the bit low, so that a
// later Restart has an edge again.
void Restart(sim::DigitalReceiver &r)
{
    r.ControlWritten(7, 0x04, 0x0C);
    r.ControlWritten(7, 0x0C, 0x04);
}

}  // namespace

TEST(DigitalReceiver, TheStatusSelectDecidesWhatRegisterZeroShows)
{
    sim::DigitalInputs in;
    in.tdifRate = 44100;
    in.tdifLocked = false;
    sim::DigitalReceiver r(in);
    r.SetAES(5, Source(0x41, 3, 0));
    r.SetAES(sim::DigitalReceiver::kTwoChannelInput, Source(0x81, 0, 0));
    uint8_t byte = 0;

    // A pair selection: the pair, then the latch select of its parity.
    for (int select : {4, 5, 15})
        Select(r, select);
    // The error given for input 5 shows in the low bits of register 0.
    EXPECT_EQ(r.Register0(), 0x03);
    ASSERT_TRUE(r.ChannelStatus(2, &byte));
    EXPECT_EQ(byte, 0x41);
    ASSERT_TRUE(r.ChannelStatus(3, &byte));
    EXPECT_EQ(byte, 0x42);

    Select(r, 12);  // the two-channel input
    EXPECT_EQ(r.Register0(), 0x00);
    ASSERT_TRUE(r.ChannelStatus(2, &byte));
    EXPECT_EQ(byte, 0x81);

    Select(r, 4);  // a TDIF track group's select: the TDIF input
    // Select 4 alone shows the TDIF input, though the same select opened the AES pair sequence
    // above: what counts is the selects that follow it.
    EXPECT_EQ(r.Register0(), 0x05);
    EXPECT_FALSE(r.ChannelStatus(2, &byte));
    // A change of the input shows at the next read, without a new select. The 0x03 now describes
    // the TDIF input, not the AES error 3 seen above, so the value means nothing without the
    // select.
    r.SetTDIF(0, true);
    EXPECT_EQ(r.Register0(), 0x03);
}

TEST(DigitalReceiver, ARestartIsNotReadyForItsPollsAndCountsAsARead)
{
    sim::DigitalReceiver r;
    // Index -1 also reaches the two-channel input that select 12 shows. Input 1 is set after it,
    // to a source that never gets ready.
    r.SetAES(-1, Source(0x85, 0, 2));
    r.SetAES(1, Source(0x85, 0, -1));
    Select(r, 12);
    EXPECT_EQ(r.Register0() & 0x20, 0) << "ready before any restart";
    Restart(r);
    EXPECT_EQ(r.ReadStarts(), 1);
    // Register0 only looks, while Register0Read counts as a poll. With readyAfter 2, bit 0x20 is
    // set before the first and second polls and clear after them.
    for (int poll = 0; poll < 2; ++poll) {
        EXPECT_EQ(r.Register0() & 0x20, 0x20) << poll;
        r.Register0Read();
    }
    EXPECT_EQ(r.Register0() & 0x20, 0);
    r.ControlWritten(7, 0x04, 0x04);  // no rising edge of bit 3: no restart
    EXPECT_EQ(r.ReadStarts(), 1);

    for (int select : {0, 1, 15})
        Select(r, select);
    Restart(r);
    for (int poll = 0; poll < 50; ++poll)
        r.Register0Read();
    EXPECT_EQ(r.Register0() & 0x20, 0x20) << "never ready";
    // The count runs on over restarts: 2 polls of the first source and 50 of the second.
    EXPECT_EQ(r.StatusPolls(), 52);
    Select(r, 2);  // outside the AES view reads are not polls
    r.Register0Read();
    EXPECT_EQ(r.StatusPolls(), 52);
}

// TearDown runs before the members are destroyed, so the unit is removed while its home folder and
// the log that Build's callback writes to still exist.
class DigitalInputsConfig : public ::testing::Test {
protected:
    void TearDown() override { sim::Unit::Remove(); }
    // The keys follow a fixed one-card setup. The stream is a temporary, closed at the end of its
    // statement, so the file is complete before Unit::Build reads it. The log is cleared to hold
    // this build's lines only.
    int Build(const std::string &keys)
    {
        platform::MakeFolders(platform::UnitRoot());
        std::ofstream(platform::UnitConfigPath()) << "card_kind = classic\ncard_count = 1\nsync_card = 0\n"
                                                  << "disk_count = 0\n"
                                                  << keys;
        log.clear();
        return sim::Unit::Build([this](const std::string &line) { log.push_back(line); });
    }
    // Null when no card was built at this path or the device there is of another type.
    std::shared_ptr<sim::DspCard> Card()
    {
        return std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
    }
    bool Logged(const std::string &part) const
    {
        return std::any_of(log.begin(), log.end(), [&](auto &l) { return l.find(part) != std::string::npos; });
    }

    morva::test::ScopedUnitHome home;
    std::vector<std::string> log;
};

TEST_F(DigitalInputsConfig, KeysGiveEveryAESSourceItsChannelStatus)
{
    // In the professional format the rate is in the top two bits of byte 0: 0x5D is 0x01, emphasis
    // 0x1C and rate 0x40. The consumer format gives the rate in byte 3 instead, so 32000 shows
    // there as 0x03.
    struct Row {
        const char *keys;
        uint8_t byte0, byte3;
    } rows[] = {
        {"", 0x85, 0x00},
        {"card_aes_in_rate = 44100\ncard_aes_in_emphasis = j17\n", 0x5D, 0x00},
        {"card_aes_in_rate = 32000\ncard_aes_in_emphasis = 50/15\n", 0xCD, 0x00},
        {"card_aes_in_rate = none\ncard_aes_in_emphasis = unknown\n", 0x01, 0x00},
        {"card_aes_in_format = consumer\n", 0x00, 0x02},
        {"card_aes_in_format = consumer\ncard_aes_in_rate = 44100\ncard_aes_in_emphasis = 50/15\n", 0x08, 0x00},
        {"card_aes_in_format = consumer\ncard_aes_in_rate = 32000\ncard_aes_in_emphasis = unknown\n", 0x28, 0x03},
    };
    for (const Row &r : rows) {
        ASSERT_EQ(Build(r.keys), 1) << r.keys;
        for (int source : {0, 11, 12}) {
            sim::AESChannelStatus s = Card()->AESStatus(source);
            EXPECT_EQ(s.byte0, r.byte0) << r.keys << source;
            EXPECT_EQ(s.byte3, r.byte3) << r.keys << source;
        }
        sim::Unit::Remove();
    }
    // Both values are the last ones accepted; the next test has 8 and -2 refused.
    ASSERT_EQ(Build("card_aes_in_error = 7\ncard_aes_in_ready_polls = -1\n"), 1);
    EXPECT_EQ(Card()->AESStatus(3).error, 7);
    EXPECT_EQ(Card()->AESStatus(3).readyAfter, -1);
}

TEST_F(DigitalInputsConfig, AnUnknownValueLeavesTheCardsOutWithALogLine)
{
    // The j17 emphasis is valid in the professional format, as tested above, and is refused only
    // together with the consumer format.
    const char *bad[] = {
        "card_aes_in_format = spdif\n",
        "card_aes_in_rate = 96000\n",
        "card_aes_in_format = consumer\ncard_aes_in_emphasis = j17\n",
        "card_aes_in_error = 8\n",
        "card_aes_in_ready_polls = -2\n",
        "card_tdif_in_rate = 11025\n",
        "card_tdif_in_locked = yes\n",
    };
    for (const char *keys : bad) {
        EXPECT_EQ(Build(keys), 0) << keys;
        EXPECT_TRUE(Logged("unit.conf: card_")) << keys;
        EXPECT_FALSE(Card()) << keys;
        sim::Unit::Remove();
    }
}
