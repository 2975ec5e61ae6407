// The synchroniser's life cycle, master selection, settings, questions
// about the master and the forwarders to the master kinds and the chip. The
// chase machine is in SynchronizeStates.cpp.
#include "sync/Synchronize.h"

#include "audio/Olfin.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "sync/SyncMasterKinds.h"
#include "sync/SyncSlave.h"

Synchronize *theSynchronizer = nullptr;

// ---- life cycle -------------------------------------------------------------------------------

Synchronize::Synchronize()
{
    staticTime = SampleNumber(-1);
    // The kinds take their first interface settings from the fields above.
    masters = std::make_unique<SyncMasterSet>(*this);
    // The constructor publishes the object itself, which is why Create never assigns the global.
    theSynchronizer = this;
}

Synchronize *Synchronize::Create(int)
{
    if (theSynchronizer)
        return theSynchronizer;
    // Stays null when a chip already exists, so Shutdown leaves that chip to its maker.
    Olfin *made = nullptr;
    // The chip has to come before the synchroniser, whose constructor builds the masters.
    if (!theOlfin) {
        made = Olfin::Create();
        // A unit without cards answers with a refusal; the chip object is
        // still there for the masters to ask.
        PrintError(made->Initialize(0), "Synchronize: interface chip");
    }
    auto *s = new Synchronize;
    s->ownChip = made;
    Printf("Synchronize: Using default\n");
    return s;
}

void Synchronize::Destroy()
{
    Synchronize *s = theSynchronizer;
    if (!s)
        return;
    // The destructor neither stops the master nor removes the chip, so Shutdown must run first,
    // while the object is still whole and the global still set.
    s->Shutdown();
    theSynchronizer = nullptr;
    delete s;
}

Synchronize::~Synchronize()
{
    // The comparison keeps the pointer intact if it already names another instance.
    if (theSynchronizer == this)
        theSynchronizer = nullptr;
}

int Synchronize::Initialize() { return 0; }

void Synchronize::Shutdown()
{
    // Syncing stops before the chip goes, so the master is stopped while the chip still exists.
    if (master)
        (void)StopSyncing();
    // Only the chip made here: the audio interface removes the one it made,
    // after its own thread has stopped.
    if (ownChip && theOlfin == ownChip) {
        ownChip->Shutdown();
        delete ownChip;
    }
    // Clearing this makes a second Shutdown skip the chip instead of deleting it twice.
    ownChip = nullptr;
}

// ---- selection ----------------------------------------------------------------------------------

SyncMaster &Synchronize::MasterFor(int code) { return masters->ForSource(code); }

int Synchronize::SelectSyncMaster(int code)
{
    // The old master must be stopped before the code and pointer change, because StopSyncing and
    // StopChasing work through the present master. Selecting the same code again also goes through
    // a full stop and start, and a chase that was running is not resumed here.
    if (master)
        (void)StopSyncing();
    masterCode = code;
    master = &MasterFor(code);
    return StartSyncing();
}

int Synchronize::StartSyncing()
{
    if (master)
        master->StartSyncing();
    return 1;
}

int Synchronize::StopSyncing()
{
    (void)StopChasing();
    // The master stays selected after this, so StartSyncing can start it again without a new
    // selection.
    if (master)
        master->StopSyncing();
    return 1;
}

int Synchronize::StartChasing()
{
    // A timecode source is needed in every case. The SMPTE and MTC masters may start a chase
    // before they are syncing; any other master must be syncing already.
    if (master && (master->syncing || IsTimecodeMaster()) && timecodeSource != 0) {
        Printf(MORVA_syncDebugFlag, "SYNC: StartChasing() with timecode\n");
        GoToWaitingForAChange();
        return 1;
    }
    Printf(MORVA_syncDebugFlag, "SYNC: StartChasing() without timecode\n");
    GoToNotTryingToChase();
    return 0;
}

int Synchronize::StopChasing()
{
    // With timecode source 0 nothing below runs, so a caller ending a chase has to stop it before
    // setting the source to 0.
    if (timecodeSource == 0)
        return 0;
    // After lock-and-drop the state is already 0, so the engine is left playing; in every other
    // chase state it is stopped.
    if (state != NotTryingToChase && slave)
        slave->StopPlaying();
    if (chaseStatus != 0 && master)
        master->StopChasing();
    // This comes last because the tests above still need the state and chase status of the chase
    // being ended.
    GoToNotTryingToChase();
    return 1;
}

// ---- settings ----------------------------------------------------------------------------------

void Synchronize::SetSampleRate(unsigned long rate)
{
    sampleRate = rate;
    // These four are told even when another master is selected, so a later selection finds them at
    // the current rate. The link is told only while selected, since its call re-selects link sync.
    masters->aes.SetSampleRate(rate);
    masters->aesMulti.SetSampleRate(rate);
    masters->tdif.SetSampleRate(rate);
    masters->madi.SetSampleRate(rate);
    if (masterCode == Link && master)
        masters->link.SetSampleRate(rate);
}

void Synchronize::SetPlaySpeed(unsigned long speed)
{
    // Only playSpeed is stored: ClockFreq() and ClockMode() go on reporting the last SetClockFreq
    // call.
    playSpeed = speed;
    if (master)
        master->SetClockFreq(speed, 1);
}

void Synchronize::SetClockFreq(unsigned long hz, int mode)
{
    clockFreq = hz;
    clockMode = mode;
    if (master)
        master->SetClockFreq(hz, mode);
}

// ---- questions about the master ---------------------------------------------------------------

SampleNumber Synchronize::GetCurrentMasterTime() { return master ? master->GetCurrentTime() : SampleNumber(0); }

bool Synchronize::MasterChaseRefIsPlaying()
{
    // The tests stop at the first failure, so movement away from initTime is asked only of a
    // valid, playing reference.
    return master && master->ChaseRefIsValid() && master->IsPlaying() && master->IsMasterMoving(initTime);
}

bool Synchronize::MasterChaseRefIsValid() { return master && master->ChaseRefIsValid(); }

bool Synchronize::MasterIsPlaying() { return master && master->IsPlaying(); }

bool Synchronize::MasterIsMoving() { return master && master->IsMasterMoving(initTime); }

void Synchronize::GetSyncJog(SampleNumber *position, int *direction)
{
    if (master) {
        (void)master->GetSyncJog(position, direction);
        return;
    }
    // Without a master either pointer may be null, and only the values asked for are filled in.
    if (position)
        *position = SampleNumber(0);
    if (direction)
        *direction = 1;
}

// With no master selected nothing stands in the way of saving, so the answer is 1.
int Synchronize::CanSaveState() { return master ? (master->CanSaveState() ? 1 : 0) : 1; }

// The chip's own kind value is passed on, so callers should test for non-zero rather than for 1;
// without a chip it is 0.
int Synchronize::CanChase() const { return theOlfin ? theOlfin->syncProcessorKind : 0; }

// ---- forwarded to one master kind --------------------------------------------------------------

void Synchronize::SetDigitalFormat(int spdif)
{
    // Here and in the setters below, the value is stored and also sent to its own kind of master,
    // selected or not.
    digitalFormat = spdif;
    masters->aes.SetDigitalFormat(spdif);
}

void Synchronize::SetAESMultiStatusChannelPair(int pair)
{
    digitalIO.aesStatusPair = pair;
    masters->aesMulti.StatusChannelPair(pair);
}

void Synchronize::SetAESMultiSyncChannelPair(int pair)
{
    digitalIO.aesSyncPair = pair;
    masters->aesMulti.SyncChannelPair(pair);
}

void Synchronize::SetTDIFClockSource(int source)
{
    digitalIO.tdifClockSource = source;
    masters->tdif.SetClockSource(source);
}

void Synchronize::SetTDIFRephaseFlag(int on, int on48)
{
    digitalIO.tdifRephase = on, digitalIO.tdifRephase48 = on48;
    masters->tdif.RephaseFlag(on, on48);
}

void Synchronize::SetTDIFTrackGroup(int group, int group48)
{
    digitalIO.tdifTrackGroup = group, digitalIO.tdifTrackGroup48 = group48;
    masters->tdif.TrackGroup(group, group48);
}

void Synchronize::SetTDIFSamplePoint(int point, int point48)
{
    digitalIO.tdifSamplePoint = point, digitalIO.tdifSamplePoint48 = point48;
    masters->tdif.SamplePoint(point, point48);
}

void Synchronize::SetAdatParameters(AdatParameters *params, AdatParameters *params48)
{
    // Each set is copied on its own, but both pointers go on to the ADAT master as they came, null
    // included.
    if (params)
        digitalIO.adat = *params;
    if (params48)
        digitalIO.adat48 = *params48;
    masters->adat.SetParameters(params, params48);
}

void Synchronize::SetMADIOpticalIO(int on)
{
    digitalIO.madiOptical = on;
    masters->madi.SetMADIOpticalIO(on);
}

void Synchronize::SetMADIInterlaceChannels(int channels)
{
    digitalIO.madiInterlace = channels;
    masters->madi.SetMADIInterlaceChannels(channels);
}

void Synchronize::SetMADILegacy96kHzFlag(int on)
{
    digitalIO.madiLegacy96k = on;
    masters->madi.SetMADILegacy96kHzFlag(on);
}

// Unlike its neighbours this keeps no copy, so DigitalIO() cannot report the channel.
void Synchronize::SetMADIUserStatusChannel(int channel) { masters->madi.UserStatusChannel(channel); }

void Synchronize::SetVideoRate(int rate)
{
    videoRate = rate;
    masters->video.SetVideoRate(rate);
}

void Synchronize::SetDigitalOutEmphasis(int emphasis)
{
    digitalIO.emphasis = emphasis;
    masters->aesMulti.Emphasis(emphasis);
    masters->tdif.Emphasis(emphasis);
    masters->madi.Emphasis(emphasis);
}

void Synchronize::SetMultiTrackDigitalInFormat(int format)
{
    multiTrackInFormat = format;
    // A selected master decides how the format reaches the chip. With none selected it goes
    // straight to the chip, and with no chip either only the stored copy changes.
    if (master)
        master->SetMultiTrackDigitalInFormat(format);
    else if (theOlfin)
        theOlfin->MultiTrackDigitalInFormat(format);
}

void Synchronize::SetDigitalInTracksPref(LogicalChannelMask tracks)
{
    digitalInTracks = tracks;
    // The same choice as for the format above, except that without a master the chip's preference
    // field is written directly.
    if (master)
        master->SetDigitalInTracksPref(tracks);
    else if (theOlfin)
        theOlfin->digitalInTracksPref = tracks;
}
