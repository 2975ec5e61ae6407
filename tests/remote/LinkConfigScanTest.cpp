// The ID exchange: the master's scan and its grants on the virtual clock,
// and a slave's staggered, retried request on the hand-stepped timer tick.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LinkFixture.h"
#include "rtx/RTXSystem.h"
#include "support/LogCapture.h"

namespace {

using namespace linktest;

constexpr uint8_t kScan = 0, kRequest = 1, kGrant = 2, kDuplicate = 3;

class LinkConfigScanTest : public LinkTest {
protected:
    // A received packet, as the receiver hands it to the link task.
    static std::unique_ptr<RovazUrizPacket> Packet(const linkcodec::Message &m)
    {
        auto p = std::make_unique<RovazUrizPacket>(m.dest, m.command);
        EXPECT_EQ(linkcodec::Encode(m, *p), err::NoError);
        return p;
    }
    static linkcodec::Message Request(int id, int tag, int flags = 0, long cue = 20000, long rate = 96000,
                                      int tracks = 24)
    {
        linkcodec::Message m;
        m.command = kRequest;
        m.value = {id, tag, cue, rate, tracks, flags};
        return m;
    }
    int Take(const linkcodec::Message &m)
    {
        auto p = Packet(m);
        return link->ProcessPacket(*p);
    }
    // This unit as slave `id` takes a compatible master's scan number
    // `sequence`; answers the scan, for a test to send again.
    linkcodec::Message ScanAsSlave(int id, int sequence)
    {
        link->SlaveModeFlag(true);
        link->ConfiguredID(id);
        linkcodec::Message scan;
        scan.command = kScan;
        scan.value = {sequence, RovazUriz::CurrentVersion()};
        EXPECT_EQ(Take(scan), 0);
        return scan;
    }
    // Scans on a thread: the requests are taken once the scan went out,
    // then the clock runs until the scan ends. The frames the master sent
    // after the scan, and the virtual time the scan took.
    struct Scan {
        int result = -1;
        long long tookUs = 0;
        std::vector<linkcodec::Message> replies;
    };
    Scan RunScan(const std::vector<linkcodec::Message> &requests)
    {
        Scan out;
        link->SelectMasterMode();
        std::atomic<bool> done{false};
        const long long start = RTXSystem::Time();
        std::thread master([&] {
            out.result = link->ConfigureSlaves();
            done = true;
        });
        while (tx->QueuedCount() == 0 && !done)
            std::this_thread::yield();
        auto scan = Drain();
        EXPECT_EQ(scan.size(), 1u);
        if (!scan.empty()) {
            EXPECT_EQ(scan[0].command, kScan);
            EXPECT_EQ(scan[0].value[1], RovazUriz::CurrentVersion());
        }
        for (const auto &r : requests)
            EXPECT_EQ(Take(r), 0);
        // Just short of the quiet time the scan still runs; just past it,
        // it ends.
        RTXClock::Advance(3'499'000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(done);
        RTXClock::Advance(2'000);
        master.join();
        out.tookUs = RTXSystem::Time() - start;
        out.replies = Drain();
        return out;
    }
};

TEST_F(LinkConfigScanTest, TheScanGrantsIDsAndAnswersByWhatTheSlavesSaid)
{
    struct Case {
        const char *what;
        std::vector<linkcodec::Message> requests;
        int result;
        int slaves;
    } cases[] = {
        {"two slaves", {Request(5, 0x1111), Request(2, 0x2222)}, 0, 2},
        {"nobody", {}, 44, 0},
        {"a duplicate ID", {Request(2, 0x1111), Request(2, 0x3333)}, 39, 0},
        // A slave whose grant came too late asks again with the same tag.
        {"a granted slave asking again", {Request(2, 0x1111), Request(2, 0x1111)}, 0, 1},
        {"incompatible software", {Request(2, 0x1111, 0x80)}, 40, 0},
        {"incompatible hardware", {Request(2, 0x1111, 0x40)}, 43, 0},
        {"an ID outside 1 to 7", {Request(0, 0x1111), Request(8, 0x2222)}, 44, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        morva::test::LogCapture log;
        const Scan s = RunScan(c.requests);
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(link->SlaveCount(), c.slaves);
        EXPECT_EQ(log.Count(std::to_string(c.slaves) + " slaves configured"), 1);
        // The scan ends 3.5 s after the last request (all came at once).
        EXPECT_EQ(s.tookUs, 3'501'000);
        if (c.result == 39) {
            ASSERT_EQ(s.replies.size(), 2u);
            EXPECT_EQ(s.replies[0].command, kGrant);
            EXPECT_EQ(s.replies[1].command, kDuplicate);
            EXPECT_EQ(s.replies[1].value[0], 2);
        }
        if (c.requests.size() == 2 && c.requests[0].value == c.requests[1].value) {
            // Granted twice, the same ID and tag, and never a duplicate.
            ASSERT_EQ(s.replies.size(), 2u);
            for (const auto &r : s.replies) {
                EXPECT_EQ(r.command, kGrant);
                EXPECT_EQ(r.value[0], 2);
                EXPECT_EQ(r.value[1], 0x1111);
            }
            EXPECT_EQ(link->ScanStatus(), 0);
            EXPECT_EQ(log.Count("Duplicate ID="), 0);
        }
    }
}

TEST_F(LinkConfigScanTest, GrantedSlavesFillTheTableInIDOrderWithTheirTracks)
{
    morva::test::LogCapture log;
    const Scan s = RunScan({Request(5, 0x1111, 0x00, 30000, 96000, 16), Request(2, 0x2222, 0x01, 10000, 48000, 24)});
    ASSERT_EQ(s.result, 0);
    EXPECT_EQ(link->ActiveSlave(1), 2);
    EXPECT_EQ(link->ActiveSlave(2), 5);
    EXPECT_EQ(link->ActiveSlave(3), 0);
    ASSERT_EQ(s.replies.size(), 2u);
    EXPECT_EQ(s.replies[0].command, kGrant);
    EXPECT_EQ(s.replies[0].value[0], 5);
    EXPECT_EQ(s.replies[0].value[1], 0x1111);
    EXPECT_EQ(s.replies[1].value[0], 2);
    EXPECT_EQ(s.replies[1].value[1], 0x2222);
    // The largest cue time and the lowest rate of all units rule the link.
    EXPECT_EQ(link->MasterFixedCueMicroSecs(), 30000);
    EXPECT_EQ(link->SlaveMaxSampleRate(), 48000u);
    EXPECT_EQ(log.Count("MVLINK: Found slave #1 :  ID = 2  #Physical Tracks = 24  AudioInterleave = 0"), 1);
    // Slave 5 was granted first, while it still held place 1.
    EXPECT_EQ(log.Count("MVLINK: Found slave #1 :  ID = 5  #Physical Tracks = 16  AudioInterleave = 1"), 1);
    EXPECT_EQ(log.Count("Granting ID=02H Tag=2222H slaveCue=10 ms slaveMaxSR=48000 masterCue=30 ms "
                        "slaveMaxSampleRate=48000 (Pellucor Plus)"),
              1);
}

TEST_F(LinkConfigScanTest, ASlaveAsksStaggeredByItsIDAndIsConfiguredByItsGrant)
{
    morva::test::LogCapture log;
    int linkOn = 0;
    RovazUriz::Peers peers;
    peers.linkOn = [&] { ++linkOn; };
    peers.numPhysicalTracks = [] { return 24; };
    RovazUriz::InstallPeers(peers);
    (void)ScanAsSlave(3, 7);
    EXPECT_EQ(link->ConfigureSlavesFlag(), 1);
    // Slave 3 waits a whole second plus up to a third more.
    const int wait = link->IDRequestCountDown();
    EXPECT_GE(wait, 292);
    EXPECT_LE(wait, 388);
    int ticks = 0;
    while (tx->QueuedCount() == 0 && ticks < 500) {
        Ticks(1);
        ++ticks;
    }
    EXPECT_GE(ticks, wait);
    EXPECT_LE(ticks, wait + 2);
    auto out = Drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].command, kRequest);
    EXPECT_EQ(out[0].value[0], 3);
    const int tag = int(out[0].value[1]);
    EXPECT_NE(tag, 0);
    EXPECT_EQ(out[0].value[4], 24);
    const int confirm = link->IDConfirmCountDown();
    EXPECT_GE(confirm, 95);
    EXPECT_LE(confirm, 97);

    // A grant for another ID changes nothing; the matching grant
    // configures the unit as that slave.
    linkcodec::Message grant;
    grant.command = kGrant;
    grant.value = {4, tag};
    EXPECT_EQ(Take(grant), 0);
    EXPECT_EQ(link->IDConfirmCountDown(), confirm);
    grant.value = {3, tag};
    EXPECT_EQ(Take(grant), 0);
    EXPECT_EQ(link->IDConfirmCountDown(), 0);
    EXPECT_EQ(link->UnitID(), 3);
    EXPECT_TRUE(link->IsSlave());
    EXPECT_EQ(linkOn, 1);
    EXPECT_EQ(link->ConfigureSlavesFlag(), 0);
    EXPECT_EQ(log.Count("Configured as slave ID=03H Tag="), 1);
}

TEST_F(LinkConfigScanTest, ASlaveWhoseGrantComesLateAsksAgainWithItsTagAndTakesEitherGrant)
{
    morva::test::LogCapture log;
    int linkOn = 0;
    RovazUriz::Peers peers;
    peers.linkOn = [&] { ++linkOn; };
    RovazUriz::InstallPeers(peers);
    (void)ScanAsSlave(2, 1);
    link->TransmitIDTimeout();
    const auto first = Drain();
    ASSERT_EQ(first.size(), 1u);
    const int tag = int(first[0].value[1]);
    // No grant within the confirm time: the retry carries the same tag.
    std::vector<linkcodec::Message> retry;
    for (int t = 0; t < 300 && retry.empty(); ++t) {
        Ticks(1);
        retry = Drain();
    }
    ASSERT_EQ(retry.size(), 1u);
    EXPECT_EQ(retry[0].command, kRequest);
    EXPECT_EQ(int(retry[0].value[1]), tag);
    EXPECT_EQ(log.Count("MLNK: No ID confirmation!"), 1);
    // The first request's grant, then the retry's: configured once, no
    // duplicate.
    linkcodec::Message grant;
    grant.command = kGrant;
    grant.value = {2, tag};
    EXPECT_EQ(Take(grant), 0);
    EXPECT_EQ(Take(grant), 0);
    EXPECT_EQ(link->UnitID(), 2);
    EXPECT_EQ(link->ScanStatus(), 0);
    EXPECT_EQ(linkOn, 1);
    EXPECT_EQ(log.Count("Configured as slave ID=02H"), 1);
    EXPECT_EQ(log.Count("DUPLICATE"), 0);
    EXPECT_EQ(link->IDConfirmCountDown(), 0);
    EXPECT_EQ(link->IDRequestCountDown(), 0);
}

TEST_F(LinkConfigScanTest, AnUnconfirmedSlaveAsksSixTimesAndGivesUp)
{
    morva::test::LogCapture log;
    (void)ScanAsSlave(1, 1);
    int requests = 0;
    for (int t = 0; t < 2000 && link->ConfigureSlavesFlag(); ++t) {
        Ticks(1);
        for (const auto &m : Drain()) {
            EXPECT_EQ(m.command, kRequest);
            ++requests;
        }
    }
    EXPECT_EQ(requests, 6);
    EXPECT_EQ(link->ConfigureSlavesFlag(), 0);
    EXPECT_EQ(log.Count("MLNK: No ID confirmation!"), 5);
    EXPECT_EQ(log.Count("Too many Transmit ID retries! I GIVE UP!"), 1);
    EXPECT_EQ(link->IDRequestCountDown(), 0);
}

TEST_F(LinkConfigScanTest, DuplicatesAndBadVersionsOnTheSlave)
{
    morva::test::LogCapture log;
    linkcodec::Message scan = ScanAsSlave(2, 1);
    link->TransmitIDTimeout();
    const int tag = int(Drain().at(0).value[1]);
    // A grant with another tag: this unit's ID is someone else's.
    linkcodec::Message grant;
    grant.command = kGrant;
    grant.value = {2, tag ^ 0x5A5A};
    EXPECT_EQ(Take(grant), 0);
    EXPECT_EQ(link->ScanStatus(), 1);
    EXPECT_EQ(link->UniqueTag(), 0);
    EXPECT_EQ(log.Count("Local slave tags don't match"), 1);
    EXPECT_FALSE(link->IsSlave());

    // A master of another software version: the request still goes out,
    // flagged, so that the master can say why.
    scan.value = {2, 0x90};
    EXPECT_EQ(Take(scan), 0);
    EXPECT_EQ(link->ScanStatus(), -1);
    link->TransmitIDTimeout();
    auto out = Drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value[5] & 0x80, 0x80);
    // A hardware difference only (same upper bits).
    scan.value = {3, RovazUriz::CurrentVersion() ^ 1};
    EXPECT_EQ(Take(scan), 0);
    EXPECT_EQ(link->ScanStatus(), -2);
    // A scan of the wrong size reads as version FFFF.
    const Bytes odd = RawFrame(0, kScan, {1, 0x80, 0, 9});
    RovazUrizPacket p(0, kScan);
    for (size_t i = 0; i < odd.size(); ++i)
        p.Data8(int(i), odd[i]);
    EXPECT_EQ(link->ProcessPacket(p), 0);
    EXPECT_EQ(log.Count("Unknown SCAN_ALL_SLAVES format"), 1);
    EXPECT_EQ(log.Count("Incompatible software version: slave=0080H master=ffffH") +
                  log.Count("Incompatible software version: slave=0081H master=ffffH"),
              1);
    // A grant or request too short for its fields is dropped, not read past.
    const Bytes shortGrant = RawFrame(0, kGrant, {2});
    RovazUrizPacket g(0, kGrant);
    for (size_t i = 0; i < shortGrant.size(); ++i)
        g.Data8(int(i), shortGrant[i]);
    EXPECT_NE(link->ProcessPacket(g), 0);
}

}  // namespace
