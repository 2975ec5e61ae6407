// Controller: going to a project. The switch runs under the song semaphore
// from its first to its last step: the current project is saved, the
// preferences name the new one on disk before it is loaded, a failed load
// falls back to the previous project and then to the directory's last free
// one, and the slaves, the screen, the sync and the record recovery follow.
#include "control/Controller.h"
#include "engine/RI8.h"
#include "filelib/CFTManager.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/MorvaGlobals.h"

namespace {

// Link parameter numbers of a project switch.
enum LinkParameter {
    kLinkSampleRate = 0,
    kLinkVariSpeedFlag = 1,
    kLinkVariSpeedFactor = 2,
    kLinkTimecodeRate = 3,
    kLinkPreRoll = 9,
    kLinkPostRoll = 10,
    kLinkPreRollFlag = 11,
    kLinkProject = 20,
    kLinkStartTime = 21,
    kLinkDisplayMode = 24,
    kLinkZero = 25,
    kLinkSyncOffset = 26,
    kLinkTempo = 27,
    kLinkUndoDimension = 29,
    kLinkAudioFormat = 52,
    kLinkNoiseFloor = 56,
};

// The waits of the burst, in seconds.
constexpr int kFirstWait = 3, kGroupWait = 2, kCueWait = 6;

// Vertical zoom levels chosen without zoom recall: the tall one when a
// screen of more than 24 tracks must reach a track above index 23.
constexpr int kTallZoom = 7, kShortZoom = 6;
constexpr int kShortScreenTracks = 24;

unsigned long TempoWord(const Song &song)
{
    return (unsigned long)song.BeatsPerTenMinutes() + ((unsigned long)song.BeatsPerBar() << 16) +
           ((unsigned long)song.BeatsPerWholeNote() << 24);
}

}  // namespace

err::Code Controller::DoGotoProject(int project, const char *name)
{
    if (project < kFirstProject || project > kLastProject) {
        // A number from the link or the network outside the directory
        // would name files no project has: nothing is changed.
        RTXDebug::Printf("GotoProject: project %d refused\n", project);
        return err::ProjectLoadError;
    }
    RTXSemaphoreBlock hold(Grafix::SongSem());
    const int chasing = SlaveChaseFlag();
    if (theRovazUriz)
        (void)theRovazUriz->SetParameter(kLinkProject, (unsigned long)project, 0, nullptr);  // sent, never answered
    err::Code status = err::NoError;
    {
        RovazUrizBlock block;
        SaveBeforeSwitch();
        status = SwitchProject(project);
        ReCue();
    }
    if (status == err::NoError && name)
        (void)DoNameProject(project, name, nullptr, nullptr);  // the naming logs its own failure
    BringSlavesToProject();
    ShowSwitchedProject();
    ResumeSyncAfterSwitch(chasing);
    if (MORVA_useCFTFlag && !CFTManager::Post(CFTManager::CFT_NewProject, 0, 0))
        RTXDebug::Printf("GotoProject: record recovery not told of PROJ%02d\n", project);
    return status;
}

void Controller::SaveBeforeSwitch()
{
    // A stop or save that fails is logged where it fails; the switch goes
    // on and the fallbacks keep a project current.
    (void)DoStop(0);
    if (projectLoaded && song)
        (void)DoResetUndo(song->UndoDimension());
    (void)DoSaveState(0);
}

err::Code Controller::LoadLiveProject(int project, const std::function<void(::Song &)> &prepare)
{
    err::Code status = LoadProject(project, 1, nullptr, 1, 0);
    if (prepare && song && (status == err::NoError || status == err::FileNotFound))
        prepare(*song);
    (void)RecallProjectSettings();                               // answers err::NoError
    return status == err::FileNotFound ? err::NoError : status;  // a project never saved is a new, empty one
}

void Controller::MakeCurrentProject(int project)
{
    Prefs()->CurProject(project);
    (void)DoDirtyState(kDirtyPrefs);
    (void)DoSaveState(0);  // logs what it could not save; the marks stay
}

err::Code Controller::SwitchProject(int project, const std::function<void(::Song &)> &prepare)
{
    const int previous = Prefs()->CurProject();
    MakeCurrentProject(project);
    const err::Code status = LoadLiveProject(project, prepare);
    if (status == err::NoError)
        return err::NoError;
    RTXDebug::Printf("GotoProject: PROJ%02d failed (%d), back to PROJ%02d\n", project, int(status), previous);
    MakeCurrentProject(previous);
    if (LoadLiveProject(previous) == err::NoError)
        return status;
    const int lastFree = system ? system->Projects()->LastFreeProject() : 0;
    if (lastFree == 0) {
        // Every number is defined: the previous project stays current
        // (with the empty song the failed load left, which the state saver
        // does not write over its file).
        RTXDebug::Printf("GotoProject: no free project; PROJ%02d stays current\n", previous);
        return status;
    }
    RTXDebug::Printf("GotoProject: PROJ%02d failed too, going to free PROJ%02d\n", previous, lastFree);
    MakeCurrentProject(lastFree);
    (void)LoadLiveProject(lastFree);  // a free project has no files: it loads empty
    return status;
}

void Controller::BringSlavesToProject()
{
    RovazUriz *link = theRovazUriz;
    ::Song *live = Song();
    if (!RovazUrizFlag() || !link || !link->IsBroadcastMode() || !live)
        return;
    // The link reports nothing to the caller: a slave that does not answer
    // only delays the switch by the wait.
    (void)DoResetUndo(0);
    (void)DoSaveState(0);
    SendProjectBurst(*link, *live);
    (void)link->GetSlaveTrackNames();
    (void)link->Cue(live->StartTime());
    (void)link->WaitForSlaves(kCueWait, 0);
}

void Controller::SendProjectBurst(RovazUriz &link, ::Song &live)
{
    (void)link.WaitForSlaves(kFirstWait, 0);
    (void)link.SetParameterSampleNumber(kLinkStartTime, live.StartTime(), 0, 0, nullptr);
    const struct {
        int id;
        unsigned long value;
        bool waitAfter;
    } burst[] = {
        {kLinkSampleRate, (unsigned long)live.SampleRate(), false},
        {kLinkTimecodeRate, (unsigned long)SyncTimecodeRate(), false},
        {kLinkVariSpeedFlag, (unsigned long)live.VariSpeedFlag(), false},
        {kLinkVariSpeedFactor, (unsigned long)live.VariSpeedFactor(), true},
        {kLinkPreRoll, (unsigned long)live.PreRoll(), false},
        {kLinkPostRoll, (unsigned long)live.PostRoll(), false},
        {kLinkPreRollFlag, (unsigned long)live.PreRollFlag(), false},
        {kLinkDisplayMode, (unsigned long)live.DisplayMode(), false},
        {kLinkZero, 0, true},
        {kLinkSyncOffset, 0, false},  // a position: sent below with its sign
        {kLinkTempo, TempoWord(live), false},
        {kLinkUndoDimension, (unsigned long)live.UndoDimension(), false},
        {kLinkAudioFormat, (unsigned long)live.AudioFormat(), false},
        {kLinkNoiseFloor, (unsigned long)(live.WaveNoiseFloor() & 0xFF), true},
    };
    for (const auto &row : burst) {
        if (row.id == kLinkSyncOffset)
            (void)link.SetParameterSampleNumber(kLinkSyncOffset, live.SyncOffset(), (unsigned long)live.SyncSignFlag(),
                                                0, nullptr);
        else
            (void)link.SetParameter(row.id, row.value, 0, nullptr);
        if (row.waitAfter)
            (void)link.WaitForSlaves(kGroupWait, 0);
    }
    (void)link.GetLogicalTrackCount();
    (void)link.WaitForSlaves(kGroupWait, 0);
    (void)link.SetSlavesFirstTrack();
    (void)link.WaitForSlaves(kGroupWait, 0);
}

void Controller::ShowSwitchedProject(bool autoTake)
{
    ::Song *live = Song();
    LoadProjectOverviews();
    if (theGrafix && live) {
        theGrafix->ChangeStatus();
        if (Prefs()->ZoomLevelRecallFlag()) {
            theGrafix->CurTopTrack(live->VertZoomTopTrack());
            theGrafix->VertZoom(live->VertZoomLevel(), 1);
            theGrafix->HorzZoom(live->HorzZoomLevel());
        } else if (autoTake) {
            theGrafix->CurTopTrack(0);
            theGrafix->VertZoom(theGrafix->DefaultVertZoom(), 1);
        } else {
            const int lastAudio = system ? system->Projects()->GetProject(Prefs()->CurProject())->LastAudioTrack() : 0;
            const bool tall = NumViewableTracks() > kShortScreenTracks && lastAudio > kShortScreenTracks - 1;
            theGrafix->CurTopTrack(0);
            theGrafix->VertZoom(tall ? kTallZoom : kShortZoom, 1);
        }
    }
    if (!autoTake && live && live->AsynchronousPlayback() && theRI8)
        (void)theRI8->CreateClipArray();  // answers err::NoError
}

void Controller::ResumeSyncAfterSwitch(int chasing)
{
    // Both answer through the call log or their own log lines.
    if (Prefs()->StartUpSyncMode() && !(theRovazUriz && theRovazUriz->IsSlave()))
        (void)DoSlaveSyncFlag(1);
    if (chasing || (!StartupComplete() && Prefs()->PowerUpChaseFlag()))
        (void)DoSlaveChaseFlag(1);
}
