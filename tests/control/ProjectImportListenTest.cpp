// Importing a volume's file onto a song or clipboard track, listening to
// the clipboard, and the project number light.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "control/EditPrimitives.h"
#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "model/Clipboard.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/Display.h"
#include "remote/LED.h"
#include "support/LogCapture.h"

namespace {

using controltest::ControllerTest;
using morva::test::LogCapture;

// Imports directory entries, listens to the clipboard and steps the project light, then compares
// what the song, the clipboard, the engine double and the display hold. The import and listen
// tests share a started controller; the preference ImportDestination decides whether a file goes
// to the song (0) or the clipboard (1), so it is set before each import. The light tests use a
// bare controller and a display instead. Sample positions in the engine carry a bias, kZero, which
// the helpers add on the way in and take off on the way out, so expected values read as plain
// sample counts.
constexpr long long kZero = SampleNumber::ZeroBias();

class ImportListenTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // Twenty-four set bits give storage to tracks 0 to 23, so 23 is the last track that takes
        // an import and 24 the first that is refused, although the song has lists for 48.
        PhysicalChannelMask storage(0xFFFFFF, 0);  // 24 tracks
        engine->InstalledStorage(storage);
        engine->Group(0, storage, 1L << 30);
        // The limit is a biased position like any other, 1073741824 samples past the zero; the
        // furthest import asked for here, at 900000, lies well inside it.
        engine->LastValidSample(SampleNumber(kZero + (1LL << 30)));
        Start();
        // Both pointers are borrowed from the controller and are fetched only once it has started.
        song = controller->Song();
        clip = controller->System()->Clip();
    }
    void TearDown() override
    {
        // The controller goes before the base fixture takes down the rest; song and clip must not
        // be used after this.
        controller.reset();
        ControllerTest::TearDown();
    }
    // A directory entry of an audio file with its identifier as name.
    static DirEntry Entry(unsigned long id, uint32_t bytes)
    {
        DirEntry e;
        char name[16];
        // The identifier becomes eight upper-case hexadecimal digits, so 0x12A gives 0000012A. The
        // refusal messages show this name, and the import test reads the same number back as the
        // region's file ID.
        std::snprintf(name, sizeof name, "%08lX", id);
        e.Name(name);
        e.Ext("SND");
        e.Size(bytes);
        return e;
    }
    err::Code Import(DirEntry &entry, int track, long long at, int normalise)
    {
        // Callers pass a plain offset and the bias is added here. The controller gets the address
        // of a local, so nothing it might write there reaches the test.
        SampleNumber start(kZero + at);
        return controller->ImportEntry(&entry, track, &start, normalise);
    }
    // Start and length of each region of a list, unbiased.
    static std::vector<std::pair<long long, long long>> Regions(const RegionList *list)
    {
        // A missing list and an empty one give the same empty result, so a check for no regions
        // holds for either.
        std::vector<std::pair<long long, long long>> out;
        if (!list)
            return out;
        void *pos = list->GetHeadPosition();
        while (pos) {
            // GetNext returns the region at the cursor and moves the cursor on, so it must be
            // called exactly once a turn.
            const Region *r = list->GetNext(pos);
            // Only the start carries the bias; the length is a plain count. A region at kZero +
            // 7000 is listed as 7000.
            out.emplace_back((long long)r->StartSample() - kZero, (long long)r->Length());
        }
        return out;
    }

    Song *song = nullptr;
    Clipboard *clip = nullptr;
};

// The rows cover an empty file, tracks within the 48 lists but without storage (24 and 47), and
// tracks outside the lists (-1 and 48). Messages count tracks from one, so 47 is reported as 48
// and -1 as 0.
TEST_F(ImportListenTest, RefusedFilesChangeNothing)
{
    DirEntry empty = Entry(0x12A, 0);
    DirEntry sound = Entry(0x12B, 48000 * 3);
    // Refused imports must leave the mask as it was found, whatever start-up put in it.
    const int dirty = controller->DirtyMask();
    struct Row {
        DirEntry *entry;
        int track;
        err::Code status;
        const char *line;
    } rows[] = {
        {&empty, 2, err::SectorSize, "can't import zero length file 0000012A.SND"},
        {&sound, 47, err::BadTrackRange, "can't import 0000012B.SND to track 48"},
        {&sound, 24, err::BadTrackRange, "can't import 0000012B.SND to track 25"},
        {&sound, 48, err::BadTrackRange, "can't import 0000012B.SND to track 49"},
        {&sound, -1, err::BadTrackRange, "can't import 0000012B.SND to track 0"},
    };
    for (int destination : {0, 1}) {
        controller->Prefs()->ImportDestination(destination);
        for (const Row &r : rows) {
            // Each row gets its own capture: the same lines come again for the second destination,
            // and a shared capture would count them twice.
            LogCapture log;
            EXPECT_EQ(Import(*r.entry, r.track, 100, 1), r.status) << r.line;
            EXPECT_EQ(log.Count(r.line), 1) << log.Text();
            for (int t = 0; t < 48; ++t) {
                EXPECT_TRUE(Regions(song->RegionList(t)).empty()) << r.line;
                EXPECT_TRUE(Regions(clip->List(t)).empty()) << r.line;
            }
            EXPECT_EQ((long long)clip->Length(), 0) << r.line;
            EXPECT_EQ(controller->DirtyMask(), dirty) << r.line;
        }
    }
}

TEST_F(ImportListenTest, AFileLandsOnTheSongTrackWhereItWasAsked)
{
    controller->Prefs()->ImportDestination(0);
    DirEntry sound = Entry(0x12B, 4800 * 3);
    // The expected length comes from the same conversion the file system offers, so the test does
    // not fix a number of bytes per sample.
    const long long samples = (long long)FileSystem::Bytes2Samples(4800 * 3);
    ASSERT_GT(samples, 0);
    EXPECT_EQ(Import(sound, 23, 7000, 0), err::NoError);
    EXPECT_EQ(Regions(song->RegionList(23)), (std::vector<std::pair<long long, long long>>{{7000, samples}}));
    EXPECT_EQ(song->RegionList(23)->GetHead()->File().ID(), 0x12Bul);
    // Only the two lowest bits are checked, and both must be set; other bits may take any value.
    EXPECT_EQ(controller->DirtyMask() & 3, 3);
    EXPECT_TRUE(Regions(clip->List(23)).empty());
}

TEST_F(ImportListenTest, NormalisedClipboardImportStartsAtTheMarginAndTheLengthCoversIt)
{
    controller->Prefs()->ImportDestination(1);
    DirEntry sound = Entry(0x2C0, 4800 * 3);
    const long long samples = (long long)FileSystem::Bytes2Samples(4800 * 3);
    // The margin depends on the sample rate, so it is computed from the controller's own rate
    // rather than written as a number.
    const long long xf = (long long)M_XfadeTime2Count(9999, int(controller->SampleRate()));
    // The requested position must not matter on the clipboard: 0, 5000 and 900000 all have to give
    // a region that starts at the margin.
    for (long long at : {0LL, 5000LL, 900000LL}) {
        // Without the reset, the region of the previous turn would still be on track 5 and the
        // comparison with a single region would fail.
        clip->Reset(SampleNumber(0));
        EXPECT_EQ(Import(sound, 5, at, 1), err::NoError);
        EXPECT_EQ(Regions(clip->List(5)), (std::vector<std::pair<long long, long long>>{{xf, samples}})) << at;
        EXPECT_GE((long long)clip->Length(), samples) << at;
        EXPECT_EQ(clip->HasExtraXfadeData(), 0);
        EXPECT_TRUE(Regions(song->RegionList(5)).empty());
    }
}

TEST_F(ImportListenTest, ListeningPlaysTheClipboardOnceAndEndingRestoresTheSong)
{
    controller->Prefs()->ImportDestination(1);
    DirEntry sound = Entry(0x2C0, 4800 * 3);
    ASSERT_EQ(Import(sound, 5, 0, 1), err::NoError);
    controller->Prefs()->ImportDestination(0);
    ASSERT_EQ(Import(sound, 2, 300, 0), err::NoError);
    clip->SourceSampleRate(int(song->SampleRate()));  // as a copy or cut stamps it
    RegionList *clipList = clip->List(5);
    // This snapshot holds the region at the margin, xf, and is what the clipboard must return to
    // after each listen.
    const auto clipBefore = Regions(clipList);
    const long long xf = (long long)M_XfadeTime2Count(9999, int(controller->SampleRate()));
    // An end without a start must not shift the song's lists the engine plays.
    const auto songBefore = Regions(song->RegionList(2));
    EXPECT_EQ(controller->Listen(0), err::NoError);
    EXPECT_EQ(Regions(song->RegionList(2)), songBefore);
    // A position away from the song's start makes its return visible after the listen, which cues
    // to 0.
    SampleNumber old(kZero + 12000);
    controller->CurSample(old);
    ASSERT_EQ(controller->CurSample(), old);
    // Operations from the set-up are dropped, so the Cue, Pause and Go found below come from the
    // listen.
    engine->ClearOps();

    // The first start moves the region from xf to 0. If the second moved it again, it would begin
    // at -xf and the check below would catch it.
    for (int start = 0; start < 2; ++start)  // a second start changes nothing
        EXPECT_EQ(controller->Listen(1), err::NoError);
    EXPECT_TRUE(controller->Listening());
    EXPECT_EQ(controller->WavesFromClip(), 1);
    // Pointers are compared, not contents: the engine must play the clipboard's own list.
    EXPECT_EQ(engine->RegionList(5), clipList);
    EXPECT_NE(engine->RegionList(2), song->RegionList(2)) << "the song's track is not played";
    EXPECT_EQ(Regions(clipList), (std::vector<std::pair<long long, long long>>{{0, clipBefore[0].second}}))
        << "shifted once, from the margin to the song's start";
    char pause[64];  // the double writes positions unbiased, in hexadecimal
    // The pause is expected at the clipboard's length, which ends the playing there. The searches
    // below show that each operation happened, not in which order.
    std::snprintf(pause, sizeof pause, "Pause %llx 0", (long long)clip->Length());
    const auto ops = engine->Ops();
    EXPECT_TRUE(std::find(ops.begin(), ops.end(), std::string("Cue 0")) != ops.end()) << ::testing::PrintToString(ops);
    EXPECT_TRUE(std::find(ops.begin(), ops.end(), std::string(pause)) != ops.end()) << ::testing::PrintToString(ops);
    EXPECT_TRUE(std::find(ops.begin(), ops.end(), "Go 1 now") != ops.end()) << ::testing::PrintToString(ops);

    EXPECT_EQ(controller->Listen(0), err::NoError);
    EXPECT_FALSE(controller->Listening());
    EXPECT_EQ(controller->WavesFromClip(), 0);
    EXPECT_EQ(controller->CurSample(), old);
    EXPECT_EQ(Regions(clipList), clipBefore);
    for (int t = 0; t < 48; ++t)
        EXPECT_EQ(engine->RegionList(t), song->RegionList(t)) << t;
    EXPECT_EQ((long long)song->StartTime(), (long long)SampleNumber(kZero)) << "the song's start is put back";
    // Confirms that the snapshot began at the margin, so the 0 seen while listening was a real
    // shift by xf.
    EXPECT_EQ(xf, clipBefore[0].first);

    // An edit command hands the clipboard back first.
    EXPECT_EQ(controller->Listen(1), err::NoError);
    EXPECT_TRUE(controller->Listening());
    EXPECT_EQ(controller->UndoEdit(), err::NoError);
    EXPECT_FALSE(controller->Listening());
    EXPECT_EQ(Regions(clipList), clipBefore);
}

// ---- the project number light -------------------------------------------------

class ProjectLightTest : public ::testing::Test {
protected:
    void SetUp() override { controller = std::make_unique<Controller>(Controller::Bare{}); }
    // Each step calls the animator once and then reads the value and mode on the light. The
    // animation carries on from one call of this helper to the next, which lets a test stop in the
    // middle of a pass to look at the count.
    std::vector<std::pair<int, int>> Steps(int project, int count)
    {
        std::vector<std::pair<int, int>> shown;
        for (int i = 0; i < count; ++i) {
            controller->AnimateProjectID(project, 2);
            shown.emplace_back(display.Led()->ScrollValue(), display.Led()->ScrollMode());
        }
        return shown;
    }
    // Declared before the controller, so it exists before the controller is made and is destroyed
    // after it.
    Display display{nullptr};
    std::unique_ptr<Controller> controller;
};

TEST_F(ProjectLightTest, AThreeDigitNumberScrollsThreePassesWith3X)
{
    controller->Prefs()->ScrollProjectLedFlag(0);
    controller->ShowProject(123);
    EXPECT_EQ(controller->ScrollProjectLEDCount(), 3);
    // One pass takes nine steps: a two-digit window slides over 123 as 1, 12, 23, 3, and five
    // blank steps follow before the next pass.
    const std::vector<std::pair<int, int>> pass = {{1, 1}, {12, 2}, {23, 2}, {3, 3}, {0, 0},
                                                   {0, 0}, {0, 0},  {0, 0},  {0, 0}};
    for (int p = 0; p < 3; ++p) {
        using Shown = std::vector<std::pair<int, int>>;
        // The pass is split after 12, before 23 appears. In the first pass the count is still 3
        // here and 2 after the other seven steps; in the last it goes from 1 to 0.
        EXPECT_EQ(Steps(123, 2), Shown(pass.begin(), pass.begin() + 2)) << p;
        EXPECT_EQ(controller->ScrollProjectLEDCount(), 3 - p);
        EXPECT_EQ(Steps(123, 7), Shown(pass.begin() + 2, pass.end())) << p;
        EXPECT_EQ(controller->ScrollProjectLEDCount(), 2 - p) << "a pass counts once the last two digits showed";
    }
}

TEST_F(ProjectLightTest, TwoDigitNumbersShowAtOnceAndContinuousScrollHasNoCount)
{
    controller->Prefs()->ScrollProjectLedFlag(0);
    // Starting from 0 shows that a two-digit number does not set the count to three passes.
    controller->ScrollProjectLEDCount(0);
    controller->ShowProject(57);
    EXPECT_EQ(display.Led()->DigitLight(), 57);
    EXPECT_EQ(controller->ScrollProjectLEDCount(), 0);
    controller->Prefs()->ScrollProjectLedFlag(1);
    controller->Prefs()->NewProjectPerTakeFlag(0);
    controller->ShowProject(123);
    EXPECT_EQ(controller->ScrollProjectLEDCount(), 0) << "continuous: the animator scrolls without a count";
    // Until the animator runs, the light holds the last two digits, 23 of 123.
    EXPECT_EQ(display.Led()->DigitLight(), 23);
    // The continuous flag is still 1 here, so this shows that a new project per take brings the
    // counted scroll back.
    controller->Prefs()->NewProjectPerTakeFlag(1);
    controller->ShowProject(123);
    EXPECT_EQ(controller->ScrollProjectLEDCount(), 3) << "per take: three passes";
}

}  // namespace
