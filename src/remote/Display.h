// The front-panel display set: lights, LCD and track meters, on the panel's
// serial port (null when the unit has none). No task of its own.
#pragma once

#include "remote/LCD.h"
#include "remote/LED.h"
#include "remote/TrackMeters.h"

class RTXSimpleCommPort;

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
    LED *LedLocal() { return &ledLocal; }

private:
    RTXSimpleCommPort *port;
    TrackMeters meters;
    LCD lcd;
    LED led;
    LED ledLocal;
};

// Null until the display set is made.
extern Display *theDisplay;
