// The multi-unit link's shared line: a multidrop bus on which every byte
// one endpoint writes reaches every other endpoint (never the writer).
//
// In one process, endpoints are callbacks: a sync card UART joins with
// JoinUart, a test's peer with Join. Between processes the hub serves a
// Unix socket (made with mode 0600, never a network socket): every
// connection is an endpoint. `tools/linkhub` serves one, and a unit whose
// unit.conf names a hub that nobody serves yet serves it itself.
//
// Beside the serial line the hub carries the link's hardware lines (the
// reset line's holds and pulses, LinkLineFrame.h) on a second socket, the
// serial socket's path with ".lines" added: every event one endpoint
// sends reaches every other. A frame that is not a valid line event is
// refused with a log line and ends that endpoint's line channel; its
// serial line is not touched. The hub's own LinkLines is an endpoint, so a
// unit that serves the hub itself puts its card there.
//
// What one endpoint writes in one call is a burst (a UART's run of bytes
// sent back to back, SyncCardUart.h): it reaches every other endpoint as
// one delivery, over a socket in one send, so no descheduled thread on
// the way can open a gap inside it.
//
// On request the hub paces the line at a byte rate (3840 bytes a second,
// 5600 on the fast link: a burst is held for its bytes' time on the line
// and then delivered whole), holds the line for a gap before a burst, and
// corrupts or drops bytes, so the receivers' recovery has something to do.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/LinkLines.h"

namespace sim {

class SyncCardUart;

class LinkHub {
public:
    using Deliver = std::function<void(uint8_t)>;
    using DeliverBurst = std::function<void(const uint8_t *, int)>;
    using DeliverLine = std::function<void(const LinkLineEvent &)>;
    using Log = std::function<void(const std::string &)>;
    static constexpr long kLineRate = 3840;
    static constexpr long kFastLineRate = 5600;

    LinkHub();
    ~LinkHub();
    LinkHub(const LinkHub &) = delete;
    LinkHub &operator=(const LinkHub &) = delete;

    // A new endpoint that takes bytes one at a time, or bursts whole; its
    // id.
    int Join(Deliver deliver);
    int JoinBurst(DeliverBurst deliver);
    void Leave(int id);
    // A burst from an endpoint to all the others.
    void Write(int from, const uint8_t *bytes, int n);
    // The endpoints on the serial line (a socket's once it is accepted).
    int Endpoints();
    // The UART's line on the hub (its peer hook); the endpoint id.
    int JoinUart(SyncCardUart &uart);

    // Paces every byte at the rate (bytes a second; 0 off).
    void Pace(long bytesPerSecond) { pace.store(bytesPerSecond); }
    // Faults: the next n bytes corrupted (one bit flipped) or dropped; the
    // line held for `micros` before the next burst.
    void CorruptNext(int n) { corrupt.store(n); }
    void DropNext(int n) { drop.store(n); }
    void GapNext(long long micros) { gap.store(micros); }
    long BytesCarried() const { return carried.load(); }
    // The link's hardware lines (the reset line and every unit's counter).
    LinkLines &Lines() { return lines; }
    // The line channel: an endpoint for line events, its id; an event from
    // one endpoint to all the others.
    int JoinLines(DeliverLine deliver);
    void LeaveLines(int id);
    void WriteLine(int from, const LinkLineEvent &event);
    long LineEventsCarried() const { return lineEvents.load(); }
    int LineEndpoints();
    // Where the hub's complaints go (stderr when not set).
    void SetLog(Log log);
    // The line channel's socket beside the serial one at `path`.
    static std::string LinesPath(const std::string &path) { return path + ".lines"; }

    // Serves the hub on a Unix socket at `path` (mode 0600), and the line
    // channel at LinesPath(path) when that path can be served. false with a
    // reason when the serial path cannot be served.
    bool Listen(const std::string &path, std::string *error);
    void Close();
    const std::string &Path() const { return path_; }

private:
    void AcceptLoop();
    void ClientLoop(int fd, int id);
    void LineClientLoop(int fd, int id);
    void Complain(const std::string &line);

    std::mutex mutex;
    std::map<int, DeliverBurst> endpoints;
    int nextID = 1;
    std::atomic<long> pace{0};
    std::atomic<int> corrupt{0};
    std::atomic<int> drop{0};
    std::atomic<long long> gap{0};
    std::atomic<long> carried{0};
    std::mutex writeMutex;  // one writer on the line at a time
    LinkLines lines;
    // The line channel.
    std::mutex lineMutex;  // one event on the lines at a time
    std::map<int, DeliverLine> lineEndpoints;
    int nextLineID = 1;
    int ownLines = 0;
    std::atomic<long> lineEvents{0};
    std::mutex logMutex;
    Log log;
    // The socket side.
    std::string path_;
    int listenFd = -1;
    int linesFd = -1;
    std::atomic<bool> closing{false};
    std::thread acceptor;
    std::mutex clientMutex;
    std::vector<std::thread> clients;
    std::vector<int> clientFds;
};

// One endpoint of a hub served by another process (or this one), over the
// hub's socket (LinkLinesClient.h puts a process's lines on its line
// channel).
class LinkHubClient {
public:
    LinkHubClient() = default;
    ~LinkHubClient();
    LinkHubClient(const LinkHubClient &) = delete;
    LinkHubClient &operator=(const LinkHubClient &) = delete;

    // A connected socket to the hub at `path`, or -1 with the reason.
    static int Dial(const std::string &path, std::string *error);
    // Connects; received bytes go to `deliver` on the client's thread, one
    // at a time or as they came off the socket.
    bool Connect(const std::string &path, LinkHub::Deliver deliver, std::string *error);
    bool ConnectBurst(const std::string &path, LinkHub::DeliverBurst deliver, std::string *error);
    bool Write(const uint8_t *bytes, int n);
    void Close();
    bool Connected() const { return fd >= 0; }
    // Puts the UART's line on the hub at `path`, a burst at a time.
    bool BridgeUart(SyncCardUart &uart, const std::string &path, std::string *error);
    // The most a client or the hub takes off a socket at once: more than
    // the longest burst a UART sends (its ring).
    static constexpr int kReadBytes = 4096;

private:
    int fd = -1;
    std::thread reader;
    std::mutex writeMutex;
};

}  // namespace sim
