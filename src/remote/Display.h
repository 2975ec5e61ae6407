// The front-panel display set: lights, LCD and track meters, on the panel's
// serial port (null when the unit has none). No task of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "remote/LCD.h"
#include "remote/LED.h"
#include "remote/TrackMeters.h"

class RTXSimpleCommPort;
class RemoteBusTransmitter;

class Display {
public:
    explicit Display(RTXSimpleCommPort *port);
    virtual ~Display();
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;
    RTXSimpleCommPort *Port() const { return port; }
    // The front-panel track meters.
    TrackMeters *Meters() { return &meters; }
    // The front-panel LCD.
    LCD *Lcd() { return &lcd; }
    // The key lights of the panel, the remote units and the meter bridge,
    // and the front panel's own lights (which differ from them while the
    // panel shows tracks 49 to 96 of a link).
    LED *Led() { return &led; }
    // The set the unit's own keys light: the local set while the track keys
    // show tracks 49 to 96 (Controller::Tracks49_96Flag), else the main set.
    // The local set is never sent.
    LED *LedLocal();
    // Where LedLocal reads whether the track keys show tracks 49 to 96 (the
    // controller's flag; none: never).
    static void Tracks49_96Source(int (*source)());
    // The main set re-sized for the remote unit attached (model detection).
    void Reset() { led.Reset(); }
    // The remote unit's address on the bus.
    static constexpr unsigned char kQuelAddress = 0x90;
    unsigned char QuelAddress() const { return kQuelAddress; }
    // The clapper display's five fields: 0 hours, 1 minutes, 2 seconds,
    // 3 frames, 4 subframes. A field outside 0 to 4 is ignored. Field 0 is
    // 0xFF while nothing is to be sent (at start and after each sending).
    static constexpr int kClapperFields = 5;
    void ClapperTimeCode(int field, unsigned char value)
    {
        if (field >= 0 && field < kClapperFields)
            clapper[field].store(value, std::memory_order_release);
    }
    unsigned char ClapperTimeCode(int field) const
    {
        return field >= 0 && field < kClapperFields ? clapper[field].load(std::memory_order_acquire) : 0;
    }

    // One frame on a remote bus: the lights (LED::Send), the LCD text to
    // 0xD0, then the meters of both banks as segment patterns (bitmask flag
    // set) or as levels. 0, or the transmitter's first non-zero result (the
    // rest of the frame is then skipped).
    // On a link master whose solo is on a slave (theRovazUriz: IsMaster and
    // IsUnsoloed) the frame shows that slave instead, from the record the
    // link keeps of it: its lights, its LCD text, and its 24 meters as
    // levels on tracks 1 to 24 (25 to 48 dark). The unit's own lights, LCD
    // and meters are then kept and not sent.
    static constexpr unsigned char kLcdAddress = 0xD0;
    int Send(RemoteBusTransmitter *tx);
    // The 32 characters of LCD text the next frame carries (the soloed
    // slave's on a master as above, else the LCD's panel text).
    std::string FrameText() const;
    // The pending clapper timecode (0x96 and five bytes) when there is one;
    // it is marked sent whatever the result.
    int SendClapper(RemoteBusTransmitter *tx);

    // The display's bit-mask flag: set from start-up until the start-up
    // check is accepted.
    void BitmaskFlag(int on) { bitmask.store(on ? 1 : 0, std::memory_order_relaxed); }
    int BitmaskFlag() const { return bitmask.load(std::memory_order_relaxed); }

private:
    // The soloed slave's frame from its record's lights (packed form), LCD
    // text and meter values.
    static int SendSoloed(RemoteBusTransmitter *tx, const uint8_t *lights, const std::string &text,
                          const uint8_t *power, const uint8_t *peak, int tracks);

    RTXSimpleCommPort *port;
    TrackMeters meters;
    LCD lcd;
    LED led;
    LED ledLocal{true};
    std::atomic<unsigned char> clapper[kClapperFields] = {};
    std::atomic<int> bitmask{1};
};

// Null until the display set is made.
extern Display *theDisplay;
