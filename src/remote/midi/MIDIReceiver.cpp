#include "remote/midi/MIDIReceiver.h"

MIDIReceiver *theMIDIReceiver = nullptr;

MIDIReceiver::MIDIReceiver(RTXCommPort *port)
    : RTXTask("MIR:MIDIReceiver", 90, 20, 1024), port(port)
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
    std::lock_guard<std::mutex> g(protect);
    *time = WithoutSubframes(inTime);
}

void MIDIReceiver::GetLatchedMTCInTime(SMPTE *time)
{
    if (!time)
        return;
    std::lock_guard<std::mutex> g(protect);
    *time = WithoutSubframes(latchedTime);
}

bool MIDIReceiver::IsMTCInForward()
{
    std::lock_guard<std::mutex> g(protect);
    return direction > 0;
}

bool MIDIReceiver::IsMTCInPlaying()
{
    std::lock_guard<std::mutex> g(protect);
    return direction != 0;
}

void MIDIReceiver::SetMTCTriggerState(unsigned char state)
{
    std::lock_guard<std::mutex> g(protect);
    triggerState = state;
}

void MIDIReceiver::SetMTCTriggerHit(unsigned char hit)
{
    std::lock_guard<std::mutex> g(protect);
    triggerHit = hit;
}

unsigned char MIDIReceiver::GetMTCTriggerHit()
{
    std::lock_guard<std::mutex> g(protect);
    return triggerHit;
}

int64_t MIDIReceiver::GetMTCInSysTimeStamp()
{
    std::lock_guard<std::mutex> g(protect);
    return stamp;
}

int64_t MIDIReceiver::GetMTCInPreviousSysTimeStamp()
{
    std::lock_guard<std::mutex> g(protect);
    return previousStamp;
}

void MIDIReceiver::SetMTCInRate(int rate)
{
    std::lock_guard<std::mutex> g(protect);
    inRate = rate;
}

void MIDIReceiver::ResetConsecutiveFramesCount()
{
    std::lock_guard<std::mutex> g(protect);
    consecutiveFrames = 0;
}

int MIDIReceiver::ConsecutiveFramesCount()
{
    std::lock_guard<std::mutex> g(protect);
    return consecutiveFrames;
}

bool MIDIReceiver::ConsecutiveFrameErrors()
{
    std::lock_guard<std::mutex> g(protect);
    return consecutiveFrames < 0;
}

void MIDIReceiver::TakeFrame(const SMPTE &time, int dir, int64_t sysTime)
{
    std::lock_guard<std::mutex> g(protect);
    inTime = time;
    direction = dir;
    previousStamp = stamp;
    stamp = sysTime;
    if (consecutiveFrames >= 0)
        ++consecutiveFrames;
}

void MIDIReceiver::LatchTime()
{
    std::lock_guard<std::mutex> g(protect);
    latchedTime = inTime;
}
