// The master's active-slave table and how the linked machine's tracks map
// onto the units.
#include <gtest/gtest.h>

#include "LinkFixture.h"
#include "support/LogCapture.h"

namespace {

using namespace linktest;

// Puts the link object into the master state through the fixture, with no scan or polling, then
// fills its table and track counts by direct calls and checks what the lookups return. This unit's
// own tracks, supplied by Peers, come before the slaves' in the numbering. Slaves are entered
// before their counts are stored, and the link is switched off last because the lookups then stop
// reporting slaves.
class LinkConfigTest : public LinkTest {
protected:
    // The lambdas capture by value because they run after this call has returned. InstallPeers
    // acts on the class, not on one link object, so the fixture's TearDown puts empty peers back.
    void Peers(int ownTracks, bool compact)
    {
        RovazUriz::Peers p;
        p.numPhysicalTracks = [ownTracks] { return ownTracks; };
        p.numLogicalTracks = [ownTracks] { return ownTracks; };
        p.numViewableTracks = [ownTracks] { return ownTracks; };
        p.compactGrouping = [compact] { return compact ? 1 : 0; };
        RovazUriz::InstallPeers(p);
    }
};

TEST_F(LinkConfigTest, TheTableKeepsAscendingIDsAndDroppedUnitsKeepTheirPlace)
{
    Master({});
    for (int id : {5, 2, 7, 2, 3})
        link->InsertActiveSlave(id);
    // IDs run from 1 to 7, so 0 and 8 are ignored; the second 2 adds no entry either, which leaves
    // 2, 3, 5, 7 in places 1 to 4.
    link->InsertActiveSlave(0);
    link->InsertActiveSlave(8);
    EXPECT_EQ(link->ActiveSlave(1), 2);
    EXPECT_EQ(link->ActiveSlave(2), 3);
    EXPECT_EQ(link->ActiveSlave(3), 5);
    EXPECT_EQ(link->ActiveSlave(4), 7);
    EXPECT_EQ(link->ActiveSlave(5), 0);
    EXPECT_EQ(link->ActiveSlave(0), -1);
    EXPECT_EQ(link->ActiveSlave(8), -1);
    link->ResetLowestActiveSlave();
    EXPECT_EQ(link->ActiveSlave(1), 0);
}

TEST_F(LinkConfigTest, TracksMapOntoTheUnitsInOrder)
{
    morva::test::LogCapture log;
    Master({2, 5});
    Peers(24, false);
    link->StoreNumPhysicalTracksForSlave(2, 24, 1);
    link->StoreNumPhysicalTracksForSlave(5, 16, 1);
    link->StoreNumLogicalTracksForSlave(2, 24);
    link->StoreNumLogicalTracksForSlave(5, 16);
    EXPECT_EQ(log.Count("MVLINK: Found slave #2 :  ID = 5  #Physical Tracks = 16  AudioInterleave = 1"), 1);
    // Own tracks are 0 to 23, slave 2 has 24 to 47 and slave 5 has 48 to 63, so track 50 is slave
    // 5's local 50 - 48 = 2.
    struct Case {
        int track, unit, local;
    } cases[] = {{0, 0, -1}, {23, 0, -1}, {24, 2, 0}, {30, 2, 6}, {47, 2, 23}, {50, 5, 2}, {63, 5, 15}, {64, 0, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.track);
        int local = 99;
        EXPECT_EQ(link->WhichSlave(c.track, local), c.unit);
        EXPECT_EQ(local, c.local);
    }
    EXPECT_EQ(log.Count("logTrack 65 (BUT_ID) not valid, MVLinkNumPhysTracks[ 2 ]=64"), 1);
    // The viewable tracks of the broadcasting master.
    int local = -1;
    EXPECT_EQ(link->GetSlaveIDFromTrack(50, &local), 5);
    EXPECT_EQ(local, 2);
    // For an own track this call leaves local untouched, unlike WhichSlave, which writes -1.
    local = 77;
    EXPECT_EQ(link->GetSlaveIDFromTrack(10, &local), 0);
    EXPECT_EQ(local, 77);
    // With the link off nothing is a slave's.
    link->LinkFlag(false);
    EXPECT_EQ(link->WhichSlave(30, local), 0);
    EXPECT_EQ(local, -1);
}

TEST_F(LinkConfigTest, PhysicalPerLogicalTrackFollowsTheInterleave)
{
    Master({1, 2, 3});
    link->StoreNumPhysicalTracksForSlave(1, 24, 1);
    link->StoreNumLogicalTracksForSlave(1, 12);
    link->StoreNumPhysicalTracksForSlave(2, 24, 0);
    link->StoreNumLogicalTracksForSlave(2, 12);
    link->StoreNumPhysicalTracksForSlave(3, 24, 1);
    // The argument counts places from 0: place 0 is slave 1, with interleave 1 and 24 / 12 = 2.
    EXPECT_EQ(link->PhysicalToLogicalTrackCount(0), 2);
    EXPECT_EQ(link->PhysicalToLogicalTrackCount(1), 1) << "no interleave";
    EXPECT_EQ(link->PhysicalToLogicalTrackCount(2), 0) << "no logical count yet";
    EXPECT_EQ(link->PhysicalToLogicalTrackCount(3), 0) << "unused place";
    EXPECT_EQ(link->ActiveSlaveNumLogicalTracks(1), 12);
    link->LinkFlag(false);
    EXPECT_EQ(link->ActiveSlaveNumLogicalTracks(1), -1);
}

}  // namespace
