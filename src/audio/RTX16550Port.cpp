/*
 * Runs serial ports through the card driver, theSPC, either by reading and writing UART registers
 * one at a time or by passing whole byte blocks to it. Register traffic goes through Inp and Outp,
 * while queue and flow questions go straight to the driver, which holds that state. With no
 * driver, reads give 0, writes are dropped, and the queues report empty and resumed. Reconfigure
 * programs the line from the settings kept by the base class and has to run again after
 * DisableInts or Test, since both leave the UART's interrupts off.
 */
#include "audio/RTX16550Port.h"

#include <algorithm>
#include <atomic>

#include "audio/RTXUart.h"
#include "audio/SyncProcInterface.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTask.h"
#include "settings/MorvaGlobals.h"

namespace {

// Both flags only go from false to true: nothing here clears them, and RTXUART_Quit does no work.
std::atomic<bool> g16550Initialised{false};
std::atomic<bool> gBufferedInitialised{false};

// Divisors per baud rate code (50 ... 115200, then 31250 for MIDI).
constexpr unsigned short kFastDivisors[20] = {10000, 6667, 4545, 3731, 3333, 1667, 833, 417, 277, 250,
                                              208,   139,  104,  69,   52,   26,   13,  9,   4,   16};
// Indexed by the same codes as the fast table. Each clock is divided by the baud rate: code 0 (50
// baud) is 115200 / 50 = 2304 here and 500000 / 50 = 10000 on the fast clock, where 31250 baud
// comes out exactly as 500000 / 31250 = 16.
constexpr unsigned short kSlowDivisors[20] = {2304, 1536, 1047, 857, 768, 384, 192, 96, 64, 58,
                                              48,   32,   24,   16,  12,  6,   3,   2,  1,  3};
// These three tables hold LCR bit patterns in separate fields, so Reconfigure can simply OR one
// entry of each together.
constexpr unsigned char kDataBitsCodes[4] = {0, 1, 2, 3};
constexpr unsigned char kStopBitsCodes[2] = {0, 4};
// Bit 3 turns parity on and bit 4 selects even, so the entries are none, odd and even.
constexpr unsigned char kParityCodes[3] = {0, 8, 0x18};

// IER, LCR, MCR and LSR bits the port uses.
enum : unsigned char {
    kIerTransmit = 0x02,
    kLcrBreak = 0x40,
    kLcrDlab = 0x80,
    kMcrRts = 0x02,
    kLsrData = 0x01,
    // THRE means another byte can be loaded; TEMT means the shift register has finished as well,
    // so nothing is left on its way out.
    kLsrThre = 0x20,
    kLsrTemt = 0x40,
};
// The limits count polls, not time. They end a wait on a UART that never reaches the expected
// state.
constexpr int kStatusPolls = 65535;
constexpr int kDrainPasses = 262143;
constexpr long kTestPolls = 4194303;
constexpr int kTestLetters = 26;

// Passed to theSPC to pick a queue, so the values have to agree with the driver's numbering.
enum Queue { Receiver = 0, Transmitter = 1 };

}  // namespace

void RTXUART_Init()
{
    RTX16550Port::Init();
    RTXBufferedPort::Init();
}

void RTXUART_Quit() {}
void RTXUART_InstallHooks() { RTXCommPort::InstallCardPortHooks(&RTXUART_Init, &RTXUART_Quit); }
// True only once both port classes have been marked, which RTXUART_Init does in one go.
bool RTXUART_Initialised() { return RTX16550Port::Initialised() && RTXBufferedPort::Initialised(); }

// ---- RTX16550Port ---------------------------------------------------------------------------

RTX16550Port::RTX16550Port(PortNumType port, bool fast)
    : RTXCommPort(port, Baud1200, Bits8, NoParity, OneStopBit), fastClock(fast)
{}

void RTX16550Port::Init() { g16550Initialised = true; }
bool RTX16550Port::Initialised() { return g16550Initialised; }
RTXCommPort *RTX16550Port::New16550Fast(PortNumType port) { return new RTX16550Port(port, true); }
RTXCommPort *RTX16550Port::New16550(PortNumType port) { return new RTX16550Port(port, false); }

// A code outside 0 to 19 is treated as Baud1200, which keeps the index inside both tables.
unsigned short RTX16550Port::Divisor(int rateCode, bool fast)
{
    int code = (rateCode < 0 || rateCode >= 20) ? int(Baud1200) : rateCode;
    return fast ? kFastDivisors[code] : kSlowDivisors[code];
}

// The 0 returned without a driver also ends Test early: the first scratch probe expects 99 and
// reads 0.
int RTX16550Port::Inp(unsigned reg) { return theSPC ? theSPC->readUart(PortNum(), reg) : 0; }

void RTX16550Port::Outp(unsigned reg, unsigned char value)
{
    // The register write has no caller to tell; a refusal is logged.
    if (theSPC)
        if (err::Code rc = theSPC->writeUart(PortNum(), reg, value); rc != err::NoError)
            Printf("16550: port %d register %u write refused (%d)\n", int(PortNum()), reg, int(rc));
}

// The top two FCR bits set how many received bytes raise an interrupt: 0x80 is 8 bytes, 0xC0 is
// 14. A setting of 8 or 14 is obeyed; with other values the card decides, 8 for a SyncProcessor
// and 14 otherwise, also when there is no driver.
unsigned char RTX16550Port::FifoTrigger()
{
    const unsigned char kEight = 0x80, kFourteen = 0xC0;
    bool modelOne = theSPC && theSPC->IsSPC_Installed() == SyncProcInterface::SyncProcessor;
    int threshold = MORVA_commPortThreshold;
    if (threshold == 8)
        return kEight;
    if (threshold == 14)
        return kFourteen;
    return modelOne ? kEight : kFourteen;
}

int RTX16550Port::SendData(const void *data, int length, int timeout)
{
    if (length <= 0 || !data)
        return 0;
    // A block handed over whole could not be held back between bytes, so flow control takes the
    // base class path.
    if (FlowMode() != 0 || !theSPC)
        return RTXCommPort::SendData(data, length, timeout);
    // The driver's error codes are folded into -1 here; RTXBufferedPort::SendData passes them on
    // unchanged.
    const err::Code rc = theSPC->PortSendBytes(PortNum(), timeout, length, static_cast<const unsigned char *>(data));
    return rc == err::NoError ? 0 : -1;
}

// Starts transmission unless it is already enabled or the far end has stopped it. EnableXmit is
// the unconditional form.
void RTX16550Port::SmartEnableXmit()
{
    int ier = Inp(IER);
    if (ier & kIerTransmit)
        return;
    // Both bits are needed to hold the sender: a flow word of 0x09 returns here, while 0x01 or
    // 0x08 alone goes on.
    unsigned short flow = Xflow();
    if ((flow & 0x01) && (flow & 0x08))
        return;  // held by the far end's XOFF
    // A 16550 raises the transmit interrupt when its enable bit goes from 0 to 1 with the holding
    // register empty. Clearing IER first makes that edge certain, and the interrupt then fetches
    // the first byte.
    Outp(IER, 0);
    Outp(IER, (unsigned char)(ier | kIerTransmit));
}

void RTX16550Port::EnableXmit() { Outp(IER, (unsigned char)(Inp(IER) | kIerTransmit)); }
// Tests TEMT rather than THRE, so it stays false while the last byte is still shifting out.
bool RTX16550Port::IsXmitEmpty() { return Inp(LSR) & kLsrTemt; }
// Reads MCR back and changes one bit, so DTR, loop-back and the other modem lines keep their
// state.
void RTX16550Port::EnableRTS() { Outp(MCR, (unsigned char)(Inp(MCR) | kMcrRts)); }
void RTX16550Port::DisableRTS() { Outp(MCR, (unsigned char)(Inp(MCR) & ~kMcrRts)); }

void RTX16550Port::DisableInts()
{
    // LCR goes first: while its bit 7 is set, register 1 is the divisor latch and the next write
    // would miss IER.
    Outp(LCR, 0);
    Outp(IER, 0);
    Outp(MCR, 0);
}

// Turns all interrupt enables off and back on. If the transmit enable was set and the holding
// register is empty, the UART raises its transmit interrupt again; if it was clear, it stays
// clear.
void RTX16550Port::BounceThre()
{
    int ier = Inp(IER);
    Outp(IER, 0);
    Outp(IER, (unsigned char)ier);
}

// Programs speed, format, FIFOs, flow control and modem lines, and enables interrupts near the
// end, once the rest is set.
void RTX16550Port::Reconfigure()
{
    unsigned short divisor = Divisor(BaudRate(), fastClock);
    // Opens the divisor latch for the next two writes. A divisor of 384 (0x180) goes out as DLL
    // 0x80 and DLM 0x01. The format written after them has bit 7 clear, which closes the latch
    // again, so the later IER write reaches IER.
    Outp(LCR, kLcrDlab);
    Outp(DLL, (unsigned char)(divisor & 0xFF));
    Outp(DLM, (unsigned char)(divisor >> 8));
    // The mask and clamp keep odd settings inside the tables; a parity level above 2 is read as 2.
    Outp(LCR, (unsigned char)(kDataBitsCodes[DataBits() & 3] | kStopBitsCodes[StopBits() & 1] |
                              kParityCodes[std::clamp(ParityLevel(), 0, 2)]));
    // The low bits, 7, enable the FIFOs and empty both of them.
    Outp(FCR, (unsigned char)(FifoTrigger() | 7));
    // The two top IIR bits read as set only when working FIFOs are enabled, so this has to follow
    // the FCR write. The driver is told how many bytes it may load at a time: 16, or 1 without a
    // usable FIFO.
    MaxFifo((Inp(IIR) & 0xC0) == 0xC0 ? 16 : 1);
    // DTR and OUT2, with 0x10 added for loop-back.
    unsigned char mcr = LoopBack() ? 0x19 : 0x09;
    // Clears the flow state of the previous configuration before the bits of the new mode go in.
    Xflow(0);
    if (FlowMode() == 1)
        Xflow((unsigned short)(Xflow() | 3));
    else if (FlowMode() == 2)
        Xflow((unsigned short)(Xflow() | kFlowRtsControlled));
    // With flow mode 2, RTS starts low; in other modes it is raised here, giving 0x0B without
    // loop-back.
    if (FlowMode() != 2)
        mcr |= kMcrRts;
    Outp(MCR, mcr);
    // Enables the received-data and line-status interrupts. Transmit stays off until EnableXmit or
    // SmartEnableXmit.
    Outp(IER, 5);
    // Clear whatever was pending.
    Inp(IIR);
    // Reading RBR takes a waiting byte, LSR drops latched line errors and MSR drops modem-line
    // changes.
    Inp(RBR);
    Inp(LSR);
    Inp(MSR);
}

void RTX16550Port::SendBreak(int microseconds)
{
    {
        // The inner scope ends this block before the sleep, so it is not held for the length of
        // the break.
        RTXCriticalBlock block(0);
        for (int i = 0; i < kStatusPolls; ++i) {
            if (Inp(LSR) & kLsrThre) {
                // The break is set before the pad byte is loaded, so the
                // byte shifts out inside the break however long this
                // thread is held between the two writes (the transmitter
                // runs on while it is; with the byte first, a delay of one
                // character time would send it as a plain NUL).
                Outp(LCR, (unsigned char)(Inp(LCR) | kLcrBreak));
                Outp(THR, 0);
                // Waits for the pad byte to leave the shift register, so the sleep is counted from
                // its end. The break therefore lasts about one character time longer than the
                // microseconds asked for.
                for (int j = 0; j < kStatusPolls; ++j)
                    if (Inp(LSR) & kLsrTemt)
                        break;
                break;
            }
        }
    }
    RTXTask::Sleepus(microseconds);
    RTXCriticalBlock block(0);
    // Clears the break bit alone; the data format in the rest of LCR stays.
    Outp(LCR, (unsigned char)(Inp(LCR) & ~kLcrBreak));
}

void RTX16550Port::DebugRegs()
{
    // Reading LSR clears its latched error bits, so an error printed here is no longer there for a
    // later reader.
    RTXDebug::Printf("REGS: IER:%02x LSR:%02x LCR:%02x MCR:%02x", Inp(IER), Inp(LSR), Inp(LCR), Inp(MCR));
}

// Probes the scratch register, sets up 19200 baud with 8 data bits, identifies the chip and runs
// TestLoop in loop-back. It overwrites the port's configuration and does not restore it.
int RTX16550Port::Test()
{
    RTXCriticalBlock block(0);
    int port = PortNum();
    RTXDebug::Printf("COM%d: BasePort = unknown", port);
    // Two different values are tried, so a register that happens to hold one of them cannot pass.
    for (unsigned char probe : {(unsigned char)99, (unsigned char)88}) {
        Outp(SCR, probe);
        if (Inp(SCR) != probe) {
            RTXDebug::Error("COM%d: Scratch Register Failed", port);
            return 0;
        }
    }
    Outp(LCR, 0);
    Outp(FCR, 0);
    Outp(IER, 0);
    Outp(MCR, 0);
    unsigned short divisor = Divisor(Baud19200, fastClock);
    Outp(LCR, kLcrDlab);
    Outp(DLL, (unsigned char)(divisor & 0xFF));
    Outp(DLM, (unsigned char)(divisor >> 8));
    Outp(LCR, 0x03);
    Outp(FCR, (unsigned char)(FifoTrigger() | 7));
    int kind;
    // With the FIFOs just enabled, the two top IIR bits tell the chips apart: both set is a
    // working FIFO, only bit 7 is the 16550 whose FIFO is not usable, and neither is a chip
    // without one.
    switch (Inp(IIR) & 0xC0) {
    case 0x80:
        RTXDebug::Printf("COM%d: 16550 UART Detected", port);
        kind = 3;
        break;
    case 0xC0:
        RTXDebug::Printf("COM%d: 16550A UART Detected", port);
        kind = 2;
        break;
    default:
        RTXDebug::Printf("COM%d: 16450 UART Detected", port);
        kind = 1;
        break;
    }
    // 0x10 is loop-back, so sent bytes return to the receiver; DTR and RTS are set with it.
    Outp(MCR, 0x13);
    // All four interrupt sources are enabled, because TestLoop learns what happened from IIR,
    // which reports enabled sources only.
    Outp(IER, 15);
    // Drain what is pending; a pass that finds nothing ends it.
    for (int pass = 0; pass < kDrainPasses; ++pass) {
        int iir = Inp(IIR);
        int lsr = Inp(LSR);
        Inp(RBR);
        Inp(MSR);
        // IIR bit 0 is set when nothing is pending; the LSR check also makes sure that no byte is
        // left waiting.
        if ((iir & 1) && !(lsr & kLsrData))
            break;
    }
    int result = TestLoop(kind);
    Outp(LCR, 0);
    Outp(IER, 0);
    Outp(FCR, 0);
    Outp(MCR, 0);
    return result;
}

// Sends 'Z' down to 'A' through the loop-back one at a time, serving the
// UART's interrupts by polling.
int RTX16550Port::TestLoop(int kind)
{
    int port = PortNum();
    // Letters still to send, letters still to come back, and letters missed.
    int toSend = kTestLetters, toReceive = kTestLetters, lost = 0;
    char nextSend = 'Z', nextReceive = 'Z';
    Outp(IER, (unsigned char)(Inp(IER) | kIerTransmit));
    // The enable bit may already be set, so the bounce provides the edge that raises the first
    // transmit interrupt.
    BounceThre();
    long t = 0;
    for (; t < kTestPolls && (toReceive > 0 || toSend > 0); ++t) {
        int iir = Inp(IIR);
        if (iir & 1)
            continue;
        // The mask leaves 0x02 for transmitter empty, 0x04 for received data, 0x06 for line status
        // and 0 for modem status. The FIFO time-out code 0x0C also becomes 0x04, so it is served
        // as received data.
        switch (iir & 0x06) {
        case 0x02:
            if (toSend > 0) {
                Outp(THR, (unsigned char)nextSend--);
                --toSend;
                // Transmit stays off until this letter has come back, which keeps one letter in
                // flight. If it never returns, nothing enables transmit again and the poll limit
                // ends the loop.
                Outp(IER, (unsigned char)(Inp(IER) & ~kIerTransmit));
            } else {
                RTXDebug::Printf("COM[%d:%d]: Ignoring empty TE int\n", port, kind);
            }
            break;
        case 0x04:
            while (Inp(LSR) & kLsrData) {
                char c = char(Inp(RBR));
                // A letter out of order is counted as a gap and the sequence resumes from it:
                // expecting X and reading V gives a gap of 2, and U is expected next.
                if (c != nextReceive) {
                    int gap = nextReceive - c;
                    if (gap < 0)
                        gap = -gap;
                    RTXDebug::Printf("COM[%d:%d]: %d chars lost\n", port, kind, gap);
                    lost += gap;
                    toReceive -= gap;
                    nextReceive = c;
                }
                --nextReceive;
                --toReceive;
                Outp(IER, (unsigned char)(Inp(IER) | kIerTransmit));
            }
            break;
        case 0x06: {
            // This read also clears the line-status interrupt. The errors are only printed; the
            // result depends on the letters.
            int lsr = Inp(LSR);
            if (lsr & 0x02)
                RTXDebug::Printf("COM[%d:%d]: Data Overrun\n", port, kind);
            if (lsr & 0x04)
                RTXDebug::Printf("COM[%d:%d]: Parity Error\n", port, kind);
            if (lsr & 0x08)
                RTXDebug::Printf("COM[%d:%d]: Framing Error\n", port, kind);
            if (lsr & 0x10)
                RTXDebug::Printf("COM[%d:%d]: Break Interrupt\n", port, kind);
            break;
        }
        default:
            // The MSR read clears the modem-status interrupt.
            Inp(MSR);
            BounceThre();
            break;
        }
    }
    if (t >= kTestPolls || toReceive > 0 || toSend > 0 || lost) {
        RTXDebug::Printf("COM%d[%d:%d]: Failed at T=%ld (%d lost)", port, port, kind, t, lost);
        return 0;
    }
    RTXDebug::Printf("COM%d[%d:%d]: OK", port, port, kind);
    return kind;
}

bool RTX16550Port::ReceiverIsFull() { return theSPC && theSPC->PortIsFull(PortNum(), Receiver); }
bool RTX16550Port::ReceiverIsEmpty() { return !theSPC || theSPC->PortIsEmpty(PortNum(), Receiver); }
bool RTX16550Port::ReceiverNotEmpty() { return theSPC && theSPC->PortNotEmpty(PortNum(), Receiver); }
bool RTX16550Port::ReceiverIsPaused() { return theSPC && theSPC->PortIsPaused(PortNum(), Receiver); }
// Without a driver this is true and ReceiverIsPaused is false, so the pair stays consistent, as do
// the empty and not-empty pairs.
bool RTX16550Port::ReceiverIsResumed() { return !theSPC || theSPC->PortIsResumed(PortNum(), Receiver); }
bool RTX16550Port::TransmitterIsFull() { return theSPC && theSPC->PortIsFull(PortNum(), Transmitter); }
bool RTX16550Port::TransmitterIsEmpty() { return !theSPC || theSPC->PortIsEmpty(PortNum(), Transmitter); }
bool RTX16550Port::TransmitterNotEmpty() { return theSPC && theSPC->PortNotEmpty(PortNum(), Transmitter); }
bool RTX16550Port::TransmitterIsPaused() { return theSPC && theSPC->PortIsPaused(PortNum(), Transmitter); }
bool RTX16550Port::TransmitterIsResumed() { return !theSPC || theSPC->PortIsResumed(PortNum(), Transmitter); }

void RTX16550Port::PortReset()
{
    if (theSPC)
        theSPC->PortReset(PortNum());
}

void RTX16550Port::ReceiverAdd(unsigned short word)
{
    if (theSPC)
        theSPC->PortAdd(PortNum(), Receiver, word);
}

unsigned short RTX16550Port::ReceiverGet() { return theSPC ? theSPC->PortGet(PortNum(), Receiver) : 0; }

void RTX16550Port::TransmitterAdd(unsigned short byte)
{
    if (theSPC)
        theSPC->PortAdd(PortNum(), Transmitter, byte);
}

unsigned short RTX16550Port::TransmitterGet() { return theSPC ? theSPC->PortGet(PortNum(), Transmitter) : 0; }

void RTX16550Port::Xflow(unsigned short flow)
{
    if (theSPC)
        theSPC->PortXflow(PortNum(), flow);
}

// The word lives in the driver, so Reconfigure and SmartEnableXmit read it back instead of keeping
// a copy.
unsigned short RTX16550Port::Xflow() { return theSPC ? theSPC->PortXflow(PortNum()) : 0; }

void RTX16550Port::PortDebug(unsigned short on)
{
    if (theSPC)
        theSPC->PortDebug(PortNum(), on);
}

// False without a driver, the same answer as for a queue that has room.
bool RTX16550Port::TransmitterCantHold(unsigned short n)
{
    return theSPC && theSPC->PortTransmitterCantHold(PortNum(), n);
}

void RTX16550Port::MaxFifo(unsigned short n)
{
    if (theSPC)
        theSPC->PortMaxFifo(PortNum(), n);
}

// ---- RTXBufferedPort ------------------------------------------------------------------------

RTXBufferedPort::RTXBufferedPort(PortNumType port) : RTXNoUartPort(port, Baud1200, Bits8, NoParity, OneStopBit) {}

void RTXBufferedPort::Init() { gBufferedInitialised = true; }
bool RTXBufferedPort::Initialised() { return gBufferedInitialised; }
RTXCommPort *RTXBufferedPort::NewBuffered(PortNumType port) { return new RTXBufferedPort(port); }

int RTXBufferedPort::SendData(const void *data, int length, int ticks)
{
    if (length <= 0 || !data)
        return 0;
    // Checked after the length, so an empty send succeeds even without a card.
    if (!theSPC)
        return err::Failed;
    return theSPC->PortSendBytes(PortNum(), ticks, length, static_cast<const unsigned char *>(data));
}

// Asks the driver for a single word and returns 0 on a time-out or error. A received NUL is still
// distinct from that, because it arrives as 0x0100.
int RTXBufferedPort::Receive(int ticks)
{
    unsigned int word = 0;
    if (!theSPC || theSPC->PortReceiveBytes(PortNum(), ticks, 1, &word) != 0)
        return 0;
    return int(word & 0xFFFF);
}

bool RTXBufferedPort::ReceiverIsFull() { return theSPC && theSPC->PortIsFull(PortNum(), Receiver); }
// The no-driver answers match those of RTX16550Port: empty and resumed are true, full and paused
// false.
bool RTXBufferedPort::ReceiverIsEmpty() { return !theSPC || theSPC->PortIsEmpty(PortNum(), Receiver); }
bool RTXBufferedPort::ReceiverNotEmpty() { return theSPC && theSPC->PortNotEmpty(PortNum(), Receiver); }
bool RTXBufferedPort::ReceiverIsPaused() { return theSPC && theSPC->PortIsPaused(PortNum(), Receiver); }
bool RTXBufferedPort::ReceiverIsResumed() { return !theSPC || theSPC->PortIsResumed(PortNum(), Receiver); }
bool RTXBufferedPort::TransmitterIsFull() { return theSPC && theSPC->PortIsFull(PortNum(), Transmitter); }
bool RTXBufferedPort::TransmitterIsEmpty() { return !theSPC || theSPC->PortIsEmpty(PortNum(), Transmitter); }
bool RTXBufferedPort::TransmitterNotEmpty() { return theSPC && theSPC->PortNotEmpty(PortNum(), Transmitter); }
bool RTXBufferedPort::TransmitterIsPaused() { return theSPC && theSPC->PortIsPaused(PortNum(), Transmitter); }
bool RTXBufferedPort::TransmitterIsResumed() { return !theSPC || theSPC->PortIsResumed(PortNum(), Transmitter); }

void RTXBufferedPort::PortReset()
{
    if (theSPC)
        theSPC->PortReset(PortNum());
}

void RTXBufferedPort::ReceiverAdd(unsigned short word)
{
    if (theSPC)
        theSPC->PortAdd(PortNum(), Receiver, word);
}

unsigned short RTXBufferedPort::ReceiverGet() { return theSPC ? theSPC->PortGet(PortNum(), Receiver) : 0; }

void RTXBufferedPort::TransmitterAdd(unsigned short byte)
{
    if (theSPC)
        theSPC->PortAdd(PortNum(), Transmitter, byte);
}

unsigned short RTXBufferedPort::TransmitterGet() { return theSPC ? theSPC->PortGet(PortNum(), Transmitter) : 0; }

void RTXBufferedPort::Xflow(unsigned short flow)
{
    if (theSPC)
        theSPC->PortXflow(PortNum(), flow);
}

unsigned short RTXBufferedPort::Xflow() { return theSPC ? theSPC->PortXflow(PortNum()) : 0; }

void RTXBufferedPort::PortDebug(unsigned short on)
{
    if (theSPC)
        theSPC->PortDebug(PortNum(), on);
}

bool RTXBufferedPort::TransmitterCantHold(unsigned short n)
{
    return theSPC && theSPC->PortTransmitterCantHold(PortNum(), n);
}

void RTXBufferedPort::MaxFifo(unsigned short n)
{
    if (theSPC)
        theSPC->PortMaxFifo(PortNum(), n);
}
