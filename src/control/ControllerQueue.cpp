// Controller: the task loop, start-up, the send-and-reply protocol, the
// message check and the queue timer.
#include <cinttypes>

#include "audio/Audio.h"
#include "audio/Olfin.h"
#include "audio/SMPTE.h"
#include "control/Animator.h"
#include "control/ContCommands.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Song.h"
#include "platform/Thread.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"

namespace {

// The reply word: the result's low 15 bits, bit 15 marking the reply, and
// in the high half the sequence number of the message it answers (word 1 of
// the message), so a reply that comes after its sender gave up is never
// taken by the next sender.
constexpr unsigned kReplyBit = 0x8000;
constexpr unsigned kResultBits = 0x7fff;

unsigned ReplyWord(const RTXMessage &message, int result)
{
    return (unsigned(message.half[0]) << 16) | (unsigned(result) & kResultBits) | kReplyBit;
}
// The heartbeat's period in timer ticks.
constexpr int kQueueTimerPeriod = 2;

void ResetEngineLevels()
{
    if (theRI8)
        theRI8->ResetLevels();
}

}  // namespace

// ---- the cookie -----------------------------------------------------------

RTXMessage *Controller::SetMagicCookie(RTXMessage *message)
{
    // Unsigned arithmetic wraps: command + reply + cookie == kCookieSum.
    message->word[2] = kCookieSum - message->word[0] - message->word[1];
    return message;
}

bool Controller::IsValidMagicCookie(const RTXMessage *message)
{
    return message && uintptr_t(message->word[0] + message->word[1] + message->word[2]) == kCookieSum;
}

// ---- the task -------------------------------------------------------------

void Controller::Main()
{
    Initialize();
    while (!StopFlag()) {
        RTXMessage message;
        // A failed receive (the task asked to end, say) is not a message.
        if (syncQueue && syncQueue->ReceiveMessage(message, 0) == 0)
            (void)ExecuteMessage(&message);  // its result went to the sender with the reply
        else if (!syncQueue)
            Sleep(291);
    }
}

void Controller::Initialize()
{
    // Start-up runs under the display's draw semaphore, so the screen does
    // not draw while the settings and the song load. The application holds
    // it until the system is up, so this waits until then; a unit without a
    // screen starts without it.
    RTXSemaphore *drawSem = theGrafix ? theGrafix->DrawSem() : nullptr;
    RTXSemaphoreBlock draw(drawSem);
    animator = new Animator;
    animator->Schedule();
    if (syncQueue) {
        queueTimer = new ContQueueTimer(this, syncQueue.get(), *tickMessage, kQueueTimerPeriod);
        RTXTimer::Schedule(queueTimer);
    }
    if (theRI8)
        theRI8->Initialize();
    // A synchroniser the engine made just now gets the timecode callback.
    InstallSmpteOutUpdate();
    PrintError(LoadPrefs(), "LoadPrefs");
    PrintError(RecallPrefs(), "RecallPrefs");
    PrintError(RecallSystemSettings(), "RecallSystemSettings");
    NewTempSong();
    NewSong();
    // The engine is set up once at the song's rate, forced, and with it the
    // timeline's limits (song zero to the end of the day); a rate no card
    // runs is taken as 48000, as SampleRate() reads it.
    long rate = song ? long(song->SampleRate()) : 48000L;
    if (rate < 32000 || rate > 192000)
        rate = 48000;
    (void)DoSampleRate(rate, 1);
    PrintError(RecallProjectSettings(), "RecallProjectSettings");
    Update();
}

// ---- sending --------------------------------------------------------------

void Controller::Refuse(const ContCommand *command, const char *why)
{
    RTXDebug::Printf("%s: %s\n", command && *command->Name() ? command->Name() : "Command", why);
}

err::Code Controller::SendCommand(const ContCommand *command, int)
{
    err::Code stubbed = err::NoError;
    if (RunStub(command, &stubbed))
        return stubbed;
    if (!syncQueue || !syncSemaphore || !syncEvent) {
        Refuse(command, "no controller queue");
        return err::CantExecuteCommand;
    }
    // On the controller task the reply would never come: the task would
    // wait for its own queue.
    if (ID() != -1 && ID() == RTXTask::ActiveID()) {
        Refuse(command, "sender called on the controller task");
        return err::WrongState;
    }
    RTXSemaphoreBlock block(syncSemaphore.get());
    if (block.NotLockedFlag()) {
        ResetEngineLevels();
        RTXDebug::Printf("Dead Controller! (Sem)\n");
        return err::CantExecuteCommand;
    }
    RTXMessage message;
    // Guarded by the send semaphore.
    message.half[0] = ++sendSequence;
    message.word[0] = reinterpret_cast<uintptr_t>(command);
    message.word[1] = 1;
    SetMagicCookie(&message);
    if (syncQueue->SendMessage(message, 0) != 0) {
        ResetEngineLevels();
        RTXDebug::Printf("Dead Controller! (Msg)\n");
        return err::CantExecuteCommand;
    }
    for (;;) {
        unsigned reply = 0;
        if (syncEvent->Wait(0, 0, &reply, 0) != 0) {
            ResetEngineLevels();
            RTXDebug::Printf("Dead Controller! (Event)\n");
            return err::CantExecuteCommand;
        }
        if ((reply >> 16) == message.half[0])
            return err::ToCode(int(reply & kResultBits));
        RTXDebug::Printf("Stale controller reply %08x dropped\n", reply);
    }
}

// ---- running a message ----------------------------------------------------

err::Code Controller::ExecuteMessage(const RTXMessage *message)
{
    if (!message)
        return err::Failed;
    if (!IsValidMagicCookie(message)) {
        RTXDebug::Printf("Bad Message: %08lx %08lx %08lx\n", (unsigned long)message->word[0],
                         (unsigned long)message->word[1], (unsigned long)message->word[2]);
        // A sender that waits for this message's reply (it holds the send
        // semaphore) gets "can't execute" rather than waiting for ever and
        // holding every sender behind it. The command is not touched.
        if (message->word[1] == 1 && syncSemaphore && syncSemaphore->Owner() != 0 && syncEvent)
            syncEvent->Signal(0, ReplyWord(*message, err::CantExecuteCommand));
        return err::Failed;
    }
    auto *command = reinterpret_cast<ContCommand *>(message->word[0]);
    // A command may start the transport or wait for the engine: the status
    // poll runs at its full rate until a poll finds the engine idle again.
    if (queueTimer && tickMessage && message->word[0] != tickMessage->word[0])
        queueTimer->Busy();
    int trace = TraceFlag();
    if (trace)
        command->Trace();
    const err::Code result = command->Execute();
    if (message->word[1] != 0) {
        if (trace && result != 0)
            RTXDebug::Error("%s = %04xH\n", command->Name(), unsigned(result));
        syncEvent->Signal(0, ReplyWord(*message, result));
    }
    return result;
}

// ---- the debug report -----------------------------------------------------

void Controller::ShowDebugStatus()
{
    unsigned long counter = 0;
    if (theRI8)
        PrintError(theRI8->ReadLastCounter(&counter), "Engine ReadLastCounter");
    RTXDebug::Printf("Current sample: %09llx [DSP:%06lx]\n", (unsigned long long)(long long)CurSample(), counter);
    if (theRI8)
        theRI8->ShowDebugStatus();
    // The MIDI time code the receiver decoded last (a unit whose sync card
    // has its MIDI port).
    SMPTE mtc;
    if (theOlfin && theOlfin->ReadCurrentMTCInTime(&mtc))
        RTXDebug::Printf("MTC in: %02d:%02d:%02d:%02d\n", mtc.GetHours(), mtc.GetMinutes(), mtc.GetSeconds(),
                         mtc.GetFrames());
    if (MORVA_syncResetFlag)
        // A developer's report: the reset's answer is not part of it.
        (void)ForceSyncReset();
    if (theRovazUriz)
        theRovazUriz->ShowDebugStatus();
}

// ---- the queue timer ------------------------------------------------------

ContQueueTimer::ContQueueTimer(Controller *c, RTXQueue *queue, const RTXMessage &message, int period)
    : RTXQueueTimer(queue, message, period, 1, 1), owner(c), basePeriod(period)
{}

ContQueueTimer::~ContQueueTimer() { Unschedule(); }

void ContQueueTimer::Tick()
{
    RI8 *engine = theRI8;
    if (engine)
        engine->TimerThread();
    // The heartbeat at every second firing (every firing at the idle rate),
    // and (only-when-empty) never behind a waiting command.
    const bool wasSlow = slow.load(std::memory_order_relaxed);
    if (wasSlow || firings.load(std::memory_order_relaxed) % 2 == 0)
        RTXQueueTimer::Tick();
    firings.fetch_add(1, std::memory_order_relaxed);
    // The period set here is the one the expiry after this Tick loads.
    const bool idle = engine && !engine->PollNeeded() && owner && owner->State() == Controller::Stopped;
    if (idle != wasSlow) {
        slow.store(idle, std::memory_order_relaxed);
        Period(idle ? 2 * basePeriod : basePeriod);
    }
}

void ContQueueTimer::Busy()
{
    if (!slow.exchange(false, std::memory_order_relaxed))
        return;
    Period(basePeriod);
    Start(basePeriod);
}
