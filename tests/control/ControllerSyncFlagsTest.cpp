// Slave sync, chase, the link and network switches and the transport-mode
// switches, through the controller's queue on the sync engine double.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "control/SyncFlagsFixture.h"
#include "file/FileSystem.h"
#include "support/WaitUntil.h"

using controltest::SyncFlagsTest;
using morva::test::LogCapture;
using Ops = std::vector<std::string>;

namespace {

// Positions are stored with a bias, so offsets from time zero go through At: At(48000) holds
// ZeroBias() + 48000. A bare number given as a SampleNumber would mean a different place on the
// time line.
constexpr long long kZero = SampleNumber::ZeroBias();
SampleNumber At(long long offset) { return SampleNumber(kZero + offset); }

}  // namespace

// ---- slave sync -------------------------------------------------------------------------------

TEST_F(SyncFlagsTest, SlaveSyncSettlesTheChosenSourceAgainstTheEngines)
{
    // The first three numbers set the scene: the preferred source, the clock the engine runs on
    // before the switch, and the digital format. The value on is handed to the switch; ops is the
    // exact engine sequence expected, and the last two are the flags read back afterwards.
    struct Case {
        const char *what;
        int source, engineSetting, digitalFormat, on;
        Ops ops;
        int slaveSync, chase;
    };
    const Case cases[] = {
        {"SMPTE chosen while the engine runs SMPTE: only the chase starts", 1, 1, 0, 1, {"Chase 1"}, 1, 1},
        {"internal chosen without a digital input: back to the internal clock",
         0,
         4,
         0,
         1,
         // The lock word enters 1 on word clock (its mute), then the switch's own mute and restore.
         {"MonitorMute 0", "MonitorMute 0", "SetSynchronizer 0", "MonitorRestore"},
         0,
         0},
        {"word clock chosen on the internal clock",
         4,
         0,
         0,
         1,
         {"MonitorMute 0", "SetSynchronizer 4", "MonitorRestore"},
         1,
         0},
        {"MIDI time code chosen on the internal clock: the clock and then the chase",
         2,
         0,
         0,
         1,
         {"MonitorMute 0", "SetSynchronizer 2", "MonitorRestore", "Chase 1"},
         1,
         1},
        {"word clock switched off",
         4,
         4,
         0,
         0,
         {"MonitorMute 0", "MonitorMute 0", "SetSynchronizer 0", "MonitorRestore"},
         0,
         0},
        {"already internal with nothing to follow: nothing changes", 0, 0, 0, 1, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // The starting state has to be in place before Clear(), so that whatever these setters
        // cause is dropped and the comparison below sees only the operations of the switch itself.
        P()->SlaveSync(c.source);
        P()->DigitalFormat(c.digitalFormat);
        engine->Synchronizer(c.engineSetting);
        controller->SyncLockFlag(0);
        Clear();
        EXPECT_EQ(controller->SlaveSyncFlag(c.on), err::NoError);
        EXPECT_EQ(SyncOps(), c.ops);
        EXPECT_EQ(controller->SlaveSyncFlag(), c.slaveSync);
        EXPECT_EQ(controller->SlaveChaseFlag(), c.chase);
        // Every change of the engine's setting passes through "not yet locked".
        const bool changed = std::find(c.ops.begin(), c.ops.end(),
                                       "SetSynchronizer " + std::to_string(engine->GetSynchronizer())) != c.ops.end();
        // The comparison is true only for exactly one call carrying 1. A row counts as changed
        // when its ops name the setting the engine ended on: the word clock row ends on 4 and
        // lists "SetSynchronizer 4", while the SMPTE row lists just "Chase 1" and so expects no
        // DigitalAssign line.
        EXPECT_EQ(CallsOf("AsyncLockFlag") == std::vector<uintptr_t>{1}, changed);
        EXPECT_EQ(log.Count("call DigitalAssign from Controller::DoSyncSlave"), changed ? 1 : 0);
        // Leave the chase off for the next case.
        if (controller->SlaveChaseFlag()) {
            ASSERT_EQ(controller->SlaveChaseFlag(0), err::NoError);
        }
    }
}

TEST_F(SyncFlagsTest, AnUnsoloedLinkSlaveGivesUpItsArmingAndGetsTheSameBack)
{
    // Both the slave role and link mode are set before sync is switched on. The preference of 4
    // below is there to be overruled: the engine must end on 7, not on word clock.
    link->Slave(2, false);
    controller->RovazUrizFlag(1);
    P()->SlaveSync(4);
    PhysicalChannelMask armed;
    armed.SetTrack(0);
    armed.SetTrack(5);
    armed.SetTrack(23);
    controller->ArmMask(armed);
    LogCapture log;
    // Switching on moves the arming aside instead of dropping it: the mask goes into ArmMaskCopy,
    // the restore flag marks it as owed, and the live mask becomes empty.
    EXPECT_EQ(controller->SlaveSyncFlag(1), err::NoError);
    EXPECT_EQ(controller->ArmMaskCopy(), armed);
    EXPECT_EQ(controller->RestoreSlaveArmMaskFlag(), 1);
    EXPECT_TRUE(controller->ArmMask().IsZero()) << "the master arms a link slave's tracks";
    EXPECT_EQ(engine->GetSynchronizer(), 7) << "a link slave follows the link";
    EXPECT_EQ(log.Count("Controller::DoSlaveSyncFlag(): Slave tracks have been reset!"), 1);

    // Switching off pays the debt: the saved mask becomes the live one again and the restore flag
    // falls, so the same mask is not owed a second time. The clock returns to internal, 0.
    EXPECT_EQ(controller->SlaveSyncFlag(0), err::NoError);
    EXPECT_EQ(controller->ArmMask(), armed);
    EXPECT_EQ(controller->RestoreSlaveArmMaskFlag(), 0);
    EXPECT_EQ(engine->GetSynchronizer(), 0);
    EXPECT_EQ(log.Count("RovazUriz::ProcessPacket(): Restored slave track arm mask"), 1);
}

TEST_F(SyncFlagsTest, TheDiskMirrorRefusesSyncAndChaseAbove96kHz)
{
    // The refusal needs both conditions, a rate above 96 kHz and an active mirror, so both are set
    // before the calls.
    S()->SampleRate(192000);
    FileSystem::MirrorActive(1);
    P()->SlaveSync(4);
    LogCapture log;
    EXPECT_EQ(controller->SlaveSyncFlag(1), err::ToCode(1));
    EXPECT_EQ(controller->SlaveChaseFlag(1), err::ToCode(1));
    // The mirror switch is static and would outlive this test. It is put back before the checks,
    // and the calls above use EXPECT, which does not return early, so this line is reached even
    // when one of them fails.
    FileSystem::MirrorActive(0);
    EXPECT_EQ(log.Count("CAN'T SYNC at this sample rate"), 1);
    EXPECT_EQ(log.Count("CAN'T CHASE at this sample rate"), 1);
    EXPECT_EQ(controller->SlaveSyncFlag(), 0);
    // Nothing was cleared between the two refused calls, so the empty list shows that neither of
    // them got as far as the engine.
    EXPECT_TRUE(SyncOps().empty());
    // Switching off is never refused.
    EXPECT_EQ(controller->SlaveSyncFlag(0), err::NoError);
}

// ---- chase ------------------------------------------------------------------------------------

TEST_F(SyncFlagsTest, WithoutASyncProcessorChaseIsRefusedAndFlagged)
{
    theOlfin->syncProcessorKind = 0;
    LogCapture log;
    EXPECT_EQ(controller->SlaveChaseFlag(1), err::ToCode(1));
    EXPECT_EQ(controller->DoQuickSlaveChaseFlag(1), err::ToCode(1));
    // The plain and the quick switch each log the refusal, hence two lines from the two calls.
    EXPECT_EQ(log.Count("CAN'T CHASE: No sync processor installed"), 2);
    EXPECT_EQ(controller->CantChaseFlag(), 1);
    EXPECT_EQ(controller->SlaveChaseFlag(), 0);
    EXPECT_TRUE(SyncOps().empty());
}

TEST_F(SyncFlagsTest, OnWordClockChaseFollowsTheTimecodeReferenceOnlyWhenThereIsOne)
{
    // Preference and engine agree on 4, so no clock change is due and the chase start is the only
    // operation expected.
    P()->SlaveSync(4);
    engine->Synchronizer(4);
    controller->TimecodeReference(1);
    LogCapture log;
    EXPECT_EQ(controller->SlaveChaseFlag(1), err::NoError);
    EXPECT_EQ(controller->SlaveChaseFlag(), 1);
    EXPECT_EQ(SyncOps(), (Ops{"Chase 1"}));
    EXPECT_EQ(engine->GetSynchronizer(), 4) << "the clock stays on word clock";
    EXPECT_EQ(log.Count("Start chasing\n"), 1);
    // The chase has to be off before the second half, otherwise a flag left at 1 would hide
    // whether the next call started anything. ASSERT stops the test if that fails.
    ASSERT_EQ(controller->SlaveChaseFlag(0), err::NoError);

    controller->TimecodeReference(0);
    Clear();
    // NoError does not mean that a chase is running: without the reference the call succeeds, logs
    // its reason and leaves the flag at 0. Callers have to read the flag.
    EXPECT_EQ(controller->SlaveChaseFlag(1), err::NoError);
    EXPECT_EQ(controller->SlaveChaseFlag(), 0);
    EXPECT_EQ(log.Count("Not chasing (internal sync)"), 1);
    EXPECT_TRUE(SyncOps().empty());
}

TEST_F(SyncFlagsTest, ChaseWithMidiTimeCodeChosenOnTheInternalClockBecomesSlaveSync)
{
    P()->SlaveSync(2);
    engine->Synchronizer(0);
    LogCapture log;
    EXPECT_EQ(controller->SlaveChaseFlag(1), err::NoError);
    EXPECT_EQ(log.Count("Start syncing and chasing (special case)"), 1);
    EXPECT_EQ(controller->SlaveSyncFlag(), 1);
    EXPECT_EQ(controller->SlaveChaseFlag(), 1);
    // This is the sequence the MIDI time code row of the slave sync test expects: the clock is
    // switched between mute and restore, and the chase starts only after that.
    EXPECT_EQ(SyncOps(), (Ops{"MonitorMute 0", "SetSynchronizer 2", "MonitorRestore", "Chase 1"}));
}

TEST_F(SyncFlagsTest, TheQuickChaseSwitchStartsTheChaseEvenWhenTheFlagStands)
{
    engine->Synchronizer(1);
    // The second call finds the flag already at 1 and must still send "Chase 1", so two starts are
    // expected, not one.
    EXPECT_EQ(controller->DoQuickSlaveChaseFlag(1), err::NoError);
    EXPECT_EQ(controller->DoQuickSlaveChaseFlag(1), err::NoError);
    EXPECT_EQ(SyncOps(), (Ops{"Chase 1", "Chase 1"}));
    EXPECT_EQ(controller->SlaveSyncFlag(), 1) << "on a timecode clock the sync flag follows";
    // The plain switch does nothing to a chase already on... but stops it.
    EXPECT_EQ(controller->SlaveChaseFlag(0), err::NoError);
    EXPECT_EQ(SyncOps().back(), "Chase 0");
}

TEST_F(SyncFlagsTest, ALocateWithSlipWhileChasingHoldsTheChaseOffWithTheQuickSwitch)
{
    engine->Synchronizer(4);
    controller->TimecodeReference(1);
    ASSERT_EQ(controller->DoQuickSlaveChaseFlag(1), err::NoError);
    // Playing: the transport cannot be slipped there, so it locates.
    controller->State(Controller::Playing, 1);
    engine->rolling = 1;
    Clear();
    SampleNumber target = At(96000);
    EXPECT_EQ(controller->GotoSampleWithSlip(&target), err::NoError);
    // The locate is bracketed by the quick switch, 0 before and 1 after, in that order. The plain
    // switch must not appear, and the flag ends at 1 as it began.
    EXPECT_EQ(CallsOf("QuickSlaveChaseFlag"), (std::vector<uintptr_t>{0, 1}));
    EXPECT_TRUE(CallsOf("SlaveChaseFlag").empty());
    EXPECT_EQ(controller->SlaveChaseFlag(), 1);
}

// ---- rechase ----------------------------------------------------------------------------------

TEST_F(SyncFlagsTest, RechaseModeReachesTheEngine)
{
    EXPECT_EQ(controller->RechaseMode(2), err::NoError);
    // The list is copied once so that begin and end belong to the same vector. The search allows
    // other operations around the one wanted.
    auto ops = engine->Ops();
    EXPECT_NE(std::find(ops.begin(), ops.end(), "RechaseMode 2"), ops.end());
}

// ---- link and network -------------------------------------------------------------------------

TEST_F(SyncFlagsTest, AFailedSlaveConfigurationLeavesLinkModeOff)
{
    // The link double answers the slave configuration with 5, and that code must come back to the
    // caller. The half-made link is then taken down: disabled and set to idle, with flag and light
    // still 0.
    link->configureAnswer = 5;
    EXPECT_EQ(controller->RovazUrizFlag(1, 1), err::ToCode(5));
    EXPECT_EQ(controller->RovazUrizFlag(), 0);
    EXPECT_TRUE(link->Saw("SelectMasterMode"));
    EXPECT_TRUE(link->Saw("DisableRovazUriz"));
    EXPECT_TRUE(link->Saw("SelectIdleMode"));
    // This has to be checked before the second attempt, which does reach broadcast mode. Broadcast
    // is configured only once the slave configuration has succeeded.
    EXPECT_FALSE(link->Saw("ConfigureBroadcastMode"));
    EXPECT_EQ(Light(432), 0);

    link->configureAnswer = 0;
    EXPECT_EQ(controller->RovazUrizFlag(1, 1), err::NoError);
    EXPECT_EQ(controller->RovazUrizFlag(), 1);
    EXPECT_TRUE(link->Saw("ConfigureBroadcastMode"));
    EXPECT_EQ(Light(432), 1);
}

TEST_F(SyncFlagsTest, LinkOffOnTheSoloedSlaveKeepsLinkModeAndItsLight)
{
    link->Slave(3, true);
    controller->RovazUrizFlag(1);
    // The call reports NoError although link mode stays on, so the return code alone does not tell
    // whether the unit has left the link.
    EXPECT_EQ(controller->RovazUrizFlag(0, 0), err::NoError);
    EXPECT_EQ(controller->RovazUrizFlag(), 1);
    EXPECT_EQ(Light(432), 1);
    EXPECT_TRUE(link->Saw("DisableRovazUriz"));
    EXPECT_FALSE(link->Saw("SelectIdleMode"));

    // An unsoloed slave leaves link mode and its sync.
    link->Slave(3, false);
    // Clearing here leaves only the calls of the second switch-off to be compared; it must turn
    // slave sync off exactly once.
    Clear();
    EXPECT_EQ(controller->RovazUrizFlag(0, 0), err::NoError);
    EXPECT_EQ(controller->RovazUrizFlag(), 0);
    EXPECT_EQ(Light(432), 0);
    EXPECT_EQ(CallsOf("SlaveSyncFlag"), (std::vector<uintptr_t>{0}));
}

TEST_F(SyncFlagsTest, ALinkSlaveRefusesNetworkControlTheUserDidNotAllow)
{
    std::mutex mutex;
    std::vector<Controller::NetworkMode> modes;  // guarded by mutex
    // The peer captures the mutex and the vector by reference, so it must be removed before this
    // test returns. The lock allows for a call from another task while the test reads the modes.
    Controller::InstallNetworkModePeer([&](Controller::NetworkMode mode) {
        std::lock_guard<std::mutex> g(mutex);
        modes.push_back(mode);
    });
    // Returns a copy made under the lock, so the checks compare a snapshot and never touch the
    // vector while it may grow.
    auto Modes = [&] {
        std::lock_guard<std::mutex> g(mutex);
        return modes;
    };
    using M = std::vector<Controller::NetworkMode>;
    link->Slave(2, false);
    controller->RovazUrizFlag(1);
    P()->NetworkControlFlag(0);
    // A refused request still reports a mode: the peer hears idle once, and the flag stays 0. With
    // the preference set to 1, the same call below succeeds and reports slave.
    EXPECT_EQ(controller->NetworkLinkFlag(1, 0), err::LinkCommandFailed);
    EXPECT_EQ(int(err::LinkCommandFailed), 43);
    EXPECT_EQ(controller->NetworkLinkFlag(), 0);
    EXPECT_EQ(Modes(), (M{Controller::kNetworkIdle}));

    P()->NetworkControlFlag(1);
    EXPECT_EQ(controller->NetworkLinkFlag(1, 0), err::NoError);
    EXPECT_EQ(controller->NetworkLinkFlag(), 1);
    EXPECT_EQ(Modes().back(), Controller::kNetworkSlave);
    EXPECT_EQ(controller->NetworkLinkFlag(0, 1), err::NoError);
    EXPECT_EQ(controller->NetworkLinkFlag(), 0);
    EXPECT_EQ(Modes().back(), Controller::kNetworkMaster) << "the mode is chosen whatever the flag";
    // From here the peer's captured locals are no longer reachable, and the TCP switch below runs
    // with no peer installed.
    Controller::InstallNetworkModePeer(nullptr);
    EXPECT_EQ(controller->TCPNetworkLinkFlag(1), err::NoError);
    EXPECT_EQ(controller->TCPNetworkLinkFlag(), 1);
}

TEST_F(SyncFlagsTest, SoloAndIdReachTheLinkAndTheScreen)
{
    EXPECT_EQ(controller->RovazUrizSolo(2), err::NoError);
    EXPECT_TRUE(link->Saw("ConfigureSoloMode 2"));
    EXPECT_EQ(Light(433), 0) << "no unit took the solo";
    // NoError says only that the request reached the link. The solo reads back as -1, not the
    // requested 2, because no unit took it, and the light follows that result.
    EXPECT_EQ(controller->RovazUrizSolo(), -1);
    EXPECT_EQ(controller->RovazUrizID(3), err::NoError);
    EXPECT_EQ(P()->RovazUrizID(), 3);
}

// ---- transport modes --------------------------------------------------------------------------

TEST_F(SyncFlagsTest, AutoPunchOffWhileRecordingInsideThePunchRangeCancelsThePunchOut)
{
    controller->MarkIn(At(48000));
    controller->MarkOut(At(96000));
    P()->AutoPunchFlag(1);
    struct Case {
        long long position;
        bool cancels;
    };
    // The punch range is 48000 to 96000. 60000 lies inside, and 48000 shows that the in point
    // itself belongs to the range; 120000 and 1000 lie after and before it, so nothing is
    // cancelled there.
    for (const Case &c : {Case{60000, true}, Case{48000, true}, Case{120000, false}, Case{1000, false}}) {
        SCOPED_TRACE(c.position);
        controller->CurSample(At(c.position));
        controller->State(Controller::Recording, 0);
        // Each round ends with the preference at 0, so it is raised again here, directly and not
        // through the controller. ClearOps then leaves only what the switch-off sends to the
        // engine.
        P()->AutoPunchFlag(1);
        engine->ClearOps();
        controller->AutoPunchFlag(0);
        auto ops = engine->Ops();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "CancelAutoPunch"), c.cancels ? 1 : 0);
        EXPECT_EQ(P()->AutoPunchFlag(), 0);
        EXPECT_EQ(Light(69), 0);
    }
    // Switching on while recording cancels nothing.
    engine->ClearOps();
    controller->AutoPunchFlag(1);
    EXPECT_TRUE(engine->Ops().empty());
    EXPECT_EQ(Light(69), 1);
}

TEST_F(SyncFlagsTest, TheModeSwitchesTellTheLinkedUnitsAndSetTheirLights)
{
    controller->AutoPlayFlag(1);
    controller->SnapMode(2);
    controller->AutoPunchFlag(1);
    std::vector<std::pair<int, long long>> sent;
    for (const auto &p : link->Parameters())
        sent.push_back({p.number, p.value});
    // The parameters arrive in the order of the calls: 13 for auto play, 36 for snap mode, 14 for
    // auto punch. Snap mode sends its value 2, while its light below shows just on or off.
    EXPECT_EQ(sent, (std::vector<std::pair<int, long long>>{{13, 1}, {36, 2}, {14, 1}}));
    EXPECT_EQ(P()->AutoPlayFlag(), 1);
    EXPECT_EQ(P()->SnapMode(), 2);
    EXPECT_EQ(Light(72), 1);
    EXPECT_EQ(Light(380), 1);
    EXPECT_EQ(Light(69), 1);
    controller->SnapMode(0);
    EXPECT_EQ(Light(380), 0);
}

// The dialog's task switches auto punch while the controller task records
// and arms: the preference and the engine are shared without a race.
TEST_F(SyncFlagsTest, AutoPunchFromADialogThreadWhileTheControllerRecords)
{
    controller->MarkIn(At(48000));
    controller->MarkOut(At(960000));
    // 96000 lies between the punch points and the state is recording, so each switch-off from the
    // dialog thread takes the path that cancels the punch-out in the engine while tracks are being
    // armed.
    controller->CurSample(At(96000));
    controller->State(Controller::Recording, 0);
    std::atomic<bool> done{false};
    // The argument alternates from 0, and the last round, i = 299, passes 1. That is why the
    // preference must read 1 at the end.
    std::thread dialog([&] {
        for (int i = 0; i < 300; ++i)
            controller->AutoPunchFlag(i & 1);
        done = true;
    });
    int rounds = 0;
    // The loop keeps arming for as long as the dialog thread runs, and makes at least 20 rounds if
    // that thread finishes early. The track runs through 0 to 7 and round again.
    while (!done.load() || rounds < 20) {
        LogicalChannelMask tracks;
        tracks.SetTrack(rounds % 8);
        EXPECT_EQ(controller->MultiTrackArm(&tracks, 48), err::NoError);
        ++rounds;
    }
    // The join comes before the final checks so that the last switch has been made. The loop above
    // uses EXPECT because leaving the test with the thread still joinable would terminate the
    // program.
    dialog.join();
    EXPECT_EQ(P()->AutoPunchFlag(), 1);
    EXPECT_EQ(controller->State(), Controller::Recording);
}
