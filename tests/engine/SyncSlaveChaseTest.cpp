// The whole chase on simulated hardware: libltc's timecode played into the
// simulated sync card by the timecode script, the synchroniser's timecode
// master reading it through the interface chip, and the engine's own sync
// slave starting an audio-only card. The card counts samples on the
// runtime's virtual clock, the clock the script's frames are timed on, so
// the card and the reference share one time line as on a unit whose cards
// run from one word clock.
//
// The judge is the script: once the card rolls, the positions the slave
// reads from the card's latch must be the timecode's own position at that
// moment, within one frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CardEngineFixture.h"
#include "SlaveEngine.h"
#include "audio/Olfin.h"
#include "audio/SMPTE.h"
#include "audio/SMPTEIn.h"
#include "audio/SyncProcInterface.h"
#include "engine/RealRI8B.h"
#include "engine/SyncSlaveVesk.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "sim/DspCard.h"
#include "sim/SyncCard.h"
#include "sim/Unit.h"
#include "support/LtcScript.h"
#include "support/LtcSource.h"
#include "support/WaitUntil.h"
#include "sync/Synchronize.h"

namespace {

using morva::test::LtcScript;
using morva::test::LtcSource;

using enginetest::SlaveEngine;

class SlaveChasesTimecode : public enginetest::CardEngine<SlaveEngine> {
protected:
    static constexpr long kRate = 48000;
    static constexpr int k30 = 5;  // the synchroniser's code for 30 frames a second
    static constexpr long long kHeartbeat = 4 * RTXClock::kTickMicros;
    static constexpr long kFrameSamples = kRate / 30;

    // One latch the synchroniser measured while playing: the virtual time of
    // the read and the position the slave reported for it.
    struct Latch {
        long long micros;
        long long position;
        int drift = 0;      // the error the synchroniser measured
        int status = 0;     // the chase status after the measurement
        int resyncs = 0;    // resyncs so far
        int nudgeFreq = 0;  // the clock the last nudge chose (0: none yet)
    };

    void SetUp() override
    {
        CardUnit::SetUp();
        RTXClock::Virtual(true, 5'000'000);
        RTXClock::DriverThread(RTXTask::ActiveID());
        // The audio-only card and the TB7 sync card; no disks.
        platform::MakeFolders(platform::UnitRoot());
        std::ofstream(platform::UnitConfigPath()) << "card_kind = ao\ncard_count = 1\ncard_clock = stepped\n"
                                                     "sync_card = 2\nmadi_card = 0\ndisk_count = 0\n";
        sim::Unit::Build([](const std::string &) {});
        ASSERT_EQ(Tovel::Create(1)->Initialize(0), 0);
        ASSERT_NO_FATAL_FAILURE(MakeAudio());
        ASSERT_NE(theOlfin, nullptr) << "the audio bring-up makes the interface chip";
        Card()->SetClock([] { return RTXClock::Now(); });
        Card()->SetSampleRate(kRate);
        sync = Synchronize::Create(0);
        ASSERT_NE(sync, nullptr);
        sync->SetSampleRate(kRate);
        sync->SetIOSampleRate(kRate);
        sync->SetPlaySpeed(kRate);
        ASSERT_NO_FATAL_FAILURE(MakeEngine());
        engine->Initialize();
        slave = dynamic_cast<SyncSlaveVesk *>(sync->Slave());
        ASSERT_NE(slave, nullptr) << "the engine hands the synchroniser its own slave";
    }
    void TearDown() override
    {
        StopHeartbeat();
        script.reset();
        CardEngine::TearDown();
        Synchronize::Destroy();
        RTXClock::Virtual(false);
    }
    std::shared_ptr<sim::SyncCard> Tb7()
    {
        return std::dynamic_pointer_cast<sim::SyncCard>(
            sim::DeviceTable::Instance().Find(SyncProcInterface::kTB7Device));
    }

    // Longitudinal timecode at 30 frames a second from `h`:00:00:00, parked
    // long enough for the reader to judge the rate, then the chase started
    // and the heartbeat running.
    void StartChase(int h, int master = Synchronize::Smpte)
    {
        sync->SetTimecodeSource(1);
        sync->SetSmpteRate(k30);
        sync->SetSyncFrames(0);
        theOlfin->TimecodeReader()->SetSMPTEInRate(k30);
        sync->SelectSyncMaster(master);
        auto tb7 = Tb7();
        ASSERT_NE(tb7, nullptr);
        source = std::make_unique<LtcSource>(LtcSource::Fps30, h, 0, 0, 0);
        script = std::make_unique<LtcScript>(*tb7, *source);
        script->Hold(12);
        ASSERT_EQ(sync->StartChasing(), 1);
        StartHeartbeat();
        // Time passes in steps of at most a tick; after each the heartbeat
        // has done what fell due and sleeps again (a heartbeat or a settle
        // wait of the chip), so the frames keep coming while the controller
        // waits, as on a unit.
        script->between = [this](long long until) {
            while (RTXClock::Now() < until) {
                RTXClock::Advance(std::min<long long>(RTXClock::kTickMicros, until - RTXClock::Now()));
                ASSERT_TRUE(morva::test::WaitUntil([&] {
                    return RTXClock::Sleepers() > sleepersBefore && RTXClock::EarliestWake() > RTXClock::Now();
                })) << "the heartbeat did not settle";
            }
        };
    }
    // The controller's heartbeat on a thread of its own: the engine's status
    // poll, then the synchroniser's step; each latch measured while playing
    // is kept.
    void StartHeartbeat()
    {
        sleepersBefore = RTXClock::Sleepers();
        beat = std::thread([this] {
            long long next = RTXClock::Now() + kHeartbeat;
            unsigned long lastCounter = slave->GoCounter();
            while (!stop.load()) {
                if (next > RTXClock::Now())
                    (void)RTXClock::Sleep(next - RTXClock::Now());
                if (stop.load())
                    break;
                while (next <= RTXClock::Now())
                    next += kHeartbeat;
                (void)engine->GetStatus();
                (void)sync->HandleSync();
                if (sync->IsPlaying() && slave->GoCounter() != lastCounter) {
                    std::lock_guard<std::mutex> g(latchMutex);
                    latches.push_back({RTXClock::Now(), slave->CueSample().Sample(), sync->SyncDrift(),
                                       sync->ChaseStatus(), sync->ReSyncCount(), sync->NudgeFreq()});
                }
                lastCounter = slave->GoCounter();
            }
        });
    }
    void StopHeartbeat()
    {
        if (!beat.joinable())
            return;
        stop = true;
        RTXClock::Advance(1'000'000);  // past any sleep the heartbeat is in
        beat.join();
    }
    std::vector<Latch> Latches()
    {
        std::lock_guard<std::mutex> g(latchMutex);
        return latches;
    }
    // One frame, and where the timecode stood as its word ended: the start
    // of the next frame.
    void Frame()
    {
        script->Run(1);
        const SMPTETimecode tc = script->Time();
        frames.push_back({RTXClock::Now() - 1,
                          SMPTE(tc.hours, tc.mins, tc.secs, tc.frame, 0, k30).GetSample(kRate) + kFrameSamples});
    }
    // The timecode's position at a virtual time: the last frame before it,
    // moved on at the sample rate.
    long long TimecodeAt(long long micros) const
    {
        const Latch *last = nullptr;
        for (const Latch &f : frames)
            if (f.micros <= micros)
                last = &f;
        if (!last)
            return -1;
        return last->position + (micros - last->micros) * kRate / 1'000'000;
    }

    Synchronize *sync = nullptr;
    SyncSlaveVesk *slave = nullptr;
    std::unique_ptr<LtcSource> source;
    std::unique_ptr<LtcScript> script;
    std::thread beat;
    std::atomic<bool> stop{false};
    int sleepersBefore = 0;
    std::mutex latchMutex;
    std::vector<Latch> latches;
    std::vector<Latch> frames;
};

TEST_F(SlaveChasesTimecode, TheLatchedPositionsAfterTheStartAreTheTimecodes)
{
    ASSERT_NO_FATAL_FAILURE(StartChase(1));
    // Roll until the synchroniser has measured a few latches; the fixed cue
    // time is a few hundred milliseconds, so four seconds is plenty.
    for (int i = 0; i < 120 && Latches().size() < 8; ++i)
        Frame();
    StopHeartbeat();
    ASSERT_TRUE(Card()->Transport().rolling) << "the chase never started the card";
    ASSERT_FALSE(engine->cues.empty());
    const auto events = Card()->TakeTransportEvents();
    const auto start = std::find_if(events.begin(), events.end(),
                                    [](const sim::TransportEvent &e) { return e.kind == sim::TransportEvent::Start; });
    ASSERT_NE(start, events.end());

    const std::vector<Latch> measured = Latches();
    ASSERT_GE(measured.size(), 8u) << "the synchroniser measured no latches while playing";
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const long long expected = TimecodeAt(measured[i].micros);
        EXPECT_LE(std::llabs(measured[i].position - expected), kFrameSamples)
            << "latched " << measured[i].position << ", timecode " << expected;
    }
    EXPECT_LE(std::abs(sync->SyncDrift()), kFrameSamples);
}

}  // namespace

namespace {

// The card's crystal 50 ppm fast: on its own the card gains 2.4 samples a
// second on the timecode, 144 in a minute, past the 128 samples (eight
// units of 16) a timecode chase bears without nudging. Each run is a
// minute and a bit of timecode, measured at every latch.
class SlaveChasesOffNominal : public SlaveChasesTimecode {
protected:
    void SetUp() override
    {
        SlaveChasesTimecode::SetUp();
        // The timecode's bit clock, what the PLL locks to on the timecode
        // master: 80 bits a frame, a frame every 33,333 µs of the virtual
        // clock plus the microsecond each step's settle adds.
        Card()->SetReference(Olfin::SourceSMPTE, 80 * 1e6 / (33333 + 1));
        Card()->SetRateFactor(1.00005);
    }
    std::vector<Latch> RunAMinute(int master, int rechaseMode)
    {
        sync->RechaseMode(rechaseMode);
        StartChase(1, master);
        for (int i = 0; i < 62 * 30 && !HasFatalFailure(); ++i)
            Frame();
        StopHeartbeat();
        std::vector<Latch> measured = Latches();
        EXPECT_GT(measured.size(), 100u);
        if (!measured.empty()) {
            EXPECT_GT(measured.back().micros - measured.front().micros, 60'000'000LL);
        }
        return measured;
    }
    // Every measurement after the first reads locked.
    static bool LockedThroughout(const std::vector<Latch> &measured)
    {
        return measured.size() > 1 && std::all_of(measured.begin() + 1, measured.end(),
                                                  [](const Latch &l) { return l.status == Synchronize::ChaseLocked; });
    }
    static long Beyond(const std::vector<Latch> &measured, int limit)
    {
        return long(
            std::count_if(measured.begin(), measured.end(), [&](const Latch &l) { return std::abs(l.drift) > limit; }));
    }
};

// The timecode master locks the card's clock to the timecode itself, so
// the crystal does not count: the error stays within the threshold for
// the minute, never resyncs, and the chase reads locked throughout.
TEST_F(SlaveChasesOffNominal, TheTimecodeMasterHoldsLockOnTheTimecodesOwnClock)
{
    const std::vector<Latch> measured = RunAMinute(Synchronize::Smpte, Synchronize::Rechase);
    EXPECT_EQ(Beyond(measured, 128), 0);
    EXPECT_TRUE(LockedThroughout(measured));
    EXPECT_EQ(sync->ReSyncCount(), 0);
    EXPECT_EQ(sync->State(), Synchronize::Playing);
    EXPECT_EQ(sync->ChaseStatus(), Synchronize::ChaseLocked);
    EXPECT_EQ(sync->NudgeFreq(), kRate) << "the timecode master never nudges";
}

// On the internal clock in nudge mode the crystal's gain is measured and
// the clock nudged below the nominal rate: the error stays within the
// nudging threshold (20 units of 16) for the minute without a resync, the
// card's clock has been moved, and the error ends near zero.
TEST_F(SlaveChasesOffNominal, TheInternalMasterNudgesTheClockAndHoldsLock)
{
    const std::vector<Latch> measured = RunAMinute(Synchronize::Internal, Synchronize::NudgeMode);
    EXPECT_EQ(Beyond(measured, 20 * 16), 0);
    EXPECT_TRUE(LockedThroughout(measured));
    EXPECT_EQ(sync->ReSyncCount(), 0);
    EXPECT_EQ(sync->State(), Synchronize::Playing);
    EXPECT_EQ(sync->ChaseStatus(), Synchronize::ChaseLocked);
    const bool slowed = std::any_of(measured.begin(), measured.end(),
                                    [](const Latch &l) { return l.nudgeFreq != 0 && l.nudgeFreq < kRate; });
    EXPECT_TRUE(slowed) << "a fast card is nudged below the nominal rate";
    EXPECT_LT(Card()->PLLSampleRate(), double(kRate) + 0.5) << "the nudge reached the card's clock";
    ASSERT_FALSE(measured.empty());
    EXPECT_LE(std::abs(measured.back().drift), 50);
}

// On the internal clock without nudging the drift passes the threshold:
// the synchroniser sees it, resyncs after the thirteenth measurement
// beyond, and chases again: no run of more than twelve measurements
// beyond goes without a resync, and the last error is within again.
TEST_F(SlaveChasesOffNominal, WithoutNudgingTheDriftIsCaughtAndChasedAgain)
{
    const std::vector<Latch> measured = RunAMinute(Synchronize::Internal, Synchronize::Rechase);
    EXPECT_GE(sync->ReSyncCount(), 1) << "the drift never passed the threshold";
    EXPECT_GT(Beyond(measured, 128), 0) << "the synchroniser never saw the drift";
    // The drift only grows between resyncs: each measurement beyond the
    // threshold belongs to the run before a resync (or the run still going
    // at the end), so a measurement that misreads the drift, and lets runs
    // beyond be broken by one within, shows here.
    EXPECT_LE(Beyond(measured, 128), 12 * (sync->ReSyncCount() + 1));
    int run = 0, runResyncs = 0;
    for (const Latch &l : measured) {
        if (std::abs(l.drift) <= 128 || l.resyncs != runResyncs) {
            run = 0;
            runResyncs = l.resyncs;
            continue;
        }
        ++run;
        EXPECT_LE(run, 12) << "beyond the threshold " << run << " times without a resync, error " << l.drift;
    }
    EXPECT_EQ(sync->State(), Synchronize::Playing);
    EXPECT_LE(std::abs(measured.back().drift), 128);
    EXPECT_EQ(sync->ChaseStatus(), Synchronize::ChaseLocked);
}

}  // namespace
