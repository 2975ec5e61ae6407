// The link's hardware modes and the ID exchange: the master's scan for its
// slaves and the grants it hands out, and the slave's staggered, retried
// request for its ID.
#include <chrono>
#include <mutex>
#include <thread>

#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTimer.h"
#include "sync/Synchronize.h"

namespace {

// The exchange in order: the master scans, each slave requests its ID, and the master answers with
// a grant or a duplicate notice.
constexpr uint8_t kScanAllSlaves = 0;
constexpr uint8_t kRequestSlaveID = 1;
constexpr uint8_t kGrantSlaveID = 2;
constexpr uint8_t kDuplicateSlaveID = 3;
constexpr int kTicksPerSecond = 291;
// Scanning ends this long after the last request the master handled.
constexpr long long kScanQuietUs = 3'500'000;
// A third of a second at 291 ticks per second.
constexpr int kConfirmTicks = 97;
constexpr int kMaxIDRequests = 6;
// scanStatus holds one of these negative codes for an incompatibility, a positive count for
// duplicate IDs, or 0 when neither was seen.
constexpr int kIncompatibleSoftware = -1;
constexpr int kIncompatibleHardware = -2;
constexpr uint8_t kFlagUninterleaved = 0x01;
constexpr uint8_t kFlagBadHardware = 0x40;
constexpr uint8_t kFlagBadSoftware = 0x80;

// The scan sequence byte: one counter for the program, raised per scan.
std::atomic<uint8_t> scanSequence{0};

// A one-shot timer of the link that calls one of its members on expiry.
class LinkTimer : public RTXTimer {
public:
    LinkTimer(RovazUriz *owner, void (RovazUriz::*member)()) : RTXTimer(0, 0), owner(owner), member(member) {}
    // Unscheduled here and not left to the base class, so that no tick can arrive once this
    // object's own part is gone.
    ~LinkTimer() override { Unschedule(); }
    void Tick() override { (owner->*member)(); }

private:
    RovazUriz *owner;
    void (RovazUriz::*member)();
};

const RovazUriz::Peers &P() { return RovazUriz::InstalledPeers(); }

// Calls an optional callback, or gives the fallback when none is installed.
template <typename T, typename F>
T Ask(const F &f, T fallback)
{
    return f ? T(f()) : fallback;
}

}  // namespace

// Gives 0x80, or 0x81 with uninterleaved 192k. ScanReceived takes a difference in the low four
// bits as hardware and one above them as software.
unsigned short RovazUriz::CurrentVersion() { return uint16_t(0x80 + (Ask<int>(P().uninterleaved192k, 0) ? 1 : 0)); }

// ---- hardware modes ---------------------------------------------------------------

void RovazUriz::SelectMasterMode()
{
    KeepEdit("SelectMasterMode");
    RTXDebug::Printf("MLNK: Select Master Mode\n");
    if (Synchronize *sync = theSynchronizer)
        sync->SelectRovazUrizMasterMode();
    SlaveModeFlag(false);
}

void RovazUriz::SelectSlaveMode()
{
    KeepEdit("SelectSlaveMode");
    RTXDebug::Printf("MLNK: Select Slave Mode\n");
    if (Synchronize *sync = theSynchronizer)
        sync->SelectRovazUrizSlaveMode();
    SlaveModeFlag(true);
}

void RovazUriz::SelectIdleMode()
{
    KeepEdit("SelectIdleMode");
    RTXDebug::Printf("MLNK: Select Idle Mode\n");
    if (Synchronize *sync = theSynchronizer)
        sync->DisableRovazUriz();
    // Idle keeps the slave flag set, as slave mode does; what differs is the call to the
    // synchronizer.
    SlaveModeFlag(true);
}

// ---- sending ----------------------------------------------------------------------

int RovazUriz::RandomTicks()
{
    // A small linear congruential generator, seeded from the clock on first
    // use: the slaves need only spread their requests apart.
    CheckedLock hold(randomMutex);
    // Zero marks the generator as unseeded, so the seed is forced odd and can't be zero itself.
    if (randomState == 0)
        randomState = (unsigned long)(RTXSystem::Time() ^ (long long)(uintptr_t)this) | 1;
    // The result is 0 to 96, taken from bit 16 upward because the low bits of such a generator
    // repeat quickly.
    randomState = randomState * 1103515245UL + 12345UL;
    return int((randomState >> 16) % 97);
}

// ---- the master's scan ------------------------------------------------------------

void RovazUriz::ResetSlaveStatus()
{
    // The tags in the records must go too: a slave makes a new tag for each scan, and an old one
    // left here would make its request look like a duplicate ID.
    activeMask.store(0);
    slaveCount.store(0);
    scanStatus.store(0);
    ResetLowestActiveSlave();
    for (RovazUrizSlaveStatus &r : records)
        r.Reset();
}

// Blocks until the scan has gone quiet, then turns the status into a result code: 0 for success,
// 40 for software, 43 for hardware, 39 for duplicate IDs and 44 for no slaves. A unit in slave
// mode skips the scan and reports the status it already holds.
int RovazUriz::ConfigureSlaves()
{
    KeepEdit("ConfigureSlaves");
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    if (!slave.load()) {
        ResetSlaveStatus();
        // Set before the scan is sent; an old time here would end the wait loop at once.
        lastScanSignal.store(RTXSystem::Time());
        // Both limits start from the master's own values. Requests then raise the cue time to the
        // longest and lower the rate to the smallest, so a 48000 slave brings a 192000 master's
        // limit to 48000.
        MasterFixedCueMicroSecs(Ask<long>(P().fixedCueMicroSecs, 0));
        slaveMaxRate.store(Ask<unsigned long>(P().maxProjectSampleRate, 192000UL));
        linkcodec::Message scan;
        scan.command = kScanAllSlaves;
        scan.value[0] = ++scanSequence;
        scan.value[1] = CurrentVersion();
        Send(scan);
        // Each request handled restarts the quiet time, from the moment it
        // was handled; the scan ends once 3.5 s pass without one.
        while (RTXSystem::Time() < lastScanSignal.load() + kScanQuietUs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    RTXDebug::Printf("%d slaves configured\n", SlaveCount());
    // Incompatibility is tested before the count, because an incompatible slave is never counted
    // and 44 would hide the reason.
    const int scan = ScanStatus();
    if (scan == kIncompatibleSoftware)
        return 40;
    if (scan == kIncompatibleHardware)
        return 43;
    if (scan > 0)
        return 39;
    if (SlaveCount() == 0)
        return 44;
    return 0;
}

int RovazUriz::ReceiveRequestSlaveID(const RovazUrizPacket &packet)
{
    linkcodec::Message m;
    // A malformed request returns before lastScanSignal is touched, so it does not prolong the
    // scan.
    if (const err::Code bad = linkcodec::Decode(packet, &m); bad != err::NoError) {
        RTXDebug::Printf("MLNK: malformed REQUEST_SLAVE_ID dropped\n");
        return int(bad);
    }
    if (slave.load()) {
        return 0;  // only the scanning master grants IDs
    }
    const int id = int(m.value[0]);
    const auto tag = uint16_t(m.value[1]);
    const long cue = long(m.value[2]);
    const auto maxRate = (unsigned long)(m.value[3]);
    const int tracks = int(m.value[4]);
    const auto flags = uint8_t(m.value[5]);
    // A flagged request only records why the slave can't join; it gets no grant and its ID stays
    // free.
    if (flags & kFlagBadSoftware) {
        RTXDebug::Printf("ERROR: Incompatible software on slave ID=%02xH\n", id);
        scanStatus.store(kIncompatibleSoftware);
    } else if (flags & kFlagBadHardware) {
        RTXDebug::Printf("ERROR: Incompatible hardware on slave ID=%02xH\n", id);
        scanStatus.store(kIncompatibleHardware);
    } else if (id >= 1 && id <= kNumSlaves) {
        RovazUrizSlaveStatus &record = SlaveStatus(id);
        const uint16_t held = record.Snapshot().tag;
        if (held != 0 && held == tag && SlaveActive(id)) {
            // The granted slave asking again with its own tag: its grant was
            // late or lost and its confirm timer ran out first. The ID is
            // already its own, so it is granted again, not counted twice.
            RTXDebug::Printf("Granting ID=%02xH Tag=%04xH again\n", id, tag);
            linkcodec::Message grant;
            grant.command = kGrantSlaveID;
            grant.value[0] = id;
            grant.value[1] = tag;
            // The ID is withdrawn from its first holder as well. The tag stays in the record, so
            // any later request for this ID in the same scan lands here again, while the active
            // check lowers the count only once.
            Send(grant);
        } else if (held != 0 || SlaveActive(id)) {
            RTXDebug::Printf("Duplicate ID=%02xH uniqueTag=%04xH recdTag=%04xH\n", id, held, tag);
            if (SlaveActive(id)) {
                SlaveActive(id, false);
                slaveCount.fetch_sub(1);
            }
            // Raises the duplicate count only while the status is not negative. A plain increment
            // would turn -1 into 0 and lose the incompatibility. A failed exchange reloads s, so
            // the test is repeated on the new value.
            int s = scanStatus.load();
            while (s >= 0 && !scanStatus.compare_exchange_weak(s, s + 1)) {
            }
            // The notice names the ID without a tag, so every slave set to that ID takes it as its
            // own.
            linkcodec::Message dup;
            dup.command = kDuplicateSlaveID;
            dup.value[0] = id;
            Send(dup);
        } else {
            record.Update([tag](RovazUrizSlaveStatus::Data &d) { d.tag = tag; });
            if (cue > MasterFixedCueMicroSecs())
                MasterFixedCueMicroSecs(cue);
            if (maxRate < slaveMaxRate.load()) {
                slaveMaxRate.store(maxRate);
                if (P().limitDefaultSampleRate)
                    P().limitDefaultSampleRate(maxRate);
            }
            RTXDebug::Printf("Granting ID=%02xH Tag=%04xH slaveCue=%ld ms slaveMaxSR=%ld masterCue=%ld ms "
                             "slaveMaxSampleRate=%ld %s\n",
                             id, tag, cue / 1000, long(maxRate), long(MasterFixedCueMicroSecs() / 1000),
                             long(slaveMaxRate.load()), (flags & kFlagUninterleaved) ? "(Pellucor Plus)" : "");
            // Marked active before the grant goes out, so a retry that follows at once is granted
            // again and not treated as a duplicate.
            SlaveActive(id, true);
            slaveCount.fetch_add(1);
            linkcodec::Message grant;
            grant.command = kGrantSlaveID;
            grant.value[0] = id;
            grant.value[1] = tag;
            Send(grant);
        }
        // Done after a duplicate too, since that may have removed the lowest slave.
        FindLowestActiveSlave();
        StoreNumPhysicalTracksForSlave(id, tracks, (flags & kFlagUninterleaved) ? 0 : 1);
    }
    // Flagged requests and IDs out of range also restart the quiet time.
    lastScanSignal.store(RTXSystem::Time());
    scanSignals.fetch_add(1);
    return 0;
}

// ---- the slave's request ----------------------------------------------------------

int RovazUriz::IDRequestCountDown() const { return idRequestTimer ? idRequestTimer->CountDown() : 0; }

// Gives 0 until the first request has created the timer.
int RovazUriz::IDConfirmCountDown() const { return idConfirmTimer ? idConfirmTimer->CountDown() : 0; }

// The timer is created and scheduled once, on first use; later calls only restart it with a new
// delay.
void RovazUriz::StartIDRequestTimer(int ticks)
{
    if (!idRequestTimer) {
        idRequestTimer = new LinkTimer(this, &RovazUriz::TransmitIDTick);
        idRequestTimer->Schedule();
    }
    idRequestTimer->Start(ticks);
}

void RovazUriz::TransmitIDTick() { TransmitIDTimeout(); }

void RovazUriz::ConfirmIDTick() { ConfirmIDTimeout(); }

int RovazUriz::ReceiveScanAllSlaves(const RovazUrizPacket &packet)
{
    RTXDebug::Printf("MLNK: Received a Scan All Slaves\n");
    if (!slave.load()) {
        RTXDebug::Printf("Master ignores the SCAN_ALL_SLAVES packet\n");
        return 0;
    }
    // No request is sent, so to the master's scan this unit is simply absent.
    if (Ask<int>(P().archiverBusy, 0)) {
        RTXDebug::Printf("Can't MORVA link while the archiver is running!\n");
        ConfigureSlavesFlag(0);
        return 0;
    }
    // An unknown format leaves 0xFFFF, which ScanReceived treats as incompatible software, so the
    // master still gets a flagged request.
    unsigned master = 0xFFFF;
    if (packet.Length() - 2 == 3)
        master = packet.Data16(4);
    else
        RTXDebug::Printf("Unknown SCAN_ALL_SLAVES format\n");
    return ScanReceived(master);
}

// An equal version starts a normal request. Another version above 0x7F starts a flagged one, and a
// version of 0x7F or below gets no request at all.
int RovazUriz::ScanReceived(unsigned master)
{
    const unsigned own = CurrentVersion();
    // Spaces the slaves half a second apart: ID 1 starts at tick 1, ID 2 at 146 and ID 3 at 292.
    // The random part adds at most 96, so the first requests of different IDs don't overlap.
    const int stagger = (ConfiguredID() - 1) * kTicksPerSecond / 2 + 1;
    if (master == own) {
        SelectSlaveMode();
        // A zero tag makes the next request choose a new one. It also tells ReceiveGrantSlaveID
        // that this unit has not asked yet.
        uniqueTag.store(0);
        idRetries.store(0);
        scanStatus.store(0);
        StartIDRequestTimer(stagger + RandomTicks());
        ConfigureSlavesFlag(1);
    } else if (master > 0x7F) {
        // With own version 0x80, a master at 0x81 differs in hardware and one at 0x90 in software.
        if ((master & ~0xFu) != (own & ~0xFu)) {
            RTXDebug::Printf("Incompatible software version: slave=%04xH master=%04xH\n", own, master);
            scanStatus.store(kIncompatibleSoftware);
        } else {
            RTXDebug::Printf("Incompatible hardware version: slave=%04xH master=%04xH\n", own, master);
            scanStatus.store(kIncompatibleHardware);
        }
        // The request still goes out, flagged, so that the master learns why.
        uniqueTag.store(0);
        idRetries.store(0);
        StartIDRequestTimer(stagger + RandomTicks());
        ConfigureSlavesFlag(1);
    } else {
        RTXDebug::Printf("Incompatible software version: slave=%04xH master=%04xH\n", own, master);
        ConfigureSlavesFlag(1);
        // The status is in place before the flag drops. No timer was started in this branch, so
        // the flag has to be lowered here.
        scanStatus.store(kIncompatibleSoftware);
        (void)RTXTask::Sleep(97);
        ConfigureSlavesFlag(0);
    }
    return 0;
}

// Sends one request and starts the wait for its answer. It runs from the request timer, and
// directly when a grant arrives before this unit has asked.
void RovazUriz::TransmitIDTimeout()
{
    unsigned short tag = uniqueTag.load();
    // Zero means no tag, so the loop repeats if the 16-bit sum wraps to it, as 0xFFFF + 1 does. A
    // retry finds its tag already set and keeps it.
    while (tag == 0)
        tag = uint16_t((RTXSystem::Time() & 0xFFFF) + RandomTicks());
    uniqueTag.store(tag);
    const Peers &peers = P();
    const long cue = Ask<long>(peers.fixedCueMicroSecs, 0);
    const auto rate = Ask<unsigned long>(peers.maxProjectSampleRate, 48000UL);
    const int tracks = Ask<int>(peers.numPhysicalTracks, 24);
    uint8_t flags = Ask<int>(peers.uninterleaved192k, 0) ? kFlagUninterleaved : 0;
    // A positive status, the duplicate count, sets no flag.
    const int scan = ScanStatus();
    if (scan == kIncompatibleSoftware)
        flags |= kFlagBadSoftware;
    else if (scan == kIncompatibleHardware)
        flags |= kFlagBadHardware;
    linkcodec::Message request;
    request.command = kRequestSlaveID;
    request.value[0] = ConfiguredID();
    request.value[1] = tag;
    request.value[2] = (unsigned long)cue;
    request.value[3] = rate;
    request.value[4] = tracks;
    request.value[5] = flags;
    Send(request);
    RTXDebug::Printf("Requesting Slave ID=%02d Tag=%04xH CueTime=%ld ms NumPhysicalTracks=%02d "
                     "MaxProjectSampleRate()=%ld %s\n",
                     ConfiguredID(), tag, cue / 1000, tracks, long(rate),
                     (flags & kFlagUninterleaved) ? "(Pellucor Plus)" : "");
    if (flags & kFlagBadSoftware)
        RTXDebug::Printf("ERROR: Incompatible software on master\n");
    if (flags & kFlagBadHardware)
        RTXDebug::Printf("ERROR: Incompatible hardware on master\n");
    if (!idConfirmTimer) {
        idConfirmTimer = new LinkTimer(this, &RovazUriz::ConfirmIDTick);
        idConfirmTimer->Schedule();
    }
    idConfirmTimer->Start(kConfirmTicks);
}

// Counts the unanswered requests: the first five are each followed by another, and the sixth ends
// the attempt. An incompatible unit stops after one, since its request was only meant to tell the
// master why.
void RovazUriz::ConfirmIDTimeout()
{
    const int tries = idRetries.fetch_add(1) + 1;
    if (ScanStatus() < 0) {
        ConfigureSlavesFlag(0);
        return;
    }
    if (tries < kMaxIDRequests) {
        // The tag is kept: the retry carries the same tag, so a master that
        // granted the first request (its grant still on the way) knows the
        // retry for this unit's and does not count it as a duplicate ID.
        RTXDebug::Printf("MLNK: No ID confirmation!\n");
        // Retries drop the half-second stagger and wait only 1 to 97 ticks.
        StartIDRequestTimer(1 + RandomTicks());
        return;
    }
    RTXDebug::Printf("Too many Transmit ID retries! I GIVE UP!\n");
    ConfigureSlavesFlag(0);
}

void RovazUriz::ReportDuplicateID()
{
    RTXDebug::Printf("MLNK: Local ID %02xH is a DUPLICATE!\n", UnitID());
    scanStatus.fetch_add(1);
    ConfigureSlavesFlag(0);
}

// Ends the slave's request. The tag decides whether the grant is for this unit or for another one
// set to the same ID.
int RovazUriz::ReceiveGrantSlaveID(const RovazUrizPacket &packet)
{
    linkcodec::Message m;
    if (const err::Code bad = linkcodec::Decode(packet, &m); bad != err::NoError) {
        RTXDebug::Printf("MLNK: malformed GRANT_SLAVE_ID dropped\n");
        return int(bad);
    }
    const int id = int(m.value[0]);
    if (!slave.load() || id != ConfiguredID())
        return 0;
    const auto granted = uint16_t(m.value[1]);
    // Both timers stop before the tag is looked at, so no retry follows an answer, whichever way
    // it turns out.
    if (idConfirmTimer)
        idConfirmTimer->Stop();
    if (idRequestTimer)
        idRequestTimer->Stop();
    const unsigned short tag = uniqueTag.load();
    // The grant answers another unit with this ID. Asking at once with a tag of its own lets the
    // master see the clash and report the duplicate.
    if (tag == 0) {
        RTXDebug::Printf("Local slave has not yet requested an ID. (Still sleeping) grantedTag=%04xH\n", granted);
        TransmitIDTimeout();
    } else if (tag == granted && !ConfigureSlavesFlag() && GrantedID() == id && LinkFlag()) {
        // A second grant of the same request (it was asked again while the
        // first grant was on the way): already configured.
    } else if (tag == granted) {
        RTXDebug::Printf("Configured as slave ID=%02xH Tag=%04xH\n", id, tag);
        // The ID and the link flag are set before ConfigureSlavesFlag drops, so once it is down
        // the unit is fully configured. The test for a repeated grant above relies on all three.
        GrantedID(id);
        SoloMode(false, 1);
        LinkFlag(true);
        if (P().linkOn)
            P().linkOn();
        ConfigureSlavesFlag(0);
    } else {
        RTXDebug::Printf("Local slave tags don't match: local=%04xH granted=%04xH\n", tag, granted);
        // With the tag cleared, a duplicate notice that follows is not reported a second time.
        uniqueTag.store(0);
        ReportDuplicateID();
    }
    return 0;
}

// Handles the master's notice that two units share an ID. It is ignored when this unit has no tag,
// either because it has not asked or because it has already reported the clash.
int RovazUriz::ReceiveDuplicateSlaveID(const RovazUrizPacket &packet)
{
    linkcodec::Message m;
    if (const err::Code bad = linkcodec::Decode(packet, &m); bad != err::NoError) {
        RTXDebug::Printf("MLNK: malformed DUPLICATE_SLAVE_ID dropped\n");
        return int(bad);
    }
    if (!slave.load() || int(m.value[0]) != ConfiguredID())
        return 0;
    if (idConfirmTimer)
        idConfirmTimer->Stop();
    if (idRequestTimer)
        idRequestTimer->Stop();
    if (uniqueTag.load() != 0) {
        uniqueTag.store(0);
        ReportDuplicateID();
    }
    return 0;
}

// Returns whether the packet belonged to the ID exchange; the handler's own code goes to result,
// which may be null. For other commands result is left untouched.
bool RovazUriz::ProcessIDExchange(const RovazUrizPacket &packet, int *result)
{
    int r = 0;
    switch (packet.Command()) {
    case kScanAllSlaves: r = ReceiveScanAllSlaves(packet); break;
    case kRequestSlaveID: r = ReceiveRequestSlaveID(packet); break;
    case kGrantSlaveID: r = ReceiveGrantSlaveID(packet); break;
    case kDuplicateSlaveID: r = ReceiveDuplicateSlaveID(packet); break;
    default: return false;
    }
    if (result)
        *result = r;
    return true;
}
