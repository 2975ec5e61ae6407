#include "remote/sony/SonyTransceiver.h"

#include "remote/sony/DataPacket.h"
#include "remote/sony/NinePinSlavePacket.h"
#include "remote/sony/SonyTransport.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTimer.h"
#include "sim/SerialWord.h"

SonyTransceiver *theSonyTransceiver = nullptr;

SonyTransceiver::SonyTransceiver(RTXCommPort *port)
    : RTXTask("SXC:SonyTransceiver", 88, 20, 1024), port(port), errors(std::make_unique<ErrorTimer>(1, "Sony"))
{
    for (auto &s : status)
        s.store(0, std::memory_order_relaxed);
    Status(0, 0, 0);
    theSonyTransceiver = this;
    RTXTimer::Schedule(errors.get());
    slave = std::make_unique<NinePinSlavePacket>(this);
}

SonyTransceiver::~SonyTransceiver()
{
    if (theSonyTransceiver == this)
        theSonyTransceiver = nullptr;
}

void SonyTransceiver::Main()
{
    if (!port) {
        // No 9-pin port: nothing to read for good.
        while (!StopFlag())
            Sleep(291);
        return;
    }
    Enable(0);
    // Whatever waited on the line before the task ran is thrown away.
    while (!StopFlag() && port->Receive(1) != 0) {
    }
    // Between frames the line may stay silent for good: the wait has no
    // limit, so an idle slave does not wake. Inside a frame a silence of
    // the receive time-out ends it.
    while (!StopFlag())
        ReceiveWord(port->Receive(slave->GetState() == DataPacket::Idle ? 0 : kReceiveTicks));
}

void SonyTransceiver::ReceiveWord(int word)
{
    word &= 0xFFFF;
    NinePinSlavePacket &frame = *slave;
    if (word == 0) {
        // A silence of the receive time-out: a frame left incomplete (its
        // bytes or its checksum still due) is answered with a time-out.
        if (frame.GetState() != DataPacket::Idle)
            frame.SendNak(kNakTimeout);
        frame.Reset();
        return;
    }
    if (serialword::StatusOf(uint16_t(word)) == serialword::StatusOf(serialword::kByte)) {
        frame.AddByte((unsigned char)word, errors.get());
        return;
    }
    // The line status of a lost byte (SerialWord.h), or a word of the
    // card's own (its queue overflowed).
    if (word & serialword::kOverrun) {
        errors->Error(ErrorTimer::SlowISR);
    } else if (word & serialword::kParity) {
        errors->Error(ErrorTimer::Parity);
        frame.SendNak(kNakParity);
    } else if (word & serialword::kFraming) {
        errors->Error(ErrorTimer::Framing);
        frame.SendNak(kNakFraming);
    } else if (word & (serialword::kBreak | serialword::kTransmitterStates)) {
        // reset only
    } else if (word & serialword::kReceiveFifoError) {
        errors->Error(ErrorTimer::SlowTask);
        frame.SendNak(kNakOverrun);
    } else {
        errors->Error(ErrorTimer::Unknown);
    }
    frame.Reset();
}

void SonyTransceiver::Enable(int on)
{
    if (on) {
        if (enabled.exchange(1) == 1)
            return;
        RTXDebug::Printf("Starting SONY !!\n");
        ninepin::NINEPIN_debugFlag = 1;
        Status(0, 0, 0);
        return;
    }
    enabled.store(0);
    RTXDebug::Printf("Disabling SONY !!\n");
    ninepin::NINEPIN_debugFlag = 0;
    Status(0, 0, 1);
}

int SonyTransceiver::SendData(const void *bytes, unsigned int len)
{
    if (sendHook) {
        sendHook(static_cast<const unsigned char *>(bytes), int(len));
        return 0;
    }
    if (!port)
        return -1;
    return port->SendData(bytes, int(len), 0);
}

void SonyTransceiver::Status(int index, int bit, int on)
{
    if (index < 0 || index >= kStatusBytes || bit < 0 || bit > 7)
        return;
    const auto mask = (unsigned char)(1u << bit);
    if (on)
        status[index].fetch_or(mask, std::memory_order_relaxed);
    else
        status[index].fetch_and((unsigned char)~mask, std::memory_order_relaxed);
}

void SonyTransceiver::Status(char, int index, unsigned char value)
{
    if (index >= 0 && index < kStatusBytes)
        status[index].store(value, std::memory_order_relaxed);
}

unsigned char SonyTransceiver::Status(int index) const
{
    return index >= 0 && index < kStatusBytes ? status[index].load(std::memory_order_relaxed) : 0;
}

int SonyTransceiver::Status(int index, int bit) const { return bit >= 0 && bit < 8 ? (Status(index) >> bit) & 1 : 0; }

int SonyTransceiver::LocalOverride() const
{
    return theSonyTransport ? theSonyTransport->Override() : localOverride.load(std::memory_order_relaxed);
}

void SonyTransceiver::LocalOverride(int on)
{
    if (theSonyTransport)
        theSonyTransport->Override(on);
    else
        localOverride.store(on, std::memory_order_relaxed);
}
