// Runtime serial ports 4 to 7 on the sync card's quad UART. All device
// traffic goes through the card driver (theSPC).
//
// RTX16550Port (model 1 card) drives a 16550-compatible UART register by
// register; the card keeps the receive and transmit queues and serves the
// UART's interrupts. RTXBufferedPort (TB7 card) hands whole byte blocks to
// the card and leaves the rest to it.
#pragma once

#include "rtx/RTXCommPort.h"

class RTX16550Port : public RTXCommPort {
public:
    // UART registers (0 and 1 are the divisor latch while LCR bit 7 is set).
    enum Register : unsigned {
        RBR = 0,
        THR = 0,
        DLL = 0,
        IER = 1,
        DLM = 1,
        IIR = 2,
        FCR = 2,
        LCR = 3,
        MCR = 4,
        LSR = 5,
        MSR = 6,
        SCR = 7,
    };

    RTX16550Port(PortNumType port, bool fastClock);
    ~RTX16550Port() override = default;
    static void Init();
    static bool Initialised();
    // The port factories: the 500 kHz divisor clock of the sync card, or the
    // 115.2 kHz one.
    static RTXCommPort *New16550Fast(PortNumType port);
    static RTXCommPort *New16550(PortNumType port);
    // The divisor of a baud rate code (0 to 19) on either clock.
    static unsigned short Divisor(int rateCode, bool fastClock);

    // Without flow control the bytes go to the card's transmit queue in one
    // request, so the UART sends them back to back whatever this thread
    // does meanwhile; with flow control byte by byte (RTXCommPort). 0, or
    // -1 when they could not be queued in time.
    int SendData(const void *data, int length, int timeout) override;
    void SmartEnableXmit() override;
    void EnableXmit() override;
    bool IsXmitEmpty() override;
    void EnableRTS() override;
    void DisableRTS() override;
    void DisableInts() override;
    void ResetUart() override {}
    void Reconfigure() override;
    void SendBreak(int microseconds) override;
    void DebugRegs() override;
    // Loop-back self-test: 0 failed, 1 a 16450, 2 a 16550A, 3 a 16550.
    int Test() override;
    bool ReceiverIsFull() override;
    bool ReceiverIsEmpty() override;
    bool ReceiverNotEmpty() override;
    bool ReceiverIsPaused() override;
    bool ReceiverIsResumed() override;
    bool TransmitterIsFull() override;
    bool TransmitterIsEmpty() override;
    bool TransmitterNotEmpty() override;
    bool TransmitterIsPaused() override;
    bool TransmitterIsResumed() override;
    void PortReset() override;
    void ReceiverAdd(unsigned short word) override;
    unsigned short ReceiverGet() override;
    void TransmitterAdd(unsigned short byte) override;
    unsigned short TransmitterGet() override;
    void Xflow(unsigned short flow) override;
    unsigned short Xflow() override;
    void PortDebug(unsigned short on) override;
    bool TransmitterCantHold(unsigned short n) override;
    void MaxFifo(unsigned short n);
    void BounceThre();

    int Inp(unsigned reg);
    void Outp(unsigned reg, unsigned char value);

private:
    // The FIFO control trigger bits for the unit's threshold setting.
    static unsigned char FifoTrigger();
    int TestLoop(int kind);

    bool fastClock;
};

// The buffered kind: blocks of bytes go to and come from the card at once.
class RTXBufferedPort : public RTXNoUartPort {
public:
    explicit RTXBufferedPort(PortNumType port);
    static void Init();
    static bool Initialised();
    static RTXCommPort *NewBuffered(PortNumType port);

    // Sends in blocks of at most 250 bytes: err::NoError, err::Failed without
    // a sync card (the serial layer's own failure value), or the card's
    // refusal. An int, as the serial layer's SendData is.
    int SendData(const void *data, int length, int ticks) override;
    // One received word (0x0100 | byte, an error word), 0 for none.
    int Receive(int ticks) override;

    bool ReceiverIsFull() override;
    bool ReceiverIsEmpty() override;
    bool ReceiverNotEmpty() override;
    bool ReceiverIsPaused() override;
    bool ReceiverIsResumed() override;
    bool TransmitterIsFull() override;
    bool TransmitterIsEmpty() override;
    bool TransmitterNotEmpty() override;
    bool TransmitterIsPaused() override;
    bool TransmitterIsResumed() override;
    void PortReset() override;
    void ReceiverAdd(unsigned short word) override;
    unsigned short ReceiverGet() override;
    void TransmitterAdd(unsigned short byte) override;
    unsigned short TransmitterGet() override;
    void Xflow(unsigned short flow) override;
    unsigned short Xflow() override;
    void PortDebug(unsigned short on) override;
    bool TransmitterCantHold(unsigned short n) override;
    void MaxFifo(unsigned short n);
    void BounceThre() {}
};
