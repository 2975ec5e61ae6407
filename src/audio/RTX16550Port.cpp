#include "audio/RTX16550Port.h"

#include <atomic>

#include "audio/RTXUart.h"
#include "rtx/RTXDebug.h"
#include "sim/SyncCardUart.h"

namespace {
std::atomic<bool> gUartInitialised{false};
}

void RTXUART_Init() { gUartInitialised = true; }
void RTXUART_Quit() {}
bool RTXUART_Initialised() { return gUartInitialised; }

RTX16550Port::RTX16550Port(PortNumType port)
    : RTXCommPort(port, Baud1200, Bits8, NoParity, OneStopBit), uart(sim::SyncCardUart::Uart(port - 4))
{
}

RTXCommPort *RTX16550Port::NewPort(PortNumType port) { return new RTX16550Port(port); }
RTXCommPort *RTXBufferedPort::NewPort(PortNumType port) { return new RTXBufferedPort(port); }

void InstallSyncCardPorts(int cardType)
{
    for (int p = 4; p <= 7; ++p)
        RTXCommPort::InstallPort(RTXCommPort::PortNumType(p),
                                 cardType == 2 ? &RTXBufferedPort::NewPort : &RTX16550Port::NewPort);
}

void RTX16550Port::SmartEnableXmit()
{
    // RTS-controlled lines send only while RTS is up.
    if (!(uart.Flow() & kFlowRtsControlled) || uart.Rts())
        uart.EnableTransmit();
}

void RTX16550Port::EnableXmit() { uart.EnableTransmit(); }
bool RTX16550Port::IsXmitEmpty() { return uart.TransmitIdle(); }
void RTX16550Port::EnableRTS() { uart.Rts(true); }
void RTX16550Port::DisableRTS() { uart.Rts(false); }
void RTX16550Port::ResetUart() { uart.Reset(); }

void RTX16550Port::Reconfigure()
{
    static const int kDataBits[] = {5, 6, 7, 8};
    uart.Configure(BitsPerSecond(BaudRate()), kDataBits[DataBits() & 3], ParityLevel(), StopBits() ? 2 : 1,
                   LoopBack() != 0);
    unsigned short flow = 0;
    if (FlowMode() == 1)
        flow = 0x03;
    else if (FlowMode() == 2)
        flow = kFlowRtsControlled;
    uart.Flow(flow);
    uart.Rts(FlowMode() != 2);
}

void RTX16550Port::SendBreak(int length) { uart.SendBreak(length); }

void RTX16550Port::DebugRegs()
{
    RTXDebug::Printf("COM%d: rate=%ld rx=%d tx=%d flow=%04x\n", PortNum(), uart.BitsPerSecond(),
                     uart.ReceiveCount(), uart.TransmitCount(), unsigned(uart.Flow()));
}

bool RTX16550Port::ReceiverIsFull() { return uart.ReceiveCount() == sim::SyncCardUart::kRingSize; }
bool RTX16550Port::ReceiverIsEmpty() { return uart.ReceiveCount() == 0; }
bool RTX16550Port::ReceiverNotEmpty() { return uart.ReceiveCount() != 0; }
bool RTX16550Port::ReceiverIsPaused() { return uart.ReceiveCount() >= uart.PauseLevel(); }
bool RTX16550Port::ReceiverIsResumed() { return uart.ResumeLevel() >= uart.ReceiveCount(); }
bool RTX16550Port::TransmitterIsFull() { return uart.TransmitCount() == sim::SyncCardUart::kRingSize; }
bool RTX16550Port::TransmitterIsEmpty() { return uart.TransmitCount() == 0; }
bool RTX16550Port::TransmitterNotEmpty() { return uart.TransmitCount() != 0; }
bool RTX16550Port::TransmitterIsPaused() { return uart.TransmitCount() >= uart.PauseLevel(); }
bool RTX16550Port::TransmitterIsResumed() { return uart.ResumeLevel() >= uart.TransmitCount(); }
void RTX16550Port::PortReset() { uart.Reset(); }
void RTX16550Port::ReceiverAdd(unsigned short word) { uart.ReceiverAdd(word); }
unsigned short RTX16550Port::ReceiverGet() { return uart.ReceiverGet(); }
void RTX16550Port::TransmitterAdd(unsigned short byte) { uart.TransmitterAdd(byte); }
unsigned short RTX16550Port::TransmitterGet() { return uart.TransmitterGet(); }
void RTX16550Port::Xflow(unsigned short flow) { uart.Flow(flow); }
unsigned short RTX16550Port::Xflow() { return uart.Flow(); }
void RTX16550Port::PortDebug(unsigned short on) { uart.Debug(on); }
bool RTX16550Port::TransmitterCantHold(unsigned short n)
{
    return n + uart.TransmitCount() >= sim::SyncCardUart::kRingSize;
}

int RTXBufferedPort::SendData(const void *data, int length, int timeout)
{
    if (length <= 0 || !data)
        return 0;
    if (!TransmitterCantHold((unsigned short)(length > 0xFFFF ? 0xFFFF : length))) {
        const unsigned char *bytes = static_cast<const unsigned char *>(data);
        {
            auto c = Critical();
            for (int i = 0; i < length; ++i)
                uart.TransmitterAdd(bytes[i]);
        }
        SmartEnableXmit();
        return 0;
    }
    if (timeout == -1)
        return -1;
    return RTXCommPort::SendData(data, length, timeout);
}
