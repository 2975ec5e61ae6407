#include "remote/rembus/RemoteBusTransmitter.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/Thread.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "remote/rembus/RemoteBusWatchdogTimer.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSimpleCommPort.h"
#include "rtx/RTXSystem.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"

// The devices polled in turn: the front panel (8-byte reply) and the remote
// unit (27 bytes, the longer model's). Shared by every transmitter and never
// written.
const RemoteBusTransmitter::PollRecord RemoteBusTransmitter::M_Morva2PollTable[kPollCount] = {{0xC0, 8}, {0x90, 27}};

namespace {
// A count that only the sending thread raises: other threads read it, so it
// stays an atomic, but a frame's few hundred bytes need no locked add each.
void Count(std::atomic<long> &counter)
{
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
}  // namespace

RemoteBusTransmitter::RemoteBusTransmitter(RTXSimpleCommPort *p)
    : RTXTask("RBX:RemoteBusTransmitter", 90, 20, 1024), port(p),
      watchdog(std::make_unique<RemoteBusWatchdogTimer>(this))
{
    if (MORVA_rbusWatchdogFlag) {
        RTXTimer::Schedule(watchdog.get());
        watchdogScheduled = true;
    }
    Reset();
}

// The watchdog leaves the timer table in its own destructor, before any of
// this transmitter goes; the task's loop ends first (asked to stop and
// woken, also from a pause).
RemoteBusTransmitter::~RemoteBusTransmitter()
{
    StopFlag(1);
    if (ID() != -1) {
        platform::Interrupt(ID());
        Start();
    }
    for (int i = 0; i < 5000 && inMain.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    watchdog.reset();
}

void RemoteBusTransmitter::Reset()
{
    countdown = 0;
    pollIndex = 0;
    for (auto &c : connected)
        c.store(0, std::memory_order_relaxed);
}

void RemoteBusTransmitter::DeviceConnected(unsigned char address, bool on)
{
    connected[address].store(on ? 1 : 0, std::memory_order_relaxed);
}

bool RemoteBusTransmitter::IsDeviceConnected(unsigned char address) const
{
    return connected[address].load(std::memory_order_relaxed) != 0;
}

unsigned char RemoteBusTransmitter::NextPoll()
{
    if (countdown > 0) {
        --countdown;
        return 0;
    }
    pollIndex = (pollIndex + 1) % kPollCount;
    const PollRecord &r = M_Morva2PollTable[pollIndex];
    countdown = r.replyLength + kPollGap;
    Count(polls);
    return r.address;
}

void RemoteBusTransmitter::CheckSystemByte(unsigned char byte)
{
    const int command = byte & 0x0F;
    if ((byte & 0x80) && (command == 0 || command > 6))
        RTXDebug::Printf("BAD SYSTEM BYTE %02xH\n", byte);
}

long RemoteBusTransmitter::Write(const void *data, unsigned long count)
{
    Count(writes);
    if (!gathering)
        return PortWrite(data, count);
    const auto *bytes = static_cast<const unsigned char *>(data);
    gathered.insert(gathered.end(), bytes, bytes + count);
    return long(count);
}

int RemoteBusTransmitter::Flush()
{
    if (gathered.empty())
        return 0;
    const long size = long(gathered.size());
    const long written = PortWrite(gathered.data(), gathered.size());
    gathered.clear();
    return written == size ? 0 : 1;
}

long RemoteBusTransmitter::PortWrite(const void *data, unsigned long count)
{
    if (!port)
        return long(count);
    Count(portWrites);
    // A start time of 0 means "no write", so a write that begins at time 0
    // of a virtual clock is stamped 1 us later.
    // The watchdog runs for this write's length only. It is armed before
    // the start is stamped, so its count-down never begins after the write
    // does (a look that comes early finds the write short of the limit and
    // looks again when it runs out).
    if (watchdogScheduled)
        watchdog->Start(kWatchdogTicks);
    const long long now = RTXSystem::Time();
    writeStart.store(now != 0 ? now : 1, std::memory_order_release);
    const long written = port->Write(data, count);
    writeStart.store(0, std::memory_order_release);
    if (watchdogScheduled)
        watchdog->Stop();
    return written;
}

int RemoteBusTransmitter::SendByte(unsigned char byte)
{
    if (unsigned char poll = NextPoll())
        if (Write(&poll, 1) != 1)
            return 1;
    CheckSystemByte(byte);
    return Write(&byte, 1) == 1 ? 0 : 1;
}

int RemoteBusTransmitter::SendData(const void *data, unsigned int count)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    int result = 0;
    bufferLength = 0;
    for (unsigned int i = 0; i < count; ++i) {
        // A block larger than the buffer goes out in more than one write
        // rather than past the buffer's end; every block the display set
        // sends fits in one.
        if (bufferLength > kBufferSize - 2) {
            if (Write(buffer, unsigned(bufferLength)) != bufferLength)
                return 1;
            bufferLength = 0;
        }
        if (unsigned char poll = NextPoll())
            buffer[bufferLength++] = poll;
        CheckSystemByte(bytes[i]);
        buffer[bufferLength++] = bytes[i];
    }
    if (bufferLength > 0 && Write(buffer, unsigned(bufferLength)) != bufferLength)
        result = 1;
    bufferLength = 0;
    return result;
}

void RemoteBusTransmitter::Resume()
{
    pendingRate.store(0, std::memory_order_release);
    Start();
}

int RemoteBusTransmitter::WatchdogTick()
{
    checks.fetch_add(1, std::memory_order_relaxed);
    const long long began = WriteStart();
    if (began == 0)
        return 0;
    const long long open = RTXSystem::Time() - began;
    if (open <= kWatchdogLimitUs)
        // The next look falls on the first tick past the limit.
        return int((kWatchdogLimitUs - open) / RTXTask::kTickMicros) + 1;
    resets.fetch_add(1, std::memory_order_relaxed);
    RTXTimer::ResetRemoteBus();
    return 0;
}

void RemoteBusTransmitter::Pause(long long us)
{
    if (us <= 0 || StopFlag())
        return;
    // The pause counts from the moment the line has taken the frame (all
    // but the UART's last bytes), as after a write that held the task.
    const long long from = RTXClock::Now() + (port ? port->LineBusyUs() : 0);
    const long long end = from + us;
    const long long least = from + std::min(us, kLeastPauseUs);
    while (!StopFlag()) {
        // The display set is looked up anew each time, as the frame does.
        const Display *display = theDisplay;
        const unsigned long seen = LCD::Changes();
        // With no LCD write since the frame's text was read the text is the
        // same: it is built and compared only after one.
        const bool newText = display && seen != frameChanges && display->FrameText() != frameText;
        const long long now = RTXClock::Now();
        if (newText && now >= least) {
            Count(shortPauses);
            return;
        }
        // A new text lets the least part run out; otherwise the task sleeps
        // to the end unless an LCD write wakes it.
        const long long until = newText ? least : end;
        if (now >= until)
            return;
        Count(pauseSleeps);
        const int status =
            newText ? RTXClock::Sleep(until - now)
                    : RTXClock::Sleep(until - now, [this, seen] { return StopFlag() != 0 || LCD::Changes() != seen; });
        if (status == B_INTERRUPTED)
            return;
    }
}

void RemoteBusTransmitter::Main()
{
    inMain = true;
    struct Leave {
        std::atomic<bool> &flag;
        ~Leave() { flag = false; }
    } leave{inMain};
    // Without a bus the task parks for good: no port, or a port that got
    // no device (a unit with one bus). Such a port never gains one, and a
    // frame sent into it would reach nobody.
    while ((!port || !port->HasDevice()) && !StopFlag()) {
        Stop();
        Sleep(291);
    }
    // A simulated line's wait joins the pause (see the top of this file).
    if (port)
        port->DeferLineWait(true);
    while (!StopFlag()) {
        Display *display = theDisplay;
        // The text is read before the frame: a change made while the frame
        // goes out then ends the pause as well.
        frameChanges = LCD::Changes();
        frameText = display ? display->FrameText() : std::string();
        gathering = true;
        int result = display ? display->Send(this) : 0;
        gathering = false;
        if (Flush() != 0)
            result = 1;
        Count(frames);
        Pause(kFrameSleepUs);
        if (result != 0)
            RTXDebug::Printf("Send FP Data = %d\n", result);
        if (const int rate = MORVA_remoteBaudRate; rate != 0 && !StopFlag()) {
            // The receiver of this bus switches the port's rate and resumes
            // the task; nothing is sent meanwhile. The rate is kept here, so
            // the other bus's receiver clearing the request leaves this bus
            // still to be switched.
            RTXDebug::Printf("Pausing to change RemoteBUS baud rate...\n");
            pendingRate.store(rate, std::memory_order_release);
            Stop();
            Sleep(1);
            if (StopFlag())
                break;
            Reset();
            RTXDebug::Printf("Up and running at new baud rate.\n");
        }
    }
    if (port)
        port->DeferLineWait(false);
}
