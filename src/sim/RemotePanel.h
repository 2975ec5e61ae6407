// The simulated devices of one remote bus (front panel, second front panel,
// meter bridges, remote unit) on the master side of a pseudo-terminal whose
// slave side the recorder opens as its remote-bus port. A reader thread
// hands every byte the recorder sends to a RemoteBusDecoder and keeps what
// it decoded.
//
// Pacing: a real bus carries 5760 bytes a second (57600 baud, 10 bits a
// byte). With Pace::Line the reader takes the stream no faster than that:
// it reads at most kPacedReadBytes at a time and keeps at most
// kPacedLeadUs of the line ahead of the clock, so a writer faster than the
// line fills the pseudo-terminal's buffer and blocks; with Pace::Off as
// fast as it comes. Reading(false) stops reading altogether, so the
// pseudo-terminal's buffer fills and the recorder's write blocks, as on a
// bus whose line hangs. A writer that keeps the line's pace itself (the
// recorder's port with line timing) wakes the reader once per write.
//
// Replies: the panel answers every poll byte it reads (0xC0 the front
// panel, 0x90 the remote unit) on the same pseudo-terminal, through a
// RemoteBusResponder: the keys held down, the wheel's count, the checksum.
// Every poll is answered once, in poll order. With Pace::Off the replies to
// the polls of one read leave together in one write. Paced, a poll is
// answered at its place on the line without a wake-up per poll: on reading
// a frame the panel answers at once the polls whose line time has passed
// and holds the rest until the frame's last poll is due, when they leave
// together in one write; a change of a key, the wheel or a device in
// between wakes the reader, which then answers the held polls up to the one
// now coming down the line, so the change goes out in the reply to the next
// poll. Press and Release change a key and wait until a reply carrying the
// change went out, so a press and its release never fall between two
// polls. Silence(ms) answers nothing for a while, as a bus whose devices
// died.
//
// Threads: the reader thread ("SIM:RemotePanel") decodes and answers
// under the panel's lock; State, Faults and the counters copy under it from
// any thread, and WaitFor waits on it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/RemoteBusDecoder.h"
#include "sim/RemoteBusResponder.h"

namespace sim {

class RemotePanel {
public:
    enum class Pace { Line, Off };
    static constexpr long kLineBytesPerSecond = 5760;
    // The most a paced read takes (about 89 ms of the line) and how far the
    // line may run ahead of the clock before the reader waits for it: the
    // recorder's whole frame (at most about 270 bytes, 47 ms of the line),
    // written at once, is taken in one read and answered in one write.
    static constexpr size_t kPacedReadBytes = 512;
    static constexpr long kPacedLeadUs = 100'000;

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

    // The reply side. A key by its place (packet byte 1 on, bit 0 to 6):
    // false when there is no such place, or when no reply carrying the
    // change went out while the bus polled (it fails once timeoutMs passed
    // with no poll; the change stays made).
    using Device = RemoteBusResponder::Device;
    bool Press(Device device, int byte, int bit, int timeoutMs = 2000);
    bool Release(Device device, int byte, int bit, int timeoutMs = 2000);
    // A key by its code, placed by the owner's key locator (the recorder's
    // key maps for the model and the custom map in use): false for a key
    // on neither device, or as above.
    using KeyLocator =
        std::function<bool(unsigned code, RemoteBusResponder::Model model, Device *device, int *byte, int *bit)>;
    void Locator(KeyLocator locator);
    bool PressKey(unsigned code, int timeoutMs = 2000);
    bool ReleaseKey(unsigned code, int timeoutMs = 2000);
    // Turns the jog wheel by `counts`; true once the replies carried all of
    // it (within timeoutMs).
    bool TurnWheel(int counts, int timeoutMs = 2000);
    void RemoteModel(RemoteBusResponder::Model model);
    RemoteBusResponder::Model RemoteModel() const;
    void FrontPanelPresent(bool on);
    void NextFault(Device device, RemoteBusResponder::Fault fault);
    // Answers nothing for the next `ms` milliseconds.
    void Silence(int ms);
    long Replies(Device device) const;
    // Waits until `count` more replies of the device went out.
    bool WaitReplies(Device device, long count, int timeoutMs) const;
    // Polls read and not yet answered (paced: waiting for their place on
    // the line).
    long Held() const;

    // The light of a key as the panel decoded it, on one of the light
    // devices, placed by the owner's light locator (the recorder's light
    // maps): -1 when the device shows no light for the key.
    enum LightDevice { FrontPanelLights, RemoteUnitLights, MeterBridgeLights, FrontPanel2Lights, MeterBridge2Lights };
    using LightLocator = std::function<int(LightDevice device, bool modelII, unsigned code)>;
    void Lights(LightLocator locator);
    int KeyLit(unsigned code, LightDevice device) const;
    // A key whose light lies outside the bytes the device receives (the
    // front panel's shifted layout) reads -1 as well.
    // One light of a device's decoded bytes (1 lit, 0 dark or outside),
    // and whether the device receives that light at all.
    static int LightOf(const RemoteBusState &state, LightDevice device, int light);
    static bool Decoded(const RemoteBusState &state, LightDevice device, int light);

private:
    struct HeldPoll {
        uint8_t poll;
        std::chrono::steady_clock::time_point due;  // its byte reaches the panel
    };
    // The reader thread's loop, and its steps.
    void Read();
    struct ReaderLook {
        bool stop = false;
        bool on = false;       // reading the line
        bool holding = false;  // polls wait for their answers
    };
    enum class LineRead { Got, Again, Stop };
    // The stop, the reading switch and the polls held (`until`: when the
    // last held poll is due), looked at once under the lock.
    ReaderLook Look(std::chrono::steady_clock::time_point *until);
    // Empties the wake-up pipe.
    void DrainWake();
    // Sleeps until the held polls are due or a wake-up comes.
    void WaitForHeldPolls(std::chrono::steady_clock::time_point until);
    // Paced: true after a sleep while the reader is too far ahead of the line.
    bool WaitForLine(std::chrono::steady_clock::time_point due);
    // Waits for bytes (or a wake-up) and reads them into `buffer`.
    LineRead ReadLine(bool on, bool paced, uint8_t *buffer, size_t size, std::chrono::steady_clock::time_point *polled,
                      ssize_t *n);
    // When the read's first byte is on the line; paced, `due` moves on by
    // the read's line time.
    std::chrono::steady_clock::time_point PlaceOnLine(bool paced, std::chrono::steady_clock::time_point polled,
                                                      ssize_t n, std::chrono::steady_clock::time_point *due);
    // Decodes the read and holds its polls; true when they are to be
    // answered now.
    bool DecodeRead(const uint8_t *buffer, ssize_t n, std::chrono::steady_clock::time_point start, bool paced);
    void Wake();
    // Answers the held polls that are due (`all`: every one) in one write.
    void Answer(bool all, std::vector<uint8_t> &replies);
    // A key, the wheel or a device changed; called under the lock.
    void InputChanged();
    bool SetKey(Device device, int byte, int bit, bool down, int timeoutMs);
    bool KeyByCode(unsigned code, bool down, int timeoutMs);
    // Waits (with `g` held) until `done` holds, window by window of
    // timeoutMs, for as long as the bus went on polling in each window (a
    // few windows at most): false once a whole window passed without a poll.
    bool WaitWhilePolled(std::unique_lock<std::mutex> &g, int timeoutMs, const std::function<bool()> &done) const;

    Pace pace = Pace::Line;
    int master = -1;
    int slave = -1;  // kept open so the master never reads a hang-up
    int wake[2] = {-1, -1};
    std::string path;
    std::thread reader;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    RemoteBusDecoder decoder;                           // guarded by lock
    bool reading = true;                                // guarded by lock
    bool stopping = false;                              // guarded by lock
    bool recording = false;                             // guarded by lock
    std::vector<uint8_t> record;                        // guarded by lock
    RemoteBusResponder responder;                       // guarded by lock
    long built[RemoteBusResponder::kDevices] = {0, 0};  // replies made; guarded by lock
    long sent[RemoteBusResponder::kDevices] = {0, 0};   // replies written; guarded by lock
    long pollsRead = 0;                                 // poll bytes read off the bus; guarded by lock
    std::chrono::steady_clock::time_point silentUntil;  // guarded by lock
    std::vector<HeldPoll> held;                         // polls to answer; guarded by lock
    bool inputChanged = false;                          // guarded by lock
    KeyLocator keyLocator;                              // guarded by lock
    LightLocator lightLocator;                          // guarded by lock
};

}  // namespace sim
