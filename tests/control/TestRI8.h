// An engine double for controller tests: records the calls the controller
// makes and answers what the test set. It is theRI8 while it lives, so a
// controller built after it keeps it instead of making the hardware engine.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/RI8.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/RTXTask.h"

namespace controltest {

class TestRI8 : public RI8 {
public:
    TestRI8() { theRI8 = this; }
    ~TestRI8() override = default;  // the base clears theRI8

    void Initialize() override { Log("Initialize"); }
    // The start-up's rate set-up: the play speed is taken; the track masks
    // a test set stay as they are (the base would read them from a card,
    // and there is none).
    err::Code SetSampleRate(unsigned long rate, unsigned long, unsigned int *) override { return RI8::PlaySpeed(rate); }
    // On the timer thread: counted only.
    void TimerThread() override { timerCalls.fetch_add(1); }
    // Whether the status poll must run at its full rate (a test clears it
    // for an idle engine).
    bool PollNeeded() const override { return pollNeeded.load(); }
    std::atomic<bool> pollNeeded{true};
    err::Code ReadLastCounter(unsigned long *counter) override
    {
        Log("ReadLastCounter");
        if (counter)
            *counter = lastCounter;
        return err::NoError;
    }
    void ShowDebugStatus() override { Log("ShowDebugStatus"); }
    // The hardware position, direction and rolling state a test sets.
    err::Code GetHardwareSample(SampleNumber *sample, unsigned long *counter, long long *sysTime, int) override
    {
        if (sample)
            *sample = hardwareSample;
        if (counter)
            *counter = hardwareCounter;
        if (sysTime)
            *sysTime = hardwareTime;
        return err::NoError;
    }
    int GetDirection() override { return engineDirection; }
    long CurrentVelocity() override { return velocity; }
    // The play clock (0 stands for the sample rate where the engine reads it).
    void Speed(unsigned long hz) { playSpeed = hz; }
    int IsRolling() const override { return rolling; }
    long long FixedCueMicroSecs() const override { return fixedCueMicros; }
    unsigned long CounterHeadroom() const override { return counterHeadroom; }
    FileVolume *Volume(int id) const override { return id >= 0 && id < kTestVolumes ? volumes[id] : nullptr; }

    // Engine state the controller reads through the accessors.
    void Tracks(int n) { numTracks = n; }
    void InstalledAudio(PhysicalChannelMask m) { installedAudioTracks = m; }
    void InstalledStorage(PhysicalChannelMask m) { installedStorageTracks = m; }
    // A cue from `start` to `target` begun at system time `sysTime`.
    void StartCue(SampleNumber start, SampleNumber target, long long sysTime)
    {
        cueInProgress = 1;
        cueStartSample = (long long)start;
        cueSample = (long long)target;
        cueStartSysTime = sysTime;
    }
    // A cue-and-go to `target` that starts at counter `count`.
    void StartCueAndGo(SampleNumber target, unsigned long count, int goDirection)
    {
        cueAndGo = 1;
        cueSample = (long long)target;
        delayedGoCount = int(count);
        delayedGoDirection = goDirection;
    }
    void Disks(FileVolume *save, FileVolume *opSys)
    {
        saveVolume = save;
        opSysVolume = opSys;
    }
    // The one volume that answers as a mounted audio volume (-1: none).
    int IsMountedAudioVolume(int volume) const override { return volume >= 0 && volume == mountedAudioVolume; }
    int mountedAudioVolume = -1;
    void FreeKbytes(int group, long kb) { groups[group].diskFree = kb; }

    // Renders. Each source region is copied onto a new file (numbered from
    // renderFile on, file offset kept); a reverse mirrors its position
    // about mirrorSpan as the engine mirrors it about the clipboard's
    // length. Only the first renderKeep regions are made (-1: all) of a
    // render of shortTrack (-1: of every track), as when the volume runs out
    // of clusters. Every render is kept in Ops(): "Reverse track regions" or
    // "Gain track regions start end".
    err::Code ReverseAudio(int track, ::RegionList *source, ::RegionList *destination) override
    {
        Op("Reverse " + std::to_string(track) + " " + std::to_string(source ? source->GetCount() : -1));
        return Render(track, source, destination, true);
    }
    err::Code GainChange(int track, ::RegionList *source, ::RegionList *destination, double from, double to) override
    {
        char text[96];
        std::snprintf(text, sizeof text, "Gain %d %d %.2f %.2f", track, source ? source->GetCount() : -1, from, to);
        Op(text);
        return Render(track, source, destination, false);
    }
    err::Code Render(int track, ::RegionList *source, ::RegionList *destination, bool reverse)
    {
        const int keep = shortTrack < 0 || shortTrack == track ? renderKeep : -1;
        int made = 0;
        for (void *pos = source ? source->GetHeadPosition() : nullptr; pos;) {
            const Region *r = source->GetNext(pos);
            if (keep >= 0 && made >= keep)
                break;
            const long long length = (long long)r->Length();
            SampleNumber start = r->StartSample();
            if (reverse)
                start = SampleNumber(mirrorSpan - (long long)r->StartSample().Unbias() - length).Bias();
            Region *copy = new Region(start, FileID(renderFile++), r->FileOffset(), r->Length());
            if (reverse)
                destination->AddHead(copy, DelRegion);
            else
                destination->AddTail(copy, DelRegion);
            ++made;
        }
        return err::NoError;
    }
    err::Code DeleteFile(FileID fid, int) override
    {
        std::lock_guard<std::mutex> g(mutex);
        deletedFiles.push_back(fid.ID());
        return err::NoError;
    }
    std::vector<unsigned long> DeletedFiles() const
    {
        std::lock_guard<std::mutex> g(mutex);
        return deletedFiles;
    }
    long long mirrorSpan = 0;
    unsigned long renderFile = 0x9000;
    int renderKeep = -1;
    int shortTrack = -1;

    static constexpr int kTestVolumes = 8;
    SampleNumber hardwareSample{SampleNumber::ZeroBias()};
    unsigned long hardwareCounter = 0;
    long long hardwareTime = 0;
    int engineDirection = 1;
    int rolling = 0;
    long velocity = 0;
    long long fixedCueMicros = 1000000;
    unsigned long counterHeadroom = 0;
    FileVolume *volumes[kTestVolumes] = {};

    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> g(mutex);
        return calls;
    }
    int TimerCalls() const { return timerCalls.load(); }

    unsigned long lastCounter = 0x123456;

    // The disk, error and track state the LCD and the lights read.
    err::Code ReadCounter(unsigned long *counter) override
    {
        if (counter)
            *counter = counterNow;
        return err::NoError;
    }
    unsigned long counterNow = 0;
    // Set: a go at a counter waits for it and a cue parks on its sample, as
    // on the cards (else a go rolls at once and a cue only logs).
    bool cardsDelayTheGo = false;
    void Mounted(int on) { mounted.Store(on); }
    // What the next unmounts answer; a refused unmount leaves the disks
    // mounted.
    void UnmountAnswers(err::Code code) { unmountAnswer.store(code); }
    err::Code Unmount(int eject) override
    {
        if (const err::Code answer = unmountAnswer.load(); answer != err::NoError)
            return answer;
        return RI8::Unmount(eject);
    }
    std::atomic<err::Code> unmountAnswer{err::NoError};
    void CriticalErrors(int n) { errors[kErrCritical].Store(n); }
    void Synchronizer(int code) { synchronizer.Store(code); }
    // A disk group carrying `tracks` with `freeKb` kilobytes free.
    void Group(int group, PhysicalChannelMask tracks, long freeKb)
    {
        groups[group].installed.Store(1);
        groups[group].mask.Store(tracks);
        groups[group].diskFree.Store(freeKb);
    }
    // Transport operations: each is kept in Ops() as text, positions
    // unbiased ("Go 1 now", "Pause 100 1", "Arm 3 3 now": masks in hex,
    // tracks 25-48 before a colon when any is set) and answers
    // opResult. Go and an immediate pause move the rolling state; an
    // immediate arm takes the masks as the hardware would.
    err::Code Go(int direction, unsigned long counter) override
    {
        Op("Go " + std::to_string(direction) + " " + Counter(counter));
        if (cardsDelayTheGo && counter != 0xFFFFFFFFul) {
            // As the cards: the go waits for its counter, the transport parked.
            delayedGoDirection = direction;
            delayedGoCount = int(counter);
            delayedGo.Store(1);
            return err::ToCode(opResult);
        }
        engineDirection = direction;
        rolling = 1;
        delayedGo.Store(0);
        return err::ToCode(opResult);
    }
    err::Code Pause(SampleNumber sample, int now) override
    {
        Op("Pause " + Position(sample) + " " + std::to_string(now));
        if (sample.IsImmediate() || now)
            rolling = 0;
        delayedGo.Store(0);
        return err::ToCode(opResult);
    }
    err::Code PauseAndWait(SampleNumber sample) override
    {
        Op("PauseAndWait " + Position(sample));
        rolling = 0;
        return err::ToCode(opResult);
    }
    err::Code Cue(SampleNumber sample) override
    {
        Op("Cue " + Position(sample));
        if (cardsDelayTheGo) {
            // As the engine: a cue after a waiting go is a cue-and-go, and
            // once complete the position is the cue sample.
            cueStartSample = (long long)CurSample();
            cueSample = (long long)sample;
            cueAndGo = delayedGo.Load();
            CurSample(sample);
        }
        return err::ToCode(opResult);
    }
    err::Code Arm(PhysicalChannelMask record, PhysicalChannelMask monitor, SampleNumber at) override
    {
        Op("Arm " + Masks(record) + " " + Masks(monitor) + " " + Position(at));
        if (at.IsImmediate()) {
            armMask.Store(record);
            monitorMask.Store(monitor);
        }
        return err::ToCode(opResult);
    }
    err::Code PunchIn(PhysicalChannelMask tracks, SampleNumber at) override
    {
        Op("PunchIn " + Masks(tracks) + " " + Position(at));
        return err::ToCode(opResult);
    }
    err::Code PunchOut(PhysicalChannelMask tracks, SampleNumber at) override
    {
        Op("PunchOut " + Masks(tracks) + " " + Position(at));
        return err::ToCode(opResult);
    }
    err::Code Reload(PhysicalChannelMask tracks) override
    {
        Op("Reload " + Masks(tracks));
        return err::ToCode(opResult);
    }
    // Tracks the engine plays back at the rate in use.
    void Playback(int tracks) { playbackTracks.Store(tracks); }
    err::Code CancelAutoPunch() override
    {
        Op("CancelAutoPunch");
        return err::ToCode(opResult);
    }
    err::Code FastWind(unsigned long speed, int direction) override
    {
        Op("FastWind " + std::to_string(speed) + " " + std::to_string(direction));
        return err::ToCode(opResult);
    }
    err::Code MonitorMute(int mute) override
    {
        Op("MonitorMute " + std::to_string(mute));
        return err::ToCode(opResult);
    }
    // The sync-mark trigger's settings: the amplitude and the mode.
    err::Code SetThresholdLevel(unsigned long level) override
    {
        Op("SetThresholdLevel " + std::to_string(level));
        return err::NoError;
    }
    void SetSyncMarkTriggerMode(int mode) override { Op("SetSyncMarkTriggerMode " + std::to_string(mode)); }
    err::Code SeamlessCycle(SampleNumber start, SampleNumber end) override
    {
        Op("SeamlessCycle " + Position(start) + " " + Position(end));
        return err::ToCode(seamlessResult);
    }
    err::Code GetFrameBoundary(const FrameBoundaryRequest &request, unsigned long *counter) override
    {
        Op("GetFrameBoundary " + std::to_string(request.direction) + " " + Position(request.startSample) + " " +
           std::to_string(request.frameDelay));
        if (counter)
            *counter = frameCounter;
        return err::ToCode(frameResult);
    }
    // A slip: `onSlip` (when a test set it) answers, and may block, sleep or
    // write the wait flag; else the position moves by the slip.
    err::Code SlipDelta(int delta, int direction, unsigned short *wait) override
    {
        if (onSlip)
            return onSlip(delta, direction, wait);
        return RI8::SlipDelta(delta, direction, wait);
    }
    std::function<err::Code(int, int, unsigned short *)> onSlip;
    // Keeps a line among the operations (for doubles built on this one).
    void NoteOp(std::string text) { Op(std::move(text)); }
    std::vector<std::string> Ops() const
    {
        std::lock_guard<std::mutex> g(mutex);
        return ops;
    }
    void ClearOps()
    {
        std::lock_guard<std::mutex> g(mutex);
        ops.clear();
    }
    // Marking: every MarkRegion call is kept (file, project, format and
    // whether the controller task made it); ClearMarks is logged. A file
    // in failMarkFile answers err::FileNotFound, as a missing file does.
    struct Mark {
        unsigned long file;
        int project;
        int format;
        bool withMap;
        int task;
    };
    err::Code ClearMarks() override
    {
        Log("ClearMarks");
        clearTask.store(RTXTask::ActiveID());
        return err::NoError;
    }
    err::Code MarkRegion(Region *region, int format, int project, ClusterMap *map) override
    {
        if (!region)
            return err::FileNotFound;
        std::lock_guard<std::mutex> g(mutex);
        marks.push_back({region->File().ID(), project, format, map != nullptr, RTXTask::ActiveID()});
        return region->File().ID() == failMarkFile ? err::FileNotFound : err::NoError;
    }
    std::vector<Mark> Marks() const
    {
        std::lock_guard<std::mutex> g(mutex);
        return marks;
    }
    void ClearMarkLog()
    {
        std::lock_guard<std::mutex> g(mutex);
        marks.clear();
    }
    unsigned long failMarkFile = 0;
    std::atomic<int> clearTask{-2};
    void DelayedGo(int on) { delayedGo.Store(on); }
    int opResult = 0;
    int seamlessResult = 0;
    int frameResult = 0;
    unsigned long frameCounter = 0x1000;
    // Positions as unbiased hexadecimal offsets, "now" for the immediate one.
    static std::string Position(SampleNumber s)
    {
        if (s.IsImmediate())
            return "now";
        char text[24];
        std::snprintf(text, sizeof text, "%llx", (long long)s - SampleNumber::ZeroBias());
        return text;
    }
    static std::string Counter(unsigned long c)
    {
        if (c == 0xFFFFFFFFul)
            return "now";
        char text[24];
        std::snprintf(text, sizeof text, "%lx", c);
        return text;
    }
    static std::string Masks(PhysicalChannelMask m)
    {
        char text[32];
        if (m.Mask(1))
            std::snprintf(text, sizeof text, "%lx:%lx", m.Mask(1), m.Mask(0));
        else
            std::snprintf(text, sizeof text, "%lx", m.Mask(0));
        return text;
    }

    void EngineArm(PhysicalChannelMask m) { armMask.Store(m); }
    void Monitor(PhysicalChannelMask m) { monitorMask.Store(m); }
    void Audible(PhysicalChannelMask m) { soloMask.Store(m); }
    void Muted(PhysicalChannelMask m) { muteTracks.Store(m); }

private:
    void Log(const char *name)
    {
        std::lock_guard<std::mutex> g(mutex);
        calls.emplace_back(name);
    }
    mutable std::mutex mutex;
    std::vector<std::string> calls;           // guarded by mutex
    std::vector<std::string> ops;             // guarded by mutex
    std::vector<unsigned long> deletedFiles;  // guarded by mutex
    std::vector<Mark> marks;                  // guarded by mutex
    void Op(std::string text)
    {
        std::lock_guard<std::mutex> g(mutex);
        ops.push_back(std::move(text));
    }
    std::atomic<int> timerCalls{0};
};

}  // namespace controltest
