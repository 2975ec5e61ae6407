// The link's fast path on the receiver thread, the slaves' status records
// and the master's merge of them, and solo mode's keys and display.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "remote/LCD.h"
#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"

namespace {

// Process deals with the first six of these commands on the receiver thread. A command that is
// none of them is copied and queued for the link task.
constexpr uint8_t kPollSlave = 9;
constexpr uint8_t kSlaveStatus = 10;
constexpr uint8_t kDisplayPacket = 39;
constexpr uint8_t kJogPacket = 40;
constexpr uint8_t kButtonPacket = 41;
constexpr uint8_t kHeartbeat = 46;
// While LinkFlag is off, Process still takes commands up to and including 6 and drops higher ones.
constexpr uint8_t kLastConfigCommand = 6;
// It lies above the low five bits that carry the status code (s & 0x1F), so BuildStatusReply can
// OR it in and TakeStatus can test it without disturbing the code.
constexpr int kStatusRealignBit = 0x40;
constexpr int kFlagBlink = 0x01;
constexpr int kFlagAutopunch = 0x02;
constexpr int kFlagCannotFlatten = 0x10;
// Message slots of the status reply (as the codec lays them out).
constexpr int kSlotSequence = 0, kSlotUnit = 1, kSlotStatus = 2, kSlotProject = 3, kSlotFlags = 4, kSlotLogical = 5,
              kSlotMasks = 6, kSlotCounter = 16, kSlotRealign = 17;

// A function-local static is built on first use, so peers can be installed even from another
// file's static initialiser. Access takes no lock, so install the peers before other threads use
// the link.
RovazUriz::Peers &ThePeers()
{
    static RovazUriz::Peers peers;
    return peers;
}

// An unset hook yields the fallback, so the link can run with just some peers installed. Hooks
// that return nothing are tested at the place of the call instead.
int Ask(const std::function<int()> &f, int fallback) { return f ? f() : fallback; }

}  // namespace

// Gives the signed distance from b to a on counters that wrap at 24 bits, in the range -0x800000
// to 0x7FFFFF. With a = 5 and b = 0xFFFFFE the result is 7, across the wrap. With a = 2 and b = 5
// the masked difference is 0xFFFFFD, bit 23 is set, and taking off 0x1000000 gives -3.
long RovazUriz::SubtractCounters(unsigned long a, unsigned long b)
{
    long d = long((a - b) & 0xFFFFFF);
    return (d & 0x800000) ? d - 0x1000000 : d;
}

// Replaces the whole set, so a hook left empty in the argument is removed even if it was installed
// before.
void RovazUriz::InstallPeers(const Peers &peers) { ThePeers() = peers; }

const RovazUriz::Peers &RovazUriz::InstalledPeers() { return ThePeers(); }

// ---- identity -------------------------------------------------------------------

int RovazUriz::UnitID() const { return LinkFlag() && IsSlave() ? GrantedID() : 0; }

// UnitID is 0 on a unit that is not a slave, so a master counts as soloed when soloID is 0.
bool RovazUriz::IsSoloed() const { return LinkFlag() && IsSoloMode() && soloID.load() == UnitID(); }

// Not the plain opposite of IsSoloed: with the link off or outside solo mode both are false.
bool RovazUriz::IsUnsoloed() const { return LinkFlag() && IsSoloMode() && soloID.load() != UnitID(); }

int RovazUriz::SoloID() const { return LinkFlag() && IsSoloMode() ? soloID.load() : -1; }

// Keeps broadcast as the inverse of soloMode, so change the two together through this method.
void RovazUriz::SoloMode(bool on, int id)
{
    soloID.store(id, std::memory_order_relaxed);
    soloMode.store(on, std::memory_order_relaxed);
    broadcast.store(!on, std::memory_order_relaxed);
}

// Solo mode suspends polling without clearing the polling flag, so polling resumes by itself when
// the solo ends.
bool RovazUriz::IsPolling() const { return polling.load() && IsMaster() && !IsSoloMode(); }

// ---- the active slaves ----------------------------------------------------------

bool RovazUriz::SlaveActive(int id) const
{
    // The range test has to come first, since shifting by a negative or too large count is
    // undefined. The shift binds tighter than the &, so this reads bit id of the mask.
    return id >= 0 && id < kNumUnits && (activeMask.load(std::memory_order_relaxed) >> id & 1u);
}

// Changes just the mask bit, atomically, so updates for different ids from two threads are both
// kept. The place table and slaveCount do not follow until FindLowestActiveSlave runs, which is
// why DropSlave and TakeStatus call it right afterwards.
void RovazUriz::SlaveActive(int id, bool on)
{
    if (id < 1 || id > kNumSlaves)
        return;
    if (on)
        activeMask.fetch_or(1u << id, std::memory_order_relaxed);
    else
        activeMask.fetch_and(~(1u << id), std::memory_order_relaxed);
}

// Places count from 1. The result is a copy taken under the lock; an empty place and a place out
// of range both come back with id 0.
RovazUriz::Place RovazUriz::PlaceAt(int place) const
{
    CheckedLock hold(tableMutex);
    return place >= 1 && place <= kNumSlaves ? table[size_t(place)] : Place{};
}

// Returns 0 when the id has no place. Empty places hold id 0, so without the id != 0 test a search
// for 0 would find the first free place.
int RovazUriz::PlaceOf(int id) const
{
    CheckedLock hold(tableMutex);
    for (int p = 1; p <= kNumSlaves; ++p)
        if (table[size_t(p)].id == id && id != 0)
            return p;
    return 0;
}

// Empties the places but leaves activeMask and slaveCount alone. A following FindLowestActiveSlave
// refills the table from the mask, with the track counts back at zero until they are stored again.
void RovazUriz::ResetLowestActiveSlave()
{
    CheckedLock hold(tableMutex);
    table.fill(Place{});
}

// Keeps the table sorted by rising id, without gaps or duplicates. With ids 2 and 5 in places 1
// and 2, inserting 3 stops at place 2, moves 5 to place 3 and puts 3 in its stead. An id already
// present keeps its entry and its track counts.
void RovazUriz::InsertActiveSlave(int id)
{
    if (id < 1 || id > kNumSlaves)
        return;
    CheckedLock hold(tableMutex);
    for (int p = 1; p <= kNumSlaves; ++p) {
        Place &here = table[size_t(p)];
        if (here.id == 0) {
            here = Place{id, 0, 0, 1};
            return;
        }
        if (here.id == id)
            return;
        if (here.id > id) {
            // Runs from the end downwards so that each entry is copied before it is overwritten.
            // The ids are distinct and lie in 1 to kNumSlaves, so while one is absent the last
            // place is free and nothing falls off the end.
            for (int q = kNumSlaves; q > p; --q)
                table[size_t(q)] = table[size_t(q - 1)];
            here = Place{id, 0, 0, 1};
            return;
        }
    }
}

// Adds active slaves that have no place yet, but does not take out one whose active bit was
// cleared. Such a slave keeps its place, and the tracks after it keep their numbers, until
// ResetLowestActiveSlave. The count covers active slaves alone, so it can be lower than the number
// of filled places.
void RovazUriz::FindLowestActiveSlave()
{
    for (int id = 1; id <= kNumSlaves; ++id)
        if (SlaveActive(id))
            InsertActiveSlave(id);
    int count = 0;
    for (int id = 1; id <= kNumSlaves; ++id)
        count += SlaveActive(id) ? 1 : 0;
    slaveCount.store(count, std::memory_order_relaxed);
}

// Returns 0 for an empty place and -1 for one outside the table, so callers test for a result
// above 0.
int RovazUriz::ActiveSlave(int place) const
{
    if (place < 1 || place > kNumSlaves)
        return -1;
    return PlaceAt(place).id;
}

int RovazUriz::ActiveSlaveNumLogicalTracks(int place) const
{
    if (!LinkFlag() || place < 1 || place > kNumSlaves)
        return -1;
    return PlaceAt(place).logical;
}

// The index is zero-based: index 0 is place 1. With 24 physical and 8 logical tracks the result is
// 3 if the slave interleaves and 1 if not. A count of zero gives 0, which also guards the
// division.
int RovazUriz::PhysicalToLogicalTrackCount(int index) const
{
    const Place p = PlaceAt(index + 1);
    if (p.physical == 0 || p.logical == 0)
        return 0;
    return p.interleave ? p.physical / p.logical : 1;
}

void RovazUriz::StoreNumPhysicalTracksForSlave(int id, int tracks, int interleave)
{
    // PlaceOf takes tableMutex itself, so it is called before the block below locks the same
    // mutex. A slave without a place is ignored.
    const int place = PlaceOf(id);
    if (!place)
        return;
    {
        CheckedLock hold(tableMutex);
        table[size_t(place)].physical = tracks;
        table[size_t(place)].interleave = interleave;
    }
    RTXDebug::Printf("MVLINK: Found slave #%d :  ID = %d  #Physical Tracks = %d  AudioInterleave = %d\n", place, id,
                     tracks, interleave);
}

// Fed by TakeStatus when a reply carries a logical count. The slave must already have a place, or
// the count is dropped.
void RovazUriz::StoreNumLogicalTracksForSlave(int id, int tracks)
{
    const int place = PlaceOf(id);
    if (!place)
        return;
    {
        CheckedLock hold(tableMutex);
        table[size_t(place)].logical = tracks;
    }
    RTXDebug::Printf("MVLINK: Found slave #%d :  ID = %d  #Logical Tracks = %d\n", place, id, tracks);
}

// The tracks of the linked machine are numbered this unit's first, then
// each place's in turn: logical counts with compact grouping, physical
// counts without.
int RovazUriz::WhichSlave(int track, int &local) const
{
    // Stays -1 both for this unit's own tracks and for invalid ones. The return value is 0 in both
    // cases too, so the caller cannot tell them apart from the result.
    local = -1;
    if (!LinkFlag())
        return 0;
    const Peers &peers = ThePeers();
    const bool compact = Ask(peers.compactGrouping, 0) != 0;
    int sum = compact ? Ask(peers.numLogicalTracks, 24) : Ask(peers.numPhysicalTracks, 24);
    int owner = 0, ownerStart = 0, places = 0;
    // The walk does not stop at the first match: each place that starts at or before the track
    // replaces the one found earlier, so the last such place wins. With 24 own tracks and places
    // of 16 and 24, the places start at 24 and 40 and the total is 64; track 45 ends at place 2
    // with local 5.
    for (int p = 1; p <= kNumSlaves; ++p) {
        const Place here = PlaceAt(p);
        if (here.id == 0)
            break;
        ++places;
        if (track >= sum) {
            owner = here.id;
            ownerStart = sum;
        }
        sum += compact ? here.logical : here.physical;
    }
    // Can be tested only after the walk, when sum holds the total of the whole linked machine.
    if (track < 0 || track >= sum) {
        RTXDebug::Printf("ZIV: RovazUriz::WhichSlave(): logTrack %d (BUT_ID) not valid, %s[ %d ]=%d\n", track + 1,
                         compact ? "MVLinkNumLogTracks" : "MVLinkNumPhysTracks", places, sum);
        return 0;
    }
    if (owner)
        local = track - ownerStart;
    return owner;
}

// The unit whose viewable range [first, first + logical count) holds the
// track, on the broadcasting master; 0 (local unchanged) otherwise.
int RovazUriz::GetSlaveIDFromTrack(int track, int *local) const
{
    if (!IsMaster() || IsSoloMode())
        return 0;
    // Slave ranges begin after the master's own viewable tracks. With 24 of those and logical
    // counts of 8 and 16, place 1 holds 24 to 31 and place 2 holds 32 to 47, so track 33 gives
    // place 2's id and local 1.
    int first = Ask(ThePeers().numViewableTracks, 24);
    for (int p = 1; p <= kNumSlaves; ++p) {
        const Place here = PlaceAt(p);
        if (here.id == 0)
            break;
        if (track >= first && track < first + here.logical) {
            if (local)
                *local = track - first;
            return here.id;
        }
        first += here.logical;
    }
    return 0;
}

// The bit must be cleared before the recount, or slaveCount would still include the lost slave.
// Its place in the table stays.
void RovazUriz::DropSlave(int id)
{
    SlaveActive(id, false);
    FindLowestActiveSlave();
}

void RovazUriz::SlaveCompleted()
{
    // Takes one off the count but never goes below zero, so a surplus completion has no effect. A
    // failed exchange reloads n, which therefore ends as the value before this call's decrement: n
    // == 1 means that this call delivered the last one awaited.
    int n = pendingCompletions.load();
    while (n > 0 && !pendingCompletions.compare_exchange_weak(n, n - 1)) {
    }
    if (n == 1) {
        // The count is atomic, yet the mutex is still needed: a waiter that checks the count under
        // it cannot miss a notification falling between its check and its sleep.
        std::lock_guard<std::mutex> hold(completionMutex);
        completion.notify_all();
    }
}

std::string RovazUriz::SlaveTrackName() const
{
    CheckedLock hold(nameMutex);
    return trackName;
}

void RovazUriz::SlaveTrackName(const std::string &name)
{
    CheckedLock hold(nameMutex);
    trackName = name.substr(0, kTrackNameMax);
}

// ---- the lock of the link clock -------------------------------------------------

void RovazUriz::LocalLockedFlag(int locked)
{
    // The old value serves just to print the message once per loss of lock. The realignment
    // request is raised again on each unlocked call.
    const int was = localLocked.load(std::memory_order_relaxed);
    if (!locked && IsMaster() && !IsSoloed() && MasterRealignFlag()) {
        if (was)
            RTXDebug::Printf("Master is not locked!\n");
        RealignFlag(1);
        // Puts Tick back to the start of its countdown, so the full delay runs again after the
        // latest loss of lock.
        realignCountdown.store(0);
    } else if (!locked && IsSlave() && !IsSoloed()) {
        if (was)
            RTXDebug::Printf("Slave is not locked!\n");
        // On a slave this flag travels to the master in the next status reply, where
        // BuildStatusReply clears it.
        RealignFlag(1);
    }
    localLocked.store(locked, std::memory_order_relaxed);
}

// ---- the fast path ----------------------------------------------------------------

void RovazUriz::Process(RovazUrizPacket &packet)
{
    // Done before the address is checked, so a packet meant for another unit also ends the
    // lost-master state that LostPartner marks with -1.
    if (TimeoutMask() == -1)
        TimeoutMask(0);
    const unsigned char dest = packet.DestID();
    const unsigned char cmd = packet.Command();
    if (!LinkFlag() && cmd > kLastConfigCommand) {
        RTXDebug::Printf("MLNK: ROVAZUriz disabled, ignoring ID=%02x %s\n", dest, CommandName(cmd));
        return;
    }
    // Destination 0 addresses every unit. The configured id is compared because UnitID is 0 while
    // the link is off, and a configuration command sent to this unit alone would then be refused.
    if (dest != 0 && dest != ConfiguredID())
        return;
    switch (cmd) {
    case kPollSlave: {
        if (!IsSlave())
            return;
        const unsigned char sequence = packet.Data8(RovazUrizPacket::kFirstData);
        const bool meters = packet.Data8(RovazUrizPacket::kFirstData + 1) != 0;
        int reported = kStatusIdle;
        // The reply's status code is also handed back, so that exactly the completion which was
        // sent can be cleared below.
        RovazUrizPacket *reply = BuildStatusReply(sequence, meters, &reported);
        if (!reply)
            return;
        Queue(reply);
        // Each completion is reported once: the one this reply carries is
        // cleared. The link task may finish a command while the reply is
        // built; its completion is then still pending and goes in the next
        // reply, or the master's wait for it would run to its limit.
        if (reported == kStatusDone || reported == kStatusFailed || reported == kStatusWaited)
            status.compare_exchange_strong(reported, kStatusIdle, std::memory_order_relaxed);
        return;
    }
    case kSlaveStatus: TakeStatus(packet); return;
    case kDisplayPacket: TakeDisplay(packet); return;
    case kJogPacket: TakeJog(packet); return;
    case kButtonPacket: TakeButtons(packet); return;
    // Nothing more to do: the timeout mark was already cleared on entry.
    case kHeartbeat: return;
    default: break;
    }
    // Queued before the link task can see the command: once queued, the
    // task may run it and set its completion at once, which a later
    // "queued" would overwrite unreported (the master's wait for it would
    // then run to its limit).
    Status(kStatusQueued);
    // The packet belongs to the caller, so the link task gets its own heap copy. QueueEvent takes
    // over that copy and deletes it if it cannot be queued; the limit of 0 means no depth check.
    auto *copy = new RovazUrizPacket(packet);
    QueueEvent(copy, 0);
    if (afterCommandQueued)
        afterCommandQueued();
}

// Takes over the packet whether or not a transmitter exists, so the caller must not touch it
// afterwards.
void RovazUriz::Queue(RovazUrizPacket *packet)
{
    if (theRovazUrizTransmitter)
        theRovazUrizTransmitter->QueueEvent(packet, 0);
    else
        delete packet;
}

// Builds the slave's answer to a poll and gathers the news waiting for the master. One-time items
// are cleared as they are read, so each goes into a single reply. The caller owns the result,
// which is null if the message does not fit a frame.
RovazUrizPacket *RovazUriz::BuildStatusReply(unsigned char sequence, bool meters, int *reported)
{
    const Peers &peers = ThePeers();
    linkcodec::Message m;
    m.dest = 0;
    m.command = kSlaveStatus;
    m.value[kSlotSequence] = sequence;
    m.value[kSlotUnit] = UnitID();
    // Read once, so the code put in the reply and the one given back in *reported agree even if
    // the link task changes the status meanwhile.
    const int current = Status();
    if (reported)
        *reported = current;
    int s = current & 0x1F;
    if (RealignFlag()) {
        RTXDebug::Printf("Informing master of misalignment\n");
        RealignFlag(0);
        s |= kStatusRealignBit;
    }
    // Exchange reads and clears in one step, so a project set by another thread at this moment
    // goes into this reply or the next and is not wiped unsent.
    if (int project = nextLinkedProject.exchange(0)) {
        RTXDebug::Printf("Informing master to use project %d\n", project);
        s |= linkcodec::kStatusProjectBit;
        m.value[kSlotProject] = project;
    }
    m.value[kSlotStatus] = s;
    int flags = 0;
    const bool recording = Ask(peers.transportState, 0) == 2;
    // A unit that is not recording reports the flag as set. The master combines the slaves with a
    // logical AND in CombinedSlaveBlinkRecordFlag, so an idle slave must not hold the result at
    // false.
    if (!recording || Ask(peers.blinkRecordFlag, 0) == 1)
        flags |= kFlagBlink;
    if (SlaveCancelledAutopunchFlag()) {
        flags |= kFlagAutopunch;
        SlaveCancelledAutopunchFlag(0);
    }
    if (nameRequest.exchange(-1) != -1) {
        flags |= linkcodec::kFlagName;
        // Cut so that the reply always fits one frame.
        m.text = SlaveTrackName().substr(0, kReplyNameMax);
    }
    if (logicalRequest.exchange(0) != 0) {
        flags |= linkcodec::kFlagLogical;
        m.value[kSlotLogical] = std::clamp(Ask(peers.numLogicalTracks, 24), 0, 24);
    }
    if (SlaveCannotFlattenFlag()) {
        flags |= kFlagCannotFlatten;
        SlaveCannotFlattenFlag(0);
    }
    // A sample of -1 means that no alignment data is waiting. Both values go back to -1 once
    // copied, so one measurement is reported once.
    const long long realign = realignSample.load();
    if (realign != -1) {
        flags |= linkcodec::kFlagRealign;
        m.value[kSlotCounter] = realignCounter.load() & 0xFFFFFF;
        m.value[kSlotRealign] = realign;
        realignCounter.store(-1);
        realignSample.store(-1);
    }
    m.value[kSlotFlags] = flags;
    // Starts at zero, so without a localMasks hook the reply carries empty masks. Each mask is
    // sent as 24 bits, one per track.
    uint32_t masks[linkcodec::kStatusMasks] = {};
    if (peers.localMasks)
        peers.localMasks(masks);
    for (int i = 0; i < linkcodec::kStatusMasks; ++i)
        m.value[size_t(kSlotMasks + i)] = masks[i] & 0xFFFFFF;
    if (meters) {
        m.raw.assign(linkcodec::kMeterBytes, 0);
        if (peers.localMeters)
            peers.localMeters(m.raw.data());
    }
    auto *reply = new RovazUrizPacket(0, kSlaveStatus);
    if (linkcodec::Encode(m, *reply) != err::NoError || reply->ErrorFlag()) {
        RTXDebug::Printf("MLNK: status reply does not fit a frame\n");
        delete reply;
        return nullptr;
    }
    return reply;
}

// The master's counterpart of BuildStatusReply. It decodes the reply, stores it in the unit's
// record and then acts on the flags. The record is updated first because later steps, such as the
// armed-tracks test, read the records and must see this reply.
void RovazUriz::TakeStatus(RovazUrizPacket &packet)
{
    if (!IsMaster())
        return;
    linkcodec::Message m;
    // Read straight from the packet rather than from the decoded message, so the log can name the
    // unit even when decoding fails. The range check that follows matters because the unit indexes
    // records.
    const int unit = packet.Data8(RovazUrizPacket::kFirstData + 1);
    if (linkcodec::Decode(packet, &m) != err::NoError || unit < 1 || unit > kNumSlaves ||
        m.text.size() > size_t(kTrackNameMax)) {
        malformed.fetch_add(1, std::memory_order_relaxed);
        RTXDebug::Printf("MLNK: malformed SLAVE_STATUS from unit %d dropped\n", unit);
        return;
    }
    int s = int(m.value[kSlotStatus]);
    if (s & linkcodec::kStatusProjectBit) {
        int project = int(m.value[kSlotProject]);
        int now = nextLinkedProject.load();
        // Raises the shared project number to the highest one reported. If it is 7, a slave
        // reporting 5 changes nothing and one reporting 9 makes it 9.
        while (project > now && !nextLinkedProject.compare_exchange_weak(now, project)) {
        }
        s &= ~linkcodec::kStatusProjectBit;
    }
    int flags = int(m.value[kSlotFlags]);
    if (flags & linkcodec::kFlagName)
        SlaveTrackName(m.text);
    if (flags & linkcodec::kFlagLogical)
        StoreNumLogicalTracksForSlave(unit, int(m.value[kSlotLogical]));
    // Name and logical count have been used up here; the remaining flags stay in the record for
    // later readers such as the blink test.
    flags &= ~(linkcodec::kFlagName | linkcodec::kFlagLogical);
    // A set bit in absent marks a slot that the reply did not carry. The record then keeps its
    // earlier masks or meters instead of being zeroed.
    const bool masks = !(m.absent & (1u << kSlotMasks));
    const bool meters = !(m.absent & (1u << linkcodec::kMetersSlot)) && m.raw.size() == size_t(linkcodec::kMeterBytes);
    // The reply's mask order: arm, record, monitor, solo, zoom solo,
    // audible, mute, valid, clip, edit.
    static constexpr RovazUrizSlaveStatus::Mask kOrder[linkcodec::kStatusMasks] = {
        RovazUrizSlaveStatus::kArm,  RovazUrizSlaveStatus::kRec,      RovazUrizSlaveStatus::kMonitor,
        RovazUrizSlaveStatus::kSolo, RovazUrizSlaveStatus::kZoomSolo, RovazUrizSlaveStatus::kAudible,
        RovazUrizSlaveStatus::kMute, RovazUrizSlaveStatus::kValid,    RovazUrizSlaveStatus::kClip,
        RovazUrizSlaveStatus::kEdit};
    records[size_t(unit)].Update([&](RovazUrizSlaveStatus::Data &d) {
        d.status = uint8_t(s);
        d.flags = uint8_t(flags);
        // kOrder turns the position in the reply into the record's own mask index, so its order
        // must match the one in which localMasks fills the array on the slave.
        if (masks)
            for (int i = 0; i < linkcodec::kStatusMasks; ++i)
                d.masks[size_t(kOrder[i])] = uint32_t(m.value[size_t(kSlotMasks + i)]) & 0xFFFFFF;
        if (meters) {
            // The meter block holds the power values of all tracks first, followed by their peaks.
            std::copy_n(m.raw.begin(), RovazUrizSlaveStatus::kMeterTracks, d.power.begin());
            std::copy_n(m.raw.begin() + RovazUrizSlaveStatus::kMeterTracks, RovazUrizSlaveStatus::kMeterTracks,
                        d.peak.begin());
        }
        ++d.scanCount;
    });
    if (flags & linkcodec::kFlagRealign) {
        const unsigned long slaveCounter = (unsigned long)m.value[kSlotCounter] & 0xFFFFFF;
        const long long slaveSample = m.value[kSlotRealign];
        const long bias = SubtractCounters((unsigned long)RealignCounter() & 0xFFFFFF, slaveCounter);
        const long long own = realignSample.load();
        RTXDebug::Printf("AlignmentData: Counter: M=%06lx    S=%06lx    Bias=%08lxH\n",
                         (unsigned long)RealignCounter() & 0xFFFFFF, slaveCounter, (unsigned long)bias & 0xFFFFFFFF);
        RTXDebug::Printf("AlignmentData: Sample : M=%09llx S=%09llx Bias=%08llxH\n", (unsigned long long)own,
                         (unsigned long long)slaveSample, (unsigned long long)(own - slaveSample) & 0xFFFFFFFF);
        // Packs the bias and the unit into one number. A bias of -3 from unit 2 gives -766, whose
        // low byte is still 2. Multiplying rather than shifting keeps this well defined for a
        // negative bias.
        RealignMessageFlag(bias * 256 + unit);
    }
    const int low = s & 0x1F;
    RovazUrizTransmitter *tx = theRovazUrizTransmitter;
    const bool polledLast = tx && tx->PollID() == unit;
    // A slave reports a completion once, in whichever reply comes next. On
    // a busy line that can be its late answer to a repoll that arrives
    // after the master has moved on to poll another slave: it counts all
    // the same (from a slave still active; a lost one was counted when it
    // was dropped), or the master's wait would run to its limit.
    if (low == kStatusFailed)
        CommandErrorFlag(1);
    else if (low == kStatusWaited && (polledLast || SlaveActive(unit)))
        SlaveCompleted();
    if (s & kStatusRealignBit) {
        RTXDebug::Printf("Slave %02d needs realignment\n", unit);
        RealignFlag(1);
    }
    // A slave that answers while an acknowledgement is awaited joins the active ones. This has to
    // come before the waiting flag is cleared below, or the polled slave's own answer would no
    // longer qualify.
    if (tx && tx->WaitingForAckFlag() && !SlaveActive(unit)) {
        SlaveActive(unit, true);
        FindLowestActiveSlave();
    }
    if (tx && polledLast)
        tx->WaitingForAckFlag(0);
    // The cancellation is accepted only when no active slave still has an armed track, judged with
    // the masks just stored.
    if (Ask(ThePeers().autoPunch, 0) && (flags & kFlagAutopunch) && !CombinedSlaveTracksArmedFlag())
        SlaveCancelledAutopunchFlag(1);
    if (flags & kFlagCannotFlatten)
        SlaveCannotFlattenFlag(1);
}

void RovazUriz::TakeDisplay(RovazUrizPacket &packet)
{
    if (!IsMaster() || !IsSoloMode())
        return;
    linkcodec::Message m;
    if (linkcodec::Decode(packet, &m) != err::NoError) {
        malformed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The display packet's sender is not checked; its content is filed under the soloed unit. The
    // range test protects the index and also excludes id 0, the master itself.
    const int id = soloID.load();
    if (id < 1 || id > kNumSlaves)
        return;
    bool newText = false;
    records[size_t(id)].Update([&](RovazUrizSlaveStatus::Data &d) {
        // Copies no more than both sides hold. A shorter block leaves the remaining lights as they
        // were.
        std::copy_n(m.raw.begin(), std::min<size_t>(m.raw.size(), d.lights.size()), d.lights.begin());
        // Compared before the text is overwritten, and carried out of the lambda so that
        // LCD::NoteChange runs after the record update has finished.
        newText = d.lcd != m.text;
        d.lcd = m.text;
    });
    // The bus transmitters show this text in the solo: a new page wakes
    // their pause as the unit's own LCD writes do.
    if (newText)
        LCD::NoteChange();
}

void RovazUriz::TakeJog(RovazUrizPacket &packet)
{
    if (!IsSoloed())
        return;
    // SendWheel stores signed values as plain bytes, so the cast restores the sign: -1 travels as
    // 0xFF. Movement, velocity and counter must be read at the offsets in which SendWheel writes
    // them.
    const auto movement = (signed char)packet.Data8(RovazUrizPacket::kFirstData);
    const auto velocity = (signed char)packet.Data8(RovazUrizPacket::kFirstData + 1);
    const unsigned long counter = packet.Data32(RovazUrizPacket::kFirstData + 2);
    const Peers &peers = ThePeers();
    if (peers.wheel)
        peers.wheel(velocity, counter);
    if (peers.userEvent)
        peers.userEvent(3, 0, unsigned(counter), movement);
    // A jog packet is answered with a heartbeat, whereas a button packet is answered with a
    // display page.
    SendHeartbeat();
}

void RovazUriz::TakeButtons(RovazUrizPacket &packet)
{
    if (!IsSoloed())
        return;
    linkcodec::Message m;
    if (linkcodec::Decode(packet, &m) != err::NoError) {
        // A count beyond the bytes that came.
        malformed.fetch_add(1, std::memory_order_relaxed);
        RTXDebug::Printf("MLNK: malformed BUTTON_PACKET dropped\n");
        return;
    }
    // Sent before the keys are passed on and even when the packet holds none, so an empty button
    // packet still fetches a fresh display for the master.
    SendDisplay();
    const Peers &peers = ThePeers();
    for (uint16_t word : m.keys)
        if (peers.userEvent)
            peers.userEvent((word & 0x8000) ? 1 : 2, word & 0x7FFF, 0, 0);
}

// ---- solo mode --------------------------------------------------------------------

void RovazUriz::SendButton(unsigned char type, unsigned short key)
{
    CheckedLock hold(soloMutex);
    // When the queue is full the new key is dropped and the older ones keep their order.
    if (soloKeyCount >= kSoloKeys) {
        RTXDebug::Printf("Solo button Q is full!\n");
        return;
    }
    // Type 1 sets the top bit and other types leave it clear, as TakeButtons expects. Type 1 with
    // key 0x12 is stored as 0x8012.
    soloKeys[size_t(soloKeyCount++)] = uint16_t((key & 0x7FFF) | (type == 1 ? 0x8000 : 0));
}

int RovazUriz::SoloKeysQueued() const
{
    CheckedLock hold(soloMutex);
    return soloKeyCount;
}

// Sends the queued keys in one packet to the soloed unit. An empty queue still produces a packet,
// which makes the other side send its display.
void RovazUriz::SendButtons()
{
    linkcodec::Message m;
    m.dest = uint8_t(soloID.load());
    m.command = kButtonPacket;
    {
        // Held just while the keys are copied and the count reset, so a key pressed during
        // encoding waits for the next packet.
        CheckedLock hold(soloMutex);
        m.keys.assign(soloKeys.begin(), soloKeys.begin() + soloKeyCount);
        soloKeyCount = 0;
    }
    auto *p = new RovazUrizPacket(m.dest, kButtonPacket);
    if (linkcodec::Encode(m, *p) != err::NoError) {
        delete p;
        return;
    }
    Queue(p);
}

// Writes the fields directly instead of through the codec, so their order here is the format that
// TakeJog reads.
void RovazUriz::SendWheel(signed char movement, signed char velocity, unsigned long counter)
{
    auto *p = new RovazUrizPacket(uint8_t(soloID.load()), kJogPacket);
    p->SetData8((unsigned char)movement);
    p->SetData8((unsigned char)velocity);
    p->SetData32(counter);
    Queue(p);
}

void RovazUriz::SendDisplay()
{
    const Peers &peers = ThePeers();
    linkcodec::Message m;
    m.dest = 0;
    m.command = kDisplayPacket;
    m.value[0] = Ask(peers.flashPhase, 0) & 0xFF;
    // Zeroed beforehand, so the lights are reported as off when no lights hook is installed.
    m.raw.assign(linkcodec::kLightsBytes, 0);
    if (peers.lights)
        peers.lights(m.raw.data(), linkcodec::kLightsBytes);
    m.text = peers.lcdText ? peers.lcdText() : std::string();
    // Pads a short text with spaces or cuts a long one, so the master receives exactly kLcdChars
    // characters.
    m.text.resize(linkcodec::kLcdChars, ' ');
    auto *p = new RovazUrizPacket(0, kDisplayPacket);
    if (linkcodec::Encode(m, *p) != err::NoError) {
        delete p;
        return;
    }
    Queue(p);
}

// Written straight to the line, not through the queue.
void RovazUriz::SendHeartbeat()
{
    RovazUrizPacket p(0, kHeartbeat);
    // The checksum has to be in place before the raw bytes are handed over below. The packet can
    // live on the stack because no queue takes it over.
    p.ComputeChecksum();
    if (RovazUrizTransmitter *tx = theRovazUrizTransmitter)
        if (const int result = tx->SendData(p.Data(), p.PacketSize()))
            PrintError(result, "MLTX: Send heartbeat packet");
}

std::string RovazUriz::SoloLcdText() const
{
    // The text is the one TakeDisplay last stored for the soloed unit. An id outside the slaves,
    // such as 0 for the master itself, gives an empty string.
    const int id = soloID.load();
    if (id < 1 || id > kNumSlaves)
        return {};
    return records[size_t(id)].Snapshot().lcd;
}

// ---- the master's merge of the slaves ------------------------------------------

bool RovazUriz::MergesPlace(int place, bool needBroadcast) const
{
    // Callers use ActiveSlave(place) as an index into records after this returns true; the test
    // for a result above 0 rules out empty and invalid places. The track masks ask for broadcast
    // mode, while the meters are merged in solo mode as well.
    if (!IsMaster() || (needBroadcast && IsSoloMode()) || !Ask(ThePeers().requestMoreTracks, 0))
        return false;
    return ActiveSlave(place) > 0;
}

// True unless an active slave reports the dark phase. Without slaves, in solo mode or on a unit
// that is not the master it is also true, so it has no effect when combined with the unit's own
// blink phase by AND.
bool RovazUriz::CombinedSlaveBlinkRecordFlag() const
{
    if (!IsMaster() || IsSoloMode())
        return true;
    for (int id = 1; id <= kNumSlaves; ++id)
        if (SlaveActive(id) && !(records[size_t(id)].Flags() & kFlagBlink))
            return false;
    return true;
}

namespace {
// Whether any active slave's record has a track in the mask.
bool AnyActiveSlaveHas(const RovazUriz &link, RovazUrizSlaveStatus::Mask mask)
{
    for (int id = 1; id <= RovazUriz::kNumSlaves; ++id)
        if (link.SlaveActive(id) && link.SlaveStatus(id).MaskOf(mask) != 0)
            return true;
    return false;
}
}  // namespace

bool RovazUriz::CombinedSlaveRecordingFlag() const
{
    return IsMaster() && !IsSoloMode() && AnyActiveSlaveHas(*this, RovazUrizSlaveStatus::kRec);
}

bool RovazUriz::CombinedSlaveTracksArmedFlag() const
{
    return IsMaster() && !IsSoloMode() && AnyActiveSlaveHas(*this, RovazUrizSlaveStatus::kArm);
}

namespace {
// The record's masks in the order the controller's sets use: arm, record,
// monitor, solo, zoom solo, audible, mute, valid, clip, edit.
constexpr RovazUrizSlaveStatus::Mask kSetOrder[RovazUriz::kSlaveMasks] = {
    RovazUrizSlaveStatus::kArm,  RovazUrizSlaveStatus::kRec,      RovazUrizSlaveStatus::kMonitor,
    RovazUrizSlaveStatus::kSolo, RovazUrizSlaveStatus::kZoomSolo, RovazUrizSlaveStatus::kAudible,
    RovazUrizSlaveStatus::kMute, RovazUrizSlaveStatus::kValid,    RovazUrizSlaveStatus::kClip,
    RovazUrizSlaveStatus::kEdit};
}  // namespace

// Where each place's 24 tracks go, set one being the track keys 1 to 48
// and set two tracks 49 to 96:
//   place | compact grouping | tracks 49-96 shown | neither
//   1     | set one, word 1  | -                  | set two, word 0
//   2     | set two, word 0  | set one, word 0    | -
//   3     | set two, word 1  | set one, word 1    | -
void RovazUriz::GetSlaveTrackMasks(PhysicalChannelMask *setOne, PhysicalChannelMask *setTwo, bool upperView)
{
    // Only set two is cleared. Set one keeps what the caller put there, apart from the words
    // overwritten by a merged place.
    for (int i = 0; i < kSlaveMasks; ++i)
        setTwo[i] = PhysicalChannelMask();
    const bool compact = Ask(ThePeers().compactGrouping, 0) != 0;
    for (int place = 1; place <= 3; ++place) {
        if (!MergesPlace(place, true))
            continue;
        PhysicalChannelMask *set = nullptr;
        int word = 0;
        // Compact grouping is tested first and therefore wins over upperView in this method.
        if (compact) {
            set = place == 1 ? setOne : setTwo;
            word = place == 2 ? 0 : 1;
        } else if (upperView) {
            if (place == 1)
                continue;
            set = setOne;
            word = place == 2 ? 0 : 1;
        } else {
            if (place != 1)
                continue;
            set = setTwo;
            word = 0;
        }
        // One snapshot per place, so its ten masks belong together even if the receiver thread
        // stores a new reply during the loop.
        const auto d = records[size_t(ActiveSlave(place))].Snapshot();
        for (int i = 0; i < kSlaveMasks; ++i)
            set[i].Mask(word, d.masks[size_t(kSetOrder[i])] & 0xFFFFFF);
    }
}

void RovazUriz::UpdateTrackMasks(PhysicalChannelMask *arm, PhysicalChannelMask *record, PhysicalChannelMask *monitor,
                                 PhysicalChannelMask *solo, PhysicalChannelMask *zoomSolo, PhysicalChannelMask *audible,
                                 PhysicalChannelMask *mute, PhysicalChannelMask *valid, PhysicalChannelMask *clip)
{
    // Merges place 1 alone, into word 1 of each set. The nine arguments follow the first nine
    // entries of kSetOrder, so the two orders must be changed together; a null argument is
    // skipped.
    if (!MergesPlace(1, true))
        return;
    const auto d = records[size_t(ActiveSlave(1))].Snapshot();
    PhysicalChannelMask *masks[9] = {arm, record, monitor, solo, zoomSolo, audible, mute, valid, clip};
    for (int i = 0; i < 9; ++i)
        if (masks[i])
            masks[i]->Mask(1, d.masks[size_t(kSetOrder[i])] & 0xFFFFFF);
}

// With tracks 49 to 96 shown, place 2 goes to meters 1 to 24 and place 3
// to 25 to 48; with compact grouping places 1, 2 and 3 follow the master's
// own logical tracks, each with its logical track count, as far as 48;
// otherwise place 1 goes to meters 25 to 48.
void RovazUriz::UpdateTrackMeters()
{
    const Peers &peers = ThePeers();
    if (!peers.setMeter)
        return;
    auto copy = [&](int place, int first, int count) {
        const auto d = records[size_t(ActiveSlave(place))].Snapshot();
        // Stops at the 48th meter and at the tracks that a record holds, whatever count the slave
        // reported.
        for (int t = 0; t < count && first + t < 48 && t < RovazUrizSlaveStatus::kMeterTracks; ++t)
            peers.setMeter(first + t, d.power[size_t(t)], d.peak[size_t(t)]);
    };
    if (Ask(peers.tracks49to96, 0)) {
        if (MergesPlace(2, false))
            copy(2, 0, 24);
        if (MergesPlace(3, false))
            copy(3, 24, 24);
    } else if (Ask(peers.compactGrouping, 0)) {
        // With 20 own tracks and two places of 16, place 1 takes the zero-based meters 20 to 35
        // and place 2 takes 36 to 47, losing its last four. next is then 52 and the loop ends. A
        // place that is not merged is skipped without leaving a gap.
        int next = std::clamp(Ask(peers.numLogicalTracks, 24), 0, 48);
        for (int place = 1; place <= 3 && next < 48; ++place) {
            if (!MergesPlace(place, false))
                continue;
            const int n = PlaceAt(place).logical;
            copy(place, next, n);
            next += n;
        }
    } else if (MergesPlace(1, false)) {
        copy(1, 24, 24);
    }
}

// Tells whether a slave's meters would be shown, by the same choice of places as
// UpdateTrackMeters. Keep the two in step, or meters would be requested without being shown, or
// shown without being refreshed.
bool RovazUriz::WantsMeters(int id) const
{
    const Peers &peers = ThePeers();
    if (!Ask(peers.requestMoreTracks, 0))
        return false;
    int place = 0;
    for (int p = 1; p <= kNumSlaves; ++p)
        if (ActiveSlave(p) == id)
            place = p;
    if (place == 0)
        return false;
    const bool upper = Ask(peers.tracks49to96, 0) != 0;
    if (Ask(peers.compactGrouping, 0) && !upper)
        return place <= 3;
    if (upper)
        return place == 2 || place == 3;
    return place == 1;
}

// Returns true if the loss was handled here. A slave marks it with a timeout mask of -1, which the
// next packet received clears in Process. A master acts only while it solos another unit; losses
// during normal polling are handled in Tick.
bool RovazUriz::LostPartner()
{
    if (IsSlave()) {
        RTXDebug::Printf("Lost comm with master\n");
        TimeoutMask(-1);
        if (IsSoloed())
            LeaveLink();
        return true;
    }
    if (IsMaster() && IsUnsoloed()) {
        // Saved first, because LeaveLink sets soloID back to 1.
        const int id = soloID.load();
        RTXDebug::Printf("Lost comm while soloing slave ID=%02d\n", id);
        DropSlave(id);
        TimeoutMask(id);
        LeaveLink();
        return true;
    }
    return false;
}

void RovazUriz::LeaveLink()
{
    SoloMode(false, 1);
    polling.store(false);
    SlaveModeFlag(true);
    // Turned off before the linkOff hook runs, so the hook finds the link already in its final
    // state.
    LinkFlag(false);
    if (ThePeers().linkOff)
        ThePeers().linkOff();
}

// ---- the link task's side -----------------------------------------------------------

int RovazUriz::QueueEvent(RovazUrizPacket *packet, int limit)
{
    // The packet is taken over in every case: deleted here on failure, or passed on as a pointer
    // inside the message for the receiver of the queue to own. A limit of 0 skips the depth check.
    // The result is 1 if queued and 0 if not.
    if (!commandQueue || (limit && RTXQueue::MessageCount(commandQueue) >= limit)) {
        delete packet;
        return 0;
    }
    RTXMessage msg;
    msg.half[0] = 1;
    msg.word[2] = reinterpret_cast<uintptr_t>(packet);
    if (RTXQueue::SendMessage(commandQueue, msg, -1) != 0) {
        packet->Dump("MLNK: Command Queue Full");
        delete packet;
        return 0;
    }
    return 1;
}

void RovazUriz::Tick()
{
    RovazUrizTransmitter *tx = theRovazUrizTransmitter;
    if (tx && tx->PollTimeoutID() != -1) {
        const int id = tx->PollTimeoutID();
        // A timeout counts only while polling and for a slave still active, so a slave that was
        // already dropped is not counted as completed twice.
        if (IsPolling() && SlaveActive(id)) {
            DropSlave(id);
            TimeoutMask(id);
            if (PendingCompletions() > 0) {
                RTXDebug::Printf("MLNK: Lost comm (%d) waiting for command complete\n", id);
                // Set before the completion is counted, so a waiter woken by SlaveCompleted
                // already sees the error.
                CommandErrorFlag(1);
                SlaveCompleted();
            }
        }
        // Cleared even when the timeout was ignored, so one timeout is looked at on one tick only.
        tx->PollTimeoutID(-1);
    }
    const int countdown = realignCountdown.load();
    if (IsMaster() && !IsSoloed() && RealignFlag()) {
        const bool recording = Ask(ThePeers().transportState, 0) == 2;
        if (LocalLockedFlag() && !recording) {
            // The first tick with a request sets the countdown to 6, the next five bring it down
            // to 1, and the sixth after the start realigns.
            if (countdown == 0) {
                RTXDebug::Printf("Realigning slaves in %d ticks\n", 6);
                realignCountdown.store(6);
            } else if (countdown == 1) {
                // The realignment sends its frames under the send lock. A
                // command holding it now (a wait for the slaves'
                // completions) finishes first, and the realignment is
                // tried again on the next tick: this task also counts a
                // lost slave as completed, so it must not stop behind
                // that wait, which would then run to its full time.
                std::unique_lock<std::recursive_mutex> hold(sendMutex, std::try_to_lock);
                if (hold.owns_lock()) {
                    // Both are cleared before the realignment starts, so a request that arrives
                    // while it runs is kept and begins a new countdown.
                    realignCountdown.store(0);
                    RealignFlag(0);
                    RealignSlaves();
                }
            } else {
                realignCountdown.store(countdown - 1);
            }
        } else if (countdown) {
            RTXDebug::Printf("Backing off from realignment...\n");
            // RealignFlag stays set here, so the full countdown starts again once the clock is
            // locked and recording has stopped.
            realignCountdown.store(0);
        }
    } else if (countdown) {
        RTXDebug::Printf("Realignment aborted\n");
        realignCountdown.store(0);
    }
}
