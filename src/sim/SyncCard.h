// The simulated sync processor card (model 1, "/dev/misc/morva/spc/1"), the
// TB7 ("/dev/misc/morva/tb7/1") and the MADI card ("/dev/misc/morva/madi/1")
// at register level.
//
// Model 1 holds its logic in an FPGA configured through two registers:
// writing 0 to register 319 drives PROG- low (the chip resets: INIT- and DONE
// low), reading 319 releases it (INIT- rises); register 319 reads INIT- in
// bit 0, DONE in bit 1 and the chip's ready line in bit 2. Configuration
// bytes go to register 288 (sent bit reversed); up to four leading 0xFF fill
// bytes are skipped, stream bytes 2 to 4 carry the length count in bits, and
// DONE rises once 16 bits plus the bytes received reach it. The chip is busy
// after each thing done to it (PROG- low, its release, a byte): ready reads
// low for kBusyReads reads of 319, then high, as the real chip's settle
// times end (nothing physical settles here, so the settle is short). Tests
// can make DONE rise early or INIT- drop at a given byte, or take the ready
// line away (the download then waits out each settle's full time). Register 311 reads the FPGA type. The TB7 needs no
// download. Every other register is a byte store with a write log; 304 (and the TB7's 4096 to 5119) is the dual-port
// memory.
//
// Interrupt records posted by a test come back from request 18 in order
// (the request blocks until one is posted); a test can make request 18 fail
// at once. Once paced (PaceQuarterFrames), the card also raises its own
// quarter-frame interrupts (source 0x40, the time in microseconds) while
// control register 289 (1 on the TB7) enables them (bit 0x40): four a frame at the timecode
// output's rate (bits 0x30: 24, 25, 29.97 or 30 frames a second), on the
// steady clock times the card clock's multiple, the first a quarter frame
// after the enable. The MADI card has 32-bit registers (15 the version word, 1911 the
// programming status), takes code by request 20 and gives data by 19.
//
// The serial port requests go to the card's UARTs (SyncCardUart): on model 1
// the UART registers, the per-port queues, flow and debug words (32 to 38,
// 48 to 50); on both models the block send and receive (51, 52), the TB7
// running its channels itself.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/CardDevice.h"

namespace sim {

class SyncCard : public CardDevice {
public:
    SyncCard(Kind kind, uint8_t fpgaType = 2);
    ~SyncCard() override;

    int32_t Control(uint32_t command, void *argument, size_t size) override;
    void StopRequests() override;

    // FPGA faults: DONE rises after this many stream bytes, INIT- drops at
    // this stream byte (-1: never).
    void EarlyDoneAt(int byte);
    void InitLowAt(int byte);
    // false: bit 2 of 319 never reads ready (a chip without the line).
    void ReportsReady(bool on);
    static constexpr int kBusyReads = 2;
    bool Configured() const;
    size_t StreamBytes() const;
    uint32_t LengthCount() const;

    // Interrupt records (6 words) returned by request 18 in order. Model 1
    // raises one (source bit 0x80, the runtime port in word 3) when its
    // handler has moved received bytes into a port's receive queue; one
    // such record per port waits at most. A
    // timecode frame (source bit 0x20) posted while control register 288
    // drives the frame line (bit 0x20) is a frame edge: every audio card
    // latches its sync time then (CardDevice::FramePulse).
    void PostInterrupt(const std::array<uint32_t, 6> &record);
    void FailInterruptWaits(bool on);
    int InterruptRequests() const;
    // Raises quarter-frame interrupts on the card's own clock, `multiple`
    // times real time; 0 (the default) raises none.
    void PaceQuarterFrames(double multiple);
    int64_t QuarterFramesRaised() const;

    uint32_t Register(uint32_t reg) const;
    void SetRegister(uint32_t reg, uint32_t value);
    std::vector<std::pair<uint32_t, uint32_t>> Writes() const;
    int DualPortClears() const;
    // MADI: the code loaded by request 20, and the data request 19 gives.
    std::vector<uint32_t> MADICode() const;
    void SetMADIData(std::vector<uint32_t> data);

private:
    int32_t WaitInterrupt(void *argument, size_t size);
    // A UART's received data (runtime port 4 to 7): a record, unless one
    // for the port still waits to be taken.
    void RaiseSerialReceive(uint32_t port);
    // The frame line's pulse to the other cards; called without the lock.
    void FrameEdge();
    // Under mutex: the microseconds (steady clock) until the next quarter
    // frame is due, -1 when none is paced, 0 when one is due now.
    int64_t QuarterFrameDueIn(int64_t now) const;
    // The control register that enables the quarter frames and sets their
    // rate, at the model's own address.
    uint32_t Control1() const;
    int64_t QuarterFramePeriod() const;
    int32_t ReadRegister(uint32_t *block);
    // `*wakeWaiter` set: the quarter-frame pacing changed, the interrupt
    // waiter must look again (raised once the lock is let go).
    int32_t WriteRegister(uint32_t *block, bool *wakeWaiter);
    void ConfigurationByte(uint8_t b);
    int32_t PortRequest(uint32_t command, uint32_t *block, size_t size);
    int32_t BlockRequest(uint32_t command, uint32_t *block, size_t size);
    void StartBufferedChannel(int channel);

    mutable std::mutex mutex;
    // Everything below is guarded by mutex.
    std::map<uint32_t, uint32_t> registers;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    uint8_t fpgaType;
    bool progLow = false, init = false, done = false, configured = false;
    int busyReads = 0;  // reads of 319 left before the chip reads ready
    bool reportsReady = true;
    int fills = 0;
    std::vector<uint8_t> stream;
    uint32_t lengthCount = 0;
    int earlyDoneAt = -1, initLowAt = -1;
    int dualPortClears = 0;
    std::deque<std::array<uint32_t, 6>> interrupts;
    bool failWaits = false;
    int interruptRequests = 0;
    double qframeMultiple = 0;
    int64_t nextQuarterFrame = 0;  // steady-clock microseconds; 0: not running
    int64_t quarterFramesRaised = 0;
    int selfWakes = 0;  // raises that only make a waiter look at the pacing again
    std::vector<uint32_t> madiCode, madiData;
    bool buffered[4] = {};
};

}  // namespace sim
