#include "remote/link/RovazUrizReceiver.h"

#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"

RovazUrizReceiver::RovazUrizReceiver(RTXCommPort *port)
    : RTXTask("MLR:RovazUrizReceiver", 115, 20, 1024), port(port),
      errors(std::make_unique<ErrorTimer>(MORVA_linkCommDebugFlag ? 1 : 0, "Mvlink")),
      packet(std::make_unique<RovazUrizPacket>(0, 0)), rephaser(std::make_unique<RovazUrizRephaser>())
{
    errors->Schedule();
}

RovazUrizReceiver::~RovazUrizReceiver() {}

void RovazUrizReceiver::OnWord(int word)
{
    word &= 0xFFFF;
    if (word == 0)
        return;
    const long long now = RTXSystem::Time();
    // The pause the task no longer times out on between packets.
    if (!partial && lastReceive && now - lastReceive > kTimeoutTicks * RTXSystem::kTickMicros)
        rephaser->Reset();
    partial = true;
    lastReceive = now;
    timeout = kTimeoutTicks;
    const int status = word & 0xFF00;
    if (status == kWordByte) {
        const bool inError = packet->ErrorFlag() != 0;
        const RovazUrizPacket::Step step = RovazUrizReceiveByte(*packet, *rephaser, uint8_t(word), errors.get());
        if (inError && !packet->ErrorFlag())
            rephased.fetch_add(1, std::memory_order_relaxed);
        // A frame that just failed: the rephaser starts with the next byte.
        if (!inError && packet->ErrorFlag())
            rephaser->Reset();
        if (step == RovazUrizPacket::kComplete) {
            packets.fetch_add(1, std::memory_order_relaxed);
            if (RovazUriz *link = theRovazUriz)
                link->Process(*packet);
            packet->Reset();
            packet->StreamCount(RovazUrizPacket::kFirstData);
            partial = false;
        }
        return;
    }
    // A line error: the byte is lost; the assembler's count or checksum
    // then finds the damaged frame.
    if (status & kWordOverrun) {
        RTXDebug::Printf("SLOW_ISR!\n");
        errors->Error(ErrorTimer::SlowISR);
    } else if (status & kWordParity)
        errors->Error(ErrorTimer::Parity);
    else if (status & kWordFraming)
        errors->Error(ErrorTimer::Framing);
    else if (status & (kWordBreak | kWordTransmitterStates))
        return;
    else if (status & kWordSlowTask) {
        RTXDebug::Printf("SLOW_TASK!\n");
        errors->Error(ErrorTimer::SlowTask);
    } else
        errors->Error(ErrorTimer::Unknown);
}

void RovazUrizReceiver::OnTimeout()
{
    if (lastReceive && RTXSystem::Time() - lastReceive > kSilenceUs) {
        lastReceive = 0;
        RovazUriz *link = theRovazUriz;
        if (!link || !link->LostPartner())
            timeout = 0;
    }
    // A partial packet never survives a pause.
    partial = false;
    packet->Reset();
    packet->StreamCount(RovazUrizPacket::kFirstData);
    rephaser->Reset();
}

int RovazUrizReceiver::WaitTicks() const
{
    if (timeout == 0)
        return 0;
    if (partial)
        return timeout;
    // Nothing heard since the start or the last silence: nothing to time out.
    if (!lastReceive)
        return 0;
    const long long left = kSilenceUs - (RTXSystem::Time() - lastReceive);
    const long long ticks = left / RTXSystem::kTickMicros + 1;
    return ticks < timeout ? timeout : int(ticks);
}

// Receives until asked to stop. A task without a port idles.
void RovazUrizReceiver::Main()
{
    if (!port) {
        while (!StopFlag())
            Sleep(291);
        return;
    }
    while (!StopFlag()) {
        // A wait without limit is cut into seconds so a stop is seen.
        const int wait = WaitTicks();
        const int word = port->Receive(wait == 0 || wait > 291 ? 291 : wait);
        if (word)
            OnWord(word);
        else if (timeout != 0)
            OnTimeout();
    }
}
