// The interface chip driver: register access and shadows against a counting
// card driver, and initialisation, board probe, PLL status and clocking
// against the simulated cards' chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/Unit.h"
#include "support/ChipUnit.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

using Writes = std::vector<std::pair<int, uint8_t>>;

// A card driver that records each chip call and answers reads from a script.
class CountingDriver : public Tovel {
public:
    explicit CountingDriver(int cards)
    {
        tovelCount = cards;
        cardCount = cards;
    }
    ~CountingDriver() override
    {
        tovelCount = 0;
        cardCount = 1;
    }
    err::Code ReadOlfin(int reg, int *value, int card, int) override
    {
        reads.emplace_back(reg, card);
        if (!script.empty()) {
            *value = script.front();
            script.pop_front();
        }
        return err::NoError;
    }
    err::Code WriteOlfin(int reg, int value, int card) override
    {
        writes.push_back({reg, value, card});
        return card == refusing ? err::CommandTimedOut : err::NoError;
    }
    int refusing = -2;  // the card argument whose writes time out
    struct Call {
        int reg, value, card;
    };
    std::vector<Call> writes;
    std::vector<std::pair<int, int>> reads;
    std::deque<int> script;
};

class ChipWithoutCards : public Olfin {
public:
    ChipWithoutCards() = default;
};

}  // namespace

TEST(OlfinRegisters, WriteStoresEveryShadowInOneCallSetWritesEachCard)
{
    CountingDriver driver(2);
    ChipWithoutCards chip;
    EXPECT_EQ(chip.Write(12, 0x5A, -1), err::NoError);
    ASSERT_EQ(driver.writes.size(), 1u);
    EXPECT_EQ(driver.writes[0].card, -1);
    EXPECT_EQ(chip.Shadow(12, 0), 0x5A);
    EXPECT_EQ(chip.Shadow(12, 1), 0x5A);

    EXPECT_EQ(chip.Write(12, 0x01, 1), err::NoError);
    driver.writes.clear();
    EXPECT_EQ(chip.Set(12, 0x80, -1), err::NoError);
    ASSERT_EQ(driver.writes.size(), 2u);
    EXPECT_EQ(driver.writes[0].card, 0);
    EXPECT_EQ(driver.writes[0].value, 0xDA);
    EXPECT_EQ(driver.writes[1].card, 1);
    EXPECT_EQ(driver.writes[1].value, 0x81);
    EXPECT_EQ(chip.Clear(12, 0x80, 1), err::NoError);
    EXPECT_EQ(chip.MaskedSet(12, 0x0F, 0x03, 0), err::NoError);
    EXPECT_EQ(chip.Shadow(12, 0), 0xD3);
    EXPECT_EQ(chip.Shadow(12, 1), 0x01);
    // A read never touches the shadow.
    driver.script = {0x77};
    int value = 0;
    EXPECT_EQ(chip.Read(12, &value, 0), err::NoError);
    EXPECT_EQ(value, 0x77);
    EXPECT_EQ(chip.Shadow(12, 0), 0xD3);
}

// A card that does not answer a write: the status reaches the caller even
// when another card answers after it, and the driver's own sequences go on
// and report the first refusal.
TEST(OlfinRegisters, ARefusedWriteIsReported)
{
    CountingDriver driver(2);
    ChipWithoutCards chip;
    driver.refusing = 0;
    EXPECT_EQ(chip.MaskedSet(12, 0x0F, 0x05, -1), err::CommandTimedOut);
    EXPECT_EQ(driver.writes.size(), 2u);  // card 1 is still written
    EXPECT_EQ(chip.Shadow(12, 0), 0x05);
    EXPECT_EQ(chip.Shadow(12, 1), 0x05);
    EXPECT_EQ(chip.Write(12, 0x01, 1), err::NoError);

    driver.refusing = -1;  // every broadcast write
    morva::test::LogCapture log;
    EXPECT_EQ(chip.Initialize(0), err::NoError);  // no sync card to refuse
    EXPECT_EQ(chip.RegisterFailure(), err::CommandTimedOut);
    EXPECT_EQ(log.Count("OLFIN: register command refused (47)\n"), 1);
    EXPECT_EQ(chip.Shadow(27, 0), 0xB7) << "the sequence went on";
    EXPECT_EQ(chip.Shadow(13, 1), 0x00);
    EXPECT_EQ(chip.Shadow(7, 0), 0x04);

    driver.refusing = -2;
    EXPECT_EQ(chip.Initialize(0), err::NoError);
    EXPECT_EQ(chip.RegisterFailure(), err::NoError);
}

TEST(OlfinRegisters, NoCardTouchesNoShadow)
{
    CountingDriver driver(0);
    ChipWithoutCards chip;
    EXPECT_EQ(chip.Write(3, 9, -1), err::NoError);
    EXPECT_EQ(chip.Set(3, 1, -1), err::NoError);
    EXPECT_EQ(chip.Shadow(3, 0), 0);
    EXPECT_EQ(driver.writes.size(), 1u);  // the broadcast itself goes to the driver
}

TEST(OlfinRegisters, InterruptSource)
{
    CountingDriver driver(1);
    ChipWithoutCards chip;
    chip.SetNMISource(5, 0);
    EXPECT_EQ(chip.Shadow(5, 0), 5);
    ASSERT_EQ(driver.writes.size(), 2u);
    EXPECT_EQ(driver.writes[0].value, 1);  // the choice first, then the enable
    EXPECT_EQ(driver.writes[1].value, 5);
    driver.writes.clear();
    chip.SetNMISource(5, 0);
    EXPECT_TRUE(driver.writes.empty());
    chip.SetNMISource(0, 0);
    ASSERT_EQ(driver.writes.size(), 1u);
    EXPECT_EQ(driver.writes[0].value, 1);  // only the enable cleared
    EXPECT_EQ(chip.GetNMISource(-1), 1);

    driver.writes.clear();
    chip.SelectNMISource(Olfin::SourceVideo);
    EXPECT_EQ(chip.GetNMISource(0), Olfin::NMIVideo);
    chip.SelectChaseNMI();
    EXPECT_EQ(chip.GetNMISource(0), Olfin::NMIDefault);
    chip.SelectNMISource(Olfin::SourceLink);
    EXPECT_EQ(chip.GetNMISource(0), Olfin::NMILinkReset);
}

TEST(OlfinRegisters, UnknownBoardTypeWritesNothing)
{
    CountingDriver driver(1);
    ChipWithoutCards chip;
    morva::test::LogCapture log;
    chip.EnableCardID(Olfin::CardType(12), 0);
    EXPECT_TRUE(driver.writes.empty());
    EXPECT_EQ(log.Count("Olfin::EnableCardID() - Unrecognized card type! 0c\n"), 1);
    chip.EnableCardID(Olfin::AESBoard, 0);
    ASSERT_EQ(driver.writes.size(), 1u);
    EXPECT_EQ(driver.writes[0].reg, 32);
    EXPECT_EQ(driver.writes[0].value, 0x80);
}

TEST(OlfinStatus, LockAndDropout)
{
    CountingDriver driver(1);
    ChipWithoutCards chip;
    // Five clean reads lock; a sixth keeps it.
    driver.script = {0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0};
    std::vector<int> locked;
    for (int i = 0; i < 8; ++i)
        locked.push_back(chip.PLLIsLocked());
    EXPECT_EQ(locked, (std::vector<int>{0, 0, 0, 0, 1, 1, 0, 0}));
    // A glitch counts as an unlocked read.
    for (int i = 0; i < 4; ++i)
        chip.PLLIsLocked();
    EXPECT_EQ(chip.PLLIsLocked(), 1);
    chip.PLLGlitched();
    driver.script = {0};
    EXPECT_EQ(chip.PLLIsLocked(), 0);

    // The dropout average starts at 1000: a clean read halves it to 500.
    ChipWithoutCards fresh;
    driver.script = {0};
    EXPECT_EQ(fresh.PLLReferenceDropout(), 0);
    // From 0 it takes two dropout reads (500, then 750).
    driver.script.assign(10, 0);
    for (int i = 0; i < 10; ++i)
        fresh.PLLReferenceDropout();
    driver.script = {0x80, 0x80};
    EXPECT_EQ(fresh.PLLReferenceDropout(), 0);
    EXPECT_EQ(fresh.PLLReferenceDropout(), 1);
}

TEST(OlfinStatus, WatchdogStateIsLoggedOnChange)
{
    CountingDriver driver(1);
    ChipWithoutCards chip;
    morva::test::LogCapture log;
    driver.script = {2, 2, 1};
    EXPECT_EQ(chip.IsWatchdogActive(), 2);
    EXPECT_EQ(chip.IsWatchdogActive(), 2);
    EXPECT_EQ(chip.IsWatchdogActive(), 1);
    EXPECT_EQ(log.Count("BIG DOG!"), 1);
    EXPECT_EQ(log.Count("little dog!"), 1);
}

namespace {

// A running simulated unit with the chip brought up on it.
class OlfinSimTest : public ::testing::Test {
protected:
    void TearDown() override { Reset(); }
    void Reset() { morva::test::RemoveChipUnit(); }
    // `audioOnly`: the driver is the audio-only kind, which reaches the
    // chip through its register items.
    void Bring(const std::string &config, int ada = 0, int audioOnly = 0)
    {
        ASSERT_NO_FATAL_FAILURE(morva::test::BringChipUnit(config + "sync_card = 0\ndisk_count = 0\n", audioOnly, ada));
    }
    std::shared_ptr<sim::DspCard> Card(int unit)
    {
        return std::dynamic_pointer_cast<sim::DspCard>(
            sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/" + std::to_string(unit)));
    }
    static int Find(const Writes &w, int reg, size_t from = 0)
    {
        for (size_t i = from; i < w.size(); ++i)
            if (w[i].first == reg)
                return int(i);
        return -1;
    }

    morva::test::ScopedUnitHome home;
};

// The fixed steps of the initialisation on every card, before the clock.
const Writes kStartWrites = {
    {7, 0x00},  {27, 0xB7}, {28, 0xAB}, {29, 0x9F}, {30, 0xB5}, {31, 0x23}, {10, 0x02},
    {10, 0x00}, {45, 0x00}, {43, 0x00}, {0, 0x00},  {1, 0x00},  {2, 0x40},  {3, 0x10},
};
const Writes kRegisterWrites = {
    {4, 0x00},  {5, 0x00},  {6, 0x00},  {8, 0x2F},  {9, 0x00},  {10, 0x00}, {24, 0x00}, {25, 0x00},
    {26, 0x00}, {14, 0x80}, {11, 0x00}, {15, 0x00}, {33, 0x00}, {34, 0x00}, {35, 0x00}, {36, 0x00},
    {37, 0x00}, {38, 0x00}, {19, 0x00}, {18, 0x00}, {17, 0x00}, {16, 0x00},
};

bool Contains(const Writes &log, const Writes &run, size_t *at)
{
    auto it = std::search(log.begin(), log.end(), run.begin(), run.end());
    *at = size_t(it - log.begin());
    return it != log.end();
}

}  // namespace

TEST_F(OlfinSimTest, InitialisationSequenceOnOneCard)
{
    struct Case {
        const char *config;
        int audioOnly;
    } cases[] = {
        {"card_kind = classic\ncard_count = 1\n", 0},
        {"card_kind = ao\ncard_count = 1\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config);
        Bring(c.config, 0, c.audioOnly);
        Writes w = Card(1)->ChipWrites();
        // A Plus card (the audio-only card is one) first sets registers 80
        // and 81; the default watchdog on card 0 follows the clock
        // registers.
        Writes start = kStartWrites;
        if (c.audioOnly)
            start.insert(start.begin(), {{80, 0x61}, {81, 0x00}});
        start.push_back({0, 0x00});
        start.push_back({1, 0x03});
        ASSERT_GE(w.size(), start.size());
        EXPECT_EQ(Writes(w.begin(), w.begin() + long(start.size())), start);
        size_t at = 0;
        ASSERT_TRUE(Contains(w, kRegisterWrites, &at));
        EXPECT_EQ(at, start.size());
        // The internal clock at 48 kHz: the PLL dividers, then the end of
        // the sequence.
        size_t end = 0;
        ASSERT_TRUE(Contains(w, {{13, 0x00}, {7, 0x04}}, &end));
        int dividers = Find(w, 20, at + kRegisterWrites.size());
        ASSERT_GE(dividers, 0);
        EXPECT_LT(size_t(dividers), end);
        // No card-1 steps on one card: the interrupt source is never the
        // link.
        for (auto &[reg, value] : w)
            EXPECT_FALSE(reg == 5 && value == 4);
        EXPECT_NEAR(Card(1)->PLLSampleRate(), 48000, 48000 * 1e-4);
        EXPECT_EQ(theOlfin->PLLSourceCode(), 0);
        EXPECT_EQ(theOlfin->HardwareVersion(), 1);
        if (c.audioOnly) {
            // Every chip register went through command 36, none through
            // the classic chip commands.
            int classic = 0;
            for (auto &b : Card(1)->Commands())
                classic += (b[1] & 0xFFFF) == 33 || (b[1] & 0xFFFF) == 34;
            EXPECT_EQ(classic, 0);
        }
        Reset();
    }
}

TEST_F(OlfinSimTest, TwoCardsRunTheSecondCardStepsAndTheSyncReset)
{
    Bring("card_kind = classic\ncard_count = 2\n", 1);
    Writes w0 = Card(1)->ChipWrites(), w1 = Card(2)->ChipWrites();
    EXPECT_EQ(w0[1], (std::pair<int, uint8_t>{27, 0xA7}));  // the ADA interface
    size_t at = 0;
    // Card 1: register 1 = 2, the link reset as interrupt source, the slave
    // line up and down again.
    EXPECT_TRUE(Contains(w1, {{1, 0x02}, {5, 0x00}, {5, 0x04}, {6, 0x02}}, &at));
    EXPECT_TRUE(Contains(w1, {{6, 0x00}, {13, 0x00}, {7, 0x04}}, &at));
    // Card 0: the link master line, the reset pulse and the source restored.
    EXPECT_TRUE(Contains(w0, {{6, 0x01}, {5, 0x00}, {5, 0x04}, {7, 0x10}, {7, 0x00}, {5, 0x00}}, &at));
}

TEST_F(OlfinSimTest, ProbeReadsTheConfiguredBoards)
{
    struct Case {
        std::string config;
        int aes, tdif, adat, analogBits;
        unsigned long analogRate;
        int is96;
        const char *analogName;
        int syncIO = 1;  // the sync I/O board, with the sync processor and the biphase input
    } cases[] = {
        {"card_kind = classic\ncard_count = 1\n", 0, 0, 0, 24, 96000, 1, "Trevant"},
        {"card_kind = classic\ncard_count = 1\ncard_analog = u-trevant\ncard_aes = 24\ncard_tdif = 8\ncard_adat = 24\n",
         24, 8, 24, 24, 192000, 1, "U-Trevant"},
        {"card_kind = classic\ncard_count = 2\ncard_aes = 24\ncard_tdif = 24\ncard_adat = 24\n", 48, 48, 48, 24, 96000,
         1, "Trevant"},
        {"card_kind = classic\ncard_count = 1\ncard_analog = none\ncard_aes = 8\n", 8, 0, 0, 0, 48000, 1, "None"},
        // Without the board and without a sync card no sync processor is
        // found at all.
        {"card_kind = classic\ncard_count = 1\ncard_sync_io = 0\n", 0, 0, 0, 24, 96000, 1, "Trevant", 0},
        {"card_kind = classic\ncard_count = 2\ncard_sync_io = 0\n", 0, 0, 0, 24, 96000, 1, "Trevant", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config);
        morva::test::LogCapture log;
        Bring(c.config);
        EXPECT_EQ(theOlfin->aesChannels, c.aes);
        EXPECT_EQ(theOlfin->tdifChannels, c.tdif);
        EXPECT_EQ(theOlfin->adatChannels, c.adat);
        EXPECT_EQ(theOlfin->analogBits, c.analogBits);
        EXPECT_EQ(theOlfin->InstalledMaxSampleRateAnalogIn(), c.analogRate);
        EXPECT_EQ(theOlfin->Is96kHzCapable(), c.is96);
        EXPECT_EQ(theOlfin->syncIOBoard, c.syncIO);
        EXPECT_EQ(theOlfin->syncProcessorKind, c.syncIO);
        EXPECT_EQ(theOlfin->biphaseInput, c.syncIO);
        EXPECT_EQ(log.Count("  AES  : " + std::to_string(c.aes) + " channels\n"), 1);
        EXPECT_EQ(log.Count(std::string("   1. Card ID = ") + c.analogName + "\n"), 1);
        EXPECT_EQ(log.Count("  Sync I/O : Installed\n"), c.syncIO);
        EXPECT_EQ(log.Count(std::string("  SyncProc : ") + (c.syncIO ? "Installed (I)" : "Not Installed") + "\n"), 1);
        EXPECT_EQ(log.Count("OLFIN (ver01h): Installed Cards:\n"), 1);
        Reset();
    }
}

TEST_F(OlfinSimTest, InternalClockRunsTheCardAtTheRate)
{
    Bring("card_kind = classic\ncard_count = 1\n");
    morva::test::LogCapture log;
    size_t before = Card(1)->ChipWrites().size();
    EXPECT_EQ(theOlfin->SelectVCOFreq(44100, 1), err::NoError);
    EXPECT_NEAR(Card(1)->PLLSampleRate(), 44100, 44100 * 1e-4);
    // The same reference and source: only the frequency changes.
    EXPECT_EQ(log.Count("***Changing in freq"), 0);
    Writes w = Card(1)->ChipWrites();
    for (size_t i = before; i < w.size(); ++i)
        EXPECT_TRUE(w[i].first == 22 || w[i].first == 0 || (w[i].first >= 20 && w[i].first <= 23)) << w[i].first;
    // Varispeed reference 3255 is the internal 3255.2.
    EXPECT_EQ(theOlfin->SelectVariableWordClockSync(48000, 3255, -1), err::NoError);
    EXPECT_EQ(theOlfin->ReferenceFrequency(), 3255.2);
    EXPECT_EQ(theOlfin->LockSpeed(), 1);
    EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceWordClock);
}

TEST_F(OlfinSimTest, RangeSwitchOrdersConverterAndPLLWrites)
{
    Bring("card_kind = plus\ncard_count = 1\ncard_analog = u-trevant\n");
    auto card = Card(1);
    size_t before = card->ChipWrites().size();
    ASSERT_EQ(theOlfin->SelectVCOFreq(96000, 1), err::NoError);
    Writes all = card->ChipWrites();
    Writes up(all.begin() + long(before), all.end());
    auto last15 = [](const Writes &w) {
        int at = -1;
        for (size_t i = 0; i < w.size(); ++i)
            if (w[i].first == 15)
                at = int(i);
        return at;
    };
    int converters = last15(up), pll = Find(up, 20);
    ASSERT_GE(converters, 0);
    ASSERT_GE(pll, 0);
    EXPECT_LT(converters, pll);  // single to double: converters first
    EXPECT_NEAR(card->PLLSampleRate(), 96000, 96000 * 1e-4);

    before = card->ChipWrites().size();
    ASSERT_EQ(theOlfin->SelectVCOFreq(48000, 1), err::NoError);
    all = card->ChipWrites();
    Writes down(all.begin() + long(before), all.end());
    int pllDown = Find(down, 20);
    int convertersDown = last15(down);
    ASSERT_GE(pllDown, 0);
    EXPECT_GT(convertersDown, pllDown);  // double to single: converters after
    EXPECT_NEAR(card->PLLSampleRate(), 48000, 48000 * 1e-4);
}

TEST_F(OlfinSimTest, WatchdogSwitchesOnlyWhenCrossingItsThreshold)
{
    Bring("card_kind = classic\ncard_count = 1\n");
    morva::test::LogCapture log;
    for (unsigned long rate : {49000ul, 50500ul, 51000ul, 48000ul, 47000ul})
        EXPECT_EQ(theOlfin->SelectVCOFreq(rate, 1), err::NoError) << rate;
    EXPECT_EQ(log.Count("***Disable watchdog over 50 kHz\n"), 1);
    EXPECT_EQ(log.Count("***Set watchdog below 50 kHz\n"), 1);
    EXPECT_EQ(theOlfin->Shadow(0, 0) & 0xC0, 0);  // on again
}

TEST_F(OlfinSimTest, StandardCardRefusesWhatItsBoardsCannotRun)
{
    // Without the run-time option that allows 96 kHz on any machine.
    struct Option {
        Option() { MORVA_96kHz = 0; }
        ~Option() { MORVA_96kHz = 1; }
    } option;
    Bring("card_kind = classic\ncard_count = 1\ncard_analog = none\n");
    ASSERT_EQ(theOlfin->Is96kHzCapable(), 0);
    morva::test::LogCapture log;
    // Word clock at 96 kHz on a 48 kHz machine: multiplier 1.
    EXPECT_EQ(theOlfin->SelectWordClockSync(96000), err::CantExecuteCommand);
    EXPECT_EQ(log.Count("Olfin::SelectWordClockSync 96k analogue not available\n"), 1);
    EXPECT_EQ(theOlfin->WordClockMultiplier(), 1);

    // 96 kHz on the internal clock: refused, nothing written.
    EXPECT_EQ(theOlfin->SelectVCOFreq(48000, 1), err::NoError);
    int refusals = log.Count("OLFIN: Can't configure for 2x mode!\n");
    unsigned int out = 7;
    theOlfin->SetSampleRateRange(96000, &out);
    EXPECT_EQ(out, 0u);
    size_t before = Card(1)->ChipWrites().size();
    EXPECT_EQ(theOlfin->SelectVCOFreq(48000, 1), err::CantExecuteCommand);
    EXPECT_EQ(log.Count("OLFIN: Can't configure for 2x mode!\n"), refusals + 1);
    EXPECT_EQ(Card(1)->ChipWrites().size(), before);
}

TEST_F(OlfinSimTest, BadRequestsSelectNothing)
{
    Bring("card_kind = classic\ncard_count = 1\n");
    morva::test::LogCapture log;
    int dividers[4];
    for (int r = 0; r < 4; ++r)
        dividers[r] = theOlfin->Shadow(20 + r, 0);
    EXPECT_EQ(theOlfin->SelectVideoVSync(48000, 3), err::BadValue);
    EXPECT_EQ(log.Count("OLFIN: Illegal video frame-rate requested\n"), 1);
    EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceInternal);
    // Below the slowest VCO rate: refused, the dividers stay.
    EXPECT_EQ(theOlfin->SelectVCOFreq(20000, 1), err::BadValue);
    EXPECT_EQ(log.Count("OLFIN: SetFreq() freq too slow ( 20000 )\n"), 1);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(theOlfin->Shadow(20 + r, 0) & (r == 2 ? 0x3F : 0xFF), dividers[r] & (r == 2 ? 0x3F : 0xFF)) << r;
    // Above the fastest: refused before anything.
    EXPECT_EQ(theOlfin->SelectVCOFreq(60000, 1), err::BadValue);
    EXPECT_EQ(log.Count("OLFIN: SelectVCOFreq() freq >= 51000 (60000)\n"), 1);
}

TEST_F(OlfinSimTest, LockFollowsTheSimulatedPLL)
{
    Bring("card_kind = classic\ncard_count = 1\n");
    auto card = Card(1);
    ASSERT_EQ(theOlfin->SelectVCOFreq(44100, 1), err::NoError);
    int locked = 0;
    int reads = 0;
    while (!locked && reads < 20) {
        locked = theOlfin->PLLIsLocked();
        ++reads;
    }
    EXPECT_TRUE(locked);
    EXPECT_EQ(reads, sim::DspCard::kSettleReads + 5);
    card->SetReferenceDropout(true);
    theOlfin->PLLReferenceDropout();
    EXPECT_EQ(theOlfin->PLLReferenceDropout(), 1);
}

namespace {

// A sync card whose timecode free-wheel logic runs, recording restarts.
class FreewheelingSPC : public SyncProcInterface {
public:
    int IsSMPTEInFreewheel_Enabled() override { return smpte; }
    int IsMTCIn_Installed() override { return 1; }
    void RestartFreewheel(int source, int type) override { restarts.emplace_back(source, type); }
    void EnableMADIIn() override { madiIn = true; }
    void DisableMADIIn() override { madiIn = false; }
    int smpte = 0;
    bool madiIn = false;
    std::vector<std::pair<int, int>> restarts;
};

}  // namespace

TEST_F(OlfinSimTest, ExternalReferenceSelections)
{
    Bring("card_kind = classic\ncard_count = 1\n");
    delete theSPC;
    auto *spc = new FreewheelingSPC();
    morva::test::LogCapture log;
    // SMPTE needs the sync card's free-wheel logic.
    EXPECT_EQ(theOlfin->SelectSMPTESync(48000, 1, 1), err::CantExecuteCommand);
    EXPECT_EQ(log.Count("Olfin:: Hardware cannot sync to SMPTE\n"), 1);
    EXPECT_EQ(spc->restarts, (std::vector<std::pair<int, int>>{{0, 0}}));
    spc->smpte = 1;
    EXPECT_EQ(theOlfin->SelectSMPTESync(48000, 1, 1), err::NoError);
    EXPECT_EQ(theOlfin->ReferenceFrequency(), 2000.0);  // 25 frames x 80 bits
    EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceSMPTE);
    EXPECT_EQ(theOlfin->Shadow(0, 0) & 0x0F, Olfin::SourceSMPTE);
    // MTC: four quarter frames a frame, free-wheeling source.
    EXPECT_EQ(theOlfin->SelectMTCSync(48000, 1), err::NoError);
    EXPECT_EQ(theOlfin->ReferenceFrequency(), 100.0);
    EXPECT_EQ(theOlfin->PLLSourceCode(), Olfin::SourceFreeTimecode);
    // The multi-track digital inputs: source and register 9's format bits.
    struct Case {
        const char *name;
        std::function<err::Code()> select;
        int source, format;
        bool madiIn;
    } cases[] = {
        {"TDIF clock 1", [] { return theOlfin->SelectTDIFSync(48000, 1); }, Olfin::SourceTDIF1, 0x40, false},
        {"TDIF clock 0", [] { return theOlfin->SelectTDIFSync(44100, 0); }, Olfin::SourceTDIF0, 0x40, false},
        {"ADAT", [] { return theOlfin->SelectADATSync(48000); }, Olfin::SourceADAT, 0x80, false},
        {"MADI", [] { return theOlfin->SelectMADISync(48000, 1); }, Olfin::SourceBiphase, 0xC0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.select(), err::NoError);
        EXPECT_EQ(theOlfin->PLLSourceCode(), c.source);
        EXPECT_EQ(theOlfin->Shadow(9, 0) & 0xC0, c.format);
        EXPECT_EQ(spc->madiIn, c.madiIn);
    }
    theOlfin->SelectAESMultiSync();
    EXPECT_EQ(theOlfin->Shadow(0, 0) & 0x30, 0x10);
    EXPECT_EQ(theOlfin->Shadow(9, 0) & 0xC0, 0);
    theOlfin->SelectAESSync();
    EXPECT_EQ(theOlfin->Shadow(0, 0) & 0x30, 0x20);
    EXPECT_EQ(theOlfin->Shadow(32, 0), 0xC0);  // receiver status select 12
}
