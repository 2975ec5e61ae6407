// The simulated devices of one remote bus (front panel, second front panel,
// meter bridges, remote unit) on the master side of a pseudo-terminal whose
// slave side the recorder opens as its remote-bus port. A reader thread
// hands every byte the recorder sends to a RemoteBusDecoder and keeps what
// it decoded.
//
// Pacing: a real bus carries 5760 bytes a second (57600 baud, 10 bits a
// byte). With Pace::Line the reader takes the stream no faster than that;
// with Pace::Off as fast as it comes. Reading(false) stops reading
// altogether, so the pseudo-terminal's buffer fills and the recorder's
// write blocks, as on a bus whose line hangs.
//
// Threads: the reader thread decodes under the panel's lock; State, Faults
// and the counters copy under it from any thread, and WaitFor waits on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/RemoteBusDecoder.h"

namespace sim {

class RemotePanel {
public:
    enum class Pace { Line, Off };
    static constexpr long kLineBytesPerSecond = 5760;

    RemotePanel() = default;
    ~RemotePanel();
    RemotePanel(const RemotePanel &) = delete;
    RemotePanel &operator=(const RemotePanel &) = delete;

    // Opens the pseudo-terminal (raw) and starts the reader. False with the
    // reason in `error` when none can be opened.
    bool Start(Pace pace, std::string *error);
    void Stop();
    // The slave side the recorder opens ("/dev/pts/N"); empty until started.
    const std::string &Path() const { return path; }
    Pace Pacing() const { return pace; }

    // Stops or resumes reading.
    void Reading(bool on);
    // Keeps a copy of every byte read from now on (off: forgets it).
    void Record(bool on);
    std::vector<uint8_t> Recorded() const;

    RemoteBusState State() const;
    RemoteBusFaults Faults() const;
    long Bytes() const;
    long Blocks(uint8_t systemByte) const;
    long Polls(uint8_t address) const;
    int FewestAfterPoll(uint8_t address) const;
    // One line of the decoded LCD as a person reads it: the cursor glyph
    // shown as the character it covers.
    std::string LcdLine(int line) const;

    // Waits (up to timeoutMs) until the test holds on the decoder.
    bool WaitFor(const std::function<bool(const RemoteBusDecoder &)> &test, int timeoutMs) const;

private:
    void Read();
    void Wake();

    Pace pace = Pace::Line;
    int master = -1;
    int slave = -1;  // kept open so the master never reads a hang-up
    int wake[2] = {-1, -1};
    std::string path;
    std::thread reader;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    RemoteBusDecoder decoder;     // guarded by lock
    bool reading = true;          // guarded by lock
    bool stopping = false;        // guarded by lock
    bool recording = false;       // guarded by lock
    std::vector<uint8_t> record;  // guarded by lock
};

}  // namespace sim
