#include "grafix/Grafix.h"

#include <algorithm>

#include "grafix/WaveFormCache.h"
#include "rtx/RTXSemaphore.h"

Grafix *theGrafix = nullptr;

Grafix::Grafix(int m) : mode(m), drawSem(new RTXSemaphore(0, "GFX::Draw")) {}

Grafix::~Grafix()
{
    if (theGrafix == this)
        theGrafix = nullptr;
    delete drawSem;
}

int Grafix::Init() { return 0; }

namespace {
std::atomic<int> gKeyboardView{0};
std::atomic<long> gKeyboardViewSwitches{0};
}  // namespace

void Grafix::ShowKeyboardView(int on)
{
    gKeyboardView.store(on ? 1 : 0, std::memory_order_relaxed);
    gKeyboardViewSwitches.fetch_add(1, std::memory_order_relaxed);
}

int Grafix::KeyboardView() { return gKeyboardView.load(std::memory_order_relaxed); }

long Grafix::KeyboardViewSwitches() { return gKeyboardViewSwitches.load(std::memory_order_relaxed); }

Grafix *Grafix::Create(int mode)
{
    if (!theGrafix)
        theGrafix = new Grafix(mode);
    // The overview cache for 24 tracks, made once and kept for the whole
    // run (the engine's mount gives it memory); a cache a caller installed
    // first stays.
    static WaveFormCache *const cache = new WaveFormCache(24, 0);
    if (!waveFormCache)
        waveFormCache = cache;
    return theGrafix;
}

void Grafix::Quit()
{
    Grafix *g = theGrafix;
    if (!g)
        return;
    g->Shutdown();
    theGrafix = nullptr;
    delete g;
}

void Grafix::HandleMouseMessage(platform::Message *)
{
    // The main page view takes mouse messages once it exists.
}

void Grafix::Initialize() { initialized = true; }

void Grafix::Shutdown() { initialized = false; }

bool Grafix::GetDrawSem() NO_THREAD_SAFETY_ANALYSIS { return drawSem->Wait(-1) == 0; }

void Grafix::PutDrawSem() NO_THREAD_SAFETY_ANALYSIS
{
    ++drawSignals;
    drawSem->Signal();
}

RTXSemaphore *Grafix::SongSem()
{
    // Made on first use (thread-safe) and never deleted, so a holder can
    // never see it go away during shut-down.
    static RTXSemaphore *const songSem = new RTXSemaphore(0, "SongSem");
    return songSem;
}

unsigned char Grafix::DefaultVertZoom() const { return 5; }

void Grafix::UpdatePeakLevel(int track, long level)
{
    if (track < 0 || track >= 48)
        return;
    CheckedLock g(screenMutex);
    peakLevels[track] = level;
}

long Grafix::PeakLevel(int track) const
{
    if (track < 0 || track >= 48)
        return 0;
    CheckedLock g(screenMutex);
    return peakLevels[track];
}

void Grafix::ChangeTracks(LogicalChannelMask tracks)
{
    CheckedLock g(screenMutex);
    changedTracks |= tracks;
}

LogicalChannelMask Grafix::ChangedTracks() const
{
    CheckedLock g(screenMutex);
    return changedTracks;
}

void Grafix::UpdateMarkStatus(SampleNumber in, SampleNumber out, SampleNumber ref, SampleNumber recIn,
                              SampleNumber recOut, bool inOutChanged)
{
    {
        CheckedLock g(screenMutex);
        markStatus = MarkStatus{in, out, ref, recIn, recOut, inOutChanged};
    }
    markStatusUpdates.fetch_add(1, std::memory_order_relaxed);
}

Grafix::MarkStatus Grafix::LastMarkStatus() const
{
    CheckedLock g(screenMutex);
    return markStatus;
}

void Grafix::UpdateProjectInfo(int project, const char *name)
{
    CheckedLock g(screenMutex);
    shownProjectName = name ? name : "";
    shownProject.store(project, std::memory_order_relaxed);
}

std::string Grafix::ShownProjectName() const
{
    CheckedLock g(screenMutex);
    return shownProjectName;
}

int Grafix::NumSoloTracks() const
{
    CheckedLock g(screenMutex);
    return int(soloTracks.size());
}

void Grafix::AddSoloTrack(int track)
{
    CheckedLock g(screenMutex);
    if (std::find(soloTracks.begin(), soloTracks.end(), track) == soloTracks.end())
        soloTracks.push_back(track);
}

void Grafix::DeleteSoloTrack(int track)
{
    CheckedLock g(screenMutex);
    soloTracks.erase(std::remove(soloTracks.begin(), soloTracks.end(), track), soloTracks.end());
}

void Grafix::ResetSoloTrackOrder()
{
    CheckedLock g(screenMutex);
    soloTracks.clear();
}

int Grafix::SoloTrack(int index) const
{
    CheckedLock g(screenMutex);
    return index >= 0 && index < int(soloTracks.size()) ? soloTracks[size_t(index)] : -1;
}

// ---- what the controller's LCD and light updates tell the screen ----------

void Grafix::FlashFlag(int slow, int fast, int pulse)
{
    CheckedLock g(screenMutex);
    flashes = Flashes{slow, fast, pulse};
}

Grafix::Flashes Grafix::FlashFlags() const
{
    CheckedLock g(screenMutex);
    return flashes;
}

void Grafix::UpdateTransport(int rewind, int fastForward, int play, int stop, int record)
{
    CheckedLock g(screenMutex);
    transport = TransportLights{rewind, fastForward, play, stop, record};
}

Grafix::TransportLights Grafix::Transport() const
{
    CheckedLock g(screenMutex);
    return transport;
}

void Grafix::ResetPeaks(int track)
{
    CheckedLock g(screenMutex);
    for (int t = 0; t < 48; ++t)
        if (track < 0 || track == t)
            peakLevels[t] = 0;
}

void Grafix::UpdateTrackStatus(LogicalChannelMask recording, LogicalChannelMask armed, LogicalChannelMask solo,
                               LogicalChannelMask offline, LogicalChannelMask clips, LogicalChannelMask edit,
                               LogicalChannelMask select, int zoomSolo)
{
    CheckedLock g(screenMutex);
    long updates = trackStatus.updates + 1;
    trackStatus = TrackStatus{recording, armed, solo, offline, clips, edit, select, zoomSolo, updates};
}

Grafix::TrackStatus Grafix::TrackStatusShown() const
{
    CheckedLock g(screenMutex);
    return trackStatus;
}

namespace {
std::atomic<long> gOutToMainDialog{0};
}  // namespace

void Grafix::OutToMainDialog() { gOutToMainDialog.fetch_add(1, std::memory_order_relaxed); }

long Grafix::OutToMainDialogCalls() { return gOutToMainDialog.load(std::memory_order_relaxed); }
