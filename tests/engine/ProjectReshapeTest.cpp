// Changing the depth of the undo ring and moving a project's audio, on a
// native volume mounted through the engine: the ring's levels before and
// after, the transfer file's absence judged by mdir, fsck.fat -n on the
// volume, and the move's aligned offset, region lists and locate points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "StateFilesFixture.h"
#include "control/Controller.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"

namespace statefilestest {
namespace {

constexpr int kProject = 7;

// A region list as text: start, file, offset and length of each region.
std::string Describe(const RegionList *list)
{
    std::string text;
    if (!list)
        return "none";
    for (void *pos = list->GetHeadPosition(); pos;) {
        const Region *r = list->GetNext(pos);
        text += std::to_string((long long)r->StartSample()) + "/" + std::to_string(r->File().ID()) + "/" +
                std::to_string((long long)r->FileOffset()) + "/" + std::to_string((long long)r->Length()) + " ";
    }
    return text;
}

class ProjectReshapeTest : public StateFilesTest {
protected:
    void SetUp() override
    {
        StateFilesTest::SetUp();
        if (HasFatalFailure())
            return;
        (void)engine->TracksPerDisk(48);
        Grafix::Create(0);
        platform::MakeFolders(platform::MapPath("/boot/home/morva/"));
        controller.Prefs()->CurProject(kProject);
    }
    void TearDown() override
    {
        Grafix::Quit();
        StateFilesTest::TearDown();
    }

    static Region *Take(long long at, unsigned long file, long long length)
    {
        return new Region(SampleNumber::ZeroBias() + SampleNumber(at), FileID(file), SampleNumber(0),
                          SampleNumber(length));
    }
    // A ring of `dimension` levels holding `used` saved levels, level i
    // with one list on track i % 3 (and, on every third level, on track 30)
    // whose region tells the level apart.
    static void Ring(::Song &song, int dimension, int used)
    {
        song.UndoDimension(dimension);
        for (int level = 0; level < used; ++level) {
            song.UndoOperation(level, 1);
            auto *list = new RegionList(10);
            list->AddTail(Take(4800 * (level + 1), 0x500ul + unsigned(level), 960 + level), DelRegion);
            song.UndoList(level, level % 3, list);
            if (level % 3 == 0) {
                auto *high = new RegionList(10);
                high->AddTail(Take(9600 * (level + 1), 0x600ul + unsigned(level), 480), DelRegion);
                song.UndoList(level, 30, high);
            }
        }
        song.UndoLevel(used - 1);
    }
    // The saved levels from the newest back: each level's lists as text.
    static std::vector<std::string> Levels(const ::Song &song)
    {
        std::vector<std::string> out;
        const int dimension = song.UndoDimension();
        for (int k = 0, level = song.UndoLevel(); k < dimension; ++k, level = (level + dimension - 1) % dimension) {
            if (song.UndoOperation(level) == 0)
                continue;
            std::string text;
            for (int track = 0; track < 48; ++track)
                if (const RegionList *list = song.UndoList(level, track))
                    text += std::to_string(track) + ":" + Describe(list);
            out.push_back(text);
        }
        return out;
    }
    void ExpectNoTransferFile()
    {
        for (const std::string &name : Listing("PROJECTS"))
            EXPECT_EQ(name.find("UNDO"), std::string::npos) << name;
    }
};

TEST_F(ProjectReshapeTest, DepthChangesKeepTheNewestLevels)
{
    struct Case {
        const char *name;
        int dimension, used, levels;
        int keptAfter;
        int dimensionAfter;
    };
    const Case cases[] = {
        {"10 to 3 keeps the three newest", 10, 10, 3, 3, 3},
        {"the depth it has: nothing happens", 10, 6, 10, 6, 10},
        {"deeper keeps all and makes room", 4, 4, 12, 4, 12},
        {"to 1 keeps the newest", 5, 5, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ::Song &song = *controller.Song();
        for (int level = 0; level < ::Song::kUndoLevels; ++level)
            song.UndoReset(level);
        Ring(song, c.dimension, c.used);
        const std::vector<std::string> before = Levels(song);
        ASSERT_EQ(int(before.size()), c.used);
        morva::test::LogCapture log;
        EXPECT_EQ(controller.DoReloadUndo(c.levels), err::NoError);
        const std::vector<std::string> after = Levels(song);
        EXPECT_EQ(after, std::vector<std::string>(before.begin(), before.begin() + c.keptAfter));
        EXPECT_EQ(song.UndoDimension(), c.dimensionAfter);
        // Asking for the depth it has writes no file and logs nothing.
        EXPECT_EQ(log.Count("Set undo level to") > 0, c.levels != c.dimension);
        ExpectNoTransferFile();
    }
    ExpectClean();
}

TEST_F(ProjectReshapeTest, ASongWithoutARingIgnoresDepthChanges)
{
    ::Song &song = *controller.Song();
    song.UndoDimension(0);
    controller.MarkDirty(0);
    const int dirty = controller.DirtyMask();
    for (int levels : {0, 1, 5, 99}) {
        EXPECT_EQ(controller.ReloadUndo(&song, levels), err::NoError);
        EXPECT_EQ(song.UndoDimension(), 0);
    }
    EXPECT_EQ(controller.ReloadUndo(nullptr, 3), err::NoError);
    EXPECT_EQ(controller.DirtyMask(), dirty);
    ExpectNoTransferFile();
}

// The transfer file cannot be written (a read-only file holds its name):
// the ring keeps the levels that fit, the status is returned and the file
// that was there stays.
TEST_F(ProjectReshapeTest, AFailedTransferWriteKeepsTheHistory)
{
    ::Song &song = *controller.Song();
    Ring(song, 8, 8);
    const std::vector<std::string> before = Levels(song);
    ASSERT_EQ(vol->CreateFile("\\PROJECTS\\UNDO07.TMP", 0x21), 0);
    morva::test::LogCapture log;
    EXPECT_NE(controller.DoReloadUndo(5), err::NoError);
    EXPECT_TRUE(log.Count("Can't create project file \\PROJECTS\\UNDO07.TMP")) << log.Text();
    EXPECT_EQ(Levels(song), std::vector<std::string>(before.begin(), before.begin() + 5));
    EXPECT_EQ(song.UndoDimension(), 8);
    EXPECT_EQ(Listing("PROJECTS").count("UNDO07.TMP"), 1u);
    ExpectClean();
}

// A card whose edit grid is every 1000 samples: the offset handed in is
// moved onto it and handed back; regions and points move by it, the undo
// history goes, the link is told.
TEST_F(ProjectReshapeTest, MovingTheAudioUsesTheAlignedOffset)
{
    enginetest::CoarseAudio card;
    Audio *saved = theAudio;
    theAudio = &card;
    RovazUriz link;
    RovazUriz *savedLink = theRovazUriz;
    theRovazUriz = &link;
    struct Case {
        long long asked, used;
    };
    const Case cases[] = {{123456, 123000}, {0, 0}, {-4999, -4000}, {96000, 96000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        ::Song &song = *controller.Song();
        song.RegionList(0)->DestroyAll();
        song.RegionList(40)->DestroyAll();
        song.RemoveAllPoints();
        song.RegionList(0)->AddTail(Take(480000, 0x11, 48000), DelRegion);
        song.RegionList(40)->AddTail(Take(960000, 0x12, 24000), DelRegion);
        song.AddPoint(new LocatePoint(SampleNumber::ZeroBias() + SampleNumber(500000), 1, "A", 0));
        Ring(song, 5, 3);
        SampleNumber delta(c.asked);
        EXPECT_EQ(controller.DoMoveAudio(&delta), err::NoError);
        EXPECT_EQ((long long)delta, c.used);
        const long long zero = SampleNumber::ZeroBias();
        EXPECT_EQ(Describe(song.RegionList(0)), std::to_string(zero + 480000 + c.used) + "/17/0/48000 ");
        EXPECT_EQ(Describe(song.RegionList(40)), std::to_string(zero + 960000 + c.used) + "/18/0/24000 ");
        EXPECT_EQ((long long)song.SortedPoint(0)->SongOffset(), zero + 500000 + c.used);
        EXPECT_TRUE(Levels(song).empty());
        auto sent = link.EditMessages();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), "MoveAudio " + std::to_string(c.used));
    }
    theRovazUriz = savedLink;
    theAudio = saved;
}

}  // namespace
}  // namespace statefilestest
