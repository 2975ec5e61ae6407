// The base engine: construction, transport transitions, trigger ownership,
// the new-region queue, meters, the PLL lock indication and the error
// counters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "engine/EngineTestSupport.h"
#include "engine/StubEngineContext.h"
#include "filelib/CFTManager.h"
#include "grafix/Grafix.h"
#include "model/Region.h"
#include "remote/Display.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSystem.h"
#include "settings/MorvaGlobals.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"
#include "sync/Synchronize.h"

using namespace enginetest;

namespace {

// Makes a region the caller owns; the tests keep it in a unique_ptr because the engine queues
// copies, not the object itself. The file number doubles as a tag by which a region can be
// recognised after it has been copied.
Region *NewRegion(long long start, long long length, unsigned long file = 1)
{
    return new Region(SampleNumber(start), FileID(file), SampleNumber(0), SampleNumber(length));
}

}  // namespace

TEST(RI8, AFreshEngine)
{
    // The card has to exist before the engine, because the constructor takes the sample and scrub
    // limits from it. The next test builds the engine without a card and gets other limits.
    CoarseAudio audio;
    OpenEngine e;
    EXPECT_EQ(e.State(), RI8::Stopped);
    EXPECT_FALSE(e.IsRolling());
    // 0x4000000 is the bias, the stored value of the start of the song. The first valid sample
    // below is 0, so positions before the song start can still be expressed.
    EXPECT_EQ((long long)e.CurSample(), 0x4000000);
    EXPECT_EQ(e.PlaySpeed(), 48000u);
    EXPECT_EQ(e.OutputSpeed(), 48000u);
    EXPECT_EQ(e.SeekSpeed(), 0);
    EXPECT_EQ(e.AudioFormat(), 2);
    EXPECT_EQ(e.SoloMask(), PhysicalChannelMask::AllTracks());
    EXPECT_TRUE(e.ArmMask().IsZero());
    EXPECT_TRUE(e.MonitorMask().IsZero());
    EXPECT_TRUE(e.MuteTracksMask().IsZero());
    EXPECT_TRUE(e.InstalledStorageTracksMask().IsZero());
    EXPECT_EQ(e.PlaybackTracksMask(), PhysicalChannelMask(0xFFFFFF, 0));
    EXPECT_EQ(e.PlaybackTracks(), 24);
    EXPECT_EQ(e.TracksPerDisk(), 48);
    EXPECT_EQ(e.DSPTach(), 100);
    // -1 means that no auto-pause point is armed.
    EXPECT_EQ((long long)e.AutoPauseSample(), -1);
    // One sample below the card's edit point at 24 hours of 48 kHz.
    long long edit = (long long)audio.EditBoundary(SampleNumber(4147200000LL), 0);
    EXPECT_EQ((long long)e.LastValidSample(), edit - 1);
    EXPECT_EQ((long long)e.LastWrapSample(), edit - 1);
    EXPECT_EQ((long long)e.FirstValidSample(), 0);
    EXPECT_EQ(e.MinScrubRate(), 20000);
    EXPECT_EQ(e.MaxScrubRate(), 60000);
    EXPECT_EQ(e.MinVCOFreq(), 21000);
    EXPECT_EQ(e.MaxVCOFreq(), 61000);
    EXPECT_EQ(e.ErrorTotal(), 0);
    EXPECT_FALSE(e.IsNewRegions());
}

TEST(RI8, WithoutACardTheLimitsAreTheProvisionalOnes)
{
    // The global card pointer has to be null here, since a card left behind by another test would
    // change the limits checked below.
    ASSERT_EQ(theAudio, nullptr);
    OpenEngine e;
    // 24 hours at 48 kHz less one sample, 86400 * 48000 - 1, with no card to move it to an edit
    // point.
    EXPECT_EQ((long long)e.LastValidSample(), 4147199999LL);
    EXPECT_EQ(e.MinScrubRate(), 24000);
    EXPECT_EQ(e.MaxScrubRate(), 50000);
}

TEST(RI8, TransportTransitions)
{
    // The engine passes direction and position on to the controller, so both sides can be compared
    // after each step.
    RateController controller;
    OpenEngine e;
    morva::test::LogCapture log;

    (void)e.Go(1, 0x12);
    EXPECT_EQ(e.State(), RI8::Going);
    EXPECT_EQ(controller.Direction(), 1);
    // Direction 1 is logged as FOR and 2 as REV, and the second argument appears as eight hex
    // digits.
    EXPECT_EQ(log.Count("Go: FOR 00000012"), 1);
    (void)e.Go(2, 0x34);
    // A second Go needs no stop in between: the direction changes while the state stays Going.
    EXPECT_EQ(e.State(), RI8::Going);
    EXPECT_TRUE(e.IsRolling());
    EXPECT_EQ(controller.Direction(), 2);
    EXPECT_EQ(log.Count("Go: REV 00000034"), 1);

    (void)e.Seek();
    EXPECT_EQ(e.State(), RI8::Seeking);
    EXPECT_TRUE(e.IsRolling());

    // A real sample only arms the auto-pause point.
    (void)e.Pause(SampleNumber(0x5000000), 0);
    EXPECT_EQ(e.State(), RI8::Seeking);
    EXPECT_EQ((long long)e.AutoPauseSample(), 0x5000000);
    EXPECT_EQ(e.cancels, 0);
    // The immediate sample stops at once and cancels the auto punch.
    (void)e.Pause(SampleNumber::Immediate(), 0);
    EXPECT_EQ(e.State(), RI8::Stopped);
    // Stopping also drops the pause point armed at 0x5000000 above, so it does not carry over into
    // the next roll.
    EXPECT_EQ((long long)e.AutoPauseSample(), -1);
    EXPECT_EQ(e.cancels, 1);
    // So does `now`, whatever the sample.
    (void)e.Go(1, 0);
    (void)e.Pause(SampleNumber(0x6000000), 1);
    EXPECT_EQ(e.State(), RI8::Stopped);
    // With `now` set, 0x6000000 is not kept as a pause point either.
    EXPECT_EQ((long long)e.AutoPauseSample(), -1);
    EXPECT_EQ(e.cancels, 2);

    // Positions go through to the controller; the slip delta is signed.
    (void)e.Cue(SampleNumber(0x4001000));
    EXPECT_EQ((long long)controller.CurSample(), 0x4001000);
    (void)e.SlipDelta(int(0xFFFFFFFFu), 1, nullptr);
    // 0xFFFFFFFF as an int is -1, so 0x4001000 becomes 0x4000FFF. Read as unsigned it would move
    // the position forward by more than four thousand million samples.
    EXPECT_EQ((long long)e.CurSample(), 0x4000FFF);
    EXPECT_EQ((long long)controller.CurSample(), 0x4000FFF);
    (void)e.SlipDelta(0x10, 0, nullptr);
    // 0x4000FFF + 0x10 = 0x400100F. The delta is applied with the second argument at 0 just as it
    // was with 1.
    EXPECT_EQ((long long)e.CurSample(), 0x400100F);
    (void)e.FakeCue(SampleNumber(0x4000000), 0);
    EXPECT_EQ((long long)e.CurSample(), 0x4000000);
    // FastWind, SeekSpeed and Cue leave the state alone.
    (void)e.Go(1, 0);
    (void)e.FastWind(1000, 0);
    (void)e.SeekSpeed(-96000, 1);
    (void)e.Cue(SampleNumber(0x4000100));
    EXPECT_EQ(e.State(), RI8::Going);
    EXPECT_EQ(e.SeekSpeed(), -96000);
    // A second argument of 0 is logged as REV, and 1000 is 3e8 in hex.
    EXPECT_EQ(log.Count("FastWind: REV 000003e8"), 1);
}

TEST(RI8, SettingsAndDefaultsOfTheBase)
{
    morva::test::LogCapture log;
    OpenEngine e;
    (void)e.SetAudioFormat(2);
    (void)e.SetAudioFormat(0);
    // The last format set wins; a fresh engine starts with 2, so 0 shows that the call took
    // effect.
    EXPECT_EQ(e.AudioFormat(), 0);
    EXPECT_EQ(log.Count("SetAudioFormat = 00000002 (B:S=3:1)"), 1);
    EXPECT_EQ(log.Count("SetAudioFormat = 00000000 (B:S=2:1)"), 1);
    (void)e.MuteAudio(1);
    // The call with an argument sets the flag and the one without reads it back.
    EXPECT_EQ(e.MuteAudio(), 1);
    (void)e.Mount();
    EXPECT_EQ(e.MountedFlag(), 1);
    (void)e.Unmount(1);
    EXPECT_EQ(e.MountedFlag(), 0);
    EXPECT_EQ(log.Count("Unmount: [EJECT]"), 1);
    // From here on these are the answers of the base class itself, which a derived engine may
    // replace: no volume, no new file, no sync time and no slipped tracks.
    EXPECT_EQ(e.GetBestVolume(0), -1);
    EXPECT_EQ(e.GetDirection(), 1);
    EXPECT_EQ(e.SaveStateMicroSecs(), 2000000);
    EXPECT_EQ(e.FixedCueMicroSecs(), 1000000);
    // 1000000 microseconds at 48000 samples a second are 48000 samples.
    EXPECT_EQ((long long)e.FixedCueSamples(), 48000);
    // The ID starts at 77 so that the check for 0 proves GetNewFile clears it as well as returning
    // null.
    FileID fid(77ul);
    EXPECT_EQ(e.GetNewFile(&fid, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(fid.ID(), 0u);
    // Both values start at 5, so the zeros below show that ReadSyncTime writes each of its
    // outputs.
    unsigned long counter = 5;
    SampleNumber sample(5);
    (void)e.ReadSyncTime(&counter, &sample);
    EXPECT_EQ(counter, 0u);
    EXPECT_EQ((long long)sample, 0);
    EXPECT_EQ(e.Logical(ClusterID(0x12345678ul)).ID(), 0x12345678u);
    EXPECT_TRUE(e.CheckSlip(PhysicalChannelMask::AllTracks(), 1, nullptr, nullptr).IsZero());
}

TEST(RI8, ResetConvertersMutesAndRestores)
{
    CoarseAudio audio;
    OpenEngine e;
    (void)e.ResetConverters(0);
    EXPECT_EQ(analogIOMuteFlag.Load(), 1);
    (void)e.ResetConverters(1);
    EXPECT_EQ(analogIOMuteFlag.Load(), 0);
    // The first 1 comes from the call with 0, which mutes and leaves it so. The call with 1 adds
    // the pair 1, 0: it mutes again before it restores, giving the converters a full pulse even
    // when they are already muted.
    EXPECT_EQ(audio.mutes, (std::vector<int>{1, 1, 0}));
}

// SetVCO takes the size of the seek speed, drops its sign and holds it within the card's scrub
// limits: -45000 gives 45000, 90000 gives 60000 and 100 gives 20000. The clock mode follows the
// transport state and not the speed: 3 while seeking, 1 while going or stopped.
TEST(RI8, SeekSpeedDrivesTheClockWithinTheScrubLimits)
{
    CoarseAudio audio;  // scrub limits 20000 .. 60000
    Synchronize::Create(0);
    OpenEngine e;
    struct Case {
        long speed;
        int state;
        unsigned long hz;
        int mode;
    } cases[] = {
        {30000, RI8::Going, 30000, 1}, {-45000, RI8::Seeking, 45000, 3}, {90000, RI8::Seeking, 60000, 3},
        {100, RI8::Stopped, 20000, 1}, {20000, RI8::Going, 20000, 1},
    };
    for (const Case &c : cases) {
        // The state is set directly so that each case depends on its own row and not on the
        // transport calls before it.
        e.State(RI8::StateType(c.state));
        (void)e.SeekSpeed(c.speed, 0);
        (void)e.SetVCO(0);
        EXPECT_EQ(theSynchronizer->ClockFreq(), c.hz) << c.speed;
        EXPECT_EQ(theSynchronizer->ClockMode(), c.mode) << c.speed;
    }
    // The synchroniser is global and has to go before the next test, as one of them relies on
    // there being none. The checks above are EXPECT and not ASSERT, so a failed case still reaches
    // this line.
    Synchronize::Destroy();
}

// An owner is a non-zero ID and 0 means the trigger is free. Claims are not counted: ID 5 claims
// twice here, yet one release frees the trigger.
TEST(RI8, TriggerHasOneOwner)
{
    OpenEngine e;
    morva::test::LogCapture log;
    EXPECT_EQ(e.ClaimTrigger(5), 1);
    EXPECT_EQ(e.ClaimTrigger(5), 1);
    EXPECT_EQ(log.Count("ClaimTrigger: Called when you already own it! ID=0005H"), 1);
    EXPECT_EQ(e.ClaimTrigger(6), 0);
    EXPECT_EQ(log.Count("ClaimTrigger: ID=0006H denied by Owner=0005H"), 1);
    e.ReleaseTrigger(6);
    // A release by anyone but the owner is logged and changes nothing.
    EXPECT_EQ(e.TriggerOwner(), 5);
    EXPECT_EQ(log.Count("ReleaseTrigger: ID=0006H denied by Owner=0005H"), 1);
    e.ReleaseTrigger(5);
    EXPECT_EQ(e.TriggerOwner(), 0);
    EXPECT_EQ(e.ClaimTrigger(6), 1);
}

TEST(RI8, TwoThreadsNeverOwnTheTriggerTogether)
{
    OpenEngine e;
    std::atomic<int> inside{0};
    std::atomic<bool> clash{false};
    auto worker = [&](int id) {
        // A refused claim uses up its turn instead of waiting, so the loop ends however the two
        // threads interleave.
        for (int i = 0; i < 2000; ++i) {
            if (!e.ClaimTrigger(id))
                continue;
            // fetch_add returns the count before the addition, so anything but 0 means the other
            // thread is also between its claim and its release.
            if (inside.fetch_add(1) != 0)
                clash = true;
            // The count has to drop before the release. The other way round, the other thread
            // could claim at once, still see 1 and report a clash that never happened.
            inside.fetch_sub(1);
            e.ReleaseTrigger(id);
        }
    };
    std::thread a(worker, 0x11), b(worker, 0x22);
    a.join();
    b.join();
    EXPECT_FALSE(clash);
    EXPECT_EQ(e.TriggerOwner(), 0);
}

TEST(RI8, NewRegionQueueGivesTheLowestTrackFirst)
{
    OpenEngine e;
    // The outputs start with values that cannot be results, so the checks show that an empty queue
    // clears all three. The pointer made from 1 must never be followed.
    Region *region = reinterpret_cast<Region *>(1);
    int track = 99;
    unsigned int fade = 99;
    EXPECT_EQ(e.GetNewRegion(&region, &track, &fade), 0);
    EXPECT_EQ(region, nullptr);
    EXPECT_EQ(track, 0);
    EXPECT_EQ(fade, 0u);

    std::unique_ptr<Region> seven(NewRegion(0x4000000, 100, 7)), three(NewRegion(0x4001000, 200, 3));
    // Track 7 goes in first and track 3 twice, so the expected order 3, 3, 7 shows two rules: the
    // lowest track comes first, and regions of one track keep the order in which they were added.
    e.AddNewRegion(seven.get(), 7, 70);
    e.AddNewRegion(three.get(), 3, 30);
    e.AddNewRegion(three.get(), 3, 31);
    EXPECT_TRUE(e.IsNewRegions());
    struct Want {
        int track;
        unsigned fade;
        unsigned long file;
    } want[] = {{3, 30, 3}, {3, 31, 3}, {7, 70, 7}};
    for (const Want &w : want) {
        // ASSERT stops the test here, before an empty answer could lead to a null region being
        // read below.
        ASSERT_EQ(e.GetNewRegion(&region, &track, &fade), 1);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(track, w.track);
        EXPECT_EQ(fade, w.fade);
        EXPECT_EQ(region->File().ID(), w.file);
        EXPECT_NE(region, seven.get());  // a copy, now the caller's
        delete region;
    }
    EXPECT_FALSE(e.IsNewRegions());
}

TEST(RI8, NewRegionQueueRefusesBadTracksAndResets)
{
    OpenEngine e;
    morva::test::LogCapture log;
    std::unique_ptr<Region> r(NewRegion(0x4000000, 10));
    // 48 and -1 lie just outside the valid tracks 0 to 47. A null region on a valid track is
    // refused as well.
    e.AddNewRegion(r.get(), 48, 0);
    e.AddNewRegion(r.get(), -1, 0);
    e.AddNewRegion(nullptr, 2, 0);
    EXPECT_FALSE(e.IsNewRegions());
    e.AddNewRegion(r.get(), 5, 0);
    e.AddNewRegion(r.get(), 9, 0);
    e.ResetNewRegions();
    EXPECT_FALSE(e.IsNewRegions());
    // The reset drops the regions on both tracks and logs each track by number.
    EXPECT_EQ(log.Count("RI8::ResetNewRegions(): Aborting punch on track 5"), 1);
    EXPECT_EQ(log.Count("RI8::ResetNewRegions(): Aborting punch on track 9"), 1);
    // Regions still queued when the engine goes are deleted with it.
    e.AddNewRegion(r.get(), 1, 0);
}

TEST(RI8, PartialRegionsGoToTheRecoveryQueueOrAreFreed)
{
    OpenEngine e;
    std::unique_ptr<Region> r(NewRegion(0x4000000, 10));
    // The flag is global, so its value is saved here and put back at the end for the tests that
    // follow.
    int saved = MORVA_useCFTFlag;
    // Recovery off: nothing is copied or posted.
    MORVA_useCFTFlag = 0;
    e.AddNewPartialRegion(r.get(), 1, 2);
    MORVA_useCFTFlag = 1;
    {
        // No recovery task: the copy is freed (the leak check would see it).
        morva::test::LogCapture log;
        e.AddNewPartialRegion(r.get(), 1, 2);
        EXPECT_EQ(log.Count("recovery queue refused track 1"), 1);
    }
    {
        CFTManager recovery;
        RTXQueue *queue = recovery.MessageQueue();
        ASSERT_NE(queue, nullptr);
        e.AddNewPartialRegion(r.get(), 4, 17);
        RTXMessage m;
        // ReceiveMessage returns 0 when it has delivered a message. With -1 it does not wait on an
        // empty queue, which is what ends the draining loop further down.
        ASSERT_EQ(queue->ReceiveMessage(m, -1), 0);
        EXPECT_EQ(m.half[1], CFTManager::CFT_AddPartialRegion);
        // The engine installs how the task frees the copies it posts.
        EXPECT_NE(CFTManager::RegionRelease(), nullptr);
        // The message holds the copy's address in word 0, the track in word 1 and the last
        // argument of the call in word 2.
        EXPECT_EQ(m.word[1], 4u);
        EXPECT_EQ(m.word[2], 17u);
        // Whoever receives the message owns the copy, so this test has to delete it.
        Region *copy = reinterpret_cast<Region *>(m.word[0]);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, r.get());
        EXPECT_EQ((long long)copy->Length(), 10);
        // And how it stores them in the recovery region lists: the region's
        // binary block, little-endian, zero-filled to 64 bytes.
        ASSERT_NE(CFTManager::RegionRecord(), nullptr);
        unsigned char record[CFTManager::kRegionRecordSize];
        // Filling with 0xEE first means that a zero found later was written by the record function
        // and was not there by chance.
        std::memset(record, 0xEE, sizeof record);
        CFTManager::RegionRecord()(copy, record);
        // Puts the value together byte by byte, lowest first, so the check does not depend on the
        // byte order of the machine running it.
        auto get32 = [&](int at) {
            return uint32_t(record[at]) | uint32_t(record[at + 1]) << 8 | uint32_t(record[at + 2]) << 16 |
                   uint32_t(record[at + 3]) << 24;
        };
        EXPECT_EQ(get32(8), uint32_t(copy->File().ID()));
        EXPECT_EQ(get32(20), 10u);
        EXPECT_EQ(get32(24), 0u);
        // The record stores the start without its bias, unlike the region in memory.
        EXPECT_EQ(get32(0), uint32_t((long long)copy->StartSample().Unbias()));
        for (int i = 44; i < CFTManager::kRegionRecordSize; ++i)
            EXPECT_EQ(record[i], 0) << i;
        delete copy;
        // A full queue refuses the next post without waiting: freed too.
        morva::test::LogCapture log;
        // The <= makes this kQueueSize + 1 posts, one more than the queue size, so at least one
        // has to be refused.
        for (unsigned long i = 0; i <= CFTManager::kQueueSize; ++i)
            e.AddNewPartialRegion(r.get(), 3, 1);
        EXPECT_GE(log.Count("recovery queue refused track 3"), 1);
        // Each message that was accepted still carries a copy of its own, which would leak if the
        // queue were not emptied here.
        while (queue->ReceiveMessage(m, -1) == 0)
            delete reinterpret_cast<Region *>(m.word[0]);
    }
    MORVA_useCFTFlag = saved;
}

TEST(RI8, LevelsReachTheMetersOfTheLogicalTracks)
{
    CoarseAudio audio(2);  // two physical tracks a logical track
    // No controller: the engine reads the arrangement from a plain context.
    StubEngineContext context;
    // With two physical tracks to a logical one, the 48 physical tracks make 24 logical ones, and
    // the meters from 24 up have nothing to show.
    context.physicalPerLogical = 2;
    Display display(nullptr);
    OpenEngine e;
    TrackMeters *meters = display.Meters();
    // The second argument is the power level and the third the peak level, as the last checks of
    // this test confirm. Each track gets its own values, so a level taken from the wrong track
    // could show.
    for (int t = 0; t < 48; ++t)
        e.Levels(t, short(800 + t), short(100 + t));
    e.SendLevels();
    for (int t = 0; t < 48; ++t) {
        EXPECT_EQ(e.PowerLevel(t), 0) << t;  // taken and cleared
        EXPECT_EQ(e.PeakLevel(t), 0) << t;
    }
    for (int l = 0; l < 24; ++l) {
        // The even physical track 2l gives logical track l its level: the
        // meter lights the segments of its peak reading 100 + 2l (segment 3
        // up to a reading of 103, segment 4 from 104).
        const short segment = 100 + 2 * l <= 103 ? 3 : 4;
        // Logical track 1 reads physical track 2, whose peak of 102 gives segment 3; logical track
        // 2 reads physical track 4, whose 104 gives segment 4.
        EXPECT_EQ(meters->Peak(l), segment) << l;
        EXPECT_EQ(meters->Power(l), segment) << l;
    }
    for (int l = 24; l < 48; ++l)
        EXPECT_EQ(meters->Peak(l), 0) << l;

    // Ballistics off: nothing is read, cleared or shown.
    meters->BallisticsFlag(0);
    e.Levels(0, 1234, 567);
    e.SendLevels();
    EXPECT_EQ(meters->Peak(0), 3);  // as the reading of 100 left it
    EXPECT_EQ(e.PeakLevel(0), 567);
    EXPECT_EQ(e.PowerLevel(0), 1234);
}

TEST(RI8, PLLLockIndicationComesBackAfterItsSeconds)
{
    morva::test::VirtualClock clock;
    Synchronize::Create(0);
    RateController controller;
    OpenEngine e;
    e.DisablePLLLockInd(1, 0);
    EXPECT_EQ(theSynchronizer->PLLLockHidden(), 1);
    // With a delay of 0 there is no deadline and the indication stays hidden; 0 is the value that
    // stands for none.
    EXPECT_EQ(e.LockIndicationDeadline(), 0);

    e.DisablePLLLockInd(1, 2);
    // Two seconds are 2000000 microseconds, so the clock now stands exactly on the deadline. The
    // comparison is strict: the indication returns one microsecond later.
    RTXClock::Advance(2000000);
    (void)e.Tick();  // not later than the deadline yet
    EXPECT_EQ(theSynchronizer->PLLLockHidden(), 1);
    RTXClock::Advance(1);
    (void)e.Tick();
    EXPECT_EQ(theSynchronizer->PLLLockHidden(), 0);
    EXPECT_EQ(e.LockIndicationDeadline(), 0);
    // The heartbeat hands the lock status on every tick.
    EXPECT_EQ(controller.LockStatus(), 0);

    // Long delays do not overflow: 3000 s lies ahead, not behind.
    e.DisablePLLLockInd(1, 3000);
    // 3000 s are 3000000000 microseconds, more than the 2147483647 a signed 32-bit number can
    // hold, so the product has to be formed in 64 bits.
    EXPECT_EQ(e.LockIndicationDeadline(), RTXSystem::Time() + 3000000000LL);
    // A deadline that falls on 0 is kept as 1.
    RTXClock::Set(-5000000);
    e.DisablePLLLockInd(1, 5);
    // -5000000 + 5 * 1000000 is 0, which would read as no deadline and leave the indication hidden
    // for good.
    EXPECT_EQ(e.LockIndicationDeadline(), 1);
    Synchronize::Destroy();
}

TEST(RI8, InitializeWithoutASynchroniserFailsItsAssertion)
{
    OpenEngine e;
    morva::test::LogCapture log;
    e.Initialize();
    // A failed assertion is logged and counted but does not end the call: Initialize carries on
    // and reports the TDIF and MADI state below.
    EXPECT_EQ(e.ErrorAssert(), 1);
    EXPECT_EQ(log.Count("ASSERT! [aSynchronizer]"), 1);
    EXPECT_EQ(log.Count("TDIF: NOT PRESENT"), 1);
    EXPECT_EQ(log.Count("MADI: NOT PRESENT"), 1);
}

TEST(RI8, ErrorCounters)
{
    OpenEngine e;
    e.IncErrorDiskRead(3);
    e.IncErrorDiskWrite(35);
    e.IncErrorHostPlay(1);
    e.IncErrorHostRecord(0);
    e.IncErrorHostSlow();
    // Fails on purpose. The macro names no engine, yet the failure reaches this engine's assertion
    // count and both totals.
    RTX_ASSERT(1 == 2);
    // Five direct calls and the assertion make six.
    EXPECT_EQ(e.ErrorTotal(), 6);
    EXPECT_EQ(e.ErrorCritical(), 5);  // a disk read error is not critical
    EXPECT_EQ(e.ErrorDiskRead(3), 1);
    EXPECT_EQ(e.ErrorDiskWrite(35), 1);
    EXPECT_EQ(e.ErrorHostPlay(1), 1);
    EXPECT_EQ(e.ErrorHostRecord(0), 1);
    EXPECT_EQ(e.ErrorHostSlow(), 1);
    EXPECT_EQ(e.ErrorAssert(), 1);
    // Indexes outside the tables count the totals only.
    e.IncErrorDiskRead(36);
    e.IncErrorDiskWrite(-1);
    e.IncErrorHostPlay(1000);
    // The three calls with bad indexes raise the total from 6 to 9. Disk index 35 was counted in
    // its table above, while 36 is already outside.
    EXPECT_EQ(e.ErrorTotal(), 9);
    EXPECT_EQ(e.ErrorDiskRead(36), 0);
    EXPECT_EQ(e.ErrorDiskWrite(-1), 0);
    e.ResetErrors();
    EXPECT_EQ(e.ErrorTotal(), 0);
    EXPECT_EQ(e.ErrorDiskRead(3), 0);
}

TEST(RI8, OutOfRangeIndexesAreIgnored)
{
    OpenEngine e;
    // -1 and 48 are the nearest values outside the 48 tracks; the larger ones would reach far
    // beyond the tables if an index were used unchecked.
    for (int t : {-1, 48, 1000, -1000}) {
        EXPECT_EQ(e.PeakLevel(t), 0);
        EXPECT_EQ(e.PowerLevel(t), 0);
        e.ResetLevel(t);
        EXPECT_EQ(e.RegionList(t), nullptr);
        EXPECT_EQ(e.RecInOutSampleList(t), nullptr);
        EXPECT_EQ(e.SetRegionList(t, nullptr), 0);
        EXPECT_FALSE(e.IsValidTrack(t));
        EXPECT_FALSE(e.IsValidAudioTrack(t));
        // Returns nothing to check here; the empty mask after the loop shows that no bad track set
        // a bit.
        e.WaveRecordIn(t);
        EXPECT_EQ(e.InstalledFlag(t), 0);
        EXPECT_EQ(e.DiskFree(t), 0);
        EXPECT_TRUE(e.GroupMask(t).IsZero());
    }
    EXPECT_TRUE(e.WaveRecordTracks().IsZero());
    e.WaveRecordIn(47);
    // The mask holds 24 tracks in each word, so track 47 is bit 47 - 24 = 23 of the second word,
    // 0x800000.
    EXPECT_EQ(e.WaveRecordTracks(), PhysicalChannelMask(0, 0x800000));
    e.WaveRecordOut(47);
    EXPECT_TRUE(e.WaveRecordTracks().IsZero());
}

TEST(RI8, InstalledGroupsMakeTheStorageTracks)
{
    OpenEngine e;
    morva::test::LogCapture log;
    e.Group(0, 1, 0, PhysicalChannelMask(0xFFFFFF, 0));
    // The second argument marks a group as installed. This group has a full mask but is not
    // installed, so its tracks must stay out of the result.
    e.Group(1, 0, 0, PhysicalChannelMask(0, 0xFFFFFF));
    e.SetAllTracksMask();
    EXPECT_EQ(e.InstalledStorageTracksMask(), PhysicalChannelMask(0xFFFFFF, 0));
    // Track 23 is the last of the installed group and 24 the first of the other, so the pair
    // checks the exact edge.
    EXPECT_TRUE(e.IsValidTrack(23));
    EXPECT_FALSE(e.IsValidTrack(24));
    EXPECT_EQ(log.Count("SetAllTracksMask = ffffff 000000"), 1);
}
