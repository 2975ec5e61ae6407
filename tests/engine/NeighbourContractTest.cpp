// The members the engine, the streaming engine and the card drivers call on
// their neighbours, called here with the argument types those callers use,
// through the real classes.
#include <gtest/gtest.h>

#include <cstring>

#include "archiver/Archiver.h"
#include "audio/SMPTE.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "engine/ClusterStream.h"
#include "engine/PlayStream.h"
#include "engine/RecordStream.h"
#include "engine/SyncSlaveVesk.h"
#include "engine/WaveRecords.h"
#include "file/CWaveClusterData.h"
#include "filelib/CFTManager.h"
#include "grafix/Grafix.h"
#include "grafix/WaveFormCache.h"
#include "menu/MainDial.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "panel/LongOpBlock.h"
#include "remote/Display.h"
#include "remote/link/RovazUriz.h"
#include "remote/midi/MIDIReceiver.h"
#include "remote/midi/MIDITransmitter.h"
#include "rtx/RTXQueue.h"
#include "settings/EngineGlobals.h"
#include "settings/MorvaGlobals.h"
#include "support/RecordingPageView.h"
#include "sync/Synchronize.h"
#include "util/CDList.h"

// A controller built with the Bare tag has no song, system or counter, but it does have
// preferences. The checks below therefore read the values it holds before a project is loaded.
TEST(NeighbourContract, ControllerReportsAndSettings)
{
    Controller c{Controller::Bare{}};
    // Seven reporters, called once apiece. The loop below expects a count of exactly 1 for each
    // report number under NumReports, so a repeated call here, or a new report kind with no call,
    // fails the test.
    c.AsyncReady();
    c.AsyncPunchIn();
    c.AsyncPunchOut();
    c.AsyncEndOfTape(1);
    c.AsyncOutOfSpace();
    c.AsyncNewRegions();
    c.AsyncLockFlag(1);
    // The cast relies on the report values running from 0 without gaps.
    for (int r = 0; r < Controller::NumReports; ++r)
        EXPECT_EQ(c.ReportCount(Controller::Report(r)), 1) << r;
    EXPECT_EQ(c.LockStatus(), 1);
    EXPECT_EQ(c.StopSynchronousTracks(SampleNumber(100)), 0);
    // Called for its argument types alone: nothing below reads the clip back.
    c.AddAsyncClip(0, 1, SampleNumber(0), SampleNumber(10));

    // State with arguments writes and without arguments reads; CurSample, Direction and
    // OfflineMask follow the same pattern.
    c.State(Controller::Playing, 0);
    EXPECT_EQ(c.State(), Controller::Playing);
    // This position is 67109155, which needs 27 bits. A path through a short or a float would
    // return a different number.
    c.CurSample(SampleNumber(0x4000123));
    EXPECT_EQ(c.CurSample().Sample(), 0x4000123);
    c.Direction(0);
    EXPECT_EQ(c.Direction(), 0);
    EXPECT_EQ(c.IsPunchingOut(), 0);
    // A global, not a member of c, so it is put back to 0 for whatever runs next in the same
    // program.
    calledFromStop = 1;
    calledFromStop = 0;

    EXPECT_EQ(c.SampleRate(), 48000u);
    EXPECT_EQ(c.SDQFactor(), 1);
    EXPECT_EQ(c.NumLogicalTracks(0), 48);
    EXPECT_EQ(c.AudioBytesPerSample(), 2);
    EXPECT_EQ(c.MaxSlipSamples(), 0);
    EXPECT_EQ(c.TimecodeReference(), 0);
    EXPECT_TRUE(c.ArmMask().IsZero());
    EXPECT_FALSE(c.ValidAudioTracks().IsZero());
    PhysicalChannelMask off;
    off.SetTrack(5);
    c.OfflineMask(off);
    EXPECT_EQ(c.OfflineMask(), off);
    // The mask goes from physical to logical and back. Equality shows that the mapping of bit 5
    // loses nothing and adds no neighbouring track.
    EXPECT_EQ(c.Logical2PhysicalMask(c.Physical2LogicalMask(off)), off);
    EXPECT_NE(c.Prefs(), nullptr);
    EXPECT_EQ(c.Song(), nullptr);
    EXPECT_EQ(c.System(), nullptr);
    EXPECT_EQ(c.Counter(), nullptr);
    EXPECT_EQ(c.StartupComplete(), 0);
    EXPECT_EQ(c.BlinkRecordFlag(), 0);
    c.SlowDiskFlag(1);
    // Four flags are summed so that one check covers them; the two flags set around it are not
    // part of the sum.
    EXPECT_EQ(c.SlaveChaseFlag() + c.RovazUrizFlag() + c.TrackSoloFlag() + c.Solo(3), 0);
    c.FlattenedProjDirty(1);
    EXPECT_EQ(c.FlattenedProjDirty(), 1);
    // The comparison is exact: 30000 / 1001 is 29.97002997..., so a rate rounded to 29.97 would
    // fail.
    EXPECT_EQ(double(GetExactSMPTEFrequency(2)), 30000.0 / 1001.0);

    // Compared with the preferences instead of fixed numbers, so a change of the default rate or
    // freewheel length does not break the test.
    EXPECT_EQ(c.SyncTimecodeRate(), c.Prefs()->SmpteRate());
    EXPECT_EQ(c.SyncFreewheelFrames(), c.Prefs()->FreewheelFrames());
    char text[256];
    // The zero fill gives strstr a terminator as long as the text is shorter than the buffer.
    std::memset(text, 0, sizeof text);
    c.BuildBWAVHeaderDescription(text, int(sizeof text), 7, 12, SampleNumber(0).Bias());
    // Eight characters are compared, so the padding of 7 to 007 and the space after it are both
    // checked.
    EXPECT_EQ(std::strncmp(text, "PROJ007 ", 8), 0);
    EXPECT_NE(std::strstr(text, "TRK013"), nullptr);  // track index 12 is track 13
    c.SlipComplete();
    EXPECT_EQ(c.SlipCompletes(), 1);
    LongOpBlock block;
    EXPECT_EQ(c.DoShutdown(&block, 0, 0, 0), 0);
}

TEST(NeighbourContract, DisplayLinkAndMidi)
{
    Display display(nullptr);
    // The meters are reached through the display, so the pointer is used only while display is in
    // scope.
    TrackMeters *meters = display.Meters();
    EXPECT_EQ(meters->BallisticsFlag(), 1);
    // The peak reading drives the meter: 3000 lights segments 0 to 8.
    meters->Level(4, short(1200), short(3000));
    // Segments 0 to 8 make nine, and Power gives the same nine as Peak although the first reading
    // passed was 1200.
    EXPECT_EQ(meters->Power(4), 9);
    EXPECT_EQ(meters->Peak(4), 9);
    meters->Level(48, 1, 1);  // out of range: ignored

    RovazUriz link;
    EXPECT_FALSE(link.IsMaster());
    EXPECT_FALSE(link.IsSlave());
    EXPECT_FALSE(link.IsBroadcastMode());
    link.UpdateTrackMeters();
    EXPECT_FALSE(link.CombinedSlaveRecordingFlag());
    link.SlaveCancelledAutopunchFlag(1);
    EXPECT_EQ(link.SlaveCancelledAutopunchFlag(), 1);
    link.SyncReset();
    link.RealignFlag(1);
    link.MasterRealignFlag(1);
    link.ShowPllLock(1);
    // One SyncReset gives a count of 1; the realign and lock calls after it leave the count alone.
    EXPECT_EQ(link.SyncResets(), 1);

    MIDIReceiver rx(nullptr);
    // Two neighbouring frames, 4 then 5, stamped 1000 and 2000. The direction, time stamp and
    // frame count checks below all rest on this pair.
    rx.TakeFrame(SMPTE(1, 2, 3, 4, 50, 1), 1, 1000);
    rx.TakeFrame(SMPTE(1, 2, 3, 5, 50, 1), 1, 2000);
    SMPTE t;
    rx.GetMTCInTime(&t);
    EXPECT_EQ(t.GetFrames(), 5);
    // Both frames were built with 50 in the fifth place, yet the time read back has no subframes.
    EXPECT_EQ(t.GetSubFrames(), 0);
    rx.GetLatchedMTCInTime(&t);
    EXPECT_TRUE(rx.IsMTCInForward());
    EXPECT_TRUE(rx.IsMTCInPlaying());
    rx.SetMTCTriggerState(1);
    rx.SetMTCTriggerHit(2);
    EXPECT_EQ(rx.GetMTCTriggerHit(), 2);
    EXPECT_EQ(rx.GetMTCInSysTimeStamp(), 2000);
    EXPECT_EQ(rx.GetMTCInPreviousSysTimeStamp(), 1000);
    rx.SetMTCInRate(1);
    // The second frame follows the first, which makes two in a row. Setting the triggers and the
    // rate in between does not clear the count.
    EXPECT_EQ(rx.ConsecutiveFramesCount(), 2);
    rx.ResetConsecutiveFramesCount();
    EXPECT_FALSE(rx.ConsecutiveFrameErrors());
}

TEST(NeighbourContract, MidiTimeCodeOutput)
{
    // The rate set on tx persists from call to call, so the order matters: each check reads the
    // state left by the last accepted code.
    MIDITransmitter tx(nullptr);
    tx.SetMTCOutRate(1);
    EXPECT_EQ(tx.FramesPerSecond(), 25);
    tx.SetMTCOutRate(4);
    EXPECT_EQ(tx.FramesPerSecond(), 30);
    EXPECT_TRUE(tx.DropFrame());
    // Drop frame is still true from code 4, which shows that the refused code left the rate as it
    // was.
    tx.SetMTCOutRate(9);  // unknown code: unchanged
    EXPECT_TRUE(tx.DropFrame());
    // The rate must be 24 before the next check, because a frame numbered 24 does exist at 25 and
    // 30.
    tx.SetMTCOutRate(0);
    EXPECT_EQ(tx.FramesPerSecond(), 24);
    EXPECT_NE(tx.SetMTCOutTime(1, 2, 3, 24, 1), 0);  // frame 24 does not exist at 24 fps
    // Hours run from 0 to 23, so 24 is refused with a nonzero result.
    EXPECT_NE(tx.SetMTCOutTime(24, 0, 0, 0, 1), 0);
    EXPECT_EQ(tx.SetMTCOutTime(1, 2, 3, 4, 1), 0);
    EXPECT_EQ(tx.SetMTCOutTime(1, 2, 3, 5, 0), 0);
    tx.SetMTCOutREV();
    tx.SetMTCOutFWD();
    tx.SetMTCOutStep(2);
    EXPECT_EQ(tx.Step(), 2);
    EXPECT_EQ(tx.SendQframe(), -1);  // no port
}

TEST(NeighbourContract, GraphicsArchiverRecoveryDialogsMenu)
{
    Grafix *g = Grafix::Create(0);
    // Neither object is handed to the other, yet the page records what g is told. It therefore has
    // to exist before the first call on g.
    morva::test::RecordingScreen views;
    g->UpdatePeakLevel(2, 77);
    EXPECT_EQ(views.page.PeakLevel(2), 77);
    LogicalChannelMask m;
    m.SetTrack(1);
    g->ChangeTracks(m);
    EXPECT_TRUE(views.page.ChangedTracks().Track(1));
    g->AddSoloTrack(5);
    g->AddSoloTrack(2);
    // Soloing 5 again adds no entry and does not move it. The order stays 5, 2, so the count is 2
    // and deleting 5 moves 2 up to slot 0.
    g->AddSoloTrack(5);
    EXPECT_EQ(g->NumSoloTracks(), 2);
    EXPECT_EQ(views.page.SoloTrack(0), 5);
    g->DeleteSoloTrack(5);
    EXPECT_EQ(views.page.SoloTrack(0), 2);
    g->ResetSoloTrackOrder();
    EXPECT_EQ(g->NumSoloTracks(), 0);
    EXPECT_NE(g->SongSem(), nullptr);
    // Pairs with Create above; g is not used after this point.
    Grafix::Quit();

    Archiver archiver;
    EXPECT_EQ(archiver.State(), Archiver::kIdle);
    archiver.BackupMap()->Add(0x10, SampleNumber(0), 4096, 300000);
    long long offset = 0, length = 0;
    // The const reference selects the const form of BackupMap, the one a reader of the map would
    // call.
    const Archiver &constArchiver = archiver;
    EXPECT_NE(constArchiver.BackupMap()->Lookup(0x10, &offset, &length), 0);
    EXPECT_EQ(offset, 4096);
    EXPECT_EQ(length, 300000);
    EXPECT_EQ(constArchiver.BackupMap()->Lookup(0x11, &offset, &length), 0);
    // Clusters are rounded up: 300000 / 131072 is about 2.29, so the entry takes 3.
    EXPECT_EQ(constArchiver.BackupMap()->ClusterCount(131072), 3u);
    archiver.Reset();
    archiver.ResetDevice();
    EXPECT_EQ(archiver.BackupMap()->Count(), 0);

    unsigned char levels[128];
    CDList<CWaveClusterData> list;
    list.addToTail(new CWaveClusterData(1, 2, 0x10, 0x20, 0x1000, 0x2000, 5, levels));
    EXPECT_EQ(list.peekHead()->ClusterID(), 0x1000u);
    list.empty();  // the records go; the level buffer is the caller's

    CFTManager recovery;
    // Fatal on null, because the queue is dereferenced just below.
    ASSERT_NE(recovery.MessageQueue(), nullptr);
    RTXMessage msg;
    msg.half[1] = CFTManager::CFT_AddPartialRegion;
    // Nothing receives from the queue here, so a result of 0 means the message was accepted and
    // left waiting.
    EXPECT_EQ(recovery.MessageQueue()->SendMessage(msg, -1), 0);

    DialogManager dialogs;
    dialogs.Message("NO ANALOGUE/DIG ", "I/O AT THIS CFG", 0);
    EXPECT_EQ(dialogs.PendingMessages(), 1);
    MAINDIAL_EnableEdits();
    MORVA_allowEditsFlag = 1;
    // Values shared by the whole program: these checks hold as long as no earlier test in the same
    // run has changed them.
    EXPECT_EQ(MORVA_timerFreq.load(), 47);
    EXPECT_EQ(FILESCSI_tapeCompressionFlag.load(), 1);
    EXPECT_TRUE(MORVA_playDebug.IsZero());
}

TEST(NeighbourContract, SynchroniserAndStreams)
{
    Synchronize *s = Synchronize::Create(0);
    // Create also sets the global pointer, and Destroy clears it again further down.
    ASSERT_EQ(s, theSynchronizer);
    EXPECT_EQ(s->Initialize(), 0);
    // The slave lives on the stack while s holds a selection of it, so s is destroyed before this
    // scope ends.
    SyncSlaveVesk slave(nullptr);
    s->SelectSyncSlave(&slave);
    s->SetTimecodeSource(1);
    s->SelectSyncMaster(Synchronize::Smpte);
    EXPECT_EQ(s->HandleSync(), 0);
    // The timecode master chases the timecode source until told to stop.
    EXPECT_EQ(s->StartChasing(), 1);
    EXPECT_EQ(s->StopChasing(), 1);
    EXPECT_FALSE(s->IsPlaying());
    (void)s->SetSMPTEOutTime(SMPTE(), 1, 0);
    s->SetAESTracks(0, 1, 0, 1, 1);
    s->SetDigitalInTracksPref(LogicalChannelMask(0xFF, 0));
    EXPECT_EQ(s->GetDigitalInTracksPref(), LogicalChannelMask(0xFF, 0));
    s->RequestResync();
    // Reading the request also clears it: the first read gives 1 and the second 0. A caller that
    // gets 1 has to act on it, since it will not be told again.
    EXPECT_EQ(s->IsResyncRequested(), 1);
    EXPECT_EQ(s->IsResyncRequested(), 0);
    SampleNumber jog;
    int dir = 0;
    s->GetSyncJog(&jog, &dir);
    EXPECT_EQ(Synchronize::EnableTDIFOut(), 0);
    Synchronize::Destroy();
    EXPECT_EQ(theSynchronizer, nullptr);

    PlayStream play;
    play.Track(3);
    // With no region list there is nothing to play; the calls below must still return 0 or simply
    // come back.
    play.RegionList(nullptr);
    EXPECT_EQ(play.InitCue(SampleNumber(0).Bias(), 1), 0);
    EXPECT_EQ(play.Cue(), 0);
    EXPECT_EQ(play.MoreLists(4), 0);
    EXPECT_EQ(play.ChangeDir(SampleNumber(100), 0), 0);
    EXPECT_EQ(play.Direction(), 0);
    EXPECT_EQ(play.Cycle(1, SampleNumber(0), SampleNumber(10)), 0);
    play.Cycled();
    play.Reload();
    play.Slip(10);

    ClusterStream clusters;
    clusters.Group(1);
    clusters.Volume(nullptr);
    // With no volume no clusters are delivered, and the stream reports itself full until Reset
    // clears the flag.
    EXPECT_EQ(clusters.MoreClusts(64), 0);
    EXPECT_TRUE(clusters.FullFlag());
    clusters.Reset();
    EXPECT_FALSE(clusters.FullFlag());

    RecordStream record;
    record.Track(7);
    EXPECT_FALSE(record.IsOpen());
    // Both punch points can be set while the stream is not open.
    record.PunchInSample(SampleNumber(10));
    record.PunchOutSample(SampleNumber(20));
    EXPECT_EQ(record.PunchOutSample().Sample(), 20);

    CRecInOutSample marks(SampleNumber(1), SampleNumber(2));
    EXPECT_EQ(marks.OutSample().Sample(), 2);
}
