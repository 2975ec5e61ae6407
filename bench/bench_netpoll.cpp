// The network remote's poll answer over the loopback: polls answered a
// second and each answer's latency (poll sent to SLAVE_STATUS received) at
// the 50th and 99th percentile, with the controller task idle and with it
// held by long commands one after the other; beside them, in the same run
// on the same loopback, a plain UDP echo that answers a datagram of the
// poll's size with one of the answer's size (the floor no answer can beat).
// Then the BANDWIDTH_TEST2 burst: its wall time and the packets that
// arrived, beside the rate at which the same echo turns datagrams of the
// burst's size.
//
// The contenders run interleaved (unit, echo, unit, echo, ...) five times
// each and only medians are printed, with the load average beside them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchKernel.h"
#include "CardlessEngine.h"
#include "PeerRun.h"
#include "Percentiles.h"
#include "QuietOutput.h"
#include "control/Controller.h"
#include "model/Prefs.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"
#include "netlink/NetworkLinkReceiver.h"
#include "netlink/NetworkLinkTransmitter.h"
#include "rtx/RTXSocket.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kUnit = "127.0.0.61";
constexpr const char *kClient = "127.0.1.61";
constexpr const char *kEcho = "127.0.0.62";
constexpr int kPolls = 2000;
constexpr int kRounds = 5;

int Socket(const char *address, unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const int buffer = 8 << 20;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = ::inet_addr(address);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    return fd;
}

sockaddr_in To(const char *address, unsigned short port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = ::inet_addr(address);
    return a;
}

// One datagram within `ms`; its size, or -1.
int Receive(int fd, unsigned char *buffer, int size, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return -1;
    return int(::recv(fd, buffer, size_t(size), 0));
}

std::vector<unsigned char> Packet(unsigned long command, unsigned char flags)
{
    NetworkLinkPacket p(0xFF, command, 0);
    p.Flags(flags);
    p.ComputeChecksum();
    return std::vector<unsigned char>(p.Data(), p.Data() + p.PacketSize());
}

// The running unit: controller, link, receiver, transmitter.
struct Unit {
    Unit()
    {
        benchkernel::Start();
        theRI8 = new CardlessEngine();
        controller = new Controller();
        controller->Schedule();
        (void)controller->Nothing();
        controller->Prefs()->NetworkControlFlag(1);
        (void)controller->NetworkLinkFlag(1, 0);
        link = new NetworkLink(8934, 8932, NetworkAccess::Parse(kUnit, "any"));
        rx = new NetworkLinkReceiver();
        tx = new NetworkLinkTransmitter();
        link->Schedule();
        tx->Schedule();
        rx->Schedule();
        // The transmitter marks the sockets made as it starts; the receiver
        // binds its socket only after it has set the controller's network
        // switch, which waits for the controller task. A poll sent before
        // the bind is lost on the loopback, so the bench waits for both.
        while (!link->GetSocketsInitializedFlag() || !theNetReceiveSocket ||
               !theNetReceiveSocket->GetListenInitialized())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        link->RefreshPollSnapshot();
    }
    Controller *controller;
    NetworkLink *link;
    NetworkLinkReceiver *rx;
    NetworkLinkTransmitter *tx;
};

struct Result {
    double perSecond = 0, p50 = 0, p99 = 0;
    int lost = 0;
};

// kPolls request-answer round trips of `request` against `to`.
Result RoundTrips(int fd, const sockaddr_in &to, const std::vector<unsigned char> &request)
{
    std::vector<double> us;
    us.reserve(kPolls);
    unsigned char buffer[2048];
    Result r;
    const auto start = Clock::now();
    for (int i = 0; i < kPolls; ++i) {
        const auto sent = Clock::now();
        (void)::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        if (Receive(fd, buffer, sizeof buffer, 1000) < 0) {
            ++r.lost;
            continue;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Percentiles p = Of(us);
    r.perSecond = double(us.size()) / seconds;
    r.p50 = p.p50;
    r.p99 = p.p99;
    return r;
}

// The echo: every datagram answered with `answerSize` bytes.
struct Echo {
    explicit Echo(int answerSize) : size(answerSize), fd(Socket(kEcho, 9000))
    {
        thread = std::thread([this] {
            std::vector<unsigned char> answer(size_t(size), 0x61);
            unsigned char buffer[2048];
            while (!stop.load()) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                if (::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length) < 0)
                    continue;
                (void)::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), length);
            }
        });
    }
    ~Echo()
    {
        stop.store(true);
        thread.join();
        ::close(fd);
    }
    int size;
    int fd;
    std::atomic<bool> stop{false};
    std::thread thread;
};

Result Median(const std::vector<Result> &runs)
{
    std::vector<double> a, b, c;
    Result m;
    for (const Result &r : runs) {
        a.push_back(r.perSecond);
        b.push_back(r.p50);
        c.push_back(r.p99);
        m.lost += r.lost;
    }
    m.perSecond = peerrun::Median(a);
    m.p50 = peerrun::Median(b);
    m.p99 = peerrun::Median(c);
    return m;
}

void Print(const char *what, const Result &r)
{
    std::fprintf(stderr, "  %-34s %9.0f a second  p50 %7.1f us  p99 %7.1f us  lost %d\n", what, r.perSecond, r.p50,
                 r.p99, r.lost);
}

}  // namespace

int main()
{
    std::unique_ptr<benchquiet::QuietOutput> quiet = std::make_unique<benchquiet::QuietOutput>();
    Unit unit;
    const int client = Socket(kClient, 8932);
    const sockaddr_in unitAddress = To(kUnit, 8934);
    const sockaddr_in echoAddress = To(kEcho, 9000);
    const std::vector<unsigned char> poll = Packet(nlcmd::POLL_SLAVES, 0);
    // The answer's size, from one poll (asked again a few times: a datagram
    // may be lost on a loaded machine's loopback).
    unsigned char buffer[2048];
    int answerSize = -1;
    for (int attempt = 0; attempt < 5 && answerSize <= 0; ++attempt) {
        (void)::sendto(client, poll.data(), poll.size(), 0, reinterpret_cast<const sockaddr *>(&unitAddress),
                       sizeof unitAddress);
        answerSize = Receive(client, buffer, sizeof buffer, 2000);
    }
    if (answerSize <= 0) {
        quiet.reset();
        std::fprintf(stderr, "bench_netpoll: the unit did not answer a poll\n");
        return 1;
    }
    // A late answer to an earlier try would pair with the wrong poll below.
    while (Receive(client, buffer, sizeof buffer, 200) > 0) {
    }

    std::vector<Result> idle, held, echo;
    {
        Echo floor(answerSize);
        for (int round = 0; round < kRounds; ++round) {
            idle.push_back(RoundTrips(client, unitAddress, poll));
            echo.push_back(RoundTrips(client, echoAddress, poll));
        }
        // The controller task held by long commands, one after the other.
        unit.controller->StubAction("Nothing", [](const ContCommand &) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return err::NoError;
        });
        std::atomic<bool> stop{false};
        std::thread holder([&] {
            while (!stop.load())
                (void)unit.controller->Nothing();
        });
        for (int round = 0; round < kRounds; ++round) {
            held.push_back(RoundTrips(client, unitAddress, poll));
            echo.push_back(RoundTrips(client, echoAddress, poll));
        }
        stop.store(true);
        holder.join();
        unit.controller->ClearStubs();
    }

    // The burst, and the echo turning datagrams of the burst's size.
    std::vector<double> burstSeconds, burstRate, echoRate;
    int burstLeast = NetworkLink::kBurstPackets;
    {
        Echo floor(1485);
        std::vector<unsigned char> big(1485, 0x61);
        for (int round = 0; round < kRounds; ++round) {
            const std::vector<unsigned char> go = Packet(nlcmd::BANDWIDTH_TEST2, 0);
            const auto start = Clock::now();
            auto last = start;
            (void)::sendto(client, go.data(), go.size(), 0, reinterpret_cast<const sockaddr *>(&unitAddress),
                           sizeof unitAddress);
            int got = 0;
            while (got < NetworkLink::kBurstPackets) {
                const int n = Receive(client, buffer, sizeof buffer, 1000);
                if (n < 0)
                    break;
                if (n == 1485) {
                    ++got;
                    last = Clock::now();
                }
            }
            const double seconds = std::chrono::duration<double>(last - start).count();
            burstSeconds.push_back(seconds);
            burstRate.push_back(double(got) / seconds);
            burstLeast = std::min(burstLeast, got);
            const auto e0 = Clock::now();
            int echoed = 0;
            for (int i = 0; i < NetworkLink::kBurstPackets; ++i) {
                (void)::sendto(client, big.data(), big.size(), 0, reinterpret_cast<const sockaddr *>(&echoAddress),
                               sizeof echoAddress);
                echoed += Receive(client, buffer, sizeof buffer, 1000) == 1485;
            }
            echoRate.push_back(double(echoed) / std::chrono::duration<double>(Clock::now() - e0).count());
        }
    }
    quiet.reset();
    std::fprintf(stderr, "bench_netpoll: %d polls a run, medians of %d runs [%s]\n", kPolls, kRounds,
                 peerrun::LoadText().c_str());
    std::fprintf(stderr, "  answer: %d bytes\n", answerSize);
    Print("poll, controller idle", Median(idle));
    Print("poll, controller held by commands", Median(held));
    Print("UDP echo of the same sizes (floor)", Median(echo));
    std::fprintf(stderr,
                 "  BANDWIDTH_TEST2: %.3f s for the burst, %.0f packets a second, at least %d of %d arrived; "
                 "echo of 1485 bytes: %.0f a second\n",
                 peerrun::Median(burstSeconds), peerrun::Median(burstRate), burstLeast, NetworkLink::kBurstPackets,
                 peerrun::Median(echoRate));
    ::close(client);
    std::fflush(stderr);
    // The unit's tasks run until the process ends.
    std::_Exit(0);
}
