// The 9-pin decoder of the receiver task: the frame assembler of the line
// together with the decoding of every received command and the replies.
// For each frame whose sum matched it answers with data (sense requests and
// the device type), acknowledges and applies at once (status-bit presets),
// acknowledges and hands the command to the transport task (transport,
// extended and some system commands, and the presets that call the
// controller), or refuses it with NAK 0x01. Every answer goes out before the
// next byte is read; nothing here waits for the controller.
//
// The transport list holds the records decoded but not yet posted to the
// transport task's queue (only while that queue is full). The receiver and
// the transport task both use it, under the list's own mutex.
#pragma once

#include <cstdint>
#include <deque>

#include "remote/sony/DataPacket.h"
#include "rtx/ThreadSafety.h"

class SonyPacket;
class SonyTransceiver;

class NinePinSlavePacket : public DataPacket {
public:
    // Records kept while the transport queue is full; a flood beyond this
    // is refused rather than grown without bound.
    static constexpr size_t kMaxTransportList = 8192;

    explicit NinePinSlavePacket(SonyTransceiver *owner);
    ~NinePinSlavePacket() override;

    void Process() override;
    void ChecksumError() override;

    // ---- replies (the receiver task) ----
    int SendResponse(unsigned char *frame, int len);
    int SendAck();
    int SendNak(unsigned char error);
    int SendType();
    int SendTimecodeGen(unsigned char what);
    int SendSMPTEPos(unsigned char what);
    int SendSenseData(unsigned char cmd2, unsigned char data0);
    int SendStatus(unsigned char range);
    // The five-byte timecode field of a position (unbiased samples) at the
    // target's sync rate and sample rate.
    void SetSMPTETime(unsigned char *out, long long position) const;

    // ---- the hand-off to the transport task ----
    void AddToTransportList();
    // Posts the waiting records to the transport queue in order until it is
    // full; the rest wait. Flushes the list while the slave is disabled.
    void SendTransportList() EXCLUDES(listLock);
    void FlushTransportList() EXCLUDES(listLock);
    bool IsTransportListEmpty() const EXCLUDES(listLock);
    size_t TransportListSize() const EXCLUDES(listLock);
    void UpdateStatus();

    // The drifting offset of the current time reply, in hundredths of a
    // frame (tests read it).
    int DitherFactor() const { return ditherFactor; }

private:
    // NAK 0x01 and the frame logged with the group's unknown-command text.
    void Refuse(const char *text);
    void ProcessSystem();
    void ProcessTransport();
    void ProcessPreset();
    void ProcessSense();
    void ProcessExtended();
    void Queue();
    long long DriftedPosition(long long unbiased);

    SonyTransceiver *owner;
    mutable CheckedMutex listLock;
    std::deque<SonyPacket *> transportList GUARDED_BY(listLock);

    // The drifting offset (receiver task only).
    int ditherFactor = -300;
    bool ditherRising = true;
    long long ditherChangeTime = 0;
};
