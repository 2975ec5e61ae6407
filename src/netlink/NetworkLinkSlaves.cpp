// The network master's side of the link: the table of the slaves that
// answered a scan (IDs in rising order, with their track counts), the
// status records kept per slave, the scan and the broadcast waits, and the
// headroom figures. The unit never selects the network master role, so
// only construction (ResetSlaveStatus) reaches this from the running
// program; the rest is kept small and tested on its own.
#include <cstdio>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"
#include "netlink/NetworkLinkTransmitter.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"

namespace {

enum Column { kID = 0, kPhysical = 1, kLogical = 2 };
// The table is used from row 1 to row 7; an ID of 0 marks a free row.
constexpr int kEntries = 7;

bool NetworkOn()
{
    const Controller *c = theController;
    return c && c->NetworkLinkFlag();
}

// Takes ownership of the packet. The transmitter has it once QueueEvent accepts it; otherwise it
// is deleted here. Callers must not touch the packet afterwards.
void Transmit(NetworkLinkPacket *packet)
{
    NetworkLinkTransmitter *tx = theNetworkLinkTransmitter;
    if (!tx || !tx->QueueEvent(packet, 0))
        delete packet;
}

}  // namespace

void NetworkLinkSlaveStatus::Reset()
{
    values.fill(0);
    for (int n = 0; n < kMasksReset; ++n)
        masks[size_t(n)] = PhysicalChannelMask();
    for (int track = 0; track < TrackMeters::kTracks; ++track) {
        meters.Power(track, 0);
        meters.Peak(track, 0);
    }
    // CopyFrom gets a bare pointer with no length, so the zeroed buffer is made as large as
    // LED::DataSize() says.
    std::vector<unsigned char> dark(size_t(LED::DataSize()), 0);
    led.CopyFrom(dark.data());
}

// ---- the table --------------------------------------------------------------------------------

void NetworkLink::ResetLowestActiveSlave()
{
    std::lock_guard<std::mutex> hold(slaveMutex);
    for (auto &entry : slaveTable)
        entry[kID] = entry[kPhysical] = entry[kLogical] = 0;
}

// Clears the counters, the table and the records that exist. ResetLowestActiveSlave takes
// slaveMutex, which is not recursive, so a caller must not hold it.
void NetworkLink::ResetSlaveStatus()
{
    activeSlaves.store(0);
    slaveCount.store(0);
    duplicateCount.store(0);
    ResetLowestActiveSlave();
    for (auto &record : slaveStatus)
        if (record)
            record->Reset();
}

void NetworkLink::SlaveActive(int id, bool on)
{
    // Each ID is one bit of a 32-bit word, so ID 3 is 0x08. The range check also keeps the shift
    // defined. The update is atomic and needs no lock.
    if (id < 0 || id >= 32)
        return;
    if (on)
        activeSlaves.fetch_or(1u << id);
    else
        activeSlaves.fetch_and(~(1u << id));
}

void NetworkLink::InsertActiveSlave(int id)
{
    // With IDs limited to 1 to 7 and no ID entered twice, seven rows are enough: as long as the
    // table is filled here, the row pushed off the end is a free one.
    if (id < 1 || id > kEntries)
        return;
    std::lock_guard<std::mutex> hold(slaveMutex);
    // The first row that is free or has a higher ID is the place, which keeps the IDs rising.
    // Adding 3 to 2, 5 stops at row 2 and gives 2, 3, 5. An ID already there returns early and
    // keeps its counts.
    for (int k = 1; k <= kEntries; ++k) {
        int *entry = slaveTable[k];
        if (entry[kID] == id)
            return;
        if (entry[kID] == 0 || entry[kID] > id) {
            // Later entries move one place down; the last one is lost.
            for (int j = kEntries; j > k; --j) {
                slaveTable[j][kID] = slaveTable[j - 1][kID];
                slaveTable[j][kPhysical] = slaveTable[j - 1][kPhysical];
            }
            entry[kID] = id;
            entry[kPhysical] = 0;
            return;
        }
    }
}

void NetworkLink::FindLowestActiveSlave()
{
    // Copies the active bits into the table. It adds rows but removes none, and active IDs above 7
    // are not entered. The lock is taken inside InsertActiveSlave, so it must not be held here.
    for (int id = 1; id <= kEntries; ++id)
        if (SlaveActive(id))
            InsertActiveSlave(id);
}

int NetworkLink::ActiveSlave(int index) const
{
    // The index is a place in the table, not an ID. A place outside 1 to 7 gives -1, while a free
    // row gives 0.
    if (index < 1 || index > kEntries)
        return -1;
    std::lock_guard<std::mutex> hold(slaveMutex);
    return slaveTable[index][kID];
}

int NetworkLink::ActiveSlaveNumPhysicalTracks(int index) const
{
    if (index < 1 || index > kEntries || !NetworkOn())
        return -1;
    std::lock_guard<std::mutex> hold(slaveMutex);
    return slaveTable[index][kPhysical];
}

void NetworkLink::StoreNumPhysicalTracksForSlave(int id, int n)
{
    // An ID of 0 would match the first free row and put a count there. An ID not yet in the table
    // is ignored without a message, so the slave must be inserted before its counts are stored.
    if (id == 0)
        return;
    std::lock_guard<std::mutex> hold(slaveMutex);
    for (int k = 1; k <= kEntries; ++k)
        if (slaveTable[k][kID] == id) {
            slaveTable[k][kPhysical] = n;
            RTXDebug::Printf("NLINK: Found slave #%d :  ID = %d  #Physical Tracks = %d\n", k, id, n);
            return;
        }
}

void NetworkLink::StoreNumLogicalTracksForSlave(int id, int n)
{
    if (id == 0)
        return;
    std::lock_guard<std::mutex> hold(slaveMutex);
    for (int k = 1; k <= kEntries; ++k)
        if (slaveTable[k][kID] == id) {
            slaveTable[k][kLogical] = n;
            RTXDebug::Printf("NLINK: Found slave #%d :  ID = %d  #Logical Tracks = %d\n", k, id, n);
            return;
        }
}

// Adds the tracks of the slaves before this place, which is the offset of its first track among
// the slaves. With counts 24, 8, 24, place 3 gives 32 and place 1 gives 0.
int NetworkLink::CumulativeNumPhysicalSlaveTracks(int index) const
{
    if (!NetworkOn() || index < 1 || index > SlaveCount() || index > kEntries)
        return -1;
    std::lock_guard<std::mutex> hold(slaveMutex);
    int sum = 0;
    for (int k = 1; k < index; ++k)
        if (slaveTable[k][kID] != 0)
            sum += slaveTable[k][kPhysical];
    return sum;
}

// Walks the units in order, taking this unit's tracks first and then the rows. With 24 tracks
// here, slave 3 with 24 and slave 5 with 8, track 50 passes 24 and 48 and returns 5 with
// slaveTrack 2. A return of 0 means this unit or no match, and slaveTrack is then -1.
int NetworkLink::WhichSlave(int track, int &slaveTrack) const
{
    slaveTrack = -1;
    if (!NetworkOn())
        return 0;
    const Controller *c = theController;
    const bool compact = c && c->IsCompactGroupingOnAndAllowed();
    const int column = compact ? kLogical : kPhysical;
    // This unit's tracks come first.
    int first = c ? (compact ? c->NumLogicalTracks(0) : c->NumPhysicalTracks()) : 0;
    int lastIndex = 0, lastCount = 0;
    if (track >= 0 && track < first)
        return 0;
    if (track >= 0) {
        std::lock_guard<std::mutex> hold(slaveMutex);
        for (int k = 1; k <= kEntries; ++k) {
            if (slaveTable[k][kID] == 0)
                continue;
            const int count = slaveTable[k][column];
            lastIndex = k;
            lastCount = count;
            if (track < first + count) {
                slaveTrack = track - first;
                return slaveTable[k][kID];
            }
            first += count;
        }
    }
    // Reached for a negative track or one past the last slave. The message names the last occupied
    // row looked at, or 0 if there was none.
    RTXDebug::Printf(compact ? "ZIV: NetworkLink::WhichSlave(): logTrack %d (BUT_ID) not valid, MVLinkNumLogTracks[ "
                               "%d ]=%d\n"
                             : "ZIV: NetworkLink::WhichSlave(): logTrack %d (BUT_ID) not valid, MVLinkNumPhysTracks[ "
                               "%d ]=%d\n",
                     track, lastIndex, lastCount);
    return 0;
}

// Similar to WhichSlave, but counts viewable tracks here and logical tracks on the slaves, works
// only for a broadcasting master and logs nothing on a miss. The caller may pass null for
// slaveTrack.
int NetworkLink::GetSlaveIDFromTrack(int track, int *slaveTrack)
{
    if (slaveTrack)
        *slaveTrack = -1;
    if (!IsMaster() || !IsBroadcastMode())
        return 0;
    // The semaphore is taken before slaveMutex, the same order as in ConfigureSlaves; reversing it
    // in one place could lock two tasks against each other.
    RTXSemaphoreBlock hold(syncSem);
    const Controller *c = theController;
    int first = c ? c->NumViewableTracks() : 0;
    if (track < first)
        return 0;
    std::lock_guard<std::mutex> table(slaveMutex);
    for (int k = 1; k <= kEntries; ++k) {
        if (slaveTable[k][kID] == 0)
            continue;
        const int count = slaveTable[k][kLogical];
        if (track < first + count) {
            if (slaveTrack)
                *slaveTrack = track - first;
            return slaveTable[k][kID];
        }
        first += count;
    }
    return 0;
}

// ---- scans and broadcasts ---------------------------------------------------------------------

int NetworkLink::ConfigureSlaves()
{
    if (!IsMaster())
        return 0;
    // Held until the scan is over, waits included, so other calls that take syncSem are held up
    // for that long. The reset follows at once, so that the answers are counted from zero.
    RTXSemaphoreBlock hold(syncSem);
    ResetSlaveStatus();
    if (const RI8 *engine = theRI8)
        fixedCueUs.store(engine->FixedCueMicroSecs());
    if (const Controller *c = theController)
        maxProjectRate.store(c->MaxProjectSampleRate());
    auto *scan = new NetworkLinkPacket(NetworkLinkPacket::kBroadcast, nlcmd::SCAN_ALL_SLAVES, UniqueTag());
    // The sum numbers the scans from 1, and its low byte is sent: the 256th scan goes out as 0.
    scan->SetData8((unsigned char)(scanCount.fetch_add(1) + 1));
    scan->SetData16((unsigned short)CurrentVersion());
    Transmit(scan);
    // Every configured slave releases the semaphore once; a second without
    // a release ends the scan.
    while (slaveConfig->Wait(1000000) == 0) {
    }
    RTXDebug::Printf("%d slaves configured\n", SlaveCount());
    // A duplicate ID outranks an empty result: 39 is returned even if no slave was counted.
    if (DuplicateCount() > 0)
        return 39;
    if (SlaveCount() == 0)
        return 44;
    return 0;
}

int NetworkLink::ConfigureBroadcastMode()
{
    RTXSemaphoreBlock hold(syncSem);
    RTXDebug::Printf("NLNK: Broadcast Mode\n");
    (void)WaitForSlaves(2, 0);
    // The result of the wait is dropped, so slaves that do not finish in time do not show in the
    // return value.
    return 0;
}

void NetworkLink::ReportDuplicateID()
{
    RTXDebug::Printf("NLNK: Local ID %02xH is a DUPLICATE!\n", unsigned(UnitID()));
    duplicateCount.fetch_add(1);
}

int NetworkLink::WaitForSlaves(int seconds, int force)
{
    // With force set, the wait also goes ahead inside a network command, where it would otherwise
    // be skipped.
    if (!IsMaster() || !IsBroadcastMode() || (NetworkLinkBlock::InCommandFlag() && !force))
        return 0;
    {
        // The braces release this hold before the wait below, which can last for the given
        // seconds.
        RTXSemaphoreBlock hold(syncSem);
        Transmit(new NetworkLinkPacket(NetworkLinkPacket::kBroadcast, nlcmd::WAIT_FOR_SLAVES, UniqueTag()));
        PendingSlaveCount(SlaveCount());
    }
    return WaitForCommandComplete(seconds);
}

int NetworkLink::Unmount(int disk)
{
    // The 0 returned here is the same as after sending, so a caller cannot tell whether the slaves
    // were asked.
    if (!IsMaster() || !IsBroadcastMode() || NetworkLinkBlock::InCommandFlag())
        return 0;
    RTXSemaphoreBlock hold(syncSem);
    auto *packet = new NetworkLinkPacket(NetworkLinkPacket::kBroadcast, nlcmd::UNMOUNT_DISK, UniqueTag());
    packet->SetData8((unsigned char)disk);
    Transmit(packet);
    return 0;
}

int NetworkLink::Nothing()
{
    if (!IsMaster() || !IsBroadcastMode() || NetworkLinkBlock::InCommandFlag())
        return 0;
    RTXSemaphoreBlock hold(syncSem);
    Transmit(new NetworkLinkPacket(NetworkLinkPacket::kBroadcast, nlcmd::NOTHING, UniqueTag()));
    return 0;
}

// ---- headroom and track moves -----------------------------------------------------------------

long NetworkLink::MinHeadroom() const
{
    const Controller *c = theController;
    const long rate = c ? long(c->SampleRate()) : 48000;
    // Counted in samples: a broadcasting master outside a command keeps a tenth of a second, 4800
    // at 48000. Failing that, a multiprocessor engine keeps a fifth, 9600, and otherwise the
    // result is 0.
    if (IsMaster() && IsBroadcastMode() && !NetworkLinkBlock::InCommandFlag())
        return rate / 10;
    const RI8 *engine = theRI8;
    return engine && engine->IsMultiProcessor() ? rate / 5 : 0;
}

long NetworkLink::MinHeadroomTicks() const
{
    const Controller *c = theController;
    const long rate = c ? long(c->SampleRate()) : 48000;
    // Multiplying before dividing keeps the precision: 4800 samples at 48000 give 29 ticks, cut
    // down from 29.1. The test avoids a division by zero.
    return rate > 0 ? long((long long)MinHeadroom() * 291 / rate) : 0;
}

namespace {

// Tracks 25 to 48 of a physical mask moved down to 1 to 24.
PhysicalChannelMask UpperHalf(const PhysicalChannelMask &mask)
{
    // Tracks 1 to 24 of the argument are dropped, and the second word of the result stays empty.
    PhysicalChannelMask out;
    out.Mask(0, mask.Mask(1) & 0xFFFFFF);
    return out;
}

}  // namespace

// The mask is stored already moved down. Passing the result of FromTracks back in would move it
// again and leave it empty.
void NetworkLink::FromTracksMask(const PhysicalChannelMask &mask)
{
    std::lock_guard<std::mutex> hold(slaveMutex);
    fromTracks = UpperHalf(mask);
}

void NetworkLink::ToTracksMask(const PhysicalChannelMask &mask)
{
    std::lock_guard<std::mutex> hold(slaveMutex);
    toTracks = UpperHalf(mask);
}

PhysicalChannelMask NetworkLink::FromTracks() const
{
    // The mask is copied out under the lock, so the caller's copy does not change with a later
    // FromTracksMask.
    std::lock_guard<std::mutex> hold(slaveMutex);
    return fromTracks;
}

PhysicalChannelMask NetworkLink::ToTracks() const
{
    std::lock_guard<std::mutex> hold(slaveMutex);
    return toTracks;
}
