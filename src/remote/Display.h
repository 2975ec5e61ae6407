// The front-panel display set: lights, LCD and track meters, on the panel's
// serial port (null when the unit has none). No task of its own.
#pragma once

class RTXSimpleCommPort;

class Display {
public:
    explicit Display(RTXSimpleCommPort *port);
    virtual ~Display();
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;
    RTXSimpleCommPort *Port() const { return port; }

private:
    RTXSimpleCommPort *port;
};

// Null until the display set is made.
extern Display *theDisplay;
