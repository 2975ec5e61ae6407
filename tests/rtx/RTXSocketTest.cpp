// Sockets over the loopback interface only (127.0.0.1). Peers are plain
// host sockets, or Debian's tinyproxy for the CONNECT tunnel.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXException.h"
#include "rtx/RTXSocket.h"
#include "rtx/RTXWait.h"
#include "rtx/RuntimeFixture.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

using morva::test::WaitUntil;

namespace {

const char *kLoopback = "127.0.0.1";

sockaddr_in Loopback(unsigned short port)
{
    sockaddr_in a{};
    // Port and address are stored in network byte order, hence htons and inet_pton. Port 0 asks
    // the system to choose one at bind.
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, kLoopback, &a.sin_addr);
    return a;
}

unsigned short LocalPort(int fd)
{
    // Reads back the port the system chose, turned into host byte order.
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

// A loopback port that nothing is bound to at the moment.
unsigned short FreePort(int type = SOCK_STREAM)
{
    // Binds to port 0, notes the number and gives it back. Stream and datagram ports are separate
    // sets, so the type has to match the later use.
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    unsigned short port = LocalPort(fd);
    close(fd);
    return port;
}

ZString Address(unsigned short port) { return (std::string(kLoopback) + ":" + std::to_string(port)).c_str(); }

std::string Str(const ZString &z) { return z.StringData(); }

// A plain host socket with a few helpers; closed with the object.
struct Raw {
    int fd = -1;
    explicit Raw(int f = -1) : fd(f) {}
    // The source is left with -1, so just one of the two objects closes the descriptor.
    Raw(Raw &&o) noexcept : fd(o.fd) { o.fd = -1; }
    ~Raw()
    {
        if (fd >= 0)
            close(fd);
    }
    static Raw Listener()
    {
        Raw r(socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in a = Loopback(0);
        bind(r.fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        // A listening socket completes connections on its own and queues up to the given number. A
        // test can thus connect first and call Accept afterwards, all in one thread.
        listen(r.fd, 8);
        return r;
    }
    static Raw Udp()
    {
        Raw r(socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in a = Loopback(0);
        bind(r.fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        return r;
    }
    static Raw Connect(unsigned short port)
    {
        Raw r(socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in a = Loopback(port);
        // A failed connect is no test failure here; it gives an object with fd -1, which callers
        // use to ask whether a server is up.
        if (connect(r.fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(r.fd);
            r.fd = -1;
        }
        return r;
    }
    unsigned short Port() const { return LocalPort(fd); }
    Raw Accept() const { return Raw(accept(fd, nullptr, nullptr)); }
    // MSG_NOSIGNAL turns a send to a closed peer into an error; without it SIGPIPE would end the
    // whole test program. The assertion also demands that everything went out in one call.
    void Send(const std::string &s) const { ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
    void SendTo(unsigned short port, const std::string &s) const
    {
        sockaddr_in a = Loopback(port);
        sendto(fd, s.data(), s.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    // Up to `max` bytes within the time limit; "" on end or time-out.
    std::string Receive(size_t max = 65536, int timeoutMs = 5000) const
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return "";
        std::string buf(max, '\0');
        ssize_t n = recv(fd, buf.data(), max, 0);
        // recv returns 0 when the peer has closed and -1 on an error; both become an empty string.
        buf.resize(n > 0 ? size_t(n) : 0);
        return buf;
    }
    // Everything until the peer closes (or nothing comes for 5 s).
    std::string ReceiveAll() const
    {
        std::string all, part;
        while (!(part = Receive()).empty())
            all += part;
        return all;
    }
};

// The network exception code thrown by f, or 0x7FFFFFFF when none.
long NetCode(const std::function<void()> &f)
{
    // The network class is caught first because the base class would also match it. Another
    // runtime exception gets a value of its own, so it passes neither as a network code nor as no
    // exception.
    try {
        f();
    } catch (const RTXNetworkException &e) {
        return e.Code();
    } catch (const RTXException &e) {
        ADD_FAILURE() << "other runtime exception " << e.Code();
        return 0x7FFFFFFE;
    }
    return 0x7FFFFFFF;
}

int OpenDescriptors()
{
    // The count includes the entries for the folder itself and its parent and the descriptor
    // opendir uses. They are the same on each call, so two results can be compared.
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

std::string Receive(RTXSocket &s, unsigned long room = 1024)
{
    std::string buf(room, '\0');
    // On entry the room in the buffer, on return the number of bytes received.
    unsigned long n = room;
    s.ReceiveData(buf.data(), &n);
    buf.resize(n);
    return buf;
}

void Send(RTXSocket &s, const std::string &text) { s.SendData(text.data(), text.size()); }

// Binds (and for streams listens) without blocking: a wait object that is
// already set ends the first wait for a peer, after the socket is set up.
void BindOnly(RTXSocket &s)
{
    // The event is created already set, so the wait inside ListenForConnection ends at once with
    // an RTXEventException.
    RTXEvent ready("ready", false, true);
    s.AddWaitObjects(&ready, nullptr);
    try {
        s.ListenForConnection();
        ADD_FAILURE() << "the set wait object did not end the wait";
    } catch (const RTXEventException &e) {
        EXPECT_EQ(e.Event(), &ready);
    }
    // The socket holds a pointer to this local event, so it has to be removed before the function
    // returns.
    s.RemoveWaitObjects(&ready, nullptr);
    EXPECT_TRUE(s.GetListenInitialized());
}

using SocketTest = RuntimeTest;

}  // namespace

TEST_F(SocketTest, AddressTexts)
{
    // The port is what follows the colon. No colon gives InvalidIndex and 70000, above 65535,
    // gives BadValue. Reading stops at the first character that is no digit, so 12x is 12 and
    // nothing at all is port 0.
    struct Case {
        int protocol;
        const char *text;
        long code;  // 0: accepted
        unsigned short port;
        const char *host;
    } cases[] = {
        {2, "127.0.0.1:9000", exc::BadValue, 0, nullptr},
        {0, "127.0.0.1", exc::InvalidIndex, 0, nullptr},
        {0, "127.0.0.1:70000", exc::BadValue, 0, nullptr},
        {0, "*:8934", 0, 8934, "*"},
        {0, "127.0.0.1:8932", 0, 8932, "127.0.0.1"},
        {0, "localhost:12x", 0, 12, "localhost"},
        {0, "127.0.0.1:", 0, 0, "127.0.0.1"},
        {0, "255.255.255.255:8932", 0, 8932, "255.255.255.255"},
    };
    // Taken before the loop and compared after it, this shows that neither accepted nor refused
    // addresses leave a descriptor open.
    int before = OpenDescriptors();
    for (const Case &c : cases) {
        for (int type : {0, 1}) {
            SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(type));
            RTXSocket s;
            long code = NetCode([&] { s.UseProtocol(c.protocol, c.text, type); });
            if (c.code) {
                EXPECT_EQ(code, c.code);
                // No socket is left behind: a connect has nothing to use.
                EXPECT_NE(NetCode([&] { s.CreateConnection(); }), 0x7FFFFFFF);
                continue;
            }
            EXPECT_EQ(code, 0x7FFFFFFF);
            EXPECT_EQ(s.GetUsePort(), c.port);
            EXPECT_STREQ(s.GetObjectAddress(false), c.host);
            // The long form returns the text as it was given, so 12x stays although the port is
            // 12.
            EXPECT_STREQ(s.GetObjectAddress(true), c.text);
            EXPECT_EQ(s.GetUseType(), type);
        }
    }
    EXPECT_EQ(OpenDescriptors(), before);

    RTXSocket s;
    EXPECT_STREQ(s.GetAddressFromName("*"), "0.0.0.0");
    EXPECT_STREQ(s.GetAddressFromName("255.255.255.255"), "255.255.255.255");
    EXPECT_STREQ(s.GetAddressFromName("127.0.0.1"), "127.0.0.1");
    EXPECT_STREQ(s.GetAddressFromName("localhost"), "127.0.0.1");
    EXPECT_EQ(NetCode([&] { s.GetNameFromAddress("not an address"); }), exc::BadValue);

    // Protocol 1 serves no address texts.
    RTXSocket one;
    // With this protocol the calls that turn an address into text throw, whereas looking up a name
    // still works.
    one.UseProtocol(1, "127.0.0.1:8932", 1);
    EXPECT_EQ(NetCode([&] { one.GetObjectAddress(false); }), exc::BadValue);
    EXPECT_EQ(NetCode([&] { one.GetConnectedAddress(true); }), exc::BadValue);
    EXPECT_EQ(NetCode([&] { one.GetNameFromAddress("127.0.0.1"); }), exc::BadValue);
    EXPECT_STREQ(one.GetAddressFromName("127.0.0.1"), "127.0.0.1");
}

TEST_F(SocketTest, DatagramReceiveReplyAndTimeout)
{
    unsigned short port = FreePort(SOCK_DGRAM);
    RTXSocket r;
    r.UseProtocol(0, Address(port), RTXSocket::kDatagram);
    BindOnly(r);
    Raw peer = Raw::Udp();
    peer.SendTo(port, "hello");
    r.ListenForConnection();  // the datagram is there: returns at once
    EXPECT_EQ(Receive(r), "hello");
    // The datagram's source address has become the connected address, which is also where the next
    // send goes.
    EXPECT_EQ(Str(r.GetConnectedAddress(true)), Str(Address(peer.Port())));
    // These are unsigned long, wider than the socket fields they are filled from. The port arrives
    // in host byte order, as the comparison with Port() shows.
    unsigned long family = 0, cport = 0, caddr = 0;
    char text[16] = {};
    r.GetClientSocketAddress(&family, &cport, &caddr, text);
    EXPECT_EQ(family, unsigned(AF_INET));
    EXPECT_EQ(cport, peer.Port());
    EXPECT_STREQ(text, kLoopback);

    Send(r, "world");  // back to the sender of the last datagram
    EXPECT_EQ(peer.Receive(), "world");

    // Nothing arrives: exc::TimedOut after the set time.
    r.SetTimeout(150);
    int64_t t0 = platform::MonotonicMicros();
    EXPECT_EQ(NetCode([&] { Receive(r); }), exc::TimedOut);
    // The lower bound is exact because a wait must not end early; an upper bound would depend on
    // the load.
    EXPECT_GE(platform::MonotonicMicros() - t0, 150'000);
    // A timeout of 0 checks once.
    r.SetTimeout(0);
    EXPECT_EQ(NetCode([&] { Receive(r); }), exc::TimedOut);
}

TEST_F(SocketTest, BindReadiesADatagramSocketWithoutWaiting)
{
    unsigned short port = FreePort(SOCK_DGRAM);
    RTXSocket r;
    r.UseProtocol(1, Address(port), RTXSocket::kDatagram);
    r.Bind();
    // A real second bind of a socket fails, so the call has to notice that the first one was done.
    r.Bind();  // once bound, nothing more
    EXPECT_TRUE(r.GetListenInitialized());
    Raw peer = Raw::Udp();
    peer.SendTo(port, "first");
    EXPECT_EQ(Receive(r), "first");
    // The address is taken: a second socket cannot bind there.
    RTXSocket other;
    other.UseProtocol(1, Address(port), RTXSocket::kDatagram);
    EXPECT_THROW(other.Bind(), RTXNetworkException);
    EXPECT_FALSE(other.GetListenInitialized());
    // Set up again on the same address after a close: bound anew.
    r.CloseConnection();
    // Closing clears the flag; if it stayed set, the next Bind would do nothing and the socket
    // would have no address.
    EXPECT_FALSE(r.GetListenInitialized());
    r.UseProtocol(1, Address(port), RTXSocket::kDatagram);
    r.Bind();
    peer.SendTo(port, "again");
    EXPECT_EQ(Receive(r), "again");
}

TEST_F(SocketTest, DatagramSenderToASetAddress)
{
    Raw peer = Raw::Udp();
    RTXSocket s;
    s.UseProtocol(1, Address(peer.Port()), RTXSocket::kDatagram);
    unsigned long port = peer.Port();
    unsigned long addr = 0;
    ASSERT_EQ(M_InetPtoN(kLoopback, &addr), 1);
    // The null first argument leaves the family as it is. Setting the address by hand lets the
    // socket send without having received a datagram that would supply one.
    s.SetClientSocketAddress(nullptr, &port, &addr);
    Send(s, "status");
    EXPECT_EQ(peer.Receive(), "status");
}

TEST_F(SocketTest, AWaitObjectSignalledFromAnotherThreadEndsABlockedReceive)
{
    unsigned short port = FreePort(SOCK_DGRAM);
    RTXSocket r;
    r.UseProtocol(0, Address(port), RTXSocket::kDatagram);
    BindOnly(r);
    Raw peer = Raw::Udp();
    // One datagram is received in the normal way first, so the blocked receive below runs on a
    // socket known to work.
    peer.SendTo(port, "x");
    r.ListenForConnection();
    EXPECT_EQ(Receive(r), "x");

    // Without a limit nothing but the event can end the receive, so a time-out cannot be mistaken
    // for success.
    r.SetTimeout(RTXSocket::kNoLimit);
    RTXEvent stop("stop");
    r.AddWaitObjects(&stop, nullptr);
    std::thread signaller([&] {
        // Signals only once a thread is really waiting; an earlier signal would test an event that
        // is already set, as BindOnly does.
        ASSERT_TRUE(WaitUntil([] { return RTXWaitingThreads() > 0; }));
        stop.Signal();
    });
    RTXEvent *fired = nullptr;
    try {
        Receive(r);
    } catch (const RTXEventException &e) {
        fired = e.Event();
    }
    // The join comes before the check, so the thread no longer uses the event when the test goes
    // on.
    signaller.join();
    EXPECT_EQ(fired, &stop);
    // The socket is still usable afterwards.
    r.RemoveWaitObjects(&stop, nullptr);
    peer.SendTo(port, "y");
    EXPECT_EQ(Receive(r), "y");
}

namespace {
class ReceiverTask : public RTXTask {
public:
    explicit ReceiverTask(RTXSocket &s) : RTXTask("NRX:Receiver", 60, 0, 8192), socket(s) {}
    void Main() override
    {
        // NetCode keeps the exception from leaving Main and turns it into a code that the test can
        // read after the stop.
        code = NetCode([&] { Receive(socket); });
    }
    RTXSocket &socket;
    std::atomic<long> code{0};
};
}  // namespace

TEST_F(SocketTest, StopAllEndsAReceiveWithoutLimit)
{
    Raw listener = Raw::Listener();
    RTXSocket s;
    s.UseProtocol(0, Address(listener.Port()), RTXSocket::kStream);
    s.CreateConnection();
    // The accepted side sends nothing but has to stay open. If it closed, the receive would end
    // with SocketClosed and hide the effect of StopAll.
    Raw server = listener.Accept();
    ReceiverTask task(s);
    task.Schedule();
    ASSERT_TRUE(WaitUntil([] { return RTXWaitingThreads() > 0; }));
    RTXTask::StopAll(1);
    EXPECT_EQ(task.code, exc::SocketInterrupted);  // interrupted
}

TEST_F(SocketTest, ReceiveLine)
{
    // The rest is what follows the last complete line. In x\r\r\n the first \r is not followed by
    // \n, so it belongs to the line; with \n alone, two in a row give two empty lines.
    struct Case {
        std::string eol;
        std::string wire;
        std::vector<std::string> lines;
        std::string rest;
    } cases[] = {
        {"\r\n", "abc\r\ndef", {"abc"}, "def"},
        {"\r\n", "x\r\r\nnext\r\n", {"x\r", "next"}, ""},
        {"||", "a||b||c", {"a", "b"}, "c"},
        {"\n", "\n\nz\n", {"", "", "z"}, ""},
        // The end-of-line code straddles the 256-byte receive chunks.
        {"\r\n", std::string(255, 'a') + "\r\ntail", {std::string(255, 'a')}, "tail"},
    };
    Raw listener = Raw::Listener();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wire.substr(0, 12));
        RTXLineSocket s;
        s.SetEOLCode(c.eol.c_str());
        s.UseProtocol(0, Address(listener.Port()), RTXSocket::kStream);
        s.CreateConnection();
        Raw server = listener.Accept();
        server.Send(c.wire);
        for (const std::string &line : c.lines)
            EXPECT_EQ(Str(s.ReceiveLine()), line);
        // Without a rest nothing more is coming, and a receive would wait for its whole timeout.
        if (!c.rest.empty()) {
            // ReceiveLine may have read these bytes together with the line, so a plain receive has
            // to hand out the kept data first.
            EXPECT_EQ(Receive(s), c.rest);
        }
        s.SendLine("reply");
        EXPECT_EQ(server.Receive(), "reply" + c.eol);
    }
    RTXLineSocket s;
    EXPECT_EQ(NetCode([&] { s.SetEOLCode(""); }), exc::BadValue);
    // The refused empty code left the default in place.
    EXPECT_STREQ(s.GetEOLCode(), "\r\n");
    EXPECT_EQ(s.GetMaxLineLength(), 1048576u);
}

TEST_F(SocketTest, OverLongLines)
{
    Raw listener = Raw::Listener();
    // With and without its end-of-line code in reach, a line over the limit
    // is refused; the lines after one that ended are still read.
    for (bool ended : {true, false}) {
        RTXLineSocket s;
        s.SetMaxLineLength(16);
        s.UseProtocol(0, Address(listener.Port()), RTXSocket::kStream);
        s.CreateConnection();
        Raw server = listener.Accept();
        // 40 characters exceed the limit of 16 in both rounds. In the first the line ends, so
        // reading can go on after it; in the second no end is in sight, and the limit is what
        // stops the collecting.
        server.Send(std::string(40, 'x') + (ended ? "\r\nok\r\n" : ""));
        EXPECT_EQ(NetCode([&] { s.ReceiveLine(); }), exc::BufferTooSmall);
        if (ended) {
            EXPECT_STREQ(s.ReceiveLine(), "ok");
        }
    }
    // Short lines that arrive together with more data are fine.
    RTXLineSocket s;
    s.SetMaxLineLength(8);
    s.UseProtocol(0, Address(listener.Port()), RTXSocket::kStream);
    s.CreateConnection();
    Raw server = listener.Accept();
    // The text has 23 bytes and the limit is 8, but the longest line has 5. The limit applies to a
    // line, not to what has been received so far.
    server.Send("one\r\ntwo\r\nthree\r\nfour\r\n");
    for (const char *line : {"one", "two", "three", "four"})
        EXPECT_STREQ(s.ReceiveLine(), line);
}

TEST_F(SocketTest, AFailedConnectIsReported)
{
    morva::test::LogCapture log;
    RTXSocket s;
    // Nothing listens on the port, so the system refuses the connection at once.
    s.UseProtocol(0, Address(FreePort()), RTXSocket::kStream);
    EXPECT_EQ(NetCode([&] { s.CreateConnection(); }), exc::ConnectionRejected);  // refused
    EXPECT_EQ(log.Count("RTXSocket: connection failed"), 1);
    EXPECT_EQ(log.Count("RTXSocket: connection created"), 0);
    // No connection: every wait throws exc::SocketClosed.
    EXPECT_EQ(NetCode([&] { Send(s, "x"); }), exc::SocketClosed);
    EXPECT_EQ(NetCode([&] { Receive(s); }), exc::SocketClosed);
}

TEST_F(SocketTest, APeerThatClosesGivesSocketClosed)
{
    morva::test::LogCapture log;
    Raw listener = Raw::Listener();
    {
        RTXSocket s;
        s.UseProtocol(0, Address(listener.Port()), RTXSocket::kStream);
        s.CreateConnection();
        {
            // The server closes at the end of this block, right after sending. Data sent before
            // the close must still be delivered, so the first receive succeeds and the second
            // reports the end.
            Raw server = listener.Accept();
            server.Send("last");
        }
        EXPECT_EQ(Receive(s), "last");
        EXPECT_EQ(NetCode([&] { Receive(s); }), exc::SocketClosed);
        EXPECT_EQ(log.Count("RTXSocket::ReceiveData(): Socket closed."), 1);
        // Asking again gives the same exception, so a caller that repeats the call does not block.
        EXPECT_EQ(NetCode([&] { Receive(s); }), exc::SocketClosed);
    }
    {
        // The form that also reads the peer's address.
        RTXSocket s;
        s.UseProtocol(0, Address(listener.Port()), RTXSocket::kStream);
        s.CreateConnection();
        {
            Raw server = listener.Accept();
            server.Send("hi");
        }
        char buf[16];
        unsigned long n = sizeof buf;
        s.ReceiveData(buf, &n, nullptr);
        EXPECT_EQ(std::string(buf, n), "hi");
        unsigned long port = 0;
        s.GetClientSocketAddress(nullptr, &port, nullptr, nullptr);
        EXPECT_EQ(port, listener.Port());
        // The call above set n to 2, so the full room has to be given again.
        n = sizeof buf;
        EXPECT_EQ(NetCode([&] { s.ReceiveData(buf, &n, nullptr); }), exc::SocketClosed);
    }
}

TEST_F(SocketTest, StreamSendsEverythingOrTimesOut)
{
    Raw listener = Raw::Listener();
    RTXSocket s;
    s.UseProtocol(0, Address(listener.Port()), RTXSocket::kStream);
    s.CreateConnection();
    Raw server = listener.Accept();

    // Far more than the socket buffers hold: the send must go on until all
    // of it is out.
    std::string big(8 << 20, '\0');
    // i * 7 repeats every 256 bytes, so a lost or doubled block of that size would go unnoticed.
    // The shifted term changes the pattern every 8192 bytes and makes such an error visible.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + (i >> 13));
    std::string got;
    // Reading needs a thread of its own: once the socket buffers are full, the send can go on only
    // if the other side takes data.
    std::thread reader([&] {
        while (got.size() < big.size()) {
            std::string part = server.Receive(1 << 16);
            if (part.empty())
                break;
            got += part;
        }
    });
    Send(s, big);
    reader.join();
    // Compared outside the macro so that a failure prints the size received and not two texts of 8
    // MB.
    EXPECT_TRUE(got == big) << got.size();

    // A peer that reads nothing cannot hold the sender beyond its timeout.
    s.SetTimeout(100);
    // 64 MB is meant to exceed what the buffers of both sides take, so the send gets stuck and the
    // 100 ms run out.
    std::string huge(64 << 20, 'z');
    EXPECT_EQ(NetCode([&] { Send(s, huge); }), exc::TimedOut);
}

TEST_F(SocketTest, ServerAcceptsAndACopyOwnsTheConnection)
{
    unsigned short port = FreePort();
    RTXSocket server;
    server.UseProtocol(0, Address(port), RTXSocket::kStream);
    BindOnly(server);

    // The connect succeeds before the server accepts, because the socket is already listening and
    // the system queues the connection.
    Raw first = Raw::Connect(port);
    ASSERT_GE(first.fd, 0);
    // The socket was set up by BindOnly, so this call accepts the queued connection and returns.
    server.ListenForConnection();
    EXPECT_EQ(Str(server.GetConnectedAddress(true)), Str(Address(first.Port())));
    first.Send("ping");
    EXPECT_EQ(Receive(server), "ping");
    {
        // Copying takes the connection away from the original. If both kept the descriptor,
        // destroying the copy would close it under the other.
        RTXSocket copy(server);
        Send(copy, "pong");
        EXPECT_EQ(first.Receive(), "pong");
        // The connection went to the copy.
        EXPECT_EQ(NetCode([&] { Receive(server); }), exc::SocketClosed);
    }
    // Destroying the copy closed the connection ...
    EXPECT_EQ(first.ReceiveAll(), "");
    // ... but not the listening socket.
    Raw second = Raw::Connect(port);
    ASSERT_GE(second.fd, 0);
    // The original can accept again because it kept the listening socket when the connection went
    // to the copy.
    server.ListenForConnection();
    second.Send("again");
    EXPECT_EQ(Receive(server), "again");
}

namespace {
// A stand-in proxy: reads one request head, answers with `answer`, then
// waits for the client to go.
class FakeProxy {
public:
    explicit FakeProxy(std::string a) : answer(std::move(a)), listener(Raw::Listener())
    {
        // The thread starts in the constructor's body, after all members exist, since it uses the
        // listener, the request and the answer at once.
        worker = std::thread([this] {
            Raw c = listener.Accept();
            // A request head ends with an empty line and may come in several pieces, so pieces are
            // added until it is seen.
            while (request.find("\r\n\r\n") == std::string::npos) {
                std::string part = c.Receive();
                if (part.empty())
                    return;
                request += part;
            }
            c.Send(answer);
            // Waiting for the client to leave keeps the connection open while the test still reads
            // the answer. It also means that the client has to be destroyed before Take.
            c.ReceiveAll();
        });
    }
    ~FakeProxy()
    {
        if (worker.joinable()) {
            // A test that failed before connecting must not leave the
            // worker waiting for a client.
            Raw unblock = Raw::Connect(Port());
            // A std::thread that is destroyed while joinable ends the program, so the join is
            // needed on every path.
            worker.join();
        }
    }
    std::string Take()
    {
        // The worker writes the request without a lock, so it may be read only after the join.
        // Afterwards the thread is no longer joinable and the destructor has nothing to do.
        worker.join();
        return request;
    }
    unsigned short Port() const { return listener.Port(); }
    std::string answer;
    std::string request;
    Raw listener;
    std::thread worker;
};
}  // namespace

TEST_F(SocketTest, ProxyAnswers)
{
    // The verdict rests on the first line. The 407 answer carries a header with the text of a
    // success, the code 2000 merely begins with 200, and the lower-case protocol name is not
    // accepted; all three count as refusals.
    struct Case {
        std::string answer;
        long code;  // 0: the tunnel opens
    } cases[] = {
        {"HTTP/1.0 200 Connection established\r\nProxy-agent: test\r\n\r\nhello", 0},
        {"HTTP/1.1 200 OK\r\n\r\nhello", 0},
        {"HTTP/1.1 200\r\n\r\nhello", 0},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nX: HTTP/1.0 200 \r\n\r\n", exc::ConnectionRejected},
        {"HTTP/1.0 2000 odd\r\n\r\n", exc::ConnectionRejected},
        {"http/1.0 200 lower case\r\n\r\n", exc::ConnectionRejected},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 20));
        FakeProxy proxy(c.answer);
        {
            RTXProxySocket s;
            // Nothing has to listen on 4567: the proxy under test never connects to it, and the
            // socket talks to the proxy alone.
            s.UseProtocol(0, "127.0.0.1:4567", RTXSocket::kStream);
            s.SetProxyServer(RTXProxySocket::kHttpProxy, Address(proxy.Port()));
            long code = NetCode([&] { s.CreateConnection(); });
            if (c.code == 0) {
                EXPECT_EQ(code, 0x7FFFFFFF);
                // Data that came behind the answer is the tunnel's first data.
                EXPECT_EQ(Receive(s), "hello");
            } else {
                EXPECT_EQ(code, c.code);
            }
        }
        // The target's address goes into the request line; the proxy's own address does not
        // appear.
        EXPECT_EQ(proxy.Take(), "CONNECT 127.0.0.1:4567 HTTP/1.0\r\n\r\n");
    }
    RTXProxySocket s;
    s.UseProtocol(0, "127.0.0.1:4567", RTXSocket::kStream);
    // A proxy kind that is not served is accepted here and reported when the connection is made.
    s.SetProxyServer(1, "127.0.0.1:1");
    EXPECT_EQ(NetCode([&] { s.CreateConnection(); }), exc::BadValue);
}

namespace {
bool FindProgram(const char *name, std::string *path)
{
    const char *env = getenv("PATH");
    std::string dirs = env ? env : "/usr/bin:/bin";
    // System folders are often absent from a normal user's PATH, so they are searched last.
    dirs += ":/usr/sbin:/sbin";
    size_t start = 0;
    // The position after the last colon can equal the length of the text, so <= lets the final
    // entry be handled before the loop ends.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            *path = candidate;
            return true;
        }
        start = end + 1;
    }
    return false;
}
}  // namespace

// A CONNECT tunnel through a real HTTP proxy on the loopback interface to a
// local echo server.
TEST_F(SocketTest, TunnelThroughTinyproxy)
{
    std::string program;
    if (!FindProgram("tinyproxy", &program))
        GTEST_SKIP() << "tinyproxy is not installed (scripts/deps.sh installs it)";

    Raw echo = Raw::Listener();
    std::thread echoer([&] {
        Raw c = echo.Accept();
        for (std::string part; !(part = c.Receive()).empty();)
            c.Send(part);
    });
    // However the test ends, the echo server gets a client and ends.
    struct Joiner {
        std::thread &thread;
        unsigned short port;
        // The object is declared after the thread and so destroyed before it. On an early end of
        // the test, an empty connection frees the echo server from its accept, or waits unused if
        // it has a client already.
        ~Joiner()
        {
            if (thread.joinable()) {
                Raw unblock = Raw::Connect(port);
                thread.join();
            }
        }
    } joiner{echoer, echo.Port()};

    morva::test::TempDir dir("morva-proxy");
    unsigned short proxyPort = FreePort();
    {
        std::ofstream conf(dir / "tinyproxy.conf");
        conf << "Port " << proxyPort << "\n"
             << "Listen 127.0.0.1\n"
             << "Timeout 30\n"
             << "Allow 127.0.0.1\n"
             << "ConnectPort " << echo.Port() << "\n"
             << "MaxClients 4\n"
             << "LogLevel Info\n";
    }
    morva::test::ChildProcess proxy({program, "-d", "-c", dir / "tinyproxy.conf"});
    // The child needs some time before it listens, so a connection is tried until one succeeds.
    // The probe is closed again right away.
    ASSERT_TRUE(WaitUntil([&] { return Raw::Connect(proxyPort).fd >= 0; })) << "tinyproxy did not come up";

    {
        // The block closes the socket, which ends the tunnel and with it the echo loop. Without it
        // the join below would wait for a client that never leaves.
        RTXProxySocket s;
        s.UseProtocol(0, Address(echo.Port()), RTXSocket::kStream);
        s.SetProxyServer(RTXProxySocket::kHttpProxy, Address(proxyPort));
        s.CreateConnection();
        s.SendLine("through the tunnel");
        EXPECT_STREQ(s.ReceiveLine(), "through the tunnel");
        Send(s, "raw bytes");
        std::string got;
        // A stream may deliver the 9 bytes of the text in several parts, so they are added up.
        while (got.size() < 9)
            got += Receive(s);
        EXPECT_EQ(got, "raw bytes");
    }
    echoer.join();

    // A port the proxy does not allow: the tunnel is refused.
    RTXProxySocket refused;
    refused.UseProtocol(0, Address(FreePort()), RTXSocket::kStream);
    refused.SetProxyServer(RTXProxySocket::kHttpProxy, Address(proxyPort));
    EXPECT_EQ(NetCode([&] { refused.CreateConnection(); }), exc::ConnectionRejected);
}
