// The hardware engine's periodic routines: the status poll (card status,
// busy average, measured rate, position, meters and overview), the end of
// a requested stop in the timer routine, the heartbeat (slips, stops at
// limits, punch-out channels, full disks, the error report), the counter
// and sample headroom checks and the two-card alignment check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/RealRI8B.h"
#include "engine/WaveRecords.h"
#include "grafix/WaveFormCache.h"
#include "remote/Display.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXEvent.h"
#include "rtx/RunningAverage.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"

namespace {

// The controller with a slip limit the test sets.
class SlipController : public enginetest::RateController {
public:
    void MaxSlip(int samples) { maxSlipSamples = samples; }
};

// A card set whose status the test scripts; two cards answer the per-card
// status separately.
class StatusAudio : public Audio {
public:
    // Reports whatever the test last put in the fields below. A non-zero rc returns before any
    // output is written, so a caller that used its outputs after a failed read would be working on
    // stale or unset values.
    err::Code GetStatus(unsigned short *st, SampleNumber *pos, unsigned short *speed, long *lv, unsigned long *word4,
                        unsigned long *word5, PhysicalChannelMask *masks, int) override
    {
        ++polls;
        if (rc != 0)
            return err::ToCode(rc);
        *st = state;
        *pos = sample;
        *speed = load;
        // All 48 levels are written whatever tracks are installed, so the caller's array must hold
        // 48 entries.
        for (int i = 0; i < 48; ++i)
            lv[i] = levels[i];
        *word4 = counter;
        *word5 = cardTime;
        *masks = recording;
        return err::NoError;
    }
    // The per-card form used by the alignment check. Masking the index with 1 keeps it inside the
    // two-entry array and gives neighbouring card numbers different entries.
    err::Code GetStatus(SampleNumber *pos, unsigned long *c, long long *t, int card) override
    {
        *pos = cards[card & 1].sample;
        *c = cards[card & 1].counter;
        *t = cards[card & 1].time;
        return err::NoError;
    }
    // Returns the same counter the status poll reports, so a headroom test sets one field to place
    // the cards' present moment.
    err::Code ReadCounter(unsigned long *c) override
    {
        *c = counter;
        return err::NoError;
    }
    err::Code GetSyncTime(unsigned long *c, SampleNumber *s) override
    {
        *c = syncCounter;
        *s = SampleNumber(0x123);
        return err::NoError;
    }
    SampleNumber EditBoundary(SampleNumber p, int) const override { return p; }
    unsigned long InterleaveFactor(unsigned long rate) const override { return rate > 48000 ? 2 : 1; }
    // Rounds down to a multiple of 16: 0x4000000 + 1601 becomes 0x4000000 + 1600. The stop test
    // relies on this for its row just outside the margin.
    SampleNumber CueBoundary(SampleNumber p, int) const override { return SampleNumber((long long)p / 16 * 16); }
    // Rounds up to a multiple of 16, so a start is not moved earlier: 0x81 becomes 0x90, while
    // 0x80 stays.
    unsigned long GoBoundary(unsigned long c, int) const override { return (c + 15) / 16 * 16; }
    // Adding the track number makes the answer differ per track, which shows whether the engine
    // passed the right one on.
    SampleNumber GetThresholdSample(int track) override { return SampleNumber(threshold + track); }
    // Counts the calls, from which the punch-out test sees that each heartbeat reads the command
    // buffer once.
    err::Code ReadCommandBuffer() override
    {
        ++messagePolls;
        return err::NoError;
    }

    // The raw status word: 0x80 is the busy bit, 4 stands for a going card and 0 for a standing
    // one.
    unsigned short state = 0;
    SampleNumber sample{SampleNumber::ZeroBias()};
    unsigned short load = 0;
    long levels[48] = {};
    unsigned long counter = 0;
    unsigned long cardTime = 0;
    PhysicalChannelMask recording;
    // Any value but 0 makes the full status read fail with that code.
    int rc = 0;
    int polls = 0;
    int messagePolls = 0;
    unsigned long syncCounter = 0;
    long long threshold = 0;
    struct Card {
        SampleNumber sample{0};
        unsigned long counter = 0;
        long long time = 0;
    } cards[2];
};

// Opens the engine's protected state to the tests. The setters write the members directly and make
// no transition, so a test must set each member its case depends on, for example state, direction
// and position together.
class TestEngine : public RealRI8B {
public:
    TestEngine() { theRI8 = this; }
    // A second engine built in the same test takes the global pointer over, so it is cleared only
    // while it still points at this one.
    ~TestEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    // The controller answers an end of material while scrubbing with a cue
    // at the position: kept as the plain engine's bookkeeping, since no
    // card answers a hardware cue here.
    err::Code Cue(SampleNumber sample) override { return RI8::Cue(sample); }
    void Pausing(int mode) { pausingMode = mode; }
    void EndOfTape(int mode) { endOfTapeMode = mode; }
    void WantPauseEvent() { pauseEventWanted = 1; }
    void EngineState(StateType s) { state = s; }
    void Direction(unsigned char d) { curDirection = d; }
    void Jog(unsigned long rate) { jogRate = rate; }
    void Slips(int a, int b, int c)
    {
        trackSlip[0] = a;
        trackSlip[1] = b;
        trackSlip[2] = c;
    }
    int SlipOf(int t) const { return trackSlip[t]; }
    // Sample and mask belong together: the heartbeat completes the slip for these channels once
    // the position reaches the sample, then clears both.
    void PendingSlip(long long at, PhysicalChannelMask m)
    {
        pendingSlipSample = SampleNumber(at);
        delayedSlipMask = m;
    }
    long long PendingSlip() const { return pendingSlipSample.Sample(); }
    void Valid(long long first, long long last)
    {
        firstValidSample = first;
        lastValidSample = last;
    }
    void Position(long long s) { curSample = s; }
    void AutoPause(long long s) { autoPauseSample = s; }
    // The time is a reading of the runtime clock in microseconds, from which the heartbeat counts
    // how long the channels stay taken.
    void PunchOutDone(PhysicalChannelMask m, long long at)
    {
        punchOutDoneMask = m;
        punchOutDoneTime = at;
    }
    void Full(PhysicalChannelMask groups, PhysicalChannelMask armed)
    {
        fullGroupsMask = groups;
        armMask = armed;
    }
    void Errors(int total, int reads)
    {
        errors[kErrTotal] = total;
        errors[kErrDiskRead] = reads;
    }
    // With 24 tracks to a processor the 48 tracks need two cards, which is what brings the
    // alignment check into play.
    void TwoCards() { processorTracks = 24; }
    void Installed(PhysicalChannelMask m) { installedAudioTracks = m; }
    void Speed(unsigned long hz) { playSpeed = hz; }
    void Synchro(int kind) { synchronizer = kind; }
};

// One engine on a scripted controller and card set, with a virtual clock. Tests set the card
// fields, call a single periodic routine and look at the engine, the controller or the globals the
// routine writes, so no thread or real time takes part.
class Poll : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The poll feeds this global average, so it must exist before the first GetStatus. A new
        // one for each test starts with an empty window of 16.
        M_BusyStatus = new RunningAverage(16);
        // The error counts are static and outlive an engine. They are reset here and again in
        // TearDown so that one test's errors do not turn up in another's report.
        RealRI8B::M_ResetErrors();
        // No measurement gives -1, so a test that still reads it knows that the poll has not
        // written a rate.
        RI8_outputSpeed = -1;
        RI8_interSpeed = -1;
        M_SeamlessCycleFlag = 0;
        // The heartbeat's slip decay divides by this frequency, so SlipsDecayWhileGoing repeats
        // the 47 in its own sum.
        MORVA_timerFreq = 47;
        // The error report prints local time. Fixing the zone along with the clock makes its text
        // the same on every machine.
        setenv("TZ", "UTC", 1);
        tzset();
        RealRI8B::ReportClock([]() -> long { return 1797136523L; });  // 2026-12-13 04:35:23
    }
    // Runs while the engine member still exists, so the global is set to null after the delete and
    // no dangling pointer is left behind.
    void TearDown() override
    {
        delete M_BusyStatus;
        M_BusyStatus = nullptr;
        RealRI8B::ReportClock(nullptr);
        RealRI8B::M_ResetErrors();
    }
    // One status poll with the card at a time and counter.
    int PollAt(unsigned long time, unsigned long counter)
    {
        // Time is in microseconds and both values are 24 bits wide, so callers reduce them to that
        // range themselves.
        audio.cardTime = time;
        audio.counter = counter;
        return engine.GetStatus();
    }
    // The logged lines without their time prefix.
    static std::vector<std::string> Messages(const std::string &text)
    {
        // Splits at newlines. A last line without one is still taken, and a newline at the very
        // end adds no empty entry, so the size is the number of logged lines.
        std::vector<std::string> out;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            // Cuts after the first "]: ". The bracketed date in the error report's heading has no
            // colon after it, so it is not mistaken for the end of a prefix.
            size_t mark = line.find("]: ");
            out.push_back(mark == std::string::npos ? line : line.substr(mark + 3));
            at = end + 1;
        }
        return out;
    }
    // The argument words of each recorded call of that name, in call order. The size of the result
    // tells how often it was made.
    std::vector<std::vector<uintptr_t>> CallsNamed(const char *name) const
    {
        std::vector<std::vector<uintptr_t>> out;
        for (const auto &c : controller.Calls())
            if (c.name == name)
                out.push_back(c.words);
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the clock, controller and card
    // set exist for the engine's whole life.
    morva::test::VirtualClock clock{1000000000};
    SlipController controller;
    StatusAudio audio;
    TestEngine engine;
};

// ---- status word and rate ---------------------------------------------------

TEST_F(Poll, BusyBitFeedsTheAverageAndIsClearedFromTheStatus)
{
    // 0x84 is busy plus going. The busy bit puts 100 into the average and is taken out of the
    // status, leaving 4. One busy poll in a window of 16 then reads as 100 / 16 = 6.
    audio.state = 0x84;
    audio.load = 37;
    ASSERT_EQ(engine.GetStatus(), 0);
    EXPECT_EQ(engine.CardStatus(), 4);
    EXPECT_TRUE(engine.IsGoing());
    EXPECT_EQ(M_BusyStatus->Total(), 100);
    EXPECT_EQ(engine.DiskTach(), 100 / 16);
    EXPECT_EQ(engine.DSPTach(), 37);
    // Without the busy bit a 0 goes into the window. The earlier 100 is still inside it, so the
    // total does not change.
    audio.state = 0x02;
    ASSERT_EQ(engine.GetStatus(), 0);
    EXPECT_EQ(engine.CardStatus(), 2);
    EXPECT_FALSE(engine.IsGoing());
    EXPECT_EQ(M_BusyStatus->Total(), 100);
}

TEST_F(Poll, AFailedReadLeavesEverythingAsItWas)
{
    audio.state = 4;
    audio.sample = SampleNumber(0x5000000);
    ASSERT_EQ(engine.GetStatus(), 0);
    // State and sample change along with the failure, so a poll that copied them in spite of the
    // error code would show.
    audio.rc = -7;
    audio.state = 0;
    audio.sample = SampleNumber(0x6000000);
    EXPECT_EQ(engine.GetStatus(), -7);
    EXPECT_EQ(engine.CardStatus(), 4);
    EXPECT_EQ(engine.CurSample().Sample(), 0x5000000);
}

TEST_F(Poll, RateIsCountedAcrossTheCardTimeWrap)
{
    // The card time wraps at 24 bits. Starting 16 units before the wrap puts the following polls
    // on its far side, where a plain subtraction would go negative.
    const unsigned long top = 0x1000000 - 16;
    ASSERT_EQ(PollAt(top, 0xFFFF00), 0);  // first poll: the measurement point
    EXPECT_EQ(RI8_outputSpeed.load(), -1);
    // 32 units across the wrap: too short, nothing moves.
    ASSERT_EQ(PollAt(16, 0xFFFF02), 0);
    EXPECT_EQ(RI8_outputSpeed.load(), -1);
    // Exactly 50,000 units from the point: still too short.
    ASSERT_EQ(PollAt(50000 - 16, 0x000100), 0);
    EXPECT_EQ(RI8_outputSpeed.load(), -1);
    // 100,000 units and 4,800 samples (the counter wraps too): 48 kHz.
    ASSERT_EQ(PollAt(100000 - 16, (0xFFFF00 + 4800) & 0xFFFFFF), 0);
    EXPECT_EQ(RI8_outputSpeed.load(), 48000);
    EXPECT_EQ(RI8_interSpeed.load(), 48000);
    EXPECT_EQ(engine.OutputSpeed(), 48000u);
    unsigned long last = 0;
    (void)engine.ReadLastCounter(&last);
    EXPECT_EQ(last, (0xFFFF00ul + 4800) & 0xFFFFFF);
}

TEST_F(Poll, RateIsClampedAndSeekingScalesTheShownRate)
{
    ASSERT_EQ(PollAt(1000, 0), 0);
    // The true quotient would be about 280 million a second, so the upper bound of 249,999 is
    // stored instead.
    ASSERT_EQ(PollAt(61000, 0xFFFFFF), 0);  // 16.7 M samples in 60 ms
    EXPECT_EQ(RI8_outputSpeed.load(), 249999);

    // The first engine already holds a measurement point, so a new one is needed to start afresh.
    // The shown rates are globals and keep 249,999 until this engine has measured.
    TestEngine fresh;
    fresh.EngineState(RI8::Seeking);
    fresh.Jog(1u << 22);  // a quarter of play speed
    audio.cardTime = 5000;
    audio.counter = 100;
    ASSERT_EQ(fresh.GetStatus(), 0);
    audio.cardTime = 105000;
    // 4,795 samples in 100,000 microseconds make 47,950 a second. The output rate stays as
    // measured, and the shown one is scaled by jogRate / 2^24, here a quarter.
    audio.counter = 100 + 4795;
    ASSERT_EQ(fresh.GetStatus(), 0);
    EXPECT_EQ(RI8_outputSpeed.load(), 47950);
    EXPECT_EQ(RI8_interSpeed.load(), 47950 / 4);
}

// With no card time to go by, the poll takes the span from the runtime clock: 9,600 samples in the
// 200,000 microseconds it was advanced are 48,000 a second.
TEST_F(Poll, ACardTimeOfZeroMeasuresByTheRuntimeClock)
{
    ASSERT_EQ(PollAt(0, 0), 0);
    RTXClock::Advance(200000);
    ASSERT_EQ(PollAt(0, 9600), 0);
    EXPECT_EQ(RI8_outputSpeed.load(), 48000);
}

// The card status is 0 throughout, so the first poll must ignore the card's sample. A stop in
// progress makes the second poll accept it, and the engine hands the new position on to the
// controller too.
TEST_F(Poll, PositionFollowsTheCardsOnlyWhileGoingOrStopping)
{
    audio.sample = SampleNumber(0x4000400);
    ASSERT_EQ(engine.GetStatus(), 0);
    EXPECT_EQ(engine.CurSample().Sample(), SampleNumber::ZeroBias());
    engine.Pausing(RealRI8B::Wait4Done);
    ASSERT_EQ(engine.GetStatus(), 0);
    EXPECT_EQ(engine.CurSample().Sample(), 0x4000400);
    EXPECT_EQ(controller.CurSample().Sample(), 0x4000400);
}

// ---- meters and overview ----------------------------------------------------

class Meters : public Poll {
protected:
    void SetUp() override
    {
        Poll::SetUp();
        // The poll reaches the meters and the overview through these globals, so both must be set
        // before the first GetStatus.
        theDisplay = &display;
        display.Meters()->BallisticsFlag(1);
        waveFormCache = &cache;
        RTXMemory::InstalledMemory(uint64_t(128) << 20);  // 2 MB overview areas
    }
    // The display and the cache belong to the derived fixture and are destroyed before the engine
    // in the base. The globals are cleared here so that they do not outlive what they point to.
    void TearDown() override
    {
        theDisplay = nullptr;
        waveFormCache = nullptr;
        RTXMemory::InstalledMemory(0);
        Poll::TearDown();
    }
    // Known levels among the first 256 indexes of a track.
    int Filled(int track)
    {
        unsigned char b[256];
        // Filling the buffer with the empty mark first means an index that gets no data counts as
        // unfilled, not as a random level.
        std::memset(b, WaveFormCache::kEmpty, sizeof b);
        cache.GetWaveData(b, track, 0, 256, 0);
        int n = 0;
        for (unsigned char v : b)
            n += v != WaveFormCache::kEmpty;
        return n;
    }
    Display display{nullptr};
    WaveFormCache cache{48};
};

// The first poll that sees a track recording notes the in sample, and later ones leave it alone.
// The first poll that no longer sees it closes the pass with its own sample, here 0x4003000 and
// not the 0x4002000 last seen while recording. The noted in sample then goes back to 0, so a
// further poll appends nothing.
TEST_F(Meters, AFinishedPassAppendsOnePairAndStoppingEmptiesTheList)
{
    audio.state = 4;
    audio.sample = SampleNumber(0x4001000);
    audio.recording.SetTrack(3);
    ASSERT_EQ(engine.GetStatus(), 0);
    EXPECT_EQ(engine.RecStreamInSample(3).Sample(), 0x4001000);
    audio.sample = SampleNumber(0x4002000);
    ASSERT_EQ(engine.GetStatus(), 0);
    EXPECT_EQ(engine.RecStreamInSample(3).Sample(), 0x4001000);
    audio.recording = PhysicalChannelMask();
    audio.sample = SampleNumber(0x4003000);
    ASSERT_EQ(engine.GetStatus(), 0);
    CDList<CRecInOutSample> *list = engine.RecInOutSampleList(3);
    ASSERT_EQ(list->numberOfItems(), 1);
    EXPECT_EQ(list->peekHead()->InSample().Sample(), 0x4001000);
    EXPECT_EQ(list->peekHead()->OutSample().Sample(), 0x4003000);
    // Readers on other threads take a copy.
    const std::vector<RI8::RecordPass> passes = engine.RecInOutSamples(3);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].in.Sample(), 0x4001000);
    EXPECT_EQ(passes[0].out.Sample(), 0x4003000);
    EXPECT_TRUE(engine.RecInOutSamples(2).empty());
    // Tracks run from 0 to 47, so 48 is out of range and must give an empty result.
    EXPECT_TRUE(engine.RecInOutSamples(48).empty());
    EXPECT_EQ(engine.RecStreamInSample(3).Sample(), 0);
    ASSERT_EQ(engine.GetStatus(), 0);
    EXPECT_EQ(list->numberOfItems(), 1);

    // The list object stays and is emptied in place, so the pointer taken above is still good
    // after the stop.
    audio.state = 0;
    ASSERT_EQ(engine.GetStatus(), 0);
    EXPECT_EQ(list->numberOfItems(), 0);
    EXPECT_TRUE(engine.RecInOutSamples(3).empty());
}

TEST_F(Meters, AnOverviewJumpFillsAtMost21GapsAndSaysSoOnce)
{
    ASSERT_NE(cache.AllocateTrackBuffers(1000, 32768, 1), 0);
    audio.state = 4;
    audio.recording.SetTrack(0);
    audio.levels[0] = 0x40000000;
    // One overview index covers 512 samples, so this position is index 100, and indexes 99 and 100
    // are written.
    audio.sample = SampleNumber(SampleNumber::ZeroBias() + 100 * 512);
    ASSERT_EQ(engine.GetStatus(), 0);
    // Each level is written at its index and at the index before.
    EXPECT_EQ(Filled(0), 2);
    morva::test::LogCapture log;
    // From index 100 to 130 the filling covers 101 to 121 and gives up at 122, the gapIndex in the
    // message. The level itself goes to 129 and 130, which leaves 122 to 128 empty: 2 + 21 + 2 =
    // 25 filled.
    audio.sample = SampleNumber(SampleNumber::ZeroBias() + 130 * 512);
    ASSERT_EQ(engine.GetStatus(), 0);
    EXPECT_EQ(Filled(0), 2 + 21 + 2);
    std::string text = log.Text();
    size_t first = text.find("Filling more than 21 gaps???");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("Filling more than", first + 1), std::string::npos);
    EXPECT_NE(text.find("gapIndex 122d lastWaveIndex 100d waveIndex 130d"), std::string::npos);
    // A step of one index fills nothing extra.
    audio.sample = SampleNumber(SampleNumber::ZeroBias() + 131 * 512);
    ASSERT_EQ(engine.GetStatus(), 0);
    // The level is written at 130 and 131. Index 130 was filled already, so the count grows by
    // one.
    EXPECT_EQ(Filled(0), 26);
}

// The level word's high 16 bits are a magnitude: a full-scale negative
// peak (0x8000) is the loudest level, not silence; the others by the
// shared scale.
TEST_F(Meters, TheOverviewTakesTheLevelWordAsAMagnitude)
{
    ASSERT_NE(cache.AllocateTrackBuffers(1000, 32768, 1), 0);
    struct Row {
        uint32_t word;
        int level;
    } rows[] = {
        {0x80000000u, 254},  // -32768 clipped
        {0x7FFF0000u, 254},  // +32767 clipped
        {0x00000000u, 0},    // silence
        {0x40000000u, cache.LevelOf(16384)},
    };
    audio.state = 4;
    int index = 10;
    for (const Row &row : rows) {
        audio.recording = PhysicalChannelMask();
        audio.recording.SetTrack(2);
        audio.levels[2] = long(row.word);
        // The rows lie ten indexes apart, below the limit of 21 gaps, and each is read back right
        // after its own poll, before a later row can write near it.
        audio.sample = SampleNumber(SampleNumber::ZeroBias() + index * 512);
        ASSERT_EQ(engine.GetStatus(), 0);
        EXPECT_EQ(int(cache.WaveData(2, index, 0)), row.level) << std::hex << row.word;
        index += 10;
    }
}

// The poll hands the cards' levels to the meters: a sine on every input
// lights the meters of the installed tracks with its loudest reading (the
// peak holds, no ballistics step runs here), and a track outside the
// installed ones stays dark however loud its input.
TEST_F(Meters, ASignalOnTheInputsReachesTheMetersOfTheInstalledTracksOnly)
{
    PhysicalChannelMask first24;
    for (int t = 0; t < 24; ++t)
        first24.SetTrack(t);
    engine.Installed(first24);
    TrackMeters *meters = display.Meters();
    int loudest[48] = {};
    const double kPi = 3.14159265358979;
    for (int poll = 0; poll < 40; ++poll) {
        for (int t = 0; t < 48; ++t) {
            // The periods run from 11 to 17 polls, so 40 polls take every track through at least
            // two full turns and close to its peak of 29,000. The tracks start at different
            // phases, so a mix-up between tracks is likely to show.
            const int reading = int(std::lround(std::fabs(29000.0 * std::sin(2 * kPi * (poll + t) / (11 + t % 7)))));
            audio.levels[t] = long(reading) << 16;
            loudest[t] = std::max(loudest[t], reading);
        }
        ASSERT_EQ(engine.GetStatus(), 0);
    }
    for (int t = 0; t < 24; ++t) {
        // Guards the comparison below: with a weak signal, equal peaks would prove little.
        EXPECT_GT(loudest[t], 20000) << t;
        TrackMeters once;  // the loudest reading alone
        once.Level(t, 0, short(loudest[t]));
        EXPECT_GE(meters->Peak(t), 17) << t;
        EXPECT_EQ(meters->Peak(t), once.Peak(t)) << t;
        EXPECT_GT(meters->Power(t), 0) << t;
    }
    for (int t = 24; t < 48; ++t) {
        EXPECT_EQ(meters->Peak(t), 0) << t;
        EXPECT_EQ(meters->Power(t), 0) << t;
        // The engine's own peak words are silenced as well, not just the meters drawn from them.
        EXPECT_EQ(engine.PeakLevel(t), 0) << t;
    }
}

// A standing card repeats its meter words from poll to poll until its
// inputs change; the ballistics step about once every four polls. The
// meters fed by the polls must show, step by step, what meters given each
// installed track's reading one at a time show: held peaks and clips, the
// bar's fall and the hold counts alike.
TEST_F(Meters, RepeatedLevelsOfAStandingCardKeepTheBallisticsOfOneReadingAtATime)
{
    PhysicalChannelMask first24;
    for (int t = 0; t < 24; ++t)
        first24.SetTrack(t);
    engine.Installed(first24);
    TrackMeters *meters = display.Meters();
    // The reference: it gets each track's reading through Level on every poll, without the engine,
    // and is stepped at the same moments as the engine's meters.
    TrackMeters oneByOne;
    const double kPi = 3.14159265358979;
    for (int poll = 0; poll < 240; ++poll) {
        // The words change at polls 0, 6, 9, 12, 18 and so on, and repeat in between. Polls 7 and
        // 8, for instance, bring those of poll 6 again, which is where a shortcut for unchanged
        // levels could go wrong.
        if (poll % 6 == 0 || poll % 9 == 0)
            for (int t = 0; t < 48; ++t) {
                // The amplitude of 36,000 exceeds a 16-bit reading. The clamp to 32,767 gives runs
                // of full-scale readings, so clips are covered too.
                const double v = 36000.0 * std::sin(2 * kPi * (poll + 3 * t) / (50 + t));
                audio.levels[t] = long(std::clamp(std::lround(std::fabs(v)), 0l, 32767l)) << 16;
            }
        ASSERT_EQ(engine.GetStatus(), 0);
        for (int t = 0; t < 48; ++t)  // the tracks past the installed read as silence
            oneByOne.Level(t, 0, t < 24 ? short(audio.levels[t] >> 16) : short(0));
        // Both sets step after the same poll, at 3, 7, 11 and so on. Since the changes follow
        // another rhythm, a step falls sometimes on new words and sometimes on repeated ones.
        if (poll % 4 == 3) {
            meters->PulseMeters(48);
            oneByOne.PulseMeters(48);
        }
        for (int t = 0; t < 48; ++t) {
            SCOPED_TRACE("poll " + std::to_string(poll) + ", track " + std::to_string(t));
            ASSERT_EQ(meters->Power(t), oneByOne.Power(t));
            ASSERT_EQ(meters->Peak(t), oneByOne.Peak(t));
            ASSERT_EQ(meters->Hold(t), oneByOne.Hold(t));
            ASSERT_EQ(meters->RawPattern(t), oneByOne.RawPattern(t));
        }
    }
    int clipped = 0;
    // Makes sure that some installed track did reach the top segment, since otherwise the clip
    // comparison would have compared nothing.
    for (int t = 0; t < 24; ++t)
        clipped += meters->Peak(t) >= TrackMeters::kSegments ? 1 : 0;
    EXPECT_GT(clipped, 0);
    EXPECT_EQ(meters->Peak(30), 0);
}

// At 96 kHz a logical track occupies two physical ones, and its peak comes from the first of the
// pair. Logical track 5 reads physical track 10, whose word is 11 << 16, or (2 * 5 + 1) << 16.
TEST_F(Meters, At96kThePeakWordsAreThoseOfTheFirstPhysicalTracks)
{
    controller.Rate(96000);
    ASSERT_EQ(controller.PhysicalTracksPerLogicalTrack(0), 2);
    for (int t = 0; t < 48; ++t)
        audio.levels[t] = (t + 1) << 16;
    ASSERT_EQ(engine.GetStatus(), 0);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(RI8_PeakLevel[i].load(), (2 * i + 1) << 16) << i;
}

// ---- the end of a requested stop -------------------------------------------

TEST_F(Poll, TheTimerEndsARequestedStopAndSignalsOnce)
{
    // TimerThread polls the card itself, so the test just changes the card's state between calls.
    // While the card reports going, the stop stays pending and no event is sent.
    engine.Pausing(RealRI8B::Wait4Tick);
    engine.WantPauseEvent();
    audio.state = 4;
    engine.TimerThread();
    EXPECT_EQ(engine.PausingMode(), RealRI8B::Wait4Tick);
    EXPECT_NE(engine.PauseEvent()->Wait(-1), 0);
    audio.state = 0;
    engine.TimerThread();
    EXPECT_EQ(engine.PausingMode(), RealRI8B::NoPausing);
    EXPECT_EQ(engine.PauseEventWanted(), 0);
    unsigned value = 0;
    // This wait takes the event and its value of 1. The wait after one more timer run must find
    // nothing, since the wanted flag was cleared with the first signal.
    EXPECT_EQ(engine.PauseEvent()->Wait(0, 0, &value, -1), 0);
    EXPECT_EQ(value, 1u);
    engine.TimerThread();
    EXPECT_NE(engine.PauseEvent()->Wait(-1), 0);
}

// ---- heartbeat ---------------------------------------------------------------

TEST_F(Poll, SlipsDecayWhileGoing)
{
    controller.MaxSlip(48000);
    // Repeats the heartbeat's integer sum, so the order of the divisions matters: 1168 / 47 is 24
    // before the product. A limit of 48,000 gives 48,000 * 24 / 2730 = 421.
    int step = controller.MaxSlipSamples() * (1168 / 47) / 2730;
    ASSERT_GT(step, 0);
    // Covers a positive slip, a negative one and one smaller than a step. With a step of 421, 1263
    // goes to 842, -843 to -422, and 420 stops at 0 and does not change sign.
    engine.Slips(step * 3, -step * 2 - 1, step - 1);
    (void)engine.Tick();  // not going: nothing moves
    EXPECT_EQ(engine.SlipOf(0), step * 3);
    audio.state = 4;
    ASSERT_EQ(engine.GetStatus(), 0);
    (void)engine.Tick();
    EXPECT_EQ(engine.SlipOf(0), step * 2);
    EXPECT_EQ(engine.SlipOf(1), -step - 1);
    EXPECT_EQ(engine.SlipOf(2), 0);
}

TEST_F(Poll, ADelayedSlipCompletesAtItsSampleInBothDirections)
{
    struct Case {
        int direction;
        // Forward the position comes from one sample below the target, in reverse from one above.
        // In both cases reaching the exact sample is enough to complete the slip.
        long long pending, before, at;
    } cases[] = {{1, 0x4100000, 0x40FFFFF, 0x4100000}, {0, 0x4100000, 0x4100001, 0x4100000}};
    for (const Case &c : cases) {
        engine.Direction((unsigned char)c.direction);
        PhysicalChannelMask m;
        m.SetTrack(5);
        engine.PendingSlip(c.pending, m);
        engine.Position(c.before);
        // The controller's count runs on through both cases, so each compares with its own
        // starting value.
        int before = controller.SlipCompletes();
        (void)engine.Tick();
        EXPECT_EQ(controller.SlipCompletes(), before);
        engine.Position(c.at);
        morva::test::LogCapture log;
        (void)engine.Tick();
        EXPECT_EQ(controller.SlipCompletes(), before + 1);
        EXPECT_EQ(engine.PendingSlip(), 0);
        EXPECT_TRUE(engine.DelayedSlipMask().IsZero());
        EXPECT_NE(log.Text().find("Delayed SLIP-N-CUE detected"), std::string::npos);
    }
}

TEST_F(Poll, StopsAtLimitsEndInTheHeartbeat)
{
    engine.Valid(0x4000000, 0x9000000);
    struct Case {
        RI8::StateType state;
        // An autoPause of -1 means that none is set. The margin is 1,600 samples from either end
        // of the valid range, so 1,600 snaps to the limit and 1,601 does not.
        long long autoPause, position, expected;
        const char *report;
        // The first argument expected with the end-of-tape report: 1 from Going, 0 from Seeking.
        uintptr_t word;
    } cases[] = {
        // End of material in reverse, within the margin: exactly the first sample.
        {RI8::Going, -1, 0x4000000 + 1600, 0x4000000, "AsyncEndOfTape", 1},
        {RI8::Seeking, -1, 0x4000000 + 10, 0x4000000, "AsyncEndOfTape", 0},
        {RI8::Going, -1, 0x9000000 - 1600, 0x9000000, "AsyncEndOfTape", 1},
        // Outside it the engine leaves the position; the controller's stop
        // then cues on the cue boundary at or before it.
        {RI8::Going, -1, 0x4000000 + 1601, 0x4000000 + 1600, "AsyncEndOfTape", 1},
        // An automatic pause: the position stays and the controller hears ready.
        {RI8::Going, 0x5000000, 0x5000000, 0x5000000, "AsyncReady", 0},
    };
    for (const auto &c : cases) {
        controller.ClearCalls();
        engine.EngineState(c.state);
        engine.AutoPause(c.autoPause);
        engine.Position(c.position);
        // Each row starts with the stop already pending. The heartbeat has to finish it, clear the
        // mode and report once, and the second Tick below checks that it does not report again.
        engine.EndOfTape(RealRI8B::Wait4Tick);
        (void)engine.Tick();
        EXPECT_EQ(engine.EndOfTapeMode(), RealRI8B::NoPausing);
        EXPECT_EQ(engine.CurSample().Sample(), c.expected);
        auto calls = CallsNamed(c.report);
        ASSERT_EQ(calls.size(), 1u) << c.report;
        if (std::string(c.report) == "AsyncEndOfTape") {
            EXPECT_EQ(calls[0][0], c.word);
        }
        (void)engine.Tick();
        EXPECT_EQ(CallsNamed(c.report).size(), 1u);
    }
}

TEST_F(Poll, APunchOutFreesItsChannelAfter48000Samples)
{
    // At 96 kHz, 48,000 samples last 500,000 microseconds. After exactly that time the channel is
    // still held, and one microsecond more frees it.
    controller.Rate(96000);
    PhysicalChannelMask m;
    m.SetTrack(4);
    engine.PunchOutDone(m, RTXClock::Now());
    RTXClock::Advance(500000);
    (void)engine.Tick();
    EXPECT_FALSE(engine.PunchOutDoneMask().IsZero());
    RTXClock::Advance(1);
    (void)engine.Tick();
    EXPECT_TRUE(engine.PunchOutDoneMask().IsZero());
    EXPECT_EQ(audio.messagePolls, 2);
}

TEST_F(Poll, AFullGroupWithAnArmedTrackReportsOutOfSpaceWhileGoing)
{
    PhysicalChannelMask group, armed;
    for (int t = 0; t < 24; ++t)
        group.SetTrack(t);
    // Track 30 lies outside the full group of tracks 0 to 23, so there is nothing to report. Track
    // 7 below lies inside it.
    armed.SetTrack(30);
    engine.Full(group, armed);
    engine.EngineState(RI8::Going);
    (void)engine.Tick();
    EXPECT_EQ(controller.ReportCount(Controller::OutOfSpace), 0);
    armed.SetTrack(7);
    engine.Full(group, armed);
    (void)engine.Tick();
    EXPECT_EQ(controller.ReportCount(Controller::OutOfSpace), 1);
    // The group is still full and track 7 still armed, but a stopped engine adds no report.
    engine.EngineState(RI8::Stopped);
    (void)engine.Tick();
    EXPECT_EQ(controller.ReportCount(Controller::OutOfSpace), 1);
}

TEST_F(Poll, TheErrorReportComesOncePer361Heartbeats)
{
    // A check that finds no errors clears the flag without starting the waiting period, so the
    // errors set below are reported by the very next Tick.
    controller.SlowDiskFlag(1);
    (void)engine.Tick();  // quiet: the slow-disk flag goes
    EXPECT_EQ(controller.SlowDiskFlag(), 0);

    // 3,602 seconds past the zero position give the 01:00:02 of the report's heading.
    controller.CurSample(SampleNumber(SampleNumber::ZeroBias() + 48000LL * 3602));
    engine.Errors(3, 2);
    M_ErrorRead[1] = 2;
    M_ErrorClust[0] = 1;
    controller.SlowDiskFlag(1);
    morva::test::LogCapture log;
    (void)engine.Tick();
    const std::vector<std::string> golden = {
        "ERRORS DETECTED AT 01:00:02:00.00   [2026-Dec-13 04:35:23]",
        "T000003 R000002 W000000 P000000 R000000 H000000 A000000",
        "C[00]:000001",
        "R[01]:000002",
    };
    EXPECT_EQ(Messages(log.Text()), golden);
    // The indexed counts are used up by the report. That is why the second one has two lines,
    // heading and totals, and the log grows from 4 to 6.
    EXPECT_EQ(M_ErrorRead[1], 0);
    EXPECT_EQ(M_ErrorClust[0], 0);
    EXPECT_EQ(engine.ErrorTimeout(), 360);

    // Errors in the next 360 heartbeats wait for the next report.
    engine.Errors(9, 2);
    // These heartbeats run the timeout of 360 down. Until it is over the errors are neither
    // printed nor is the slow-disk flag touched. The Tick after the loop is the 361st.
    for (int i = 0; i < 360; ++i)
        (void)engine.Tick();
    EXPECT_EQ(Messages(log.Text()).size(), 4u);
    EXPECT_EQ(controller.SlowDiskFlag(), 1);
    (void)engine.Tick();
    auto lines = Messages(log.Text());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5], "T000009 R000002 W000000 P000000 R000000 H000000 A000000");
    // Quiet after that: the check 361 heartbeats later clears the flag.
    for (int i = 0; i < 361; ++i)
        (void)engine.Tick();
    EXPECT_EQ(controller.SlowDiskFlag(), 0);
    EXPECT_EQ(Messages(log.Text()).size(), 6u);
}

TEST_F(Poll, VideoSyncReadsTheLatchedTimeAtMostEvery16666us)
{
    // The first heartbeat reads the latched counter at once. The next read needs more than 16,666
    // microseconds since then, so exactly 16,666 still shows the old value, and the read that
    // follows moves it to the previous counter.
    engine.Synchro(3);
    audio.syncCounter = 0x111;
    (void)engine.Tick();
    EXPECT_EQ(engine.LatchedSyncCounter(), 0x111u);
    audio.syncCounter = 0x222;
    RTXClock::Advance(16666);
    (void)engine.Tick();
    EXPECT_EQ(engine.LatchedSyncCounter(), 0x111u);
    RTXClock::Advance(1);
    (void)engine.Tick();
    EXPECT_EQ(engine.LatchedSyncCounter(), 0x222u);
    EXPECT_EQ(engine.PreviousSyncCounter(), 0x111u);
}

// ---- readings ----------------------------------------------------------------

TEST_F(Poll, VelocityFollowsStateDirectionAndJogRate)
{
    EXPECT_EQ(engine.CurrentVelocity(), 0);
    engine.EngineState(RI8::Going);
    EXPECT_EQ(engine.CurrentVelocity(), 48000);
    engine.Direction(0);
    EXPECT_EQ(engine.CurrentVelocity(), -48000);
    engine.EngineState(RI8::Seeking);
    // 1 << 24 is play speed, so this is three times as fast. Direction 0 turns the sign: -3 *
    // 48,000 = -144,000.
    engine.Jog(3u << 24);
    EXPECT_EQ(engine.CurrentVelocity(), -144000);
}

TEST_F(Poll, IsRollingWhileGoingOrStopping)
{
    EXPECT_FALSE(engine.IsRolling());
    // A stop in progress counts as rolling even though no going status has been read.
    engine.Pausing(RealRI8B::Wait4Done);
    EXPECT_TRUE(engine.IsRolling());
    engine.Pausing(RealRI8B::NoPausing);
    audio.state = 4;
    ASSERT_EQ(engine.GetStatus(), 0);
    EXPECT_TRUE(engine.IsRolling());
}

TEST_F(Poll, ThresholdSampleAbove32BitsComesBackWhole)
{
    // Needs more than 32 bits, so a conversion to a 32-bit type on the way would drop the leading
    // 1.
    audio.threshold = 0x123456789LL;
    EXPECT_EQ(engine.GetThresholdSample(2).Sample(), 0x12345678BLL);
    // The same call through the base class must reach the hardware engine's override and come back
    // just as wide.
    RI8 &asEngine = engine;
    EXPECT_EQ(asEngine.GetThresholdSample(0).Sample(), 0x123456789LL);
}

// ---- headroom ----------------------------------------------------------------

TEST_F(Poll, CounterHeadroom)
{
    EXPECT_EQ(engine.CounterHeadroom(), 144u);
    // All ones stands for an immediate start and passes unchanged. The 77 shows that the headroom
    // is written, as 0, and not just left alone.
    unsigned long now = 0xFFFFFFFF;
    long headroom = 77;
    (void)engine.CheckCounterHeadroom(&now, "GO", &headroom);
    EXPECT_EQ(now, 0xFFFFFFFFul);
    EXPECT_EQ(headroom, 0);

    audio.counter = 0xFFFFF0;
    (void)controller.RovazUrizFlag(1);  // the sender's answer is not what this test judges
    RovazUriz link;
    // 32 is less than the required 144, so the start is moved to 144 past the cards' counter, and
    // 144 is the headroom handed back.
    unsigned long close = 0x000010;  // 32 ahead across the wrap
    morva::test::LogCapture log;
    (void)engine.CheckCounterHeadroom(&close, "SCRUB", &headroom);
    EXPECT_EQ(headroom, 144);
    EXPECT_EQ(close, (0xFFFFF0ul + 144) & 0xFFFFFF);  // 0x80: already on the go grid
    EXPECT_NE(log.Text().find("SCRUB ERROR: Current=00fffff0H Change=00000010H Error=00000020H"), std::string::npos)
        << log.Text();
    EXPECT_EQ(link.RealignFlag(), 1);

    // A counter behind the cards' prints its distance as a 32-bit word.
    unsigned long behind = 0xFFFFE0;
    (void)engine.CheckCounterHeadroom(&behind, "SYNCJOG", &headroom);
    EXPECT_NE(log.Text().find("SYNCJOG ERROR: Current=00fffff0H Change=00ffffe0H Error=fffffff0H"), std::string::npos);

    // 0x200 lies 0x210 = 528 ahead across the wrap, which is enough: the counter is kept and the
    // true distance is returned and logged. The 0x300 further down lies 784 ahead and is not
    // logged.
    unsigned long far = 0x000200;
    (void)engine.CheckCounterHeadroom(&far, "GO", &headroom);
    EXPECT_EQ(far, 0x200ul);
    EXPECT_EQ(headroom, 0x210);
    EXPECT_NE(log.Text().find("GO: Max Headroom = 528"), std::string::npos);
    far = 0x000300;
    (void)engine.CheckCounterHeadroom(&far, "GO", &headroom);
    EXPECT_EQ(log.Text().find("GO: Max Headroom = 784"), std::string::npos);
    (void)controller.RovazUrizFlag(0);  // the sender's answer is not what this test judges
}

// The sample must lie at least 1,024 ahead in the direction of travel. One that is nearer, or
// already passed, is replaced by the position 1,024 ahead on the 16-sample cue grid, and an error
// is logged. Reverse mirrors this below the position.
TEST_F(Poll, SampleHeadroomForwardAndReverse)
{
    const long long cur = 0x4100000;
    struct Case {
        int direction;
        long long wanted, expected;
        bool error;
    } cases[] = {
        {1, cur + 2000, cur + 2000, false},           {1, cur + 1000, (cur + 1024) / 16 * 16, true},
        {1, cur - 5, (cur + 1024) / 16 * 16, true},   {0, cur - 2000, cur - 2000, false},
        {0, cur - 100, (cur - 1024) / 16 * 16, true}, {0, cur + 5, (cur - 1024) / 16 * 16, true},
    };
    engine.EngineState(RI8::Going);
    engine.Position(cur);
    for (const auto &c : cases) {
        engine.Direction((unsigned char)c.direction);
        SampleNumber s(c.wanted);
        morva::test::LogCapture log;
        engine.CheckSampleHeadroom(&s, "PAUSE-n-WAIT");
        EXPECT_EQ(s.Sample(), c.expected) << c.wanted;
        EXPECT_EQ(log.Text().find("PAUSE-n-WAIT ERROR") != std::string::npos, c.error) << c.wanted;
    }
    // Stopped, or the immediate value: untouched.
    engine.EngineState(RI8::Stopped);
    SampleNumber s(cur + 1);
    engine.CheckSampleHeadroom(&s, "ARM");
    EXPECT_EQ(s.Sample(), cur + 1);
    engine.EngineState(RI8::Going);
    // The invalid sample stands for "now", so it must not be turned into a position 1,024 samples
    // away even while the engine is going.
    SampleNumber now = SampleNumber::Invalid();
    engine.CheckSampleHeadroom(&now, "ARM");
    EXPECT_TRUE(now.IsInvalid());
}

// ---- two cards ------------------------------------------------------------------

TEST_F(Poll, TwoCardAlignmentBits)
{
    engine.TwoCards();
    struct Case {
        long long s1;
        unsigned long c1;
        long long t1;
        // Bit 1 is sample skew, 2 counter skew and 4 time skew, and they add up: 5 is sample and
        // time. The counter and time rows lie one past the 800 counts and 25,000 microseconds
        // allowed.
        int bits;
        bool assertion;
    } cases[] = {
        {0x4000000, 0x1000, 1000, 0, false},         {0x4000010, 0x1000, 1000, 1, true},
        {0x4000000, 0x1000 + 801, 1000, 2, false},   {0x4000000, 0x1000, 1000 + 25001, 4, false},
        {0x4000010, 0x1000, 1000 + 25001, 5, false},
    };
    for (const auto &c : cases) {
        audio.cards[0] = {SampleNumber(0x4000000), 0x1000, 1000};
        audio.cards[1] = {SampleNumber(c.s1), c.c1, c.t1};
        morva::test::LogCapture log;
        EXPECT_EQ(engine.IsMultiProcessorUnaligned(), c.bits);
        EXPECT_EQ(log.Text().find("MultiProcessorAlignment") != std::string::npos, c.assertion) << c.bits;
        // The line with the three flags comes with a sample or counter skew. A time skew alone
        // sets its bit without logging it.
        EXPECT_EQ(log.Text().find("SAMPLE:") != std::string::npos, (c.bits & 3) != 0) << c.bits;
    }
    // Above 31,999 Hz the allowed counter skew follows the time skew.
    engine.Speed(48000);
    // The counters are 900 apart, more than the 800 allowed before, but the times differ by 20,000
    // microseconds, which is 960 samples at 48 kHz, so the counter bit stays clear.
    audio.cards[1] = {SampleNumber(0x4000000), 0x1000 + 900, 1000 + 20000};
    EXPECT_EQ(engine.IsMultiProcessorUnaligned(), 0);
    engine.EngineState(RI8::Going);
    EXPECT_EQ(engine.IsMultiProcessorUnaligned(), 0);
}

}  // namespace
