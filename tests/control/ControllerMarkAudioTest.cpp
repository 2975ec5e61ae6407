// Which regions the controller marks as in use, on the engine double that
// records every MarkRegion: a song's tracks, every level that holds an
// operation (undone ones too) and the clipboard copy of clipboard levels;
// the pass over all projects, its stop at the first failing project; and
// the marking a dialog task asks for, run on the controller task while the
// heartbeats go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "control/ControllerFixture.h"
#include "control/MarkAudio.h"
#include "control/ProjectReaderDouble.h"
#include "model/Clipboard.h"
#include "model/ClusterMap.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXTask.h"
#include "support/LogCapture.h"

using controltest::AnsweringProjectReader;
using controltest::ControllerTest;
using controltest::TestRI8;
using morva::test::WaitUntil;

namespace {

using Marked = std::multiset<std::pair<unsigned long, int>>;  // file, project

constexpr int kCut = 2, kMove = 5, kErase = 6;

RegionList *ListOf(std::initializer_list<unsigned long> files)
{
    auto *list = new RegionList(10);
    long long at = 4800;
    for (unsigned long f : files) {
        list->AddTail(new Region(SampleNumber(at).Bias(), FileID(f), SampleNumber(0), SampleNumber(960)), DelRegion);
        at += 4800;
    }
    return list;
}

void Track(Song &song, int track, std::initializer_list<unsigned long> files)
{
    long long at = 4800;
    for (unsigned long f : files) {
        song.RegionList(track)->AddTail(
            new Region(SampleNumber(at).Bias(), FileID(f), SampleNumber(0), SampleNumber(960)), DelRegion);
        at += 4800;
    }
}

// A song with every place a region can be: tracks, a cut level (its lists,
// its clipboard's lists and group lists), an undone erase level, a move
// level (no clipboard operation: its stale clipboard is not marked) and an
// empty level whose lists are left over.
void Populate(Song &song, unsigned long base)
{
    Track(song, 0, {base + 1});
    Track(song, 47, {base + 2, base + 3});
    song.UndoOperation(0, kCut);
    song.UndoList(0, 3, ListOf({base + 4}));
    Clipboard *clip = song.UndoClip(0);
    clip->List(5, ListOf({base + 5}));
    clip->GroupList(1, 9, ListOf({base + 6}));
    song.UndoOperation(1, kErase);
    song.UndoFlag(1, 1);
    song.UndoList(1, 7, ListOf({base + 7}));
    song.UndoOperation(2, kMove);
    song.UndoList(2, 8, ListOf({base + 8}));
    song.UndoClip(2)->List(0, ListOf({base + 0x50}));
    song.UndoList(3, 9, ListOf({base + 0x60}));
}

Marked Expected(unsigned long base, int project)
{
    Marked m;
    for (unsigned long f = 1; f <= 8; ++f)
        m.insert({base + f, project});
    return m;
}

Marked MarksOf(const TestRI8 &engine)
{
    Marked m;
    for (const TestRI8::Mark &mark : engine.Marks())
        m.insert({mark.file, mark.project});
    return m;
}

void Define(System &system, std::initializer_list<int> projects)
{
    for (int n : projects)
        system.Projects()->GetProject(n)->Timestamp();
}

}  // namespace

TEST_F(ControllerTest, ASongMarksItsTracksEveryLevelInUseAndClipboardLevelsCopies)
{
    Song song(SampleNumber(0), 0, "");
    song.UndoDimension(8);
    song.AudioFormat(2);
    Populate(song, 0x100);
    ClusterMap clusters;
    ASSERT_EQ(controller->MarkAll(&song, 7, &clusters), err::NoError);
    EXPECT_EQ(MarksOf(*engine), Expected(0x100, 7));
    for (const TestRI8::Mark &mark : engine->Marks()) {
        EXPECT_EQ(mark.format, 2);
        EXPECT_TRUE(mark.withMap);
    }
}

TEST_F(ControllerTest, AFailedMarkIsTheAnswerButTheRestIsStillMarked)
{
    Song song(SampleNumber(0), 0, "");
    Populate(song, 0x200);
    engine->failMarkFile = 0x202;
    EXPECT_EQ(controller->MarkAll(&song, 3, nullptr), err::FileNotFound);
    EXPECT_EQ(MarksOf(*engine), Expected(0x200, 3));
    RegionList *list = ListOf({0x1, 0x202, 0x3});
    engine->ClearMarkLog();
    EXPECT_EQ(M_MarkRegionList(list, 0, 4, nullptr), err::FileNotFound);
    EXPECT_EQ(engine->Marks().size(), 3u);
    delete list;
}

// The live song is marked as it stands (its undone level included); every
// other defined project is read into the temporary song (the test's reader
// leaves the same song there each time) and marked under its number.
TEST_F(ControllerTest, AllProjectsAreMarkedEachUnderItsOwnNumber)
{
    Define(*controller->System(), {1, 2, 3});
    controller->Prefs()->CurProject(2);
    Populate(*controller->Song(), 0x200);
    controller->NewTempSong();
    Populate(*controller->TempSong(), 0x900);
    AnsweringProjectReader reader(*controller, err::NoError);
    ClusterMap clusters;
    int failed = -1;
    ASSERT_EQ(controller->MarkAllProjects(&clusters, &failed, nullptr, 0), err::NoError);
    Marked expected = Expected(0x200, 2);
    for (int n : {1, 3})
        for (const auto &m : Expected(0x900, n))
            expected.insert(m);
    EXPECT_EQ(MarksOf(*engine), expected);
    EXPECT_EQ(failed, -1) << "untouched without a failure";
    EXPECT_EQ(engine->clearTask.load(), RTXTask::ActiveID()) << "the marks were cleared first";
    // The current project, never loaded here, is read into the live song;
    // the others into the temporary one.
    std::vector<std::pair<int, int>> read;
    for (const AnsweringProjectReader::Load &load : reader.Loads())
        read.emplace_back(load.project, load.live);
    EXPECT_EQ(read, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 0}}));
}

TEST_F(ControllerTest, TheFirstFailingProjectStopsTheMarkingAndIsReported)
{
    struct Case {
        const char *what;
        err::Code loadAnswer;
        unsigned long failFile;
        int failed;
        bool failedMarked;  // the failing project's regions were marked
    };
    // Project 2 is current; 1 and 3 are read from their files.
    const Case cases[] = {
        {"the current project cannot be read", err::FileNotFound, 0, 2, false},
        {"a file of project 1 is missing", err::NoError, 0x905, 1, true},
        {"a file of the live song is missing", err::NoError, 0x203, 2, true},
    };
    Define(*controller->System(), {1, 2, 3});
    controller->Prefs()->CurProject(2);
    Populate(*controller->Song(), 0x200);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        engine->ClearMarkLog();
        controller->NewTempSong();
        Populate(*controller->TempSong(), 0x900);
        AnsweringProjectReader reader(*controller, c.loadAnswer);
        engine->failMarkFile = c.failFile;
        int failed = 0;
        EXPECT_NE(controller->MarkAllProjects(nullptr, &failed, nullptr, 0), err::NoError);
        EXPECT_EQ(failed, c.failed);
        bool marked = false;
        for (const auto &m : MarksOf(*engine)) {
            EXPECT_LE(m.second, c.failed) << "nothing after the failing project is marked";
            marked = marked || m.second == c.failed;
        }
        EXPECT_EQ(marked, c.failedMarked);
    }
}

namespace {

// A task that calls one function and keeps its result.
class CallerTask : public RTXTask {
public:
    explicit CallerTask(std::function<int()> call) : RTXTask("DLG:Caller", 20, 0, 16384), call(std::move(call)) {}
    void Main() override
    {
        result = call();
        done = true;
    }
    std::function<int()> call;
    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
};

}  // namespace

// The record-recovery dialog asks for the marks on its own task while the
// heartbeats save the dirty state: the work runs on the controller task,
// between heartbeats, and the caller gets its answer. (`make tsan` runs
// this test too.)
TEST_F(ControllerTest, MarkingAskedByAnotherTaskRunsOnTheControllerTask)
{
    Start();  // its start-up makes a new live song
    Define(*controller->System(), {1, 4});
    controller->Prefs()->CurProject(4);
    Populate(*controller->Song(), 0x400);
    AnsweringProjectReader reader(*controller, err::NoError);
    // The shortest save delay: an idle save every 48 heartbeats.
    controller->Prefs()->SaveStateDelay(1);
    controller->MarkDirty(1);
    morva::test::LogCapture log;
    const int ticksBefore = controller->TickCount();
    CallerTask dialog([&] { return int(controller->DoMarkAllAudioFiles(nullptr)); });
    ASSERT_EQ(dialog.Schedule(), 0);
    // Heartbeats until the marking has answered and a save has run.
    for (int i = 0; i < 2000 && !(dialog.done.load() && log.Count("Saving state ...") > 0); ++i) {
        ASSERT_TRUE(tick->Advance(4));
        controller->MarkDirty(1);
    }
    ASSERT_TRUE(WaitUntil([&] { return dialog.done.load(); }));
    EXPECT_GT(log.Count("Saving state ..."), 0) << log.Text();
    EXPECT_EQ(dialog.result.load(), 0);
    EXPECT_EQ(engine->clearTask.load(), controller->ID());
    const std::vector<TestRI8::Mark> marks = engine->Marks();
    ASSERT_FALSE(marks.empty());
    for (const TestRI8::Mark &mark : marks)
        EXPECT_EQ(mark.task, controller->ID());
    EXPECT_EQ(MarksOf(*engine), Expected(0x400, 4));
    // The heartbeats go on after it.
    ASSERT_TRUE(tick->Advance(8));
    ASSERT_TRUE(WaitUntil([&] { return controller->TickCount() > ticksBefore; }));
}
