// The MIDI time code functions that the interface chip driver calls on the
// sync card's interrupt thread: the receiver's thirteen (time code input) and
// the transmitter's six (time code output). The synchroniser passes them on
// unchanged from the MIDI tasks to the chip.
#pragma once

#include <cstdint>

class SMPTE;

struct MTCReceiverFunctions {
    void (*getTime)(SMPTE *) = nullptr;
    void (*getLatchedTime)(SMPTE *) = nullptr;
    bool (*isForward)() = nullptr;
    bool (*isPlaying)() = nullptr;
    void (*setTriggerState)(unsigned char) = nullptr;
    void (*setTriggerHit)(unsigned char) = nullptr;
    unsigned char (*getTriggerHit)() = nullptr;
    int64_t (*sysTimeStamp)() = nullptr;
    int64_t (*previousSysTimeStamp)() = nullptr;
    void (*setRate)(int) = nullptr;
    void (*resetConsecutiveFrames)() = nullptr;
    int (*consecutiveFrames)() = nullptr;
    bool (*consecutiveFrameErrors)() = nullptr;
};

struct MTCTransmitterFunctions {
    void (*setStep)(int) = nullptr;
    void (*setForward)() = nullptr;
    void (*setReverse)() = nullptr;
    void (*setRate)(unsigned char) = nullptr;
    int (*setTime)(unsigned char, unsigned char, unsigned char, unsigned char, unsigned short) = nullptr;
    int (*sendQframe)() = nullptr;
};
