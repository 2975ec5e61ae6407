// The remote-bus transmitter task: one per remote bus. It sends the display
// set (lights, LCD text, meters) as one frame, pauses 36 ms and repeats, and
// interleaves the poll bytes that ask the front panel (0xC0) and the remote
// unit (0x90) for their replies. A bus whose port has no device (a unit
// with one bus) parks its task for good: nothing would hear its frames.
//
// The pause is one sleep of 36 ms after the whole frame. It ends early,
// once at least a third of it has passed, when the LCD text differs from
// the text the frame carried: a new page reaches the panel within the next
// frame rather than after the whole pause. A text that changes all the time
// (a running counter) so at most shortens the pause to a third; the line
// never carries more than it can. While it waits the task sleeps until the
// pause's end or until an LCD write or a soloed slave's new page (which the
// link stores) wakes it (LCD::Changes, RTXClock::Recheck), so an idle bus
// wakes the task once per frame.
//
// The host-to-device stream: every byte with bit 7 set is a poll byte (an
// address alone) or a system byte (address | command 1 to 6); every other
// byte is a 7-bit data byte of the last system byte. After a poll at least
// the polled device's reply length + 5 bytes go out before the next poll
// (13 after the front panel's, 32 after the remote unit's), so the replies
// never collide; after Reset the first poll goes to the remote unit.
//
// Writes: SendByte writes the poll byte (when one is due) and the byte with
// one write each; SendData builds a whole block with its polls in a 512-byte
// buffer and writes it at once. Every write records when it began, and the
// bus's own watchdog timer (scheduled only when MORVA_rbusWatchdogFlag is
// set) resets the bus hardware through the tick device when a write has
// been open for more than 66.6 ms. The timer is a one-shot armed for the
// limit (20 ticks) when a write begins and stopped when it ends, so a bus
// whose writes all end in time never wakes the timer thread; a write it
// finds open but not yet over the limit (the write began part-way through
// a tick) brings its next look forward to the tick the limit runs out, so
// a hung write is still found within a tick of the limit.
// Each transmitter owns its write-start time and its timer, so a hang on
// one bus is never hidden by writes on the other, and the timer leaves the
// timer table before it is freed.
//
// A frame sent by the task's own loop is gathered and handed to the port in
// one write: the byte stream, its polls and the write count stay as they
// are, but the task, the device at the other end and the bus's receiver
// (which reads the device's replies) each wake once per frame rather than
// once per byte or block. A port that keeps a simulated line's pace leaves
// the line's wait to the pause (RTXSimpleCommPort::DeferLineWait): the
// pause begins once all but the UART's last 16 bytes have left the line,
// as it would after a write that held its writer that long, and the task
// sleeps once for both. A direct SendByte or SendData (outside the loop)
// writes at once as before.
//
// Threads: the send operations run on the transmitter's task (tests call
// them from one thread); the connected table is written by the receiver of
// the same bus and read by the light writer; the write-start time is read by
// the timer task. Those two are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtx/RTXTask.h"

class RTXSimpleCommPort;
class RemoteBusWatchdogTimer;

class RemoteBusTransmitter : public RTXTask {
public:
    struct PollRecord {
        unsigned char address;
        int32_t replyLength;
    };
    static constexpr int kPollCount = 2;
    static const PollRecord M_Morva2PollTable[kPollCount];
    // Bytes after a poll beyond the reply's length.
    static constexpr int kPollGap = 5;
    static constexpr int kBufferSize = 512;
    // The pause after each frame, and the least of it a new LCD text lets
    // run before the next frame.
    static constexpr long long kFrameSleepUs = 36'000;
    static constexpr long long kLeastPauseUs = kFrameSleepUs / 3;
    static constexpr long long kWatchdogLimitUs = 66'600;
    // The watchdog's period: the ticks of its limit, rounded up.
    static constexpr int kWatchdogTicks = int((kWatchdogLimitUs + RTXTask::kTickMicros - 1) / RTXTask::kTickMicros);

    explicit RemoteBusTransmitter(RTXSimpleCommPort *port);
    ~RemoteBusTransmitter() override;
    void Main() override;
    RTXSimpleCommPort *Port() const { return port; }

    // Countdown 0, poll index 0 (the next poll is the remote unit's), and
    // no device connected.
    void Reset();
    // One byte with poll interleaving: 0, or 1 when a write did not take
    // its byte. A byte with bit 7 set whose command nibble is 0 or above 6
    // is logged ("BAD SYSTEM BYTE %02xH") and sent all the same.
    int SendByte(unsigned char byte);
    // `count` bytes with their polls in one write: 0, or 1 when the write
    // took fewer bytes than the block held.
    int SendData(const void *data, unsigned int count);

    // The connected table: one flag per address value.
    void DeviceConnected(unsigned char address, bool connected);
    bool IsDeviceConnected(unsigned char address) const;

    // When the write in progress began (RTXSystem::Time), 0 while none is.
    long long WriteStart() const { return writeStart.load(std::memory_order_acquire); }
    // Writes made, frames sent, and bus resets this bus's watchdog asked for.
    long Writes() const { return writes.load(std::memory_order_relaxed); }
    // Writes handed to the port (a frame of the task's own loop is one).
    long PortWrites() const { return portWrites.load(std::memory_order_relaxed); }
    long Frames() const { return frames.load(std::memory_order_relaxed); }
    // Poll bytes sent: the receiver calls its bus silent only once polls
    // went out unanswered, never for a pause of the host.
    long Polls() const { return polls.load(std::memory_order_relaxed); }
    long WatchdogResets() const { return resets.load(std::memory_order_relaxed); }
    // The watchdog's looks at the write in progress.
    long WatchdogChecks() const { return checks.load(std::memory_order_relaxed); }
    // Pauses cut short by a changed LCD text.
    long ShortPauses() const { return shortPauses.load(std::memory_order_relaxed); }
    // Sleeps begun in the pauses.
    long PauseSleeps() const { return pauseSleeps.load(std::memory_order_relaxed); }
    // The baud rate this transmitter paused for (0 while running): the
    // receiver of the same bus switches the port to it and calls Resume.
    int PendingBaudRate() const { return pendingRate.load(std::memory_order_acquire); }
    void Resume();

    // The bus's watchdog timer (made with the transmitter; runs only when
    // scheduled).
    RemoteBusWatchdogTimer *Watchdog() const { return watchdog.get(); }
    bool WatchdogScheduled() const { return watchdogScheduled; }
    // The watchdog's check, run on the timer task: resets the bus for a
    // write open past the limit. The ticks until an open write reaches the
    // limit, or 0 when no further look is needed (no write open, or the
    // bus was reset).
    int WatchdogTick();

private:
    // The poll byte due before the next byte, or 0 when none is.
    unsigned char NextPoll();
    static void CheckSystemByte(unsigned char byte);
    // The pause after a frame (see the top of this file): `us` once the
    // line has taken the frame.
    void Pause(long long us);
    // One write: while a frame is gathered, the bytes join it (all taken);
    // otherwise one port write bracketed by the write-start time. Bytes
    // taken.
    long Write(const void *data, unsigned long count);
    long PortWrite(const void *data, unsigned long count);
    // Writes out what is gathered: 0, or 1 when the port took less.
    int Flush();

    RTXSimpleCommPort *port;
    int countdown = 0;  // the task's own
    int pollIndex = 0;  // the task's own
    unsigned char buffer[kBufferSize] = {};
    int bufferLength = 0;
    std::atomic<unsigned char> connected[256] = {};
    std::atomic<long long> writeStart{0};
    // Counted by the sending thread alone (a plain add, no locked
    // read-modify-write per byte) and read from any thread.
    std::atomic<long> writes{0};
    std::atomic<long> portWrites{0};
    std::atomic<long> frames{0};
    std::atomic<long> polls{0};
    std::atomic<long> resets{0};
    std::atomic<long> checks{0};
    std::atomic<long> shortPauses{0};
    std::atomic<long> pauseSleeps{0};
    std::atomic<int> pendingRate{0};
    std::atomic<bool> inMain{false};
    std::unique_ptr<RemoteBusWatchdogTimer> watchdog;
    bool watchdogScheduled = false;
    bool gathering = false;               // the task's own
    std::vector<unsigned char> gathered;  // the task's own
    std::string frameText;                // the task's own: the text the frame carries
    unsigned long frameChanges = 0;       // the task's own: LCD::Changes() before frameText was read
};
