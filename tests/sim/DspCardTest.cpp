// The simulated DSP card's own checks: framing of downloads and command
// blocks, the boot order, one reply per command, and the unit keys of the
// cards.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/Status.h"
#include "platform/UnitConfig.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/Unit.h"
#include "support/TempHome.h"

namespace {

// Hands Control the block in place, so an answer is read back from the same vector. The length
// goes along separately and is not checked against the vector's size: some calls pass 4 for a
// block of one word, and others pass a wrong length on purpose.
int32_t Call(sim::DspCard &card, uint32_t request, std::vector<uint32_t> &block, size_t length)
{
    return card.Control(request, block.data(), length);
}

}  // namespace

TEST(DspCard, BootChecksFramingAndOrder)
{
    sim::DspCard card(sim::CardDevice::Plus, 1, {});
    // Word 0 counts the code words, word 1 is the load address and the code follows: 3 code words
    // plus 2 header words give the length 5. A count of 4 with the same length is refused.
    std::vector<uint32_t> code = {3, 0, 1, 2, 3};
    std::vector<uint32_t> one = {0};
    // Each step holds its own copy of its block, so what the card writes into one cannot change a
    // later one.
    struct Step {
        const char *name;
        uint32_t request;
        std::vector<uint32_t> block;
        size_t length;
        int32_t result;
    } steps[] = {
        {"download before the bootstrap", 102, code, 5, B_BAD_VALUE},
        {"run before the bootstrap", 103, one, 4, B_BAD_VALUE},
        {"bootstrap", 101, {1}, 4, B_OK},
        {"run with nothing loaded", 103, one, 4, B_BAD_VALUE},
        {"count says more than the length", 102, {4, 0, 1, 2, 3}, 5, B_BAD_VALUE},
        {"load address not 0", 102, {3, 1, 1, 2, 3}, 5, B_BAD_VALUE},
        {"length below the header", 102, {0}, 1, B_BAD_VALUE},
        {"download", 102, code, 5, B_OK},
        {"configuration run", 103, one, 4, B_OK},
        {"firmware run before its download", 103, {0, 0, 0, 0, 0, 0, 0}, 7, B_BAD_VALUE},
        {"firmware download", 102, code, 5, B_OK},
        {"firmware run", 103, {0, 0, 0, 0, 0, 0, 0}, 7, B_OK},
    };
    // One card goes through all the steps, so their order is part of the test: the same
    // configuration run is refused until a download has succeeded, and the firmware run needs a
    // second download of its own.
    for (Step &s : steps)
        EXPECT_EQ(Call(card, s.request, s.block, s.length), s.result) << s.name;
    EXPECT_TRUE(card.FirmwareStarted());
    // Two downloads of 3 words each succeeded, yet the count is 3 and not 6: it does not add up
    // over downloads.
    EXPECT_EQ(card.CodeWordsLoaded(), 3u);
}

TEST(DspCard, ConfigurationAnswersPlusAndAudioOnlyReportsBuffers)
{
    for (auto kind : {sim::CardDevice::Classic, sim::CardDevice::Plus, sim::CardDevice::AudioOnly}) {
        sim::DspCard card(kind, 1, {});
        std::vector<uint32_t> boot = {1}, code = {1, 0, 9}, run = {0}, start = {1, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(Call(card, 101, boot, 4), B_OK);
        ASSERT_EQ(Call(card, 102, code, 3), B_OK);
        ASSERT_EQ(Call(card, 103, run, 4), B_OK);
        // The answer replaces the 0 sent in word 0: Classic leaves 0 there, the other two kinds
        // give 1.
        EXPECT_EQ(run[0], kind == sim::CardDevice::Classic ? 0u : 1u);
        // The configuration run uses up the first download, so the code goes down again before the
        // firmware run.
        ASSERT_EQ(Call(card, 102, code, 3), B_OK);
        ASSERT_EQ(Call(card, 103, start, 7), B_OK);
        EXPECT_NE(start[2], 0u);  // the audio buffer's size
    }
}

TEST(DspCard, CommandsNeedFirmwareAndAnswerOnce)
{
    sim::DspCard card(sim::CardDevice::Classic, 1, {});
    std::vector<uint32_t> get = {3, 0, 7}, reply = {0};
    EXPECT_NE(Call(card, 110, get, 3), B_OK);  // nothing runs on the card yet
    // Puts the card into the state of running firmware without the boot steps, so that request 110
    // is taken from here on.
    card.SetRunningFirmware(0x100);
    EXPECT_EQ(Call(card, 110, get, 2), B_BAD_VALUE);    // length is not word 0
    // The two refused commands above left no reply behind.
    EXPECT_EQ(Call(card, 111, reply, 1), B_TIMED_OUT);  // no command in flight
    ASSERT_EQ(Call(card, 110, get, 3), B_OK);
    EXPECT_EQ(Call(card, 111, reply, 1), B_OK);
    EXPECT_EQ(reply[0], 1u);
    EXPECT_EQ(Call(card, 111, reply, 1), B_TIMED_OUT);  // one reply per command
    // A chip image block whose count does not match its length is a
    // programming error.
    std::vector<uint32_t> image = {5, 35, 4, 0x100, 0x200};
    // Word 0 matches the length 5, so the call itself succeeds. The wrong count is inside the
    // command, 4 in word 2 with two words after it, and shows only in the reply, which is not 0,
    // and in the programming count, which stays 0.
    ASSERT_EQ(Call(card, 110, image, 5), B_OK);
    ASSERT_EQ(Call(card, 111, reply, 1), B_OK);
    EXPECT_NE(reply[0], 0u);
    EXPECT_EQ(card.ChipProgrammings(), 0);
}

TEST(DspCard, UnitKeysConfigureTheCards)
{
    morva::test::ScopedUnitHome home;
    // A case with 0 devices holds a key value that is refused: no card is built and at least one
    // line is logged.
    struct Case {
        const char *config;
        int devices;
        uint32_t firmware;
    } cases[] = {
        {"card_kind = plus\ncard_count = 2\n", 2, 0x101},
        {"card_kind = classic\ncard_count = 1\ncard_firmware = load\ncard_sample_rate = 44100\n", 1, 0},
        {"card_kind = ao\ncard_count = 1\ncard_firmware = maybe\n", 0, 0},
        {"card_kind = ao\ncard_count = 1\ncard_sample_rate = 5\n", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config);
        platform::MakeFolders(platform::UnitRoot());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // Build reads it, and opening it anew drops the previous case's keys. With the sync card
        // and disks set to 0, Build's result is the number of DSP cards.
        std::ofstream(platform::UnitConfigPath()) << c.config << "sync_card = 0\ndisk_count = 0\n";
        std::vector<std::string> log;
        EXPECT_EQ(sim::Unit::Build([&](const std::string &l) { log.push_back(l); }), c.devices);
        if (c.devices) {
            auto card =
                std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
            ASSERT_TRUE(card);
            std::vector<uint32_t> word = {0};
            // Request 105 answers in word 0: 0x101 for the plus case, 0 for the one with
            // card_firmware = load.
            EXPECT_EQ(card->Control(105, word.data(), 4), B_OK);
            EXPECT_EQ(word[0], c.firmware);
        } else {
            EXPECT_FALSE(log.empty());
        }
        // The logger holds a reference to this round's log, so the unit goes before the log does.
        sim::Unit::Remove();
    }
}

// The chip log key names the registers whose writes are logged, each with
// the card and the register's new value; other registers, and a unit
// without the key, log nothing; a key the reader cannot take leaves the
// cards out with a line.
TEST(DspCard, TheChipLogShowsTheWritesOfTheNamedRegisters)
{
    morva::test::ScopedUnitHome home;
    struct Case {
        const char *key;
        std::vector<std::string> lines;
    } cases[] = {
        {"card_chip_log = 48-49\n", {"chip 1: register 48 = 0x30", "chip 1: register 49 = 0x05"}},
        {"card_chip_log = 49\n", {"chip 1: register 49 = 0x05"}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        platform::MakeFolders(platform::UnitRoot());
        std::ofstream(platform::UnitConfigPath())
            << "card_kind = classic\ncard_count = 1\nsync_card = 0\ndisk_count = 0\n"
            << c.key;
        std::vector<std::string> log;
        ASSERT_EQ(sim::Unit::Build([&](const std::string &l) { log.push_back(l); }), 1);
        auto card =
            std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
        ASSERT_TRUE(card);
        card->SetRunningFirmware(0x100);
        // Drops whatever Build logged, so that only lines from the register writes are compared.
        log.clear();
        std::vector<uint32_t> reply = {0};
        // Registers 47 and 50 lie just outside the range 48-49, which shows that both its ends are
        // included and nothing beyond them.
        for (auto [reg, value] : {std::pair<uint32_t, uint32_t>{47, 0x11}, {48, 0x30}, {49, 0x05}, {50, 0x22}}) {
            // The register, with bit 7 set, sits above the value: register 48 with 0x30 gives 0xB0
            // << 16 | 0x30 << 8, which is 0xB03000.
            std::vector<uint32_t> write = {3, 34, (0x80u | reg) << 16 | value << 8};
            ASSERT_EQ(Call(*card, 110, write, 3), B_OK);
            ASSERT_EQ(Call(*card, 111, reply, 1), B_OK);
        }
        EXPECT_EQ(log, c.lines);
        sim::Unit::Remove();
    }
    // A range that runs backwards, the number 128 and a word in place of a number are each
    // refused. The folders made in the loop above are still used here.
    for (const char *bad : {"card_chip_log = 50-48\n", "card_chip_log = 128\n", "card_chip_log = all\n"}) {
        SCOPED_TRACE(bad);
        std::ofstream(platform::UnitConfigPath()) << "card_kind = classic\ncard_count = 1\nsync_card = 0\n"
                                                  << "disk_count = 0\n"
                                                  << bad;
        std::vector<std::string> log;
        EXPECT_EQ(sim::Unit::Build([&](const std::string &l) { log.push_back(l); }), 0);
        // Must stop the test on an empty log, since back() below needs a line.
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.back().find("card_chip_log"), std::string::npos) << log.back();
        sim::Unit::Remove();
    }
}
