#include "remote/midi/MIDIReceiver.h"

MIDIReceiver *theMIDIReceiver = nullptr;

MIDIReceiver::MIDIReceiver(RTXCommPort *port) : RTXTask("MIR:MIDIReceiver", 90, 20, 1024), port(port)
{
    theMIDIReceiver = this;
}

MIDIReceiver::~MIDIReceiver()
{
    if (theMIDIReceiver == this)
        theMIDIReceiver = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void MIDIReceiver::Main()
{
    while (!StopFlag())
        Sleep(291);
}

namespace {
SMPTE WithoutSubframes(const SMPTE &t)
{
    return SMPTE(t.GetHours(), t.GetMinutes(), t.GetSeconds(), t.GetFrames(), 0, t.GetRate());
}
}  // namespace

void MIDIReceiver::GetMTCInTime(SMPTE *time)
{
    if (!time)
        return;
    CheckedLock g(protect);
    *time = WithoutSubframes(inTime);
}

void MIDIReceiver::GetLatchedMTCInTime(SMPTE *time)
{
    if (!time)
        return;
    CheckedLock g(protect);
    *time = WithoutSubframes(latchedTime);
}

bool MIDIReceiver::IsMTCInForward()
{
    CheckedLock g(protect);
    return direction > 0;
}

bool MIDIReceiver::IsMTCInPlaying()
{
    CheckedLock g(protect);
    return direction != 0;
}

void MIDIReceiver::SetMTCTriggerState(unsigned char state)
{
    CheckedLock g(protect);
    triggerState = state;
}

void MIDIReceiver::SetMTCTriggerHit(unsigned char hit)
{
    CheckedLock g(protect);
    triggerHit = hit;
}

unsigned char MIDIReceiver::GetMTCTriggerHit()
{
    CheckedLock g(protect);
    return triggerHit;
}

int64_t MIDIReceiver::GetMTCInSysTimeStamp()
{
    CheckedLock g(protect);
    return stamp;
}

int64_t MIDIReceiver::GetMTCInPreviousSysTimeStamp()
{
    CheckedLock g(protect);
    return previousStamp;
}

void MIDIReceiver::SetMTCInRate(int rate)
{
    CheckedLock g(protect);
    inRate = rate;
}

void MIDIReceiver::ResetConsecutiveFramesCount()
{
    CheckedLock g(protect);
    consecutiveFrames = 0;
}

int MIDIReceiver::ConsecutiveFramesCount()
{
    CheckedLock g(protect);
    return consecutiveFrames;
}

bool MIDIReceiver::ConsecutiveFrameErrors()
{
    CheckedLock g(protect);
    return consecutiveFrames < 0;
}

void MIDIReceiver::TakeFrame(const SMPTE &time, int dir, int64_t sysTime)
{
    CheckedLock g(protect);
    inTime = time;
    direction = dir;
    previousStamp = stamp;
    stamp = sysTime;
    if (consecutiveFrames >= 0)
        ++consecutiveFrames;
}

void MIDIReceiver::LatchTime()
{
    CheckedLock g(protect);
    latchedTime = inTime;
}
