// The chip's timecode reader as the chip driver makes it: the reader's frame
// handling and its hooks come with the timecode input; the chip owns one and
// starts it with Init.
#pragma once

class SMPTEIn {
public:
    void Init() { initialised = true; }
    bool Initialised() const { return initialised; }
    // Starts the reader's free-wheel afresh (after the input was
    // reconfigured); how many times it was.
    void ResetFreewheel() { ++freewheelResets; }
    int FreewheelResets() const { return freewheelResets; }

private:
    bool initialised = false;
    int freewheelResets = 0;
};

// The chip's timecode writer: a stateless stub the chip owns.
class SMPTEOut {};
