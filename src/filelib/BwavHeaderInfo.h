// The values of one broadcast-wave header. The class-wide texts are the
// originator and originator reference written into new headers; the file
// system manager sets them when it is made.
#pragma once

class BwavHeaderInfo {
public:
    // The header's originator and originator reference fields hold 32
    // characters each.
    static constexpr int kTextSize = 33;
    static inline char wavOriginator[kTextSize] = "";
    static inline char wavOriginatorRef[kTextSize] = "";
};
