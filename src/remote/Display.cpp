/*
 * Builds the frames that go out on a remote bus and holds the display set behind them. Send asks
 * SoloingMaster whose display to show: normally the lights, LCD and meters held here, but with a
 * slave soloed it passes a snapshot of that slave to SendSoloed, which fills temporary sets and
 * sends those. A pending clapper timecode travels in the middle of the lights, since LED::Send
 * calls SendClapper through theDisplay.
 */
#include "remote/Display.h"

#include <algorithm>
#include <memory>

#include "remote/link/RovazUriz.h"
#include "remote/rembus/RemoteBusTransmitter.h"

Display *theDisplay = nullptr;

namespace {
std::atomic<int (*)()> gTracks49_96{nullptr};

// The link unit whose solo is on a slave, and that slave's number; null
// when the unit shows its own display.
RovazUriz *SoloingMaster(int *slave)
{
    RovazUriz *link = theRovazUriz;
    if (!link || !link->IsMaster() || !link->IsUnsoloed())
        return nullptr;
    *slave = link->SoloID();
    // A negative SoloID counts as no slave, so both callers fall back to the unit's own display.
    return *slave >= 0 ? link : nullptr;
}
}  // namespace

Display::Display(RTXSimpleCommPort *p) : port(p)
{
    // The array starts as zeros, which would read as a timecode waiting to be sent, so field 0 is
    // marked idle before theDisplay is published.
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
    // Field 0 flags the whole set: this acquire pairs with the release in ClapperTimeCode, so a
    // writer stores fields 1 to 4 first and field 0 last.
    if (clapper[0].load(std::memory_order_acquire) == 0xFF)
        return 0;
    unsigned char bytes[kClapperFields];
    // Bit 7 marks a system byte, so data goes without it: 0x85 is sent as 0x05.
    for (int i = 0; i < kClapperFields; ++i)
        bytes[i] = clapper[i].load(std::memory_order_relaxed) & 0x7F;
    clapper[0].store(0xFF, std::memory_order_relaxed);
    if (int r = tx->SendByte(0x96))
        return r;
    return tx->SendData(bytes, kClapperFields);
}

std::string Display::FrameText() const
{
    int slave = 0;
    if (const RovazUriz *link = SoloingMaster(&slave)) {
        std::string text = link->SlaveStatus(slave).Snapshot().lcd;
        text.resize(LCD::kChars, ' ');
        return text;
    }
    return lcd.Text();
}

int Display::SendSoloed(RemoteBusTransmitter *tx, const uint8_t *lights, const std::string &text, const uint8_t *power,
                        const uint8_t *peak, int tracks)
{
    // Sets of their own, made for the frame: the unit's own stay as they
    // are, and two buses never share one.
    auto led = std::make_unique<LED>();
    led->CopyFrom(lights);
    auto shown = std::make_unique<LCD>();
    // The text ends at its size or at a terminator inside it; the places
    // after its end show spaces.
    const size_t end = std::min(text.size(), text.find('\0'));
    for (int line = 0; line < LCD::kLines; ++line) {
        char row[LCD::kColumns + 1] = {};
        for (int i = 0; i < LCD::kColumns; ++i) {
            const size_t at = size_t(line * LCD::kColumns + i);
            row[i] = at < end ? text[at] : ' ';
        }
        // Update is 0 because this temporary LCD must not be pushed to the main screen.
        shown->WriteString(0, line, row, 0);
    }
    auto meters = std::make_unique<TrackMeters>();
    for (int t = 0; t < tracks && t < TrackMeters::kTracks; ++t) {
        meters->Power(t, power[t]);
        meters->Peak(t, peak[t]);
    }
    if (int r = led->Send(tx))
        return r;
    if (int r = shown->Send(tx, kLcdAddress))
        return r;
    return meters->Send(tx);
}

int Display::Send(RemoteBusTransmitter *tx)
{
    int slave = 0;
    if (const RovazUriz *link = SoloingMaster(&slave)) {
        const RovazUrizSlaveStatus::Data d = link->SlaveStatus(slave).Snapshot();
        return SendSoloed(tx, d.lights.data(), d.lcd, d.power.data(), d.peak.data(),
                          RovazUrizSlaveStatus::kMeterTracks);
    }
    if (int r = led.Send(tx))
        return r;
    if (int r = lcd.Send(tx, kLcdAddress))
        return r;
    return BitmaskFlag() ? meters.SendBitmasks(tx) : meters.Send(tx);
}
