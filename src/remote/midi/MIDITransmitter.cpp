#include "remote/midi/MIDITransmitter.h"

#include "rtx/RTXCommPort.h"
#include "rtx/RTXDebug.h"

MIDITransmitter::MIDITransmitter(RTXCommPort *port) : RTXTask("MIT:MIDITransmitter", 90, 20, 1024), port(port) {}

MIDITransmitter::~MIDITransmitter() {}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void MIDITransmitter::Main()
{
    while (!StopFlag())
        Sleep(291);
}

void MIDITransmitter::SetMTCOutStep(int newStep)
{
    CheckedLock g(lock);
    step = newStep * (forward ? 1 : -1);
    piece = forward ? 0 : 7;
    sent = 0;
}

void MIDITransmitter::SetMTCOutFWD()
{
    CheckedLock g(lock);
    forward = 1;
}

void MIDITransmitter::SetMTCOutREV()
{
    CheckedLock g(lock);
    forward = 0;
}

void MIDITransmitter::SetMTCOutRate(unsigned char rate)
{
    CheckedLock g(lock);
    switch (rate) {
    case 0:
    case 6: fps = 24, drop = false; break;
    case 1: fps = 25, drop = false; break;
    case 3:
    case 4: fps = 30, drop = true; break;
    case 2:
    case 5: fps = 30, drop = false; break;
    default: break;
    }
}

int MIDITransmitter::SetMTCOutTime(unsigned char hours, unsigned char minutes, unsigned char seconds,
                                   unsigned char frames, unsigned short boundary)
{
    CheckedLock g(lock);
    if (hours > 23 || minutes > 59 || seconds > 59 || frames >= fps) {
        RTXDebug::Printf("MIDITransmitter::SetMTCOutTime   Error in setting MTC Out Time.\n");
        return 1;
    }
    Time t{hours, minutes, seconds, frames};
    if (boundary) {
        current = t;
        haveNext = false;
        piece = forward ? 0 : 7;
        sent = 0;
    } else {
        next = t;
        haveNext = true;
    }
    return 0;
}

unsigned char MIDITransmitter::QuarterFrameData(int p) const
{
    int rateBits = fps == 24 ? 0 : fps == 25 ? 1 : drop ? 2 : 3;
    int value = 0;
    switch (p) {
    case 0: value = current.f & 0xF; break;
    case 1: value = (current.f >> 4) & 0x1; break;
    case 2: value = current.s & 0xF; break;
    case 3: value = (current.s >> 4) & 0x3; break;
    case 4: value = current.m & 0xF; break;
    case 5: value = (current.m >> 4) & 0x3; break;
    case 6: value = current.h & 0xF; break;
    default: value = ((current.h >> 4) & 0x1) | (rateBits << 1); break;
    }
    return (unsigned char)((p << 4) | value);
}

int MIDITransmitter::SendQframe()
{
    unsigned char message[2];
    {
        CheckedLock g(lock);
        message[0] = 0xF1;
        message[1] = QuarterFrameData(piece);
        piece = (piece + (forward ? 1 : 7)) & 7;
        if (++sent == 8) {
            sent = 0;
            if (haveNext) {
                current = next;
                haveNext = false;
            }
        }
    }
    return port ? port->SendData(message, 2, 0) : -1;
}

int MIDITransmitter::FramesPerSecond() const
{
    CheckedLock g(lock);
    return fps;
}

bool MIDITransmitter::DropFrame() const
{
    CheckedLock g(lock);
    return drop;
}

int MIDITransmitter::Step() const
{
    CheckedLock g(lock);
    return step;
}
