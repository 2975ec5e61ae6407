#include "control/Controller.h"

#include <cstdio>

#include "audio/Audio.h"
#include "audio/SMPTE.h"
#include "control/Animator.h"
#include "control/ContCommands.h"
#include "control/ControllerCounterContext.h"
#include "control/ControllerEngineContext.h"
#include "control/MountGate.h"
#include "engine/EmergencyExit.h"
#include "engine/RI8.h"
#include "model/FilmCounter.h"
#include "model/MTMCounter.h"
#include "model/Prefs.h"
#include "model/SMPTECounter.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Thread.h"
#include "remote/TrackMeters.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXSemaphore.h"

Controller *theController = nullptr;

namespace {
// The source path the construction's assertions name.
constexpr const char *kAssertPath = "control/control";

void Assert(bool held, const char *text)
{
    if (!held)
        AssertFailedLine(text, kAssertPath, __LINE__, 0);
}

// The meters hold their peaks and clips as the preferences say.
void MeterHoldTimes(int *peakHold, int *clipHold)
{
    if (Controller *c = theController) {
        *peakHold = c->Prefs()->PeakHoldTime();
        *clipHold = c->Prefs()->ClipHoldTime();
    }
}
}  // namespace

Controller::Controller(Bare) : RTXTask("CTL:Controller", 20, 25, 2048), prefs_(std::make_unique<::Prefs>())
{
    theController = this;
    // A quit closed the gate for the controller before this one.
    MountGate::Unit().Reopen();
    TrackMeters::HoldTimes(&MeterHoldTimes);
    for (auto &end : clipEnds)
        end.store(SampleNumber::Invalid().Sample(), std::memory_order_relaxed);
    engineContext = std::make_unique<ControllerEngineContext>(*this);
    EngineContext::Install(engineContext.get());
}

Controller::Controller() : Controller(Bare{})
{
    // The queue: one semaphore, one reply event, 512 messages.
    syncSemaphore = std::make_unique<RTXSemaphore>("Cont::Sync");
    slipSemaphore = std::make_unique<RTXSemaphore>("Cont::Slip");
    syncEvent = std::make_unique<RTXEvent>("Cont::Sync", false, false);
    syncQueue = std::make_unique<RTXQueue>("Cont::Sync", 512);
    tickMessage = std::make_unique<RTXMessage>();
    PhysicalChannelMask invalid;
    invalid.MakeInvalid();
    trackSelectMask.store(invalid);
    curSample.store(SampleNumber::ZeroBias());
    Assert(syncSemaphore != nullptr, "syncSemaphore");
    Assert(syncEvent != nullptr, "syncEvent");
    Assert(syncQueue != nullptr, "syncQueue");
    Assert(tickMessage != nullptr, "tickMessage");
    // The heartbeat message: the one command that is allocated, once.
    tickCommand = std::make_unique<TickContCommand>();
    tickMessage->word[0] = reinterpret_cast<uintptr_t>(tickCommand.get());
    Assert(tickMessage->word[0] != 0, "tickMessage->lParam1");
    tickMessage->word[1] = 0;
    SetMagicCookie(tickMessage.get());
    theController = this;
    ownSystem = std::make_unique<::System>();
    system = ownSystem.get();
    ownSong = std::make_unique<::Song>(SampleNumber(0), 0, "");
    song = ownSong.get();
    Assert(prefs_ != nullptr, "thePrefs");
    Assert(system != nullptr, "theSystem");
    Assert(song != nullptr, "theSong");
    // The engine object; an engine a test installed beforehand stays.
    if (!theRI8)
        RI8::Create();
    // The counters in display-mode order, reading the live song and
    // preferences through the controller.
    counterContext = std::make_unique<ControllerCounterContext>();
    counters[0] = std::make_unique<SMPTECounter>();
    counters[1] = std::make_unique<MTMCounter>();
    counters[2] = std::make_unique<FilmCounter>();
    for (auto &c : counters)
        c->Context(counterContext.get());
    RecalcCounters();
    // The timecode generator asks the controller for each next frame.
    InstallSmpteOutUpdate();
}

Controller::~Controller()
{
    // The controller's own thread first (it makes the timer and the
    // animator in Initialize), then the timer (it posts into the queue and
    // calls the engine) and the animator: none may run on a half-destroyed
    // controller.
    StopFlag(1);
    if (ID() != -1 && ID() != platform::CurrentThreadId()) {
        platform::Interrupt(ID());
        platform::Join(ID(), platform::kWaitForever);
    }
    delete queueTimer;
    queueTimer = nullptr;
    delete animator;
    animator = nullptr;
    if (song == ownSong.get())
        song = nullptr;
    if (system == ownSystem.get())
        system = nullptr;
    if (theController == this)
        theController = nullptr;
    if (EngineContext::Current() == engineContext.get())
        EngineContext::Install(nullptr);
}

std::atomic<int> calledFromStop{0};

// The engine's other callbacks are in ControllerCallbacks.cpp, the lock
// report in ControllerChaseOps.cpp.

void Controller::Direction(int forward)
{
    LogCall("Direction", {uintptr_t(uint32_t(forward))});
    direction.store(forward, std::memory_order_relaxed);
}

void Controller::SlowDiskFlag(int flag)
{
    LogCall("SlowDiskFlag", {uintptr_t(uint32_t(flag))});
    slowDiskFlag.store(flag, std::memory_order_relaxed);
}

int Controller::ReportCount(Report report) const
{
    return report >= 0 && report < NumReports ? reports[report].load(std::memory_order_relaxed) : 0;
}

int Controller::AudioBytesPerSample()
{
    // 16-bit (format 0) or 24-bit (format 2) songs; no other format has a
    // sample size. Without a song, 16-bit.
    if (!song)
        return 2;
    return song->AudioFormat() == 0 ? 2 : song->AudioFormat() == 2 ? 3 : 0;
}
