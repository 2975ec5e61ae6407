// The gain, loop and pitch chains on the real controller and root page:
// keys in, the LCD lines, the edit parameters the controller ran with, the
// engine's renders and the undo ring out; for the pitch chain the archiver's
// settings and the job queued to a background task manager double.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EditChainFixture.h"
#include "archiver/Archiver.h"
#include "bgtask/BackgroundTaskManager.h"
#include "dialog/DoFilesDialog.h"
#include "dialog/GainChainDialogs.h"
#include "dialog/LoopChainDialogs.h"
#include "dialog/NumericField.h"
#include "dialog/PitchChainDialogs.h"
#include "dialog/QuestionPages.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "rtx/RTXClock.h"
#include "support/WaitUntil.h"

using namespace controltest;
using namespace editchaintest;
using namespace panelkey;

namespace {

constexpr unsigned kLoopKey = 77;
constexpr unsigned kGainFade = 517;
constexpr unsigned kPitch = 518;

class GainLoopPitch : public EditChains {
protected:
    // Types a value as the panel does: "-" first for a negative one.
    void Type(const std::string &text)
    {
        for (char d : text)
            Tap(d == '-' ? kMinus : kDigit0 + unsigned(d - '0'));
    }
    // The chain's track page opened by `key` (or pushed, for the pitch
    // chain no key opens), with TRACK ARM and track 1 accepted.
    void TrackOne(unsigned key, const char *prompt)
    {
        if (key == kPitch)
            manager->PushDialog(new PitchFromTracksDialog(1, 0));
        else
            Tap(key);
        ASSERT_EQ(Line(0), prompt);
        ASSERT_EQ(Line(1), "ALL    TRACK ARM");
        Tap(kLeft);
        Tap(1);
        Tap(kEnter);
    }
    NumericField *Value() const
    {
        if (auto *gain = dynamic_cast<GainValueDialog *>(manager->CurDialog()))
            return gain->ValueField();
        if (auto *loop = dynamic_cast<LoopCountDialog *>(manager->CurDialog()))
            return loop->CountField();
        if (auto *pitch = dynamic_cast<PitchDeltaDialog *>(manager->CurDialog()))
            return pitch->ValueField();
        return nullptr;
    }
    std::vector<std::string> Gains() const
    {
        std::vector<std::string> gains;
        for (const auto &op : engine->Ops())
            if (op.rfind("Gain ", 0) == 0)
                gains.push_back(op);
        return gains;
    }
};

// ---- gain -----------------------------------------------------------------------------------

TEST_F(GainLoopPitch, NewGainStartsAtUnityAndTheEndPageOpensOnTheStart)
{
    // The last change's gains are not where a new one starts.
    system->NPE()->GainStart(-2000);
    system->NPE()->GainEnd(500);
    const struct {
        const char *name;
        const char *start;
        const char *end;  // null: ENTER keeps the start gain
        const char *startLine;
        const char *endLine;
        int gainStart, gainEnd;
        const char *rendered;
    } cases[] = {
        {"a constant -6 dB", "-600", nullptr, "START:  -6.00 dB", "END:    -6.00 dB", -600, -600, "-6.00 -6.00"},
        {"a fade in from -20 dB", "-2000", "0", "START: -20.00 dB", "END:   -20.00 dB", -2000, 0, "-20.00 0.00"},
    };
    for (const auto &c : cases) {
        engine->ClearOps();
        Marks(kIn, kOut);
        TrackOne(kGainFade, "GAIN/FADE:TRACKS");
        ASSERT_EQ(Line(0), "GAIN CHANGE/FADE") << c.name;
        EXPECT_EQ(Line(1), "START:   0.00 dB") << c.name;
        Type(c.start);
        EXPECT_EQ(Line(1), c.startLine) << c.name;
        Tap(kEnter);
        EXPECT_EQ(Line(0), "GAIN CHANGE/FADE") << c.name;
        EXPECT_EQ(Line(1), c.endLine) << c.name;
        if (c.end)
            Type(c.end);
        Tap(kEnter);
        EXPECT_EQ(TopMessage(), "") << c.name;
        EXPECT_EQ(manager->CurDialog(), root) << c.name;
        // The controller ran with the record's gains, in hundredths of a dB.
        EXPECT_EQ(system->NPE()->GainStart(), c.gainStart) << c.name;
        EXPECT_EQ(system->NPE()->GainEnd(), c.gainEnd) << c.name;
        EXPECT_STREQ(song->UndoName(song->UndoLevel(), 1), "GAIN") << c.name;
        const auto gains = Gains();
        ASSERT_EQ(gains.size(), 1u) << c.name;
        EXPECT_EQ(gains[0].rfind("Gain 0 ", 0), 0u) << gains[0];
        EXPECT_NE(gains[0].find(c.rendered), std::string::npos) << gains[0];
    }
}

TEST_F(GainLoopPitch, GainsBeyondMinus144AndPlus21dBCannotBeTyped)
{
    Marks(kIn, kOut);
    TrackOne(kGainFade, "GAIN/FADE:TRACKS");
    ASSERT_NE(Value(), nullptr);
    const struct {
        const char *typed;
        long value;
        const char *line;
    } cases[] = {
        {"2100", 2100, "START:  21.00 dB"},
        {"21001", 2100, "START:  21.00 dB"},  // the fifth digit would pass the top
        {"-14400", -14400, "START:-144.00 dB"},
        {"-144009", -14400, "START:-144.00 dB"},
    };
    for (const auto &c : cases) {
        Tap(kRight);  // a new entry
        Tap(kLeft);
        Type(c.typed);
        EXPECT_EQ(Value()->Value(), c.value) << c.typed;
        EXPECT_EQ(Line(1), c.line) << c.typed;
    }
    // UP and DOWN stop at the bounds.
    Tap(kDown);
    EXPECT_EQ(Value()->Value(), -14400);
    Tap(kPlus);
    Type("2100");
    Tap(kUp);
    EXPECT_EQ(Value()->Value(), 2100);
    Tap(kGainFade);  // the value page has no cancel key
    EXPECT_NE(manager->CurDialog(), root);
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(LevelsInEffect(), 0);
}

TEST_F(GainLoopPitch, ModifyOfAFadeOpensOnItsGainsAndKeepsTheEndAfterTheStart)
{
    Marks(kIn, kOut);
    TrackOne(kGainFade, "GAIN/FADE:TRACKS");
    Type("-2000");
    Tap(kEnter);
    Type("0");
    Tap(kEnter);
    ASSERT_EQ(manager->CurDialog(), root);
    ASSERT_EQ(LevelsInEffect(), 1);
    engine->ClearOps();

    ASSERT_EQ(controller->UndoNPE(), err::NoError);
    manager->PushDialog(new GainXfadeDialog(0));
    EXPECT_EQ(Line(0), "GAIN:      XFADE");
    Tap(kEnter);
    EXPECT_EQ(Line(0), "GAIN:         IN");
    Tap(kEnter);
    EXPECT_EQ(Line(0), "GAIN:        OUT");
    Tap(kEnter);
    EXPECT_EQ(Line(0), "GAIN/FADE:TRACKS");
    Tap(kEnter);  // the tracks of the earlier change, on TRACK ARM
    EXPECT_EQ(Line(1), "START: -20.00 dB");
    Tap(kEnter);
    EXPECT_EQ(Line(1), "END:     0.00 dB") << "a modify keeps the end gain";
    Type("-300");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(LevelsInEffect(), 1) << "the modified change in place of the earlier";
    EXPECT_EQ(system->NPE()->GainStart(), -2000);
    EXPECT_EQ(system->NPE()->GainEnd(), -300);
    const auto gains = Gains();
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_NE(gains[0].find("-20.00 -3.00"), std::string::npos) << gains[0];
}

// ---- loop -----------------------------------------------------------------------------------

TEST_F(GainLoopPitch, LoopCountOpensOnTheLastAndReachesTheControllerUnfiltered)
{
    // The marked range fits three repeats after it and three before it.
    const long long in = kZero + 1200, out = kZero + 1500;
    system->NPE()->LoopCount(3);
    const struct {
        const char *typed;  // null: the count shown kept
        int count;
        int levels;  // levels in effect afterwards
    } cases[] = {
        {nullptr, 3, 1},
        {"2", 2, 2},
        {"0", 0, 3},
        {"-3", -3, 4},
    };
    for (const auto &c : cases) {
        const int was = system->NPE()->LoopCount();
        system->NPE()->EditMode(0);
        Marks(in, out);
        TrackOne(kLoopKey, "LOOP:     TRACKS");
        EXPECT_EQ(Line(0), "LOOP:       MODE");
        EXPECT_EQ(Line(1), "INSERT OVERWRITE");
        Tap(kRight);
        Tap(kEnter);
        ASSERT_EQ(Line(0), "LOOP:      COUNT");
        // No page resets the count: it opens on the last loop's.
        char shown[24];
        std::snprintf(shown, sizeof shown, "  %4d REPEATS", was);
        EXPECT_EQ(Line(1), shown);
        if (c.typed)
            Type(c.typed);
        Tap(kEnter);
        EXPECT_EQ(TopMessage(), "") << c.count;
        EXPECT_EQ(manager->CurDialog(), root) << c.count;
        EXPECT_EQ(system->NPE()->LoopCount(), c.count);
        EXPECT_EQ(system->NPE()->EditMode(), 1) << "OVERWRITE";
        EXPECT_STREQ(song->UndoName(song->UndoLevel(), 1), "LOOP") << c.count;
        EXPECT_EQ(LevelsInEffect(), c.levels) << c.count;
    }
    // Two repeats overwrote track 1 after OUT with the marked range.
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    const Samples looped = model.Expand(song->RegionList(0));
    for (long long k = 1; k <= 2; ++k)
        for (long long s = 0; s < out - in; ++s)
            ASSERT_EQ(looped[size_t(in - kZero + k * (out - in) + s)], looped[size_t(in - kZero + s)]) << k << " " << s;
}

TEST_F(GainLoopPitch, LoopCountsBeyond999CannotBeTypedAndLoopKeyLeavesEveryPage)
{
    Marks(kIn, kOut);
    TrackOne(kLoopKey, "LOOP:     TRACKS");
    Tap(kEnter);
    ASSERT_NE(Value(), nullptr);
    Type("9999");
    EXPECT_EQ(Value()->Value(), 999);
    EXPECT_EQ(Line(1), "   999 REPEATS");
    Tap(kRight);
    Tap(kLeft);
    Type("-9999");
    EXPECT_EQ(Value()->Value(), -999);
    EXPECT_EQ(Line(1), "  -999 REPEATS");
    Tap(kLoopKey);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(LevelsInEffect(), 0);
    Marks(kIn, kOut);
    TrackOne(kLoopKey, "LOOP:     TRACKS");
    Tap(kLoopKey);
    EXPECT_EQ(manager->CurDialog(), root);
}

// ---- refusals -------------------------------------------------------------------------------

TEST_F(GainLoopPitch, LowMemoryAndAFailedEditCloseTheChains)
{
    const Timeline before = model;
    const struct {
        const char *name;
        unsigned key;  // 0: the pitch chain's track page, which no key opens
        const char *shown;
    } lowMemory[] = {
        {"GAIN/FADE", kGainFade, "OUT OF MEMORY/CANT CHANGE GAIN"},
        {"PITCH opens the gain chain", kPitch, "OUT OF MEMORY/CANT CHANGE GAIN"},
        {"LOOP", kLoopKey, "OUT OF MEMORY/CAN'T DO LOOP"},
        {"the pitch chain", 0, "OUT OF MEMORY/CAN'T FIX PITCH"},
    };
    for (const auto &c : lowMemory) {
        MORVA_lowMemLimit = 64;
        RTXMemory::AvailableMemory(1024);
        Marks(kIn, kOut);
        if (c.key)
            Tap(c.key);
        else
            manager->PushDialog(new PitchFromTracksDialog(1, 0));
        EXPECT_EQ(TopMessage(), c.shown) << c.name;
        Tap(kEnter);
        EXPECT_EQ(manager->CurDialog(), root) << c.name;
    }
    MORVA_lowMemLimit = 0;
    RTXMemory::AvailableMemory(0);
    ExpectSongMatches(before, "after the refusals");

    // The loop's disk-space check finds the group full; the gain's render
    // comes back short.
    Marks(kIn, kOut);
    TrackOne(kLoopKey, "LOOP:     TRACKS");
    Tap(kEnter);
    Type("2");
    engine->Group(0, PhysicalChannelMask(0xFF, 0), 0);
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "NO DISK SPACE/CAN'T LOOP");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    engine->Group(0, PhysicalChannelMask(0xFF, 0), 1L << 30);

    Marks(kIn, kOut);
    TrackOne(kGainFade, "GAIN/FADE:TRACKS");
    Type("-600");
    Tap(kEnter);
    engine->renderKeep = 1;
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "NO DISK SPACE/CANT CHANGE GAIN");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    engine->renderKeep = -1;
    ExpectSongMatches(before, "after the failed edits");
}

// ---- pitch ----------------------------------------------------------------------------------

// The virtual clock moved on while anyone but the test's thread sleeps on
// it (the page's waits run on the thread that answers its question), 20 ms
// every 2 ms.
class ClockMover {
public:
    ClockMover()
        : mover([this] {
              while (!done) {
                  if (RTXClock::Sleepers() > 0)
                      RTXClock::Advance(20'000);
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {}
    ~ClockMover()
    {
        done = true;
        mover.join();
    }

private:
    std::atomic<bool> done{false};
    std::thread mover;
};

// A background task manager whose queue is the test's: events are kept,
// not run. The running job is set by the test through the status words.
class JobDouble : public BackgroundTaskManager {
public:
    int QueueEvent(const MorvaEvent &event, int) override
    {
        queued.push_back({event.Type(), event.Param2(), event.Param3(), event.Param4()});
        return 0;
    }
    std::vector<std::vector<unsigned>> queued;
};

class PitchChain : public GainLoopPitch {
protected:
    void SetUp() override
    {
        GainLoopPitch::SetUp();
        grafix = Grafix::Create(0);
        ASSERT_NE(grafix, nullptr);
        tasks = std::make_unique<JobDouble>();
        archiver = std::make_unique<Archiver>();
        runningjob::CancelWaitMicros(2'000'000);
        // What the chain must set, set otherwise.
        archiver->WaveFormat(0);
        archiver->LinearMode(0);
        archiver->TimeRange(Archiver::kWholeSong);
        controller->ArchiveWriteMode(0);
        controller->Prefs()->ExportType(2);
        system->NPE()->PitchChange(5000);
    }
    void TearDown() override
    {
        runningjob::CancelWaitMicros(runningjob::kCancelWaitMicros);
        archiver.reset();
        tasks.reset();
        Grafix::Quit();
        GainLoopPitch::TearDown();
    }
    // The change page of a new pitch change on track 1, `cents` typed.
    void DeltaPage(const std::string &cents)
    {
        Marks(kIn, kOut);
        TrackOne(kPitch, "PITCH    :TRACKS");
        ASSERT_EQ(Line(0), "PITCH CORRECTION");
        Type(cents);
    }
    void Running(int operation)
    {
        grafix->BackgroundTaskLCDOnFlag(1);
        tasks->Operation(operation);
        tasks->Status(BackgroundTaskManager::kWatched);
    }
    // ENTER on the change page, its questions answered. As on the panel,
    // the key is let go while the question shows: its release waits in the
    // queue the question reads, and the question takes no key before it.
    void EnterAnswering(const std::vector<morva::test::Step> &steps)
    {
        manager->QueueEvent(MorvaEvent(DialogManager::kRelease, kEnter, 0, 0), 0);
        morva::test::AnswerPages(
            *manager, [&] { return manager->HandleEvent(MorvaEvent(DialogManager::kPress, kEnter, 0, 0)), 0; }, steps);
    }
    // Nothing prepared, written or queued.
    void ExpectNothingDone(const std::string &where)
    {
        EXPECT_EQ(LevelsInEffect(), 0) << where;
        EXPECT_TRUE(tasks->queued.empty()) << where;
        EXPECT_EQ(archiver->WaveFormat(), 0) << where;
        EXPECT_EQ(controller->ArchiveWriteMode(), 0) << where;
        EXPECT_EQ(controller->Prefs()->ExportType(), 2) << where;
        EXPECT_EQ(system->NPE()->PitchChange(), 0) << where;
    }

    Grafix *grafix = nullptr;
    std::unique_ptr<JobDouble> tasks;
    std::unique_ptr<Archiver> archiver;
};

TEST_F(PitchChain, NewChangeOpensAtZeroWhichIsNoChangeAndTheLimitsHold)
{
    DeltaPage("");
    EXPECT_EQ(Line(1), "     0.00 cents");
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "NO PITCH CHANGE/PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    ExpectNothingDone("no change");

    const struct {
        const char *typed;
        long value;
        const char *line;
    } cases[] = {
        {"99900", 99900, "   999.00 cents"},
        {"999001", 99900, "   999.00 cents"},
        {"-99900", -99900, "  -999.00 cents"},
        {"-999009", -99900, "  -999.00 cents"},
    };
    for (const auto &c : cases) {
        DeltaPage(c.typed);
        EXPECT_EQ(Value()->Value(), c.value) << c.typed;
        EXPECT_EQ(Line(1), c.line) << c.typed;
        Tap(kCancel);
        EXPECT_EQ(manager->CurDialog(), root) << c.typed;
    }
}

TEST_F(PitchChain, WithNoJobRunningTheArchiverIsSetAndTheExportQueued)
{
    const int levels = LevelsInEffect();
    DeltaPage("-1250");
    EXPECT_EQ(Line(1), "   -12.50 cents");
    controller->ClearCalls();
    Tap(kEnter);
    EXPECT_EQ(TopMessage(), "");
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(system->NPE()->PitchChange(), -1250);
    EXPECT_EQ(LevelsInEffect(), levels + 1) << "the edit's undo level";
    EXPECT_EQ(song->UndoOperation(song->UndoLevel()), PitchDeltaDialog::kPitchOperation);
    ASSERT_EQ(tasks->queued.size(), 1u);
    EXPECT_EQ(tasks->queued[0], (std::vector<unsigned>{33, 0, 0, 0}));
    EXPECT_EQ(archiver->WaveFormat(), 1);
    EXPECT_EQ(archiver->LinearMode(), 1);
    EXPECT_EQ(archiver->TimeRange(), Archiver::kMarkInOut);
    EXPECT_EQ(archiver->ArchiveTracks(), LogicalChannelMask(0x1, 0));
    EXPECT_EQ(archiver->Device(), FileSystem::OpSysVolume());
    EXPECT_EQ(controller->ArchiveWriteMode(), 1);
    EXPECT_EQ(controller->Prefs()->ExportType(), 0);
    const auto calls = CallNames();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "AddFlatFiles"), calls.end());
    EXPECT_EQ(log.Count("Export to device c ("), 1) << log.Text();
    EXPECT_EQ(log.Count("blocks marked"), 1) << log.Text();
}

TEST_F(PitchChain, ARunningCopyIsCancelledAndWaitedForBeforeAnythingIsWritten)
{
    DeltaPage("1200");
    Running(BackgroundTaskManager::kCopy);
    // The wait would last ten minutes: the job's stop ends it.
    runningjob::CancelWaitMicros(600'000'000);
    ClockMover moving;
    std::atomic<bool> untouched{false};
    std::thread job([&] {
        // The job stops a while after it was asked to.
        if (!morva::test::WaitUntil([&] { return tasks->Status() == BackgroundTaskManager::kCancelRequested; }))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        untouched = archiver->WaveFormat() == 0 && controller->ArchiveWriteMode() == 0 && LevelsInEffect() == 0;
        grafix->BackgroundTaskLCDOnFlag(0);
        tasks->Status(BackgroundTaskManager::kCancelled);
        RTXClock::Recheck();
    });
    EnterAnswering({{"COPY IN PROGRESS", "CANCEL?  NO YES", {kEnter}}});
    job.join();
    EXPECT_TRUE(untouched) << "the archiver or the undo ring changed while the job ran";
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(LevelsInEffect(), 1);
    ASSERT_EQ(tasks->queued.size(), 1u);
    EXPECT_EQ(tasks->queued[0][0], 33u);
    EXPECT_EQ(archiver->WaveFormat(), 1);
}

TEST_F(PitchChain, AKeptJobAJobThatDoesNotStopAndOtherJobsRefuseWithNothingPrepared)
{
    const struct {
        const char *name;
        int operation;
        const char *question;  // null: refused at once
        std::vector<unsigned> answer;
    } cases[] = {
        {"a copy kept", BackgroundTaskManager::kCopy, "COPY IN PROGRESS", {kLeft, kEnter}},
        {"an export that does not stop", BackgroundTaskManager::kExportCopy, "EXPORT IN PROGRESS", {kEnter}},
        {"a move that does not stop", BackgroundTaskManager::kMove, "MOVE IN PROGRESS", {kEnter}},
        {"a burn", BackgroundTaskManager::kBurnImage, nullptr, {}},
        {"a zip", BackgroundTaskManager::kZip, nullptr, {}},
    };
    runningjob::CancelWaitMicros(100'000);
    // A job that does not stop runs the page's wait out.
    ClockMover moving;
    for (const auto &c : cases) {
        DeltaPage("500");
        Running(c.operation);
        if (c.question)
            EnterAnswering({{std::string(c.question).substr(0, 16), "CANCEL?  NO YES", c.answer}});
        else
            EnterAnswering({});
        // ENTER let go over the message; another key dismisses it.
        manager->HandleEvent(MorvaEvent(DialogManager::kRelease, kEnter, 0, 0));
        EXPECT_EQ(TopMessage(), " TASK RUNNING!  /   TRY LATER    ") << c.name;
        Tap(kCancel);
        EXPECT_EQ(manager->CurDialog(), root) << c.name;
        ExpectNothingDone(c.name);
        grafix->BackgroundTaskLCDOnFlag(0);
        tasks->Status(BackgroundTaskManager::kIdle);
    }
}

}  // namespace
