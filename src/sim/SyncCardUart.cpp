/*
 * Simulates a 16550-style serial chip and the card's interrupt handler that serves it. Words to
 * send wait in the transmit ring until Service moves them to the chip's FIFO; the shift register
 * takes them one at a time, and a line thread delivers each when its character time ends. Arriving
 * bytes take the reverse path: Received, the receive FIFO, Service, the receive ring, then the
 * host. One mutex guards both directions, and one condition variable wakes the line thread and
 * waiting hosts alike. The handler runs only while OUT2 is set in the modem control register, so a
 * host must set it before bytes move by themselves.
 */
#include "sim/SyncCardUart.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// Register numbers and bits of the 16550.
enum : int { kData = 0, kIER = 1, kIIR = 2, kLCR = 3, kMCR = 4, kLSR = 5, kMSR = 6, kScratch = 7 };
enum : uint8_t {
    kIerReceive = 0x01,
    kIerTransmit = 0x02,
    kIerLine = 0x04,
    kIerModem = 0x08,
    kLcrBreak = 0x40,
    kLcrDlab = 0x80,
    kMcrDtr = 0x01,
    kMcrRts = 0x02,
    kMcrOut1 = 0x04,
    kMcrOut2 = 0x08,
    kMcrLoop = 0x10,
    kLsrData = 0x01,
    kLsrOverrun = 0x02,
    kLsrParity = 0x04,
    kLsrFraming = 0x08,
    kLsrBreak = 0x10,
    kLsrThre = 0x20,
    kLsrTemt = 0x40,
    kLsrFifoError = 0x80,
};
constexpr int kFifoDepth = 16;
constexpr uint8_t kXon = 0x11, kXoff = 0x13;
// Flow word bits the card keeps: XON/XOFF on the transmitter (0x01) and the
// receiver (0x02), receiver paused (0x04), transmitter held by XOFF (0x08),
// XON to send (0x10), XOFF not sent yet (0x20), transmit activity (0x80).
enum : uint16_t {
    kFlowXmitXonXoff = 0x01,
    kFlowRecvXonXoff = 0x02,
    kFlowPaused = 0x04,
    kFlowHeld = 0x08,
    kFlowSendXon = 0x10,
    kFlowXoffNotSent = 0x20,
    kFlowActivity = 0x80,
};

// A circular queue of 16-bit words: head is the oldest word, tail the next free place. Count tells
// a full ring from an empty one, since head equals tail in both.
struct Ring {
    uint16_t entries[SyncCardUart::kRingSize] = {};
    int head = 0, tail = 0, count = 0;
    int pauseLevel = 992, resumeLevel = 960;
    void Reset()
    {
        head = tail = count = 0;
        pauseLevel = 992;
        resumeLevel = 960;
    }
    void Add(uint16_t w)
    {
        // A full ring drops the new word and overwrites its newest entry with the overflow mark.
        // The older words survive, and the reader finds the mark where the loss began. With tail
        // at 0 the index wraps to the last place.
        if (count >= SyncCardUart::kRingSize) {
            entries[(tail + SyncCardUart::kRingSize - 1) % SyncCardUart::kRingSize] = SyncCardUart::kOverflow;
            return;
        }
        entries[tail] = w;
        tail = (tail + 1) % SyncCardUart::kRingSize;
        ++count;
    }
    uint16_t Get()
    {
        // An empty ring gives 0, so a caller that must tell the difference looks at count first.
        if (count == 0)
            return 0;
        uint16_t w = entries[head];
        head = (head + 1) % SyncCardUart::kRingSize;
        --count;
        return w;
    }
};

// The error bits travel with their byte through the FIFO, so line status can report them when that
// byte reaches the front.
struct RxByte {
    uint8_t byte;
    uint8_t flags;  // line-status error bits of this byte
};

// The receive errors a byte can carry: its line status bits, which the
// card's words hold in their high byte unchanged.
constexpr uint8_t kLsrByteErrors = kLsrParity | kLsrFraming | kLsrBreak;
// FlagsOf and ErrorOf carry the bits over without a table, so the build must stop if a word's
// error bit and its line status bit ever differ.
static_assert(serialword::StatusOf(serialword::kParity) == kLsrParity &&
              serialword::StatusOf(serialword::kFraming) == kLsrFraming &&
              serialword::StatusOf(serialword::kBreak) == kLsrBreak &&
              serialword::StatusOf(serialword::kOverrun) == kLsrOverrun &&
              serialword::StatusOf(serialword::kReceiveFifoError) == kLsrFifoError);

// Overrun and FIFO error are masked off because they describe the receiver, not one byte; Received
// handles an overrun by itself.
uint8_t FlagsOf(uint16_t error) { return uint8_t(serialword::StatusOf(error) & kLsrByteErrors); }

uint16_t ErrorOf(uint8_t flags) { return serialword::WordOf(uint8_t(flags & kLsrByteErrors), 0); }

}  // namespace

// The divisor latch at power-on.
constexpr uint16_t kPowerOnDivisor = 417;

// The methods expect the caller to hold mutex, except LineLoop and BridgeLoop, which run on their
// own threads and take it themselves.
struct SyncCardUart::Impl {
    mutable std::mutex mutex;
    // Shared by threads that wait for different things, which is why changes are announced with
    // notify_all: notify_one could wake the wrong waiter.
    std::condition_variable cond;
    // Everything below is guarded by mutex.
    Ring receive, transmit;
    uint16_t flow = 0, debug = 0;
    // Upper limit on the bytes the handler puts in the transmit FIFO, whatever the chip could
    // hold.
    int maxFifo = kFifoDepth;
    Chip chip = Chip16550A;
    bool stuckScratch = false;
    uint8_t ier = 0, lcr = 0, mcr = 0, fcr = 0, scratch = 0, msrDelta = 0;
    uint16_t divisor = kPowerOnDivisor;
    std::deque<RxByte> rxFifo;
    std::deque<uint8_t> txFifo;
    bool shifting = false, shiftInBreak = false;
    uint8_t shiftByte = 0;
    // shiftEnd is when the byte in the shift register has left. rxLast is when the receiver last
    // got or gave up a byte, from which the receive timeout counts.
    Clock::time_point shiftEnd{}, rxLast{};
    // Latched conditions. threPending records the moment the transmit register emptied; it is not
    // the same as being empty, because reading IIR clears it while the register stays empty.
    bool overrun = false, lineInterrupt = false, threPending = false;
    bool inService = false;
    int breaks = 0;
    // How many of the next error-free bytes get errorKind.
    int errorsLeft = 0;
    uint16_t errorKind = 0;
    // Stays set once raised, so later waits return at once too, until PowerOn or StartBuffered
    // clears it.
    bool stopWaits = false;
    bool quit = false;
    std::thread line;
    std::function<void(uint8_t)> peer;
    std::function<void(const uint8_t *, int)> burstPeer;
    std::function<void(int)> shiftHook;
    std::vector<uint8_t> burst;  // the bytes leaving back to back
    bool backToBack = false;     // the byte just sent ended at shiftEnd
    int ptyMaster = -1;
    int ptySlave = -1;  // kept open so the line is not hung up between users
    int wakeFd = -1;
    std::thread bridge;
    // Called with mutex held: it must not call this UART's locking methods, or it would deadlock.
    std::function<void()> receiveInterrupt;

    bool FifoOn() const { return chip != Chip16450 && (fcr & 1); }
    size_t Depth() const { return FifoOn() ? kFifoDepth : 1; }
    // Bits 6 and 7 of the FIFO control register pick the level: 0xC1 gives index 3, so 14 bytes.
    // Without a FIFO one byte is enough.
    size_t Trigger() const
    {
        static const size_t kLevels[4] = {1, 4, 8, 14};
        return FifoOn() ? kLevels[fcr >> 6] : 1;
    }
    // A divisor of 0 counts as 65536, which also avoids dividing by zero.
    long Rate() const { return kDivisorClock / (divisor ? divisor : 65536); }
    Clock::duration CharTime() const
    {
        // Start bit, 5 to 8 data bits, optional parity, then 1 or 2 stop bits. An lcr of 0x03
        // gives 1+5+3+0+1 = 10 bits, which at 9600 bits a second last about 1.04 ms.
        int bits = 1 + 5 + (lcr & 3) + ((lcr & 0x08) ? 1 : 0) + ((lcr & 0x04) ? 2 : 1);
        long rate = Rate() > 0 ? Rate() : 1;
        return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(int64_t(1000000000) * bits / rate));
    }
    // Modem inputs (MSR bits 4-7): in loop-back the outputs, else CTS, DSR
    // and DCD on.
    uint8_t ModemInputs() const
    {
        if (!(mcr & kMcrLoop))
            return 0xB0;
        // RTS comes back as CTS, DTR as DSR, OUT1 as ring and OUT2 as carrier detect. An mcr of
        // 0x13 (loop, RTS, DTR) therefore reads 0x30.
        return uint8_t(((mcr & kMcrRts) ? 0x10 : 0) | ((mcr & kMcrDtr) ? 0x20 : 0) | ((mcr & kMcrOut1) ? 0x40 : 0) |
                       ((mcr & kMcrOut2) ? 0x80 : 0));
    }

    // The highest-priority pending interrupt (IIR bits 0-3; 1 none).
    uint8_t Pending(Clock::time_point now) const
    {
        // The order of the tests is the priority: line status, receive, transmit, modem. A clear
        // bit 0 means pending, so the modem's 0x00 is a real interrupt and 0x01 is none.
        if ((ier & kIerLine) && lineInterrupt)
            return 0x06;
        if ((ier & kIerReceive) && !rxFifo.empty()) {
            if (rxFifo.size() >= Trigger())
                return 0x04;
            // Bytes below the trigger level raise the timeout interrupt after four character times
            // of silence; without it the tail of a message would stay in the FIFO.
            if (now - rxLast >= 4 * CharTime())
                return 0x0C;
        }
        if ((ier & kIerTransmit) && threPending)
            return 0x02;
        if ((ier & kIerModem) && (msrDelta & 0x0F))
            return 0x00;
        return 0x01;
    }
    uint8_t ReadIIR(Clock::time_point now)
    {
        uint8_t id = Pending(now);
        // Reading the register acknowledges the transmit interrupt, but only when that is the one
        // reported; one hidden behind a higher priority stays pending.
        if (id == 0x02)
            threPending = false;
        uint8_t fifoBits = !FifoOn() ? 0 : chip == Chip16550A ? 0xC0 : 0x80;
        return uint8_t(id | fifoBits);
    }
    uint8_t LineStatus() const
    {
        uint8_t lsr = 0;
        if (!rxFifo.empty())
            lsr |= uint8_t(kLsrData | rxFifo.front().flags);
        if (overrun)
            lsr |= kLsrOverrun;
        if (txFifo.empty())
            lsr |= kLsrThre;
        if (txFifo.empty() && !shifting)
            lsr |= kLsrTemt;
        // The front byte's errors show in their own bits; this bit tells that some byte in the
        // FIFO, perhaps further back, carries one.
        if (FifoOn())
            for (const RxByte &b : rxFifo)
                if (b.flags) {
                    lsr |= kLsrFifoError;
                    break;
                }
        return lsr;
    }
    // Reading clears the overrun and the line interrupt. The error bits of the front byte stay
    // until PopRx removes it.
    uint8_t ReadLSR()
    {
        uint8_t lsr = LineStatus();
        overrun = false;
        lineInterrupt = false;
        return lsr;
    }
    RxByte PopRx(Clock::time_point now)
    {
        RxByte b{0, 0};
        if (!rxFifo.empty()) {
            b = rxFifo.front();
            rxFifo.pop_front();
        }
        // Taking a byte restarts the receive timeout, even when the FIFO was empty.
        rxLast = now;
        return b;
    }
    // Turns the transmit interrupt on, which raises it at once if the FIFO is empty. If it was on
    // already, the handler is called anyway when the FIFO drains. This only marks the interrupt;
    // Service must run for bytes to move.
    void StartTransmit()
    {
        if (!(ier & kIerTransmit)) {
            ier |= kIerTransmit;
            if (txFifo.empty())
                threPending = true;
        }
    }

    uint8_t Read(int reg, Clock::time_point now)
    {
        // Reads can change state: data removes a byte, and IIR, LSR and MSR clear what they
        // report. With the divisor latch bit set, registers 0 and 1 give the divisor instead and
        // no byte is consumed.
        switch (reg & 7) {
        case kData: return (lcr & kLcrDlab) ? uint8_t(divisor & 0xFF) : PopRx(now).byte;
        case kIER: return (lcr & kLcrDlab) ? uint8_t(divisor >> 8) : ier;
        case kIIR: return ReadIIR(now);
        case kLCR: return lcr;
        case kMCR: return mcr;
        case kLSR: return ReadLSR();
        case kMSR: {
            uint8_t msr = uint8_t(ModemInputs() | msrDelta);
            msrDelta = 0;
            return msr;
        }
        default: return stuckScratch ? 0xFF : scratch;
        }
    }

    void Write(int reg, uint8_t value, Clock::time_point now)
    {
        switch (reg & 7) {
        case kData:
            if (lcr & kLcrDlab) {
                divisor = uint16_t((divisor & 0xFF00) | value);
            } else {
                // A byte written to a full FIFO is dropped.
                if (txFifo.size() < Depth())
                    txFifo.push_back(value);
                // Cleared before LoadShifter, which sets it again when an idle shift register
                // takes the byte straight away. The other order would lose that interrupt.
                threPending = false;
                EnsureLine();
                LoadShifter(now);
            }
            break;
        case kIER:
            if (lcr & kLcrDlab) {
                divisor = uint16_t((divisor & 0x00FF) | (value << 8));
            } else {
                uint8_t old = ier;
                ier = value & 0x0F;
                // Only the change from off to on raises the interrupt; writing the same value
                // again does not.
                if (!(old & kIerTransmit) && (ier & kIerTransmit) && txFifo.empty())
                    threPending = true;
            }
            break;
        case kIIR:
            if (chip == Chip16450)
                break;
            // Just the enable bit and the trigger level are kept. The two clear bits act once,
            // below, and do not stay set.
            fcr = value & 0xC1;
            if (value & 0x02)
                rxFifo.clear();
            if (value & 0x04)
                txFifo.clear();
            break;
        case kLCR: {
            bool wasBreak = lcr & kLcrBreak;
            lcr = value;
            // A break spoils the byte on the line.
            if ((lcr & kLcrBreak) && shifting)
                shiftInBreak = true;
            // A break counts when it ends, and in loop-back the receiver then gets one zero byte
            // marked as a break.
            if (wasBreak && !(lcr & kLcrBreak)) {
                ++breaks;
                if (mcr & kMcrLoop)
                    Received(0, kLsrBreak, now);
            }
            break;
        }
        case kMCR: {
            uint8_t before = ModemInputs();
            mcr = value & 0x1F;
            uint8_t after = ModemInputs();
            uint8_t changed = before ^ after;
            // The change bits for CTS, DSR and carrier react to both edges, the ring bit only to
            // its fall. Leaving loop-back with the outputs off takes the inputs from 0 to 0xB0 and
            // sets 0x0B.
            msrDelta |= uint8_t(((changed & 0x10) ? 0x01 : 0) | ((changed & 0x20) ? 0x02 : 0) |
                                ((before & 0x40) && !(after & 0x40) ? 0x04 : 0) | ((changed & 0x80) ? 0x08 : 0));
            break;
        }
        case kScratch:
            if (!stuckScratch)
                scratch = value;
            break;
        default: break;
        }
        // Any write may have raised or enabled an interrupt, so the handler gets its chance before
        // the caller goes on.
        Service(now);
        cond.notify_all();
    }

    // A byte arriving at the receiver.
    void Received(uint8_t byte, uint8_t flags, Clock::time_point now)
    {
        bool lost = false;
        // A byte that already carries an error is left alone and does not use up the injected
        // count.
        if (errorsLeft > 0 && !flags) {
            --errorsLeft;
            if (errorKind == kDropped) {
                // The dropped byte still counts as line activity, so it restarts the receive
                // timeout.
                rxLast = now;
                return;
            }
            // An overrun: the byte came while the receiver was still full.
            lost = serialword::StatusOf(errorKind) & kLsrOverrun;
            flags = FlagsOf(errorKind);
        }
        // The arriving byte is the one lost; those already in the FIFO stay.
        if (lost || rxFifo.size() >= Depth()) {
            overrun = true;
            lineInterrupt = true;
        } else {
            rxFifo.push_back({byte, flags});
            if (flags)
                lineInterrupt = true;
        }
        rxLast = now;
        // The line thread also times the receive timeout, so it must run even if this UART has
        // sent nothing.
        EnsureLine();
        Service(now);
        cond.notify_all();
    }

    // ---- the card's interrupt handler -------------------------------------------
    void Service(Clock::time_point now)
    {
        // inService stops the handler from entering itself again.
        if (!(mcr & kMcrOut2) || inService)
            return;
        inService = true;
        bool received = false;
        // Each case clears its own cause, so the loop normally ends when nothing is pending; the
        // limit bounds it in any event.
        for (int round = 0; round < 64; ++round) {
            uint8_t id = Pending(now);
            if (id & 1)
                break;
            switch (id) {
            case 0x06:
                // Line status outranks receive, so the overrun word enters the ring ahead of the
                // bytes still in the FIFO.
                if (ReadLSR() & kLsrOverrun) {
                    receive.Add(kOverrun);
                    received = true;
                }
                break;
            case 0x04:
            case 0x0C:
                while (!rxFifo.empty()) {
                    CardReceive(PopRx(now));
                    received = true;
                }
                break;
            case 0x02:
                threPending = false;
                CardTransmit();
                break;
            default: msrDelta = 0; break;
            }
        }
        inService = false;
        // Raised once for the whole pass, however many bytes it moved.
        if (received && receiveInterrupt)
            receiveInterrupt();
    }

    void CardReceive(RxByte b)
    {
        // With transmitter flow control on, an error-free XON or XOFF is obeyed here and never
        // reaches the ring.
        if ((flow & kFlowXmitXonXoff) && !b.flags && (b.byte == kXoff || b.byte == kXon)) {
            if (b.byte == kXoff) {
                flow |= kFlowHeld;
            } else {
                flow &= uint16_t(~kFlowHeld);
                // CardTransmit turned the transmit interrupt off if the FIFO ran empty while held,
                // so sending has to be started again.
                if (transmit.count)
                    StartTransmit();
            }
            return;
        }
        receive.Add(b.flags ? uint16_t(ErrorOf(b.flags) | b.byte) : uint16_t(serialword::kByte | b.byte));
        // kFlowPaused keeps this to one XOFF, however far the ring fills past the level. The
        // handler does not clear that bit; the host does, through Flow.
        if ((flow & kFlowRecvXonXoff) && !(flow & kFlowPaused) && receive.count >= receive.pauseLevel) {
            flow |= kFlowPaused | kFlowXoffNotSent;
            StartTransmit();
        }
    }

    void CardTransmit()
    {
        // Room is the smaller of the chip's depth and maxFifo, less what is queued: 16 for an
        // empty FIFO with the default limit, 1 with the FIFO off.
        int room = std::min(int(Depth()), std::max(maxFifo, 1)) - int(txFifo.size());
        // Flow control bytes go ahead of data, and go out even while the far end holds the data
        // back.
        if (room > 0 && (flow & kFlowXoffNotSent)) {
            txFifo.push_back(kXoff);
            flow &= uint16_t(~kFlowXoffNotSent);
            --room;
        } else if (room > 0 && (flow & kFlowSendXon)) {
            txFifo.push_back(kXon);
            flow &= uint16_t(~kFlowSendXon);
            --room;
        }
        bool held = (flow & kFlowXmitXonXoff) && (flow & kFlowHeld);
        while (room > 0 && !held && transmit.count > 0) {
            txFifo.push_back(uint8_t(transmit.Get()));
            --room;
        }
        // Nothing more to send: the transmit interrupt stays off until the
        // host enables it again.
        if (txFifo.empty())
            ier &= uint8_t(~kIerTransmit);
        EnsureLine();
        cond.notify_all();
    }

    // ---- the line ----------------------------------------------------------------
    void EnsureLine()
    {
        if (!line.joinable())
            line = std::thread([this] { LineLoop(); });
    }

    // An idle transmitter takes the next byte into its shift register at
    // once, as the chip does, so the line state (a break) that holds the
    // byte is the one of that moment, not of whenever the line thread runs.
    // The transmit register is then empty again. True when a byte was taken.
    bool LoadShifter(Clock::time_point now)
    {
        if (shifting || txFifo.empty())
            return false;
        shiftByte = txFifo.front();
        txFifo.pop_front();
        shifting = true;
        shiftInBreak = lcr & kLcrBreak;
        // A byte starts no earlier than the previous one ended, so two never overlap on the line.
        shiftEnd = std::max(now, shiftEnd) + CharTime();
        // The register counts as empty while its last byte is still shifting, which gives the
        // handler one character time to refill it without a gap.
        if (txFifo.empty())
            threPending = true;
        return true;
    }

    void LineLoop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!quit) {
            auto now = Clock::now();
            // A byte waiting behind the one just sent follows it on the
            // line at once, however late this thread woke.
            const bool follows = backToBack;
            backToBack = false;
            // Starting from shiftEnd instead of now keeps the rate exact: if a 1 ms byte ended at
            // 6.0 and the thread woke at 6.4, the next still ends at 7.0.
            if (LoadShifter(follows ? shiftEnd : now)) {
                if (txFifo.empty())
                    Service(now);
                cond.notify_all();
                continue;
            }
            if (shifting && now >= shiftEnd) {
                // Cleared before Deliver, which may let go of the lock or run the handler, so both
                // see the shift register free.
                shifting = false;
                backToBack = true;
                Deliver(shiftByte, lock);
                cond.notify_all();
                continue;
            }
            // The transmitter ran dry: the burst leaves as one.
            if (!shifting && !burst.empty()) {
                SendBurst(lock);
                continue;
            }
            bool timed = shifting;
            Clock::time_point wake = shiftEnd;
            if ((mcr & kMcrOut2) && (ier & kIerReceive) && !rxFifo.empty()) {
                auto due = rxLast + 4 * CharTime();
                if (now >= due) {
                    size_t before = rxFifo.size();
                    Service(now);
                    // If the handler took nothing, the thread falls through to the wait; looping
                    // again would spin, as the timeout is already past.
                    if (rxFifo.size() != before)
                        continue;
                } else {
                    // Sleeps until the earlier of the byte's end and the receive timeout.
                    wake = timed ? std::min(wake, due) : due;
                    timed = true;
                }
            }
            if (timed)
                cond.wait_until(lock, wake);
            else
                cond.wait(lock);
        }
    }

    void Deliver(uint8_t byte, std::unique_lock<std::mutex> &lock)
    {
        // The destinations exclude each other, in this order: loop-back, the pty, the burst peer,
        // the single-byte peer.
        if (mcr & kMcrLoop) {
            Received(byte, 0, Clock::now());
            return;
        }
        if (shiftInBreak)
            return;
        if (ptyMaster >= 0) {
            // The master does not block, so a byte the pty has no room for is lost and the line
            // thread keeps its timing.
            [[maybe_unused]] ssize_t n = write(ptyMaster, &byte, 1);
            return;
        }
        if (burstPeer) {
            burst.push_back(byte);
            if (shiftHook) {
                // Copied because SetShiftHook may replace the member while the lock is released.
                auto hook = shiftHook;
                const int sofar = int(burst.size());
                lock.unlock();
                hook(sofar);
                lock.lock();
            }
            // A transmitter that never runs dry still lets a ring's worth
            // go.
            if (burst.size() >= size_t(SyncCardUart::kRingSize))
                SendBurst(lock);
            return;
        }
        if (peer) {
            auto fn = peer;
            lock.unlock();
            fn(byte);
            lock.lock();
        }
    }

    // Hands the burst to the far end, outside the lock (the far end may be
    // this process's other UART). Only the line thread sends, so bursts
    // keep their order.
    void SendBurst(std::unique_lock<std::mutex> &lock)
    {
        std::vector<uint8_t> out;
        // Taken out before the peer check: with no peer the bytes are discarded, since a burst
        // left in place would keep LineLoop coming back here.
        out.swap(burst);
        auto fn = burstPeer;
        if (!fn || out.empty())
            return;
        lock.unlock();
        fn(out.data(), int(out.size()));
        lock.lock();
    }

    void BridgeLoop(int master, int wake)
    {
        pollfd fds[2] = {{master, POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0)
                continue;
            // Looked at before the data, so a close is not delayed by a far end that keeps
            // sending.
            if (fds[1].revents & POLLIN)
                return;
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                uint8_t buf[256];
                ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) {
                    // The far end is not open (yet): wait a little.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                std::lock_guard<std::mutex> g(mutex);
                for (ssize_t i = 0; i < n; ++i)
                    Received(buf[i], 0, Clock::now());
            }
        }
    }

    // Waits on the condition until pred holds, the deadline passes (micros
    // negative: none) or the waits are stopped; pred's value.
    template <class Pred>
    bool WaitFor(std::unique_lock<std::mutex> &lock, int64_t micros, Pred pred)
    {
        // Stopping ends the wait, but the result is still pred's: a stopped wait whose condition
        // holds succeeds.
        auto ready = [&] { return pred() || stopWaits; };
        if (micros < 0)
            cond.wait(lock, ready);
        else
            cond.wait_for(lock, std::chrono::microseconds(micros), ready);
        return pred();
    }
};

SyncCardUart &SyncCardUart::Uart(int index)
{
    // Never deleted, so the line threads are not torn down during process exit. An index out of
    // range gives UART 0.
    static SyncCardUart *uarts = new SyncCardUart[kUarts];
    return uarts[(index < 0 || index >= kUarts) ? 0 : index];
}

SyncCardUart::SyncCardUart() : impl_(std::make_unique<Impl>()) {}

SyncCardUart::~SyncCardUart()
{
    // The bridge goes first because its thread calls Received, which can start the line thread.
    CloseBridge();
    std::thread line;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->quit = true;
        impl_->cond.notify_all();
        // Moved out under the lock and joined after it, because LineLoop needs the mutex to see
        // quit.
        line = std::move(impl_->line);
    }
    if (line.joinable())
        line.join();
}

void SyncCardUart::SetReceiveInterrupt(std::function<void()> raise)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->receiveInterrupt = std::move(raise);
}

// Empties the rings and cancels injected errors; the chip's registers, its FIFOs and the flow word
// keep their state.
void SyncCardUart::Reset()
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->receive.Reset();
    impl_->transmit.Reset();
    impl_->errorsLeft = 0;
    impl_->cond.notify_all();
}

// Clears the rings, registers and FIFOs. The chip type, the peers and the bridge stay, and a byte
// already in the shift register still goes out.
void SyncCardUart::PowerOn()
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    Impl &d = *impl_;
    d.receive.Reset();
    d.transmit.Reset();
    d.flow = 0;
    d.debug = 0;
    d.maxFifo = kFifoDepth;
    d.ier = d.lcr = d.mcr = d.fcr = d.scratch = d.msrDelta = 0;
    d.divisor = kPowerOnDivisor;
    d.rxFifo.clear();
    d.txFifo.clear();
    d.overrun = d.lineInterrupt = d.threPending = false;
    d.stopWaits = false;
    d.cond.notify_all();
}

uint8_t SyncCardUart::ReadRegister(int reg)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->Read(reg, Clock::now());
}

void SyncCardUart::WriteRegister(int reg, uint8_t value)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->Write(reg, value, Clock::now());
}

void SyncCardUart::QueueAdd(int queue, uint16_t word)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    // Queue 0 is the receive ring, any other number the transmit ring. Adding here does not start
    // the transmitter as SendBlock does; the host enables the transmit interrupt itself.
    if (queue == 0) {
        impl_->receive.Add(word);
    } else {
        impl_->transmit.Add(word);
        impl_->flow |= kFlowActivity;
    }
    impl_->cond.notify_all();
}

uint16_t SyncCardUart::QueueGet(int queue)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    uint16_t w = queue == 0 ? impl_->receive.Get() : impl_->transmit.Get();
    // Taking a transmit word makes room, which a waiting SendBlock may need.
    impl_->cond.notify_all();
    return w;
}

void SyncCardUart::QueueState(int queue, uint32_t *count, uint32_t *pause, uint32_t *resume) const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    const Ring &r = queue == 0 ? impl_->receive : impl_->transmit;
    *count = uint32_t(r.count);
    *pause = uint32_t(r.pauseLevel);
    *resume = uint32_t(r.resumeLevel);
}

uint16_t SyncCardUart::Flow() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->flow;
}
void SyncCardUart::Flow(uint16_t f)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    // The word is replaced whole and nothing is sent yet: an XON or XOFF asked for here goes out
    // when CardTransmit next runs.
    impl_->flow = f;
}
uint16_t SyncCardUart::Debug() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->debug;
}
void SyncCardUart::Debug(uint16_t d)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->debug = d;
}
int SyncCardUart::MaxFifo() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->maxFifo;
}
void SyncCardUart::MaxFifo(int n)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->maxFifo = std::clamp(n, 1, kFifoDepth);
}

bool SyncCardUart::SendBlock(const uint8_t *bytes, int n, int64_t micros)
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    // A block larger than the ring is cut to its size, as room for more could never appear.
    n = std::clamp(n, 0, kRingSize);
    // The block goes in whole or not at all; on a timeout or stop without enough room nothing is
    // queued.
    if (!impl_->WaitFor(lock, micros, [&] { return impl_->transmit.count + n <= kRingSize; }))
        return false;
    for (int i = 0; i < n; ++i)
        impl_->transmit.Add(bytes[i]);
    impl_->flow |= kFlowActivity;
    impl_->StartTransmit();
    // Fills the FIFO now if the transmit interrupt is pending; the notify below then gets the line
    // thread to load the shift register.
    impl_->Service(Clock::now());
    impl_->EnsureLine();
    impl_->cond.notify_all();
    return true;
}

void SyncCardUart::ReceiveBlock(uint32_t *words, int n, int64_t micros)
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    // Waits for the first word only. With two words queued and n at 4, the caller gets those two
    // and then two zeros; a timeout gives all zeros.
    impl_->WaitFor(lock, micros, [&] { return impl_->receive.count > 0; });
    for (int i = 0; i < n; ++i)
        words[i] = impl_->receive.count ? impl_->receive.Get() : 0;
}

void SyncCardUart::StartBuffered(long bps)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    // Eight data bits, no parity, one stop bit.
    impl_->lcr = 0x03;
    // A rate of 0 or less falls back to 38400, and the clamp keeps a rate above kDivisorClock from
    // giving a divisor of 0.
    impl_->divisor = uint16_t(std::clamp<long>(kDivisorClock / (bps > 0 ? bps : 38400), 1, 0xFFFF));
    impl_->fcr = impl_->chip == Chip16450 ? 0 : 0xC1;
    // OUT2 lets Service run; without it nothing would reach the receive ring.
    impl_->mcr = kMcrDtr | kMcrRts | kMcrOut2;
    // The transmit interrupt is left off, since StartTransmit enables it when there is something
    // to send.
    impl_->ier = kIerReceive | kIerLine;
    impl_->maxFifo = kFifoDepth;
    impl_->stopWaits = false;
}

void SyncCardUart::StopWaits()
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->stopWaits = true;
    impl_->cond.notify_all();
}

long SyncCardUart::BitsPerSecond() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->Rate();
}
int SyncCardUart::ReceiveCount() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->receive.count;
}
int SyncCardUart::TransmitCount() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->transmit.count;
}
uint8_t SyncCardUart::FifoControl() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->fcr;
}
void SyncCardUart::SetChip(Chip chip)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->chip = chip;
}
void SyncCardUart::StickScratch(bool on)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->stuckScratch = on;
}
int SyncCardUart::BreaksSent() const
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->breaks;
}

// The peer runs on the line thread without the lock, one byte per call, and only when neither a
// pty nor a burst peer takes the byte.
void SyncCardUart::SetPeer(std::function<void(uint8_t)> peer)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->peer = std::move(peer);
}

void SyncCardUart::SetBurstPeer(std::function<void(const uint8_t *, int)> peer)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->burstPeer = std::move(peer);
}

// Called on the line thread, without the lock, after each byte joins a burst, with the number of
// bytes gathered so far. It needs a burst peer to be set.
void SyncCardUart::SetShiftHook(std::function<void(int)> hook)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->shiftHook = std::move(hook);
}

void SyncCardUart::PeerSend(uint8_t byte, uint16_t error)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    // Bypasses the line timing: the byte arrives at once, and only parity, framing and break
    // errors are passed on.
    impl_->Received(byte, FlagsOf(error), Clock::now());
}

void SyncCardUart::PeerSendBurst(const uint8_t *bytes, int n)
{
    if (!bytes || n <= 0)
        return;
    std::lock_guard<std::mutex> g(impl_->mutex);
    Impl &u = *impl_;
    const auto now = Clock::now();
    for (int i = 0; i < n; ++i)
        u.Received(bytes[i], 0, now);
    // The line is idle after the burst: the bytes below the trigger level
    // are served now rather than when the line thread next wakes.
    if (!u.rxFifo.empty()) {
        // Moving rxLast back makes the timeout due at once. With a trigger of 14, a burst of 20
        // has its first 14 served on the way in and the last 6 here.
        u.rxLast = now - 4 * u.CharTime();
        u.Service(now);
        u.cond.notify_all();
    }
}

void SyncCardUart::InjectErrors(int n, uint16_t error)
{
    std::lock_guard<std::mutex> g(impl_->mutex);
    // Replaces any count left from an earlier call rather than adding to it.
    impl_->errorsLeft = n;
    impl_->errorKind = error;
}

std::string SyncCardUart::BridgeToPty()
{
    CloseBridge();
    int master = -1, slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return "";
    termios t{};
    tcgetattr(slave, &t);
    // Raw mode keeps the terminal layer from echoing, translating or line-buffering the bytes.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    // Deliver writes to the master while holding the mutex, so a blocking write would stall the
    // whole UART.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->ptyMaster = master;
    impl_->ptySlave = slave;
    impl_->wakeFd = wake;
    impl_->bridge = std::thread([impl = impl_.get(), master, wake] { impl->BridgeLoop(master, wake); });
    return name;
}

void SyncCardUart::CloseBridge()
{
    std::thread bridge;
    int master, slave, wake;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        // The descriptors are withdrawn under the lock, so Deliver stops using the master at once.
        // The join comes after it, because the bridge thread may need the mutex to finish.
        bridge = std::move(impl_->bridge);
        master = impl_->ptyMaster;
        slave = impl_->ptySlave;
        wake = impl_->wakeFd;
        impl_->ptyMaster = impl_->ptySlave = impl_->wakeFd = -1;
    }
    if (wake >= 0) {
        uint64_t one = 1;
        // Ends the bridge thread's endless poll.
        [[maybe_unused]] ssize_t n = write(wake, &one, sizeof one);
    }
    if (bridge.joinable())
        bridge.join();
    // Closed only after the join, as the thread polls these descriptors and their numbers could
    // otherwise be reused under it.
    if (master >= 0)
        close(master);
    if (slave >= 0)
        close(slave);
    if (wake >= 0)
        close(wake);
}

}  // namespace sim
