// The chip's timecode reader as the chip driver makes it: the reader's frame
// handling and its hooks come with the timecode input; the chip owns one and
// starts it with Init.
#pragma once

class SMPTEIn {
public:
    void Init() { initialised = true; }
    bool Initialised() const { return initialised; }

private:
    bool initialised = false;
};

// The chip's timecode writer: a stateless stub the chip owns.
class SMPTEOut {};
