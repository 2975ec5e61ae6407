// The remote-bus receiver task: one per bus. It reads the bus's return
// line, splits the bytes into reply packets by their header bytes (0xC0 the
// front panel, 0x90 the remote unit), hands each byte to its device's packet
// object, and tells the bus's transmitter which devices answer.
//
// A device skipped in the poll order (its header did not come before the
// next device's) is reset for detection; a read that times out (2 s of
// silence) while the transmitter's polls went unanswered resets every
// device and logs "Idle Remote Bus! (Is it dead?)" once per silence. When
// the transmitter paused for a baud-rate change, the silence is where this
// receiver switches its own port, rebuilds the packets and resumes its own
// transmitter, so each of two buses follows the request. The second bus's
// keys are locked out while the touchscreen lock preference is on (a
// pressed key then only shows the lock on the screen).
//
// Threads: Main, Feed and IdlePass run on the receiver's task (tests call
// them from one thread); the devices' counters are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "rtx/ErrorText.h"
#include "rtx/RTXTask.h"

class RTXSimpleCommPort;
class RemoteBusTransmitter;
class SlavePacket;
class WheelDecoder;

class RemoteBusReceiver : public RTXTask {
public:
    static constexpr int kReadBuffer = 2048;
    // Polls sent since the last byte read before a read time-out counts as
    // a silent bus: two rounds of both devices.
    static constexpr long kSilentPolls = 4;

    // `lockOut` 1: the touchscreen lock mode locks this bus's keys (the
    // second bus).
    RemoteBusReceiver(RTXSimpleCommPort *port, RemoteBusTransmitter *transmitter, int lockOut);
    ~RemoteBusReceiver() override;
    void Main() override;
    RTXSimpleCommPort *Port() const { return port; }
    RemoteBusTransmitter *Transmitter() const { return transmitter; }
    int LockOut() const { return lockOut; }

    // Rebuilds the packets (all devices reset for detection and reported
    // not connected) and re-sizes the display set's lights.
    void Reset();
    // One read's bytes: split and processed, then every device reported
    // to the transmitter.
    void Feed(const uint8_t *bytes, long count);
    // A read that timed out: every device reset for detection, the idle
    // line once per silence, and a pending baud-rate change applied.
    void IdlePass();

    int DeviceCount() const { return int(slaves.size()); }
    SlavePacket *Device(int index) const
    {
        return index >= 0 && index < DeviceCount() ? slaves[size_t(index)].get() : nullptr;
    }
    ErrorTimer *Errors() const { return errTimer.get(); }
    long IdlePasses() const { return idleCount; }
    // Reads that timed out, whether or not the bus was found silent.
    long TimeOuts() const { return timeOuts.load(std::memory_order_relaxed); }

private:
    void Received(uint8_t byte);
    void ReportConnected();

    RTXSimpleCommPort *port;
    std::unique_ptr<ErrorTimer> errTimer;
    std::unique_ptr<WheelDecoder> wheel;
    std::vector<std::unique_ptr<SlavePacket>> slaves;
    RemoteBusTransmitter *transmitter;
    const int lockOut;
    // The task's own.
    long idleCount = 0;
    int lastLockOut = 0;
    int current = 0;
    std::atomic<bool> inMain{false};
    std::atomic<long> timeOuts{0};
};
