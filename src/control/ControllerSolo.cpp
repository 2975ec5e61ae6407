// Controller: the track solo and the zoom solo (each a switch and a mask
// built key by key through a track selector), the solo mode, the edit mask
// and flag, the audio mute with its end time, the sync offset and the
// per-track mute. All Do methods run on the controller task.
//
// Track numbers arrive from the front panel, the link, the network and
// dialogs; every one is checked against 0..47 before a mask is indexed.
#include <climits>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"

namespace {

constexpr unsigned kTrackSoloKey = 84;  // "TRACK SOLO"
constexpr unsigned kZoomSoloKey = 427;  // "ZOOM SOLO"

// Link parameter numbers.
constexpr int kLinkTrackSolo = 18;
constexpr int kLinkZoomSolo = 19;
constexpr int kLinkSyncOffset = 26;
constexpr int kLinkEditFlag = 30;
constexpr int kLinkSoloMode = 35;

constexpr int kMomentarySolo = 2;
// A mute duration that means "until unmuted": -1 as a 32-bit word, or as a
// whole unsigned long.
constexpr unsigned long kMuteForever32 = 0xFFFFFFFFul;
constexpr long long kNever = LLONG_MAX;

const PhysicalChannelMask kAllTracks = PhysicalChannelMask::AllTracks();

void LinkParameter(int parameter, unsigned long value, unsigned long extra)
{
    if (theRovazUriz)
        theRovazUriz->SetParameter(parameter, value, extra, nullptr);
}

bool LinkBroadcastMaster() { return theRovazUriz && theRovazUriz->IsMaster() && theRovazUriz->IsBroadcastMode(); }

void EngineSolo(PhysicalChannelMask tracks)
{
    if (theRI8)
        PrintError(theRI8->SetTrackSolo(tracks), "Engine SetTrackSolo");
}

void EngineZoomSolo(PhysicalChannelMask tracks, int on)
{
    if (theRI8)
        PrintError(theRI8->SetZoomTrackSolo(tracks, on), "Engine SetZoomTrackSolo");
}

void ScreenVertZoomSolo(int on)
{
    if (theGrafix)
        theGrafix->VertZoomSolo(on);
}

void ScreenZoomSolo(int on)
{
    if (theGrafix)
        theGrafix->ZoomSolo(on);
}

// Only the 48 track bits of a mask from outside count.
PhysicalChannelMask Tracks(PhysicalChannelMask m) { return m & kAllTracks; }
LogicalChannelMask Tracks(LogicalChannelMask m) { return m & LogicalChannelMask::AllTracks(); }

}  // namespace

// ---- solo mode and the two solo switches -------------------------------------

err::Code Controller::DoSoloMode(int mode)
{
    LinkParameter(kLinkSoloMode, (unsigned long)mode, 0);
    RovazUrizBlock block;
    Prefs()->SoloMode(mode);
    soloSelector.Mode(mode);
    if (Prefs()->SoloMode() == kMomentarySolo) {
        soloMask.store(PhysicalChannelMask(), std::memory_order_relaxed);
        EngineSolo(kAllTracks);
    }
    return err::NoError;
}

// `pending` non-zero: the solo is switched on before any track is chosen,
// so the engine keeps playing every track; -1 asks the selector.
err::Code Controller::DoTrackSolo(int on, int pending)
{
    if (pending == -1)
        pending = soloSelector.SelectedTracks().IsZero() ? 1 : 0;
    LinkParameter(kLinkTrackSolo, (unsigned long)on, (unsigned long)pending);
    RovazUrizBlock block;
    if (State() == Recording)
        return err::Failed;
    trackSoloFlag = on;
    if (!on) {
        EngineSolo(kAllTracks);
        UpdateArmLights();
    } else {
        if (!pending)
            EngineSolo(SoloMask());
        UpdateSoloLights();
    }
    KeyLight(kTrackSoloKey, trackSoloFlag);
    return err::NoError;
}

err::Code Controller::DoZoomTrackSolo(int on, int pending)
{
    if (pending == -1)
        pending = zoomSoloSelector.SelectedTracks().IsZero() ? 1 : 0;
    LinkParameter(kLinkZoomSolo, (unsigned long)on, (unsigned long)pending);
    RovazUrizBlock block;
    if (State() == Recording)
        return err::NoError;
    zoomTrackSoloFlag = on;
    if (!on) {
        EngineZoomSolo(kAllTracks, 0);
        ScreenVertZoomSolo(0);
        UpdateArmLights();
        ScreenZoomSolo(0);
    } else {
        if (!pending) {
            EngineZoomSolo(ZoomSoloMask(), on);
            ScreenVertZoomSolo(1);
        }
        UpdateSoloLights();
        ScreenZoomSolo(1);
    }
    // A panel without the zoom solo key shows it on the track solo key.
    KeyLight(MORVA_veroZadirFlag ? kZoomSoloKey : kTrackSoloKey, zoomTrackSoloFlag);
    return err::NoError;
}

// ---- choosing solo tracks -------------------------------------------------------

err::Code Controller::DoSetTrackSolo(int track, int down)
{
    if (!IsTrackNumber(track) || !ValidAudioTracks().Track(track))
        return err::Failed;
    soloSelector.Select(track, down);
    PhysicalChannelMask m = Logical2PhysicalMask(soloSelector.SelectedTracks());
    soloMask.store(m, std::memory_order_relaxed);
    int empty = m.IsZero() ? 1 : 0;
    if (theRovazUriz)
        theRovazUriz->TrackSolo(m, empty);
    EngineSolo(empty ? kAllTracks : m);
    UpdateSoloLights();
    return err::NoError;
}

err::Code Controller::DoSetZoomTrackSolo(int track, int down)
{
    if (!IsTrackNumber(track) || !ValidAudioTracks().Track(track))
        return err::NoError;
    zoomSoloSelector.Select(track, down);
    PhysicalChannelMask m = Logical2PhysicalMask(zoomSoloSelector.SelectedTracks());
    zoomSoloMask.store(m, std::memory_order_relaxed);
    int empty = m.IsZero() ? 1 : 0;
    if (theRovazUriz)
        theRovazUriz->ZoomTrackSolo(m, empty);
    if (empty)
        EngineZoomSolo(kAllTracks, 0);
    else
        EngineZoomSolo(m, 1);
    ScreenVertZoomSolo(1);
    UpdateSoloLights();
    return err::NoError;
}

// A whole mask from another unit or the network: the selector and the link
// are left alone. An empty mask is handed on as it is unless the caller
// asks for all tracks.
err::Code Controller::DoSetSoloMask(PhysicalChannelMask *mask, int allWhenEmpty)
{
    if (!mask)
        return err::NoError;
    PhysicalChannelMask m = Tracks(*mask);
    soloMask.store(m, std::memory_order_relaxed);
    EngineSolo(m.IsZero() && allWhenEmpty ? kAllTracks : m);
    UpdateSoloLights();
    return err::NoError;
}

err::Code Controller::DoSetZoomSoloMask(PhysicalChannelMask *mask, int allWhenEmpty)
{
    if (!mask)
        return err::NoError;
    PhysicalChannelMask m = Tracks(*mask);
    zoomSoloMask.store(m, std::memory_order_relaxed);
    if (m.IsZero() && allWhenEmpty)
        EngineZoomSolo(kAllTracks, 0);
    else
        EngineZoomSolo(m, 1);
    UpdateSoloLights();
    return err::NoError;
}

// ---- edit mask and edit flag ------------------------------------------------------

void Controller::ToggleEditTrack(int track)
{
    LogicalChannelMask m = EditMask();
    if (m.Track(track))
        m.ClearTrack(track);
    else
        m.SetTrack(track);
    // Setting the edit mask cannot fail: it answers err::NoError.
    (void)DoSetEditMask(&m, 0);
}

// On a broadcasting link master a track number beyond this unit's own
// tracks is the active slave's; on any other unit only valid tracks count.
err::Code Controller::DoSetTrackEdit(int track)
{
    if (!IsTrackNumber(track))
        return err::NoError;
    if (!LinkBroadcastMaster()) {
        if (ValidTracks().Track(track))
            ToggleEditTrack(track);
        return err::NoError;
    }
    int local = -1;
    int slave = theRovazUriz->WhichSlave(track, local);
    int active = theRovazUriz->ActiveSlave(1);
    int ownTracks = NumLogicalTracks(0);
    int physical = NumPhysicalTracks();
    if (track < ownTracks) {
        if (ValidTracks().Track(track))
            ToggleEditTrack(track);
    } else if (IsCompactGroupingOnAndAllowed()) {
        if (slave != 0 && slave == active)
            ToggleEditTrack(track);
    } else if (Tracks49_96Flag() && slave != 0 && track > physical) {
        // The upper view's tracks are edited on the slaves themselves.
    } else if (slave != 0 && track >= physical && slave == active) {
        int shown = track - (physical - ownTracks);
        if (IsTrackNumber(shown))
            ToggleEditTrack(shown);
    }
    return err::NoError;
}

err::Code Controller::DoSetEditMask(LogicalChannelMask *mask, int slave)
{
    if (!mask)
        return err::NoError;
    editMask.store(Logical2PhysicalMask(Tracks(*mask)), std::memory_order_relaxed);
    if (theRovazUriz)
        theRovazUriz->EditMask(PhysEditMask(), slave);
    return err::NoError;
}

err::Code Controller::DoSetEditFlag(int flag)
{
    LinkParameter(kLinkEditFlag, (unsigned long)flag, 0);
    RovazUrizBlock block;
    editFlag = flag;
    return err::NoError;
}

// ---- audio mute, sync offset and per-track mute -------------------------------------

err::Code Controller::DoMuteAudio(int mute, unsigned long duration)
{
    if (theRovazUriz)
        theRovazUriz->MuteAudio(mute);
    if (theRI8)
        PrintError(theRI8->MuteAudio(mute), "Engine MuteAudio");
    // A duration too long for the clock to reach counts as never.
    long long now = RTXSystem::Time();
    bool forever = duration == kMuteForever32 || duration >= (unsigned long long)(kNever - now);
    audioMuteEnd.store(forever ? kNever : now + (long long)duration, std::memory_order_relaxed);
    return err::NoError;
}

bool Controller::LiftTimedAudioMute()
{
    const RI8 *engine = theRI8;
    if (!engine || !engine->MuteAudio() || RTXSystem::Time() <= AudioMuteEndTime())
        return false;
    // The engine's mute failure is logged by DoMuteAudio itself; it answers err::NoError.
    (void)DoMuteAudio(0, kMuteForever32);
    return true;
}

err::Code Controller::DoSyncOffset(SampleNumber *offset, int negative)
{
    if (!offset)
        return err::NoError;
    if (song) {
        song->SyncSignFlag(negative);
        song->SyncOffset(*offset);
    }
    if (theRovazUriz)
        theRovazUriz->SetParameterSampleNumber(kLinkSyncOffset, *offset, (unsigned long)negative, 0, nullptr);
    if (theRI8)
        PrintError(theRI8->SetSyncOffset(*offset, negative), "Engine SetSyncOffset");
    return err::NoError;
}

// The engine cues with the new mask only when it locates again, so the
// transport stops and returns to where it is.
err::Code Controller::DoMuteTracks(LogicalChannelMask *mask)
{
    if (!mask)
        return err::NoError;
    // The stop comes first whatever it answers: what follows goes on from wherever the transport stopped.
    (void)DoStop(0);
    if (theRI8)
        theRI8->MuteTracksMask(Logical2PhysicalMask(Tracks(*mask)));
    SampleNumber here = CurSample();
    // A locate that fails leaves the position where it was; this step goes on from there.
    (void)DoGotoSample(&here, 0);
    return err::NoError;
}

void Controller::GetMuteStatus(LogicalChannelMask *out) const
{
    *out = theRI8 ? Physical2LogicalMask(static_cast<const RI8 *>(theRI8)->MuteTracksMask()) : LogicalChannelMask();
}
