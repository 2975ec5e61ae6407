#include "remote/Display.h"

#include "remote/rembus/RemoteBusTransmitter.h"

Display *theDisplay = nullptr;

namespace {
std::atomic<int (*)()> gTracks49_96{nullptr};
}  // namespace

Display::Display(RTXSimpleCommPort *p) : port(p)
{
    clapper[0].store(0xFF, std::memory_order_relaxed);
    theDisplay = this;
}

Display::~Display()
{
    if (theDisplay == this)
        theDisplay = nullptr;
}

void Display::Tracks49_96Source(int (*source)()) { gTracks49_96.store(source, std::memory_order_release); }

LED *Display::LedLocal()
{
    int (*source)() = gTracks49_96.load(std::memory_order_acquire);
    return source && source() ? &ledLocal : &led;
}

int Display::SendClapper(RemoteBusTransmitter *tx)
{
    if (clapper[0].load(std::memory_order_acquire) == 0xFF)
        return 0;
    unsigned char bytes[kClapperFields];
    for (int i = 0; i < kClapperFields; ++i)
        bytes[i] = clapper[i].load(std::memory_order_relaxed) & 0x7F;
    clapper[0].store(0xFF, std::memory_order_relaxed);
    if (int r = tx->SendByte(0x96))
        return r;
    return tx->SendData(bytes, kClapperFields);
}

int Display::Send(RemoteBusTransmitter *tx)
{
    if (int r = led.Send(tx))
        return r;
    if (int r = lcd.Send(tx, kLcdAddress))
        return r;
    return BitmaskFlag() ? meters.SendBitmasks(tx) : meters.Send(tx);
}
