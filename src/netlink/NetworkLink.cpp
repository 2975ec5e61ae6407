#include "netlink/NetworkLink.h"

#include <cstdio>
#include <mutex>
#include <random>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "netlink/NetworkLinkCommands.h"
#include "platform/Thread.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXFunctionTimer.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSocket.h"
#include "rtx/RTXSystem.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"

NetworkLink *theNetworkLink = nullptr;

namespace {

constexpr const char *kUnknownName = "?UnknownNlinkCmd?";

// The name of every command number, filled once by InitNames.
const char *M_CommandNames[nlcmd::kCount];
std::once_flag namesFilled;

unsigned DrawRandom()
{
    static std::mutex mutex;
    static std::minstd_rand engine{std::random_device{}()};
    std::lock_guard<std::mutex> hold(mutex);
    return unsigned(engine());
}

NetworkLink::TagDraw tagDraw = &DrawRandom;

}  // namespace

// ---- construction -----------------------------------------------------------------------------

NetworkLink::NetworkLink(unsigned short receivePort, unsigned short sendPort, const NetworkAccess &access)
    : RTXTask("NLN:NetworkLink", 60, 20, 1024), commandQueue(new RTXQueue("Event::Command", kQueueSize)),
      timerQueue(new RTXQueue("Event::Timer", kQueueSize)), slaveConfig(new RTXSimpleSem(0, "NLink::SlaveConfig")),
      slaveCommandComplete(new RTXSimpleSem(0, "NLink::SlaveCommandComplete")),
      transmitIDTimer(new RTXFunctionTimer(&IDTransmitTick, 0, 0)),
      confirmIDTimer(new RTXFunctionTimer(&IDConfirmTick, 0, 0)), syncSem(new RTXSemaphore("NLNK:Sync")),
      setSyncOptionsSem(new RTXSemaphore("NLNK:SetSyncOptions")),
      setSyncOffsetSem(new RTXSemaphore("NLNK:SetSyncOffset")), syncRefSem(new RTXSemaphore("NLNK:SyncRef")),
      editSem(new RTXSemaphore("NLNK:Edit")), recvSocketSem(new RTXSemaphore("NLNK:recvSocket")),
      sendSocketSem(new RTXSemaphore("NLNK:sendSocket")), socketSem(new RTXSemaphore("NLNK:socket")),
      receivePort(receivePort), sendPort(sendPort), majorVer(MORVA_majorVer), minorVer(MORVA_minorVer),
      buildVer(MORVA_buildVer), access(access), resetEvent(std::make_unique<RTXEvent>("NLNK:socketReset"))
{
    // A missing queue is reported; construction goes on.
    if (commandQueue->ID() < 0)
        AssertFailedLine("commandQueue", "morva/netlink/netlink", __LINE__, 0);
    if (timerQueue->ID() < 0)
        AssertFailedLine("timerQueue", "morva/netlink/netlink", __LINE__, 0);
    transmitIDTimer->Schedule();
    confirmIDTimer->Schedule();
    theNetworkLink = this;
    for (unsigned long command = 0; command < handlers.size(); ++command)
        handlers[command] = DefaultHandler(command);
    InitNames();
    localIPAddress = FindLocalIPAddress();
    uniqueTag = MakeTag(&RTXSystem::Time, tagDraw);
    for (auto &record : slaveStatus)
        record = std::make_unique<NetworkLinkSlaveStatus>();
    ResetSlaveStatus();
    Initialize();
}

NetworkLink::NetworkLink(unsigned short receivePort, unsigned short sendPort)
    : NetworkLink(receivePort, sendPort, NetworkAccess())
{}

NetworkLink::~NetworkLink()
{
    // The base destructor would join the thread only after the queues are
    // gone; Main must not read a deleted queue, so it ends here.
    const int tid = ID();
    if (tid != -1 && tid != RTXTask::SystemID()) {
        StopFlag(1);
        platform::Interrupt(tid);
        platform::Join(tid, platform::kWaitForever);
    }
    delete tickTimer;
    // A running batch ends before the queues it feeds go.
    StopBatchThread();
    {
        std::lock_guard<std::mutex> hold(batchMutex);
        DeleteBatchPacketList();
    }
    for (RTXQueue *queue : {commandQueue, timerQueue}) {
        // Packets still queued belong to the task: they go with it.
        RTXMessage message;
        while (RTXQueue::ReceiveMessage(queue, message, -1) == 0)
            if (message.half[0] == kPacketEvent)
                delete reinterpret_cast<NetworkLinkPacket *>(message.word[2]);
        delete queue;
    }
    delete slaveConfig;
    delete transmitIDTimer;
    delete confirmIDTimer;
    for (RTXSemaphore *sem :
         {syncSem, setSyncOptionsSem, setSyncOffsetSem, syncRefSem, editSem, recvSocketSem, sendSocketSem, socketSem})
        delete sem;
    delete slaveCommandComplete;
    // The sockets go with the link that made them.
    if (theSlaveNetSocket == receiveSocket.get()) {
        theSlaveNetSocket = nullptr;
        theNetReceiveSocket = nullptr;
    }
    if (theMasterNetSocket == sendSocket.get()) {
        theMasterNetSocket = nullptr;
        theNetSendSocket = nullptr;
    }
    if (theNetworkLink == this)
        theNetworkLink = nullptr;
}

unsigned short NetworkLink::MakeTag(long long (*time)(), TagDraw draw)
{
    unsigned short tag = 0;
    while (tag == 0)
        tag = (unsigned short)((unsigned long long)time() + draw());
    return tag;
}

unsigned short NetworkLink::DrawTag() { return MakeTag(&RTXSystem::Time, tagDraw); }

NetworkLink::TagDraw NetworkLink::TagSource(TagDraw draw)
{
    TagDraw old = tagDraw;
    tagDraw = draw ? draw : &DrawRandom;
    return old;
}

// The transmit-ID timer's expiry does nothing; both timers are started by no
// flow of the system.
void NetworkLink::IDTransmitTick() {}

void NetworkLink::IDConfirmTick()
{
    if (NetworkLink *link = theNetworkLink)
        link->ConfirmIDTimeout();
}

// ---- names and versions -----------------------------------------------------------------------

void NetworkLink::InitNames()
{
    std::call_once(namesFilled, [] {
        for (const char *&name : M_CommandNames)
            name = kUnknownName;
#define NLCMD_NAME(number, name) M_CommandNames[number] = #name;
        NETWORK_LINK_COMMANDS(NLCMD_NAME)
#undef NLCMD_NAME
    });
}

const char *NetworkLink::CommandName(unsigned long command)
{
    InitNames();
    return command < nlcmd::kCount ? M_CommandNames[command] : kUnknownName;
}

unsigned NetworkLink::Convert2NumericSWversion(unsigned major, unsigned minor, unsigned)
{
    // Worked out wide, so no major or minor wraps into the valid range.
    const unsigned long long version = (unsigned long long)major * 100 + minor;
    return version >= 100 && version <= 110 ? unsigned(version) : 99;
}

int NetworkLink::VersionCompatible(unsigned major, unsigned minor, unsigned build)
{
    return Convert2NumericSWversion(major, minor, build) != 99 ? 1 : 0;
}

// ---- the gate ---------------------------------------------------------------------------------

NetworkLink::AcceptanceInputs NetworkLink::CurrentAcceptanceInputs()
{
    AcceptanceInputs in;
    if (Controller *controller = theController) {
        in.serialLinkOn = controller->RovazUrizFlag() != 0;
        in.networkControlOn = controller->NetworkLinkFlag() != 0;
    }
    if (RovazUriz *link = theRovazUriz)
        in.serialSlave = link->IsSlave();
    if (Archiver *archiver = theArchiver)
        in.archiverState = archiver->State();
    return in;
}

int NetworkLink::AcceptIncomingPacket(unsigned major, unsigned minor, unsigned build, unsigned command)
{
    return AcceptIncomingPacket(CurrentAcceptanceInputs(), major, minor, build, command);
}

int NetworkLink::AcceptIncomingPacket(const AcceptanceInputs &in, unsigned major, unsigned minor, unsigned build,
                                      unsigned command)
{
    if (in.serialLinkOn && in.serialSlave)
        mvlinkSlaveFlag.store(1);
    // Unit identification runs before versions are known: no version test.
    const bool identification = command == nlcmd::SCAN_ALL_SLAVES || command == nlcmd::GRANT_SLAVE_ID;
    if (!identification && !VersionCompatible(major, minor, build))
        return kBadVersion;
    if (!in.networkControlOn)
        return kNetworkControlOff;
    // Polls are answered whatever the archiver does.
    if (command != nlcmd::POLL_SLAVES && in.archiverState != 0)
        return kArchiverBusy;
    return kAccepted;
}

// ---- memory and lists -------------------------------------------------------------------------

bool NetworkLink::RAMCheck(int errorCode, const char *operation) const
{
    if (errorCode != err::NoMemory)
        return false;
    char what[32] = "";
    if (operation)
        std::snprintf(what, sizeof what, "CAN'T %-10.10s", operation);
    RTXDebug::Printf("NetworkLink::RAMCheck(): %s : NO FREE RAM!\n", what);
    return true;
}

void NetworkLink::DeletePacketInfoList(CDList<PacketInfo> *list)
{
    if (!list)
        return;
    while (CDListNode *node = list->removeFromHead())
        delete node;
}

// ---- queues and the task ----------------------------------------------------------------------

int NetworkLink::QueueEvent(NetworkLinkPacket *packet, int limit)
{
    if (!packet || !commandQueue)
        return 0;
    if (limit != 0 && commandQueue->MessageCount() >= limit)
        return 0;
    RTXMessage message;
    message.half[0] = kPacketEvent;
    message.word[2] = reinterpret_cast<uintptr_t>(packet);
    // Never waits: a full queue refuses at once.
    if (RTXQueue::SendMessage(commandQueue, message, -1) != 0) {
        packet->Dump("NLNK: Command Queue Full");
        return 0;
    }
    return 1;
}

void NetworkLink::Tick()
{
    // The unit's ID follows the preference.
    linkID.store((unsigned char)PrefsUnitID());
    Controller *c = theController;
    RovazUriz *serial = theRovazUriz;
    const bool serialOn = c && c->RovazUrizFlag();
    mvlinkSlaveFlag.store(serialOn && serial && serial->IsSlave() ? 1 : 0);
    RI8 *engine = theRI8;
    transportBusy.store(c && (c->State() != Controller::Stopped || (engine && engine->DelayedGoFlag())) ? 1 : 0);
    // A looping CD and a playing clip, then a remote import.
    if (cdClipHook)
        cdClipHook(*this);
    if (importHook)
        importHook(*this);
    RefreshPollSnapshot();
    // Every ten seconds: a new DHCP address moves the receive socket, when
    // it is bound to the unit's own address.
    if (tickCount.fetch_add(1) % 10 == 9 && access.bind == NetworkAccess::kBindUnit)
        DHCPresetReceiveSocket();
}

void NetworkLink::RunMessage(const RTXMessage &message)
{
    switch (message.half[0]) {
    case kPacketEvent: {
        auto *packet = reinterpret_cast<NetworkLinkPacket *>(message.word[2]);
        if (!packet)
            return;
        if (MORVA_DQTDebug3Flag)
            packet->Dump("NetworkLink::Main(): NETWORKLINK_PACKET event received");
        const unsigned long command = packet->Command();
        const int result = ProcessPacket(packet);
        // The poll's copy first: a poll that reports the end sees what the
        // command changed.
        RefreshPollSnapshot();
        Status(result != 0                         ? kCommandFailed
               : command == nlcmd::WAIT_FOR_SLAVES ? kWaitingForSlaves
                                                   : kCommandCompleted);
        if (MORVA_DQTDebug3Flag)
            RTXDebug::Printf("NetworkLink::ProcessPacket():  Command status=%u\n", unsigned(Status()));
        delete packet;
        return;
    }
    case kTickEvent: Tick(); return;
    default:
        // Only this task's own senders use these queues: the word is not
        // trusted to be a packet, so it is logged, not read.
        RTXDebug::Printf("NetworkLink::Main(): Unknown Event received: type %u word %#lx\n", unsigned(message.half[0]),
                         (unsigned long)message.word[2]);
        return;
    }
}

int NetworkLink::RunOne(long timeoutUs)
{
    RTXMessage message;
    // The timer queue is looked at first: a waiting tick runs before a
    // waiting command.
    const int s = RTXQueue::ReceiveCTMessage(commandQueue, timerQueue, message, timeoutUs);
    if (s != 0)
        return s;
    RunMessage(message);
    return 0;
}

void NetworkLink::Main()
{
    // With the machine link on the option line the network link stays down
    // for good: nothing queued is ever run.
    if (MORVA_machineLinkFlag) {
        while (!StopFlag())
            Sleep(RTXSystem::kTicksPerSecond);
        return;
    }
    SelectIdleMode();
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NetworkLink::Main(): DHCPenabled=%d\n", DHCPenabled());
    if (!tickTimer) {
        RTXMessage tick;
        tick.half[0] = kTickEvent;
        const int period = RTXSystem::FreqToTicks(1, 1);
        // Only into an empty timer queue: ticks do not pile up behind a
        // long command.
        tickTimer = new RTXQueueTimer(timerQueue, tick, period, period, 1);
        tickTimer->Schedule();
    }
    while (!StopFlag()) {
        // No time limit: a message or the runtime's stop request ends the
        // wait.
        const int s = RunOne(0);
        if (s == B_BAD_PORT_ID || s == B_BAD_VALUE) {
            RTXDebug::Report(s, "NetworkLink::Main", "queues");
            while (!StopFlag())
                Sleep(RTXSystem::kTicksPerSecond);
        }
    }
}
