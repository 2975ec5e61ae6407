// The network link task "NLN:NetworkLink": the centre of the network remote
// control, one instance reached through `theNetworkLink`. It owns the
// unit's state on the network (ID, mode, tag, ports), the queues through
// which commands reach it and the table of command names, and it decides
// which datagrams the unit takes at all (AcceptIncomingPacket).
//
// Rules of the room:
// - Commands reach the task only through its command queue (QueueEvent,
//   which never waits); the timer queue carries its once-a-second tick.
//   Main runs one message at a time, a waiting tick before a waiting
//   command, so a command and the tick never overlap.
// - A packet queued with QueueEvent belongs to the task, which deletes it
//   after running it; one that is refused stays with the caller.
// - The words the receiver reads while the task writes them (ports, flags,
//   status, tag) are atomics; nothing else is shared.
// - AcceptIncomingPacket is the unit's gate: every datagram is checked
//   against the protocol version, the controller's network-control switch
//   and the archiver before any of it is used. Without a controller the
//   switch counts as off: nothing is taken.
//
// What runs today: the queues, the task loop with its tick, the names, the
// version and acceptance checks. The command dispatch (ProcessPacket), the
// tick's work (Tick), the sockets (Initialize) and the modes come with the
// later parts of the network remote; until then ProcessPacket refuses every
// command as unknown, Tick does nothing and the link has no sockets (net
// flag 0).
#pragma once

#include <atomic>
#include <string>

#include "netlink/NetworkLinkPacket.h"
#include "rtx/RTXTask.h"
#include "util/CDList.h"

class RTXFunctionTimer;
class RTXQueue;
class RTXQueueTimer;
class RTXSemaphore;
class RTXSimpleSem;
struct RTXMessage;

// The plan of one packet of a list reply split over several packets.
class PacketInfo : public CDListNode {
public:
    PacketInfo() = default;
    ~PacketInfo() override = default;
    int32_t packetNumber = 0;  // from 1
    int32_t firstEntry = 0;
    int32_t lastEntry = 0;  // counted from 1 over the whole list
    int32_t numEntries = 0;
    int32_t dataSize = 0;  // bytes of entries in this packet
};

class NetworkLink : public RTXTask {
public:
    static constexpr int kQueueSize = 512;
    // Messages of the two queues: type 1 carries a command packet in its
    // last word, type 2 is the tick.
    enum EventType { kPacketEvent = 1, kTickEvent = 2 };
    // The command status the poll reply reports.
    enum CommandStatus : unsigned char {
        kNothingToReport = 1,
        kCommandQueued = 2,
        kCommandCompleted = 3,
        kCommandFailed = 4,
        kWaitingForSlaves = 5,
    };
    // The acceptance check's answers.
    enum Acceptance { kAccepted = 0, kBadVersion = 7, kNetworkControlOff = 8, kArchiverBusy = 9 };
    // What the acceptance check looks at, read at each datagram.
    struct AcceptanceInputs {
        bool serialLinkOn = false;      // the multi-unit serial link is on
        bool serialSlave = false;       // and this unit is a slave on it
        bool networkControlOn = false;  // the controller's network-link switch
        int archiverState = 0;          // 0: the archiver is idle
    };

    NetworkLink(unsigned short receivePort, unsigned short sendPort);
    ~NetworkLink() override;
    void Main() override;

    // ---- queues -----------------------------------------------------------------------------
    // Queues a command packet (type 1) without waiting: 1 queued (the packet
    // is the task's now); 0 when `limit` is non-zero and the queue holds
    // limit or more, or the queue is full ("NLNK: Command Queue Full" dump),
    // the packet staying with the caller.
    int QueueEvent(NetworkLinkPacket *packet, int limit);
    // Runs one command packet. Today's form: logs "NLNK: Received an
    // unknown or not yet implemented command." and returns 1 (failed).
    virtual int ProcessPacket(NetworkLinkPacket *packet);
    // The once-a-second work between commands. Today's form: nothing.
    virtual void Tick();
    // Takes one message from the queues (a waiting tick first) and runs it:
    // 0 when one ran, else the wait's status (timeouts as RTXQueue's).
    int RunOne(long timeoutUs);

    // ---- names and versions -----------------------------------------------------------------
    static void InitNames();
    // "?UnknownNlinkCmd?" for a number above 90.
    static const char *CommandName(unsigned long command);
    static unsigned GetCurrentMajorDQTversion() { return 1; }
    static unsigned GetCurrentMinorDQTversion() { return 10; }
    unsigned CurrentVersion() const { return 110; }
    // major × 100 + minor when that lies in 100..110, else 99 (not valid).
    static unsigned Convert2NumericSWversion(unsigned major, unsigned minor, unsigned build);
    static int VersionCompatible(unsigned major, unsigned minor, unsigned build);
    int NumUnits() const { return 8; }
    int NumSlaves() const { return 7; }

    // ---- the gate ---------------------------------------------------------------------------
    // 0 accepts; 7 (version), 8 (network control off) or 9 (archiver busy)
    // refuse. Reads the controller, the serial link and the archiver.
    int AcceptIncomingPacket(unsigned major, unsigned minor, unsigned build, unsigned command);
    // The same against the given inputs.
    int AcceptIncomingPacket(const AcceptanceInputs &in, unsigned major, unsigned minor, unsigned build,
                             unsigned command);
    static AcceptanceInputs CurrentAcceptanceInputs();

    // ---- the unit's tag ---------------------------------------------------------------------
    // The low word of time() plus a draw, drawn again until it is not 0.
    using TagDraw = unsigned (*)();
    static unsigned short MakeTag(long long (*time)(), TagDraw draw);
    // Sets the draw constructions use (null: the built-in one); returns the
    // former.
    static TagDraw TagSource(TagDraw draw);

    // ---- memory and lists -------------------------------------------------------------------
    // True (and "NetworkLink::RAMCheck(): CAN'T <operation> : NO FREE RAM!")
    // when errorCode is the program's "No memory" code; false otherwise.
    bool RAMCheck(int errorCode, const char *operation) const;
    static void DeletePacketInfoList(CDList<PacketInfo> *list);

    // ---- accessors --------------------------------------------------------------------------
    unsigned char UnitID() const { return slaveFlag.load() ? linkID.load() : 0; }
    unsigned short UniqueTag() const { return uniqueTag.load(); }
    unsigned char Status() const { return status.load(); }
    void Status(unsigned char s) { status.store(s); }
    int IsSoloMode() const { return soloMode.load(); }
    unsigned char SoloID() const { return soloID.load(); }
    int IsSoloed() const { return IsSoloMode() && SoloID() == UnitID(); }
    void RealignFlag(int flag) { realignFlag.store(flag); }
    int MasterRealignFlag() const { return masterRealignFlag.load(); }
    int DuplicateIDdisableFlag() const { return duplicateIDflag.load(); }
    void DuplicateIDdisableFlag(int flag) { duplicateIDflag.store(flag); }
    int GetMvlinkSlaveFlag() const { return mvlinkSlaveFlag.load(); }
    int IsPolling() const { return polling.load(); }
    RTXSemaphore *GetSyncSem() const { return syncSem; }
    RTXSemaphore *GetRecvSocketSem() const { return recvSocketSem; }
    RTXSemaphore *GetSendSocketSem() const { return sendSocketSem; }
    void SetClientAddr(unsigned long addr) { clientAddr.store(addr); }
    void SetClientPort(unsigned long port) { clientPort.store(port); }
    void TimeoutFlag(int flag) { timeoutFlag.store(flag); }
    unsigned short GetReceivePort() const { return receivePort; }
    std::string GetLocalIPAddress() const { return localIPAddress; }
    int GetSocketsInitializedFlag() const { return socketsInitialized.load(); }
    void SetSocketsInitializedFlag(int flag) { socketsInitialized.store(flag); }
    int NetFlag() const { return netFlag.load(); }
    // The destination bit of unit ID 1..7 (0 for any other).
    unsigned char IDBit(int id) const { return id >= 1 && id <= 7 ? idBits[id - 1] : 0; }
    // The queues, for the receive routing and tests.
    RTXQueue *CommandQueue() const { return commandQueue; }
    RTXQueue *TimerQueue() const { return timerQueue; }
    RTXSimpleSem *SlaveConfigSem() const { return slaveConfig; }
    RTXSimpleSem *SlaveCommandCompleteSem() const { return slaveCommandComplete; }

    unsigned short ReceivePort() const { return receivePort; }
    unsigned short SendPort() const { return sendPort; }

    // ---- the controller's calls -------------------------------------------------------------
    // 0 while the network remote has an archive job running in network link
    // mode (the controller must not save then); 1 otherwise. The remote's
    // archive jobs come with its command batches, so until then: 1.
    virtual int CanSaveState() const { return archiveJobRunning.load(std::memory_order_relaxed) ? 0 : 1; }
    void ArchiveJobRunning(bool running) { archiveJobRunning.store(running, std::memory_order_relaxed); }
    // The network remote's mode: the controller selects master, slave or
    // idle. Until the modes are built, the last selection is kept (Mode)
    // and each selection counted (Selections).
    enum ModeKind { kIdle, kMaster, kSlave };
    virtual void SelectMasterMode() { Select(kMaster); }
    virtual void SelectSlaveMode() { Select(kSlave); }
    virtual void SelectIdleMode() { Select(kIdle); }
    int Mode() const { return mode.load(std::memory_order_relaxed); }
    int Selections() const { return selections.load(std::memory_order_relaxed); }
    // The archiver's progress in percent for the network remote. Until the
    // progress reports are sent, the last percentage is kept
    // (LastArchiverProgress; -1 before the first).
    virtual void SendArchiverProgress(unsigned long percent)
    {
        archiverProgress.store(long(percent), std::memory_order_relaxed);
    }
    long LastArchiverProgress() const { return archiverProgress.load(std::memory_order_relaxed); }

protected:
    // Runs one message taken from the queues.
    void RunMessage(const RTXMessage &message);

private:
    // The expiries of the two ID timers (the unit's ID request and its
    // confirmation, started by no flow today).
    static void IDTransmitTick();
    static void IDConfirmTick();
    void DeleteBatchPacketList();
    void Select(ModeKind kind)
    {
        mode.store(kind, std::memory_order_relaxed);
        selections.fetch_add(1, std::memory_order_relaxed);
    }

    // Lists list replies and batches are built from (the batch list owns its
    // packets).
    CDList<NetworkLinkPacket> batchList;

    RTXQueue *commandQueue = nullptr;
    RTXQueue *timerQueue = nullptr;
    RTXQueueTimer *tickTimer = nullptr;  // made by Main
    RTXSimpleSem *slaveConfig = nullptr;
    RTXSimpleSem *slaveCommandComplete = nullptr;
    RTXFunctionTimer *transmitIDTimer = nullptr;
    RTXFunctionTimer *confirmIDTimer = nullptr;
    RTXSemaphore *syncSem = nullptr;
    RTXSemaphore *setSyncOptionsSem = nullptr;
    RTXSemaphore *setSyncOffsetSem = nullptr;
    RTXSemaphore *syncRefSem = nullptr;
    RTXSemaphore *editSem = nullptr;
    RTXSemaphore *recvSocketSem = nullptr;
    RTXSemaphore *sendSocketSem = nullptr;
    RTXSemaphore *socketSem = nullptr;

    // Identity and mode.
    std::atomic<unsigned char> linkID{1};
    std::atomic<int> slaveFlag{1};
    std::atomic<unsigned char> status{kNothingToReport};
    std::atomic<unsigned char> soloID{1};
    std::atomic<int> soloMode{0};
    std::atomic<unsigned short> uniqueTag{0};
    std::atomic<int> idRetryCount{0};
    std::atomic<unsigned char> activeSlaveMask{0};
    std::atomic<int> slaveCount{0};
    std::atomic<int> duplicateCount{0};
    std::atomic<int> pendingSlaveCount{0};
    std::atomic<int> duplicateIDflag{0};
    std::atomic<int> polling{0};
    std::atomic<int> realignFlag{0};
    std::atomic<int> masterRealignFlag{0};

    // Network.
    unsigned short receivePort;
    unsigned short sendPort;
    std::string localIPAddress;
    std::string receiveAddress;  // address:port
    std::string sendAddress;     // address:port
    std::atomic<unsigned long> clientAddr{0};
    std::atomic<unsigned long> clientPort{0};
    std::atomic<int> timeoutFlag{0};
    std::atomic<int> socketsInitialized{0};
    std::atomic<int> netFlag{0};

    // The program's version, copied at construction.
    uint32_t majorVer, minorVer, buildVer;

    // Set when the unit is a slave of the serial link; never cleared.
    std::atomic<int> mvlinkSlaveFlag{0};
    unsigned char idBits[7] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};

    std::atomic<bool> archiveJobRunning{false};
    std::atomic<int> mode{kIdle};
    std::atomic<int> selections{0};
    std::atomic<long> archiverProgress{-1};
};

// Null until the task is made.
extern NetworkLink *theNetworkLink;
