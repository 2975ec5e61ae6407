// Controller: a new project per take. After a finished recording the next
// free project becomes current, named after the previous one with the next
// take number, and carries the previous song's settings and track names
// with empty tracks. With no free number the recording stays where it is.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "control/Controller.h"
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

constexpr int kTracks = 48;
// The take name: 12 characters of the project's name, then "T" and three
// digits.
constexpr int kTakeNameLength = 16;
constexpr int kTakeMarkAt = 12;
constexpr int kLastTake = 999;
// Link parameter of a project switch, and the wait after the slaves' cue.
constexpr int kLinkProject = 20;
constexpr int kCueWait = 6;

// What a take's project keeps of the song before it.
struct TakeSettings {
    long sampleRate = 0;
    int audioFormat = 0;
    int posSource = 0;
    int smpteRate = 0;
    SampleNumber startTime{0};
    SampleNumber syncOffset{0};
    int syncSign = 0;
    int displayMode = 0;
    int beatsPerTenMinutes = 0;
    int beatsPerBar = 0;
    int beatsPerWholeNote = 0;
    int variSpeedFlag = 0;
    int variSpeedFactor = 0;
    int undoDimension = 0;
    unsigned char waveNoiseFloor = 0;
    std::array<std::string, kTracks> trackNames;
    std::array<std::string, kTracks> slaveTrackNames;
};

TakeSettings Remember(const Song &song, int timecodeSource, int timecodeRate)
{
    TakeSettings t;
    t.sampleRate = song.SampleRate();
    t.audioFormat = song.AudioFormat();
    t.posSource = timecodeSource;
    t.smpteRate = timecodeRate;
    t.startTime = song.StartTime();
    t.syncOffset = song.SyncOffset();
    t.syncSign = song.SyncSignFlag();
    t.displayMode = song.DisplayMode();
    t.beatsPerTenMinutes = song.BeatsPerTenMinutes();
    t.beatsPerBar = song.BeatsPerBar();
    t.beatsPerWholeNote = song.BeatsPerWholeNote();
    t.variSpeedFlag = song.VariSpeedFlag();
    t.variSpeedFactor = song.VariSpeedFactor();
    t.undoDimension = song.UndoDimension();
    t.waveNoiseFloor = song.WaveNoiseFloor();
    for (int track = 0; track < kTracks; ++track) {
        t.trackNames[track] = song.TrackName(track);
        t.slaveTrackNames[track] = song.SlaveTrackName(track);
    }
    return t;
}

void Carry(const TakeSettings &t, Song &song)
{
    song.SampleRate(t.sampleRate);
    song.AudioFormat(t.audioFormat);
    song.PosSource(t.posSource);
    song.SmpteRate(t.smpteRate);
    song.StartTime(t.startTime);
    song.SyncOffset(t.syncOffset);
    song.SyncSignFlag(t.syncSign);
    song.DisplayMode(t.displayMode);
    song.BeatsPerTenMinutes(t.beatsPerTenMinutes);
    song.BeatsPerBar(t.beatsPerBar);
    song.BeatsPerWholeNote(t.beatsPerWholeNote);
    song.VariSpeedFlag(t.variSpeedFlag);
    song.VariSpeedFactor(t.variSpeedFactor);
    song.UndoDimension(t.undoDimension);
    song.WaveNoiseFloor(t.waveNoiseFloor);
    for (int track = 0; track < kTracks; ++track) {
        song.TrackName(track, t.trackNames[track].c_str());
        song.SlaveTrackName(track, t.slaveTrackNames[track].c_str());
    }
}

// Command suppression of the link block off for the whole take switch, so
// that its steps reach the slaves although the recording's block is up.
class LinkOverride {
public:
    LinkOverride() { RovazUrizBlock::Override(); }
    ~LinkOverride() { RovazUrizBlock::Restore(); }
    LinkOverride(const LinkOverride &) = delete;
    LinkOverride &operator=(const LinkOverride &) = delete;
};

}  // namespace

void Controller::TakeName(const char *current, char *take)
{
    std::memset(take, ' ', kTakeNameLength);
    take[kTakeNameLength] = '\0';
    if (current)
        std::memcpy(take, current, strnlen(current, kTakeNameLength));
    int number = 1;
    if (take[kTakeMarkAt] == 'T' && take[kTakeMarkAt + 1] >= '0' && take[kTakeMarkAt + 1] <= '9')
        (void)std::sscanf(take + kTakeMarkAt + 1, " %d ", &number);
    // Three digits always: the take after the last starts again at 1.
    number = number >= 1 && number < kLastTake ? number + 1 : 1;
    std::snprintf(take + kTakeMarkAt, kTakeNameLength - kTakeMarkAt + 1, "T%03d", number);
}

err::Code Controller::AutoTakeProject()
{
    LogCall("AutoTakeProject", {});
    RovazUriz *link = theRovazUriz;
    if (link && link->IsSlave() && link->IsBroadcastMode())
        return err::NoError;  // the master makes the project
    LinkOverride override;
    const int project = system ? system->Projects()->NextFreeProject(-1) : 0;
    if (project == 0) {
        RTXDebug::Printf("AutoTakeProject: no free project; the take stays in PROJ%02d\n", Prefs()->CurProject());
        return err::ProjectLoadError;
    }
    const int pending = recordOnChasePendingFlag;
    const Project *entry = system->Projects()->GetProject(Prefs()->CurProject());
    char take[kTakeNameLength + 1];
    TakeName(entry->IsDefined() && entry->IsNamed() ? entry->Name() : nullptr, take);
    (void)DoNameProject(project, take, nullptr, nullptr);  // a free number in range: it takes the name
    const ::Song *before = Song();
    const TakeSettings kept = before ? Remember(*before, SyncTimecodeSource(), SyncTimecodeRate()) : TakeSettings{};
    err::Code status = err::NoError;
    {
        RTXSemaphoreBlock hold(Grafix::SongSem());
        if (link)
            (void)link->SetParameter(kLinkProject, (unsigned long)project, 0, nullptr);
        RovazUrizBlock block;
        SaveBeforeSwitch();
        status = SwitchProject(project, [&](::Song &fresh) {
            if (before)
                Carry(kept, fresh);
            fresh.Name(take);
        });
        ReCue();
    }
    if (RovazUrizFlag() && link && Song()) {
        (void)DoResetUndo(0);
        (void)DoSaveState(0);
        SendProjectBurst(*link, *Song());
        for (int track = NumViewableTracks(); track < kTracks && link->IsMaster() && link->IsBroadcastMode(); ++track) {
            int slaveTrack = -1;
            const int slave = link->GetSlaveIDFromTrack(track, &slaveTrack);
            (void)link->NameTrack(slave, slaveTrack, kept.slaveTrackNames[track].c_str());
        }
        (void)link->Cue(Song()->StartTime());
        (void)link->WaitForSlaves(kCueWait, 0);
    }
    if (status == err::NoError) {
        SampleNumber start = kept.startTime;
        (void)DoGotoSample(&start, 0);  // a refused locate leaves the position at the song's start
    }
    ShowSwitchedProject(true);
    if (MORVA_useCFTFlag && !CFTManager::Post(CFTManager::CFT_NewProject, 0, 0))
        RTXDebug::Printf("AutoTakeProject: record recovery not told of PROJ%02d\n", project);
    MarkDirty(kDirtyProject);
    status = DoSaveState(0);
    recordOnChasePendingFlag = pending;
    return status;
}
