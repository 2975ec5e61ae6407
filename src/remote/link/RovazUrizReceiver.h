// The multi-unit link's receiver task on the link port. It reads the port's
// words, assembles packets (the rephaser finds the frames again after an
// error), hands each whole packet to the link's fast path, counts line
// errors by kind in its "Mvlink" error timer, and watches for silence:
// a partial packet never survives a pause of 5 ticks, and after more than
// 5 s without a byte the link has lost its partner (reported once until
// something is received again).
//
// Between packets the task waits for the next word until the silence limit,
// not 5 ticks at a time: an idle link costs no port-timer run per pause. A
// word that ends a pause of more than 5 ticks without a partial packet
// starts afresh as the 5-tick time-out would have.
//
// One word or one timed-out wait is one step (OnWord, OnTimeout), so a
// test drives it on the virtual clock without the task.
#pragma once

#include <atomic>
#include <memory>

#include "rtx/RTXTask.h"
#include "sim/SerialWord.h"

class ErrorTimer;
class RTXCommPort;
class RovazUrizPacket;
class RovazUrizRephaser;

class RovazUrizReceiver : public RTXTask {
public:
    static constexpr int kTimeoutTicks = 5;
    static constexpr long long kSilenceUs = 5'000'000;
    // Status bits of a received word, as the link port delivers them
    // (SerialWord.h): a good byte has status 1; the rest mark a line error.
    static constexpr int kWordByte = serialword::kByte;
    static constexpr int kWordOverrun = serialword::kOverrun;
    static constexpr int kWordParity = serialword::kParity;
    static constexpr int kWordFraming = serialword::kFraming;
    static constexpr int kWordBreak = serialword::kBreak;
    static constexpr int kWordTransmitterStates = serialword::kTransmitterStates;
    static constexpr int kWordSlowTask = serialword::kReceiveFifoError;

    explicit RovazUrizReceiver(RTXCommPort *port);
    ~RovazUrizReceiver() override;
    void Main() override;
    RTXCommPort *Port() const { return port; }

    // One received word (byte in bits 0 to 7, status in 8 to 15).
    void OnWord(int word);
    // The receive wait ran out.
    void OnTimeout();
    // The next receive wait in port ticks (0: no limit).
    int Timeout() const { return timeout; }
    // The wait the task makes for the next word, in port ticks (0: no
    // limit): 5 ticks inside a packet, else until the silence limit, and
    // no limit while nothing has been heard (the task wakes once a second
    // to see a stop).
    int WaitTicks() const;
    ErrorTimer &Errors() { return *errors; }
    long PacketsTaken() const { return packets.load(std::memory_order_relaxed); }
    long Rephased() const { return rephased.load(std::memory_order_relaxed); }

private:
    RTXCommPort *port;
    std::unique_ptr<ErrorTimer> errors;
    std::unique_ptr<RovazUrizPacket> packet;
    std::unique_ptr<RovazUrizRephaser> rephaser;
    int timeout = kTimeoutTicks;
    long long lastReceive = 0;
    // A packet has begun (or a line error came) since the last whole one.
    bool partial = false;
    std::atomic<long> packets{0};
    std::atomic<long> rephased{0};
};
