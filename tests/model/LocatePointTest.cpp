/*
 * Tests the ordered list of locate points a Song keeps: naming, numbering, sorting, lookup,
 * renumbering, removal and locking. A point is identified by its number together with its type,
 * where -1 and -2 mark the in and out points of a multi-mark range and ordinary points have 0. The
 * song sorts by position and then number, so many tests just compare the numbers in list order
 * through Ids. A point belongs to the song once AddPoint accepts it, and adding waits for the
 * semaphore that Grafix::SongSem returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "SongTestSupport.h"
#include "rtx/RTXSemaphore.h"

using namespace songtest;
using modeltest::DebugCapture;

namespace {

class PointFixture : public ::testing::Test {
protected:
    // Numbers in list order.
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (int i = 0; i < song.NumPoints(); ++i)
            ids.push_back(song.Index2Point(i)->ID());
        return ids;
    }
    SavedSongDefaults saved;
    Song song{0, 0, "POINTS"};
};

}  // namespace

TEST(LocatePoint, NameIsCutAtNineAndBlankFilled)
{
    EXPECT_EQ(sizeof(LocatePoint), 40u);
    // The text has ten characters, so the last one is cut to leave room for the terminator.
    LocatePoint p(SampleNumber(Biased(5)), 3, "VERSE ONE!", 0);
    EXPECT_STREQ(p.Name(), "VERSE ONE");
    p.Name("AB");
    EXPECT_STREQ(p.Name(), "AB");
    // The two letters and the terminator take bytes 0 to 2; the rest of the ten-byte name must be
    // blanks rather than left-overs of VERSE ONE.
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ(p.Name()[i], ' ') << i;
    p.Name(nullptr);
    EXPECT_STREQ(p.Name(), "");
}

TEST(LocatePoint, NumberingTables)
{
    // Range n uses the number 2n + 99 for its in point and 2n + 100 for its out point, so range 99
    // gets 297 and 298. The ranges and numbers tried here that fall outside this scheme map to 0.
    EXPECT_EQ(Song::MultiMarkInPointID(1), 101);
    EXPECT_EQ(Song::MultiMarkOutPointID(1), 102);
    EXPECT_EQ(Song::MultiMarkInPointID(99), 297);
    EXPECT_EQ(Song::MultiMarkOutPointID(99), 298);
    EXPECT_EQ(Song::MultiMarkInPointID(0), 0);
    EXPECT_EQ(Song::MultiMarkOutPointID(-3), 0);
    EXPECT_EQ(Song::MultiMarkInID(101), 1);
    EXPECT_EQ(Song::MultiMarkOutID(102), 1);
    EXPECT_EQ(Song::MultiMarkInID(297), 99);
    EXPECT_EQ(Song::MultiMarkInID(1), 0);
    EXPECT_EQ(Song::MultiMarkOutID(-5), 0);

    struct {
        int id;
        const char *name;
        int width;
    } reserved[] = {{-1, "IN", 2},        {-2, "OUT", 3},  {-3, "SYNC", 4}, {-4, "ORIG TIME", 9},
                    {-5, "STARTMARK", 9}, {-6, "LFOA", 4}, {-7, "FFOA", 4}, {-8, "REC IN", 6},
                    {-9, "REC OUT", 7},   {-10, "", 2},    {0, "", 2},      {5, "", 2}};
    for (const auto &r : reserved) {
        EXPECT_STREQ(Song::ReservedName(r.id), r.name) << r.id;
        EXPECT_EQ(Song::ReservedNameWidth(r.id), r.width) << r.id;
    }

    struct {
        int id, type;
        bool editable, nameable, reservedName;
    } tests[] = {
        {-4, 0, true, false, true},    {-5, 0, false, false, true},   {-9, 0, false, false, true},
        {-5, -1, true, false, false},  {-10, 0, false, false, false}, {1, 0, true, true, false},
        {101, -1, true, false, false}, {0, 0, true, false, false},
    };
    // The type changes the answer for the same number: -5 is fixed and reserved with type 0, but
    // editable and unreserved with type -1.
    for (const auto &t : tests) {
        EXPECT_EQ(Song::IsEditablePoint(t.id, t.type), t.editable) << t.id << "/" << t.type;
        EXPECT_EQ(Song::IsNameablePoint(t.id, t.type), t.nameable) << t.id << "/" << t.type;
        EXPECT_EQ(Song::IsReservedName(t.id, t.type), t.reservedName) << t.id << "/" << t.type;
    }
}

TEST_F(PointFixture, SortByPositionThenNumber)
{
    song.AddPoint(MakePoint(100, 12));
    song.AddPoint(MakePoint(100, 3));
    song.AddPoint(MakePoint(50, 1));
    song.AddPoint(MakePoint(50, -1));
    song.AddPoint(MakePoint(10, 1296));
    song.AddPoint(MakePoint(100, 103, -1));
    EXPECT_EQ(Ids(), (std::vector<int>{1296, -1, 1, 3, 12, 103}));

    LocatePoint *a = MakePoint(0, 3), *b = MakePoint(0, 12), *c = MakePoint(1, 1);
    // ComparePoint takes the addresses of two point pointers, as qsort would pass them for an
    // array of pointers. Position decides first, so number 12 at 0 comes before number 1 at 1.
    EXPECT_EQ(Song::ComparePoint(&a, &b), -1);
    EXPECT_EQ(Song::ComparePoint(&b, &a), 1);
    EXPECT_EQ(Song::ComparePoint(&a, &a), 0);
    EXPECT_EQ(Song::ComparePoint(&b, &c), -1);
    delete a;
    delete b;
    delete c;

    // A point moved in place is put back in order by SortPoints.
    song.Point(1296, 0)->SongOffset(SampleNumber(Biased(1000)));
    song.SortPoints();
    EXPECT_EQ(Ids(), (std::vector<int>{-1, 1, 3, 12, 103, 1296}));
}

TEST_F(PointFixture, AddingToAFullListIsRefused)
{
    for (int i = 0; i < Song::kMaxPoints; ++i)
        ASSERT_EQ(song.AddPoint(MakePoint(i, i + 1)), 1);
    // With 1 to 1296 all taken, 0 means that no number is free.
    EXPECT_EQ(song.NextFreePoint(), 0);
    EXPECT_EQ(song.NumUserPoints(), 1296);
    DebugCapture log;
    LocatePoint *extra = MakePoint(5000, 7);
    EXPECT_EQ(song.AddPoint(extra), 0);
    EXPECT_EQ(song.AddPoint(nullptr), 0);
    EXPECT_EQ(log.Text().find("NULL POINT!") != std::string::npos, true);
    EXPECT_EQ(song.NumPoints(), 1296);
    EXPECT_EQ(song.Index2Point(1295)->ID(), 1296);
    EXPECT_EQ(song.Index2Point(1296), nullptr);
    delete extra;  // refused: still the caller's
}

TEST_F(PointFixture, NearestIndex)
{
    EXPECT_EQ(song.NearestIndex(SampleNumber(Biased(0))), -1);
    EXPECT_EQ(song.NearestPoint(SampleNumber(Biased(0))), nullptr);
    for (int i = 0; i < 6; ++i)
        song.AddPoint(MakePoint(100 * (i + 1), i + 1));  // 100 .. 600 at indexes 0 .. 5
    struct {
        long long at;
        int want;
    } cases[] = {{99, -1}, {100, 0}, {101, 0}, {450, 3}, {550, 4}, {500, 4}, {600, 5}, {601, 5}, {100000, 5}};
    // The result is the last point at or before the position, not the closest on either side: 99
    // gives -1 although 100 is one sample away, and 550 gives index 4, the point at 500.
    for (const auto &c : cases)
        EXPECT_EQ(song.NearestIndex(SampleNumber(Biased(c.at))), c.want) << c.at;
    EXPECT_EQ(song.NearestPoint(SampleNumber(Biased(550)))->ID(), 5);
}

TEST_F(PointFixture, NearestIndexPrefersAnOrdinaryPointBelow)
{
    // Five points; indexes 1 and 2 share a position, 1 ordinary and 2 a
    // multi-mark in point. The search meets index 2 first and looks down.
    song.AddPoint(MakePoint(100, 1));
    song.AddPoint(MakePoint(200, 2));
    song.AddPoint(MakePoint(200, 101, -1));
    song.AddPoint(MakePoint(300, 3));
    song.AddPoint(MakePoint(400, 4));
    ASSERT_EQ(song.Index2Point(2)->Type(), -1);
    EXPECT_EQ(song.NearestIndex(SampleNumber(Biased(200))), 1);

    // With no ordinary point at the position the search keeps what it met.
    Song only(0, 0, "");
    only.AddPoint(MakePoint(100, 1));
    only.AddPoint(MakePoint(200, 101, -1));
    only.AddPoint(MakePoint(200, 102, -2));
    // Either mark at 200 will do; the search must not fall back to the ordinary point at 100.
    EXPECT_EQ(only.Index2Point(only.NearestIndex(SampleNumber(Biased(200))))->Type() != 0, true);
}

TEST_F(PointFixture, FreeNumbersAndCounts)
{
    song.AddPoint(MakePoint(10, 1));
    song.AddPoint(MakePoint(20, 2));
    song.AddPoint(MakePoint(30, 4));
    song.AddPoint(MakePoint(40, 3, -1));  // not an ordinary point
    song.AddPoint(MakePoint(50, -3));
    // Number 3 counts as free, since only a multi-mark point holds it, and the reserved -3 is not
    // counted either.
    EXPECT_EQ(song.NextFreePoint(), 3);
    EXPECT_EQ(song.NumUserPoints(), 3);

    // Multi-mark ranges: range 1 complete, range 2 only its in point.
    song.AddPoint(MakePoint(60, Song::MultiMarkInPointID(1), -1));
    song.AddPoint(MakePoint(70, Song::MultiMarkOutPointID(1), -2));
    song.AddPoint(MakePoint(80, Song::MultiMarkInPointID(2), -1));
    EXPECT_EQ(song.MultiInIndex(1), 5);
    EXPECT_EQ(song.MultiOutPoint(1)->ID(), 102);
    EXPECT_EQ(song.MultiOutIndex(2), -1);
    EXPECT_EQ(song.NextMultiMarkRange(0), 1);
    EXPECT_EQ(song.NextMultiMarkRange(1), 2);
    // No range follows 2, which yields 100, one past range 99.
    EXPECT_EQ(song.NextMultiMarkRange(2), 100);
    // Range 2 is the answer for both although its in point 103 exists: a range counts as free
    // until both its points are set.
    EXPECT_EQ(song.NextFreeMultiIn(), 2);
    EXPECT_EQ(song.NextFreeMultiOut(), 2);
    {
        // The last locate to a multi-mark point of the same kind wins.
        TestController controller;
        controller.LastLocate(Song::MultiMarkInPointID(7), -1);
        EXPECT_EQ(song.NextFreeMultiIn(), 7);
        EXPECT_EQ(song.NextFreeMultiOut(), 2);
        controller.LastLocate(Song::MultiMarkOutPointID(9), -2);
        EXPECT_EQ(song.NextFreeMultiIn(), 2);
        EXPECT_EQ(song.NextFreeMultiOut(), 9);
    }
    EXPECT_EQ(theController, nullptr);
}

TEST_F(PointFixture, RenumberAllNumbersUserPointsInTimeOrder)
{
    song.AddPoint(MakePoint(10, 7));
    song.AddPoint(MakePoint(20, -1));
    song.AddPoint(MakePoint(30, 3));
    song.AddPoint(MakePoint(35, 101, -1));
    song.AddPoint(MakePoint(40, 9));
    // Only the ordinary points 7, 3 and 9 get new numbers, 1 to 3 by position; the reserved -1 and
    // the multi-mark 101 keep theirs.
    song.RenumberAll();
    EXPECT_EQ(Ids(), (std::vector<int>{1, -1, 2, 101, 3}));
    EXPECT_EQ(song.Index2Point(3)->Type(), -1);
}

TEST_F(PointFixture, AutoRenumberAfterAddAndRemove)
{
    MORVA_autoRenumberLocatesFlag = 1;
    song.AddPoint(MakePoint(30, 50));
    song.AddPoint(MakePoint(10, 40));
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
    song.AddPoint(MakePoint(20, 60));
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3}));
    // Removing the point at 20 closes the gap: the one at 30 drops from 3 to 2.
    song.RemovePoint(2, 0);
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
    EXPECT_EQ((long long)song.Index2Point(1)->SongOffset(), Biased(30));
}

TEST_F(PointFixture, RemovePointAndRemoveAll)
{
    song.AddPoint(MakePoint(10, 1));
    song.AddPoint(MakePoint(20, 101, -1));
    song.AddPoint(MakePoint(30, 101));
    // Type 0 selects the ordinary 101 and leaves the multi-mark in point with the same number
    // alone.
    song.RemovePoint(101, 0);
    EXPECT_EQ(Ids(), (std::vector<int>{1, 101}));
    EXPECT_EQ(song.Point(101, -1)->Type(), -1);
    song.RemovePoint(55, 0);  // missing: nothing changes
    EXPECT_EQ(song.NumPoints(), 2);
    EXPECT_EQ(song.Index2Point(2), nullptr);
    song.RemoveAllPoints();
    EXPECT_EQ(song.NumPoints(), 0);
    EXPECT_EQ(song.Index2Point(0), nullptr);
    EXPECT_EQ(song.NearestIndex(SampleNumber(Biased(10))), -1);
}

TEST_F(PointFixture, SongSemaphoreWithAndWithoutTheFacade)
{
    // Before the facade exists the semaphore is already there.
    ASSERT_EQ(theGrafix, nullptr);
    RTXSemaphore *sem = Grafix::SongSem();
    ASSERT_NE(sem, nullptr);
    song.AddPoint(MakePoint(10, 1));
    {
        TestGrafix facade(5);
        EXPECT_EQ(theGrafix->SongSem(), sem);
        // The display holds it while it reads; changes on the same thread
        // nest inside.
        RTXSemaphoreBlock reading(sem);
        song.AddPoint(MakePoint(20, 2));
        song.RenumberAll();
    }
    EXPECT_EQ(Grafix::SongSem(), sem);
    EXPECT_EQ(song.NumPoints(), 2);

    // A change from another task waits until the display lets go.
    std::atomic<bool> added{false};
    // Taken on this thread before the writer starts, so the writer's AddPoint must block. The flag
    // is set after AddPoint returns, and is atomic because both threads use it.
    sem->Wait();
    std::thread writer([&] {
        song.AddPoint(MakePoint(30, 3));
        added = true;
    });
    for (int i = 0; i < 20 && !added; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(added.load());
    sem->Signal();
    // Joining first makes the writer's change complete and visible before the list is read.
    writer.join();
    EXPECT_TRUE(added.load());
    EXPECT_EQ(song.NumPoints(), 3);
}
