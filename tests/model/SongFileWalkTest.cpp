// The walks over every region list of a song, a clipboard and the system
// record: which lists the file map rewrites, which the cluster map marks
// and which the track map lists, by track, undo level and clipboard.
//
// No engine runs here, so the cluster map finds no file: it keeps an empty
// map for every file it is handed, and FindFile tells which files a walk
// reached.
#include <gtest/gtest.h>

#include <initializer_list>

#include "SongTestSupport.h"
#include "model/Clipboard.h"
#include "model/ClusterMap.h"
#include "model/FileMap.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/System.h"
#include "model/TrackMap.h"

using namespace songtest;

namespace {

constexpr unsigned long kMapped = 0x1000;  // Map rewrites file f to f + kMapped

// Where a file's only region lies, and what each walk does with it.
struct Placement {
    const char *where;
    unsigned long file;
    int listedTrack;  // ListFiles: the track it is listed under, -1 when not listed
    bool marked;      // MarkRegions reaches it
    bool mapped;      // Map(map, 10, 3) rewrites it (tracks 3 to 12)
};

const Placement kPlacements[] = {
    {"live track 0", 0x11, 0, true, false},
    {"live track 5", 0x12, 5, true, true},
    {"live track 30", 0x13, 30, true, false},
    {"level 0 (in use), track 5", 0x21, 5, true, true},
    {"level 0 (in use), track 40", 0x22, 40, true, false},
    {"level 0 clipboard, track 7", 0x23, 7, true, true},
    {"level 0 clipboard, group set 1, track 9", 0x24, 9, true, true},
    {"level 1 (not in use), track 3", 0x31, -1, false, false},
    {"level 1 (not in use) clipboard, track 4", 0x32, -1, false, true},
    {"level 2 (beyond the ring), track 6", 0x41, -1, false, false},
};

class SongFileWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        regions = Region::GlobalCount();
        song.UndoDimension(2);
        AddAudio(song, 0, 0, 100, 0x11);
        AddAudio(song, 5, 0, 100, 0x12);
        AddAudio(song, 30, 0, 100, 0x13);

        song.UndoOperation(0, 2);
        song.UndoList(0, 5, modeltest::ListWith(0, 100, 0x21));
        song.UndoList(0, 40, modeltest::ListWith(0, 100, 0x22));
        song.UndoClip(0)->List(7, modeltest::ListWith(0, 100, 0x23));
        song.UndoClip(0)->GroupList(1, 9, modeltest::ListWith(0, 100, 0x24));

        song.UndoOperation(1, 0);
        song.UndoList(1, 3, modeltest::ListWith(0, 100, 0x31));
        song.UndoClip(1)->List(4, modeltest::ListWith(0, 100, 0x32));

        song.UndoOperation(2, 3);
        song.UndoList(2, 6, modeltest::ListWith(0, 100, 0x41));
    }
    void TearDown() override
    {
        song.Reset(0);
        EXPECT_EQ(Region::GlobalCount(), regions);
    }

    // The list that holds a placement's region.
    RegionList *ListOf(const Placement &p)
    {
        switch (p.file) {
        case 0x11: return song.RegionList(0);
        case 0x12: return song.RegionList(5);
        case 0x13: return song.RegionList(30);
        case 0x21: return song.UndoList(0, 5);
        case 0x22: return song.UndoList(0, 40);
        case 0x23: return song.UndoClip(0)->List(7);
        case 0x24: return song.UndoClip(0)->GroupList(1, 9);
        case 0x31: return song.UndoList(1, 3);
        case 0x32: return song.UndoClip(1)->List(4);
        default: return song.UndoList(2, 6);
        }
    }

    SavedSongDefaults saved;
    Song song{0, 0, "WALK"};
    int regions = 0;
};

TEST_F(SongFileWalkTest, ListFilesNamesTheTrackOfEveryWalkedList)
{
    TrackMap map;
    song.ListFiles(&map);
    int listed = 0;
    for (const Placement &p : kPlacements) {
        SCOPED_TRACE(p.where);
        PhysicalChannelMask tracks;
        int found = map.Lookup(p.file, &tracks);
        ASSERT_EQ(found, p.listedTrack >= 0 ? 1 : 0);
        if (!found)
            continue;
        ++listed;
        PhysicalChannelMask want;
        want.SetTrack(p.listedTrack);
        EXPECT_TRUE(tracks == want);
    }
    EXPECT_EQ(map.Count(), listed);

    // A file on two tracks is listed once with both.
    AddAudio(song, 20, 500, 100, 0x21);
    map.Reset();
    song.ListFiles(&map);
    PhysicalChannelMask tracks, want;
    ASSERT_EQ(map.Lookup(0x21, &tracks), 1);
    want.SetTrack(5);
    want.SetTrack(20);
    EXPECT_TRUE(tracks == want);
}

TEST_F(SongFileWalkTest, MarkRegionsReachesLiveListsAndLevelsInUse)
{
    ClusterMap map;
    ASSERT_EQ(song.MarkRegions(&map), 0);
    int marked = 0;
    for (const Placement &p : kPlacements) {
        SCOPED_TRACE(p.where);
        EXPECT_EQ(map.FindFile(FileID(p.file)) != nullptr, p.marked);
        marked += p.marked;
    }
    EXPECT_EQ(map.FileCount(), marked);
}

TEST_F(SongFileWalkTest, MapRewritesTheGivenTracksAndEveryLevelsClipboard)
{
    FileMap map;
    for (const Placement &p : kPlacements)
        map.Add(p.file, p.file + kMapped);
    ASSERT_EQ(song.Map(&map, 10, 3), 0);
    EXPECT_EQ(map.LocalTrack(), -1);
    for (const Placement &p : kPlacements) {
        SCOPED_TRACE(p.where);
        RegionList *list = ListOf(p);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetCount(), 1);
        EXPECT_EQ(list->GetHead()->File().ID(), p.mapped ? p.file + kMapped : p.file);
    }
}

TEST_F(SongFileWalkTest, BadArgumentsChangeNothing)
{
    FileMap map;
    for (const Placement &p : kPlacements)
        map.Add(p.file, p.file + kMapped);
    struct Range {
        int count, first;
    };
    // No track of the song lies in any of these ranges.
    for (Range r : {Range{0, 0}, Range{-5, 3}, Range{2, -2}, Range{3, 48}, Range{0x7FFFFFFF, 0x7FFFFFFF},
                    Range{1, -0x7FFFFFFF - 1}}) {
        SCOPED_TRACE(testing::Message() << r.count << " from " << r.first);
        EXPECT_EQ(song.Map(&map, r.count, r.first), 0);
        for (const Placement &p : kPlacements)
            EXPECT_EQ(ListOf(p)->GetHead()->File().ID(), p.file) << p.where;
    }
    EXPECT_EQ(song.Map(nullptr, 48, 0), 0);
    EXPECT_EQ(song.MarkRegions(nullptr), 0);
    song.ListFiles(nullptr);
    Clipboard clip;
    clip.Map(nullptr, 48, 0);  // a null map is ignored
    EXPECT_EQ(clip.MarkRegions(nullptr), 0);
    clip.ListFiles(nullptr);
}

// The system record marks its clipboard only for the project that owns it.
// The clipboard is marked whichever project filled it: a clipboard of
// another project or of none still holds audio a paste will play.
TEST(SystemFileWalkTest, MarkRegionsMarksTheClipboardWhicheverProjectFilledIt)
{
    const int regions = Region::GlobalCount();
    struct Case {
        int source;   // the clipboard's source project
        int project;  // the project being reclaimed
    };
    const Case cases[] = {{7, 7}, {7, 3}, {0, 7}, {0, 0}, {-1, 7}, {-1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.source << ", project " << c.project);
        System system;
        system.Clip()->SourceProjNum(c.source);
        system.Clip()->List(2, modeltest::ListWith(0, 100, 0x51));
        system.Clip()->GroupList(0, 11, modeltest::ListWith(0, 100, 0x52));
        ClusterMap map;
        EXPECT_EQ(system.MarkRegions(&map, c.project), 0);
        EXPECT_NE(map.FindFile(FileID(0x51)), nullptr);
        EXPECT_NE(map.FindFile(FileID(0x52)), nullptr);
        EXPECT_EQ(map.FileCount(), 2);
        EXPECT_EQ(system.MarkRegions(nullptr, c.project), 0);
    }
    EXPECT_EQ(Region::GlobalCount(), regions);
}

// A clipboard's own walks cover the lists and both group sets by track.
TEST(ClipboardFileWalkTest, ListsAndGroupListsByTrack)
{
    const int regions = Region::GlobalCount();
    {
        Clipboard clip;
        clip.List(0, modeltest::ListWith(0, 100, 0x61));
        clip.List(47, modeltest::ListWith(0, 100, 0x62));
        clip.GroupList(0, 4, modeltest::ListWith(0, 100, 0x63));
        clip.GroupList(1, 4, modeltest::ListWith(0, 100, 0x61));

        TrackMap tracks;
        clip.ListFiles(&tracks);
        struct Listed {
            unsigned long file;
            std::initializer_list<int> tracks;
        };
        for (const Listed &l : {Listed{0x61, {0, 4}}, Listed{0x62, {47}}, Listed{0x63, {4}}}) {
            PhysicalChannelMask got, want;
            for (int t : l.tracks)
                want.SetTrack(t);
            ASSERT_EQ(tracks.Lookup(l.file, &got), 1) << std::hex << l.file;
            EXPECT_TRUE(got == want) << std::hex << l.file;
        }
        EXPECT_EQ(tracks.Count(), 3);

        // Tracks 4 to 47: both group lists and the last list.
        FileMap map;
        for (unsigned long f : {0x61ul, 0x62ul, 0x63ul})
            map.Add(f, f + kMapped);
        clip.Map(&map, 100, 4);
        EXPECT_EQ(clip.List(0)->GetHead()->File().ID(), 0x61u);
        EXPECT_EQ(clip.List(47)->GetHead()->File().ID(), 0x62u + kMapped);
        EXPECT_EQ(clip.GroupList(0, 4)->GetHead()->File().ID(), 0x63u + kMapped);
        EXPECT_EQ(clip.GroupList(1, 4)->GetHead()->File().ID(), 0x61u + kMapped);

        ClusterMap marks;
        EXPECT_EQ(clip.MarkRegions(&marks), 0);
        // 0x61 on list 0 and, mapped, on group set 1; 0x62 and 0x63 mapped.
        EXPECT_EQ(marks.FileCount(), 4);
    }
    EXPECT_EQ(Region::GlobalCount(), regions);
}

}  // namespace
