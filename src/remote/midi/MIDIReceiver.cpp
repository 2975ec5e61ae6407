/*
 * Turns the words of a serial port into MIDI time code and queued machine-control or show-control
 * commands. A word that carries a byte goes through ReceiveWord to ParseByte, which follows the
 * status byte and passes quarter-frame data to HandleMTCInMessage and a finished System Exclusive
 * message to ProcessSysex; other words are counted as line errors or dropped. Eight quarter-frame
 * pieces in unbroken order make one time, which is compared with the one before to give a
 * direction and a count of consecutive times. The synchronizer reads the results through installed
 * functions, so the times sit behind a mutex and the other shared values are atomic.
 */
#include "remote/midi/MIDIReceiver.h"

#include <cstdlib>

#include "audio/MIDI.h"
#include "remote/midi/MIDIMachineControl.h"
#include "remote/midi/MIDIMachineControlPacket.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"
#include "sim/SerialWord.h"
#include "sync/Synchronize.h"

MIDIReceiver *theMIDIReceiver = nullptr;

// Guards current and latched, so a reader cannot see the hours of one time with the frames of
// another. This state is static because the installed functions are called without a receiver
// object.
CheckedMutex MIDIReceiver::mtcIn;
MIDIReceiver::Time MIDIReceiver::current;
MIDIReceiver::Time MIDIReceiver::latched;
std::atomic<int64_t> MIDIReceiver::sysTimestamp{0};
std::atomic<int64_t> MIDIReceiver::previousSysTimestamp{0};
std::atomic<int32_t> MIDIReceiver::direction{0};
// 0 is idle, 1 armed, 2 waiting for a piece 0 and 3 latching the next complete time. The step from
// 3 back to 0 sets triggerHit.
std::atomic<unsigned char> MIDIReceiver::triggerState{0};
std::atomic<unsigned char> MIDIReceiver::triggerHit{0};
// Zero or more counts the times taken in order. The first error makes it -1 and further errors
// lower it; good times do not raise it again, so an error stays visible until the count is reset.
std::atomic<int32_t> MIDIReceiver::consecutiveFrames{0};
std::atomic<int32_t> MIDIReceiver::expectedRate{5};
// Asks the task to forget its last time. The task takes the flag itself at the next valid time, so
// the caller of the reset does not touch the task's own fields.
std::atomic<bool> MIDIReceiver::judgementReset{false};

namespace {

constexpr unsigned char kSysexStart = 0xF0;
constexpr unsigned char kQuarterFrame = 0xF1;
constexpr unsigned char kSysexEnd = 0xF7;
// The same value has two meanings by position: in byte 1 of a message it is the Universal Real
// Time ID, in byte 2 the device number that addresses all devices.
constexpr unsigned char kUniversalRealTime = 0x7F;
constexpr unsigned char kAllCall = 0x7F;
constexpr unsigned char kSubMMC = 0x06;
constexpr unsigned char kSubMSC = 0x02;
constexpr unsigned char kMSCSoundFormat = 0x10;
constexpr int kMSCPacket = 128;

int Sign(long v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The last frame of the earlier second and the first frame of the later
// one that a two-frame step may join, per rate code.
struct Pair {
    int last, first;
};
bool AllowedPair(int rate, int last, int first)
{
    static const Pair k24[] = {{22, 0}, {23, 1}};
    static const Pair k25[] = {{23, 0}, {24, 1}};
    static const Pair k30[] = {{28, 0}, {29, 1}};
    // Drop-frame counting skips frames 0 and 1 at the start of most minutes, so two frames after
    // 28 is 0 or 2, and after 29 it is 1 or 3. The minute is not known here, so both are accepted
    // at any second.
    static const Pair k30Drop[] = {{28, 0}, {28, 2}, {29, 1}, {29, 3}};
    const Pair *pairs;
    int n;
    switch (rate) {
    case 0:
    case 6: pairs = k24, n = 2; break;
    case 1: pairs = k25, n = 2; break;
    case 2:
    case 5: pairs = k30, n = 2; break;
    case 3:
    case 4: pairs = k30Drop, n = 4; break;
    // A rate code outside the table cannot be judged, so the step passes.
    default: return true;
    }
    for (int i = 0; i < n; ++i)
        if (pairs[i].last == last && pairs[i].first == first)
            return true;
    return false;
}

}  // namespace

MIDIReceiver::MIDIReceiver(RTXCommPort *port)
    : RTXTask("MIR:MIDIReceiver", 90, 20, 1024), port(port), errors(std::make_unique<ErrorTimer>(0, "MIDI")),
      sysex(std::make_unique<SystemExclusive>(kSysexCapacity))
{
    RTXTimer::Schedule(errors.get());
    theMIDIReceiver = this;
    // A new receiver starts from no time code at all.
    {
        CheckedLock g(mtcIn);
        current = latched = Time();
    }
    // The static values outlive a receiver, so they are cleared here before the functions are
    // installed. expectedRate keeps what SetMTCInRate last gave it.
    sysTimestamp = previousSysTimestamp = 0;
    direction = 0;
    triggerState = triggerHit = 0;
    consecutiveFrames = 0;
    judgementReset = false;
    if (theSynchronizer)
        theSynchronizer->InstallCallbackFunctionsRX(Functions());
}

MIDIReceiver::~MIDIReceiver()
{
    // A newer receiver may have taken the pointer already; it must not be cleared then.
    if (theMIDIReceiver == this)
        theMIDIReceiver = nullptr;
}

MTCReceiverFunctions MIDIReceiver::Functions()
{
    MTCReceiverFunctions f;
    f.getTime = &GetMTCInTime;
    f.getLatchedTime = &GetLatchedMTCInTime;
    f.isForward = &IsMTCInForward;
    f.isPlaying = &IsMTCInPlaying;
    f.setTriggerState = &SetMTCTriggerState;
    f.setTriggerHit = &SetMTCTriggerHit;
    f.getTriggerHit = &GetMTCTriggerHit;
    f.sysTimeStamp = &GetMTCInSysTimeStamp;
    f.previousSysTimeStamp = &GetMTCInPreviousSysTimeStamp;
    f.setRate = &SetMTCInRate;
    f.resetConsecutiveFrames = &ResetConsecutiveFramesCount;
    f.consecutiveFrames = &ConsecutiveFramesCount;
    f.consecutiveFrameErrors = &ConsecutiveFrameErrors;
    return f;
}

// ---- receiving ----------------------------------------------------------------------

void MIDIReceiver::Main()
{
    if (!port) {
        // No MIDI port: nothing to read for good.
        while (!StopFlag())
            Sleep(291);
        return;
    }
    while (!StopFlag())
        ReceiveWord(port->Receive(0));
}

void MIDIReceiver::ReceiveWord(int word)
{
    // Keeps the low 16 bits, so the status tests below do not see a sign extension.
    word &= 0xFFFF;
    if (word == 0)
        return;
    // The whole status part must equal that of a plain byte; a byte that arrives with an error bit
    // is not parsed.
    if (serialword::StatusOf(uint16_t(word)) == serialword::StatusOf(serialword::kByte)) {
        Printf(MORVA_syncDebugFlag, "***Receive MIDI Byte %02x\n", word & 0xFF);
        ParseByte((unsigned char)word);
        return;
    }
    // The first matching status bit names the error; the byte is lost.
    if (word & serialword::kOverrun)
        errors->Error(ErrorTimer::SlowISR);
    else if (word & serialword::kParity)
        errors->Error(ErrorTimer::Parity);
    else if (word & serialword::kFraming)
        errors->Error(ErrorTimer::Framing);
    else if (word & (serialword::kBreak | serialword::kTransmitterStates))
        return;
    else if (word & serialword::kReceiveFifoError)
        errors->Error(ErrorTimer::SlowTask);
    else
        errors->Error(ErrorTimer::Unknown);
}

void MIDIReceiver::ParseByte(unsigned char byte)
{
    receiveByte = byte;
    // Real-time bytes may arrive between the bytes of another message, even inside a System
    // Exclusive one, so they must leave the parser's state alone.
    if (byte >= 0xF8)
        return;  // real time: the running status stays
    if (byte & 0x80) {
        nextDataByteNumber = 1;
        if (byte == kSysexEnd) {
            // Only an open message ends: a stray F7, or F0 F7 with no data,
            // would otherwise run the last message again.
            if (statusByte == kSysexStart && sysexData) {
                sysex->PutSysByte(kSysexEnd);
                ProcessSysex();
            }
            sysex->Clear();
            sysexData = false;
            statusByte = 0;
        } else if (byte == 0xF4 || byte == 0xF5) {
            statusByte = 0;
        } else {
            // A new status also abandons an open System Exclusive message: after F0 7F 90, a later
            // F7 finds neither the status nor the data flag and runs nothing.
            statusByte = byte;
            sysexData = false;
        }
        return;
    }
    switch (statusByte) {
    case 0: return;
    case kSysexStart:
        // The buffer is started at the first data byte, not at F0 itself, and F0 is put back in
        // front so that ProcessSysex finds its fields at fixed positions.
        if (nextDataByteNumber == 1) {
            sysex->Clear();
            sysex->PutSysByte(kSysexStart);
        }
        sysex->PutSysByte(byte);
        sysexData = true;
        // The number stops at 255 and so cannot come round to 1, which would clear the buffer in
        // the middle of a long message.
        if (nextDataByteNumber < 255)
            ++nextDataByteNumber;
        return;
    case kQuarterFrame:
        HandleMTCInMessage(byte);
        // A quarter frame has one data byte and no running status, so further data without a new
        // F1 is ignored.
        statusByte = 0;
        return;
    default:
        // Data of other messages is counted and dropped; the status stays, as running status
        // allows.
        if (nextDataByteNumber < 255)
            ++nextDataByteNumber;
        return;
    }
}

// ---- System Exclusive ---------------------------------------------------------------

namespace {

// Posts one command to the machine-control task without waiting.
void QueueCommand(unsigned char command, int length, MIDIMachineControlPacket *packet, bool show)
{
    MIDIMachineControl *mmc = theMIDIMachineControl;
    RTXQueue *queue = mmc ? mmc->Queue() : nullptr;
    if (queue) {
        const int waiting = queue->MessageCount();
        if (waiting > 0)
            Printf(show ? "%d MIDI Show Control commands queued\n" : "%d MIDI Machine Control commands queued\n",
                   waiting);
        RTXMessage message;
        message.half[1] = command;
        message.word[1] = uintptr_t(length);
        message.word[2] = reinterpret_cast<uintptr_t>(packet);
        // After a successful send the message owns the packet and it must not be touched here. On
        // failure, or with no queue, it is deleted below; a null packet is fine there.
        if (queue->SendMessage(message, -1) == 0)
            return;
    }
    Printf(show ? "MIDI Show Control Queue Not Responding.\n" : "MIDI Machine Control Queue Not Responding.\n");
    delete packet;
}

}  // namespace

void MIDIReceiver::ProcessSysex()
{
    const unsigned char *m = sysex->GetBuffer();
    const int n = sysex->GetLength();
    if (!m || n < 1)
        return;
    MachineControlTarget *target = MIDIMachineControl::Target();
    const int id = target ? target->MidiID() : 127;
    // Reads 0 past the end, so the debug line can be printed before the length is checked.
    auto at = [&](int i) { return i < n ? m[i] : 0; };
    Printf(MORVA_syncDebugFlag,
           "***MIDIReceiver: ID = %02x (RealTime = %02x), DeviceID = %02x (Pref = %02x, Broadcast = %02x), SubID = "
           "%02x (MMC = %02x)\n",
           at(1), kUniversalRealTime, at(2), id, kAllCall, at(3), kSubMMC);
    if (!MMCEnabled() || n < 4 || m[1] != kUniversalRealTime)
        return;
    const int device = m[2];
    // Device 0 is refused even if it equals the configured ID. Otherwise the message must name
    // this ID or all devices.
    if (device == 0 || (device != id && device != kAllCall))
        return;
    // The stored bytes end the message when its F7 did not fit.
    if (m[3] == kSubMMC)
        SplitMachineControl(m, n);
    else if (m[3] == kSubMSC)
        SplitShowControl(m, n);
}

void MIDIReceiver::SplitMachineControl(const unsigned char *m, int n)
{
    // Commands start after F0, 7F, the device and the sub-ID. One message may hold several, and
    // each is queued separately.
    int i = 4;
    for (int commands = 0; commands < kMaxCommands; ++commands) {
        for (int zeros = 0; i < n && m[i] == 0 && zeros < kMaxCommands; ++zeros)
            ++i;
        if (i >= n || m[i] == kSysexEnd)
            return;
        const unsigned char command = m[i++];
        // Codes 78 to 7F end the whole message, including commands that would follow; those queued
        // before it still run.
        if ((command & 0x78) == 0x78) {
            Printf("Ignore MMC handshaking: %x\n", command);
            return;
        }
        // Bit 6 tells whether a count and data follow. 02 is queued alone with length 0, while 44
        // 06 takes the next six bytes as its data. Without this test, data bytes would be read as
        // commands.
        if (!(command & 0x40)) {
            QueueCommand(command, 0, nullptr, false);
            continue;
        }
        if (i >= n || m[i] == kSysexEnd) {
            Printf("End of MMC %x with no additional data bytes\n", command);
            return;
        }
        const int count = m[i++];
        auto *packet = new MIDIMachineControlPacket((unsigned short)count);
        for (int k = 0; k < count; ++k) {
            // A command cut short is dropped whole, so the task does not get fewer bytes than the
            // count announces.
            if (i >= n || m[i] == kSysexEnd) {
                Printf("End of MMC %x after %d of %d bytes\n", command, k, count);
                delete packet;
                return;
            }
            packet->PutByte(m[i++]);
        }
        QueueCommand(command, count, packet, false);
    }
}

void MIDIReceiver::SplitShowControl(const unsigned char *m, int n)
{
    int i = 4;
    // Everything before the first sound-format byte is skipped; a message without one queues
    // nothing.
    while (i < n && m[i] != kMSCSoundFormat) {
        if (m[i] == kSysexEnd)
            return;
        ++i;
    }
    if (i >= n)
        return;
    ++i;
    auto *packet = new MIDIMachineControlPacket(kMSCPacket);
    int length = 0;
    for (; i < n && packet->Length() < kMSCPacket; ++i) {
        // The F7 is stored before the loop ends but is not counted in length. It gives a reader of
        // the cue list a byte with bit 7 set to stop at.
        packet->PutByte(m[i]);
        if (m[i] == kSysexEnd)
            break;
        ++length;
    }
    QueueCommand(kMSCSoundFormat, length, packet, true);
}

void MIDIReceiver::EnableMMC(int on)
{
    // Any nonzero value becomes 1, so turning on what is already on logs nothing.
    const int32_t want = on != 0;
    const int32_t was = mmcEnabled.exchange(want);
    if (was != want)
        Printf(want ? "Starting MMC\n" : "Disabling MMC\n");
}

// ---- MIDI time code ---------------------------------------------------------------

void MIDIReceiver::HandleMTCInMessage(unsigned char byte)
{
    // The old stamp moves over before the new one is taken. This happens for each quarter-frame
    // piece, so the two stamps are one piece apart, not one complete time.
    previousSysTimestamp.store(sysTimestamp.load());
    sysTimestamp.store(RTXSystem::Time());
    const int piece = (byte >> 4) & 7;
    if (piece == 0) {
        unsigned char waiting = 2;
        // The exchange succeeds only from state 2, so a state set from outside in the meantime is
        // not overwritten.
        if (triggerState.compare_exchange_strong(waiting, 3) && theSynchronizer)
            theSynchronizer->SetMIDIFRMtoDisabled();
        frame[0] = byte;
        // Time code running backwards sends pieces 7 down to 0, so piece 0 completes a time if
        // seven pieces came before it. Otherwise it starts a forward run: pieces 0 to 6 bring
        // bytesValid to 7 and piece 7 completes it.
        if (bytesValid == 7 && runDirection < 0) {
            ProcessMTCInFrame();
            bytesValid = 0, runDirection = 0;
        } else {
            bytesValid = 1, runDirection = 1;
        }
    } else if (piece == 7) {
        frame[7] = byte;
        if (bytesValid == 7 && runDirection > 0) {
            ProcessMTCInFrame();
            bytesValid = 0, runDirection = 0;
        } else {
            bytesValid = 1, runDirection = -1;
        }
    } else if (bytesValid > 0) {
        // The piece must be the neighbour of the last one in the run's direction. If piece 3
        // follows piece 1, the run is void and pieces are ignored until a 0 or 7 starts a new one.
        if (piece - messageType == runDirection) {
            frame[piece] = byte;
            ++bytesValid;
        } else {
            bytesValid = 0, runDirection = 0;
        }
    }
    messageTypePrevious = messageType;
    messageType = (unsigned char)piece;
}

bool MIDIReceiver::Consecutive(long seconds, int frames) const
{
    const int rate = expectedRate.load();
    // Eight quarter-frame pieces span two frames, so complete times normally lie two frames apart,
    // in either direction. A repeated time passes too.
    if (seconds == lastSeconds)
        return std::abs(frames - lastFrames) <= 2;
    if (seconds == lastSeconds + 1)
        return AllowedPair(rate, lastFrames, frames);
    // Backwards the new time is the earlier one, so the arguments swap: at rate 0, going from
    // frame 0 back to frame 22 looks up the pair 22, 0.
    if (seconds == lastSeconds - 1)
        return AllowedPair(rate, frames, lastFrames);
    return false;
}

void MIDIReceiver::ProcessMTCInFrame()
{
    Time t;
    // The first piece of each pair gives the low four bits and the second the high ones: 0D and 11
    // make frame 29. The rate bits in piece 7 are masked off, as the rate comes from SetMTCInRate.
    t.f = (unsigned char)(((frame[1] & 1) << 4) | (frame[0] & 0xF));
    t.s = (unsigned char)(((frame[3] & 3) << 4) | (frame[2] & 0xF));
    t.m = (unsigned char)(((frame[5] & 3) << 4) | (frame[4] & 0xF));
    t.h = (unsigned char)(((frame[7] & 1) << 4) | (frame[6] & 0xF));
    SetTime(&current, t);
    if (t.h > 23 || t.m > 59 || t.s > 59 || t.f > 29) {
        Printf("MIDIReceiver: The MTC time is out of valid range!\n");
        CountNonConsecutive();
        return;
    }
    // The trigger: armed waits for the next piece 0, which makes the next
    // complete time the latched one.
    unsigned char armed = 1;
    if (triggerState.compare_exchange_strong(armed, 2)) {
        if (theSynchronizer)
            theSynchronizer->SetMIDIFRMtoByteTriggered();
    } else {
        unsigned char latching = 3;
        if (triggerState.compare_exchange_strong(latching, 0)) {
            SetTime(&latched, t);
            triggerHit.store(1);
        }
    }
    const long seconds = t.h * 3600L + t.m * 60L + t.s;
    // One byte per field, with hours on top, makes later times larger numbers. Only the sign of a
    // difference is meaningful: from 00:00:00:28 to 00:00:01:00 it is 228, not 2.
    const uint32_t mark = uint32_t(t.h) << 24 | uint32_t(t.m) << 16 | uint32_t(t.s) << 8 | t.f;
    if (judgementReset.exchange(false))
        haveLast = haveSign = false;
    if (!haveLast) {
        // The first time after start or a reset is judged against nothing.
        haveLast = true;
        lastSeconds = seconds, lastFrames = t.f, lastMark = mark;
        direction.store(0);
        CountConsecutive();
        return;
    }
    const bool consecutive = Consecutive(seconds, t.f);
    if (!consecutive)
        CountNonConsecutive();
    // A jump counts as no motion, so IsMTCInPlaying is false until the next time in order.
    const int32_t motion = consecutive ? int32_t(mark) - int32_t(lastMark) : 0;
    direction.store(motion);
    // A change of direction, or between moving and standing, is an error as well. After a jump
    // this can lower the count a second time for the same time.
    if (haveSign && Sign(motion) != lastSign)
        CountNonConsecutive();
    lastSign = Sign(motion);
    haveSign = true;
    lastSeconds = seconds, lastFrames = t.f, lastMark = mark;
    CountConsecutive();
}

void MIDIReceiver::SetTime(Time *to, const Time &from)
{
    CheckedLock g(mtcIn);
    *to = from;
}

void MIDIReceiver::CountConsecutive()
{
    int32_t n = consecutiveFrames.load();
    // Retries if another thread changed the count, and gives up once it is negative, so a good
    // time cannot hide an error.
    while (n >= 0 && !consecutiveFrames.compare_exchange_weak(n, n + 1)) {
    }
}

void MIDIReceiver::CountNonConsecutive()
{
    int32_t n = consecutiveFrames.load();
    while (!consecutiveFrames.compare_exchange_weak(n, n >= 0 ? -1 : n - 1)) {
    }
}

// ---- the installed functions ----------------------------------------------------------

void MIDIReceiver::GetMTCInTime(SMPTE *time)
{
    if (!time)
        return;
    // The caller's SMPTE supplies the rate, which must be set before the call; the rest is
    // replaced.
    CheckedLock g(mtcIn);
    *time = SMPTE(current.h, current.m, current.s, current.f, 0, time->GetRate());
}

void MIDIReceiver::GetLatchedMTCInTime(SMPTE *time)
{
    if (!time)
        return;
    CheckedLock g(mtcIn);
    *time = SMPTE(latched.h, latched.m, latched.s, latched.f, 0, time->GetRate());
}

bool MIDIReceiver::IsMTCInForward() { return direction.load() > 0; }
bool MIDIReceiver::IsMTCInPlaying() { return direction.load() != 0; }
void MIDIReceiver::SetMTCTriggerState(unsigned char state) { triggerState.store(state); }
void MIDIReceiver::SetMTCTriggerHit(unsigned char hit) { triggerHit.store(hit); }
unsigned char MIDIReceiver::GetMTCTriggerHit() { return triggerHit.load(); }
int64_t MIDIReceiver::GetMTCInSysTimeStamp() { return sysTimestamp.load(); }
int64_t MIDIReceiver::GetMTCInPreviousSysTimeStamp() { return previousSysTimestamp.load(); }
void MIDIReceiver::SetMTCInRate(int rate) { expectedRate.store(rate); }

void MIDIReceiver::ResetConsecutiveFramesCount()
{
    // Clearing the count alone would let the next time be judged against one from before the
    // reset, so the flag goes with it.
    consecutiveFrames.store(0);
    judgementReset.store(true);
}

int MIDIReceiver::ConsecutiveFramesCount() { return consecutiveFrames.load(); }
bool MIDIReceiver::ConsecutiveFrameErrors() { return consecutiveFrames.load() < 0; }
unsigned char MIDIReceiver::MTCTriggerState() { return triggerState.load(); }
int MIDIReceiver::MTCInDirection() { return direction.load(); }

void MIDIReceiver::TakeFrame(const SMPTE &time, int dir, int64_t sysTime)
{
    // Takes a whole time from the caller without the range check, the trigger steps or the
    // comparison with the last time. An error count that is already negative stays as it is.
    SetTime(&current, Time{time.GetHours(), time.GetMinutes(), time.GetSeconds(), time.GetFrames()});
    direction.store(dir);
    previousSysTimestamp.store(sysTimestamp.load());
    sysTimestamp.store(sysTime);
    CountConsecutive();
}

void MIDIReceiver::LatchTime()
{
    // Latches at once, without the trigger states, and leaves triggerHit unchanged.
    CheckedLock g(mtcIn);
    latched = current;
}
