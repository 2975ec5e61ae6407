// Runtime serial ports 4 to 7 on the sync card's UARTs: the thirty hardware
// operations of the port layer answered from the card's per-port buffers.
#pragma once

#include "rtx/RTXCommPort.h"

namespace sim {
class SyncCardUart;
}

class RTX16550Port : public RTXCommPort {
public:
    explicit RTX16550Port(PortNumType port);
    ~RTX16550Port() override = default;
    static RTXCommPort *NewPort(PortNumType port);

    void SmartEnableXmit() override;
    void EnableXmit() override;
    bool IsXmitEmpty() override;
    void EnableRTS() override;
    void DisableRTS() override;
    void DisableInts() override {}
    void ResetUart() override;
    void Reconfigure() override;
    void SendBreak(int length) override;
    void DebugRegs() override;
    int Test() override { return 3; }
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

protected:
    sim::SyncCardUart &uart;
};

// The buffered kind: blocks of bytes go to and come from the card at once.
class RTXBufferedPort : public RTX16550Port {
public:
    explicit RTXBufferedPort(PortNumType port) : RTX16550Port(port) {}
    static RTXCommPort *NewPort(PortNumType port);
    // The whole block is queued at once, or nothing (-1) when it does not fit
    // and the caller would not wait.
    int SendData(const void *data, int length, int timeout) override;
};

// Installs the UART factories of ports 4 to 7; the sync card's driver calls
// it once the card has booted. Card type 2 has the buffered UARTs.
void InstallSyncCardPorts(int cardType);
