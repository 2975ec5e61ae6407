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
// version and acceptance checks, the sockets (NetworkLinkSockets.cpp), the
// modes, the unit's ID exchange and the receive routing
// (NetworkLinkIdentity.cpp), the command dispatch with its replies
// (NetworkLinkDispatch.cpp) and the transport, arming, mute and solo
// commands (NetworkLinkTransport.cpp), the project and track-name commands
// (NetworkLinkProjects.cpp), the machine settings commands: clock, date,
// power, disks, rate, format, routing and inputs (NetworkLinkSettings.cpp),
// the command batches with the progress
// reports (NetworkLinkBatch.cpp), the poll answer with its status, the tick
// and the link's own commands (NetworkLinkStatus.cpp) and the network
// master's slave table (NetworkLinkSlaves.cpp); a command whose row is
// still empty answers as unknown.
//
// Who may reach the unit (NetworkAccess): the receive socket binds to
// 127.0.0.1 unless unit.conf says otherwise, and only the senders the
// configuration names are heard at all; a datagram of any other sender is
// dropped before anything of it is used. Every reply goes to the sender of
// the request it answers; packets the unit sends on its own go to the last
// sender whose packet was taken.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/ChannelMask.h"
#include "netlink/NetworkLinkPacket.h"
#include "netlink/NetworkLinkSlaveStatus.h"
#include "rtx/RTXTask.h"
#include "util/CDList.h"

class RTXFunctionTimer;
class RTXQueue;
class RTXQueueTimer;
class RTXSemaphore;
class RTXSimpleSem;
class RTXEvent;
class RTXSocket;
struct RTXMessage;

// Where the receive socket binds and which senders the unit hears, from the
// unit configuration's `net_remote_bind` and `net_remote_peers`.
struct NetworkAccess {
    enum BindKind { kBindLocal, kBindUnit, kBindAddress };
    BindKind bind = kBindLocal;
    std::string bindAddress;  // with kBindAddress: a dotted address
    enum PeerKind { kPeersLocal, kPeersAny, kPeersList };
    PeerKind peers = kPeersLocal;
    std::vector<uint32_t> peerList;  // with kPeersList: addresses, host order
    // What the texts could not be read as, for one log line each ("" when
    // both were read); the setting in question keeps its default.
    std::string bindProblem, peersProblem;

    // `local`, `unit` or a dotted address; `local`, `any` or a
    // comma-separated list of dotted addresses. Anything else is a problem
    // and the default stays.
    static NetworkAccess Parse(const std::string &bind, const std::string &peers);
    // Whether a sender (host byte order) is heard.
    bool Allows(uint32_t sender) const;
};

// The sockets' settings: protocol 1 is UDP, communication 1 datagrams. All
// four are 1 and nothing changes them; the receiver picks its receive
// routine by the first.
extern int defaultSlaveSocketProtocolType;
extern int defaultSlaveSocketCommType;
extern int defaultMasterSocketProtocolType;
extern int defaultMasterSocketCommType;
// The receive socket (on the receive port) and the send socket (on the send
// port), and the two the receiver and transmitter use: null until the
// set-up succeeded.
extern RTXSocket *theSlaveNetSocket;
extern RTXSocket *theMasterNetSocket;
extern RTXSocket *theNetReceiveSocket;
extern RTXSocket *theNetSendSocket;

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

// The values one run of ProcessPacket starts with, which the command's
// handler changes and the common end reads.
struct CommandRun {
    uint32_t replyCode = 0;   // 0 success, 13 unknown command, else the command's own
    int32_t failure = 0;      // the program-wide code of the operation called (0: none failed)
    uint32_t returnType = 1;  // the layout of the return data
    uint32_t value1 = 0;      // types 2, 7 and 8
    uint32_t value2 = 0;      // type 8
    char replyText[80] = {};  // types 7 and 8, up to its first zero byte
    int dirty = 0;            // settings changed: the state is to be saved
    unsigned char flags = 0;  // the packet's flags; a handler may clear bits to hold the answer back
};

// One entry of a list reply (types 5, 9, 10 and 11): its type word and its
// bytes; on the wire type, length and the bytes, 8 + length in all.
struct ListEntry {
    uint32_t type = 0;
    std::string bytes;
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
    NetworkLink(unsigned short receivePort, unsigned short sendPort, const NetworkAccess &access);
    ~NetworkLink() override;
    void Main() override;

    // ---- queues -----------------------------------------------------------------------------
    // Queues a command packet (type 1) without waiting: 1 queued (the packet
    // is the task's now); 0 when `limit` is non-zero and the queue holds
    // limit or more, or the queue is full ("NLNK: Command Queue Full" dump),
    // the packet staying with the caller.
    int QueueEvent(NetworkLinkPacket *packet, int limit);
    // Runs one command packet through its handler and answers it as its
    // flags ask (bit 0 an acknowledgement, bit 1 return data, which wins);
    // a command without handler answers 13 with failure value 42. 1 when the
    // reply code or the failure value is not 0, else 0.
    virtual int ProcessPacket(NetworkLinkPacket *packet);
    // The last run's values (for tests and the log).
    const CommandRun &LastRun() const { return lastRun; }

    // ---- the command table ------------------------------------------------------------------
    // A handler reads the command's data (testing before each field that a
    // byte is left) and leaves its results in the run.
    using CommandHandler = std::function<void(NetworkLink &, NetworkLinkPacket &, CommandRun &)>;
    // The built-in row of a command (null: answered as unknown).
    static CommandHandler DefaultHandler(unsigned long command);
    // Replaces this link's row of a command (0 to 90); for tests and for
    // rows filled at start-up. Before the task runs.
    void SetCommandHandler(unsigned long command, CommandHandler handler);
    // The list the next list reply (types 5, 9, 10 and 11) carries and the
    // third word of its headers; the list stays until a command rebuilds it.
    std::vector<ListEntry> &ReplyList() { return replyList; }
    void ReplyListWord(uint32_t word) { replyListWord = word; }
    // The budget of entry bytes of one list packet and the header's size.
    static constexpr int kListBudget = 1451 - 24;
    // Plans the packets of a list (one plan for an empty list).
    static void PlanList(const std::vector<ListEntry> &entries, CDList<PacketInfo> *plans);
    // Sends a list reply of `type` to the command `command` as planned, each
    // packet to `replyTo`, under "NLNK:Sync" so no other reply comes between
    // its packets; the number of packets.
    int SendList(unsigned long command, uint32_t type, uint32_t replyCode, uint32_t thirdWord,
                 const std::vector<ListEntry> &entries, uint32_t replyTo);

    // ---- transport, arming, mute and solo --------------------------------------------------
    void DoRecord(NetworkLinkPacket &packet, CommandRun &run);
    void DoPlay(NetworkLinkPacket &packet, CommandRun &run);
    void DoRewind(NetworkLinkPacket &packet, CommandRun &run);
    void DoFastForward(NetworkLinkPacket &packet, CommandRun &run);
    void DoStop(NetworkLinkPacket &packet, CommandRun &run);
    void DoArmTracks(NetworkLinkPacket &packet, CommandRun &run);
    void DoTrackArm(NetworkLinkPacket &packet, CommandRun &run);
    void DoMute(NetworkLinkPacket &packet, CommandRun &run, bool mute);
    void DoSetSoloTracks(NetworkLinkPacket &packet, CommandRun &run);
    void DoTrackSolo(NetworkLinkPacket &packet, CommandRun &run);
    // Stops the transport when the tick found it busy, and clears the flag.
    void ResetTransport();
    int TransportBusyFlag() const { return transportBusy.load(); }
    void TransportBusyFlag(int flag) { transportBusy.store(flag); }
    // Records whether the sync reference is locked and asks for a
    // realignment when the lock is lost; the value recorded.
    int LocalLockedFlag(int locked);
    // The logical track count of a slave slot (0 to 6): its physical tracks
    // over its physical tracks per logical track, 0 when either is 0.
    int PhysicalToLogicalTrackCount(int slave) const;
    void SlaveTrackCounts(int slave, int physicalTracks, int physicalPerLogical);
    // 24 tracks of a mask as text, tracks 1 to 24 (half 0) or 25 to 48: "1"
    // or "0" per track, a blank after every fourth; `text` holds 31.
    static void Display24BitMaskBinaryFormat(const BaseChannelMask &mask, int half, char *text);
    // The once-a-second work between commands: every tenth one checks for a
    // new DHCP address while the receive socket is bound to the unit's own.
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
    // A new tag from the draw in use.
    static unsigned short DrawTag();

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
    // The status a poll reports, reset in the same step: a 3, 4 or 5 becomes
    // 1 by one compare-and-exchange (a 1 or 2 stays), so an end the link
    // task writes meanwhile is reported by this poll or the next, never lost.
    unsigned char TakeStatus();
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
    // 0 while the controller's network switch is on and the archiver works
    // for a remote import (the controller must not save then); 1 otherwise.
    virtual int CanSaveState() const;
    // ---- modes and identification -----------------------------------------------------------
    // The last mode selected, for the receiver's controller call and tests
    // (idle until the first selection), and the number of selections.
    enum ModeKind { kIdle, kMaster, kSlave };
    int SelectMasterMode();
    int SelectSlaveMode();
    int SelectIdleMode();
    int Mode() const { return mode.load(std::memory_order_relaxed); }
    int Selections() const { return selections.load(std::memory_order_relaxed); }
    int IsMaster() const;
    int IsSlave() const;
    int IsBroadcastMode() const { return soloMode.load() == 0; }
    // The destination bit of an ID, 0 outside 1..7.
    unsigned char SlaveIDtoMySlaveIDbitMask(int id) const { return IDBit(id); }
    // "11111111" for 0xFF, else "0" and the bits of IDs 7 down to 1; `text`
    // holds at least 9 characters.
    static void DisplayDestIDBinaryFormat(unsigned char dest, char *text);
    // Sends REQUEST_SLAVE_ID (the preference's ID, the unit's tag) to the
    // last sender taken.
    void RequestSlaveID();
    // SCAN_ALL_SLAVES: the four checks, then slave mode and the ID request.
    // `fromRouting`: the duplicate-ID state's form (no mode change).
    void ScanAllSlaves(const NetworkLinkPacket &packet, bool fromRouting);
    // The receive routing of one complete packet with a good checksum (on
    // the receiver task).
    virtual void Route(const NetworkLinkPacket &packet);
    // A command copy for the link task, on the receiver task: the four batch
    // commands are answered here (AckBatchCommand) and freed; while a batch
    // is being built any other command joins it; otherwise the copy goes to
    // QueueEvent(packet, limit). 1 taken (the packet is the link's), or
    // QueueEvent's result (0: refused, the copy stays with the caller).
    virtual int PreQueueEvent(NetworkLinkPacket *packet, int limit);
    // The answer to a poll (NetworkLinkStatus.cpp), on the receiver task:
    // SLAVE_STATUS with the fixed fields and the blocks the poll's flags
    // ask for, queued on the transmitter under "NLNK:Sync". Counted.
    virtual void RespondToPoll(const NetworkLinkPacket &packet);
    long PollsRouted() const { return pollsRouted.load(); }
    // The ID timers' work, started by no flow.
    void TransmitIDTimeout();
    void ConfirmIDTimeout();
    int ConfigureSoloMode(int) { return 0; }
    int ResetNetworkLinkSlaves() { return 0; }
    void RealignSlaves();
    int RealignedMark() const { return realigned.load(); }
    // The unit's link ID (the preference's, copied by the tick).
    void LinkID(unsigned char id) { linkID.store(id); }
    // The preference's unit ID (1 without a controller).
    static int PrefsUnitID();

    // ---- replies ----------------------------------------------------------------------------
    // A SLAVE_ACK for `command` to `replyTo` (an address in network order;
    // 0: the last sender taken); 0.
    virtual int SendAck(unsigned command, uint32_t replyTo = 0);
    // Queues a finished SLAVE_RETURN_DATA (its own reply address); 0 for a
    // null packet, else 1.
    virtual int SendReturnData(NetworkLinkPacket *reply);

    // ---- sockets ----------------------------------------------------------------------------
    // Where the unit's address and its DHCP state come from (tests inject
    // them; null: the file system's network settings).
    using AddressSource = std::function<std::string()>;
    using DHCPSource = std::function<int()>;
    static void InstallAddressSource(AddressSource source);
    static void InstallDHCPSource(DHCPSource source);
    std::string FindLocalIPAddress() const;
    void SetLocalIPAddress(const std::string &address);
    unsigned short GetSendPort() const { return sendPort; }
    void SetLocalIPAddressAndSendPort(const std::string &text) { sendAddress = text; }
    std::string GetLocalIPAddressAndSendPort() const { return sendAddress; }
    void SetLocalIPAddressAndRecvPort(const std::string &text) { receiveAddress = text; }
    std::string GetLocalIPAddressAndRecvPort() const { return receiveAddress; }
    void Initialize();
    void InitializeSockets();
    int GetNetFlag() const { return netFlag.load(); }
    int DHCPenabled() const;
    void DHCPresetReceiveSocket();
    // How many times the receive socket was set up again for DHCP.
    int DHCPResets() const { return dhcpResets.load(); }
    const NetworkAccess &Access() const { return access; }
    // The sender check: whether the unit hears `sender` (network order).
    // A refused sender is logged at most once a minute.
    bool TakeSender(uint32_t sender, long long nowUs);
    // The last sender whose packet was taken (network order; 0: none yet).
    uint32_t LastSender() const { return lastSender.load(); }
    void LastSender(uint32_t sender) { lastSender.store(sender); }
    // The receiver asks for the receive socket while DHCPresetReceiveSocket
    // waits for it: the receiver leaves its wait and stays out until the set-
    // up is done.
    bool ResetPending() const { return resetPending.load(); }
    RTXEvent *ResetEvent() const { return resetEvent.get(); }

    // ---- command batches (NetworkLinkBatch.cpp) ---------------------------------------------
    // A batch holds at most this many commands (the command queue's places);
    // one more is refused with the batch answer 88 and dropped.
    static constexpr int kBatchLimit = kQueueSize;
    // The pause after each batched command is fed to the command queue.
    static constexpr long long kBatchPauseUs = 500000;
    enum BatchAnswer : uint32_t { kBatchAccepted = 0, kBatchRefused = 88 };
    // The batch answer: return data of type 1 with `code` for `command`,
    // sent whatever the request's flags, to `replyTo` (0: the last sender).
    int AckBatchCommand(unsigned long command, uint32_t code, uint32_t replyTo = 0);
    // The batch thread's work: each collected command, in order, announced
    // by BATCH_PROGRESS, copied to the command queue and followed by a
    // pause; a stop request (ABORT_BATCH) ends it between any two steps.
    // Then the list is emptied and the running flag cleared. 0.
    int ProcessBatchedCommands();
    // The three reports the unit sends on its own, to the last sender taken:
    // BATCH_PROGRESS ("Command sent -> %s cur %d num %d"), ARCHIVER_PROGRESS
    // ("Percent completed -> %d", called by the archiver's reporter on its
    // task) and CLIP_PROGRESS.
    void SendBatchCommmandProgress(unsigned long command, int number, int count);
    virtual void SendArchiverProgress(unsigned long percent);
    void SendClipProgress(unsigned long percent);
    // The batch state, for tests and the log.
    bool BatchBuilding() const;
    bool BatchRunning() const { return batchRunning.load(); }
    int BatchCount() const;
    void DeleteBatchPacketList();

    // ---- poll answers, the tick and the link's own commands (NetworkLinkStatus.cpp) ----------
    // The serial link role in a poll answer: 0 link off, 3 its master, 1 on
    // and not its master.
    unsigned char GetFlags() const;
    // What a poll reads of the song and the preferences, copied by the link
    // task on every tick and after every command it runs (before the
    // command's status is set), the song's part under the song's lock: a
    // poll never waits on that lock and never reads a name while a command
    // changes it. Names are blank padded, without a terminator.
    struct PollSnapshot {
        uint32_t project = 0;
        char projectName[16];
        char trackNames[24][16];
        uint32_t recordTime = 0;       // the value FormatRecordTime hands back
        int numLogicalTracks = 0;      // Controller::NumLogicalTracks(0)
        int physicalPerLogical = 1;    // Controller::PhysicalTracksPerLogicalTrack(0)
        bool compactGrouping = false;  // Controller::IsCompactGroupingOnAndAllowed()
        PollSnapshot();
    };
    void RefreshPollSnapshot();
    PollSnapshot Snapshot() const;
    // The SLAVE_STATUS answer to a poll with `pollFlags`, reporting
    // `commandStatus` (the caller's, taken with TakeStatus).
    NetworkLinkPacket *BuildPollAnswer(unsigned char pollFlags, unsigned char commandStatus);
    long PollsAnswered() const { return pollsAnswered.load(); }
    // The four logical masks a poll reports (arm, engine arm as record,
    // solo, edit), the serial link's slaves' tracks laid in as the linked
    // machine shows them.
    void GetDQTTrackMasks(LogicalChannelMask &arm, LogicalChannelMask &rec, LogicalChannelMask &solo,
                          LogicalChannelMask &edit) const;
    // The tick's pieces that belong to other commands: looping a CD and a
    // clip's progress, and following a remote import. Run on the link task
    // once a second, after the unit's flags are refreshed.
    using TickHook = std::function<void(NetworkLink &)>;
    void CdAndClipTickHook(TickHook hook) { cdClipHook = std::move(hook); }
    void ImportTickHook(TickHook hook) { importHook = std::move(hook); }
    void DoWaitForSlaves(NetworkLinkPacket &packet, CommandRun &run);
    void DoRovazUriz(NetworkLinkPacket &packet, CommandRun &run);
    void DoBandwidthTest(NetworkLinkPacket &packet, CommandRun &run);
    void DoBandwidthTest2(NetworkLinkPacket &packet, CommandRun &run);
    static constexpr int kBurstPackets = 5000;
    static constexpr int kBurstFill = 1461;
    static constexpr long long kBurstWaitUs = 5000;
    // The transmit queue's places the burst may fill (the rest stay for
    // poll answers).
    static constexpr int kBurstQueueLimit = 512 - 16;

    // ---- the network master's slave table (NetworkLinkSlaves.cpp) ---------------------------
    // No flow selects the network master role: these are kept as the role
    // needs them, and tested on their own. Table index 1 to 7.
    void ResetLowestActiveSlave();
    void ResetSlaveStatus();
    void InsertActiveSlave(int id);
    void FindLowestActiveSlave();
    int ActiveSlave(int index) const;
    int ActiveSlaveNumPhysicalTracks(int index) const;
    void StoreNumPhysicalTracksForSlave(int id, int n);
    void StoreNumLogicalTracksForSlave(int id, int n);
    int CumulativeNumPhysicalSlaveTracks(int index) const;
    int WhichSlave(int track, int &slaveTrack) const;
    int GetSlaveIDFromTrack(int track, int *slaveTrack);
    int ConfigureSlaves();
    int ConfigureBroadcastMode();
    void ReportDuplicateID();
    int WaitForSlaves(int seconds, int force);
    int Unmount(int disk);
    int Nothing();
    long MinHeadroom() const;
    long MinHeadroomTicks() const;
    void FromTracksMask(const PhysicalChannelMask &mask);
    void ToTracksMask(const PhysicalChannelMask &mask);
    PhysicalChannelMask FromTracks() const;
    PhysicalChannelMask ToTracks() const;
    // Bit n: slave ID n answered a scan.
    bool SlaveActive(int id) const { return id >= 0 && id < 32 && (activeSlaves.load() >> id) & 1; }
    void SlaveActive(int id, bool on);
    int SlaveCount() const { return slaveCount.load(); }
    void SlaveCount(int count) { slaveCount.store(count); }
    int DuplicateCount() const { return duplicateCount.load(); }
    NetworkLinkSlaveStatus &SlaveStatus(int n) { return *slaveStatus[n]; }
    // The fixed cue time and the highest project rate noted at the last
    // configuration.
    long long FixedCueMicroSecs() const { return fixedCueUs.load(); }
    unsigned long MaxProjectSampleRate() const { return maxProjectRate.load(); }

    // ---- machine settings commands (NetworkLinkSettings.cpp) ----------------------------------
    void DoSetTime(NetworkLinkPacket &packet, CommandRun &run);
    void DoSetDate(NetworkLinkPacket &packet, CommandRun &run);
    // SHUTDOWN, MOUNT_DISK and UNMOUNT_DISK run the dialog manager's
    // sequences on the link task, so their reply follows the sequence's end.
    void DoShutdown(NetworkLinkPacket &packet, CommandRun &run);
    void DoEraseAllDisks(NetworkLinkPacket &packet, CommandRun &run);
    void DoMountDisk(NetworkLinkPacket &packet, CommandRun &run);
    void DoUnmountDisk(NetworkLinkPacket &packet, CommandRun &run);
    void DoSetParameter(NetworkLinkPacket &packet, CommandRun &run);
    void DoRouteInput(NetworkLinkPacket &packet, CommandRun &run);
    void DoRouteOutput(NetworkLinkPacket &packet, CommandRun &run);
    void DoAutoInput(NetworkLinkPacket &packet, CommandRun &run);
    void DoDigInFormat(NetworkLinkPacket &packet, CommandRun &run);
    void DoDigInTracks(NetworkLinkPacket &packet, CommandRun &run);

    // ---- project and track-name commands (NetworkLinkProjects.cpp) ---------------------------
    void DoNewProject(NetworkLinkPacket &packet, CommandRun &run);
    void DoGotoProject(NetworkLinkPacket &packet, CommandRun &run);
    void DoNameProject(NetworkLinkPacket &packet, CommandRun &run);
    void DoNameTrack(NetworkLinkPacket &packet, CommandRun &run);
    void DoNameTracks(NetworkLinkPacket &packet, CommandRun &run);
    void DoDeleteProject(NetworkLinkPacket &packet, CommandRun &run);
    // Makes the next free project and goes to it: the controller's result;
    // with none free *project 0, *replyCode 47 and 1.
    int NewProject(int *project, unsigned long *replyCode);
    // The master's wait for its pending slaves: 0 when none is pending or
    // all completed within `seconds` (60 stands for 3600); 38 after the
    // time-out, the pending count cleared and a late completion drained.
    int WaitForCommandComplete(int seconds);
    // One slave's completion; the last pending one releases the wait.
    void SlaveCompleted();
    void PendingSlaveCount(int count) { pendingSlaveCount.store(count); }
    int PendingSlaveCount() const { return pendingSlaveCount.load(); }
    // A slave's track as a track of the whole linked machine (network
    // master in broadcast mode only; 0 otherwise).
    int SlaveToMasterTrack(int slave, int slaveTrack) const;
    void SlaveTrackName(const char *name);
    const char *SlaveTrackName() const { return slaveTrackName; }
    // The active slaves of the network master (bit n: slot n), kept by the
    // master's slave table.
    unsigned char ActiveSlaveMask() const { return activeSlaveMask.load(); }
    void ActiveSlaveMask(unsigned char mask) { activeSlaveMask.store(mask); }

protected:
    // Runs one message taken from the queues.
    void RunMessage(const RTXMessage &message);
    // Queues one report the unit sends on its own on the transmitter, its
    // checksum computed, under "NLNK:Sync"; tests keep it instead.
    virtual void QueueReport(NetworkLinkPacket *packet);

private:
    // The expiries of the two ID timers (the unit's ID request and its
    // confirmation, started by no flow today).
    static void IDTransmitTick();
    static void IDConfirmTick();
    void Select(ModeKind kind);
    // The batch commands' answers (on the receiver task).
    void RunBatchCommand(NetworkLinkPacket *packet);
    // Ends a running batch thread: the stop request, a wake from its sleep
    // and a join; no lock is held meanwhile.
    void StopBatchThread();
    void MakeSockets();

    // The batch: its packets (owned) and the building flag, guarded by
    // batchMutex; appended only while building, emptied by ABORT_BATCH once
    // the thread has ended or by the thread at its own end, and read by the
    // thread while it runs. The running flag and the stop request are read
    // without the lock.
    mutable std::mutex batchMutex;
    CDList<NetworkLinkPacket> batchList;  // guarded by batchMutex
    bool batchBuilding = false;           // guarded by batchMutex
    int batchThreadID = 0;                // guarded by batchMutex: 0 none to reap
    std::atomic<bool> batchRunning{false};
    std::atomic<bool> batchStop{false};
    char slaveTrackName[17] = {};
    std::array<CommandHandler, 91> handlers;
    CommandRun lastRun;
    std::vector<ListEntry> replyList;
    uint32_t replyListWord = 0;
    std::atomic<int> transportBusy{0};
    std::atomic<int> localLocked{1};
    int slavePhysicalTracks[7] = {};
    int slavePhysicalPerLogical[7] = {};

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

    // Set when the unit is a slave of the serial link: by the acceptance
    // check (never cleared there) and by every tick (set or cleared).
    std::atomic<int> mvlinkSlaveFlag{0};
    unsigned char idBits[7] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};

    NetworkAccess access;
    std::unique_ptr<RTXSocket> receiveSocket, sendSocket;
    std::unique_ptr<RTXEvent> resetEvent;
    std::atomic<bool> resetPending{false};
    std::atomic<int> dhcpResets{0};
    std::atomic<uint32_t> lastSender{0};
    std::atomic<long> pollsRouted{0};
    std::atomic<long> pollsAnswered{0};
    // The poll's copy of the song and the preferences, written on the link
    // task and read by the receiver, both under snapshotMutex (held for a
    // copy only).
    mutable std::mutex snapshotMutex;
    PollSnapshot snapshot;
    TickHook cdClipHook, importHook;
    // The network master's slave table: ID, physical and logical tracks of
    // entries 1 to 7 (index 0 unused), guarded by slaveMutex.
    mutable std::mutex slaveMutex;
    int slaveTable[8][3] = {};
    std::atomic<uint32_t> activeSlaves{0};
    std::array<std::unique_ptr<NetworkLinkSlaveStatus>, 8> slaveStatus;
    PhysicalChannelMask fromTracks, toTracks;  // guarded by slaveMutex
    std::atomic<long long> fixedCueUs{0};
    std::atomic<unsigned long> maxProjectRate{192000};
    std::atomic<int> scanCount{0};
    std::atomic<int> realigned{0};
    std::atomic<int> tickCount{0};
    std::mutex refusedMutex;
    std::map<uint32_t, long long> refusedLogged;  // sender: when last logged (µs)

    std::atomic<int> mode{kIdle};
    std::atomic<int> selections{0};
};

// Null until the task is made.
extern NetworkLink *theNetworkLink;

// The span of one command the network master sends to its slaves: while
// one is open the master's own broadcasts (WAIT_FOR_SLAVES, UNMOUNT_DISK,
// NOTHING) hold back.
class NetworkLinkBlock {
public:
    NetworkLinkBlock() { depth.fetch_add(1); }
    ~NetworkLinkBlock() { depth.fetch_sub(1); }
    NetworkLinkBlock(const NetworkLinkBlock &) = delete;
    NetworkLinkBlock &operator=(const NetworkLinkBlock &) = delete;
    static int InCommandFlag() { return depth.load() > 0 ? 1 : 0; }

private:
    static inline std::atomic<int> depth{0};
};

// The ID of the last batch thread "NetLinkBatchThread" spawned (0 until the
// first batch runs), and its body: ProcessBatchedCommands on `link`.
extern std::atomic<int> batch_thread;
int batch_thread_func(NetworkLink *link);
