// The chip's digital interfaces against the simulated cards: AES channel
// status reads (decoding, errors, the poll limit on the virtual clock, the
// cache and the semaphore), the status pair selection, and the registers the
// AES, TDIF, ADAT, MADI and digital-track settings write.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/AdatParameters.h"
#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/SyncCard.h"
#include "sim/Unit.h"
#include "support/ChipUnit.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

using Writes = std::vector<std::pair<int, uint8_t>>;

// Each test calls Bring() once before using theOlfin, then compares what the chip object returns
// with what the simulated card recorded. The chip counts its cards from 0 while the simulated
// devices count from 1, so card 0 of the chip is Card(1) here and card 1 is Card(2).
class OlfinDigitalTest : public ::testing::Test {
protected:
    // The unit is removed while the clock it was brought up with is still in force. Only then does
    // the runtime go back to the real clock, so a virtual clock never carries over into the next
    // test.
    void TearDown() override
    {
        morva::test::RemoveChipUnit();
        RTXClock::Virtual(false);
    }
    // The chip brought up on the unit; the runtime clock is virtual and
    // driven by the test's thread unless `realClock`.
    void Bring(const std::string &config, bool realClock = false)
    {
        // The clock is switched before the unit is brought up, so bring-up already runs on virtual
        // time. A test that starts several threads calling the chip passes realClock, because only
        // one thread can be named as the driver.
        if (!realClock) {
            RTXClock::Virtual(true, 5'000'000);
            RTXClock::DriverThread(RTXTask::ActiveID());
        }
        // The fixed settings are appended directly to the caller's text, so every config passed in
        // must end with a newline or its last line would run into sync_card.
        ASSERT_NO_FATAL_FAILURE(morva::test::BringChipUnit(config + "sync_card = 0\ndisk_count = 0\n"));
    }
    // The number is that of the device path, starting at 1. The result is null when the device is
    // not in the table or is of another type, as the cast then fails.
    std::shared_ptr<sim::DspCard> Card(int unit)
    {
        return std::dynamic_pointer_cast<sim::DspCard>(
            sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/" + std::to_string(unit)));
    }
    // Null when there is no such device or it is not a SyncCard, so the MADI test asserts on the
    // result before using it.
    std::shared_ptr<sim::SyncCard> Madi()
    {
        return std::dynamic_pointer_cast<sim::SyncCard>(
            sim::DeviceTable::Instance().Find(SyncProcInterface::kMADIDevice));
    }
    // The card's chip writes from index `from` on.
    Writes WritesFrom(int unit, size_t from)
    {
        // Works on a copy of the log, so the iterators taken below belong to one container and
        // stay valid while the test goes on writing registers.
        Writes all = Card(unit)->ChipWrites();
        // The start is clamped to the log's size: an index past the end gives an empty list
        // instead of an iterator out of range.
        return Writes(all.begin() + long(std::min(from, all.size())), all.end());
    }
    // Moves the virtual clock past the status cache.
    static void Expire() { RTXClock::Advance(Olfin::kAESCacheMicros); }

    // As a fixture member it is built before the test body calls Bring() and destroyed after
    // TearDown() has removed the unit, so the home outlives everything that runs on it.
    morva::test::ScopedUnitHome home;
};

// Builds the status a simulated receiver presents. Bit 0 of byte0 tells professional (set) from
// consumer (clear) data. A professional rate is then coded in byte0 itself and a consumer rate in
// byte3, which is why many calls leave byte3 at 0.
sim::AESChannelStatus Status(uint8_t byte0, uint8_t byte3 = 0, uint8_t error = 0, int readyAfter = 1)
{
    sim::AESChannelStatus s;
    s.byte0 = byte0;
    s.byte3 = byte3;
    s.error = error;
    s.readyAfter = readyAfter;
    return s;
}

}  // namespace

// ---- ADAT pulse width index ------------------------------------------------------------

TEST(AdatParametersIndex, EveryIndexRoundTripsAndTheOffIndexKeepsTheValue)
{
    // The 33 indexes form one scale through the off position: 0 to 15 count the value down in mode
    // 0x20, 16 is off, and 17 to 32 count it up again in mode 0x30. Index 3 gives (0x20, 12) and
    // index 20 gives (0x30, 3).
    for (int index = 0; index <= 32; ++index) {
        // Both start at values that show whether SetIndex wrote them: -1 is no mode, and 9 has to
        // survive at index 16, where only the mode changes.
        int mode = -1, value = 9;
        AdatParameters::SetIndex(&mode, &value, index);
        if (index < 16) {
            EXPECT_EQ(mode, 0x20) << index;
            EXPECT_EQ(value, 15 - index) << index;
        } else if (index == 16) {
            EXPECT_EQ(mode, 0) << index;
            EXPECT_EQ(value, 9) << "the off index leaves the value";
        } else {
            EXPECT_EQ(mode, 0x30) << index;
            EXPECT_EQ(value, index - 17) << index;
        }
        EXPECT_EQ(AdatParameters::GetIndex(mode, value), index);
    }
    // 33 is the first index past the scale and -1 the first before it. Such an index must leave
    // both outputs as they were, not fall back to off.
    for (int index : {33, 100, -1}) {
        int mode = 0x20, value = 7;
        AdatParameters::SetIndex(&mode, &value, index);
        EXPECT_EQ(mode, 0x20) << index;
        EXPECT_EQ(value, 7) << index;
    }
}

// The values of both pulse modes run from 0 to 15, so 16 and -1 are the nearest misses on either
// side, and 0x10 is a mode that SetIndex does not produce. Each of the three logs once and reads
// as index 16.
TEST(AdatParametersIndex, AnInvalidPairLogsAndGivesTheOffIndex)
{
    morva::test::LogCapture log;
    EXPECT_EQ(AdatParameters::GetIndex(0x20, 16), 16);
    // The log prints the mode in decimal, so 0x20 shows as 32.
    EXPECT_EQ(log.Count("AdatParameters::GetIndex( 32, 16 ) invalid\n"), 1);
    EXPECT_EQ(AdatParameters::GetIndex(0x30, -1), 16);
    EXPECT_EQ(AdatParameters::GetIndex(0x10, 3), 16);
    EXPECT_EQ(log.Count("invalid"), 3);
    EXPECT_EQ(AdatParameters::GetIndex(0, 99), 16);  // mode 0 is the off index whatever the value
    EXPECT_EQ(log.Count("invalid"), 3);
}

// ---- AES channel status ----------------------------------------------------------------

TEST_F(OlfinDigitalTest, ChannelStatusDecodesRateEmphasisAndErrors)
{
    Bring("card_kind = classic\ncard_count = 1\n");
    // In a professional byte0 the top two bits hold the rate and bits 2 to 4 the emphasis: 0x8D is
    // 0x80 (48 kHz) + 0x0C (50/15) + 0x01 (professional). Emphasis results are 0 for J.17, 1 for
    // 50/15, 2 for none and 3 for anything else. A rate of -1 means not indicated, while 0 stands
    // for an unknown consumer code or a receiver error, and an error also forces emphasis 3.
    struct Row {
        const char *name;
        uint8_t byte0, byte3, error;
        int rate, emphasis, result;
    } rows[] = {
        {"professional 44.1 kHz", 0x41, 0, 0, 44100, 3, 0},
        {"professional 48 kHz", 0x81, 0, 0, 48000, 3, 0},
        {"professional 32 kHz", 0xC1, 0, 0, 32000, 3, 0},
        {"professional rate not indicated", 0x01, 0, 0, -1, 3, 0},
        {"professional no emphasis", 0x85, 0, 0, 48000, 2, 0},
        {"professional 50/15", 0x8D, 0, 0, 48000, 1, 0},
        {"professional J.17", 0x9D, 0, 0, 48000, 0, 0},
        {"professional other emphasis", 0x91, 0, 0, 48000, 3, 0},
        {"consumer 44.1 kHz no emphasis", 0x00, 0x00, 0, 44100, 2, 0},
        {"consumer 48 kHz 50/15", 0x08, 0x02, 0, 48000, 1, 0},
        {"consumer 32 kHz bit 5", 0x20, 0x03, 0, 32000, 3, 0},
        {"consumer bits 3 and 5", 0x28, 0x02, 0, 48000, 3, 0},
        {"consumer unknown rate code", 0x00, 0x01, 0, 0, 2, 0},
        {"consumer rate code in the low nibble only", 0x00, 0xF2, 0, 48000, 2, 0},
        {"receiver error 1", 0x81, 0, 1, 0, 3, 1},
        {"receiver error 6", 0x81, 0, 6, 0, 3, 6},
        {"receiver error 7", 0x81, 0, 7, 0, 3, 7},
        {"code 4 is no error", 0x81, 0, 4, 48000, 3, 0},
    };
    // Every row must reach the receiver, so the status is set first and the cache then expired;
    // without Expire() a row would be answered with the result of the one before.
    for (const Row &r : rows) {
        Card(1)->SetAESStatus(-1, Status(r.byte0, r.byte3, r.error, 2));
        Expire();
        // 12345 is no valid result for either output, so the checks also prove that both are
        // written on the error rows.
        int rate = 12345, emphasis = 12345;
        EXPECT_EQ(theOlfin->GetAESInStatus(&rate, &emphasis, -1), r.result) << r.name;
        EXPECT_EQ(rate, r.rate) << r.name;
        EXPECT_EQ(emphasis, r.emphasis) << r.name;
    }
}

TEST_F(OlfinDigitalTest, AReceiverThatNeverGetsReadyGivesUpAfterItsPollTime)
{
    // With -1 ready polls the simulated receiver never reports ready, so the read can only end at
    // its time limit. That limit passes on the virtual clock, driven by the sleeps of this thread,
    // and costs no real waiting.
    Bring("card_kind = classic\ncard_count = 1\ncard_aes_in_ready_polls = -1\n");
    morva::test::LogCapture log;
    // Drops the sleeps recorded during bring-up, so the list read below holds only those of this
    // status read.
    RTXClock::ClearDriverSleeps();
    int polls = Card(1)->AESStatusPolls();
    int rate = 1, emphasis = 1;
    EXPECT_EQ(theOlfin->GetAESInStatus(&rate, &emphasis, -1), Olfin::AESInNoLock);
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(log.Count("OLFIN: Can't read AES channel status\n"), 1);
    // Polled with short sleeps, not back to back, until the limit passed.
    auto sleeps = RTXClock::DriverSleeps();
    long long slept = 0;
    for (long long s : sleeps) {
        EXPECT_EQ(s, Olfin::kAESPollMicros);
        slept += s;
    }
    // The read may not give up before the limit, and may overrun it by less than two poll
    // intervals.
    EXPECT_GE(slept, Olfin::kAESPollLimitMicros);
    EXPECT_LT(slept, Olfin::kAESPollLimitMicros + 2 * Olfin::kAESPollMicros);
    // There is a poll before the first sleep and one after each sleep, so three sleeps would mean
    // four polls.
    EXPECT_EQ(Card(1)->AESStatusPolls() - polls, int(sleeps.size()) + 1);

    // The format read keeps its last answer (none yet) and logs the same.
    Expire();
    // No format has been read successfully yet, so the kept answer is still the initial -1.
    EXPECT_EQ(theOlfin->GetAESInFormat(), -1);
    EXPECT_EQ(log.Count("OLFIN: Can't read AES channel status\n"), 2);
}

// The format is bit 0 of byte0 turned round: consumer reads as 1 and professional as 0. The cached
// call in between does not touch the chip, so four calls make three read starts.
TEST_F(OlfinDigitalTest, FormatReadFollowsByteZeroAndAnErrorKeepsTheLastAnswer)
{
    Bring("card_kind = classic\ncard_count = 1\ncard_aes_in_format = consumer\n");
    auto card = Card(1);
    EXPECT_EQ(theOlfin->GetAESInFormat(), 1);
    card->SetAESStatus(-1, Status(0x85));
    EXPECT_EQ(theOlfin->GetAESInFormat(), 1) << "cached for a third of a second";
    Expire();
    EXPECT_EQ(theOlfin->GetAESInFormat(), 0);
    // Byte 0 says consumer here, so a read that ignored error 3 would answer 1. The expected 0 can
    // only be the answer kept from the professional status.
    card->SetAESStatus(-1, Status(0x00, 0, 3));
    Expire();
    EXPECT_EQ(theOlfin->GetAESInFormat(), 0) << "a receiver error keeps the last result";
    EXPECT_EQ(card->AESReadStarts(), 3);
    // The format read selects the two-channel input on card 0.
    EXPECT_EQ(card->ChipControl(32), 0xC0);
}

// The first read finds the card's default 48 kHz. The status is then changed to 44.1 kHz, so the
// returned rate tells whether a call was answered from the cache or from the receiver.
TEST_F(OlfinDigitalTest, StatusIsCachedPerPairForAThirdOfASecond)
{
    Bring("card_kind = classic\ncard_count = 1\n");
    auto card = Card(1);
    int rate = 0, emphasis = 0;
    theOlfin->GetAESInStatus(&rate, &emphasis, 3);
    // Stops short of the expiry by one microsecond and two poll sleeps, the latter leaving room
    // for sleeps a read may itself put on the virtual clock. Together with the second advance,
    // (cache - 1 - 2 polls) + (2 polls + 1), exactly one cache time goes by.
    RTXClock::Advance(Olfin::kAESCacheMicros - 1 - 2 * Olfin::kAESPollMicros);
    card->SetAESStatus(3, Status(0x41));
    theOlfin->GetAESInStatus(&rate, &emphasis, 3);
    EXPECT_EQ(card->AESReadStarts(), 1);
    EXPECT_EQ(rate, 48000) << "the cached answer";
    RTXClock::Advance(2 * Olfin::kAESPollMicros + 1);
    theOlfin->GetAESInStatus(&rate, &emphasis, 3);
    EXPECT_EQ(card->AESReadStarts(), 2);
    EXPECT_EQ(rate, 44100);
    // Another pair is read at once, never answered from this pair's read.
    card->SetAESStatus(4, Status(0xC1));
    theOlfin->GetAESInStatus(&rate, &emphasis, 4);
    EXPECT_EQ(card->AESReadStarts(), 3);
    EXPECT_EQ(rate, 32000);
}

// The three caches (status, lock and format) are filled from a good signal, then the receiver is
// switched to error 7 and the cache expired. Any call that still reached the chip would see the
// error, so the old answers prove that the caller gave up at the semaphore.
TEST_F(OlfinDigitalTest, ACallerThatCannotTakeTheSemaphoreGetsTheCachedAnswers)
{
    Bring("card_kind = classic\ncard_count = 1\n");
    auto card = Card(1);
    // 0x4D is 0x40 (44.1 kHz) + 0x0C (50/15, emphasis 1) + 0x01 (professional), which gives the
    // values expected again further down.
    card->SetAESStatus(-1, Status(0x4D));
    int rate = 0, emphasis = 0;
    ASSERT_EQ(theOlfin->GetAESInStatus(&rate, &emphasis, -1), 0);
    EXPECT_EQ(theOlfin->GetAESInLockStatus(-1), 1);
    EXPECT_EQ(theOlfin->GetAESInFormat(), 0);
    card->SetAESStatus(-1, Status(0x00, 0, 7));
    Expire();
    int starts = card->AESReadStarts();
    size_t writes = card->ChipWrites().size();

    // `held` tells the test that the other thread owns the semaphore, and `release` tells that
    // thread to give it back. The calls under test must lie between the two, or they might simply
    // get the semaphore.
    std::promise<void> held, release;
    // Until the join below only EXPECT checks may be used. A fatal assertion would return from the
    // test with the thread still joinable, and destroying it then ends the process.
    std::thread holder([&] {
        theOlfin->AESSemaphore()->Wait();
        held.set_value();
        release.get_future().wait();
        theOlfin->AESSemaphore()->Signal();
    });
    held.get_future().wait();
    // Cleared so that the values checked next must have been written by the call and are not left
    // over from the first read.
    rate = emphasis = 0;
    EXPECT_EQ(theOlfin->GetAESInStatus(&rate, &emphasis, -1), 0);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(emphasis, 1);
    EXPECT_EQ(theOlfin->GetAESInLockStatus(-1), 1);
    EXPECT_EQ(theOlfin->GetAESInFormat(), 0);
    // Has to come before the join, as the holder waits for it before it signals the semaphore and
    // ends.
    release.set_value();
    holder.join();
    EXPECT_EQ(card->AESReadStarts(), starts);
    EXPECT_EQ(card->ChipWrites().size(), writes) << "nothing reached the chip";

    // Once free, the reads see the receiver's error.
    EXPECT_EQ(theOlfin->GetAESInStatus(&rate, &emphasis, -1), 7);
    EXPECT_EQ(theOlfin->GetAESInLockStatus(-1), 0);
}

// Two threads reading different pairs: each read's select, restart pulse
// and start write come as one unbroken run in the card's write log, and
// each thread gets its own pair's rate unless it gave up waiting for the
// semaphore (then it has the last answer, of the other thread's pair).
TEST_F(OlfinDigitalTest, TwoThreadsStatusReadsNeverInterleave)
{
    // Runs on the real clock, because the virtual one is driven by a single thread and here two
    // threads poll and wait at the same time.
    Bring("card_kind = classic\ncard_count = 1\ncard_aes_in_ready_polls = 2\n", true);
    auto card = Card(1);
    // The three arrays run in parallel. One reader uses entries 0 and 1, the other 2 and 3, so the
    // threads share no pair and a rate from the wrong thread's pair is noticed.
    const int pairs[4] = {2, 3, 5, 6};
    const uint8_t bytes[4] = {0x41, 0x81, 0xC1, 0x01};
    const int rates[4] = {44100, 48000, 32000, -1};
    for (int i = 0; i < 4; ++i)
        card->SetAESStatus(pairs[i], Status(bytes[i]));
    size_t from = card->ChipWrites().size();
    int startsBefore = card->AESReadStarts();
    std::atomic<int> wrong{0};
    constexpr int kCalls = 20;
    auto reader = [&](int first) {
        for (int n = 0; n < kCalls; ++n) {
            int i = first + (n & 1);  // alternating pairs: every call reads the chip
            int rate = 0, emphasis = 0;
            // Counts stale answers as well as failed reads: a caller that timed out at the
            // semaphore returns 0 but may carry the rate of another pair.
            if (theOlfin->GetAESInStatus(&rate, &emphasis, pairs[i]) != 0 || rate != rates[i])
                ++wrong;
        }
    };
    std::thread a(reader, 0), b(reader, 2);
    a.join();
    b.join();

    // Parsed only after both threads have joined, so the log is complete and no longer growing.
    Writes w = WritesFrom(1, from);
    int reads = 0;
    size_t i = 0;
    while (i < w.size()) {
        // An optional pair selection (three selects), then the restart.
        int p = -1;
        // Selecting pair p writes the high nibbles p^1, p and 14 + (p & 1): pair 2 gives 3, 2, 14
        // and pair 5 gives 4, 5, 15. A read of the pair already selected has no such writes, so
        // the group is optional.
        if (w[i].first == 32) {
            // Fatal, because the checks that follow index up to i + 2 and would run past the end
            // of a truncated log.
            ASSERT_LE(i + 3, w.size());
            p = w[i + 1].second >> 4;
            EXPECT_EQ(w[i].second >> 4, p ^ 1) << i;
            EXPECT_EQ(w[i + 2].first, 32) << i;
            EXPECT_EQ(w[i + 2].second >> 4, 14 + (p & 1)) << i;
            i += 3;
        }
        ASSERT_LE(i + 3, w.size());
        // Bit 3 of register 7 goes up and down again as the restart pulse, then the write to
        // register 12 starts the read. A write of the other thread anywhere in between would break
        // the expected order here.
        EXPECT_EQ(w[i], std::make_pair(7, uint8_t(0x0C))) << i;
        EXPECT_EQ(w[i + 1], std::make_pair(7, uint8_t(0x04))) << i;
        EXPECT_EQ(w[i + 2], std::make_pair(12, uint8_t(0x00))) << i;
        i += 3;
        ++reads;
    }
    EXPECT_EQ(reads, card->AESReadStarts() - startsBefore) << "every read shows as one run";
    EXPECT_GE(reads, 2);
    // Every call reads (the pairs alternate) unless it timed out.
    EXPECT_LE(wrong.load(), 2 * kCalls - reads);
}

// Each card carries 12 pairs, so pair 13 is pair 1 of card 1, and with two cards 24 is the first
// pair that does not exist.
TEST_F(OlfinDigitalTest, PairSelectionReachesTheCardThatCarriesThePair)
{
    Bring("card_kind = classic\ncard_count = 2\n");
    auto card0 = Card(1), card1 = Card(2);
    card1->SetAESStatus(1, Status(0xC1));
    size_t from0 = card0->ChipWrites().size(), from1 = card1->ChipWrites().size();
    int rate = 0, emphasis = 0;
    EXPECT_EQ(theOlfin->GetAESInStatus(&rate, &emphasis, 13), 0);
    EXPECT_EQ(rate, 32000);
    EXPECT_EQ(WritesFrom(1, from0), Writes{}) << "card 0 is not touched";
    // Local pair 1 selected by the three writes 0, 1 and 15 in the high nibble, then the restart
    // pulse and the read start.
    Writes expected = {{32, 0x00}, {32, 0x10}, {32, 0xF0}, {7, 0x0C}, {7, 0x04}, {12, 0x00}};
    EXPECT_EQ(WritesFrom(2, from1), expected);
    // The lock of a pair on card 1 is read from card 1.
    card0->SetAESStatus(-1, Status(0x81, 0, 7));
    // Card 0 has just been given error 7, so a lock read sent to the wrong card would answer 0.
    // The log position is taken again to see the lock read alone: it pulses the restart but writes
    // no read start to register 12.
    from1 = card1->ChipWrites().size();
    EXPECT_EQ(theOlfin->GetAESInLockStatus(13), 1);
    EXPECT_EQ(WritesFrom(2, from1), (Writes{{7, 0x0C}, {7, 0x04}})) << "the pair stays selected";

    // Pair -1: status select 12 alone, on card 0.
    Expire();
    from0 = card0->ChipWrites().size();
    from1 = card1->ChipWrites().size();
    theOlfin->GetAESInStatus(&rate, &emphasis, -1);
    // Select 12 is written once, without the partner and final selects that an ordinary pair gets.
    expected = {{32, 0xC0}, {7, 0x0C}, {7, 0x04}, {12, 0x00}};
    EXPECT_EQ(WritesFrom(1, from0), expected);
    EXPECT_EQ(WritesFrom(2, from1), Writes{});
    // Selecting the current pair again writes nothing; a pair beyond the
    // cards reads nothing and reports no lock.
    from0 = card0->ChipWrites().size();
    theOlfin->SelectAESStatusChannelPair(-1);
    EXPECT_EQ(WritesFrom(1, from0), Writes{});
    EXPECT_EQ(theOlfin->GetAESInStatus(&rate, &emphasis, 24), Olfin::AESInNoLock);
    EXPECT_EQ(theOlfin->GetAESInLockStatus(30), 0);
}

// Pair 5 and select 12 carry different rates. If the chip still took pair 5 as selected after the
// format read, it would skip the select writes and report 32000 from the two-channel input.
TEST_F(OlfinDigitalTest, AFormatReadBetweenTwoStatusReadsReselectsThePair)
{
    Bring("card_kind = classic\ncard_count = 1\n");
    auto card = Card(1);
    card->SetAESStatus(5, Status(0x41));
    card->SetAESStatus(12, Status(0xC1));
    int rate = 0, emphasis = 0;
    theOlfin->GetAESInStatus(&rate, &emphasis, 5);
    EXPECT_EQ(rate, 44100);
    theOlfin->GetAESInFormat();  // selects the two-channel input
    Expire();
    theOlfin->GetAESInStatus(&rate, &emphasis, 5);
    EXPECT_EQ(rate, 44100) << "pair 5 again, not the two-channel input";
}

// ---- register writes -----------------------------------------------------------------------

TEST_F(OlfinDigitalTest, AESOutputRateAndIndicators)
{
    Bring("card_kind = classic\ncard_count = 2\n");
    auto card0 = Card(1), card1 = Card(2);
    // Professional sets both 0x0C bits of register 6. Register 8 holds the rate code in its own
    // 0x0C bits, and the pulled-down rates 44056 and 47952 share the codes of 44100 and 48000.
    struct Row {
        unsigned long rate;
        int professional;
        int reg6, reg8;
    } rows[] = {
        {32000, 1, 0x0C, 0x00}, {44100, 0, 0x00, 0x08}, {44056, 1, 0x0C, 0x08},
        {48000, 0, 0x00, 0x04}, {47952, 1, 0x0C, 0x04}, {96000, 0, 0x00, 0x0C},
    };
    for (const Row &r : rows) {
        size_t from1 = card1->ChipWrites().size();
        theOlfin->SetAESSampleRate(r.rate, r.professional);
        EXPECT_EQ(card0->ChipControl(6) & 0x0C, r.reg6) << r.rate;
        EXPECT_EQ(card0->ChipControl(8) & 0x0C, r.reg8) << r.rate;
        EXPECT_EQ(WritesFrom(2, from1), Writes{}) << "card 0 only";
    }
    // The indicators use the 0x33 bits of register 8 on both cards: emphasis in bits 4 and 5, the
    // rate in bits 0 and 1. 44100 with emphasis 1 gives 0x10 + 0x02 = 0x12. Emphasis -1 is written
    // like 3, and 88200, which has no code of its own here, gives rate bits 3.
    struct Indicator {
        unsigned long rate;
        int emphasis;
        int bits;
    } indicators[] = {
        {32000, 0, 0x00}, {44100, 1, 0x12}, {44056, 2, 0x22}, {48000, 3, 0x31}, {47952, -1, 0x31}, {88200, 0, 0x03},
    };
    for (const Indicator &r : indicators) {
        // Puts the AES rate code 0x04 into card 0's register 8 first, so the loop below notices if
        // writing the indicators disturbs the neighbouring bits.
        theOlfin->SetAESSampleRate(48000, 0);
        theOlfin->SetDigitalOutIndicators(r.rate, r.emphasis);
        for (auto &card : {card0, card1}) {
            EXPECT_EQ(card->ChipControl(8) & 0x33, r.bits) << r.rate << " " << r.emphasis;
            EXPECT_EQ(card0->ChipControl(8) & 0x0C, 0x04) << "the AES rate code stays";
        }
    }
    // The AES multi and TDIF rate calls fill the same indicator bits: 44100 with emphasis 0 gives
    // 0x02, and 32000 with emphasis 2 gives 0x20.
    theOlfin->SetAESMultiSampleRate(44100, 0);
    EXPECT_EQ(card1->ChipControl(8) & 0x33, 0x02);
    theOlfin->SetTDIFSampleRate(32000, 2);
    EXPECT_EQ(card1->ChipControl(8) & 0x33, 0x20);
}

TEST_F(OlfinDigitalTest, MultiChannelAESClockSelect)
{
    Bring("card_kind = classic\ncard_count = 1\n");
    auto card = Card(1);
    morva::test::LogCapture log;
    theOlfin->ConfigureAESMulti(5);
    size_t from = card->ChipWrites().size();
    EXPECT_EQ(WritesFrom(1, from), Writes{}) << "not written while another format is in use";
    // The pair configured earlier is kept by the chip and written to the low nibble of register 2
    // once its format is selected. With ADAT also flagged, AES multi wins.
    theOlfin->MultiTrackDigitalInFormat(Olfin::FormatAESMulti | Olfin::FormatADAT);
    EXPECT_EQ(theOlfin->FormatInUse(), Olfin::DigitalFormat::AESMulti);
    EXPECT_EQ(card->ChipControl(2) & 0x0F, 5);
    EXPECT_EQ(log.Count("AESMULTI Configure: channelPair=5 clockSelect=05\n"), 1);

    // Pairs 0 to 11 are accepted, so 12 is the first one refused. It is logged in hex, and both
    // the stored pair and the register stay at 5.
    theOlfin->ConfigureAESMulti(12);
    EXPECT_EQ(log.Count("ConfigureAESMulti error: channelPair=0c !!\n"), 1);
    EXPECT_EQ(theOlfin->AESMultiChannelPair(), 5);
    EXPECT_EQ(card->ChipControl(2) & 0x0F, 5);

    theOlfin->ConfigureAESMulti(0);
    EXPECT_EQ(card->ChipControl(2) & 0x0F, 0);
    EXPECT_EQ(log.Count("AESMULTI Configure: channelPair=0 clockSelect=00\n"), 1);
    theOlfin->ConfigureAESMulti(11);
    EXPECT_EQ(card->ChipControl(2) & 0x0F, 11);
}

// When several flags are set, TDIF goes before AES multi, AES multi before ADAT and ADAT before
// MADI. Flags that name no known format give None, yet are still returned unchanged by
// MultiTrackDigitalInFormatFlags().
TEST_F(OlfinDigitalTest, FormatPrecedence)
{
    Bring("card_kind = classic\ncard_count = 1\n");
    using F = Olfin::DigitalFormat;
    struct Row {
        int flags;
        F format;
    } rows[] = {
        {0, F::None},
        {Olfin::FormatMADI, F::MADI},
        {Olfin::FormatMADI | Olfin::FormatADAT, F::ADAT},
        {Olfin::FormatADAT | Olfin::FormatAESMulti, F::AESMulti},
        {Olfin::FormatAESMulti | Olfin::FormatTDIF | Olfin::FormatMADI, F::TDIF},
        {0x03, F::None},
    };
    for (const Row &r : rows) {
        theOlfin->MultiTrackDigitalInFormat(r.flags);
        EXPECT_EQ(theOlfin->FormatInUse(), r.format) << r.flags;
        EXPECT_EQ(theOlfin->MultiTrackDigitalInFormatFlags(), r.flags);
    }
}

TEST_F(OlfinDigitalTest, TDIFTrackGroupAndSamplePointOnEachCard)
{
    Bring("card_kind = classic\ncard_count = 2\ncard_tdif = 24\n");
    auto card0 = Card(1), card1 = Card(2);
    morva::test::LogCapture log;
    theOlfin->MultiTrackDigitalInFormat(Olfin::FormatTDIF);
    struct Row {
        int group, point;
        int reg2, select;
    } rows[] = {
        {0, 1, 0x03, 0x00}, {2, 7, 0x0D, 0x40}, {3, -1, 0x0A, 0x80}, {1, 0, 0x04, 0x00}, {9, 3, 0x04, 0x00},
    };
    for (const Row &r : rows) {
        // Card 1 gets the row after card 0's, wrapping from the last to the first, so each row is
        // tried on both cards and swapped arguments show up. The 5 must be kept equal to the
        // number of rows.
        const Row &other = rows[(&r - rows + 1) % 5];
        // The arguments come in pairs, card 0 then card 1: sample points, track groups, rephase
        // flags. The first pass is (1, 7, 0, 2, 1, 0), which is what the two log lines checked at
        // the end show.
        theOlfin->ConfigureTDIF(r.point, other.point, r.group, other.group, 1, 0);
        EXPECT_EQ(card0->ChipControl(2) & 0x0F, r.reg2) << r.group << " " << r.point;
        EXPECT_EQ(card0->ChipControl(32), r.select) << r.group;
        EXPECT_EQ(card1->ChipControl(2) & 0x0F, other.reg2) << other.group << " " << other.point;
        EXPECT_EQ(card1->ChipControl(32), other.select) << other.group;
    }
    EXPECT_EQ(log.Count("TDIF Configure: samplePoint = 1, trackGroup = 0, rephaseFlag = 1\n"), 1);
    EXPECT_EQ(log.Count("TDIF Configure: samplePoint48 = 7, trackGroup48 = 2, rephaseFlag48 = 0\n"), 1);
}

TEST_F(OlfinDigitalTest, TDIFInputRateAndLockFromRegisterZero)
{
    Bring("card_kind = classic\ncard_count = 1\ncard_tdif = 24\ncard_tdif_in_rate = 44100\n");
    auto card = Card(1);
    theOlfin->MultiTrackDigitalInFormat(Olfin::FormatTDIF);
    int locked = -1;
    EXPECT_EQ(theOlfin->GetTDIFInSampleRate(&locked), 44100ul);
    EXPECT_EQ(locked, 1);
    // Rate and lock are reported independently: 32000 without lock still returns the rate, and
    // only a missing signal returns 0.
    struct Row {
        uint32_t rate;
        bool lock;
        unsigned long expect;
    } rows[] = {{48000, true, 48000}, {32000, false, 32000}, {0, false, 0}};
    for (const Row &r : rows) {
        card->SetTDIFInput(r.rate, r.lock);
        EXPECT_EQ(theOlfin->GetTDIFInSampleRate(&locked), r.expect);
        EXPECT_EQ(locked, r.lock ? 1 : 0);
    }
    EXPECT_EQ(theOlfin->EnableTDIFOut(), err::NoError);
    // 0x01 is the 48 kHz indicator code with emphasis 0.
    EXPECT_EQ(card->ChipControl(8) & 0x33, 0x01);
}

// An AES status or format read leaves the status select on the AES
// receiver's view, where register 0 holds the receiver's error code: the TDIF
// read must move the select back or every input reads as locked 48 kHz.
TEST_F(OlfinDigitalTest, TDIFInputReadAfterAnAESReadShowsTheTDIFInput)
{
    Bring("card_kind = classic\ncard_count = 1\ncard_tdif = 24\n");
    auto card = Card(1);
    theOlfin->MultiTrackDigitalInFormat(Olfin::FormatTDIF);
    struct Row {
        const char *aesRead;
        uint32_t rate;
        bool lock;
        unsigned long expect;
    } rows[] = {
        {"format", 44100, true, 44100},
        {"pair 3", 32000, true, 32000},
        {"format", 96000, false, 0},  // no code for 96 kHz: no signal
        {"two-channel", 44100, false, 44100},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.aesRead);
        // Without this the AES read could be answered from its cache, leaving the status select
        // where it was, and the row would prove nothing.
        Expire();
        int rate = 0, emphasis = 0, locked = -1;
        if (std::string(r.aesRead) == "format")
            theOlfin->GetAESInFormat();
        else
            theOlfin->GetAESInStatus(&rate, &emphasis, std::string(r.aesRead) == "pair 3" ? 3 : -1);
        // The input differs from row to row, so an answer left over from the previous row would
        // not match.
        card->SetTDIFInput(r.rate, r.lock);
        EXPECT_EQ(theOlfin->GetTDIFInSampleRate(&locked), r.expect);
        EXPECT_EQ(locked, r.lock ? 1 : 0);
    }
    // The AES status still reads its own pair after the TDIF read.
    card->SetAESStatus(5, Status(0x41));
    int rate = 0, emphasis = 0;
    Expire();
    theOlfin->GetAESInStatus(&rate, &emphasis, 5);
    EXPECT_EQ(rate, 44100);
    // The caller may pass null when it does not need the lock. This read also moves the select
    // away from pair 5, so the status read that follows has to select the pair again.
    theOlfin->GetTDIFInSampleRate(nullptr);
    Expire();
    rate = 0;
    EXPECT_EQ(theOlfin->GetAESInStatus(&rate, &emphasis, 5), int(Olfin::AESInGood));
    EXPECT_EQ(rate, 44100);
}

TEST_F(OlfinDigitalTest, ADATSetsReachTheirOwnCard)
{
    Bring("card_kind = classic\ncard_count = 2\ncard_adat = 24\n");
    auto card0 = Card(1), card1 = Card(2);
    // Each set gets values in different fields, so a register written from the wrong set or to the
    // wrong card stands out.
    AdatParameters low, high;
    low.InExtendPulseA = 0x20, low.InExtendDelayA = 5, low.InAlignB = 0x7E, low.RefplsSource = 1;
    high.InExtendPulseC = 0x30, high.InExtendDelayC = 15, high.InAlignA = 0x33, high.InAlignC = 0xA5;
    high.RefplsSource = 2, high.SpeedMode = 0x08, high.UserBitDisable = 0x10;
    high.OutExtendPulseB = 0x20, high.OutExtendDelayB = 9, high.OutExtendDelayA = 3;
    size_t from0 = card0->ChipWrites().size();
    theOlfin->ConfigureADAT(low, high);
    EXPECT_EQ(WritesFrom(1, from0), Writes{}) << "not written while another format is in use";
    theOlfin->MultiTrackDigitalInFormat(Olfin::FormatADAT);
    // Registers 48 to 57 of each card.
    const int expect0[10] = {0x25, 0x00, 0x00, 0x00, 0x7E, 0x00, 0x01, 0x00, 0x00, 0x00};
    // Register 54 is 0x02 + 0x08 + 0x10 = 0x1A, register 50 is 0x30 + 15 = 0x3F, and register 55
    // holds the bare delay 3, as no pulse mode was set for it.
    const int expect1[10] = {0x00, 0x00, 0x3F, 0x33, 0x00, 0xA5, 0x1A, 0x03, 0x29, 0x00};
    for (int r = 0; r < 10; ++r) {
        EXPECT_EQ(card0->ChipControl(48 + r), expect0[r]) << "card 0 register " << 48 + r;
        EXPECT_EQ(card1->ChipControl(48 + r), expect1[r]) << "card 1 register " << 48 + r;
    }
    // The log is still read from before the first call, so this covers selecting the format too:
    // it writes nothing outside the ADAT registers.
    for (auto &[reg, value] : WritesFrom(1, from0))
        EXPECT_TRUE(reg >= 48 && reg <= 57) << reg;
}

TEST_F(OlfinDigitalTest, ADATOnOneCardWritesOnlyTheFirstSet)
{
    Bring("card_kind = classic\ncard_count = 1\ncard_adat = 24\n");
    auto card0 = Card(1);
    AdatParameters low, high;
    high.InAlignA = 0x44;
    high.RefplsSource = 0;
    theOlfin->MultiTrackDigitalInFormat(Olfin::FormatADAT);
    theOlfin->ConfigureADAT(low, high);
    EXPECT_EQ(card0->ChipControl(51), 0x00);
    // 0x03 comes from the untouched first set. Had the second set been written to this card, the
    // source would read 0x00 and register 51 would hold 0x44.
    EXPECT_EQ(card0->ChipControl(54), 0x03);
}

TEST_F(OlfinDigitalTest, AESTracksOnTwoPlusCards)
{
    Bring("card_kind = plus\ncard_count = 2\n");
    auto card0 = Card(1), card1 = Card(2);
    size_t from1 = card1->ChipWrites().size();
    // Input tracks come first, then output tracks, then the route flag; -1 means no track.
    // Registers 64 to 66 pack the four as 5-bit fields, lowest first, with 31 for none: here 31,
    // 30, 5, 7. The 0xDF is 31 plus the low three bits of 30 shifted up by 5, and 0x97 is 0x03 +
    // (5 << 2) + 0x80.
    theOlfin->SetAESTracks(-1, 30, 5, 7, 1);
    EXPECT_EQ(card1->ChipControl(9) & 0x03, 0x02) << "input from tracks 25-48, output from 1-24";
    Writes pulses;
    // Other registers are written between the pulses, so only the writes to register 6 are kept;
    // bit 4 must drop and rise once for each half.
    for (auto &w : WritesFrom(2, from1))
        if (w.first == 6)
            pulses.push_back(w);
    EXPECT_EQ(pulses, (Writes{{6, 0x00}, {6, 0x10}, {6, 0x00}, {6, 0x10}})) << "latched after each half";
    EXPECT_EQ(card0->ChipControl(64), 0xDF);
    EXPECT_EQ(card0->ChipControl(65), 0x97);
    EXPECT_EQ(card0->ChipControl(66), 0x03);
    EXPECT_EQ(card1->ChipControl(64), 0xFF) << "routing is card 0's";

    // With the route flag off both input fields become 31 although tracks 40 and 26 are given.
    // Register 9 still follows the tracks: bit 1 for an input and bit 0 for an output in the upper
    // half.
    theOlfin->SetAESTracks(40, 26, 30, -1, 0);
    EXPECT_EQ(card1->ChipControl(9) & 0x03, 0x03);
    EXPECT_EQ(card0->ChipControl(64), 0xFF) << "route off takes the input off";
    EXPECT_EQ(card0->ChipControl(65), 0x03 | (30 << 2 & 0x7C) | 0x80);
    EXPECT_EQ(card0->ChipControl(66), 0x0F);

    // Out-of-range tracks are held to the machine.
    theOlfin->SetAESTracks(99, -1, -1, -1, 1);
    EXPECT_EQ(card1->ChipControl(9) & 0x03, 0x02);
}

TEST_F(OlfinDigitalTest, AESTracksOnAClassicCardWriteNoRouting)
{
    Bring("card_kind = classic\ncard_count = 1\n");
    auto card0 = Card(1);
    size_t from = card0->ChipWrites().size();
    theOlfin->SetAESTracks(1, 2, 3, 4, 1);
    EXPECT_EQ(WritesFrom(1, from), Writes{});
}

TEST_F(OlfinDigitalTest, DigitalTracksSelectTheInputAndMarkTheTracks)
{
    Bring("card_kind = classic\ncard_count = 2\ncard_adat = 24\n");
    auto card0 = Card(1), card1 = Card(2);
    theOlfin->MultiTrackDigitalInFormat(Olfin::FormatADAT);
    // Each card marks its 24 tracks in registers 24 to 26, eight to a register. Track 9 is bit 1
    // of card 0's register 25, and track 47 is track 23 of card 1, bit 7 of register 26.
    PhysicalChannelMask tracks;
    for (int t : {0, 9, 23, 24, 47})
        tracks.SetTrack(t);
    theOlfin->SetDigitalTracks(tracks);
    EXPECT_EQ(theOlfin->digitalTracks, tracks);
    EXPECT_EQ(card0->ChipControl(9) & 0xC0, 0x80);
    EXPECT_EQ(card1->ChipControl(9) & 0xC0, 0x80);
    const int expect0[3] = {0x01, 0x02, 0x80}, expect1[3] = {0x01, 0x00, 0x80};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(card0->ChipControl(24 + i), expect0[i]) << 24 + i;
        EXPECT_EQ(card1->ChipControl(24 + i), expect1[i]) << 24 + i;
    }

    // Tracks 1-24 empty while not rephasing: card 0's rephase bits cleared.
    ASSERT_EQ(theOlfin->Write(4, 0x0F, -1), err::NoError);
    // Register 4 was just set to 0x0F so that the clearing can be seen: a card without digital
    // tracks drops the 0x0D bits and keeps 0x02. Track 30 is track 6 of card 1, hence 0x40 in its
    // register 24 and an unchanged register 4 there.
    PhysicalChannelMask high;
    high.SetTrack(30);
    theOlfin->SetDigitalTracks(high);
    EXPECT_EQ(card0->ChipControl(4), 0x02);
    EXPECT_EQ(card1->ChipControl(4), 0x0F);
    EXPECT_EQ(card0->ChipControl(24), 0x00);
    EXPECT_EQ(card1->ChipControl(24), 0x40);
    theOlfin->SetDigitalTracks(PhysicalChannelMask());
    // With the upper half empty as well, card 1 loses its rephase bits in the same way.
    EXPECT_EQ(card1->ChipControl(4), 0x02);

    // An invalid mask is stored as it is and written as every track.
    PhysicalChannelMask invalid;
    invalid.MakeInvalid();
    theOlfin->SetDigitalTracks(invalid);
    EXPECT_FALSE(theOlfin->digitalTracks.IsValid());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(card0->ChipControl(24 + i), 0xFF);
        EXPECT_EQ(card1->ChipControl(24 + i), 0xFF);
    }
}

// The counterpart of the clearing in the previous test: once RephaseSync has switched rephasing
// on, an empty mask must leave register 4 alone, or the running rephase would be cut off.
TEST_F(OlfinDigitalTest, RephasingKeepsTheRephaseBitsWithoutLowTracks)
{
    Bring("card_kind = classic\ncard_count = 1\ncard_tdif = 24\n");
    auto card0 = Card(1);
    theOlfin->MultiTrackDigitalInFormat(Olfin::FormatTDIF);
    theOlfin->RephaseSync(1, 4);
    int rephase = card0->ChipControl(4);
    ASSERT_EQ(rephase & 0x0D, 0x09);
    theOlfin->SetDigitalTracks(PhysicalChannelMask());
    EXPECT_EQ(card0->ChipControl(4), rephase);
    PhysicalChannelMask low;
    low.SetTrack(2);
    theOlfin->SetDigitalTracks(low);
    // TDIF is input select 0x40 in the top bits of register 9, where ADAT is 0x80 and MADI 0xC0.
    EXPECT_EQ(card0->ChipControl(9) & 0xC0, 0x40);
}

TEST_F(OlfinDigitalTest, MADISettingsReachTheMADICard)
{
    Bring("card_kind = classic\ncard_count = 1\nmadi_card = 1\n");
    auto card0 = Card(1);
    auto madi = Madi();
    ASSERT_TRUE(madi);
    ASSERT_EQ(theOlfin->madiChannels, 24);
    morva::test::LogCapture log;
    // The channel is only stored for now. Selecting MADI writes it to bits 18 to 23 of the card's
    // register 0, so 5 appears there as 5 << 18.
    theOlfin->ConfigureMADI(5);
    EXPECT_EQ(madi->Register(0), 0u) << "not written while another format is in use";
    theOlfin->MultiTrackDigitalInFormat(Olfin::FormatMADI);
    EXPECT_EQ((madi->Register(0) >> 18) & 0x3F, 5u);
    EXPECT_EQ(log.Count("MADI Configure: User/Status channel=5\n"), 1);
    EXPECT_EQ(theOlfin->MADIUserStatusChannel(), 5);

    PhysicalChannelMask low;
    low.SetTrack(4);
    theOlfin->SetDigitalTracks(low);
    EXPECT_EQ(card0->ChipControl(9) & 0xC0, 0xC0);
    EXPECT_NE(madi->Register(0) & (1u << 24), 0u) << "MADI input on";
    theOlfin->MultiTrackDigitalInFormat(Olfin::FormatTDIF);
    // The MADI input bit is checked only after this call, because it is SetDigitalTracks that
    // switches the input for the format in use.
    theOlfin->SetDigitalTracks(low);
    EXPECT_EQ(madi->Register(0) & (1u << 24), 0u) << "MADI input off";

    theOlfin->SetMADISampleRate(44100, 1);
    // In register 8, bit 6 stands for 44.1 kHz and bits 2 and 3 for emphasis 1. The mask 0xDC
    // leaves the remaining bits out of the comparison.
    EXPECT_EQ(madi->Register(8) & 0xDC, (1u << 6) | (3u << 2));
    int emphasis = -1;
    EXPECT_EQ(theOlfin->GetMADIInSampleRate(&emphasis), 44100ul);
    EXPECT_EQ(emphasis, 1);
    EXPECT_EQ(theOlfin->EnableMADIOut(), err::NoError);
    EXPECT_NE(madi->Register(0) & (1u << 8), 0u);
    // Enabling the output replaces the 44.1 kHz and emphasis 1 set above, so the same read now
    // gives 48 kHz and emphasis 0.
    EXPECT_EQ(theOlfin->GetMADIInSampleRate(&emphasis), 48000ul);
    EXPECT_EQ(emphasis, 0);
    bool wrote = false;
    for (auto &[reg, value] : madi->Writes())
        wrote = wrote || reg == 8;
    EXPECT_TRUE(wrote);
}

// The unit has neither a MADI card nor TDIF channels configured. Both calls must be refused before
// anything is written to the chip.
TEST_F(OlfinDigitalTest, WithoutMADIOrTDIFChannelsTheOutputsStayOff)
{
    Bring("card_kind = classic\ncard_count = 1\n");
    size_t from = Card(1)->ChipWrites().size();
    EXPECT_EQ(theOlfin->EnableMADIOut(), err::CantExecuteCommand);
    EXPECT_EQ(theOlfin->EnableTDIFOut(), err::CantExecuteCommand);
    EXPECT_EQ(WritesFrom(1, from), Writes{});
}
