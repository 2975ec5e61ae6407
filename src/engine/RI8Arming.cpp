// RI8: arming and monitoring now or at an auto punch point, monitor mute and
// restore, and the solo masks. All on the controller task; PunchIn,
// PunchOut, MonitorMute and MonitorRestore go through the virtual Arm, so on
// the hardware engine they reach its Arm.
#include "audio/Audio.h"
#include "engine/EngineContext.h"
#include "engine/EngineSleep.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"

namespace {

// The settle time around disarming and re-arming the inputs: 29 ticks,
// about a tenth of a second.
constexpr int kSettleTicks = 29;

bool IsSet(long long sample) { return sample != -1; }

PhysicalChannelMask ControllerArmMask()
{
    const EngineContext *view = EngineContext::Current();
    return view ? view->ArmMask() : PhysicalChannelMask();
}

bool AutoInputOn()
{
    const EngineContext *view = EngineContext::Current();
    const Prefs *prefs = view ? view->Prefs() : nullptr;
    return prefs && prefs->AutoInputFlag() != 0;
}

bool AutoPunchOn()
{
    const EngineContext *view = EngineContext::Current();
    const Prefs *prefs = view ? view->Prefs() : nullptr;
    return prefs && prefs->AutoPunchFlag() != 0;
}

}  // namespace

err::Code RI8::Arm(PhysicalChannelMask arm, PhysicalChannelMask monitor, SampleNumber at)
{
    // A track without a disk group cannot record.
    PhysicalChannelMask armable = arm & installedStorageTracks.Load();
    Printf("Arm: ARM=%06lx %06lx MON=%06lx %06lx START=%09llx\n", armable.Mask(0), armable.Mask(1), monitor.Mask(0),
           monitor.Mask(1), (long long)at);
    if (!at.IsImmediate()) {
        if (arm.IsZero()) {
            autoPunchOutSample = (long long)at;
            autoPunchOutTracks = monitor;
        } else {
            autoPunchInSample = (long long)at;
            autoPunchInTracks = armable;
        }
        return err::NoError;
    }
    armMask = armable;
    monitorMask = monitor;
    // The pending auto punch points follow the new arming: re-issue them.
    long long punchIn = autoPunchInSample;
    long long punchOut = autoPunchOutSample;
    if (IsSet(punchIn)) {
        PhysicalChannelMask controllerArm = ControllerArmMask();
        err::Code result = Arm(controllerArm, controllerArm, SampleNumber(punchIn));
        if (result == 0 && IsSet(punchOut))
            result = Arm(PhysicalChannelMask(), monitorMask.Load(), SampleNumber(punchOut));
        return result;
    }
    if (IsSet(punchOut)) {
        PhysicalChannelMask m = AutoInputOn() ? PhysicalChannelMask() : monitorMask.Load();
        return Arm(PhysicalChannelMask(), m, SampleNumber(punchOut));
    }
    return err::NoError;
}

err::Code RI8::PunchIn(PhysicalChannelMask tracks, SampleNumber at) { return Arm(tracks, tracks, at); }

err::Code RI8::PunchOut(PhysicalChannelMask tracks, SampleNumber at) { return Arm(PhysicalChannelMask(), tracks, at); }

err::Code RI8::MonitorMute(int mute)
{
    err::Code result = err::NoError;
    PhysicalChannelMask armed = armMask;
    PhysicalChannelMask monitored = monitorMask;
    if (armed.IsZero() && monitored.IsZero()) {
        savedArmMask = PhysicalChannelMask();
        savedMonitorMask = PhysicalChannelMask();
    } else {
        savedArmMask = armed;
        savedMonitorMask = monitored;
        result = Arm(PhysicalChannelMask(), PhysicalChannelMask(), SampleNumber::Immediate());
        EngineSleep(kSettleTicks);
    }
    const EngineContext *view = EngineContext::Current();
    if (mute && analogIOAvailable && view && view->StartupComplete()) {
        if (theAudio)
            theAudio->MuteAnalogIO(1);
        analogIOMuteFlag = 1;
        analogMutedByMonitor = 1;
    } else {
        analogMutedByMonitor = 0;
    }
    return result;
}

err::Code RI8::MonitorRestore()
{
    if (analogMutedByMonitor) {
        if (theAudio)
            theAudio->MuteAnalogIO(0);
        analogIOMuteFlag = 0;
    }
    if (savedArmMask.IsZero() && savedMonitorMask.IsZero())
        return err::NoError;
    EngineSleep(kSettleTicks);
    return Arm(savedArmMask, savedMonitorMask, SampleNumber::Immediate());
}

err::Code RI8::CancelAutoPunch()
{
    // A linked slave in broadcast mode tells the link that it dropped its
    // auto punch.
    if (theRovazUriz && theRovazUriz->IsSlave() && theRovazUriz->IsBroadcastMode() && AutoPunchOn() &&
        !theRovazUriz->SlaveCancelledAutopunchFlag())
        theRovazUriz->SlaveCancelledAutopunchFlag(1);
    autoPunchInSample = -1;
    autoPunchOutSample = -1;
    autoPunchInTracks = PhysicalChannelMask();
    autoPunchOutTracks = PhysicalChannelMask();
    return err::NoError;
}

err::Code RI8::SetTrackSolo(PhysicalChannelMask tracks)
{
    PhysicalChannelMask solo = tracks & installedAudioTracks.Load();
    soloMask = solo;
    Printf("SetTrackSolo = %06lx %06lx\n", solo.Mask(0), solo.Mask(1));
    return err::NoError;
}

err::Code RI8::SetZoomTrackSolo(PhysicalChannelMask tracks, int)
{
    PhysicalChannelMask installed = installedAudioTracks;
    PhysicalChannelMask shown = tracks & installed;
    Printf("SetZoomTrackSolo = %06lx %06lx\n", shown.Mask(0), shown.Mask(1));
    PhysicalChannelMask old = zoomSoloMask;
    if (shown == installed) {
        // Every track shown: no zoom solo. The display's order is reset
        // only when it holds one track or all but one of 24.
        int count = theGrafix ? theGrafix->NumSoloTracks() : 0;
        if (count != 1 && count != 23)
            return err::NoError;
        Printf("Resetting zoom solo track order\n");
        if (theGrafix)
            theGrafix->ResetSoloTrackOrder();
        zoomSoloMask = shown;
        return err::NoError;
    }
    LogicalChannelMask newLogical, oldLogical;
    if (const EngineContext *view = EngineContext::Current()) {
        newLogical = view->Physical2LogicalMask(shown);
        oldLogical = view->Physical2LogicalMask(old);
    }
    Printf("New mask old mask = %06lx %06lx\n", shown.Mask(0), old.Mask(0));
    Printf("Log New mask old mask = %06lx %06lx\n", newLogical.Mask(0), oldLogical.Mask(0));
    if (theGrafix) {
        for (int t = 0; t < kTracks; ++t) {
            bool now = newLogical.Track(t);
            if (old == installed) {
                if (now)
                    theGrafix->AddSoloTrack(t);
            } else if (now != bool(oldLogical.Track(t))) {
                if (now)
                    theGrafix->AddSoloTrack(t);
                else
                    theGrafix->DeleteSoloTrack(t);
            }
        }
    }
    zoomSoloMask = shown;
    return err::NoError;
}
