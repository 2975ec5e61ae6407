/*
 * Runs eight numbered serial ports: a table of port objects built from factories, and the blocking
 * send, receive and flush calls on each. A caller that must wait sets its waiting flag, time-out
 * and deadline under the port's lock, then sleeps on that port's semaphore. ServeTick,
 * ReceiveArrived or WakeUp clears the flag and releases the semaphore; the time-out field tells
 * the woken caller the outcome, non-zero to go on and 0 to give up. Init must come before any
 * wait, as it creates the semaphores.
 */
#include "rtx/RTXCommPort.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/Semaphore.h"
#include "platform/SerialPort.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXPool.h"
#include "rtx/RTXSimpleCommPort.h"

RTXCommPort *RTXCommPort::portTable[kPorts] = {};
RTXCommPort::Factory RTXCommPort::newPortFuncs[kPorts] = {};
bool RTXCommPort::installedFlag = false;
RTXPool *RTXCommPort::portPool = nullptr;
RTXTimer *RTXCommPort::portTimer = nullptr;
int RTXCommPort::sendXEvent[kPorts] = {};
int RTXCommPort::recXEvent[kPorts] = {};
int RTXCommPort::flushXEvent[kPorts] = {};
platform::SerialPort *RTXCommPort::bePorts[kPorts] = {};
int RTXCommPort::numBePorts = 0;

namespace {
// The card-port hooks; set at start-up, read by Init and Quit.
std::atomic<RTXCommPort::LayerHook> gCardPortInit{nullptr};
std::atomic<RTXCommPort::LayerHook> gCardPortQuit{nullptr};
}  // namespace

void RTXCommPort::InstallCardPortHooks(LayerHook init, LayerHook quit)
{
    gCardPortInit = init;
    gCardPortQuit = quit;
}
std::mutex RTXCommPort::layerLock;

namespace {
const long kRates[] = {50,   75,   110,  134,  150,  300,   600,   1200,  1800,   2000,
                       2400, 3600, 4800, 7200, 9600, 19200, 38400, 57600, 115200, 31250};
}  // namespace

// A rate is an index, not a speed: 14 gives 9600. An index outside 0 to 19 counts as 38400.
long RTXCommPort::BitsPerSecond(int rate) { return rate >= 0 && rate < 20 ? kRates[rate] : 38400; }

// The settings are stored first because the clamped portNum picks the table entry. When that entry
// is taken, the new port keeps poolId at -1, so its Unregister leaves the first owner's
// registration alone.
RTXCommPort::RTXCommPort(PortNumType port, BaudRateType rate, DataBitsType bits, ParityType par, StopBitsType stop)
{
    {
        auto c = Critical();
        PortNum(port);
        BaudRate(rate);
        DataBits(bits);
        ParityLevel(par);
        StopBits(stop);
    }
    std::lock_guard<std::mutex> g(layerLock);
    if (!portTable[portNum]) {
        portTable[portNum] = this;
        poolId = portNum;
        if (portPool)
            portPool->ClaimID(portNum);
    } else {
        RTXDebug::Printf("COM%d already in use\n", portNum);
    }
}

RTXCommPort::~RTXCommPort() { Unregister(); }

void RTXCommPort::Unregister()
{
    std::lock_guard<std::mutex> g(layerLock);
    if (poolId >= 0 && poolId < kPorts) {
        if (portPool)
            portPool->FreeID(poolId);
        if (portTable[poolId] == this)
            portTable[poolId] = nullptr;
        // Marks the number as given back, so a second call, such as the destructor's, does
        // nothing.
        poolId = -1;
    }
}

// Out-of-range values fall back to a fixed choice, not the nearest one: port 9 becomes 0, rate 25
// becomes 7 (1200 baud), data bits 6 becomes 3 (Bits8).
int RTXCommPort::PortNum(int v) { return portNum = (v < 0 || v > 7) ? 0 : v; }
int RTXCommPort::BaudRate(int v) { return baudRate = (v < 0 || v >= 20) ? 7 : v; }
int RTXCommPort::ParityLevel(int v) { return parity = (v < 0 || v >= 3) ? 0 : v; }
int RTXCommPort::StopBits(int v) { return stopBits = (v < 0 || v >= 2) ? 0 : v; }
int RTXCommPort::DataBits(int v) { return dataBits = (v < 0 || v >= 4) ? 3 : v; }

// The flag drops when the sender is released, before the woken thread has run, so 0 here does not
// mean that SendByte has returned.
int RTXCommPort::SendWaiting() const
{
    std::lock_guard<std::mutex> g(const_cast<std::mutex &>(lock));
    return sendWaiting;
}
int RTXCommPort::RecvWaiting() const
{
    std::lock_guard<std::mutex> g(const_cast<std::mutex &>(lock));
    return recvWaiting;
}
int RTXCommPort::FlushWaiting() const
{
    std::lock_guard<std::mutex> g(const_cast<std::mutex &>(lock));
    return flushWaiting;
}

void RTXCommPort::Init()
{
    platform::SerialPort::Scan(bePorts, kPorts, &numBePorts);
    RTXDummyPort::Init();
    if (LayerHook init = gCardPortInit)
        init();
    {
        std::lock_guard<std::mutex> g(layerLock);
        if (!portPool)
            portPool = new RTXPool(kPorts, "CommPort");
    }
    MasterReset();
    for (int i = 0; i < kPorts; ++i) {
        sendXEvent[i] = platform::CreateSemaphore(0, "RTXComm::Send");
        recXEvent[i] = platform::CreateSemaphore(0, "RTXComm::Recv");
        flushXEvent[i] = platform::CreateSemaphore(0, "RTXComm::Flush");
    }
    // Started last, since serving a port may release the semaphores made just above.
    StartPortTimer();
}

void RTXCommPort::Quit()
{
    platform::SerialPort::Release(bePorts, kPorts, &numBePorts);
    // Stopped before the semaphores go, because serving a port releases them.
    StopPortTimer();
    for (int i = 0; i < kPorts; ++i) {
        platform::DeleteSemaphore(flushXEvent[i]);
        platform::DeleteSemaphore(recXEvent[i]);
        platform::DeleteSemaphore(sendXEvent[i]);
        flushXEvent[i] = recXEvent[i] = sendXEvent[i] = 0;
    }
    for (int i = 0; i < kPorts; ++i) {
        RTXCommPort *port;
        {
            std::lock_guard<std::mutex> g(layerLock);
            port = portTable[i];
            portTable[i] = nullptr;
        }
        // Deleted outside layerLock: the destructor calls Unregister, which takes that
        // non-recursive mutex itself. The pool still exists here, so the number can be freed.
        delete port;
    }
    std::lock_guard<std::mutex> g(layerLock);
    // Lets a later Install build the ports again, from factories installed anew, as the old ones
    // are cleared below.
    installedFlag = false;
    delete portPool;
    portPool = nullptr;
    for (auto &f : newPortFuncs)
        f = nullptr;
    if (LayerHook quit = gCardPortQuit)
        quit();
}

void RTXCommPort::InstallPort(PortNumType port, Factory factory)
{
    // Compared as a number: a caller may cast any value to the port type.
    const int n = int(port);
    if (n < 0 || n >= kPorts)
        return;
    std::lock_guard<std::mutex> g(layerLock);
    newPortFuncs[n] = factory;
}

void RTXCommPort::Install()
{
    Factory factories[kPorts];
    {
        std::lock_guard<std::mutex> g(layerLock);
        if (installedFlag)
            return;
        // Set before the ports are built, so a second caller returns early. The factories are
        // copied out and run unlocked because the port constructor takes layerLock.
        installedFlag = true;
        std::memcpy(factories, newPortFuncs, sizeof factories);
    }
    for (int i = 0; i < kPorts; ++i) {
        RTXCommPort *port = factories[i] ? factories[i](PortNumType(i)) : nullptr;
        std::lock_guard<std::mutex> g(layerLock);
        // A port registered itself; a dummy port gave its number back and is
        // entered all the same.
        if (port)
            portTable[i] = port;
    }
}

// A number outside 0 to 7 means port 0, and the result is null when the number has no port. The
// settings are only stored here; Reset is what calls Reconfigure. The port stays in the table, and
// Quit deletes it.
RTXCommPort *RTXCommPort::GetPort(PortNumType port, BaudRateType rate, DataBitsType bits, ParityType par,
                                  StopBitsType stop)
{
    Install();
    int n = (port < 0 || port > 7) ? 0 : port;
    RTXCommPort *p;
    {
        std::lock_guard<std::mutex> g(layerLock);
        p = portTable[n];
    }
    if (p) {
        auto c = p->Critical();
        p->PortNum(n);
        p->BaudRate(rate);
        p->DataBits(bits);
        p->ParityLevel(par);
        p->StopBits(stop);
    }
    return p;
}

void RTXCommPort::MasterReset()
{
    for (int i = 0; i < kPorts; ++i) {
        RTXCommPort *p;
        {
            std::lock_guard<std::mutex> g(layerLock);
            p = portTable[i];
        }
        // A port that is not enabled is passed over; it needs its own Reset or Enable first.
        if (p && p->Enabled())
            p->Reset();
    }
}

int RTXCommPort::Test(PortNumType port)
{
    Install();
    int n = (port < 0 || port > 7) ? 0 : port;
    RTXCommPort *p;
    {
        std::lock_guard<std::mutex> g(layerLock);
        p = portTable[n];
    }
    return p ? p->Test() : 0;
}

void RTXCommPort::Reset()
{
    auto c = Critical();
    ResetUart();
    Enable();
    DisableInts();
    PortReset();
    Reconfigure();
    // Ticks to hold RTS after the last transmit activity, at least 1: 9600 baud gives 46560 / 9600
    // = 4, plus 1 = 5, and 115200 gives 0 + 1 = 1. A new rate changes the hold only at the next
    // Reset.
    rtsReload = int(46560 / BitsPerSecond(baudRate) + 1);
}

// Settles the waits under the port's lock and notes in release[] which semaphores are due; they
// are released after the lock is dropped, so a woken caller can take it at once. The result is the
// smallest request made through need: a poll of 1 and a deadline 20 ticks away give 1.
int RTXCommPort::ServeTick(uint32_t now)
{
    int release[3] = {0, 0, 0};
    int next = 0;
    auto need = [&next](int ticks) {
        if (ticks > 0 && (next == 0 || ticks < next))
            next = ticks;
    };
    {
        auto c = Critical();
        if (!enabled)
            return 0;
        // A waiting caller: success is tested first, then its time-out.
        auto serve = [now](int &timeout, int &waiting, uint32_t deadline, bool ready, int &rel) {
            if (timeout == 0 || !waiting)
                return;
            if (ready) {
                waiting = 0;
                rel = 1;
            } else if (timeout > 0 && int32_t(now - deadline) >= 0) {
                // Zero tells the woken caller that its limit ran out. The signed difference copes
                // with the tick count wrapping: a wait of 10 begun at 0xFFFFFFFB has deadline 5,
                // and the difference starts at -10. A wait without limit holds -1 and does not
                // come here.
                timeout = 0;
                waiting = 0;
                rel = 1;
            }
        };
        // A sender is released on TransmitterIsResumed, not on the first free place.
        serve(sendTimeout, sendWaiting, sendDeadline, sendWaiting && sendTimeout ? TransmitterIsResumed() : false,
              release[0]);
        serve(recvTimeout, recvWaiting, recvDeadline, recvWaiting && recvTimeout ? ReceiverNotEmpty() : false,
              release[1]);
        serve(flushTimeout, flushWaiting, flushDeadline,
              flushWaiting && flushTimeout ? (TransmitterIsEmpty() && IsXmitEmpty()) : false, release[2]);

        unsigned short flow = Xflow();
        if ((flow & kFlowReceiveControl) && (flow & kFlowReceiverPaused) && ReceiverIsResumed()) {
            unsigned short f = Xflow() & ~kFlowReceiverPaused;
            // With kFlowPauseNotSent still set there is no pause to undo, so both marks are
            // dropped; otherwise a resume is marked and the transmitter started for it.
            if (f & kFlowPauseNotSent) {
                Xflow(f & ~kFlowPauseNotSent);
            } else {
                Xflow(f | kFlowSendResume);
                EnableXmit();
            }
        } else if ((flow & kFlowReceiveControl) && (flow & kFlowReceiverPaused)) {
            need(1);  // the receiver is resumed once the reader has drained it
        }
        if (flow & kFlowTransmitActivity) {
            // Read again, because the resume step above may have changed the flow word and writing
            // back the older copy would undo that. With rtsReload at 5, RTS drops on the fifth
            // quiet tick in a row.
            Xflow(Xflow() & ~kFlowTransmitActivity);
            rtsCount = rtsReload;
        } else if (rtsCount != 0) {
            if (--rtsCount == 0)
                DisableRTS();
        }
        if (rtsCount != 0 || ((flow & kFlowRtsControlled) && TransmitterNotEmpty()))
            need(1);  // the RTS hold counts down from the last activity

        // Senders and flushes poll the transmitter; a receiver is woken by
        // the card, so only its time-out is counted.
        if (sendWaiting || flushWaiting)
            need(1);
        // The deadline is still ahead here, since a limit that had run out was cleared above:
        // deadline 120 at tick 100 asks for 20.
        if (recvWaiting && recvTimeout > 0)
            need(int(recvDeadline - now));
    }
    if (release[0])
        platform::ReleaseSemaphore(sendXEvent[portNum]);
    if (release[1])
        platform::ReleaseSemaphore(recXEvent[portNum]);
    if (release[2])
        platform::ReleaseSemaphore(flushXEvent[portNum]);
    return next;
}

void RTXCommPort::ReceiveInterrupt(int port)
{
    if (port < 0 || port >= kPorts)
        return;
    RTXCommPort *p;
    {
        // Held while the port is served, so Quit never deletes it under the
        // card's interrupt thread.
        std::lock_guard<std::mutex> g(layerLock);
        p = portTable[port];
        // This takes the port's lock while layerLock is held, so code holding a port's lock must
        // not take layerLock.
        if (p)
            p->ReceiveArrived();
    }
    // A port with receive flow control is watched for its pause.
    if (p && p->FlowMode() == 1)
        Demand(1);
}

void RTXCommPort::ReceiveArrived()
{
    bool release = false;
    {
        auto c = Critical();
        if (enabled && recvWaiting && recvTimeout != 0 && ReceiverNotEmpty()) {
            // Cleared under the lock, so one wait gets one release whether the card or the port
            // timer comes first.
            recvWaiting = 0;
            release = true;
        }
    }
    if (release)
        platform::ReleaseSemaphore(recXEvent[portNum]);
}

int RTXCommPort::SendByteTo(RTXCommPort *port, unsigned char byte, int timeout)
{
    return port ? port->SendByte(byte, timeout) : -1;
}

// Returns 0 once the byte is queued and -1 when it is not. It loops because a release only says
// there was room at that moment, and another sender may use it before this thread runs. Each
// further wait starts with the full time-out.
int RTXCommPort::SendByte(unsigned char byte, int timeout)
{
    int result = 0;
    for (;;) {
        bool queued = false, full = false, rtsHeld = false;
        {
            auto c = Critical();
            if (TransmitterIsFull()) {
                full = true;
                if (timeout == -1) {
                    result = -1;
                } else if (sendWaiting) {
                    // Another sender already waits for room: this byte is not
                    // queued, and the caller is told so.
                    result = -1;
                } else {
                    // A wait without limit is stored as -1, since 0 in this field means no wait or
                    // one that ran out.
                    sendTimeout = timeout == 0 ? -1 : timeout;
                    sendWaiting = 1;
                    if (timeout > 0)
                        sendDeadline = Now() + uint32_t(timeout);
                    // The port timer polls the transmitter for the waiting
                    // sender; asked before the wait shows (see Receive).
                    Demand(1);
                }
            } else {
                if (Xflow() & kFlowRtsControlled) {
                    rtsHeld = true;
                    if (TransmitterIsEmpty()) {
                        // RTS goes up before the first byte of a burst is queued. Clearing the
                        // activity mark and the count keeps an older countdown from dropping it
                        // again.
                        EnableRTS();
                        Xflow(Xflow() & ~kFlowTransmitActivity);
                        rtsCount = 0;
                    }
                }
                TransmitterAdd(byte);
                SmartEnableXmit();
                queued = true;
            }
        }
        // The port timer drops RTS once the line has been quiet.
        if (rtsHeld)
            Demand(1);
        if (queued || result == -1 || !full)
            break;
        status_t s = platform::AcquireSemaphore(sendXEvent[portNum]);
        auto c = Critical();
        if (sendTimeout == 0 || s != B_OK) {
            // Timed out, or the thread is asked to end.
            sendTimeout = 0;
            sendWaiting = 0;
            result = -1;
            break;
        }
        sendTimeout = 0;
    }
    if (debugMode & 8) {
        auto c = Critical();
        if (result == -1)
            CapturePrint(xmitDebugText);
        else
            CaptureAdd(xmitDebugText, byte);
    }
    return result;
}

int RTXCommPort::SendData(const void *data, int length, int timeout)
{
    if (length <= 0 || !data)
        return 0;
    if (timeout == -1) {
        auto c = Critical();
        // Without waiting, a block that does not fit is refused before its first byte is queued.
        // The length is capped because the parameter is 16 bits wide: 65536 would otherwise arrive
        // as 0.
        if (TransmitterCantHold((unsigned short)(length > 0xFFFF ? 0xFFFF : length)))
            return -1;
    }
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    int result = 0;
    // Stops at the first failure; the bytes before it stay queued, and the result does not tell
    // how many.
    for (int i = 0; i < length; ++i)
        if ((result = SendByte(bytes[i], timeout)) != 0)
            break;
    return result;
}

int RTXCommPort::SendString(const char *text, int timeout)
{
    int result = 0;
    for (const char *p = text; p && *p; ++p)
        if ((result = SendByte((unsigned char)*p, timeout)) != 0)
            break;
    return result;
}

// Returns the word from ReceiverGet, or 0 when there is none. One caller at a time can wait on a
// port; a second is logged and gets 0 at once. After a normal wake the loop fetches the data
// itself, since the release carries none.
int RTXCommPort::Receive(int timeout)
{
    int result = 0;
    for (;;) {
        bool wait = false;
        {
            auto c = Critical();
            if (recvTimeout != 0)
                RTXDebug::Printf("RECEIVE BUG2!\n");
            if (ReceiverNotEmpty()) {
                result = ReceiverGet();
            } else if (timeout == -1) {
                result = 0;
            } else if (recvWaiting) {
                RTXDebug::Printf("RECEIVE BUG!\n");
            } else {
                recvTimeout = timeout == 0 ? -1 : timeout;
                recvWaiting = 1;
                // Only a time-out needs the port timer: arriving data wakes
                // the wait. The timer is asked for the deadline itself, in
                // the same section that makes the wait visible: a caller
                // that sees the wait and then hands out ticks finds the
                // timer set for the tick the time-out runs out on, however
                // late this thread runs on.
                if (timeout > 0) {
                    recvDeadline = Now() + uint32_t(timeout);
                    DemandBy(recvDeadline);
                }
                wait = true;
            }
        }
        if (!wait)
            break;
        status_t s = platform::AcquireSemaphore(recXEvent[portNum]);
        auto c = Critical();
        if (recvTimeout == 0 || s != B_OK) {
            // Timed out, woken by WakeUp, or the thread is asked to end.
            recvTimeout = 0;
            recvWaiting = 0;
            result = 0;
            break;
        }
        recvTimeout = 0;
    }
    if (debugMode & 4) {
        auto c = Critical();
        // A high byte of 1 marks a received character: 0x141 is captured as 41. Another result,
        // such as 0, prints the line captured so far.
        if ((result >> 8) == 1)
            CaptureAdd(recvDebugText, (unsigned char)result);
        else
            CapturePrint(recvDebugText);
    }
    return result;
}

// Returns 0 when the transmitter has drained and -1 otherwise. There is no second look after the
// wake, unlike in SendByte: ServeTick releases a flush only on finding the transmitter empty or
// the limit run out, and flushTimeout tells which.
int RTXCommPort::Flush(int timeout)
{
    bool wait = false;
    {
        auto c = Critical();
        if (flushTimeout != 0)
            RTXDebug::Printf("FLUSH BUG2!\n");
        if (!TransmitterNotEmpty())
            return 0;
        if (timeout == -1)
            return -1;
        if (flushWaiting) {
            RTXDebug::Printf("FLUSH BUG!\n");
            return -1;
        }
        flushTimeout = timeout == 0 ? -1 : timeout;
        flushWaiting = 1;
        if (timeout > 0)
            flushDeadline = Now() + uint32_t(timeout);
        // The port timer polls the transmitter for the flush; asked before
        // the wait shows (see Receive).
        Demand(1);
        wait = true;
    }
    if (!wait)
        return 0;
    status_t s = platform::AcquireSemaphore(flushXEvent[portNum]);
    auto c = Critical();
    if (flushTimeout == 0 || s != B_OK) {
        flushTimeout = 0;
        flushWaiting = 0;
        return -1;
    }
    flushTimeout = 0;
    return 0;
}

// Ends a waiting Receive with 0, as the cleared recvTimeout sends it down its time-out path. With
// data in the receiver nothing is changed, so the wait can still end by delivering it.
int RTXCommPort::WakeUp()
{
    bool cleared = false;
    {
        auto c = Critical();
        if ((recvTimeout || recvWaiting) && ReceiverIsEmpty()) {
            recvTimeout = 0;
            recvWaiting = 0;
            cleared = true;
        }
    }
    if (cleared)
        platform::ReleaseSemaphore(recXEvent[portNum]);
    return 0;
}

int RTXCommPort::Break(int length)
{
    // A flush without limit keeps the break behind the bytes already queued. If it fails, no break
    // is sent.
    int r = Flush(0);
    if (r != 0)
        return r;
    RTXDebug::Printf("COM%d: Sending BREAK...\n", portNum);
    SendBreak(length);
    RTXDebug::Printf("COM%d: BREAK sent.\n", portNum);
    return 0;
}

// The bit of value 1 goes to the derived port, 4 turns on the receive capture and 8 the send
// capture, so mode 12 captures both ways.
void RTXCommPort::DebugMode(int mode)
{
    auto c = Critical();
    debugMode = mode;
    PortDebug((unsigned short)(mode & 1));
}

// Called with the port's lock held. Each byte takes three characters, so a line holds 23 bytes:
// the length reaches 69, and the next byte prints the line first. The text and its terminator thus
// stay within the 77 characters.
void RTXCommPort::CaptureAdd(Capture &capture, unsigned char byte)
{
    if (capture.length > 68)
        CapturePrint(capture);
    snprintf(capture.text + capture.length, sizeof capture.text - size_t(capture.length), "%02x ", byte);
    capture.length += 3;
}

void RTXCommPort::CapturePrint(Capture &capture)
{
    if (capture.length == 0)
        return;
    RTXDebug::Printf("%s\n", capture.text);
    capture.length = 0;
    capture.text[0] = 0;
}
