// The hardware engine's card callbacks and their handlers: reports before
// Initialize, the done codes and the pausing modes, play-list and
// free-cluster requests, recorded and punch entries, card errors, and the
// card-message poll of the waiting loops.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "dialog/DialogManager.h"
#include "dialog/MessagePages.h"
#include "engine/RealRI8B.h"
#include "engine/SyncSlaveVesk.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXTask.h"
#include "settings/Options.h"
#include "storage/Storage.h"
#include "storage/StorageDevice.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"
#include "sync/Synchronize.h"

namespace {

using enginetest::RateController;

// The hardware engine with its protected state open to the test; play-list
// sends are recorded and fail for one chosen track.
class TestEngine : public RealRI8B {
public:
    // The newest engine takes over the global theRI8. The destructor clears it only if it still
    // points here, so destroying an older engine does not take the pointer from a newer one.
    TestEngine() { theRI8 = this; }
    ~TestEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    // The track is recorded before the result is chosen, so a refused send still appears in sends.
    // With failingTrack at its default of -1 no real track number matches and every send succeeds.
    err::Code SendMorePlaylists(int track, const Playlist *, int) override
    {
        sends.push_back(track);
        return err::ToCode(track == failingTrack ? err::CommandTimedOut : 0);
    }
    void Pausing(int mode) { pausingMode = mode; }
    void EndOfTape(int mode) { endOfTapeMode = mode; }
    // The engine's own Arm stays reachable beside the test's setter.
    using RealRI8B::Arm;
    void Arm(PhysicalChannelMask m) { armMask = m; }
    void Monitor(PhysicalChannelMask m) { monitorMask = m; }
    void AutoPunchIn(long long at, PhysicalChannelMask tracks)
    {
        autoPunchInSample = at;
        autoPunchInTracks = tracks;
    }
    void AutoPunchOut(long long at, PhysicalChannelMask tracks)
    {
        autoPunchOutSample = at;
        autoPunchOutTracks = tracks;
    }
    void CuePending(PhysicalChannelMask m) { cuePendingMask = m; }
    void AudioTracks(PhysicalChannelMask m) { installedAudioTracks = m; }
    void StorageTracks(PhysicalChannelMask m) { installedStorageTracks = m; }
    void Direction(unsigned char d) { curDirection = d; }
    void Hold(int ticks) { slipErrorHold = ticks; }
    // The id goes into the group even when it is out of range, which lets a test set up a bad id
    // such as -1. The volumes table is written only for an id inside it.
    void GroupVolume(int group, int id, FileVolume *volume)
    {
        groups[group].currentVolume = id;
        if (id >= 0 && id < kVolumeIDs)
            volumes[id] = volume;
    }
    // Stores the bare pointer without taking ownership. A test that stores a made-up address has
    // to put null back before the engine is destroyed.
    void HeldAudioDir(int id, Directory *dir) { audioDirs[id] = dir; }
    void EngineState(StateType s) { state = s; }

    std::vector<int> sends;
    int failingTrack = -1;
};

// A device 0 whose sense read answers as the test says, counting reads.
class SenseDevice : public StorageDevice {
public:
    SenseDevice() : StorageDevice(0) {}
    // Hands over the 16 bytes whatever the result is, so a failed read also leaves data in the
    // caller's buffer. The check-condition test relies on this to see whether the engine drops
    // such data.
    err::Code GetSense(unsigned char *sense) override
    {
        ++reads;
        for (int i = 0; i < 16; ++i)
            sense[i] = data[i];
        return result;
    }
    unsigned char data[16] = {};
    err::Code result = err::NoError;
    int reads = 0;
};

// Tests call Initialized() themselves, because the first one needs an engine the callbacks cannot
// reach yet. The controller is declared before the engine, so it is still there while the engine
// is destroyed.
class Callbacks : public ::testing::Test {
protected:
    void SetUp() override
    {
        M_PollWhileCueingFlag = 0;
        // These counters are globals that outlive an engine, so counts from an earlier test would
        // otherwise add to the exact values checked here.
        for (int g = 0; g < RI8::kGroups; ++g)
            M_ErrorList[g] = M_ErrorClust[g] = M_ErrorRead[g] = M_ErrorWrite[g] = 0;
        MORVA_pauseDebugFlag = 0;
    }
    void TearDown() override
    {
        MORVA_pauseDebugFlag = 0;
        M_PollWhileCueingFlag = 0;
    }
    // The engine reached by the callbacks.
    void Initialized()
    {
        engine.Initialize();
        ASSERT_EQ(RealRI8B::theRealRI8B, &engine);
    }
    int Reports(Controller::Report r) const { return controller.ReportCount(r); }
    // The controller's State calls as (state, arm) pairs.
    std::vector<std::pair<uintptr_t, uintptr_t>> States() const
    {
        std::vector<std::pair<uintptr_t, uintptr_t>> out;
        // Other controller calls, and State calls without exactly two words, are passed over, so
        // the size of the result is the number of complete state reports.
        for (const auto &call : controller.Calls())
            if (call.name == "State" && call.words.size() == 2)
                out.emplace_back(call.words[0], call.words[1]);
        return out;
    }

    RateController controller;
    TestEngine engine;
};

// ---- before Initialize ------------------------------------------------------

TEST_F(Callbacks, ReportsBeforeInitializeAreLoggedAndLost)
{
    ASSERT_EQ(RealRI8B::theRealRI8B, nullptr);
    Playlist entry;
    entry.MakeSilent(100);
    // A silent entry with the punch-out flag would set the track's bit in PunchOutDoneMask if it
    // got through, so the zero mask checked below means something.
    entry.PunchOut(1);
    morva::test::LogCapture log;
    RealRI8B::RouteDone(67);
    RealRI8B::RouteMoreLists(3, 1);
    RealRI8B::RouteMoreClusts(1);
    RealRI8B::RouteRecClust(2, &entry);
    RealRI8B::RoutePunch(4, SampleNumber(1), SampleNumber(2), 1);
    RealRI8B::RouteError(0xC5);
    EXPECT_EQ(log.Count("NO HARDWARE: Ignored Done( 0043H )"), 1);
    EXPECT_EQ(log.Count("NO HARDWARE: Ignored MoreLists( 0003H, 0001H )"), 1);
    EXPECT_EQ(log.Count("NO HARDWARE: Ignored MoreClusts( 0001H )"), 1);
    EXPECT_EQ(log.Count("NO HARDWARE: Ignored RecClust( 0002H, "), 1);
    EXPECT_EQ(log.Count("NO HARDWARE: Ignored Punch( 0004H )"), 1);
    EXPECT_EQ(log.Count("NO HARDWARE: Ignored Error( 00c5H )"), 1);
    // Nothing reached the engine.
    EXPECT_EQ(engine.PausingMode(), RealRI8B::NoPausing);
    EXPECT_EQ(engine.EndOfTapeMode(), RealRI8B::NoPausing);
    EXPECT_EQ(Reports(Controller::Ready), 0);
    EXPECT_TRUE(engine.PunchOutDoneMask().IsZero());
    EXPECT_EQ(log.Count("***Rec("), 0);
    EXPECT_EQ((long long)engine.RecordStreamOf(4).PunchOutSample(), 0);
    EXPECT_TRUE(engine.sends.empty());
    EXPECT_EQ(engine.ErrorDiskRead(0), 0);
    EXPECT_EQ(M_ErrorRead[0], 0);
}

// Initialize binds a sync slave to the engine, makes the engine the one the
// callbacks reach and marks it real; the destructor lets go of both.
TEST_F(Callbacks, InitializeBindsTheSyncSlaveAndTheCallbacks)
{
    // The synchroniser has to exist before Initialize, which hangs the engine's slave on it. It
    // also has to outlive the inner block, so that the slave can be seen gone after the engine's
    // destructor.
    Synchronize::Create(0);
    {
        TestEngine other;
        other.Initialize();
        EXPECT_EQ(RealRI8B::theRealRI8B, &other);
        EXPECT_EQ(other.IsReal(), 1);
        auto *slave = dynamic_cast<SyncSlaveVesk *>(theSynchronizer->Slave());
        ASSERT_NE(slave, nullptr);
        EXPECT_EQ(slave->Engine(), &other);
    }
    EXPECT_EQ(RealRI8B::theRealRI8B, nullptr);
    EXPECT_EQ(theSynchronizer->Slave(), nullptr);
    Synchronize::Destroy();
}

TEST_F(Callbacks, ConstructionNumbersTheStreamsAndClearsTheState)
{
    EXPECT_EQ(engine.CurDirection(), 1);
    EXPECT_EQ(engine.PausingMode(), RealRI8B::NoPausing);
    EXPECT_EQ(engine.PauseEventWanted(), 0);
    ASSERT_NE(engine.PauseEvent(), nullptr);
    EXPECT_STREQ(engine.PauseEvent()->Name(), "RealRI8B::PauseEvent");
    for (int i : {0, 17, 47}) {
        EXPECT_EQ(engine.PlayStreamOf(i).Track(), i);
        EXPECT_EQ(engine.RecordStreamOf(i).Track(), i);
    }
    EXPECT_EQ(engine.ClusterStreamOf(35).Group(), 35);
    // The first held audio folder by volume id.
    EXPECT_EQ(engine.AnAudioDir(), nullptr);
    // Made-up addresses that are only compared and never followed. The folder of id 20 is stored
    // first, yet id 7 is the one returned, so the order of storing plays no part.
    auto *a = reinterpret_cast<Directory *>(0x1000), *b = reinterpret_cast<Directory *>(0x2000);
    engine.HeldAudioDir(20, a);
    engine.HeldAudioDir(7, b);
    EXPECT_EQ(engine.AnAudioDir(), b);
    engine.HeldAudioDir(20, nullptr);
    engine.HeldAudioDir(7, nullptr);
}

// ---- Done -------------------------------------------------------------------

TEST_F(Callbacks, DoneMovesThePausingModes)
{
    using P = RealRI8B::PausingKind;
    // Each row gives the done code, the two modes before it, the two modes after it, the number of
    // new Ready reports and the log lines expected once each. The two rows with an unexpected 64
    // show that endOfTape moves only along with a pausing mode that was Wait4Done: from Wait4Tick
    // and Wait4Done nothing changes.
    struct Case {
        unsigned char code;
        P pausing, endOfTape;
        P newPausing, newEndOfTape;
        int readies;
        std::vector<std::string> lines;
    } cases[] = {
        {64,
         P::Wait4Done,
         P::NoPausing,
         P::Wait4Tick,
         P::NoPausing,
         0,
         {"Pausing: Wait4Done->Wait4Tick: SCSI Flushed received"}},
        {64,
         P::Wait4Done,
         P::Wait4Done,
         P::Wait4Tick,
         P::Wait4Tick,
         0,
         {"Pausing: Wait4Done->Wait4Tick: SCSI Flushed received",
          "EndTape: Wait4Done->Wait4Tick: SCSI Flush: hit a limit"}},
        {64,
         P::NoPausing,
         P::NoPausing,
         P::NoPausing,
         P::NoPausing,
         0,
         {"RealRI8B::Done( PAUSE ): Not expecting this message!"}},
        {64,
         P::Wait4Tick,
         P::Wait4Done,
         P::Wait4Tick,
         P::Wait4Done,
         0,
         {"RealRI8B::Done( PAUSE ): Not expecting this message!"}},
        {67,
         P::NoPausing,
         P::NoPausing,
         P::Wait4Done,
         P::Wait4Done,
         1,
         {"Delayed PAUSE detected", "EndTape: NoPausing->Wait4Done: DelayedPause: we hit a limit",
          "Try to force an instant Pause"}},
        {67,
         P::Wait4Done,
         P::NoPausing,
         P::Wait4Done,
         P::Wait4Done,
         0,
         {"EndTape: NoPausing->Wait4Done: DelayedPause: Already pausing but we hit a limit"}},
        {67,
         P::Wait4Tick,
         P::Wait4Done,
         P::Wait4Tick,
         P::Wait4Tick,
         0,
         {"EndTape: Wait4Done->Wait4Tick: DelayedPause: Almost done!"}},
        {99, P::Wait4Done, P::NoPausing, P::Wait4Done, P::NoPausing, 0, {"Done(): Unknown cmd=63"}},
    };
    Initialized();
    // The mode changes are logged only with this flag on, and the table's expected lines include
    // them.
    MORVA_pauseDebugFlag = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " from " + RealRI8B::PausingName(c.pausing) + "/" +
                     RealRI8B::PausingName(c.endOfTape));
        engine.Pausing(c.pausing);
        engine.EndOfTape(c.endOfTape);
        // One engine and controller serve all rows and the report count keeps growing, so each row
        // is judged by the difference. Code 67 from NoPausing adds one; from Wait4Done it adds
        // none, as a pause is already under way.
        int readies = Reports(Controller::Ready);
        morva::test::LogCapture log;
        RealRI8B::RouteDone(c.code);
        EXPECT_EQ(engine.PausingMode(), c.newPausing);
        EXPECT_EQ(engine.EndOfTapeMode(), c.newEndOfTape);
        EXPECT_EQ(Reports(Controller::Ready) - readies, c.readies);
        for (const std::string &line : c.lines)
            EXPECT_EQ(log.Count(line), 1) << line;
        // The stop the cards made themselves moves pausingMode without the
        // mode log.
        EXPECT_EQ(log.Count("Pausing: NoPausing->"), 0);
    }
    // Without the debug flag the modes move silently.
    MORVA_pauseDebugFlag = 0;
    engine.Pausing(P::Wait4Done);
    morva::test::LogCapture log;
    RealRI8B::RouteDone(64);
    EXPECT_EQ(engine.PausingMode(), P::Wait4Tick);
    EXPECT_EQ(log.Count("Pausing:"), 0);
}

TEST_F(Callbacks, DelayedGoReportsPlayOrRecordAndRealignsDuringACue)
{
    RovazUriz link;
    Initialized();
    struct Case {
        const char *name;
        int cueing;
        // The mask takes two words of 24 tracks each, so (0, 1) is track 25 and 1u << 23 in the
        // first word is track 24. Track 24 makes the state Recording while track 25 alone leaves
        // it Playing, so only the first word decides.
        PhysicalChannelMask arm;
        int pausing;
        // The two words expected in the State call. The second is 1 in normal running and 0 when
        // the start arrives while the engine is pausing.
        uintptr_t state, arm2;
    } cases[] = {
        {"play", 0, PhysicalChannelMask(), RealRI8B::NoPausing, Controller::Playing, 1},
        {"track 25 armed only: play", 0, PhysicalChannelMask(0, 1), RealRI8B::NoPausing, Controller::Playing, 1},
        {"track 3 armed: record", 0, PhysicalChannelMask(1u << 2, 0), RealRI8B::NoPausing, Controller::Recording, 1},
        {"while pausing", 0, PhysicalChannelMask(), RealRI8B::Wait4Done, Controller::Playing, 0},
        {"during a cue", 1, PhysicalChannelMask(1u << 23, 0), RealRI8B::NoPausing, Controller::Recording, 1},
    };
    morva::test::VirtualClock clock(5'000'000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the calls of the row before, so that States() holds just the one report this row
        // causes.
        controller.ClearCalls();
        link.RealignFlag(0);
        M_PollWhileCueingFlag = c.cueing;
        // Tracks are pending in both words, but the cue line prints only the first one, 00000030H.
        engine.CuePending(PhysicalChannelMask(0x30, 0x1));
        engine.Arm(c.arm);
        engine.Pausing(c.pausing);
        morva::test::LogCapture log;
        RealRI8B::RouteDone(65);
        EXPECT_EQ(log.Count("Delayed GO detected"), 1);
        ASSERT_EQ(States().size(), 1u);
        EXPECT_EQ(States()[0].first, c.state);
        EXPECT_EQ(States()[0].second, c.arm2);
        EXPECT_EQ(link.RealignFlag(), c.cueing);
        EXPECT_EQ(log.Count("Delayed GO triggered during parallel CUE! trackMask=00000030H"), c.cueing);
        // The line appears only in the row that is pausing. There the start was not wanted, and
        // the same row reports 0 as its second State word.
        EXPECT_EQ(log.Count("3 kHz tone"), c.pausing != RealRI8B::NoPausing ? 1 : 0);
        EXPECT_EQ(engine.DelayedGoSysTime(), 5'000'000);
    }
}

TEST_F(Callbacks, DelayedArmMovesTheAutomaticPunchMasks)
{
    Initialized();
    PhysicalChannelMask in(0x5, 0), out(0x30, 0);
    // A track outside both punch masks. It is gone after the first report, which shows that the
    // punch-in mask replaces the armed tracks and is not added to them.
    engine.Arm(PhysicalChannelMask(0x100, 0));
    engine.AutoPunchIn(1000, in);
    engine.AutoPunchOut(2000, out);
    RealRI8B::RouteDone(66);
    EXPECT_EQ(engine.ArmMask(), in);
    EXPECT_EQ(engine.MonitorMask(), in);
    // An invalid sample and an empty mask mark the punch-in as used up. The punch-out still holds
    // 2000, so one report carries out one punch, the punch-in first.
    EXPECT_TRUE(engine.AutoPunchInSample().IsInvalid());
    EXPECT_TRUE(engine.AutoPunchInTracks().IsZero());
    EXPECT_EQ((long long)engine.AutoPunchOutSample(), 2000);
    EXPECT_EQ(Reports(Controller::PunchIn), 1);
    EXPECT_EQ(Reports(Controller::PunchOut), 0);

    // With the punch-in used up, the same code now carries out the punch-out: nothing stays armed,
    // and the monitor mask becomes the punch-out tracks, 0x30.
    RealRI8B::RouteDone(66);
    EXPECT_TRUE(engine.ArmMask().IsZero());
    EXPECT_EQ(engine.MonitorMask(), out);
    EXPECT_TRUE(engine.AutoPunchOutSample().IsInvalid());
    EXPECT_TRUE(engine.AutoPunchOutTracks().IsZero());
    EXPECT_EQ(Reports(Controller::PunchOut), 1);

    // Nothing armed: nothing more.
    RealRI8B::RouteDone(66);
    EXPECT_EQ(Reports(Controller::PunchIn), 1);
    EXPECT_EQ(Reports(Controller::PunchOut), 1);
}

// ---- MoreLists and MoreClusts ------------------------------------------------

TEST_F(Callbacks, AllTracksChangeDirectionUntilTheFirstFailure)
{
    Initialized();
    // Tracks 0 to 7 are on the card, track 2 is not.
    PhysicalChannelMask audio(0xFB, 0);
    // 0xFB is 1111 1011 in binary: bits 0 to 7 without bit 2, which is why track 2 is absent from
    // both send lists.
    engine.AudioTracks(audio);
    // Every stream starts in direction 1, so a stream that has been turned to 0 can be told from
    // one that was not reached.
    for (int t = 0; t < 8; ++t)
        ASSERT_EQ(engine.PlayStreamOf(t).InitCue(SampleNumber(0).Bias(), 1), 0);
    engine.sends.clear();
    engine.failingTrack = 5;
    engine.Direction(0);
    // Track number 127 stands for all tracks. The walk goes upwards and stops at the first failed
    // send, whose code it returns, so tracks 6 and 7 get nothing.
    EXPECT_EQ(engine.MoreLists(127, 0), err::CommandTimedOut);
    EXPECT_EQ(engine.sends, (std::vector<int>{0, 1, 3, 4, 5}));
    // Track 5 is in this list although its send failed: a stream is turned before its play list is
    // sent. Track 6 keeps direction 1.
    for (int t : {0, 1, 3, 4, 5})
        EXPECT_EQ(engine.PlayStreamOf(t).Direction(), 0);
    EXPECT_EQ(engine.PlayStreamOf(6).Direction(), 1);

    // All succeed: every valid track below the playback tracks turns.
    engine.sends.clear();
    // The second call sends to tracks 0 to 5 again although they already run in direction 0, so a
    // caller may simply repeat a call that failed halfway.
    engine.failingTrack = -1;
    EXPECT_EQ(engine.MoreLists(127, 0), 0);
    EXPECT_EQ(engine.sends, (std::vector<int>{0, 1, 3, 4, 5, 6, 7}));
}

TEST_F(Callbacks, MoreListsOfOneTrackSendsAndClearsItsCue)
{
    Initialized();
    engine.AudioTracks(PhysicalChannelMask(0xFFFFFF, 0));
    ASSERT_EQ(engine.PlayStreamOf(4).InitCue(SampleNumber(0).Bias(), 1), 0);
    engine.sends.clear();
    // 0x30 marks tracks 4 and 5 as waiting for their cue. The request for track 4 clears bit 4 and
    // leaves 0x20.
    engine.CuePending(PhysicalChannelMask(0x30, 0));
    morva::test::LogCapture log;
    RealRI8B::RouteMoreLists(4, 0);
    // The request names direction 0 while the engine runs in direction 1. The difference is
    // logged, and the play list is sent all the same.
    EXPECT_EQ(engine.sends, std::vector<int>{4});
    EXPECT_EQ(engine.CuePendingMask(), PhysicalChannelMask(0x20, 0));
    EXPECT_EQ(log.Count("MoreLists( TR=04H, DIR=00H ): Ignoring CUR=01H"), 1);
    // A track beyond the playback tracks or not on the card is ignored.
    RealRI8B::RouteMoreLists(30, 1);
    // Takes track 5 off the card. Its request is now dropped before anything is changed, so its
    // pending bit 0x20 stays set.
    engine.AudioTracks(PhysicalChannelMask(0x0F, 0));
    RealRI8B::RouteMoreLists(5, 1);
    EXPECT_EQ(engine.sends, std::vector<int>{4});
    EXPECT_EQ(engine.CuePendingMask(), PhysicalChannelMask(0x20, 0));
}

TEST_F(Callbacks, MoreClustsRefusesBadGroupsAndUnmountedVolumes)
{
    Initialized();
    morva::test::LogCapture log;
    // A refused group is logged and still returns 0, so a caller cannot tell the refusal from the
    // result.
    EXPECT_EQ(engine.MoreClusts(2, 0), 0);
    // The newline in the searched text sets this line apart from the form below, which goes on
    // with the volume id in brackets.
    EXPECT_EQ(log.Count("MoreClusters(): INVALID GROUP=2\n"), 1);
    engine.GroupVolume(0, -1, nullptr);
    RealRI8B::RouteMoreClusts(0);
    EXPECT_EQ(log.Count("MoreClusters(): INVALID GROUP=0 (ID=-1)"), 1);
    engine.GroupVolume(1, 17, nullptr);
    RealRI8B::RouteMoreClusts(1);
    EXPECT_EQ(log.Count("MoreClusters(): INVALID GROUP=1 (ID=17)"), 1);
    EXPECT_TRUE(engine.FullGroupsMask().IsZero());
}

// ---- RecClust and Punch ---------------------------------------------------------

TEST_F(Callbacks, SilentPunchOutEntryEndsTheTracksRecording)
{
    Initialized();
    // With all tracks on storage, tracks 3, 4 and 6 pass the track check, and only the entry
    // itself decides what happens.
    engine.StorageTracks(PhysicalChannelMask::AllTracks());
    morva::test::VirtualClock clock(7'000'000);
    Playlist plain;
    plain.MakeSilent(500);
    // A copy, so that plain keeps the same silent length without the punch-out flag.
    Playlist closing = plain;
    closing.PunchOut(1);
    Playlist audio(ClusterID(0x1234ul), 0, 0x100);
    // The flag is bit 24 of the out word: 0x100 becomes 0x1000100, as the invalid-track line at
    // the end prints it.
    audio.PunchOut(1);

    {
        morva::test::LogCapture noFile;
        RealRI8B::RouteRecClust(3, &plain);
        RealRI8B::RouteRecClust(4, &audio);
        // No volume: the cluster has no file to go to.
        EXPECT_EQ(noFile.Count("Rec(04): PUNCH IN FAILED TO OPEN FILE"), 1);
    }
    // Track 3 got silence without the flag and track 4 the flag with a real cluster. Neither
    // counts as the end of a recording; it takes both silence and the flag, as in the entry for
    // track 6.
    EXPECT_TRUE(engine.PunchOutDoneMask().IsZero());
    RealRI8B::RouteRecClust(6, &closing);
    EXPECT_EQ(engine.PunchOutDoneMask(), PhysicalChannelMask(1u << 6, 0));
    EXPECT_EQ(engine.PunchOutDoneTime(), 7'000'000);
    // A silent entry without the punch-out flag is a punch-in at the
    // position its words carry.
    EXPECT_EQ((long long)engine.RecordStreamOf(3).Position(), 500);
    // The cluster is remembered even though no file could be opened for it.
    EXPECT_EQ(engine.RecordStreamOf(4).LastCluster(), 0x1234ul);

    morva::test::LogCapture log;
    // Tracks run from 0 to 47, so 48 is the first one out of range. The log shows it in
    // hexadecimal as 30.
    RealRI8B::RouteRecClust(48, &audio);
    EXPECT_EQ(log.Count("RecClust(): INVALID TRACK = 30, P(C:001234,I:000000,O:1000100)"), 1);
}

TEST_F(Callbacks, PunchBuildsTheEntryAndSnapsToTheEditGrid)
{
    enginetest::SettingsAudio audio;  // edit points on multiples of 1000
    Initialized();
    // Track 7 has no disk.
    engine.StorageTracks(PhysicalChannelMask(0xFFFF7F, 0));
    // The streams have no file open: each punch-out logs the entry it got.
    morva::test::LogCapture entries;
    // Punch out without a fade (bits 0 and 7).
    RealRI8B::RoutePunch(2, SampleNumber(0), SampleNumber(12345), 0x81);
    // The entry is silent, with cluster 0, and has the punch-out flag in bit 24. Bit 7 of the last
    // argument clears bit 23 of the out word: 01ffffff with a fade becomes 017fffff without one.
    EXPECT_EQ(entries.Count("***Rec(02): CLUST=00000000H IN=00000000H OUT=017fffffH"), 1);
    // The punch-out sample (snapped up to the card's edit point, less one)
    // belongs to the region the punch-out closes: with no file open, none
    // is made and the sample is let go.
    EXPECT_EQ((long long)engine.RecordStreamOf(2).PunchOutSample(), 0);
    EXPECT_EQ(engine.PunchOutDoneMask(), PhysicalChannelMask(1u << 2, 0));

    // Punch out with a fade (bit 0 alone).
    RealRI8B::RoutePunch(3, SampleNumber(0), SampleNumber(5000), 0x01);
    EXPECT_EQ(entries.Count("***Rec(03): CLUST=00000000H IN=00000000H OUT=01ffffffH"), 1);

    // Punch in: the first value's 48 bits split over the out and in words.
    RealRI8B::RoutePunch(5, SampleNumber(0x123456789ABCLL), SampleNumber(7777), 0);
    // The value fills all 48 bits with different digits, so a half that was lost or swapped would
    // show in the position put together again.
    EXPECT_EQ((long long)engine.RecordStreamOf(5).Position(), 0x123456789ABCLL);
    // Snapped down.
    EXPECT_EQ((long long)engine.RecordStreamOf(5).PunchInSample(), 7000);
    // 0xC is tracks 2 and 3, the two punch-outs. The punch-in on track 5 adds no bit.
    EXPECT_EQ(engine.PunchOutDoneMask(), PhysicalChannelMask(0xC, 0));

    morva::test::LogCapture log;
    RealRI8B::RoutePunch(60, SampleNumber(0x10), SampleNumber(0x20), 1);
    EXPECT_EQ(log.Count("Punch(): INVALID TRACK = 3c, (S:000000010,P:000000020)"), 1);
    // Track 7 is within range but its bit is missing from 0xFFFF7F, so it is refused with the same
    // line as track 60 and gets no entry.
    RealRI8B::RoutePunch(7, SampleNumber(0x10), SampleNumber(0x20), 1);
    EXPECT_EQ(log.Count("Punch(): INVALID TRACK = 07, (S:000000010,P:000000020)"), 1);
    EXPECT_EQ(log.Count("***Rec(07)"), 0);
    EXPECT_EQ(engine.PunchOutDoneMask(), PhysicalChannelMask(0xC, 0));
}

// ---- Error ------------------------------------------------------------------------

TEST_F(Callbacks, StreamingErrorsCountPerGroupOutsideASlipsHold)
{
    Initialized();
    engine.TracksPerDisk(4);  // track 5 is in group 1
    // The low bits of a streaming code carry the track: 0xC5 is 0xC0 plus 5. With four tracks to a
    // disk, 5 / 4 gives group 1, while the codes below name tracks 1, 2 and 3 and so land in group
    // 0.
    RealRI8B::RouteError(0xC5);
    EXPECT_EQ(engine.ErrorDiskRead(1), 1);
    EXPECT_EQ(M_ErrorRead[1], 1);
    EXPECT_EQ(controller.SlowDiskFlag(), 1);
    RealRI8B::RouteError(0x81);
    RealRI8B::RouteError(0xA2);
    RealRI8B::RouteError(0xE3);
    RealRI8B::RouteError(50);
    EXPECT_EQ(M_ErrorList[0], 1);
    EXPECT_EQ(engine.ErrorHostPlay(0), 1);
    EXPECT_EQ(M_ErrorClust[0], 1);
    EXPECT_EQ(engine.ErrorHostRecord(0), 1);
    EXPECT_EQ(M_ErrorWrite[0], 1);
    EXPECT_EQ(engine.ErrorDiskWrite(0), 1);
    EXPECT_EQ(engine.ErrorHostSlow(), 1);

    // During a slip's hold nothing is counted.
    controller.SlowDiskFlag(0);
    // The slow-disk flag was cleared just before, so that an error counted during the hold would
    // show by raising it again.
    engine.Hold(3);
    for (unsigned char code : {0xC5, 0x81, 0xA2, 0xE3, 50})
        RealRI8B::RouteError(code);
    EXPECT_EQ(engine.ErrorDiskRead(1), 1);
    EXPECT_EQ(M_ErrorRead[1], 1);
    EXPECT_EQ(controller.SlowDiskFlag(), 0);
    // Three is one count in each list, all from before the hold.
    EXPECT_EQ(M_ErrorList[0] + M_ErrorClust[0] + M_ErrorWrite[0], 3);
    EXPECT_EQ(engine.ErrorHostSlow(), 1);

    morva::test::LogCapture log;
    // A code that is neither a streaming error nor a known condition is only logged, here as 15H
    // for 21.
    RealRI8B::RouteError(21);
    EXPECT_EQ(log.Count("DSP ERROR: [15H:00H] "), 1);
}

TEST_F(Callbacks, CheckConditionReadsTheSenseOnceAndShowsIt)
{
    Initialized();
    DialogManager dialogs;
    Storage storage(Storage::HostDrivesDisks);
    auto owned = std::make_unique<SenseDevice>();
    // The storage takes ownership in SetDevice, so this bare pointer is valid only while storage
    // lives. The test uses it to change the answer between reads.
    SenseDevice *device = owned.get();
    storage.SetDevice(0, std::move(owned));
    // The bytes the message is built from: byte 1 gives ID3, byte 2 gives K0b, byte 12 gives ASC47
    // and byte 13 gives ASQ01.
    device->data[1] = 3;
    device->data[2] = 0x0B;
    device->data[12] = 0x47;
    device->data[13] = 0x01;
    device->result = err::SCSIError;  // a read of 12 is a success
    engine.EngineState(RI8::Going);
    {
        morva::test::LogCapture log;
        RealRI8B::RouteError(14);
        // One read has to serve both the log and the message, since a SCSI device does not keep
        // its sense data once it has been read.
        EXPECT_EQ(device->reads, 1);
        EXPECT_EQ(log.Count("DSP ERROR: CHECK CONDITION!"), 1);
        EXPECT_EQ(log.Count("SENSE DATA: 00 03 0b 00 00 00 00 00"), 1);
        EXPECT_EQ(log.Count("            00 00 00 00 47 01 00 00"), 1);
        const auto shown = dialogtest::ShowMessages(dialogs);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].line0, "SCSI ERROR ID3");
        EXPECT_EQ(shown[0].line1, "K0b ASC47 ASQ01");
        EXPECT_FALSE(shown[0].timed);
        EXPECT_EQ(engine.ErrorHostPlay(0), 1);
    }
    // A failed read shows zeros and counts nothing.
    device->result = err::NoSCSIDevice;
    // The device still fills the buffer with the bytes set above, 3 in byte 1 among them. The
    // message nevertheless shows ID0 and zeros, so the engine drops the data of a failed read, and
    // it returns the device's error.
    EXPECT_EQ(engine.Error(14), err::NoSCSIDevice);
    EXPECT_EQ(device->reads, 2);
    const auto shown = dialogtest::ShowMessages(dialogs);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].line0, "SCSI ERROR ID0");
    EXPECT_EQ(shown[0].line1, "K00 ASC00 ASQ00");
    EXPECT_EQ(engine.ErrorHostPlay(0), 1);
}

// ---- the waiting loop's poll ----------------------------------------------------

TEST_F(Callbacks, PollWhileWaitingTimesOutAndSleepsOnceIn21QuietPolls)
{
    morva::test::VirtualClock clock(50'000'000);
    // The clock records the sleeps of the thread named here, which lets the test count them. The
    // call with -1 at the end withdraws the name.
    RTXClock::DriverThread(RTXTask::ActiveID());
    const long long start = RTXClock::Now();
    const long long twoTicks = 2 * RTXClock::kTickMicros;

    // A new engine's first quiet poll sleeps; the next 20 do not;
    // the 22nd does.
    EXPECT_EQ(RealRI8B::PollWhileWaiting(start), 0);
    // Comparing the whole list checks both that there was exactly one sleep and that it lasted two
    // ticks.
    EXPECT_EQ(RTXClock::DriverSleeps(), std::vector<long long>{twoTicks});
    RTXClock::ClearDriverSleeps();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(RealRI8B::PollWhileWaiting(start), 0);
    EXPECT_TRUE(RTXClock::DriverSleeps().empty());
    EXPECT_EQ(RealRI8B::PollWhileWaiting(start), 0);
    EXPECT_EQ(RTXClock::DriverSleeps(), std::vector<long long>{twoTicks});

    // 11 s since the start is still waiting; one microsecond more is not.
    RTXClock::Set(start + 11'000'000);
    // The limit is exceeded only beyond 11,000,000 microseconds. Both times are set from start, so
    // a sleep that moved the clock earlier cannot shift the boundary.
    EXPECT_EQ(RealRI8B::PollWhileWaiting(start), 0);
    RTXClock::Set(start + 11'000'001);
    EXPECT_EQ(RealRI8B::PollWhileWaiting(start), -1);
    RTXClock::DriverThread(-1);
}

}  // namespace
