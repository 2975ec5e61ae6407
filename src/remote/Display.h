// The front-panel display set: lights, LCD and track meters, on the panel's
// serial port (null when the unit has none). No task of its own.
#pragma once

#include "remote/LCD.h"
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

private:
    RTXSimpleCommPort *port;
    TrackMeters meters;
    LCD lcd;
};

// Null until the display set is made.
extern Display *theDisplay;
