// The hardware side of arming, solo and mute: one card command carries the
// record, monitor and solo masks, and the streaming engine's channel
// assignment follows which tracks play and record. The engine's own masks
// are kept by the base operations these end with. Controller task only.
#include "audio/Audio.h"
#include "engine/EngineContext.h"
#include "engine/RealRI8B.h"
#include "grafix/WaveFormCache.h"
#include "model/Prefs.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTask.h"
#include "storage/Storage.h"

PhysicalChannelMask RealRI8B::CardMonitorMask(PhysicalChannelMask monitor) const
{
    const EngineContext *view = EngineContext::Current();
    const ::Prefs *prefs = view ? view->Prefs() : nullptr;
    if (!prefs || !prefs->MuteIOOnStopFlag() || !view)
        return monitor;
    if (!view->StoppedOrWinding())
        return monitor;
    Printf("***tempMonitorMask=%06lx %06lx\n", PhysicalChannelMask().Mask(1) & 0xFFFFFF,
           PhysicalChannelMask().Mask(0) & 0xFFFFFF);
    return PhysicalChannelMask();
}

err::Code RealRI8B::ReArm(PhysicalChannelMask solo, const char *what)
{
    if (!theAudio)
        return err::NoError;
    err::Code rc = theAudio->Arm(SampleNumber::Immediate(), armMask.Load(), CardMonitorMask(monitorMask.Load()), solo);
    if (rc != 0)
        PrintError(rc, what);
    return rc;
}

PhysicalChannelMask RealRI8B::OpenTakes() const
{
    PhysicalChannelMask open;
    for (int t = 0; t < kTracks; ++t)
        if (recordStreams[t].IsOpen())
            open.SetTrack(t);
    return open;
}

err::Code RealRI8B::Arm(PhysicalChannelMask arm, PhysicalChannelMask monitor, SampleNumber sample)
{
    const PhysicalChannelMask armed = arm & installedAudioTracks.Load();
    const PhysicalChannelMask recording = theAudio ? theAudio->RecordTracks() : PhysicalChannelMask();
    PhysicalChannelMask recordSet = armed | recording;
    if (!armed.IsZero() && !sample.IsImmediate())
        recordSet &= ~(autoPunchInTracks.Load() & ~armed);

    if (liveRecordMode.Load() && sample.IsImmediate() && !((armed & ~armMask.Load()) & recording).IsZero()) {
        Printf("Arm: Can't repunch so quickly in live record mode!\n");
        return err::NoError;
    }
    if (recordSet != recording && theStorage && theAudio) {
        err::Code rc =
            theStorage->AssignChannels(theAudio->PlayTracks(), recordSet, autoPunchInSample.Load() != -1 ? 1 : 0);
        if (rc != 0)
            PrintError(rc, "Storage AssignChannels for Arm");
    }
    punchOutDoneMask &= ~armed;
    // Tracks leaving record at once while the cards roll: their punch-out
    // comes with the record of this period, and a stop waits for it. A
    // track records when the cards hold a record channel for it, when its
    // take is open here, or when it was armed to record: the audio-only
    // card keeps no record-track mask, and a take opens here only once the
    // card messages of its first cluster are read, which a loaded machine
    // may not have done yet. A take the stop did not wait for would reach
    // the song only at a later stop, its file deleted meanwhile as unused.
    if (sample.IsImmediate() && IsRolling())
        closingTakes = (closingTakes | ((recording | OpenTakes() | armMask.Load()) & ~armed)) & ~armed;
    else
        closingTakes &= ~armed;
    if (theStorage)
        for (int t = 0; t < kTracks; ++t)
            if (armed.Track(t))
                theStorage->RepunchCluster(t, ClusterID(recordStreams[t].ContinuableCluster()));

    const long long since = Now() - M_LastArmSysTime;
    if (M_LastArmSysTime != 0 && since < M_MinArmSysTime) {
        const long long rest = M_MinArmSysTime - since;
        Printf("ArmSleep for %lxH ms\n", long(rest / 1000));
        RTXTask::Sleepus(rest);
    }
    if (theAudio) {
        const PhysicalChannelMask solo = MuteAudio() ? soloMask.Load() & monitor : soloMask.Load();
        if (err::Code rc = theAudio->Arm(sample, armed, CardMonitorMask(monitor), solo))
            PrintError(rc, "Audio Arm");
    }
    M_LastArmSysTime = Now();
    return RI8::Arm(arm, monitor, sample);
}

err::Code RealRI8B::CancelAutoPunch()
{
    err::Code rc = err::NoError;
    if ((autoPunchInSample.Load() != -1 || autoPunchOutSample.Load() != -1) && theAudio &&
        (rc = theAudio->CancelAutoPunch()) != 0)
        PrintError(rc, "Audio CancelAutoPunch");
    if (!autoPunchInTracks.Load().IsZero() && theStorage && theAudio) {
        rc =
            theStorage->AssignChannels(theAudio->PlayTracks(), theAudio->RecordTracks() & ~autoPunchInTracks.Load(), 0);
        if (rc != 0)
            PrintError(rc, "Storage AssignChannels for CancelAutoPunch");
    }
    // The overview draws the punch points: they go with the punch, both
    // set to the timeline's zero (biased, as the engine holds samples).
    if (waveFormCache && waveFormCache->Active())
        waveFormCache->SetAutoPunchInOut(0, SampleNumber(0).Bias(), SampleNumber(0).Bias());
    (void)RI8::CancelAutoPunch();  // the base keeps the books: NoError
    return rc;
}

err::Code RealRI8B::SetTrackSolo(PhysicalChannelMask tracks)
{
    (void)RI8::SetTrackSolo(tracks);  // the base keeps the books: NoError
    const PhysicalChannelMask solo = MuteAudio() ? soloMask.Load() & monitorMask.Load() : soloMask.Load();
    return ReArm(solo, "Audio Arm for TrackSolo");
}

err::Code RealRI8B::SetZoomTrackSolo(PhysicalChannelMask tracks, int flag)
{
    err::Code rc = RI8::SetZoomTrackSolo(tracks, flag);
    const EngineContext *view = EngineContext::Current();
    const ::Prefs *prefs = view ? view->Prefs() : nullptr;
    if (!prefs || !prefs->SoloZoomAudio())
        return rc;
    PhysicalChannelMask solo;
    if (MuteAudio())
        solo = soloMask.Load() & monitorMask.Load();
    else if (flag)
        solo = zoomSoloMask.Load();
    else
        solo = view && view->TrackSoloFlag() ? soloMask.Load() : installedAudioTracks.Load();
    return ReArm(solo, "Audio Arm for ZoomTrackSolo");
}

err::Code RealRI8B::MuteAudio(int flag)
{
    if (flag != MuteAudio())
        (void)ReArm(flag ? soloMask.Load() & monitorMask.Load() : soloMask.Load(), "Audio MuteAudio");  // logs it
    // The base only keeps the books and answers NoError.
    (void)RI8::MuteAudio(flag);
    return err::NoError;
}

void RealRI8B::MuteTracksMask(PhysicalChannelMask mask)
{
    if (mask != muteTracks.Load() && theStorage && theAudio) {
        err::Code rc = theStorage->AssignChannels(playChannelsMask & ~mask, theAudio->RecordTracks(),
                                                  autoPunchInSample.Load() != -1 ? 1 : 0);
        if (rc != 0)
            PrintError(rc, "Storage AssignChannels for Mute");
    }
    RI8::MuteTracksMask(mask);
}
