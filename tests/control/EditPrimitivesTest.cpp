// The edit module's plain functions and track pairing: crossfade lengths on
// and off a card's grid, the paste-point skew, the n-th track of a mask,
// disk-group bounces, inserts near either end of the timeline, and the
// snapping of the pending edit.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EditFixture.h"
#include "TestRI8.h"
#include "audio/Audio.h"
#include "control/Controller.h"
#include "control/EditPrimitives.h"
#include "control/ProjectReaderDouble.h"
#include "model/Clipboard.h"
#include "model/FileMap.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "support/LogCapture.h"

using namespace controltest;

namespace {

constexpr long long kZero = SampleNumber::ZeroBias();
constexpr long long kHead = kZero / 2 - 100;  // before half of time zero: never touched

// A card whose edit points lie on multiples of 16 samples (mode 0 down,
// 1 up, 2 nearest).
class GridAudio : public Audio {
public:
    SampleNumber EditBoundary(SampleNumber p, int mode) const override
    {
        static const long long offset[3] = {0, 15, 8};
        return SampleNumber(((long long)p + offset[mode >= 0 && mode <= 2 ? mode : 0]) & ~15LL);
    }
};

class ScopedAudio {
public:
    explicit ScopedAudio(Audio *a) : saved(theAudio) { theAudio = a; }
    ~ScopedAudio() { theAudio = saved; }

private:
    Audio *saved;
};

// An engine double whose disk groups carry 8 tracks each.
class EightPerDisk : public TestRI8 {
public:
    int TracksPerDisk() const override { return 8; }
};

RegionList *Spread(std::initializer_list<std::pair<long long, long long>> spans, unsigned long file)
{
    auto *list = new RegionList(10);
    for (auto [start, length] : spans)
        list->AddTail(new Region(SampleNumber(start), FileID(file++), SampleNumber(0), SampleNumber(length)),
                      DelRegion);
    return list;
}

void Destroy(RegionList *list)
{
    list->DestroyAll();
    delete list;
}

}  // namespace

TEST(EditXfadeCount, TimesOnAndOffTheCardGrid)
{
    struct Case {
        int ms, rate;
        bool card;
        unsigned long count;
    } cases[] = {
        {1, 44100, true, 32},   // h = 22, down to 16
        {1, 44100, false, 44},  // h = 22
        {0, 48000, true, 0},    // no time, no fade
        {0, 48000, false, 0},
        {1, 1000, true, 32},  // h = 0: twice one sample taken up to the grid
        {1, 1000, false, 2},
        {10, 48000, false, 480},  // h = 240
        {10, 48000, true, 480},   // 240 is on the grid
        {9999, 192000, false, 1919808},
        {5, 44100, true, 192},  // h = 110, down to 96
    };
    GridAudio grid;
    for (const Case &c : cases) {
        ScopedAudio audio(c.card ? &grid : nullptr);
        EXPECT_EQ(M_XfadeTime2Count(c.ms, c.rate), c.count) << c.ms << " ms at " << c.rate << (c.card ? " card" : "");
    }
}

TEST(EditSkewPoints, InsertModeMovesLaterPoints)
{
    struct Case {
        const char *name;
        int mode;
        std::vector<std::pair<long long, int>> points;  // position, paste type
        long long delta;
        std::vector<long long> out;
    } cases[] = {
        {"forward points", 0, {{100, 0}, {200, 0}, {200, 0}}, 50, {100, 250, 300}},
        {"backward first point", 0, {{200, 1}, {200, 0}}, 50, {200, 150}},
        {"backward leaves later points", 0, {{200, 1}, {300, 0}}, 50, {200, 300}},
        {"earlier point untouched", 0, {{300, 0}, {100, 0}}, 50, {300, 100}},
        {"reference points push too", 0, {{100, 2}, {150, 2}}, 10, {100, 160}},
        {"overwrite mode", 1, {{100, 0}, {200, 0}, {200, 0}}, 50, {100, 200, 200}},
    };
    for (const Case &c : cases) {
        NPEData record;
        record.PointCount(0);
        record.EditMode(c.mode);
        for (auto [at, type] : c.points)
            record.AddPoint(SampleNumber(at), type);
        std::vector<SampleNumber> out(c.points.size());
        M_SkewPoints(out.data(), &record, SampleNumber(c.delta));
        std::vector<long long> got;
        for (SampleNumber s : out)
            got.push_back((long long)s);
        EXPECT_EQ(got, c.out) << c.name;
    }
}

TEST(EditTrackPairing, NthTrackOfAMaskAndBounces)
{
    EightPerDisk engine;
    Controller controller{Controller::Bare{}};
    PhysicalChannelMask mask;
    mask.SetTrack(2);
    mask.SetTrack(5);
    mask.SetTrack(9);
    EXPECT_EQ(controller.NPEGetTrack(mask, 0), 2);
    EXPECT_EQ(controller.NPEGetTrack(mask, 1), 5);
    EXPECT_EQ(controller.NPEGetTrack(mask, 2), 9);
    {
        morva::test::LogCapture log;
        EXPECT_EQ(controller.NPEGetTrack(mask, 3), -1);
        EXPECT_NE(log.Text().find("FALSE"), std::string::npos);
    }
    // Eight tracks a disk group: tracks 0-7 group 0, 8-15 group 1.
    LogicalChannelMask from(0x03, 0), sameGroup(0x30, 0), otherGroup(0x0300, 0), straddle(0x0180, 0);
    EXPECT_EQ(controller.IsTrackBounce(from, sameGroup), 0);
    EXPECT_EQ(controller.IsTrackBounce(from, otherGroup), 1);
    EXPECT_EQ(controller.IsTrackBounce(from, straddle), 1);  // the second source lands on track 8
    EXPECT_EQ(controller.IsTrackBounce(LogicalChannelMask(0x01, 0), straddle), 0);
    // The extra space of a copy between groups is the list's disk space.
    std::unique_ptr<RegionList, void (*)(RegionList *)> list(Spread({{kZero, 1000}}, 1), Destroy);
    EXPECT_EQ(M_BounceKbytes(0, 7, list.get()), 0u);
    EXPECT_EQ(M_BounceKbytes(0, 8, list.get()), list->DiskSpace());
}

TEST(EditInsert, NearEitherEndOfTheTimeline)
{
    TestRI8 engine;
    engine.LastValidSample(SampleNumber(kZero + 9999));
    struct Case {
        const char *name;
        bool forward;
        long long position, length;
        std::vector<std::pair<long long, long long>> after;  // start, length
    } cases[] = {
        {"forward in the middle",
         true,
         kZero + 500,
         100,
         {{kHead, 50}, {kZero, 500}, {kZero + 600, 500}, {kZero + 9100, 900}}},
        // The tail past the last valid sample is dropped.
        {"forward drops the tail",
         true,
         kZero + 500,
         800,
         {{kHead, 50}, {kZero, 500}, {kZero + 1300, 500}, {kZero + 9800, 200}}},
        {"forward within length of the end",
         true,
         kZero + 9100,
         900,
         {{kHead, 50}, {kZero, 1000}, {kZero + 9000, 100}}},
        {"forward at the end", true, kZero + 9999, 1, {{kHead, 50}, {kZero, 1000}, {kZero + 9000, 999}}},
        {"backward in the middle",
         false,
         kZero + 600,
         100,
         {{kHead, 50}, {kZero, 500}, {kZero + 600, 400}, {kZero + 9000, 1000}}},
        // What would pass time zero goes; the material before half of it stays.
        {"backward past time zero",
         false,
         kZero + 700,
         400,
         {{kHead, 50}, {kZero, 300}, {kZero + 700, 300}, {kZero + 9000, 1000}}},
        {"backward within length of zero",
         false,
         kZero + 300,
         300,
         {{kHead, 50}, {kZero + 300, 700}, {kZero + 9000, 1000}}},
    };
    for (const Case &c : cases) {
        const int baseline = Region::GlobalCount();
        RegionList *list = Spread({{kHead, 50}, {kZero, 1000}, {kZero + 9000, 1000}}, 1);
        if (c.forward)
            ASSERT_EQ(M_InsertTrackForward(0, list, SampleNumber(c.position), (unsigned long)c.length, 0),
                      err::NoError);
        else
            ASSERT_EQ(M_InsertTrackBackward(0, list, SampleNumber(c.position), (unsigned long)c.length, 0),
                      err::NoError);
        std::vector<std::pair<long long, long long>> got;
        for (void *pos = list->GetHeadPosition(); pos;) {
            const Region *r = list->GetNext(pos);
            got.emplace_back((long long)r->StartSample(), (long long)r->Length());
        }
        EXPECT_EQ(got, c.after) << c.name;
        EXPECT_EQ(list->Integrity({.routine = false}), 1) << c.name;
        EXPECT_EQ(Region::GlobalCount(), baseline + list->GetCount()) << c.name;
        Destroy(list);
    }
}

TEST(EditMoveTrack, SameListForwardBackwardAndInPlace)
{
    TestRI8 engine;
    struct Case {
        const char *name;
        long long from, to, at;
        std::vector<std::pair<long long, long long>> after;
    } cases[] = {
        {"in place", kZero + 100, kZero + 300, kZero + 100, {{kZero, 100}, {kZero + 100, 200}, {kZero + 300, 700}}},
        {"later", kZero + 100, kZero + 300, kZero + 2000, {{kZero, 100}, {kZero + 300, 700}, {kZero + 2000, 200}}},
        {"earlier over material",
         kZero + 800,
         kZero + 1000,
         kZero + 100,
         {{kZero, 100}, {kZero + 100, 200}, {kZero + 300, 500}}},
    };
    for (const Case &c : cases) {
        RegionList *list = Spread({{kZero, 1000}}, 1);
        ASSERT_EQ(M_MoveTrack(0, list, 0, list, SampleNumber(c.from), SampleNumber(c.to), SampleNumber(c.at), 0, 1),
                  err::NoError);
        std::vector<std::pair<long long, long long>> got;
        for (void *pos = list->GetHeadPosition(); pos;) {
            const Region *r = list->GetNext(pos);
            got.emplace_back((long long)r->StartSample(), (long long)r->Length());
        }
        EXPECT_EQ(got, c.after) << c.name;
        Destroy(list);
    }
}

// The pending edit is put on the card's grid before an edit, except the
// positions that are not set; a recording is not touched.
TEST_F(EditTest, PositionsSnapToTheEditGridBeforeTheEdit)
{
    GridAudio grid;
    ScopedAudio audio(&grid);
    Playable(4000);
    NPEData record;
    controller->NPEGetData(&record);
    record.FromTracks(PhysicalChannelMask(0x01, 0));
    record.FromStart(SampleNumber(kZero + 103));
    record.FromEnd(SampleNumber(kZero + 250));
    record.FromRef(SampleNumber::Invalid());
    record.ToStart(SampleNumber(kZero + 47));
    record.PointCount(0);
    record.AddPoint(SampleNumber(kZero + 1001), 0);
    controller->NPESetData(&record);
    ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
    NPEData used;
    controller->NPEGetData(&used);
    EXPECT_EQ((long long)used.FromStart(), kZero + 96);
    EXPECT_EQ((long long)used.FromEnd(), kZero + 240);
    EXPECT_TRUE(used.FromRef().IsInvalid());
    EXPECT_EQ((long long)used.ToStart(), kZero + 32);
    EXPECT_EQ((long long)used.PastePoint(0), kZero + 992);

    controller->NPESetData(&record);
    M_DumpNPE(1);
    controller->NPEGetData(&used);
    EXPECT_EQ((long long)used.FromStart(), kZero + 103);
}

// The record's crossfade times set everywhere: the record, its sample
// count at the song's rate, the engine and the link.
TEST_F(EditTest, CrossfadeTimesReachRecordEngineAndLink)
{
    RovazUriz link;
    song->SampleRate(44100);
    ASSERT_EQ(controller->XfadeTime(1, 20, 30, 40), err::NoError);
    NPEData now;
    controller->NPEGetData(&now);
    EXPECT_EQ(now.EditXfadeTime(), 1);
    EXPECT_EQ(now.PlayXfadeTime(), 20);
    EXPECT_EQ(now.PunchXfadeTime(), 30);
    EXPECT_EQ(now.DonePunchXfadeTime(), 40);
    EXPECT_EQ(now.EditXfadeCount(), int(M_XfadeTime2Count(1, int(controller->SampleRate()))));
    auto params = link.Parameters();
    ASSERT_EQ(params.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(params[size_t(i)].number, 4 + i);
    EXPECT_EQ(params[1].value, 20);
    // NPESetData keeps the pending crossfade type and tells the link the masks.
    system->NPE()->XfadeType(2);
    NPEData other;
    other.XfadeType(1);
    other.FromTracks(PhysicalChannelMask(0x05, 0));
    controller->NPESetData(&other);
    EXPECT_EQ(system->NPE()->XfadeType(), 2);
    auto messages = link.EditMessages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "FromTracks 5 0");
}

namespace {

// An engine double that shares every region's file (its identifier with
// the shared bit).
class SharingRI8 : public TestRI8 {
public:
    void ShareRegion(Region *region, FileMap *map) override
    {
        if (region && map)
            map->Add(region->File().ID(), region->File().ID() | 0x80000000ul);
    }
};

class PromotionTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        controller.reset();
        engine.reset();
        engine = std::make_unique<SharingRI8>();
        controller = std::make_unique<Controller>();
        RTXClock::Driver(controller.get());
        Start();
        system = controller->System();
    }
    System *system = nullptr;
};

}  // namespace

// The clipboard filled in another project is promoted once: its files are
// shared and later uses do not promote again. A promotion that fails keeps
// the clipboard with its project and is tried again.
TEST_F(PromotionTest, ClipboardOfAnotherProjectIsPromotedOnce)
{
    Clipboard *clip = system->Clip();
    controller->Prefs()->CurProject(5);
    clip->Reset(SampleNumber(100));
    controller->OwnClipboard();
    EXPECT_EQ(clip->SourceProjNum(), 5);  // unowned: this project takes it
    controller->OwnClipboard();
    EXPECT_EQ(clip->SourceProjNum(), 5);

    clip->SourceProjNum(2);
    clip->List(0, Spread({{kZero, 100}}, 40));
    AnsweringProjectReader reader(*controller, err::NoVolume);
    controller->OwnClipboard();
    EXPECT_EQ(clip->SourceProjNum(), 2) << "the project load failed: stays owned";
    EXPECT_EQ(reader.Loads().size(), 1u);
    reader.Answer(err::NoError);
    controller->OwnClipboard();
    ASSERT_EQ(reader.Loads().size(), 2u);
    EXPECT_EQ(reader.Loads().back().project, 2);
    EXPECT_EQ(reader.Loads().back().live, 0) << "read into the temporary song";
    EXPECT_NE(reader.Loads().back().map, nullptr) << "with the promotion's map";
    EXPECT_EQ(clip->SourceProjNum(), 0);
    controller->OwnClipboard();
    EXPECT_EQ(reader.Loads().size(), 2u);
    clip->Reset(SampleNumber(0));
}
