/*
 * Carries IPv4 stream and datagram traffic for tasks, with line-wise reading and an HTTP CONNECT
 * tunnel layered on top. UseProtocol comes first: it turns "host:port" text into a descriptor and
 * an address, and then Bind, ListenForConnection or CreateConnection makes the socket ready for
 * data. Waits go through RTXWaitAny together with the wait objects, so an event, an interruption
 * or a timeout ends them as an exception. sock is the descriptor that was created and connSock the
 * one data arrives on; they are equal for datagrams and outgoing connects but differ for accepted
 * connections, which decides what gets closed.
 */
#include "rtx/RTXSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "platform/Clock.h"
#include "platform/Status.h"
#include "platform/Thread.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXException.h"
#include "rtx/RTXWait.h"

namespace {

static_assert(sizeof(sockaddr_in) <= 32, "an IPv4 address fits the storage");

[[noreturn]] void ThrowCode(long code) { throw RTXNetworkException(code); }

[[noreturn]] void ThrowErrno(int err) { throw RTXNetworkException(ConvertOSError(platform::StatusFromErrno(err))); }

[[noreturn]] void ThrowLookup(int gaiError)
{
    // EAI_SYSTEM means the real reason is in errno, so it must be read before any other call can
    // change it. Other lookup errors count as a missing name, except running out of memory.
    if (gaiError == EAI_SYSTEM)
        ThrowErrno(errno);
    throw RTXNetworkException(ConvertOSError(gaiError == EAI_MEMORY ? B_NO_MEMORY : B_NAME_NOT_FOUND));
}

// Both spellings of "no limit" are accepted because unsigned long may be 64 bits wide: there
// 0xFFFFFFFF and ULONG_MAX are different numbers, and the first would otherwise be a wait of about
// 49 days.
bool NoLimit(unsigned long ms) { return ms == 0xFFFFFFFFUL || ms == ULONG_MAX; }

sockaddr *AsSockAddr(SocketAddr &a) { return static_cast<sockaddr *>(a.SockAddrPtr()); }

std::string Dotted(const SocketAddr &a)
{
    // Sixteen bytes hold the longest dotted address, 15 characters, and its terminating zero.
    char text[16];
    unsigned int addr = a.Addr();
    M_InetNtoP(&addr, text);
    return text;
}

// Switches O_NONBLOCK and gives the flags before; -1 on failure.
int SetNonBlocking(int fd, bool on)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return -1;
    int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && fcntl(fd, F_SETFL, wanted) < 0)
        return -1;
    return flags;
}

}  // namespace

// ---------------------------------------------------------------- SocketAddr

SocketAddr::SocketAddr() { Clear(); }

void SocketAddr::Clear() { std::memset(storage, 0, sizeof storage); }

unsigned char *SocketAddr::AddrPtr() { return storage + offsetof(sockaddr_in, sin_addr); }

// The fields are copied with memcpy because storage is a plain byte array, which a sockaddr_in
// pointer could not read without alignment and aliasing trouble. Address and port stay in network
// byte order here; callers convert the port with htons and ntohs.
unsigned int SocketAddr::Addr() const
{
    unsigned int a;
    std::memcpy(&a, storage + offsetof(sockaddr_in, sin_addr), sizeof a);
    return a;
}

void SocketAddr::Addr(unsigned int address)
{
    std::memcpy(storage + offsetof(sockaddr_in, sin_addr), &address, sizeof address);
}

unsigned short SocketAddr::Port() const
{
    unsigned short p;
    std::memcpy(&p, storage + offsetof(sockaddr_in, sin_port), sizeof p);
    return p;
}

void SocketAddr::Port(unsigned short port)
{
    std::memcpy(storage + offsetof(sockaddr_in, sin_port), &port, sizeof port);
}

unsigned short SocketAddr::Family() const
{
    sa_family_t f;
    std::memcpy(&f, storage + offsetof(sockaddr_in, sin_family), sizeof f);
    return (unsigned short)f;
}

void SocketAddr::Family(unsigned short family)
{
    sa_family_t f = sa_family_t(family);
    std::memcpy(storage + offsetof(sockaddr_in, sin_family), &f, sizeof f);
}

// Gives 1 only for a well-formed dotted address, and 0 for null arguments or other text. The
// result at address is in network byte order.
int M_InetPtoN(const char *text, void *address)
{
    if (!text || !address)
        return 0;
    return inet_pton(AF_INET, text, address) == 1 ? 1 : 0;
}

// The caller's buffer must have room for 16 bytes. A null address or a failed conversion leaves an
// empty string in it, so the text is terminated either way.
const char *M_InetNtoP(const void *address, char *text)
{
    if (!text)
        return nullptr;
    if (!address || !inet_ntop(AF_INET, address, text, 16))
        text[0] = 0;
    return text;
}

int M_CloseSocket(int descriptor) { return descriptor >= 0 ? close(descriptor) : -1; }

// ------------------------------------------------------------------ RTXSocket

RTXSocket::RTXSocket() = default;

RTXSocket::RTXSocket(unsigned short port) : usePort(port) {}

RTXSocket::RTXSocket(const RTXSocket &other) { CopyIt(other); }

RTXSocket &RTXSocket::operator=(const RTXSocket &other)
{
    CopyIt(other);
    return *this;
}

RTXSocket::~RTXSocket() { RTXSocket::CloseConnection(); }

// Turns this socket into a second user of the other's descriptors. sock is shared: sharedSock
// keeps this object from closing it, so the owner must stay open as long as the copy needs it.
// connSock moves instead: the source loses it, so an accepted connection has one owner and can be
// served by the copy while the source accepts the next.
void RTXSocket::CopyIt(const RTXSocket &other)
{
    if (&other == this)
        return;
    RTXSocket::CloseConnection();
    waitObjects = other.waitObjects;  // may throw; nothing taken over yet
    listenInitialized = other.listenInitialized.load();
    bound = other.bound;
    clientConnected = other.clientConnected;
    connectionClosed = other.connectionClosed;
    sendToClient = other.sendToClient;
    timeout = other.timeout;
    useProtocol = other.useProtocol;
    useType = other.useType;
    addressText = other.addressText;
    usePort = other.usePort;
    sock = other.sock;
    sockAddrLen = other.sockAddrLen;
    connSock = other.connSock;
    sockAddr = other.sockAddr;
    clientSockAddr = other.clientSockAddr;
    sharedSock = true;
    other.connSock = -1;
}

void RTXSocket::UseProtocol(RTXProtocol protocol, const ZString &address, RTXCommunication type)
{
    // The old descriptors must go before the new one is stored in sock, or they would leak.
    // Closing leaves the address text, type and timeout alone.
    CloseConnection();
    if (protocol != 0 && protocol != 1) {
        RTXDebug::Printf("RTXSocket::UseProtocol(): Bad protocol argument\n");
        ThrowCode(exc::BadValue);
    }
    useProtocol = protocol;
    addressText = address;
    useType = type;
    InitializeProtocol(address);
}

void RTXSocket::InitializeProtocol(const ZString &addressArg)
{
    // A copy: the argument may be this socket's own address text.
    const std::string address(addressArg.StringData());
    bool datagram = useType == kDatagram;
    int fd = socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        ThrowErrno(errno);
    if (datagram) {
        // Makes SendData use sendto with clientSockAddr as the destination, which a receive or
        // SetClientSocketAddress fills in.
        sendToClient = true;
        // Lets a sender reach the broadcast address as the address text asks.
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    sock = fd;
    sharedSock = false;
    addressText = address.c_str();
    // Closes the half-made socket before throwing. Setting sock to -1 matters as well: a later
    // CloseConnection would otherwise close the same number again, which may belong to another
    // descriptor by then.
    auto fail = [this](long code) {
        M_CloseSocket(sock);
        sock = -1;
        ThrowCode(code);
    };
    size_t colon = address.find(':');
    if (colon == std::string::npos)
        fail(exc::InvalidIndex);
    std::string dotted;
    try {
        dotted = GetAddressFromName(address.substr(0, colon).c_str()).StringData();
    } catch (const RTXException &e) {
        fail(e.Code());
    }
    // Leading decimal digits; none gives 0. A number past the port range
    // would name another port, so it is refused.
    unsigned long port = 0;
    // The range check sits inside the loop, so the number cannot overflow however many digits
    // follow. "host:8080x" gives 8080, as the first other character ends the number, and
    // "host:70000" is refused at its fifth digit.
    for (size_t i = colon + 1; i < address.size() && address[i] >= '0' && address[i] <= '9'; ++i) {
        port = port * 10 + unsigned(address[i] - '0');
        if (port > 65535)
            fail(exc::BadValue);
    }
    usePort = (unsigned short)port;
    unsigned int addr = 0;
    M_InetPtoN(dotted.c_str(), &addr);
    sockAddr.Clear();
    sockAddr.Family(AF_INET);
    sockAddr.Port(htons(usePort));
    sockAddr.Addr(addr);
    sockAddrLen = sockAddr.Size();
}

// Binds once; a later call skips the system call. A datagram socket is ready for ReceiveData after
// this, since connSock becomes sock itself. A stream socket still needs ListenForConnection, which
// sees bound and goes straight on to listen.
void RTXSocket::Bind()
{
    if (sock < 0)
        ThrowCode(exc::SocketClosed);
    if (!bound && !listenInitialized) {
        RTXDebug::Printf("RTXSocket::ListenForConnection(): Attempting to bind to port %d\n", usePort);
        if (bind(sock, AsSockAddr(sockAddr), socklen_t(sockAddrLen)) < 0) {
            // errno is saved first because the debug output may change it.
            int err = errno;
            RTXDebug::Printf("RTXSocket::ListenForConnection(): Unable to bind to port %d\n", usePort);
            ThrowErrno(err);
        }
        RTXDebug::Printf("RTXSocket::ListenForConnection(): Successfully bound to port %d\n", usePort);
        // Writes the bound address back into sockAddr, so that with port 0 the log shows the port
        // the system picked.
        GetSockName(sock);
        RTXDebug::Printf("RTXSocket::ListenForConnection(): GetSockName: (%s:%u)\n", Dotted(sockAddr).c_str(),
                         unsigned(ntohs(sockAddr.Port())));
    }
    bound = true;
    if (useType == kDatagram) {
        connectionClosed = false;
        listenInitialized = true;
        connSock = sock;
        clientConnected = false;
    }
}

// Binds and listens on the first call only, then blocks without a time limit, so a server calls it
// once for each client. For a stream, EventWait accepts the connection and stores it in connSock.
// For datagrams it returns when one can be read and leaves it in the queue for ReceiveData.
void RTXSocket::ListenForConnection()
{
    connectionClosed = false;
    if (!listenInitialized && !bound) {
        RTXDebug::Printf("RTXSocket::ListenForConnection(): Attempting to bind to port %d\n", usePort);
        if (bind(sock, AsSockAddr(sockAddr), socklen_t(sockAddrLen)) < 0) {
            int err = errno;
            RTXDebug::Printf("RTXSocket::ListenForConnection(): Unable to bind to port %d\n", usePort);
            ThrowErrno(err);
        }
        RTXDebug::Printf("RTXSocket::ListenForConnection(): Successfully bound to port %d\n", usePort);
        GetSockName(sock);
        RTXDebug::Printf("RTXSocket::ListenForConnection(): GetSockName: (%s:%u)\n", Dotted(sockAddr).c_str(),
                         unsigned(ntohs(sockAddr.Port())));
        bound = true;
    }
    if (useType == kStream) {
        if (!listenInitialized) {
            if (listen(sock, 32) < 0) {
                int err = errno;
                RTXDebug::Printf("RTXSocket::ListenForConnection(): Unable to listen on port %d\n", usePort);
                ThrowErrno(err);
            }
            RTXDebug::Printf("RTXSocket::ListenForConnection(): Now listening on port %d\n", usePort);
            listenInitialized = true;
        }
        EventWait(sock, PSW_ACCEPT, kNoLimit);
    } else {
        listenInitialized = true;
        RTXDebug::Printf("RTXSocket::ListenForConnection(): Now listening on port %d\n", usePort);
        EventWait(sock, PSW_READ, kNoLimit);
        connSock = sock;
    }
    // False marks connSock as not made by CreateConnection, so CloseConnection knows that an
    // accepted descriptor has to be closed separately.
    clientConnected = false;
}

void RTXSocket::CreateConnection()
{
    connectionClosed = false;
    // The connect runs non-blocking and waits in the poll set, so the wait
    // objects and the stop request reach a connect that hangs.
    int err = 0;
    int flags = sock >= 0 ? SetNonBlocking(sock, true) : -1;
    if (flags < 0) {
        err = sock >= 0 ? errno : EBADF;
    } else {
        if (connect(sock, AsSockAddr(sockAddr), socklen_t(sockAddrLen)) < 0) {
            err = errno;
            // An interrupted connect goes on in the background just like one in progress, and
            // calling connect again would fail, so both cases wait for the descriptor to become
            // writable.
            if (err == EINPROGRESS || err == EINTR) {
                std::vector<RTXEvent *> objects = WaitObjectArray();
                RTXWaitOutcome o =
                    RTXWaitAny(objects.data(), long(objects.size()), sock, POLLOUT, platform::kWaitForever);
                if (o.kind == RTXWaitOutcome::Descriptor) {
                    // Writable only says that the attempt is over. SO_ERROR tells how it went: 0
                    // for a connection, otherwise the error, which is handled below like one from
                    // connect itself.
                    socklen_t len = sizeof err;
                    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
                        err = errno;
                } else {
                    // The original flags go back before any of the throws below, so the caller's
                    // descriptor does not stay non-blocking.
                    fcntl(sock, F_SETFL, flags);
                    connectionClosed = true;
                    RTXDebug::Printf("RTXSocket: connection failed\n");
                    if (o.kind == RTXWaitOutcome::Event)
                        throw RTXEventException(objects[size_t(o.index)]);
                    if (o.kind == RTXWaitOutcome::Interrupted)
                        ThrowCode(ConvertOSError(B_INTERRUPTED));
                    if (o.kind == RTXWaitOutcome::TimedOut)
                        ThrowCode(exc::TimedOut);
                    ThrowErrno(o.error);
                }
            }
        }
        fcntl(sock, F_SETFL, flags);
    }
    if (err != 0) {
        // A failed connect is reported, not taken for a connection.
        RTXDebug::Printf("RTXSocket: connection failed\n");
        connectionClosed = true;
        if (err == ETIMEDOUT)
            ThrowCode(exc::TimedOut);
        ThrowErrno(err);
    }
    RTXDebug::Printf("RTXSocket: connection created\n");
    // From here connSock and sock are the same descriptor, and CloseConnection closes it once,
    // through sock.
    clientConnected = true;
    connSock = sock;
}

// Closes what this object owns and returns it to the unopened state. connSock is closed separately
// only when it is an accepted connection, and sock only when it is not shared with the socket it
// was copied from. Both end as -1, so a second call closes nothing, and connectionClosed makes
// later waits throw exc::SocketClosed.
void RTXSocket::CloseConnection()
{
    if (useType == kStream && connSock >= 0 && !clientConnected && connSock != sock)
        M_CloseSocket(connSock);
    if (sock >= 0 && !sharedSock)
        M_CloseSocket(sock);
    connSock = -1;
    sock = -1;
    sharedSock = false;  // nothing is shared any more
    listenInitialized = false;
    bound = false;
    clientConnected = false;
    sendToClient = false;
    connectionClosed = true;
}

void RTXSocket::PeerClosed()
{
    // After a connect the connection is the socket itself, which
    // CloseConnection closes; an accepted connection is closed here.
    if (connSock != sock)
        M_CloseSocket(connSock);
    connSock = -1;
    connectionClosed = true;
    RTXDebug::Printf("RTXSocket::ReceiveData(): Socket closed.\n");
}

void RTXSocket::ReceiveData(void *buffer, unsigned long *count) { Receive(buffer, count, false); }

// The unnamed pointer is not used; it only selects the form that also records the peer's address
// in clientSockAddr.
void RTXSocket::ReceiveData(void *buffer, unsigned long *count, void *) { Receive(buffer, count, true); }

// On entry *count is the room in buffer, on return the number of bytes received. One successful
// receive ends the call, so a stream may deliver less than asked, and callers that need a fixed
// amount must loop. A count of 0 returns at once without waiting or checking the connection.
void RTXSocket::Receive(void *buffer, unsigned long *count, bool peerAddress)
{
    if (!count || (!buffer && *count > 0))
        ThrowCode(exc::BadValue);
    if (*count == 0)
        return;
    if (useType == kStream || clientConnected) {
        for (;;) {
            EventWait(connSock, PSW_READ, kNoLimit);
            // Data reported as ready can be gone by the time it is read, for instance when another
            // task took it. MSG_DONTWAIT turns that into EAGAIN and a new wait, where a blocking
            // recv would hang out of reach of the wait objects.
            ssize_t n = recv(connSock, buffer, *count, MSG_DONTWAIT);
            if (n == 0) {
                PeerClosed();
                if (peerAddress)
                    ThrowCode(exc::SocketClosed);
                continue;  // the next wait throws exc::SocketClosed
            }
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                ThrowErrno(errno);
            }
            if (peerAddress) {
                socklen_t len = socklen_t(clientSockAddr.Size());
                if (getpeername(connSock, AsSockAddr(clientSockAddr), &len) < 0)
                    ThrowErrno(errno);
            }
            *count = (unsigned long)n;
            return;
        }
    }
    for (;;) {
        // Unlike the stream branch, this wait obeys timeout. Each pass starts the full time again,
        // so an empty datagram, which is skipped, extends the wait. connSock is set by Bind or
        // ListenForConnection; without one of them this throws exc::SocketClosed.
        EventWait(connSock, PSW_READ, timeout);
        socklen_t len = socklen_t(clientSockAddr.Size());
        ssize_t n = recvfrom(connSock, buffer, *count, MSG_DONTWAIT, AsSockAddr(clientSockAddr), &len);
        if (n == 0) {
            RTXDebug::Printf("RTXSocket::ReceiveData(): recv()=0, connSock=%d.\n", connSock);
            continue;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        *count = (unsigned long)n;
        // recvfrom stored the sender in clientSockAddr, so the next SendData answers that sender.
        sendToClient = true;
        return;
    }
}

void RTXSocket::SendData(const void *data, unsigned long length)
{
    if (!data && length > 0)
        ThrowCode(exc::BadValue);
    if (sendToClient) {
        // A datagram goes out whole in one call, without the wait used for streams. MSG_NOSIGNAL
        // makes a broken connection an error return instead of a SIGPIPE, which would end the
        // process by default.
        ssize_t n = sendto(sock, data, length, MSG_NOSIGNAL, AsSockAddr(clientSockAddr), sizeof(sockaddr_in));
        if (n < 0)
            ThrowErrno(errno);
        return;
    }
    // A stream send goes on until every byte is out or an error ends it.
    const char *p = static_cast<const char *>(data);
    unsigned long sent = 0;
    do {
        // The timeout covers each wait and not the whole send: with 2000 ms and three partial
        // sends the call may take close to 6 s. An exception can therefore come after part of the
        // data is already out. The body runs once even for length 0, which makes an empty send a
        // check that the connection takes data.
        EventWait(connSock, PSW_WRITE, timeout);
        if (length == 0)
            return;
        ssize_t n = send(connSock, p + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == 0) {
            connectionClosed = true;  // the next wait throws exc::SocketClosed
            continue;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        sent += (unsigned long)n;
    } while (sent < length);
}

// Null pointers skip their value. The port comes back in host byte order but the address in
// network byte order, the same forms SetClientSocketAddress takes. text needs room for 16 bytes.
void RTXSocket::GetClientSocketAddress(unsigned long *family, unsigned long *port, unsigned long *address, char *text)
{
    if (family)
        *family = clientSockAddr.Family();
    if (port)
        *port = ntohs(clientSockAddr.Port());
    if (address)
        *address = clientSockAddr.Addr();
    if (text) {
        unsigned int a = clientSockAddr.Addr();
        M_InetNtoP(&a, text);
    }
}

void RTXSocket::SetClientSocketAddress(unsigned long *family, unsigned long *port, unsigned long *address)
{
    // A null family means IPv4, whereas a null port or address keeps the value stored before.
    clientSockAddr.Family(family ? (unsigned short)*family : (unsigned short)AF_INET);
    if (port)
        clientSockAddr.Port(htons((unsigned short)*port));
    if (address)
        clientSockAddr.Addr((unsigned int)*address);
}

// The argument list must end with a null pointer, as nothing else stops the loop. The pointers are
// used by later waits, so an event has to live until it is removed.
void RTXSocket::AddWaitObjects(RTXEvent *event, ...)
{
    va_list ap;
    va_start(ap, event);
    try {
        for (RTXEvent *e = event; e; e = va_arg(ap, RTXEvent *))
            waitObjects.AddTail(e);
    } catch (...) {
        // va_end has to run on this path too, before the exception leaves the function.
        va_end(ap);
        throw;
    }
    va_end(ap);
}

void RTXSocket::RemoveWaitObjects(RTXEvent *event, ...)
{
    va_list ap;
    va_start(ap, event);
    for (RTXEvent *e = event; e; e = va_arg(ap, RTXEvent *))
        if (waitObjects.CountItems() > 0)
            waitObjects.FindAndRemoveItem(e);
    va_end(ap);
}

// Null empties the list. Passing the socket itself changes nothing.
void RTXSocket::SetWaitObjects(const RTXSocket *other)
{
    if (!other)
        waitObjects.MakeEmpty();
    else if (other != this)
        waitObjects = other->waitObjects;
}

// Takes a snapshot in list order, so the index in a wait's outcome names the event that fired.
// Running out of memory is reported as the library's own exception type.
std::vector<RTXEvent *> RTXSocket::WaitObjectArray() const
{
    std::vector<RTXEvent *> objects;
    try {
        long n = waitObjects.CountItems();
        objects.reserve(size_t(n));
        for (long i = 0; i < n; ++i)
            objects.push_back(waitObjects.GetItem(i));
    } catch (const std::bad_alloc &) {
        throw RTXMemoryException(exc::OutOfMemory);
    }
    return objects;
}

// The one place where an established or listening socket waits. PSW_READ and PSW_WRITE return when
// the descriptor is ready; PSW_ACCEPT goes further and stores the new connection in connSock. Any
// other end of the wait is thrown: RTXEventException for a signalled wait object, otherwise a
// network exception. A mode outside these three returns without waiting.
void RTXSocket::EventWait(int descriptor, unsigned long mode, unsigned long timeoutMs)
{
    if (connectionClosed || descriptor < 0)
        ThrowCode(exc::SocketClosed);
    if (mode != PSW_ACCEPT && mode != PSW_READ && mode != PSW_WRITE)
        return;

    std::vector<RTXEvent *> objects = WaitObjectArray();
    RTXEvent *const *events = objects.data();
    long count = long(objects.size());
    bool forever = NoLimit(timeoutMs);
    // A fixed end time in microseconds keeps repeated waits within one limit: with 2000 ms, a
    // wakeup after 500 ms leaves 1,500,000 for the next wait. left() stops at 0, so a passed
    // deadline never turns into a negative wait time.
    int64_t deadline = forever ? 0 : platform::MonotonicMicros() + int64_t(timeoutMs) * 1000;
    auto left = [&]() -> int64_t {
        if (forever)
            return platform::kWaitForever;
        int64_t l = deadline - platform::MonotonicMicros();
        return l > 0 ? l : 0;
    };
    auto fail = [&](const RTXWaitOutcome &o) {
        switch (o.kind) {
        case RTXWaitOutcome::Event: throw RTXEventException(events[o.index]);
        case RTXWaitOutcome::TimedOut: ThrowCode(exc::TimedOut);
        case RTXWaitOutcome::Interrupted: ThrowCode(ConvertOSError(B_INTERRUPTED));
        case RTXWaitOutcome::Failed: ThrowErrno(o.error);
        case RTXWaitOutcome::Descriptor: break;
        }
    };

    if (mode == PSW_READ || mode == PSW_WRITE) {
        // A send also waits until the socket takes data, so a peer that
        // stops reading cannot hold the task beyond the timeout.
        RTXWaitOutcome o = RTXWaitAny(events, count, descriptor, mode == PSW_READ ? POLLIN : POLLOUT, left());
        fail(o);
        return;
    }

    // The listening socket must not block in accept4: a client may disconnect between the wakeup
    // and the call, and the task would then be stuck where neither events nor the timeout reach
    // it.
    int flags = SetNonBlocking(descriptor, true);
    if (flags < 0)
        ThrowErrno(errno);
    int fd = -1;
    for (;;) {
        socklen_t len = socklen_t(clientSockAddr.Size());
        // Accept is tried before the first wait, so a client already in the queue is taken at
        // once, even with a timeout of 0.
        fd = accept4(descriptor, AsSockAddr(clientSockAddr), &len, SOCK_CLOEXEC);
        if (fd >= 0)
            break;
        int err = errno;
        if (err == EINTR || err == ECONNABORTED)
            continue;
        if (err != EAGAIN && err != EWOULDBLOCK) {
            fcntl(descriptor, F_SETFL, flags);
            ThrowErrno(err);
        }
        int64_t l = left();
        if (l == 0) {
            fcntl(descriptor, F_SETFL, flags);
            ThrowCode(exc::TimedOut);
        }
        RTXWaitOutcome o = RTXWaitAny(events, count, descriptor, POLLIN, l);
        // A timeout is not thrown here: the loop tries accept once more, and if there is still no
        // client, left() gives 0 and the check above throws.
        if (o.kind != RTXWaitOutcome::Descriptor && o.kind != RTXWaitOutcome::TimedOut) {
            fcntl(descriptor, F_SETFL, flags);
            fail(o);
        }
    }
    // A connection accepted before and not taken over by a copy would be
    // lost with its descriptor.
    if (connSock >= 0 && connSock != sock && !clientConnected)
        M_CloseSocket(connSock);
    // Stored before the last fcntl, so that if restoring the flags throws, the new connection
    // still has an owner that closes it.
    connSock = fd;
    RTXDebug::Printf("RTXSocket::EventWait(): Successfully accepted connection\n");
    if (fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0)
        ThrowErrno(errno);
}

// Gives dotted text for a name. "*" becomes the address for all interfaces, and dotted text comes
// back unchanged without a lookup. For other names the first IPv4 result is used.
ZString RTXSocket::GetAddressFromName(const ZString &name)
{
    if (useProtocol != 0 && useProtocol != 1)
        ThrowCode(exc::BadValue);
    if (name == "*")
        return "0.0.0.0";
    unsigned int addr;
    if (M_InetPtoN(name, &addr))
        return name;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing the same address once per type. The
    // result serves datagram sockets too, as only the address is taken.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    int rc = getaddrinfo(name, nullptr, &hints, &found);
    if (rc != 0 || !found)
        ThrowLookup(rc != 0 ? rc : EAI_NONAME);
    char text[16];
    M_InetNtoP(&reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr, text);
    // The list is freed only after the address has been copied into text, since found owns that
    // memory.
    freeaddrinfo(found);
    return ZString(text);
}

ZString RTXSocket::GetNameFromAddress(const ZString &dotted)
{
    if (useProtocol != 0)
        ThrowCode(exc::BadValue);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (!M_InetPtoN(dotted, &a.sin_addr))
        ThrowCode(exc::BadValue);
    char host[NI_MAXHOST];
    // With NI_NAMEREQD an address without a name is an error; otherwise the call would succeed and
    // return the digits as if they were a name.
    int rc = getnameinfo(reinterpret_cast<sockaddr *>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD);
    if (rc != 0)
        ThrowLookup(rc);
    return ZString(host);
}

// Returns the text given to UseProtocol, not the resolved address: "host:80" comes back whole, or
// as "host" without the port.
ZString RTXSocket::GetObjectAddress(bool withPort)
{
    if (useProtocol != 0)
        ThrowCode(exc::BadValue);
    long colon = addressText.Find(':');
    if (withPort || colon < 0)
        return addressText;
    return addressText.Left(colon);
}

ZString RTXSocket::GetConnectedAddress(bool withPort)
{
    if (useProtocol != 0)
        ThrowCode(exc::BadValue);
    // Works on a copy, so asking for the peer does not change where SendData sends. Streams ask
    // the system for the peer; an unconnected datagram socket reports the last stored client
    // address.
    SocketAddr peer = clientSockAddr;
    if (useType == kStream || clientConnected) {
        socklen_t len = socklen_t(peer.Size());
        if (getpeername(connSock, AsSockAddr(peer), &len) < 0)
            ThrowErrno(errno);
    }
    std::string text = Dotted(peer);
    if (withPort)
        text += ":" + std::to_string(ntohs(peer.Port()));
    return ZString(text.c_str());
}

void RTXSocket::GetSockName(int descriptor)
{
    socklen_t len = socklen_t(sockAddr.Size());
    if (getsockname(descriptor, AsSockAddr(sockAddr), &len) < 0)
        ThrowErrno(errno);
}

// -------------------------------------------------------------- RTXLineSocket

RTXLineSocket::RTXLineSocket() = default;

RTXLineSocket::RTXLineSocket(unsigned short port) : RTXSocket(port) {}

RTXLineSocket::RTXLineSocket(const RTXLineSocket &other) : RTXSocket() { CopyLine(other); }

RTXLineSocket &RTXLineSocket::operator=(const RTXLineSocket &other)
{
    CopyLine(other);
    return *this;
}

RTXLineSocket::~RTXLineSocket() = default;

void RTXLineSocket::CopyLine(const RTXLineSocket &other)
{
    if (&other == this)
        return;
    // The buffer is copied before CopyIt closes or moves anything, so running out of memory here
    // leaves both sockets as they were. Bytes already read ahead travel with the connection, or
    // the copy would miss the start of its next line.
    std::unique_ptr<char[]> copy;
    if (other.lineBufferSize > 0) {
        copy.reset(new (std::nothrow) char[other.lineBufferSize]);
        if (!copy)
            throw RTXMemoryException(exc::OutOfMemory);
        std::memcpy(copy.get(), other.lineBuffer.get(), other.lineBufferUsed);
    }
    CopyIt(other);
    eolCode = other.eolCode;
    maxLineLength = other.maxLineLength;
    lineBuffer = std::move(copy);
    lineBufferSize = other.lineBufferSize;
    lineBufferUsed = other.lineBufferUsed;
}

void RTXLineSocket::SetEOLCode(const ZString &code)
{
    // ReceiveLine relies on a code of at least one byte: an empty one would match at once, and
    // each call would return an empty line without reading.
    if (code.IsEmpty())
        throw RTXNetworkException(exc::BadValue);
    eolCode = code;
}

// n must not exceed lineBufferUsed, or the unsigned subtraction wraps. The ranges may overlap,
// hence memmove: with 10 bytes used and n = 4, the last 6 move to the front.
void RTXLineSocket::TakeFromBuffer(unsigned long n)
{
    std::memmove(lineBuffer.get(), lineBuffer.get() + n, lineBufferUsed - n);
    lineBufferUsed -= n;
}

void RTXLineSocket::ReceiveData(void *buffer, unsigned long *count)
{
    if (!count || (!buffer && *count > 0))
        throw RTXNetworkException(exc::BadValue);
    // Bytes that came in behind a line are handed out first, and on their
    // own: waiting for more here could hold up a peer that now waits for us.
    if (lineBufferUsed > 0) {
        unsigned long n = *count < lineBufferUsed ? *count : lineBufferUsed;
        std::memcpy(buffer, lineBuffer.get(), n);
        TakeFromBuffer(n);
        *count = n;
        return;
    }
    RTXSocket::ReceiveData(buffer, count);
}

// Collects bytes in lineBuffer until the end-of-line code appears, then returns the text before it
// and keeps what follows for the next call. A maxLineLength of 0 means no limit; the limit does
// not count the end-of-line code.
ZString RTXLineSocket::ReceiveLine()
{
    const unsigned long eolLength = (unsigned long)eolCode.GetByteLength();
    const char *eol = eolCode.StringData();
    constexpr unsigned long kChunk = 256;
    char chunk[kChunk];
    unsigned long scan = 0;
    for (;;) {
        // A full search from where a partial end-of-line code could begin,
        // so "\r\r\n" ends a line at its "\r\n".
        if (lineBufferUsed >= scan + eolLength) {
            const void *hit = memmem(lineBuffer.get() + scan, lineBufferUsed - scan, eol, eolLength);
            if (hit) {
                unsigned long at = (unsigned long)(static_cast<const char *>(hit) - lineBuffer.get());
                // The line is complete but too long. It is removed together with its end-of-line
                // code, so the next call starts cleanly at the following line.
                if (maxLineLength != 0 && at > maxLineLength) {
                    TakeFromBuffer(at + eolLength);
                    throw RTXNetworkException(exc::BufferTooSmall);
                }
                std::string line(lineBuffer.get(), at);
                TakeFromBuffer(at + eolLength);
                return ZString(line.c_str());
            }
        }
        // With a limit of 80 and a two-byte code, 81 bytes may still be a full line plus the first
        // byte of the code, but 82 bytes without a match cannot be.
        if (maxLineLength != 0 && lineBufferUsed > maxLineLength + eolLength - 1) {
            // The line cannot end within the limit: drop it.
            lineBufferUsed = 0;
            throw RTXNetworkException(exc::BufferTooSmall);
        }
        // The last eolLength - 1 bytes may be the start of a code cut in two by the read. With
        // "\r\n" and 10 bytes held, the next search starts at 9.
        scan = lineBufferUsed >= eolLength ? lineBufferUsed - (eolLength - 1) : 0;
        unsigned long n = kChunk;
        // The base version is named on purpose: this class's own ReceiveData would hand back bytes
        // from lineBuffer instead of reading new ones.
        RTXSocket::ReceiveData(chunk, &n);
        if (lineBufferSize - lineBufferUsed < n) {
            unsigned long size = lineBufferUsed + n;
            std::unique_ptr<char[]> grown(new (std::nothrow) char[size]);
            if (!grown)
                throw RTXMemoryException(exc::OutOfMemory);
            if (lineBufferUsed > 0)
                std::memcpy(grown.get(), lineBuffer.get(), lineBufferUsed);
            lineBuffer = std::move(grown);
            lineBufferSize = size;
        }
        std::memcpy(lineBuffer.get() + lineBufferUsed, chunk, n);
        lineBufferUsed += n;
    }
}

void RTXLineSocket::SendLine(const ZString &line)
{
    // Text and end-of-line code go out in one buffer, so a small line is not split over two sends.
    // An empty line sends the code alone.
    std::string out = std::string(line.StringData()) + eolCode.StringData();
    SendData(out.data(), out.size());
}

// ------------------------------------------------------------- RTXProxySocket

RTXProxySocket::RTXProxySocket() = default;

RTXProxySocket::RTXProxySocket(unsigned short port) : RTXLineSocket(port) {}

RTXProxySocket::RTXProxySocket(const RTXProxySocket &other) : RTXLineSocket() { *this = other; }

RTXProxySocket &RTXProxySocket::operator=(const RTXProxySocket &other)
{
    if (&other == this)
        return *this;
    // Both connections this object holds are given up before the other's are taken over: target
    // here, its own in CopyLine.
    target.RTXSocket::CloseConnection();
    CopyLine(other);
    proxyEnabled = other.proxyEnabled;
    proxyType = other.proxyType;
    proxyAddress = other.proxyAddress;
    target = other.target;
    return *this;
}

RTXProxySocket::~RTXProxySocket() = default;

void RTXProxySocket::CloseConnection()
{
    RTXSocket::CloseConnection();
    target.RTXSocket::CloseConnection();
}

namespace {
// The status line of a proxy that opened the tunnel: HTTP/1.0 or HTTP/1.1,
// then the code 200 on its own.
bool TunnelOpened(const std::string &line)
{
    // Twelve characters are the 8 of "HTTP/1.x" and the 4 of " 200". The character after them must
    // be a space or nothing, so a code such as 2000 does not pass.
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0)
        return false;
    if (line[7] != '0' && line[7] != '1')
        return false;
    if (line.compare(8, 4, " 200") != 0)
        return false;
    return line.size() == 12 || line[12] == ' ';
}
}  // namespace

// Without a proxy this is a plain connect. With one, the socket connects to the proxy, asks it for
// a tunnel to the destination and returns once the proxy agrees, after which data flows as on a
// direct connection.
void RTXProxySocket::CreateConnection()
{
    if (!proxyEnabled) {
        RTXSocket::CreateConnection();
        return;
    }
    if (proxyType != kHttpProxy)
        throw RTXNetworkException(exc::BadValue);
    // The destination's settings and address text move to `target`; this
    // socket then talks to the proxy.
    target = *this;
    ZString destination = target.GetObjectAddress(true);
    // The text goes into the request line: it must not end that line.
    if (destination.Find('\r') >= 0 || destination.Find('\n') >= 0)
        throw RTXNetworkException(exc::BadValue);
    // This replaces the socket's address text with the proxy's, which is why the destination had
    // to be saved first.
    UseProtocol(0, proxyAddress, kStream);
    RTXSocket::CreateConnection();
    SendLine("CONNECT " + destination + " HTTP/1.0");
    // The empty line ends the request; the proxy does not answer before it.
    SendLine("");
    bool opened = false;
    for (;;) {
        // The answer is read up to its empty line even after the status is known, so no header
        // text is left to be taken for data from the destination. Bytes that arrive behind the
        // header stay in lineBuffer, and ReceiveData hands them out first. If the proxy closes
        // early, ReceiveLine throws.
        std::string line(ReceiveLine().StringData());
        if (line.empty())
            break;
        if (TunnelOpened(line))
            opened = true;
    }
    if (!opened)
        throw RTXNetworkException(exc::ConnectionRejected);
}
