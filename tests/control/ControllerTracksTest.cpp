// Logical and physical tracks: mask conversions by interleave factor, the
// track counts with the link's limit, the compact layout of a link master,
// valid tracks with the slaves merged, the per-track sample rate and the
// disk configuration text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "audio/Audio.h"
#include "control/ControllerFixture.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"

namespace controltest {
namespace {

// A card that takes `factor` channels a track above 48 kHz (2 up to
// 96 kHz when the factor is 4).
class InterleavingAudio : public Audio {
public:
    // The card is never handed to the controller. Constructing it is enough for the controller to
    // use its factors, so the object has to stay in scope for as long as a test relies on them.
    explicit InterleavingAudio(unsigned long factor) : factor(factor) {}
    unsigned long InterleaveFactor(unsigned long rate) const override
    {
        if (rate <= 48000)
            return 1;
        // Factor 4 steps 1, 2, 4 with the rate. Factor 1 gives 1 at each rate, which stands for a
        // card that does not interleave.
        return rate <= 96000 && factor == 4 ? 2 : factor;
    }
    unsigned long factor;
};

// A link master whose first slave reports tracks and masks.
class TestLink : public RovazUriz {
public:
    // The second argument of Role is the slave flag, so the default makes a linked unit that is
    // not a slave.
    explicit TestLink(bool master = true) { Role(true, !master, true); }
    // Slaves count from 1 here and entry 0 of slaveTracks is a filler, while slaveFactors below is
    // indexed from 0.
    int ActiveSlaveNumLogicalTracks(int n) const override { return n >= 1 && n <= 3 ? slaveTracks[n] : 0; }
    int PhysicalToLogicalTrackCount(int n) const override { return n >= 0 && n < 3 ? slaveFactors[n] : 0; }
    // Writes the valid mask and leaves the other eight alone, so a test sees slave tracks merged
    // into the valid tracks and nowhere else.
    void UpdateTrackMasks(PhysicalChannelMask *, PhysicalChannelMask *, PhysicalChannelMask *, PhysicalChannelMask *,
                          PhysicalChannelMask *, PhysicalChannelMask *, PhysicalChannelMask *,
                          PhysicalChannelMask *valid, PhysicalChannelMask *) override
    {
        // Slave track 0 lands on track 24. Bits are cleared as well as set, so whatever the caller
        // had in 24-47 is replaced: a slaveValid of 0xFF leaves 24-31 set and 32-47 clear.
        for (int t = 24; t < 48; ++t)
            if (slaveValid.Track(t - 24))
                valid->SetTrack(t);
            else
                valid->ClearTrack(t);
    }
    int slaveTracks[4] = {0, 24, 24, 24};
    int slaveFactors[3] = {1, 1, 1};
    // The first word holds tracks 0-23 and the second 24-47, so this default means that all 24
    // tracks of the slave are valid.
    PhysicalChannelMask slaveValid{0xFFFFFF, 0};
};

// A mounted volume of a given size and cluster size.
class SizedVolume : public HostVolume {
public:
    SizedVolume(long long bytes, unsigned long cluster) : HostVolume(3, 5), cluster(cluster)
    {
        Capacity(bytes);
        DriveLabel("D");
    }
    bool IsMounted() const override { return mounted; }
    unsigned long BytesPerCluster() const override { return cluster; }
    unsigned long cluster;
    // Public so that a test can unmount the volume after the engine already holds a pointer to it.
    bool mounted = true;
};

// Track numbers count from 0, and an empty list gives an empty mask.
PhysicalChannelMask Tracks(std::initializer_list<int> tracks)
{
    PhysicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t);
    return m;
}

LogicalChannelMask Logical(std::initializer_list<int> tracks)
{
    LogicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t);
    return m;
}

class TracksTest : public ControllerTest {
protected:
    // Changes the song's rate and nothing else. The interleave factor follows from it through the
    // card that is alive at that moment.
    void Rate(long rate) { controller->Song()->SampleRate(rate); }
};

TEST_F(TracksTest, MasksMapByTheInterleaveFactor)
{
    InterleavingAudio audio(4);
    Rate(96000);
    EXPECT_EQ(controller->Logical2PhysicalMask(Logical({0})), Tracks({0, 1}));
    // Half a pair is no logical track. At factor 2 logical track t needs both 2t and 2t+1.
    EXPECT_TRUE(controller->Physical2LogicalMask(Tracks({0})).IsZero());
    // Channels 2 and 3 complete logical track 1, while 4 lacks its partner 5 and is dropped.
    EXPECT_EQ(controller->Physical2LogicalMask(Tracks({2, 3, 4})), Logical({1}));
    EXPECT_EQ(controller->Logical2PhysicalMask(Logical({23, 24})), Tracks({46, 47}));  // 24 does not exist
    Rate(192000);
    // At factor 4 track 11 covers 44-47, the last group of the 48 channels. Track 12 would start
    // at 48 and vanishes.
    EXPECT_EQ(controller->Logical2PhysicalMask(Logical({11, 12})), Tracks({44, 45, 46, 47}));
    EXPECT_TRUE(controller->Logical2PhysicalMask(Logical({12})).IsZero());
    // Channels 4-7 make logical track 1; 8, 9 and 10 are three of the four that track 2 needs.
    EXPECT_EQ(controller->Physical2LogicalMask(Tracks({4, 5, 6, 7, 8, 9, 10})), Logical({1}));
    Rate(48000);
    EXPECT_EQ(controller->Logical2PhysicalMask(Logical({0, 47})), Tracks({0, 47}));
}

TEST_F(TracksTest, PhysicalOfLogicalRoundTripsOnTheValidTracks)
{
    // The fixed seed repeats the same masks on each run, so a failure can be reproduced.
    std::mt19937 random(20261213);
    struct Case {
        long rate;
        // 48 channels divided by the factor 1, 2 or 4. Tracks from this number up are dropped on
        // the way to physical and could not come back.
        int logicalTracks;
    } cases[] = {{48000, 48}, {96000, 24}, {192000, 12}};
    InterleavingAudio audio(4);
    for (const auto &c : cases) {
        Rate(c.rate);
        for (int i = 0; i < 500; ++i) {
            LogicalChannelMask m;
            for (int t = 0; t < c.logicalTracks; ++t)
                if (random() & 1)
                    m.SetTrack(t);
            EXPECT_EQ(controller->Physical2LogicalMask(controller->Logical2PhysicalMask(m)), m) << c.rate;
        }
    }
}

TEST_F(TracksTest, LinkModeLimitsAUnitToTwentyFourTracks)
{
    engine->Tracks(48);
    engine->InstalledAudio(PhysicalChannelMask::AllTracks());
    // The installed audio still has all 48 channels here, so the 24 below comes from link mode
    // alone.
    controller->RovazUrizFlag(1);
    EXPECT_EQ(controller->NumPhysicalTracks(), 24);
    EXPECT_EQ(controller->NumLogicalTracks(0), 24);
    EXPECT_EQ(controller->RequestedTrackCount(), 24);
    controller->RovazUrizFlag(0);
    EXPECT_EQ(controller->NumPhysicalTracks(), 48);
    EXPECT_EQ(controller->NumLogicalTracks(0), 48);
    // Nothing is requested when the unit itself fills all 48 tracks.
    EXPECT_EQ(controller->RequestedTrackCount(), 0);
    // A 24-track unit leaves room for slave tracks outside link mode too.
    engine->InstalledAudio(PhysicalChannelMask(0xFFFFFF, 0));
    EXPECT_EQ(controller->RequestedTrackCount(), 24);
}

TEST_F(TracksTest, LogicalTrackCountsFollowTheFactorAndTheWireFactor)
{
    engine->Tracks(48);
    InterleavingAudio audio(4);
    struct Case {
        long rate;
        int sdq;
        int want;
    } cases[] = {{48000, 1, 48}, {96000, 1, 24}, {192000, 1, 12}, {96000, 2, 24}, {48000, 2, 24}, {48000, 4, 12}};
    // The interleave and the wire factor do not multiply: 96 kHz with wire factor 2 still gives 48
    // / 2 = 24 tracks, not 12.
    for (const auto &c : cases) {
        Rate(c.rate);
        controller->SDQFactor(c.sdq);
        EXPECT_EQ(controller->NumLogicalTracks(0), c.want) << c.rate << " sdq " << c.sdq;
    }
    // The wire factor is still 4 from the last case and has no effect here. DisplayTrack scales by
    // the interleave factor, which is 1 at 48 kHz and 2 at 96 kHz, giving 5 and then 10.
    EXPECT_EQ(controller->DisplayTrack(5), 5);
    Rate(96000);
    EXPECT_EQ(controller->DisplayTrack(5), 10);
}

TEST_F(TracksTest, TheCompactLayoutKeepsEachGroupAtFixedPositions)
{
    TestLink link;
    // Master at factor 2 (positions 0-11), slave 1 at 1 (12-35), slave 2 at
    // 2 (36-47), slave 3 at 4 (no room left).
    PhysicalChannelMask master = Tracks({0, 1, 2, 24, 47});
    PhysicalChannelMask slaves = Tracks({0, 1, 24, 25, 26, 27});
    // The first mask holds the master in 0-23 and slave 1 in 24-47, the second slaves 2 and 3
    // likewise. Master 0 and 1 make position 0 and the lone 2 is dropped; 24 and 47 go to 12 and
    // 35; slave 2's pair goes to 36. Slave 3 would start at 48.
    EXPECT_EQ(controller->Physical2LogicalMask(master, slaves, 2, 1, 2, 4), Logical({0, 12, 35, 36}));
    // An empty master group still takes its places.
    EXPECT_EQ(controller->Physical2LogicalMask(Tracks({24}), PhysicalChannelMask(), 2, 1, 2, 4), Logical({12}));
    // An absent group takes none: slave 2 follows slave 1 at once.
    link.slaveTracks[1] = 4;
    // Slave 1 now has four tracks and fills 12-15, so channel 27 is its last at 15 and slave 2
    // starts at 16.
    EXPECT_EQ(controller->Physical2LogicalMask(Tracks({0, 1, 27}), slaves, 2, 1, 2, 0), Logical({0, 15, 16}));
    // A factor of 0 marks a group as absent. Without the master, slave 1 starts at 0 and channel
    // 27 lands on 3, with slave 2 next at 4.
    EXPECT_EQ(controller->Physical2LogicalMask(Tracks({27}), slaves, 0, 1, 2, 0), Logical({3, 4}));
}

TEST_F(TracksTest, ValidTracksMergeTheSlavesTracks)
{
    engine->InstalledStorage(PhysicalChannelMask(0xFFFFFF, 0));
    engine->InstalledAudio(PhysicalChannelMask(0x00000F, 0));
    // Storage covers 24 tracks and audio four, and the local valid tracks follow the storage.
    EXPECT_EQ(controller->LocalValidTracks(), LogicalChannelMask(0xFFFFFF, 0));
    EXPECT_EQ(controller->ValidTracks(), LogicalChannelMask(0xFFFFFF, 0));
    TestLink link;
    link.slaveValid = PhysicalChannelMask(0x0000FF, 0);
    EXPECT_EQ(controller->LocalValidTracks(), LogicalChannelMask(0xFFFFFF, 0));
    EXPECT_EQ(controller->ValidTracks(), LogicalChannelMask(0xFFFFFF, 0x0000FF));
    // The audio variant starts from the four local audio channels but merges the same slave tracks
    // into 24-31.
    EXPECT_EQ(controller->ValidAudioTracks(), LogicalChannelMask(0x00000F, 0x0000FF));
}

TEST_F(TracksTest, GroupingAndZoomLevels)
{
    InterleavingAudio audio(1);
    Rate(96000);
    // With a card that does not interleave, each doubling above 48 kHz adds a level: one at 96
    // kHz, two at 192 kHz. Display mode 1 adds none at either rate tried here.
    EXPECT_EQ(controller->PellucorPlusAddZoomLevels(), 1);
    Rate(192000);
    EXPECT_EQ(controller->PellucorPlusAddZoomLevels(), 2);
    controller->DisplayMode(1);
    EXPECT_EQ(controller->PellucorPlusAddZoomLevels(), 0);
    controller->DisplayMode(0);
    Rate(48000);
    EXPECT_EQ(controller->PellucorPlusAddZoomLevels(), 0);

    // Not a master: no grouping at all.
    EXPECT_EQ(controller->IsTrackArmGroupingAllowed(0), 0);
    TestLink link;
    EXPECT_EQ(controller->IsTrackArmGroupingAllowed(0), 1);
    // Value 1 needs a factor above 1 somewhere in the link, and so far all of them are 1.
    EXPECT_EQ(controller->IsTrackArmGroupingAllowed(1), 0);
    link.slaveFactors[1] = 2;  // a slave runs two wires a track
    EXPECT_EQ(controller->IsTrackArmGroupingAllowed(1), 1);
    controller->Prefs()->TrkArmGrouping(0);
    // Needs both the preference and the permission; here the permission holds and the preference
    // is missing.
    EXPECT_EQ(controller->IsCompactGroupingOnAndAllowed(), 0);
    controller->Prefs()->TrkArmGrouping(1);
    EXPECT_EQ(controller->IsCompactGroupingOnAndAllowed(), 1);
    link.slaveFactors[1] = 1;
    // The slave is back at one wire, so the master's own wire factor is what keeps the grouping
    // allowed.
    controller->SDQFactor(2);
    EXPECT_EQ(controller->IsCompactGroupingOnAndAllowed(), 1);
    EXPECT_EQ(controller->IsTrackArmGroupingAllowed(2), 0);
}

TEST_F(TracksTest, SampleRateIsPerPhysicalTrack)
{
    InterleavingAudio audio(4);
    struct Case {
        long songRate;
        unsigned long want;
    } cases[] = {{0, 48000},     {31999, 48000},  {32000, 32000},  {44100, 44100},
                 {96000, 48000}, {192000, 48000}, {192001, 48000}, {88200, 44100}};
    // The song rate is divided by the factor: 88200 / 2 = 44100 and 192000 / 4 = 48000. A rate
    // under 32000 reads as 48000, which is why 31999 and an unset 0 agree.
    for (const auto &c : cases) {
        Rate(c.songRate);
        EXPECT_EQ(controller->SampleRate(), c.want) << c.songRate;
    }
    // The card built last takes over although the first is still alive. At factor 1 the song rate
    // passes undivided.
    InterleavingAudio plain(1);
    Rate(96000);
    EXPECT_EQ(controller->SampleRate(), 96000u);
}

TEST_F(TracksTest, SmpteRateReadsAnUnknownCodeAsThirty)
{
    for (int code : {0, 3, 7}) {
        controller->SyncTimecodeRate(code);
        EXPECT_EQ(controller->SmpteRate(), code);
    }
    // Code 8 has to stay last, because the check after the loop expects the song to hold it
    // unchanged. The correction to 5 happens on reading.
    for (int code : {9, -1, 8}) {
        controller->SyncTimecodeRate(code);
        EXPECT_EQ(controller->SmpteRate(), 5) << code;
    }
    EXPECT_EQ(controller->Song()->SmpteRate(), 8);  // stored in the song
}

TEST_F(TracksTest, DiskConfigText)
{
    char text[Controller::kDiskConfigTextSize];
    // An odd start value shows that the percentage is left untouched when there is no volume to
    // report.
    int used = -7;
    controller->Prefs()->SingleDiskConfigID(-1);
    EXPECT_EQ(controller->DiskConfigInfo(text, &used, 0), err::NoError);
    EXPECT_STREQ(text, "None (Invalid)");
    EXPECT_EQ(used, -7);

    // Both volumes carry the label D, so the size and the cluster suffix tell which one was
    // picked. The 64 KB cluster adds "(64k)", the 96 KB one adds nothing.
    SizedVolume big(2048000000LL, 96 * 1024), small(500000000LL, 64 * 1024);
    engine->Disks(&big, nullptr);
    engine->FreeKbytes(0, 500000);  // 512,000,000 bytes: a quarter free
    EXPECT_EQ(controller->DiskConfigInfo(text, &used, 0), err::NoError);
    EXPECT_STREQ(text, "D (2GB)");
    EXPECT_EQ(used, 75);
    // The disk of a single-disk configuration, by its ID.
    engine->volumes[4] = &small;
    controller->Prefs()->SingleDiskConfigID(4);
    EXPECT_EQ(controller->DiskConfigInfo(text, nullptr, 0), err::NoError);
    EXPECT_STREQ(text, "D (0GB) (64k)");
    // A last argument of 1 asks for the save volume even while the single-disk ID still names the
    // small one.
    EXPECT_EQ(controller->DiskConfigInfo(text, nullptr, 1), err::NoError);  // the save volume asked for
    EXPECT_STREQ(text, "D (2GB)");
    // The save volume is the system's own volume, or not mounted: none.
    engine->Disks(&big, &big);
    EXPECT_EQ(controller->DiskConfigInfo(text, nullptr, 1), err::NoError);
    EXPECT_STREQ(text, "None (Invalid)");
    small.mounted = false;
    EXPECT_EQ(controller->DiskConfigInfo(text, nullptr, 0), err::NoError);
    EXPECT_STREQ(text, "None (Invalid)");
    // A mirror without a volume shows "??".
    small.mounted = true;
    FileSystem::MirrorActive(1);
    controller->Prefs()->DualDiskMirrorID(0x85);
    EXPECT_EQ(controller->DiskConfigInfo(text, nullptr, 0), err::NoError);
    // The mirror flag is static and outlives the fixture, so it is switched off before the text is
    // compared.
    FileSystem::MirrorActive(0);
    EXPECT_STREQ(text, "D/?? (0GB) (64k)");
}

}  // namespace
}  // namespace controltest
