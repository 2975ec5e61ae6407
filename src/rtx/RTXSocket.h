// IPv4 sockets of the runtime.
//
// RTXSocket wraps one stream (TCP) or datagram (UDP) socket made from an
// address text "host:port" ("*:port" for every local address). Waits count
// milliseconds (0xFFFFFFFF: no limit, 0: a single check); a wait that runs
// out throws RTXNetworkException exc::TimedOut. Every wait also watches the socket's
// wait objects (runtime events): one that is signalled ends the call with an
// RTXEventException naming it, and the runtime's stop request ends it with
// network exception exc::SocketInterrupted. Failures of the host's socket calls are thrown as
// RTXNetworkException with the converted code.
//
// RTXLineSocket adds text lines with a settable end-of-line code;
// RTXProxySocket connects through an HTTP proxy by the CONNECT method.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "rtx/SList.h"
#include "util/ZString.h"

class RTXEvent;

// The 32-byte storage of an IPv4 socket address as the host lays it out
// (family, port and address in network byte order, zeros), zeroed when made.
class SocketAddr {
public:
    SocketAddr();
    virtual ~SocketAddr() = default;
    SocketAddr(const SocketAddr &) = default;
    SocketAddr &operator=(const SocketAddr &) = default;

    unsigned char *AddrPtr();  // the 4 address bytes
    void *SockAddrPtr() { return storage; }
    const void *SockAddrPtr() const { return storage; }
    int Size() const { return int(sizeof storage); }
    unsigned int Addr() const;  // network byte order
    void Addr(unsigned int address);
    unsigned short Port() const;  // network byte order
    void Port(unsigned short port);
    unsigned short Family() const;
    void Family(unsigned short family);
    void Clear();

private:
    alignas(8) unsigned char storage[32];
};

// Dotted IPv4 text to the 4 address bytes: 1 when converted, 0 when not.
int M_InetPtoN(const char *text, void *address);
// The 4 address bytes as dotted text (room for 16 characters); text.
const char *M_InetNtoP(const void *address, char *text);
int M_CloseSocket(int descriptor);

class RTXSocket {
public:
    // Protocol codes 0 and 1; address texts are served only under 0.
    using RTXProtocol = int;
    // 0 stream (TCP), 1 datagram (UDP).
    using RTXCommunication = int;
    static constexpr RTXCommunication kStream = 0;
    static constexpr RTXCommunication kDatagram = 1;
    // Wait modes of EventWait.
    enum { PSW_ACCEPT = 1, PSW_READ = 2, PSW_WRITE = 3 };
    // A millisecond timeout that means "no limit".
    static constexpr unsigned long kNoLimit = 0xFFFFFFFFUL;

    RTXSocket();
    explicit RTXSocket(unsigned short port);
    // A copy takes over the source's connection; the socket descriptor is
    // shared but closed only by the source.
    RTXSocket(const RTXSocket &other);
    RTXSocket &operator=(const RTXSocket &other);
    virtual ~RTXSocket();

    virtual void ListenForConnection();
    // Binds the socket to its address and, for a datagram socket, makes it
    // ready to receive: ListenForConnection without its wait for the first
    // datagram. Binding twice does nothing.
    void Bind();
    virtual void CreateConnection();
    virtual void CloseConnection();
    // `count` is in and out: room in the buffer, then the bytes received.
    virtual void ReceiveData(void *buffer, unsigned long *count);
    // Streams also read the peer's address after every receive and throw
    // exc::SocketClosed at once when the peer has closed.
    void ReceiveData(void *buffer, unsigned long *count, void *);
    virtual void SendData(const void *data, unsigned long length);

    void UseProtocol(RTXProtocol protocol, const ZString &address, RTXCommunication type);
    void InitializeProtocol(const ZString &address);
    void SetTimeout(unsigned long milliseconds) { timeout = uint32_t(milliseconds); }
    void SetSocketAddress(unsigned long address) { sockAddr.Addr((unsigned int)address); }
    // Family, port (host byte order), address (as stored) and dotted text
    // (room for 16 characters) of the peer; null pointers are skipped.
    void GetClientSocketAddress(unsigned long *family, unsigned long *port, unsigned long *address, char *text);
    void SetClientSocketAddress(unsigned long *family, unsigned long *port, unsigned long *address);

    RTXCommunication GetUseType() const { return useType; }
    RTXProtocol GetUseProtocol() const { return useProtocol; }
    bool GetListenInitialized() const { return listenInitialized.load(std::memory_order_acquire); }
    unsigned short GetUsePort() const { return usePort; }

    // Wait objects: the lists end with a null pointer.
    void AddWaitObjects(RTXEvent *event, ...);
    void RemoveWaitObjects(RTXEvent *event, ...);
    void SetWaitObjects(const RTXSocket *other);

    // Waits on the descriptor in the given mode (PSW_*) for up to `timeout`
    // milliseconds, watching the wait objects; throws on every end but
    // success.
    void EventWait(int descriptor, unsigned long mode, unsigned long timeout);

    ZString GetAddressFromName(const ZString &name);
    ZString GetNameFromAddress(const ZString &dotted);
    ZString GetObjectAddress(bool withPort);
    ZString GetConnectedAddress(bool withPort);
    void GetSockName(int descriptor);

protected:
    void CopyIt(const RTXSocket &other);

private:
    void Receive(void *buffer, unsigned long *count, bool peerAddress);
    void PeerClosed();
    std::vector<RTXEvent *> WaitObjectArray() const;

    bool sharedSock = false;
    // Set by the task that binds the socket, read by others (the link's
    // address check).
    std::atomic<bool> listenInitialized{false};
    bool bound = false;
    bool clientConnected = false;
    bool connectionClosed = true;
    bool sendToClient = false;
    uint32_t timeout = 30000;
    RTXProtocol useProtocol = 0;
    RTXCommunication useType = kStream;
    ZString addressText;
    unsigned short usePort = 0;
    int sock = -1;
    int sockAddrLen = 0;
    // The current connection; a copy takes it from a const source.
    mutable int connSock = -1;
    SocketAddr sockAddr;
    SocketAddr clientSockAddr;
    SList<RTXEvent *> waitObjects{10};
};

class RTXLineSocket : public RTXSocket {
public:
    RTXLineSocket();
    explicit RTXLineSocket(unsigned short port);
    RTXLineSocket(const RTXLineSocket &other);
    RTXLineSocket &operator=(const RTXLineSocket &other);
    ~RTXLineSocket() override;

    using RTXSocket::ReceiveData;
    // Hands out bytes already buffered by ReceiveLine first.
    void ReceiveData(void *buffer, unsigned long *count) override;
    // The next line without its end-of-line code. A line longer than the
    // limit throws exc::BufferTooSmall.
    virtual ZString ReceiveLine();
    // Sends the line and the end-of-line code in one send.
    virtual void SendLine(const ZString &line);

    void SetEOLCode(const ZString &code);
    const ZString &GetEOLCode() const { return eolCode; }
    void SetMaxLineLength(unsigned long length) { maxLineLength = length; }
    unsigned long GetMaxLineLength() const { return maxLineLength; }

protected:
    void CopyLine(const RTXLineSocket &other);

private:
    void TakeFromBuffer(unsigned long n);

    ZString eolCode = "\r\n";
    unsigned long maxLineLength = 1048576;  // 0: no limit
    std::unique_ptr<char[]> lineBuffer;
    unsigned long lineBufferSize = 0;
    unsigned long lineBufferUsed = 0;
};

class RTXProxySocket : public RTXLineSocket {
public:
    // 0: HTTP proxy (CONNECT).
    using RTXProxyType = int;
    static constexpr RTXProxyType kHttpProxy = 0;

    RTXProxySocket();
    explicit RTXProxySocket(unsigned short port);
    RTXProxySocket(const RTXProxySocket &other);
    RTXProxySocket &operator=(const RTXProxySocket &other);
    ~RTXProxySocket() override;

    // With the proxy on: connects to the proxy and opens a tunnel to the
    // address given to UseProtocol; data then flows through this socket.
    void CreateConnection() override;
    void CloseConnection() override;

    void EnableProxy(bool enable) { proxyEnabled = enable; }
    bool IsEnabled() const { return proxyEnabled; }
    void SetProxyServer(RTXProxyType type, const ZString &address)
    {
        proxyType = type;
        proxyAddress = address;
    }
    RTXProxyType GetProxyType() const { return proxyType; }
    const ZString &GetProxyAddress() const { return proxyAddress; }

private:
    bool proxyEnabled = true;
    RTXProxyType proxyType = kHttpProxy;
    ZString proxyAddress;
    RTXLineSocket target;  // the destination's settings while talking to the proxy
};
