/*
 * Stands in for a serial port with two rings in memory, one for receiving and one for
 * transmitting. Words put in by the Add calls wait there for the matching Get, and the state
 * queries just compare a ring's count with its size or levels. Init installs the factory for the
 * port numbers. Nothing here takes a lock.
 */
#include "rtx/RTXCommPort.h"

void RTXDummyPort::Ring::Reset()
{
    // The old words stay in the array but cannot be reached while count is 0.
    head = tail = count = 0;
    // The gap between the levels keeps the flow state from flickering: at 992 words the ring
    // reports paused, at 960 resumed, and at 970 neither.
    pauseLevel = 992;
    resumeLevel = 960;
}

void RTXDummyPort::Ring::Add(unsigned short word)
{
    if (count >= kRingSize) {
        // Full: the newest entry becomes the overflow mark.
        entries[(tail + kRingSize - 1) % kRingSize] = 0x8000;
        return;
    }
    entries[tail] = word;
    tail = (unsigned short)((tail + 1) % kRingSize);
    ++count;
}

unsigned short RTXDummyPort::Ring::Get()
{
    // An empty ring gives 0, which a stored word may also be, so callers need the NotEmpty queries
    // to tell them apart.
    if (count == 0)
        return 0;
    unsigned short w = entries[head];
    head = (unsigned short)((head + 1) % kRingSize);
    --count;
    return w;
}

RTXDummyPort::RTXDummyPort(PortNumType port)
    : RTXNoUartPort(port, Baud1200, Bits8, NoParity, OneStopBit), buffers(new Buffers)
{
    // Dummy ports claim no number in the port pool.
    Unregister();
}

RTXDummyPort::~RTXDummyPort() { delete buffers; }

void RTXDummyPort::Init()
{
    for (int i = 0; i < kPorts; ++i)
        InstallPort(PortNumType(i), &RTXDummyPort::NewDummy);
}

RTXCommPort *RTXDummyPort::NewDummy(PortNumType port) { return new RTXDummyPort(port); }

bool RTXDummyPort::ReceiverIsFull() { return buffers->receive.count == kRingSize; }
bool RTXDummyPort::ReceiverIsEmpty() { return buffers->receive.count == 0; }
bool RTXDummyPort::ReceiverNotEmpty() { return buffers->receive.count != 0; }
bool RTXDummyPort::ReceiverIsPaused() { return buffers->receive.count >= buffers->receive.pauseLevel; }
bool RTXDummyPort::ReceiverIsResumed() { return buffers->receive.resumeLevel >= buffers->receive.count; }
bool RTXDummyPort::TransmitterIsFull() { return buffers->transmit.count == kRingSize; }
bool RTXDummyPort::TransmitterIsEmpty() { return buffers->transmit.count == 0; }
bool RTXDummyPort::TransmitterNotEmpty() { return buffers->transmit.count != 0; }
bool RTXDummyPort::TransmitterIsPaused() { return buffers->transmit.count >= buffers->transmit.pauseLevel; }
bool RTXDummyPort::TransmitterIsResumed() { return buffers->transmit.resumeLevel >= buffers->transmit.count; }

void RTXDummyPort::PortReset()
{
    // Only the rings are reset; the flow and debug values are kept.
    buffers->receive.Reset();
    buffers->transmit.Reset();
}

void RTXDummyPort::ReceiverAdd(unsigned short word) { buffers->receive.Add(word); }
unsigned short RTXDummyPort::ReceiverGet() { return buffers->receive.Get(); }
void RTXDummyPort::TransmitterAdd(unsigned short byte) { buffers->transmit.Add(byte); }
unsigned short RTXDummyPort::TransmitterGet() { return buffers->transmit.Get(); }
void RTXDummyPort::Xflow(unsigned short flow) { buffers->flow = flow; }
unsigned short RTXDummyPort::Xflow() { return buffers->flow; }
void RTXDummyPort::PortDebug(unsigned short on) { buffers->debug = on; }
// Also true when the words would fill the ring exactly: with 10 slots free, 9 words pass and 10 do
// not.
bool RTXDummyPort::TransmitterCantHold(unsigned short n) { return n + buffers->transmit.count >= kRingSize; }
