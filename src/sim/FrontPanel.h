// The simulated front panel: a pseudo-terminal on which a peer (a terminal
// program, a test's python script) works the recorder's panel one text line
// at a time. docs/front-panel.md describes the lines.
//
// Requests, one a line (a trailing '\r' is ignored, blank lines too):
//
// | line                    | meaning                                        |
// |-------------------------|------------------------------------------------|
// | press KEY, release KEY  | a key by its name ("TRACK 1", "0") or its code |
// |                         | written "#109" (0..601); a name wins           |
// | wheel MOVEMENT [COUNTER]| a jog-wheel movement, signed steps             |
// | strip EVENT POSITION    | a touch-strip event, position 0..127           |
// | lcd                     | the LCD's two lines and the cursor             |
// | lights                  | the codes of the lit keys                      |
// | netremote COMMAND       | a network remote's disk command: MOUNT_DISK or |
// |                         | UNMOUNT_DISK (or its code, 28 or 29)           |
//
// A line that cannot be read (an unknown key name, a code above 601, a
// strip position above 127, a line over 200 characters, anything else) is
// answered with one "ERR ..." line naming what was wrong, and nothing is
// done. The parsing is a pure function (ParsePanelLine); the device runs a
// reader thread that hands every request to the owner's handler and writes
// the handler's answer back.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace sim {

struct PanelRequest {
    enum Kind { Press, Release, Wheel, Strip, Lcd, Lights, NetRemote, PressAt, ReleaseAt } kind = Lcd;
    unsigned key = 0;  // Press, Release
    // PressAt, ReleaseAt: a place on the remote bus's devices (device 0 the
    // front panel, 1 the remote unit; the reply's key byte from 1 and bit).
    int device = 0;
    int byte = 0;
    int bit = 0;
    int movement = 0;  // Wheel
    bool hasCounter = false;
    unsigned counter = 0;   // Wheel, when given
    unsigned event = 0;     // Strip
    unsigned position = 0;  // Strip
    unsigned command = 0;   // NetRemote: kPanelMountDisk or kPanelUnmountDisk
};

// The key code of a key name, or -1 for a name that is not a key.
using PanelKeyLookup = std::function<int(std::string_view name)>;

constexpr size_t kPanelMaxLine = 200;
constexpr unsigned kPanelMaxKey = 601;
constexpr unsigned kPanelMaxPosition = 127;
// The network remote's disk commands a peer may send.
constexpr unsigned kPanelMountDisk = 28;
constexpr unsigned kPanelUnmountDisk = 29;

// Reads one request line (without its newline). False with the reason in
// `error` (the text after "ERR ") when the line cannot be read; a blank
// line is false with an empty error.
bool ParsePanelLine(std::string_view line, const PanelKeyLookup &lookup, PanelRequest *request, std::string *error);

class FrontPanelPty {
public:
    // The answer to one request: the lines to write back (each ending in
    // '\n'), on the reader thread.
    using Handler = std::function<std::string(const PanelRequest &request)>;

    FrontPanelPty() = default;
    ~FrontPanelPty();
    FrontPanelPty(const FrontPanelPty &) = delete;
    FrontPanelPty &operator=(const FrontPanelPty &) = delete;

    // Opens a pseudo-terminal (raw, no echo) and starts the reader. False
    // (with the reason in `error`) when none can be opened.
    bool Start(PanelKeyLookup lookup, Handler handler, std::string *error);
    void Stop();
    // The path a peer opens ("/dev/pts/N"); empty until started.
    const std::string &Path() const { return path; }
    // Lines refused so far.
    long Refused() const { return refused.load(std::memory_order_relaxed); }

private:
    void Read();
    void Line(std::string_view line);
    void Write(const std::string &text);

    PanelKeyLookup lookup;
    Handler handler;
    int master = -1;
    int slave = -1;  // kept open so the master never reads a hang-up
    int wake[2] = {-1, -1};
    std::string path;
    std::thread reader;
    std::atomic<long> refused{0};
};

}  // namespace sim
