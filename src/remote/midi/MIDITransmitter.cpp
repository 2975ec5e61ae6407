#include "remote/midi/MIDITransmitter.h"

#include "rtx/RTXCommPort.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXFunctionTimer.h"
#include "sync/Synchronize.h"

std::atomic<RTXCommPort *> MIDITransmitter::port{nullptr};
std::atomic<RTXEvent *> MIDITransmitter::qframeEvent{nullptr};
std::atomic<int32_t> MIDITransmitter::MTC_QframeCount{0};
std::atomic<long> MIDITransmitter::dropped{0};
std::atomic<uint32_t> MIDITransmitter::delayedError{0};
std::atomic<RTXFunctionTimer *> MIDITransmitter::tickTimer{nullptr};

namespace {

// A time packed in a word: hours in bits 24 to 31, then minutes, seconds,
// frames.
uint32_t Pack(unsigned h, unsigned m, unsigned s, unsigned f) { return h << 24 | m << 16 | s << 8 | f; }
unsigned char ByteAt(uint64_t word, int shift) { return (unsigned char)(word >> shift); }

// A rate as the output keeps it: clock frames per second, drop, MTC rate.
struct Rate {
    unsigned char fps = 30;
    unsigned short drop = 0;
    unsigned char tctype = 3;
};
uint32_t PackRate(const Rate &r) { return uint32_t(r.fps) | uint32_t(r.drop) << 8 | uint32_t(r.tctype) << 16; }
Rate UnpackRate(uint32_t w) { return Rate{(unsigned char)w, (unsigned short)((w >> 8) & 1), (unsigned char)(w >> 16)}; }

bool RateOfCode(unsigned char code, Rate *r)
{
    switch (code) {
    case 0:
    case 6: *r = Rate{24, 0, 0}; return true;
    case 1: *r = Rate{25, 0, 1}; return true;
    case 2:
    case 5: *r = Rate{30, 0, 3}; return true;
    case 3:
    case 4: *r = Rate{30, 1, 2}; return true;
    default: return false;
    }
}

// Requests of the set functions. A request word holds its sequence number
// in the high half, so the writer of the moment takes each one once.
std::atomic<uint64_t> gSequence{0};
std::atomic<uint64_t> gRateRequest{0};          // sequence << 32 | packed rate
std::atomic<uint64_t> gTimeRequest{0};          // sequence << 32 | packed time, sent at once
std::atomic<uint64_t> gWaitingTime{0};          // bit 32 set: a time waits for the next cycle
std::atomic<uint64_t> gRestart{0};              // sequence of the last restart asked for
std::atomic<int32_t> gStep{0};                  // MTCOut_step
std::atomic<int32_t> gDirection{1};             // MTCOut_direction
std::atomic<uint32_t> gRate{PackRate(Rate{})};  // the rate last asked for (answers)
std::atomic<uint32_t> gLastTime{0};             // the last time given (for a rate's status)

uint64_t NextSequence() { return gSequence.fetch_add(1) + 1; }

// The writer's state: one writer at a time (see the header).
struct Writer {
    Timecode current;
    Rate rate;
    int piece = 0;
    unsigned char nextByte = 0;
    uint64_t rateTaken = 0, timeTaken = 0, restartTaken = 0;
    Writer() { current.SetTimecode(0, 0, 0, 0, 30, 0, 0, 2, 1); }
};
Writer gWriter;

}  // namespace

MIDITransmitter::MIDITransmitter(RTXCommPort *p)
    : RTXTask("MIT:MIDITransmitter", 90, 20, 1024), ownPort(p),
      event(std::make_unique<RTXEvent>("MTCEvent", false, false)),
      timer(std::make_unique<RTXFunctionTimer>(&MIDITransmitter::Tick, 1, 0))
{
    // A new transmitter starts from the clock's first state: 00:00:00:00
    // at 30 frames a second, no drop, step 2, rollover on; nothing waits.
    gWriter = Writer();
    gStep = 0;
    gDirection = 1;
    gRate = PackRate(Rate{});
    gLastTime = 0;
    gRateRequest = gTimeRequest = gWaitingTime = gRestart = 0;
    MTC_QframeCount = 0;
    dropped = 0;
    delayedError = 0;
    RTXTimer::Schedule(timer.get());
    tickTimer.store(timer.get());
    qframeEvent.store(event.get());
    port.store(p);
    if (theSynchronizer)
        theSynchronizer->InstallCallbackFunctionsTX(Functions());
}

MIDITransmitter::~MIDITransmitter()
{
    RTXEvent *mine = event.get();
    qframeEvent.compare_exchange_strong(mine, nullptr);
    RTXFunctionTimer *ownTimer = timer.get();
    tickTimer.compare_exchange_strong(ownTimer, nullptr);
    RTXCommPort *own = ownPort;
    port.compare_exchange_strong(own, nullptr);
}

MTCTransmitterFunctions MIDITransmitter::Functions()
{
    MTCTransmitterFunctions f;
    f.setStep = &SetMTCOutStep;
    f.setForward = &SetMTCOutFWD;
    f.setReverse = &SetMTCOutREV;
    f.setRate = [](unsigned char rate) { (void)SetMTCOutRate(rate); };
    f.setTime = &SetMTCOutTime;
    f.sendQframe = &SendQframe;
    return f;
}

// ---- the set functions ----------------------------------------------------------------

void MIDITransmitter::SetMTCOutStep(int step)
{
    gStep.store(step * gDirection.load());
    gRestart.store(NextSequence());
}

void MIDITransmitter::SetMTCOutFWD()
{
    gDirection.store(1);
    gRestart.store(NextSequence());
}

void MIDITransmitter::SetMTCOutREV()
{
    gDirection.store(-1);
    int32_t step = gStep.load();
    while (!gStep.compare_exchange_weak(step, -step)) {
    }
    gRestart.store(NextSequence());
}

int MIDITransmitter::SetMTCOutRate(unsigned char code)
{
    Rate rate;
    int status = 0;
    if (RateOfCode(code, &rate)) {
        gRate.store(PackRate(rate));
        gRateRequest.store(NextSequence() << 32 | PackRate(rate));
        // The clock starts again from the last time given, at the new rate.
        const uint32_t t = gLastTime.load();
        Timecode check;
        status = check.SetTimecode(ByteAt(t, 24), ByteAt(t, 16), ByteAt(t, 8), ByteAt(t, 0), rate.fps, rate.drop, 0,
                                   gStep.load(), 1);
        if (status)
            Printf("MIDITransmitter::SetMTCOutRate   Error in setting MTC Out Rate.\n");
    }
    gRestart.store(NextSequence());
    return status;
}

int MIDITransmitter::SetMTCOutTime(unsigned char hours, unsigned char minutes, unsigned char seconds,
                                   unsigned char frames, unsigned short boundary)
{
    const uint32_t packed = Pack(hours, minutes, seconds, frames);
    if (!boundary) {
        gWaitingTime.store(uint64_t(1) << 32 | packed);
        return 0;
    }
    const Rate rate = UnpackRate(gRate.load());
    Timecode check;
    const int status = check.SetTimecode(hours, minutes, seconds, frames, rate.fps, rate.drop, 0, gStep.load(), 1);
    if (status)
        Printf("MIDITransmitter::SetMTCOutTime   Error in setting MTC Out Time.\n");
    gLastTime.store(packed);
    gWaitingTime.store(0);
    gTimeRequest.store(NextSequence() << 32 | packed);
    gRestart.store(NextSequence());
    return status;
}

// ---- the writer ---------------------------------------------------------------------------

void MIDITransmitter::TakeRequests()
{
    Writer &w = gWriter;
    const uint64_t restart = gRestart.load();
    if (restart == w.restartTaken)
        return;
    w.restartTaken = restart;
    const uint64_t rate = gRateRequest.load();
    if (rate >> 32 != w.rateTaken >> 32) {
        w.rateTaken = rate;
        w.rate = UnpackRate(uint32_t(rate));
        w.current.SetFPS(w.rate.fps, 0);
        (void)w.current.SetDrop(w.rate.drop, 1);  // its status was logged by the setter
    }
    const uint64_t time = gTimeRequest.load();
    if (time >> 32 != w.timeTaken >> 32) {
        w.timeTaken = time;
        (void)w.current.SetTimecode(ByteAt(time, 24), ByteAt(time, 16), ByteAt(time, 8), ByteAt(time, 0), w.rate.fps,
                                    w.rate.drop, 0, gStep.load(), 1);
    }
    w.current.SetStep(gStep.load());
    Restart();
}

void MIDITransmitter::Restart()
{
    Writer &w = gWriter;
    w.piece = w.current.Step() >= 0 ? 0 : 7;
    w.nextByte = DataByte(w.piece);
}

unsigned char MIDITransmitter::DataByte(int piece)
{
    const Timecode &c = gWriter.current;
    int value = 0;
    switch (piece) {
    case 0: value = c.Frames() & 0xF; break;
    case 1: value = (c.Frames() >> 4) & 0x1; break;
    case 2: value = c.Seconds() & 0xF; break;
    case 3: value = (c.Seconds() >> 4) & 0x3; break;
    case 4: value = c.Minutes() & 0xF; break;
    case 5: value = (c.Minutes() >> 4) & 0x3; break;
    case 6: value = c.Hours() & 0xF; break;
    default: value = ((c.Hours() >> 4) & 0x1) | ((gWriter.rate.tctype & 3) << 1); break;
    }
    return (unsigned char)(piece << 4 | value);
}

void MIDITransmitter::PrepareNextByteToSend()
{
    Writer &w = gWriter;
    const bool forward = w.current.Step() >= 0;
    w.piece += forward ? 1 : -1;
    if (w.piece > 7 || w.piece < 0) {
        w.piece = forward ? 0 : 7;
        // A new cycle: the waiting time, or the clock's step.
        const uint64_t waiting = gWaitingTime.exchange(0);
        if (waiting >> 32) {
            gLastTime.store(uint32_t(waiting));
            if (w.current.SetTimecode(ByteAt(waiting, 24), ByteAt(waiting, 16), ByteAt(waiting, 8), ByteAt(waiting, 0),
                                      w.rate.fps, w.rate.drop, 0, w.current.Step(), 1)) {
                delayedError.fetch_or(1);
                TickSoon();
            }
        } else {
            (void)w.current.AddStep();
        }
    }
    w.nextByte = DataByte(w.piece);
}

int MIDITransmitter::SendQframe()
{
    RTXCommPort *p = port.load();
    if (!p)
        return -1;
    int32_t waiting = MTC_QframeCount.load(std::memory_order_acquire);
    while (waiting > 0) {
        // The task owns the sequence: this one goes after the others.
        if (MTC_QframeCount.compare_exchange_weak(waiting, waiting + 1, std::memory_order_acq_rel))
            return -1;
    }
    TakeRequests();
    const unsigned char message[2] = {0xF1, gWriter.nextByte};
    const int result = p->SendData(message, 2, -1);
    if (result != 0) {
        // The task sends this one (and any after it) once the port has room.
        MTC_QframeCount.store(1, std::memory_order_release);
        TickSoon();
        return result;
    }
    PrepareNextByteToSend();
    return 0;
}

void MIDITransmitter::SendWaiting()
{
    RTXCommPort *p = port.load();
    while (p && MTC_QframeCount.load(std::memory_order_acquire) > 0) {
        TakeRequests();
        const unsigned char message[2] = {0xF1, gWriter.nextByte};
        if (p->SendData(message, 2, -1) != 0) {
            // Still no room a tick later: dropped, never sent out of order;
            // the pieces go on so the next cycle is whole.
            dropped.fetch_add(1);
            Printf("MIDITransmitter:: Error sending MTC bytes\n");
        }
        PrepareNextByteToSend();
        MTC_QframeCount.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void MIDITransmitter::TickSoon()
{
    if (RTXFunctionTimer *t = tickTimer.load())
        t->Start(1);
}

void MIDITransmitter::Tick()
{
    if (MTC_QframeCount.load() > 0)
        if (RTXEvent *e = qframeEvent.load())
            e->Signal();
    if (delayedError.exchange(0) & 1)
        Printf("MIDITransmitter::PrepareNextByteToSend   Error in setting MTC Out Time.\n");
}

void MIDITransmitter::Main()
{
    if (!ownPort) {
        // No MIDI port: nothing to send for good.
        while (!StopFlag())
            Sleep(291);
        return;
    }
    while (!StopFlag()) {
        if (event->Wait(0) != 0 && StopFlag())
            break;
        SendWaiting();
    }
}

// ---- answers ------------------------------------------------------------------------------

int MIDITransmitter::FramesPerSecond() { return UnpackRate(gRate.load()).fps; }
bool MIDITransmitter::DropFrame() { return UnpackRate(gRate.load()).drop != 0; }
int MIDITransmitter::Step() { return gStep.load(); }
int MIDITransmitter::WaitingQuarterFrames() { return MTC_QframeCount.load(); }
long MIDITransmitter::DroppedQuarterFrames() { return dropped.load(); }
