// The card-less audio interface: the probe, its defaults, the mix slots,
// the audio thread and the card interrupt record.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "audio/Audio.h"
#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "rtx/RTXTask.h"
#include "sim/DeviceTable.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

namespace {

// A MADI-slot card that answers the version register with a fixed word.
class MADISlotCard : public sim::Device {
public:
    explicit MADISlotCard(uint32_t word) : word(word) {}
    // The argument is one word used both ways: it holds the register number on entry and the
    // register's value on return. Any other command, size or register gets -1 and leaves the word
    // untouched, so a probe that asks for something else sees a failure and not a stale number.
    int32_t Control(uint32_t command, void *argument, size_t size) override
    {
        if (command != SyncProcInterface::kReadRegister || size != 1)
            return -1;
        auto *block = static_cast<uint32_t *>(argument);
        if (block[0] != uint32_t(SyncProcInterface::kVersionRegister))
            return -1;
        block[0] = word;
        return 0;
    }
    uint32_t word;
};

// Puts the card into the process-wide device table for one scope. The destructor takes it out
// under the same key, so the next case or test starts with an empty MADI slot. Declare it before
// the Probe, so that the card is there during the probe and outlives the shut-down.
class ScopedMADICard {
public:
    explicit ScopedMADICard(uint32_t word)
    {
        sim::DeviceTable::Instance().Register(SyncProcInterface::kMADIDevice, std::make_shared<MADISlotCard>(word));
    }
    ~ScopedMADICard() { sim::DeviceTable::Instance().Unregister(SyncProcInterface::kMADIDevice); }
};

// Makes the interface through the probe and takes everything down again.
struct Probe {
    explicit Probe(int mode = 0) : audio(Audio::Create(mode)) {}
    // Shut-down has to come before the delete, because it runs on the live object and clears the
    // globals the tests look at afterwards. The check is an EXPECT, so a failing shut-down is
    // reported and the interface is still deleted.
    ~Probe()
    {
        EXPECT_EQ(audio->Shutdown(), err::NoError);
        delete audio;
    }
    Audio *audio;
};

// A card driver some other part made first, with no card behind it.
class NoCardDriver : public Tovel {
public:
    NoCardDriver() = default;
};

}  // namespace

TEST(AudioCreate, WithoutACardMakesTheDefaultInterfaceAndTheChip)
{
    morva::test::LogCapture log;
    {
        // The inner scope ends the probe's life before the last two checks, which look at the
        // globals after shut-down.
        Probe p;
        // typeid compares the exact dynamic type. A cast to Audio would succeed for a derived card
        // interface as well and prove nothing.
        EXPECT_EQ(typeid(*p.audio), typeid(Audio));
        EXPECT_EQ(theAudio, p.audio);
        EXPECT_EQ(p.audio->GetMode(), Audio::NoCards);
        // The card driver is made with no card: its -1 is the probe's status.
        EXPECT_EQ(p.audio->InitStatus(), -1);
        ASSERT_NE(theOlfin, nullptr);
        EXPECT_EQ(theOlfin->AdaFlag(), 0);
        ASSERT_NE(theTovel, nullptr);
        EXPECT_EQ(Tovel::tovelCount, 0);
        EXPECT_EQ(log.Count("Audio: Using default (no sound cards found)\n"), 1);
        EXPECT_EQ(log.Count("Audio: Pellucor found"), 0);
    }
    // Shut-down deletes the chip and clears the interface.
    EXPECT_EQ(theOlfin, nullptr);
    EXPECT_EQ(theAudio, nullptr);
}

// The word is judged byte by byte from the top: 0x03000100 reads as 03, 00, 01, 00. Three cases
// each change one of the first three bytes and lose the flag, while 0x030001A7 changes only the
// last byte and keeps it.
TEST(AudioCreate, ADAFlagFollowsTheMADISlotFirmwareWord)
{
    struct Case {
        const char *name;
        bool card;
        uint32_t word;
        int ada;
    } cases[] = {
        {"type 3, version 0.1", true, 0x03000100, 1}, {"lowest byte does not matter", true, 0x030001A7, 1},
        {"second byte 1", true, 0x03010100, 0},       {"third byte 2", true, 0x03000200, 0},
        {"other type", true, 0x02000100, 0},          {"no MADI card", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Left empty for the case without a card, so nothing is registered. Locals are destroyed
        // in reverse order, so the probe shuts down first, then the log capture ends, and the card
        // leaves the table last.
        std::unique_ptr<ScopedMADICard> card;
        if (c.card)
            card = std::make_unique<ScopedMADICard>(c.word);
        morva::test::LogCapture log;
        Probe p;
        ASSERT_NE(theOlfin, nullptr);
        EXPECT_EQ(theOlfin->AdaFlag(), c.ada);
        // The expected flag doubles as the expected number of log lines: 1 when the interface is
        // found, 0 when it is not.
        EXPECT_EQ(log.Count("Audio: ADA found\n"), c.ada);
        EXPECT_EQ(log.Count("Firmware Check: Found MADI Card"), c.card ? 1 : 0);
        // Without a card the ADA interface alone changes nothing.
        EXPECT_EQ(p.audio->GetMode(), Audio::NoCards);
    }
}

TEST(AudioCreate, ADriverWithoutCardsStillGivesTheDefault)
{
    // Made on the heap and before the probe, which keeps an existing driver instead of making its
    // own. Shut-down takes ownership and deletes it, so the test must not.
    auto *driver = new NoCardDriver();
    // The count is a global shared with the other tests, so it is forced to zero here and put back
    // at the end.
    int saved = cardCount;
    cardCount = 0;
    {
        morva::test::LogCapture log;
        Probe p;
        EXPECT_EQ(typeid(*p.audio), typeid(Audio));
        EXPECT_EQ(p.audio->GetMode(), Audio::NoCards);
        EXPECT_EQ(log.Count("Audio: Pellucor found"), 0);
        EXPECT_EQ(theTovel, driver);
        // Shut-down (in ~Probe) deletes the driver too.
    }
    EXPECT_EQ(theTovel, nullptr);
    cardCount = saved;
}

// The object is made directly, without the probe. Boundaries come back unrounded: 12345, 777 and
// 99 are not multiples of any buffer size, so alignment to a buffer would show.
TEST(Audio, CardLessDefaults)
{
    Audio a;
    EXPECT_EQ(a.NumTracks(), 24);
    EXPECT_EQ(a.IsTrackValid(23), 1);
    EXPECT_EQ(a.IsTrackValid(24), 0);
    EXPECT_EQ(a.CounterFrequencyAdjustment(), 1000);
    EXPECT_EQ(a.MaxJogFactor(), 1);
    EXPECT_EQ(a.InterleaveFactor(192000), 1u);
    EXPECT_EQ((long long)a.EditBoundary(SampleNumber(12345), 2), 12345);
    EXPECT_EQ((long long)a.CueBoundary(SampleNumber(777), 1), 777);
    EXPECT_EQ((long long)a.SlipBoundary(SampleNumber(99), 0), 99);
    EXPECT_EQ(a.GoBoundary(0xABCDEF, 0), 0xABCDEFu);
    EXPECT_TRUE(a.PlayTracks().IsZero());
    EXPECT_TRUE(a.RecordTracks().IsZero());
    EXPECT_EQ((long long)a.GetThresholdSample(3), 0);
    EXPECT_EQ(a.Is48kHzCapable(), 0);
    EXPECT_EQ(a.GetMaximumScrubFreq(), 0u);
    EXPECT_EQ(a.WriteHardwareRegister(0, 1, 2, 0), 0);
    EXPECT_EQ(a.ReadHardwareVersion(6), 0);
    long levels[48];
    // A non-zero fill, so that the zeros found later prove GetStatus wrote all 48 levels.
    for (long &l : levels)
        l = 0x5555;
    // Null is accepted for each result the caller does not want.
    EXPECT_EQ(a.GetStatus(nullptr, nullptr, nullptr, levels, nullptr, nullptr, nullptr, 0), 0);
    for (long l : levels)
        EXPECT_EQ(l, 0);
    EXPECT_EQ(Audio::RecordLagSamples(), 128);
    EXPECT_EQ(Audio::BufferCount(), 2);
    EXPECT_EQ(Audio::BufferSamples(), 64);
}

// A track outside 0 to 23 is not an error to the caller: SetMix returns NoError and the slot still
// records the number asked for, but no mask is stored. Track 24 is the first one past the end.
TEST(Audio, SetMixStoresMasksOnlyForTracksZeroTo23)
{
    Audio a;
    PhysicalChannelMask m(0x00F00F, 0x000001);
    struct Case {
        int track;
        bool stored;
    } cases[] = {{30, false}, {-1, false}, {24, false}, {0, true}, {23, true}};
    for (const Case &c : cases) {
        // A new object for each case, so a mask stored by one case cannot hide a wrong store in
        // another.
        Audio fresh;
        EXPECT_EQ(fresh.SetMix(c.track, m), err::NoError);
        EXPECT_EQ(fresh.MixTrack(0), c.track);
        EXPECT_EQ(fresh.MixTrack(1), -1);
        // Runs two tracks past the last valid one, to catch a mask that landed in a neighbouring
        // or out-of-range slot.
        for (int t = 0; t < 26; ++t)
            EXPECT_EQ(fresh.MixMask(t), (c.stored && t == c.track) ? m : PhysicalChannelMask()) << c.track << " " << t;
    }
    // Reading far outside the range gives an empty mask, below zero as well as above.
    EXPECT_EQ(a.MixMask(-5), PhysicalChannelMask());
    EXPECT_EQ(a.MixMask(1000), PhysicalChannelMask());
}

TEST(AudioThread, CardLessWaitEndsAtOnceOnShutdown)
{
    morva::test::LogCapture log;
    // Made directly: without a card the probe's status (-1) starts no thread.
    Audio cardLess;
    EXPECT_EQ(cardLess.Initialize(), 0);
    EXPECT_TRUE(Audio::ThreadRunning());
    // ThreadRunning alone does not show that the thread has reached its own code, so the test
    // waits for its first log line before shutting down.
    ASSERT_TRUE(morva::test::WaitUntil([&] { return log.Count("Audio: Starting AudioThread\n") == 1; }));
    // The thread now sleeps in the year-long interrupt wait; shut-down must
    // wake it and join it without waiting that out.
    EXPECT_EQ(cardLess.Shutdown(), err::NoError);
    EXPECT_FALSE(Audio::ThreadRunning());
    EXPECT_EQ(log.Count("Audio: Exiting AudioThread\n"), 1);
}

TEST(AudioThread, AFailedInitialisationStartsNoThread)
{
    struct FailingChip : Olfin {
        err::Code Initialize(int) override { return err::ToCode(err::OlfinNotLoaded); }
    };
    auto *chip = new FailingChip();
    Probe p;
    // The chip existed already, so the probe did not initialise it: the
    // status is the card driver's -1 (no card), not the chip's 444.
    EXPECT_EQ(p.audio->InitStatus(), -1);
    delete chip;
    // Plants an error status directly, as a failed set-up would leave it. Initialize must hand
    // that same status back and start no thread.
    struct Failed : Audio {
        explicit Failed(int s) { initStatus = err::ToCode(s); }
    } failed(445);
    EXPECT_EQ(failed.Initialize(), 445);
    EXPECT_FALSE(Audio::ThreadRunning());
}

namespace {

// A card that raises the periods a test queues, then waits like the
// card-less interface; it records every transfer.
class QueuedPeriods : public Audio {
public:
    // Runs on the audio thread. Queued periods are handed out first in, first out, one for each
    // call; an empty queue gives Failed, which must not lead to a transfer, or the tests' exact
    // transfer counts would not hold.
    err::Code WaitForAudioInterrupt(uint32_t *record) override
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!periods.empty()) {
                std::memcpy(record, periods.front().data(), sizeof(uint32_t) * kInterruptRecordWords);
                periods.pop_front();
                return err::NoError;
            }
        }
        // The sleep is outside the lock, so the test thread can queue and count meanwhile. Without
        // it the audio thread would spin on an empty queue.
        RTXTask::Sleepus(1000);
        return err::Failed;
    }
    err::Code TransferAudio(int index, AudioEventList *events) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The event list is stored by value, because the test reads it after this call has
        // returned.
        transfers.push_back({index, *events});
        return err::NoError;
    }
    void Queue(std::vector<uint32_t> record)
    {
        // Pads a short record with zeros to full length. The wait copies kInterruptRecordWords
        // words whatever was queued, so a shorter vector would be read past its end.
        record.resize(kInterruptRecordWords);
        std::lock_guard<std::mutex> lock(mutex);
        periods.push_back(record);
    }
    size_t Transfers()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return transfers.size();
    }
    struct Transfer {
        int index;
        AudioEventList events;
    };
    // Guards both the queue and the transfers, which the audio thread and the test thread share.
    // The tests read transfers without it only after the thread has been shut down.
    std::mutex mutex;
    std::deque<std::vector<uint32_t>> periods;
    std::vector<Transfer> transfers;
};

}  // namespace

TEST(AudioThread, EachPeriodReachesTheTransferWithItsEvents)
{
    QueuedPeriods card;
    card.Queue({1, 0});
    // Buffer index 2 with one event: the time's low word 0x100, its high word 0, then the set of
    // armed tracks 0x3. Starting from no armed tracks, that is a punch-in at 0x100.
    card.Queue({2, 1, 0x000100, 0, 0x3});
    ASSERT_EQ(card.Initialize(), 0);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return card.Transfers() == 2; }));
    // Ends the thread before the vector is read without the lock, and before the card it calls
    // into is destroyed at the end of the test.
    Audio::ShutdownThread();
    ASSERT_EQ(card.transfers.size(), 2u);
    EXPECT_EQ(card.transfers[0].index, 1);
    EXPECT_EQ(card.transfers[0].events.count, 0);
    EXPECT_EQ(card.transfers[1].index, 2);
    ASSERT_EQ(card.transfers[1].events.count, 1);
    EXPECT_EQ(card.transfers[1].events.events[0].kind, AudioEventList::PunchIn);
    EXPECT_EQ((long long)card.transfers[1].events.events[0].time, 0x100);
}

// The audio thread counts the periods it transferred and those whose
// buffers a record's index skipped: a jump in the ring within one cue is a
// gap; a stopped period (which resumes its own buffer) and a new cue (which
// restarts the ring) are not.
TEST(AudioThread, CountsThePeriodsItMissed)
{
    // The ring size decides how an index wraps. With 8 buffers the indexes run from 0 to 7 and a 0
    // follows a 7 without a gap.
    const int savedCount = Tovel::tovelAudioBufferCount;
    Tovel::tovelAudioBufferCount = 8;
    QueuedPeriods card;
    const uint32_t cue = Audio::kCueWord;
    // Builds a record with no events. Word 0 carries the buffer index, with 0x80 added when the
    // period is the one that stopped; the cue word tells whether two indexes belong to the same
    // ring run.
    auto record = [&](uint32_t word0, uint32_t cueNumber) {
        std::vector<uint32_t> r(Audio::kInterruptRecordWords, 0);
        r[0] = word0;
        r[cue] = cueNumber;
        return r;
    };
    // A stop first: nothing from an earlier test is compared with.
    const std::vector<std::vector<uint32_t>> records = {
        record(0x80 | 7, 1), record(0, 1), record(1, 1), record(4, 1),  // 2 and 3 missed
        record(0x80 | 4, 1), record(4, 1), record(5, 1),                // a stop resumes its buffer
        record(4, 1),                                                   // one step back: reverse, no gap
        record(0, 2),        record(1, 2),                              // a cue restarts the ring
        record(7, 2),                                                   // two steps back: 0 missed
    };
    // The counts are compared as a difference, so periods counted before this run do not matter.
    HostPathCounts before;
    ASSERT_EQ(card.ReadHostPathCounts(&before), err::NoError);
    for (const auto &r : records)
        card.Queue(r);
    ASSERT_EQ(card.Initialize(), 0);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return card.Transfers() == records.size(); }));
    Audio::ShutdownThread();
    HostPathCounts after;
    ASSERT_EQ(card.ReadHostPathCounts(&after), err::NoError);
    const HostPathCounts run = after.Since(before);
    EXPECT_EQ(run.threadPeriods, records.size());
    // Two from the jump 1 to 4 and one from the step 1 to 7. The latter is taken the short way
    // round the ring, two back over 0, and not six forward.
    EXPECT_EQ(run.missedPeriods, 3u);
    EXPECT_FALSE(after.fromCard);
    EXPECT_TRUE(run.HasGap());
    Tovel::tovelAudioBufferCount = savedCount;
}

// Each event's tracks are those that changed against the set before it. In the first case 0 to 0x3
// punches in 0x3, then 0x3 to 0x1 punches out 0x2. The time is the high word shifted up 24 bits
// plus the low word, so 0x2 and 0xFFFFFF give 0x2FFFFFF.
TEST(AudioEventList, RecordsBecomePunchAndPauseEvents)
{
    struct Event {
        int kind;
        long long time;
        unsigned long tracks;
    };
    struct Case {
        const char *name;
        uint32_t previous;
        std::vector<uint32_t> record;
        std::vector<Event> want;
        uint32_t armedAfter;
    } cases[] = {
        {"punch in of two tracks, then out of one",
         0,
         {0, 2, 0x000010, 0, 0x3, 0x000020, 0, 0x1},
         {{AudioEventList::PunchIn, 0x10, 0x3}, {AudioEventList::PunchOut, 0x20, 0x2}},
         0x1},
        {"pause with an unchanged set: an empty punch-out set",
         0x5,
         {0x80 | 1, 1, 0x000040, 0, 0x5},
         {{AudioEventList::PauseEvent, 0x40, 0}},
         0x5},
        {"only the last event of a paused period is the pause",
         0,
         {0x80, 2, 1, 0, 0x1, 2, 0, 0x0},
         {{AudioEventList::PunchIn, 1, 0x1}, {AudioEventList::PauseEvent, 2, 0x1}},
         0},
        {"high word extends the time above 24 bits",
         0,
         {0, 1, 0xFFFFFF, 0x2, 0x1},
         {{AudioEventList::PunchIn, 0x2FFFFFFLL, 0x1}},
         0x1},
        {"bits above the 24 tracks are not tracks",
         0,
         {0, 1, 5, 0, 0xFF000001},
         {{AudioEventList::PunchIn, 5, 0x1}},
         0x1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> record = c.record;
        record.resize(Audio::kInterruptRecordWords);
        // Passed by reference and updated: it goes in as the set left by the previous period and
        // comes out as the set the next period compares with.
        PhysicalChannelMask armed(c.previous, 0);
        AudioEventList list;
        BuildAudioEventList(record.data(), armed, &list);
        // An ASSERT, because the loop below indexes the list by the expected size.
        ASSERT_EQ(list.count, int(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(list.events[i].kind, c.want[i].kind) << i;
            EXPECT_EQ((long long)list.events[i].time, c.want[i].time) << i;
            EXPECT_EQ(list.events[i].tracks, PhysicalChannelMask(c.want[i].tracks, 0)) << i;
        }
        EXPECT_EQ(armed, PhysicalChannelMask(c.armedAfter, 0));
    }
}

TEST(AudioEventList, ACountAboveEightIsBounded)
{
    std::vector<uint32_t> record(Audio::kInterruptRecordWords, 0);
    // The largest count a word can hold, and -1 if taken as signed. Both readings must end at
    // eight events, since following the count would run far past the record.
    record[1] = 0xFFFFFFFF;
    PhysicalChannelMask armed;
    AudioEventList list;
    morva::test::LogCapture log;
    BuildAudioEventList(record.data(), armed, &list);
    EXPECT_EQ(list.count, AudioEventList::kMaxEvents);
    EXPECT_EQ(log.Count("events in one period, 8 taken"), 1);
}
