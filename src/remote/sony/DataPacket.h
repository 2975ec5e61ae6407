// The 9-pin frame assembler: CMD-1 (group and data count), CMD-2, up to 15
// data bytes and an 8-bit sum. AddByte takes one good byte of the line at a
// time; a frame whose sum matches goes to Process, one whose sum fails to
// ChecksumError, and the assembler starts afresh after either (a failed
// frame is dropped whole, so no byte of the next frame is taken for its
// sum). Also the timecode field that many commands carry (four packed-BCD
// bytes, frames first, and an optional fifth of subframes in 80ths).
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/SMPTE.h"
#include "model/SampleNumber.h"
#include "remote/sony/FrameStamp.h"

class ErrorTimer;

class DataPacket : protected FrameStamp {
public:
    static constexpr int kBufferSize = 256;
    enum State { Idle = 0, Receiving = 1, AwaitingChecksum = 2 };

    DataPacket() = default;
    virtual ~DataPacket() = default;
    DataPacket(const DataPacket &) = delete;
    DataPacket &operator=(const DataPacket &) = delete;

    virtual void Process() = 0;
    virtual void ChecksumError() = 0;
    // Reads the timecode field that starts at data byte `pos` into tc at
    // the given sync timecode rate; bytes the frame does not carry read 0.
    virtual void GetSMPTETime(SMPTE &tc, int pos, int rate) const;

    void AddByte(unsigned char b, ErrorTimer *errors);
    void Reset();
    int GetState() const { return state; }
    // The frame's bytes as the debug log shows them ("label: 20 01 ..."),
    // logged only while the 9-pin debug switch is on.
    void Dump(const char *label) const;

    unsigned char Cmd1() const { return buffer[0]; }
    unsigned char Cmd2() const { return buffer[1]; }
    int DataCount() const { return buffer[0] & 0x0F; }
    // Data byte i (0 for one the frame does not carry).
    unsigned char Data(int i) const { return i >= 0 && i < DataCount() ? buffer[2 + i] : 0; }
    unsigned char *Buffer() { return buffer; }
    const unsigned char *Buffer() const { return buffer; }

    long long ReceiveTime() const { return receiveTime; }
    void ReceiveTime(long long t) { receiveTime = t; }
    unsigned long EngineCount() const { return engineCount; }
    void EngineCount(unsigned long c) { engineCount = uint32_t(c); }
    SampleNumber ReceivedSample() const { return receivedSample; }
    void ReceivedSample(SampleNumber s) { receivedSample = s; }
    const FrameStamp &Stamp() const { return *this; }

protected:
    uint8_t runningSum = 0;
    int32_t expected = 0;
    int32_t state = Idle;
    int writePos = 0;
    unsigned char buffer[kBufferSize] = {};
};

namespace ninepin {
// Writes the five-byte timecode field of a position (unbiased samples) at a
// sync rate and sample rate: frames (0x40 set at the drop-frame rates 3 and
// 4), seconds, minutes, hours in packed BCD, then subframes in 80ths.
void SetSMPTETime(unsigned char *out, long long position, int rate, unsigned long sampleRate);
// The 9-pin debug switch: on exactly while the slave is enabled.
extern std::atomic<int> NINEPIN_debugFlag;
}  // namespace ninepin
