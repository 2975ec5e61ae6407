/*
 * Runs a shared bus in process and over Unix sockets, with the endpoints kept as callbacks in two
 * maps, one for serial bursts and one for line events. An accepted socket becomes an endpoint
 * whose callback sends to it, while a thread of its own reads it and feeds Write or WriteLine
 * under that endpoint's id. Those ids keep a sender from hearing itself. Each channel has a lock
 * held for a whole delivery, so its receivers see one order. Close stops the acceptor first, then
 * joins the client threads, and only then closes descriptors. The client half dials such a socket
 * and reads it on one thread.
 */
#include "sim/LinkHub.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "sim/SyncCardUart.h"

namespace sim {

namespace {

bool FillAddress(const std::string &path, sockaddr_un *addr, std::string *error)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // The size test leaves room for the terminating zero: with a 108-byte sun_path, a path of 107
    // characters fits and one of 108 is refused.
    if (path.empty() || path.size() >= sizeof addr->sun_path) {
        if (error)
            *error = "link hub path empty or too long: " + path;
        return false;
    }
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A stream send may take only part of the bytes, so this goes on from where it stopped until all
// are out. MSG_NOSIGNAL turns a peer that has gone into a false result where the process would
// otherwise get SIGPIPE.
bool WriteAll(int fd, const uint8_t *bytes, int n)
{
    while (n > 0) {
        ssize_t w = ::send(fd, bytes, size_t(n), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        bytes += w;
        n -= int(w);
    }
    return true;
}

}  // namespace

LinkHub::LinkHub()
{
    // The hub's own lines are an endpoint of the line channel like any
    // process's.
    ownLines = JoinLines([this](const LinkLineEvent &e) { lines.Receive(e); });
    // Sending under ownLines keeps the hub's own events from coming back to its LinkLines.
    lines.SetRelay([this](const LinkLineEvent &e) { WriteLine(ownLines, e); });
}

LinkHub::~LinkHub()
{
    // The socket threads are joined here, before the members they use are destroyed.
    Close();
    lines.SetRelay({});
}

int LinkHub::JoinLines(DeliverLine deliver)
{
    std::lock_guard<std::mutex> hold(lineMutex);
    const int id = nextLineID++;
    lineEndpoints[id] = std::move(deliver);
    return id;
}

void LinkHub::LeaveLines(int id)
{
    // WriteLine delivers under this same lock, so a delivery in progress ends before the endpoint
    // goes, and none reaches it afterwards.
    std::lock_guard<std::mutex> hold(lineMutex);
    lineEndpoints.erase(id);
}

int LinkHub::LineEndpoints()
{
    std::lock_guard<std::mutex> hold(lineMutex);
    return int(lineEndpoints.size());
}

// The callbacks run with lineMutex held, so one must not join, leave or write lines on this hub
// from inside its delivery: the mutex is not recursive.
void LinkHub::WriteLine(int from, const LinkLineEvent &event)
{
    // Under the lines' lock: every endpoint hears the events in one order.
    std::lock_guard<std::mutex> hold(lineMutex);
    lineEvents.fetch_add(1);
    for (auto &[id, deliver] : lineEndpoints)
        if (id != from && deliver)
            deliver(event);
}

void LinkHub::SetLog(Log l)
{
    std::lock_guard<std::mutex> hold(logMutex);
    log = std::move(l);
}

void LinkHub::Complain(const std::string &line)
{
    std::lock_guard<std::mutex> hold(logMutex);
    if (log)
        log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

int LinkHub::Join(Deliver deliver)
{
    // An empty callback is passed on empty. Wrapped in the lambda it would look set, and Write
    // would end up calling an empty std::function, which throws.
    if (!deliver)
        return JoinBurst({});
    return JoinBurst([deliver = std::move(deliver)](const uint8_t *bytes, int n) {
        for (int i = 0; i < n; ++i)
            deliver(bytes[i]);
    });
}

int LinkHub::JoinBurst(DeliverBurst deliver)
{
    std::lock_guard<std::mutex> hold(mutex);
    // Ids count up and are not reused after Leave, so an old id cannot come to mean a newer
    // endpoint.
    const int id = nextID++;
    endpoints[id] = std::move(deliver);
    return id;
}

int LinkHub::Endpoints()
{
    std::lock_guard<std::mutex> hold(mutex);
    return int(endpoints.size());
}

void LinkHub::Leave(int id)
{
    // A write delivers each burst outside the endpoint lock but under the
    // line's: waiting for the line too means nothing reaches an endpoint
    // once it has left (its owner may be gone).
    std::lock_guard<std::mutex> line(writeMutex);
    std::lock_guard<std::mutex> hold(mutex);
    endpoints.erase(id);
}

// Sleeps and deliveries both happen under writeMutex, so other writers queue behind this burst.
// Lock order is writeMutex, then mutex, as in Leave. A callback must not call Write or Leave on
// this hub, since its own thread holds writeMutex already.
void LinkHub::Write(int from, const uint8_t *bytes, int n)
{
    if (!bytes || n <= 0)
        return;
    std::lock_guard<std::mutex> line(writeMutex);
    // The exchange takes the gap and clears it in one step, so it delays one burst only.
    if (long long g = gap.exchange(0))
        std::this_thread::sleep_for(std::chrono::microseconds(g));
    // The burst's time on a paced line, then the burst at once, as the
    // far end's FIFO holds it.
    if (long rate = pace.load())
        std::this_thread::sleep_for(std::chrono::microseconds(1'000'000LL * n / rate));
    std::vector<uint8_t> burst;
    burst.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        // Drops are used up before corruptions, and a dropped byte does not count as corrupted:
        // with one of each set, a burst of three loses its first byte, has bit 4 flipped in its
        // second and keeps its third.
        if (drop.load() > 0) {
            drop.fetch_sub(1);
            continue;
        }
        if (corrupt.load() > 0) {
            corrupt.fetch_sub(1);
            b ^= 0x10;
        }
        burst.push_back(b);
    }
    if (burst.empty())
        return;
    // Counts bytes left after drops, once per burst however many endpoints hear it.
    carried.fetch_add(long(burst.size()));
    // The callbacks are copied so that mutex is free while they run; a slow receiver then does not
    // hold up Endpoints or a new join.
    std::vector<DeliverBurst> targets;
    {
        std::lock_guard<std::mutex> hold(mutex);
        for (auto &[id, deliver] : endpoints)
            if (id != from && deliver)
                targets.push_back(deliver);
    }
    for (auto &deliver : targets)
        deliver(burst.data(), int(burst.size()));
}

// Both hooks hold plain references: the endpoint has to leave before the UART is destroyed, and
// the hub must outlive the UART's use of its peer hook.
int LinkHub::JoinUart(SyncCardUart &uart)
{
    const int id = JoinBurst([&uart](const uint8_t *b, int n) { uart.PeerSendBurst(b, n); });
    uart.SetBurstPeer([this, id](const uint8_t *b, int n) { Write(id, b, n); });
    return id;
}

namespace {

// A listening Unix socket at `path`, made with mode 0600 (only this user
// reaches the line); -1 with the reason.
int Serve(const std::string &path, std::string *error)
{
    sockaddr_un addr;
    if (!FillAddress(path, &addr, error))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    ::unlink(path.c_str());
    // The mask 0177 makes bind create the socket file without access for others from the start,
    // where chmod alone would come a moment later. The mask belongs to the whole process, so it is
    // put back right after.
    const mode_t old = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        if (error)
            *error = "cannot serve link hub at " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool LinkHub::Listen(const std::string &path, std::string *error)
{
    const int fd = Serve(path, error);
    if (fd < 0)
        return false;
    std::string linesError;
    const int lfd = Serve(LinesPath(path), &linesError);
    // Only the serial socket decides the result; linesFd stays -1 and the acceptor then polls one
    // socket.
    if (lfd < 0)
        Complain("link hub: no line channel, the serial line alone is served: " + linesError);
    path_ = path;
    listenFd = fd;
    linesFd = lfd;
    // Cleared before the acceptor starts, so a hub that was closed can serve again.
    closing.store(false);
    acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

void LinkHub::AcceptLoop()
{
    while (!closing.load()) {
        pollfd p[2] = {{listenFd, POLLIN, 0}, {linesFd, POLLIN, 0}};
        // The 100 ms limit is how the loop comes to notice closing. Without a line socket the
        // second entry is not polled, and its revents stays 0.
        if (::poll(p, linesFd >= 0 ? 2 : 1, 100) <= 0)
            continue;
        for (int which = 0; which < 2; ++which) {
            if (!(p[which].revents & POLLIN))
                continue;
            int fd = ::accept4(p[which].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard<std::mutex> hold(clientMutex);
            // Close owns the descriptor from here on. The client loops do not close it, so its
            // number cannot be reused while a callback still holds it.
            clientFds.push_back(fd);
            if (which == 0) {
                const int id = JoinBurst([fd](const uint8_t *b, int n) { WriteAll(fd, b, n); });
                clients.emplace_back([this, fd, id] { ClientLoop(fd, id); });
            } else {
                const int id = JoinLines([fd](const LinkLineEvent &e) {
                    const auto frame = LinkLineFrame::Encode(e);
                    WriteAll(fd, frame.data(), int(frame.size()));
                });
                clients.emplace_back([this, fd, id] { LineClientLoop(fd, id); });
            }
        }
    }
}

void LinkHub::ClientLoop(int fd, int id)
{
    // A burst comes in one send: one read takes it whole.
    std::vector<uint8_t> buffer(LinkHubClient::kReadBytes);
    while (!closing.load()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        Write(id, buffer.data(), int(n));
    }
    // Leaving waits out a burst being delivered, so the callback no longer sends to this socket
    // once the thread ends.
    Leave(id);
}

void LinkHub::LineClientLoop(int fd, int id)
{
    // Keeps a partial frame between reads: 20 bytes received give one frame of 12 and leave 8
    // waiting for the next read.
    LinkLineFrame decoder;
    uint8_t buffer[256];
    while (!closing.load()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        // Valid frames ahead of a refused one in the same read have already been passed on.
        if (!decoder.Feed(buffer, size_t(n), [&](const LinkLineEvent &e) { WriteLine(id, e); })) {
            // The frame is not passed on; with the framing lost, nothing
            // more is taken from this endpoint's line channel.
            Complain("link hub: refused a line frame from endpoint " + std::to_string(id) + ": " + decoder.Error() +
                     "; its line channel is closed");
            ::shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    LeaveLines(id);
}

void LinkHub::Close()
{
    if (listenFd < 0)
        return;
    closing.store(true);
    // With the acceptor gone no client can be added, so the lists below are final.
    if (acceptor.joinable())
        acceptor.join();
    std::vector<std::thread> done;
    {
        std::lock_guard<std::mutex> hold(clientMutex);
        done.swap(clients);
    }
    // Joined outside clientMutex; each loop sees closing within its 100 ms poll or after the work
    // in hand.
    for (auto &t : done)
        t.join();
    for (int fd : clientFds)
        ::close(fd);
    clientFds.clear();
    ::close(listenFd);
    listenFd = -1;
    ::unlink(path_.c_str());
    if (linesFd >= 0) {
        ::close(linesFd);
        linesFd = -1;
        ::unlink(LinesPath(path_).c_str());
    }
}

// ---- a client ------------------------------------------------------------------------

LinkHubClient::~LinkHubClient() { Close(); }

// The caller owns the returned socket and has to close it.
int LinkHubClient::Dial(const std::string &path, std::string *error)
{
    sockaddr_un addr;
    if (!FillAddress(path, &addr, error))
        return -1;
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (error)
            *error = "cannot reach link hub at " + path + ": " + std::strerror(errno);
        if (s >= 0)
            ::close(s);
        return -1;
    }
    return s;
}

bool LinkHubClient::Connect(const std::string &path, LinkHub::Deliver deliver, std::string *error)
{
    if (!deliver)
        return ConnectBurst(path, {}, error);
    return ConnectBurst(
        path,
        [deliver = std::move(deliver)](const uint8_t *bytes, int n) {
            for (int i = 0; i < n; ++i)
                deliver(bytes[i]);
        },
        error);
}

bool LinkHubClient::ConnectBurst(const std::string &path, LinkHub::DeliverBurst deliver, std::string *error)
{
    const int s = Dial(path, error);
    if (s < 0)
        return false;
    fd = s;
    // The thread works on its own copy of the descriptor, so it does not read fd while another
    // thread changes it.
    reader = std::thread([s, deliver = std::move(deliver)] {
        std::vector<uint8_t> buffer(kReadBytes);
        for (;;) {
            ssize_t n = ::recv(s, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // Bytes are read even with no callback set; otherwise the socket would fill and the
            // hub's send to it would block.
            if (deliver)
                deliver(buffer.data(), int(n));
        }
    });
    return true;
}

bool LinkHubClient::Write(const uint8_t *bytes, int n)
{
    // Keeps two callers' bytes from mixing when a send is split.
    std::lock_guard<std::mutex> hold(writeMutex);
    return fd >= 0 && WriteAll(fd, bytes, n);
}

void LinkHubClient::Close()
{
    // The shutdown ends the reader's blocked recv, and the descriptor is closed only after the
    // join, while nobody uses it. The deliver callback must not call this, as the reader would
    // then join itself.
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    if (reader.joinable())
        reader.join();
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool LinkHubClient::BridgeUart(SyncCardUart &uart, const std::string &path, std::string *error)
{
    if (!ConnectBurst(
            path, [&uart](const uint8_t *b, int n) { uart.PeerSendBurst(b, n); }, error))
        return false;
    // Set only once connected, so a failed dial leaves the UART's peer as it was.
    uart.SetBurstPeer([this](const uint8_t *b, int n) { Write(b, n); });
    return true;
}

}  // namespace sim
