// The network link's sockets: the unit's address, the two address texts,
// the receive and send sockets and their set-up again after a DHCP address
// change; and who may reach the unit (NetworkAccess).
#include <arpa/inet.h>

#include <cstdio>
#include <sstream>

#include "file/FileSystem.h"
#include "netlink/NetworkLink.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXException.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSocket.h"
#include "settings/Options.h"

// Decides which senders the unit takes datagrams from, finds its address and sets up its two
// sockets. Parse turns two configuration texts into a NetworkAccess; Initialize picks the bind
// address from it and writes the two address:port texts that InitializeSockets then hands to
// UseProtocol. TakeSender checks senders against the same NetworkAccess. After a DHCP address
// change, DHCPresetReceiveSocket sets up the receive socket again under recvSocketSem, which
// InitializeSockets also takes. Installed sources, when present, replace the file system as the
// origin of the address and the DHCP state.
int defaultSlaveSocketProtocolType = 1;
int defaultSlaveSocketCommType = 1;
int defaultMasterSocketProtocolType = 1;
int defaultMasterSocketCommType = 1;
// None of these four owns its socket: they point into receiveSocket and sendSocket. The first two
// are set once the objects exist, the other two only after UseProtocol has succeeded.
RTXSocket *theSlaveNetSocket = nullptr;
RTXSocket *theMasterNetSocket = nullptr;
RTXSocket *theNetReceiveSocket = nullptr;
RTXSocket *theNetSendSocket = nullptr;

namespace {

std::mutex sourceMutex;
NetworkLink::AddressSource addressSource;  // guarded by sourceMutex
NetworkLink::DHCPSource dhcpSource;        // guarded by sourceMutex

constexpr long long kRefusedLogGapUs = 60LL * 1000 * 1000;

std::string Trim(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t");
    // A text of blanks alone has no first character to keep, and substr would throw if it were
    // given npos as the start.
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A dotted IPv4 address in host byte order; false when the text is not one.
bool Dotted(const std::string &text, uint32_t *address)
{
    in_addr a{};
    // inet_pton returns 1 only for a full dotted address, so a host name or "10.0.0" fails here
    // and leaves *address untouched.
    if (text.empty() || inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    *address = ntohl(a.s_addr);
    return true;
}

std::string Text(uint32_t networkOrder)
{
    char text[16];
    M_InetNtoP(&networkOrder, text);
    return text;
}

}  // namespace

// ---- who may reach the unit -------------------------------------------------------------------

NetworkAccess NetworkAccess::Parse(const std::string &bindText, const std::string &peersText)
{
    NetworkAccess a;
    const std::string bind = Trim(bindText);
    uint32_t address = 0;
    // The words match exactly: "Local" with a capital goes on to Dotted, fails there and ends as a
    // bindProblem.
    if (bind.empty() || bind == "local") {
        a.bind = kBindLocal;
    } else if (bind == "unit") {
        a.bind = kBindUnit;
    } else if (Dotted(bind, &address)) {
        a.bind = kBindAddress;
        a.bindAddress = bind;
    } else {
        // The mode keeps the value it was constructed with; the text is kept so that Initialize
        // can log it.
        a.bindProblem = bind;
    }
    const std::string peers = Trim(peersText);
    if (peers.empty() || peers == "local") {
        a.peers = kPeersLocal;
    } else if (peers == "any") {
        a.peers = kPeersAny;
    } else {
        std::vector<uint32_t> list;
        std::istringstream in(peers);
        std::string item;
        bool good = true;
        while (std::getline(in, item, ',')) {
            if (!Dotted(Trim(item), &address)) {
                // One bad item discards the whole list, so a mistyped entry never leaves a partial
                // list in force.
                good = false;
                break;
            }
            list.push_back(address);
        }
        if (good && !list.empty()) {
            a.peers = kPeersList;
            a.peerList = std::move(list);
        } else {
            a.peersProblem = peers;
        }
    }
    return a;
}

// The sender must be in host byte order, as Dotted stores the listed addresses.
bool NetworkAccess::Allows(uint32_t sender) const
{
    switch (peers) {
    case kPeersAny: return true;
    case kPeersLocal: return (sender >> 24) == 127;
    case kPeersList:
        for (uint32_t allowed : peerList)
            if (allowed == sender)
                return true;
        return false;
    }
    return false;
}

bool NetworkLink::TakeSender(uint32_t sender, long long nowUs)
{
    // The sender arrives in network order and is turned round only for this check; the table key
    // and Text use it as it came.
    if (access.Allows(ntohl(sender)))
        return true;
    std::lock_guard<std::mutex> hold(refusedMutex);
    auto it = refusedLogged.find(sender);
    // The time is stored only when a line is logged. A sender refused at 0 us is silent at
    // 59,999,999 us and logged again at 60,000,000 us, however often it sends between.
    if (it == refusedLogged.end() || nowUs - it->second >= kRefusedLogGapUs) {
        // A flood from many addresses must not grow the table without end.
        if (refusedLogged.size() >= 256)
            refusedLogged.clear();
        refusedLogged[sender] = nowUs;
        RTXDebug::Printf("NLNK: datagram from %s dropped: not a sender this unit takes (net_remote_peers)\n",
                         Text(sender).c_str());
    }
    return false;
}

// ---- the unit's address -----------------------------------------------------------------------

void NetworkLink::InstallAddressSource(AddressSource source)
{
    std::lock_guard<std::mutex> hold(sourceMutex);
    addressSource = std::move(source);
}

void NetworkLink::InstallDHCPSource(DHCPSource source)
{
    std::lock_guard<std::mutex> hold(sourceMutex);
    dhcpSource = std::move(source);
}

std::string NetworkLink::FindLocalIPAddress() const
{
    AddressSource source;
    {
        // The source is copied under the lock and called after its release, so a slow source holds
        // up no one, and one that installs another source does not deadlock on this mutex.
        std::lock_guard<std::mutex> hold(sourceMutex);
        source = addressSource;
    }
    if (source)
        return source();
    // This text stands for no address, and DHCPresetReceiveSocket gives up when it sees it.
    char text[32] = "0.0.0.0";
    if (FileSystem *fs = theFileSystem)
        if (!fs->GetLocalIPAddress(text))
            std::snprintf(text, sizeof text, "0.0.0.0");
    return text;
}

int NetworkLink::DHCPenabled() const
{
    DHCPSource source;
    {
        std::lock_guard<std::mutex> hold(sourceMutex);
        source = dhcpSource;
    }
    if (source)
        return source() ? 1 : 0;
    FileSystem *fs = theFileSystem;
    // The && binds before the ?:, so a missing file system gives 0.
    return fs && fs->IsDHCPEnabled() ? 1 : 0;
}

void NetworkLink::SetLocalIPAddress(const std::string &address) { localIPAddress = address; }

// ---- set-up -----------------------------------------------------------------------------------

void NetworkLink::Initialize()
{
    // The sockets bind where the configuration says: this machine only by
    // default, the unit's own address, or a given one.
    std::string bindAddress = "127.0.0.1";
    // The unit's own address is read from localIPAddress, so that must be set before this runs.
    if (access.bind == NetworkAccess::kBindUnit)
        bindAddress = localIPAddress;
    else if (access.bind == NetworkAccess::kBindAddress)
        bindAddress = access.bindAddress;
    if (!access.bindProblem.empty())
        RTXDebug::Printf("NLNK: net_remote_bind \"%s\" is not local, unit or a dotted address: local serves\n",
                         access.bindProblem.c_str());
    if (!access.peersProblem.empty())
        RTXDebug::Printf("NLNK: net_remote_peers \"%s\" is not local, any or a list of dotted addresses: local "
                         "serves\n",
                         access.peersProblem.c_str());
    const std::string recvPortText = std::to_string(receivePort);
    const std::string sendPortText = std::to_string(sendPort);
    // Both texts must be in place before InitializeSockets, which reads them back for UseProtocol.
    SetLocalIPAddressAndSendPort(bindAddress + ":" + sendPortText);
    SetLocalIPAddressAndRecvPort(bindAddress + ":" + recvPortText);
    RTXDebug::Printf("NetworkLink Initialization: LOCAL IP=%s, RECV PORT=%s\n", bindAddress.c_str(),
                     recvPortText.c_str());
    RTXDebug::Printf("NetworkLink Initialization: LOCAL IP=%s, SEND PORT=%s\n", bindAddress.c_str(),
                     sendPortText.c_str());
    InitializeSockets();
    if (MORVA_DQTDebug3Flag) {
        RTXDebug::Printf("NetworkLink::Initialize(): netFlag=%d\n", GetNetFlag());
        RTXDebug::Printf("NetworkLink::Initialize(): SW VERSION = %02u.%02u.%02u\n", unsigned(majorVer),
                         unsigned(minorVer), unsigned(buildVer));
    }
}

void NetworkLink::InitializeSockets()
{
    // Both semaphores are held before the assignments below, which destroy any earlier sockets.
    // The order is receive, then send.
    RTXSemaphoreBlock recvHold(recvSocketSem);
    RTXSemaphoreBlock sendHold(sendSocketSem);
    receiveSocket = std::make_unique<RTXSocket>(receivePort);
    sendSocket = std::make_unique<RTXSocket>(sendPort);
    theSlaveNetSocket = receiveSocket.get();
    theMasterNetSocket = sendSocket.get();
    bool made = false;
    try {
        receiveSocket->UseProtocol(defaultSlaveSocketProtocolType, GetLocalIPAddressAndRecvPort().c_str(),
                                   defaultSlaveSocketCommType);
        sendSocket->UseProtocol(defaultMasterSocketProtocolType, GetLocalIPAddressAndSendPort().c_str(),
                                defaultMasterSocketCommType);
        // Reached only when both UseProtocol calls returned, so a failure of either socket counts
        // as failure of the pair.
        made = true;
    } catch (const RTXException &e) {
        RTXDebug::Printf("ERROR: Network setup failed. ERRORSTR=%s\n", e.what());
    }
    if (!made) {
        RTXDebug::Printf("Creation of network socket support failed\n");
        netFlag.store(0);
        return;
    }
    RTXDebug::Printf("Network recv socket support type %d is installed\n", defaultSlaveSocketCommType);
    RTXDebug::Printf("Network send socket support type %d is installed\n", defaultMasterSocketCommType);
    theNetReceiveSocket = theSlaveNetSocket;
    theNetSendSocket = theMasterNetSocket;
    // Stored last, once both pointers are in place.
    netFlag.store(1);
}

void NetworkLink::DHCPresetReceiveSocket()
{
    RTXSocket *socket = receiveSocket.get();
    if (!GetSocketsInitializedFlag() || DHCPenabled() != 1 || !socket || !socket->GetListenInitialized())
        return;
    const std::string address = FindLocalIPAddress();
    // An unchanged address ends here, so repeated calls do not disturb a working socket.
    if (address == "0.0.0.0" || address == GetLocalIPAddress())
        return;
    // The receiver waits in its receive holding the socket's semaphore: it
    // is asked out of the wait, and stays out until the new set-up is done.
    resetPending.store(true);
    if (resetEvent)
        resetEvent->Signal();
    {
        // This waits until the receiver has let go of the socket; the flag and the signal above
        // must come first, or it could wait as long as the receive does.
        RTXSemaphoreBlock hold(recvSocketSem);
        socket->CloseConnection();
        const std::string portText = std::to_string(receivePort);
        const std::string text = address + ":" + portText;
        if (MORVA_DQTDebug3Flag)
            RTXDebug::Printf("NetworkLinkReceiver::DHCPresetSocket(): LOCAL IP=%s, RECV PORT=%s\n", address.c_str(),
                             portText.c_str());
        try {
            // The socket's own protocol and type are passed back in, so only the address changes.
            socket->UseProtocol(socket->GetUseProtocol(), text.c_str(), socket->GetUseType());
            if (MORVA_DQTDebug3Flag)
                RTXDebug::Printf("NetworkLinkReceiver::DHCPresetSocket(): No caught errors from UseProtocol()\n");
            theNetReceiveSocket = theSlaveNetSocket;
            // For datagrams, listening is the bind: the wait for the first
            // datagram is the receiver's.
            socket->Bind();
            RTXDebug::Printf("Network recv socket support type %d is re-initialzed because of DHCP.\n",
                             socket->GetUseProtocol());
            // Set only after Bind has returned, so after an exception the text still names the
            // previous address.
            SetLocalIPAddressAndRecvPort(text);
        } catch (const RTXException &e) {
            RTXDebug::Printf("NetworkLinkReceiver::DHCPresetSocket(): ERRORSTR=%s\n", e.what());
        }
        SetLocalIPAddress(address);
        dhcpResets.fetch_add(1);
    }
    // Cleared after the block has released the semaphore. The catch above lets an RTXException
    // reach this line too; otherwise the receiver would stay out.
    resetPending.store(false);
}
