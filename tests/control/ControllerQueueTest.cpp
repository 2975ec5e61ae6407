// The send-and-reply protocol, the message check, start-up order, the
// queue timer and the virtual clock on the controller task.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "control/Animator.h"
#include "control/ContCommands.h"
#include "control/ControllerFixture.h"
#include "model/SampleNumber.h"
#include "platform/Thread.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "support/LogCapture.h"

using controltest::ControllerTest;
using morva::test::LogCapture;
using morva::test::WaitUntil;

namespace {

// A gate the controller task waits at inside a work method, so a test can
// hold it busy.
class Gate {
public:
    void Wait()
    {
        entered = true;
        while (!open.load())
            std::this_thread::yield();
    }
    void Open() { open = true; }
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
};

// A task that calls one function (a sender) and keeps its result.
class SenderTask : public RTXTask {
public:
    explicit SenderTask(std::function<int()> send) : RTXTask("SND:Sender", 20, 0, 8192), send(std::move(send)) {}
    void Main() override
    {
        result = send();
        done = true;
    }
    std::function<int()> send;
    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
};

// Bool arguments with a byte other than 0 or 1 are what this test is
// about; the sanitizer's bool check would stop the load that makes one.
__attribute__((no_sanitize("bool"))) bool BoolWithByte(unsigned char byte)
{
    bool b;
    std::memcpy(&b, &byte, 1);
    return b;
}

}  // namespace

TEST_F(ControllerTest, SendersGetTheLow15BitsOfTheResult)
{
    Start();
    struct Case {
        int result;
        int reply;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {32767, 32767}, {-1, 32767}, {0x12345, 0x2345}, {-32768, 0}};
    // The slip's answer is the engine's.
    for (const Case &c : cases) {
        engine->onSlip = [&](int, int, unsigned short *) { return err::ToCode(c.result); };
        EXPECT_EQ(controller->SlipDelta(1, 1, nullptr), c.reply) << c.result;
    }
}

TEST_F(ControllerTest, ArgumentsReachTheWorkMethodAndResultsComeBack)
{
    Start();
    // A value written through a pointer reaches the caller.
    engine->onSlip = [](int delta, int, unsigned short *wait) {
        *wait = 0xBEEF;
        return err::ToCode(delta);
    };
    unsigned short wait = 5;
    EXPECT_EQ(controller->SlipDelta(9, 1, &wait), 9);
    EXPECT_EQ(wait, 0xBEEF);
    // A bool whose byte is 2 arrives true and traces as its byte.
    controller->TraceFlag(1);
    LogCapture log;
    EXPECT_EQ(controller->AddFlatFiles(4, nullptr, BoolWithByte(2)), err::NoError);
    EXPECT_EQ(log.Count("AddFlatFiles: 00000004 00000000 00000002\n"), 1) << log.Text();
    auto calls = controller->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().name, "AddFlatFiles");
    EXPECT_EQ(calls.back().words[2], 1u);  // true
    // A non-zero result is named in the error line; the heartbeat never
    // shows in the trace.
    engine->onSlip = [](int, int, unsigned short *) { return err::ToCode(0x45); };
    EXPECT_EQ(controller->SlipDelta(3, 1, nullptr), err::ToCode(0x45));  // the answer set above
    EXPECT_EQ(log.Count("SlipDelta = 0045H"), 1) << log.Text();
    ASSERT_TRUE(tick->Advance(2));
    ASSERT_TRUE(WaitUntil([&] { return controller->TickCount() == 1; }));
    EXPECT_EQ(controller->Nothing(), err::NoError);
    EXPECT_EQ(log.Count("Tick"), 0);
}

TEST_F(ControllerTest, TwoSendersGetTheirOwnRepliesInGrantOrder)
{
    Start();
    constexpr int kSends = 10000;
    std::mutex mutex;
    std::vector<int> ran;  // guarded by mutex; the order the task ran them
    engine->onSlip = [&](int delta, int, unsigned short *) {
        std::lock_guard<std::mutex> g(mutex);
        ran.push_back(delta - 1);
        return err::ToCode(delta & 0x7fff);
    };
    std::atomic<int> wrong{0};
    auto sender = [&](int tag) {
        for (int i = 0; i < kSends; ++i) {
            // Never 0: a slip of 0 does not reach the engine.
            int value = tag * 0x4000 + (i & 0x3fff) + 1;
            if (controller->SlipDelta(value, 1, nullptr) != value)
                ++wrong;
        }
    };
    std::thread a(sender, 0), b(sender, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    ASSERT_EQ(ran.size(), size_t(2 * kSends));
    // Each sender's commands ran in the order it sent them.
    int next[2] = {0, 0};
    for (int v : ran) {
        int tag = v / 0x4000;
        EXPECT_EQ(v % 0x4000, next[tag] & 0x3fff);
        ++next[tag];
    }
}

TEST_F(ControllerTest, AHolderOfTheSendSemaphoreSendsASeriesUninterrupted)
{
    Start();
    std::mutex mutex;
    std::vector<int> ran;  // guarded by mutex
    engine->onSlip = [&](int delta, int, unsigned short *) {
        std::lock_guard<std::mutex> g(mutex);
        ran.push_back(delta);
        return err::NoError;
    };
    RTXSemaphore *sem = controller->SyncSem();
    ASSERT_EQ(sem->Wait(0), 0);
    std::thread other([&] { (void)controller->SlipDelta(99, 1, nullptr); });
    ASSERT_TRUE(WaitUntil([&] { return sem->Waiting() == 1; }));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(controller->SlipDelta(i, 1, nullptr), err::NoError);
    sem->Signal();
    other.join();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 99}));
}

TEST_F(ControllerTest, CommandsSentBeforeStartUpRunAfterItInOrder)
{
    std::atomic<bool> first{false};
    std::thread a([&] {
        first = true;
        EXPECT_EQ(controller->ShowPllLock(1), err::NoError);
    });
    ASSERT_TRUE(WaitUntil([&] { return controller->SyncQueue()->MessageCount() == 1; }));
    std::thread b([&] { (void)controller->ShowPllLock(2); });
    ASSERT_TRUE(WaitUntil([&] { return controller->SyncSem()->Waiting() == 1; }));
    ASSERT_EQ(controller->Schedule(), 0);
    a.join();
    b.join();
    // The start-up's steps (the recalls' own setter calls left out), then
    // the two commands in the order they were sent.
    const std::vector<std::string> steps = {"RecallPrefs", "RecallSystemSettings", "RecallProjectSettings", "Update",
                                            "ShowPllLock"};
    std::vector<std::string> names;
    std::vector<uintptr_t> sentWords;
    for (const auto &call : controller->Calls())
        if (std::find(steps.begin(), steps.end(), call.name) != steps.end()) {
            names.push_back(call.name);
            if (call.name == "ShowPllLock")
                sentWords.push_back(call.words[0]);
        }
    std::vector<std::string> expect = {"RecallPrefs", "RecallSystemSettings", "RecallProjectSettings",
                                       "Update",      "ShowPllLock",          "ShowPllLock"};
    EXPECT_EQ(names, expect);
    EXPECT_EQ(sentWords, (std::vector<uintptr_t>{1u, 2u}));
    // The engine was initialised on the way.
    EXPECT_EQ(engine->Calls(), std::vector<std::string>{"Initialize"});
}

TEST_F(ControllerTest, ABadMessageIsReportedAndItsWaitingSenderAnswered)
{
    Start();
    LogCapture log;
    // No reply wanted: reported and dropped; the controller goes on.
    RTXMessage bad;
    bad.word[0] = 0x1234;
    bad.word[1] = 0;
    bad.word[2] = 0x5678;
    ASSERT_EQ(controller->SyncQueue()->SendMessage(bad, 0), 0);
    EXPECT_EQ(controller->Nothing(), err::NoError);
    EXPECT_EQ(log.Count("Bad Message: 00001234 00000000 00005678\n"), 1) << log.Text();
    // A reply wanted by a sender that holds the semaphore: it gets 46.
    RTXSemaphore *sem = controller->SyncSem();
    ASSERT_EQ(sem->Wait(0), 0);
    bad.word[1] = 1;
    bad.half[0] = 77;
    ASSERT_EQ(controller->SyncQueue()->SendMessage(bad, 0), 0);
    unsigned reply = 0;
    ASSERT_EQ(controller->SyncEvent()->Wait(0, 0, &reply, 0), 0);
    EXPECT_EQ(reply & 0x7fff, unsigned(err::CantExecuteCommand));
    EXPECT_EQ(reply & 0x8000, 0x8000u);
    sem->Signal();
    // Senders behind it are not held up.
    EXPECT_EQ(controller->Nothing(), err::NoError);
    engine->onSlip = [](int, int, unsigned short *) { return err::ToCode(5); };
    EXPECT_EQ(controller->SlipDelta(1, 1, nullptr), 5);
    // The cookie: words 1 to 3 add up to the constant.
    RTXMessage good;
    good.word[0] = 0xDEADBEEF;
    good.word[1] = 1;
    Controller::SetMagicCookie(&good);
    EXPECT_EQ(Controller::IsValidMagicCookie(&good), 1);
    good.word[1] = 0;
    EXPECT_EQ(Controller::IsValidMagicCookie(&good), 0);
}

TEST_F(ControllerTest, ASenderOnTheControllerTaskIsRefused)
{
    Start();
    std::atomic<int> inner{-1};
    engine->onSlip = [&](int, int, unsigned short *) {
        inner = controller->Play(1, 0xFFFFFFFFul);
        return err::NoError;
    };
    LogCapture log;
    EXPECT_EQ(controller->SlipDelta(1, 1, nullptr), err::NoError);
    EXPECT_EQ(inner.load(), err::WrongState);
    EXPECT_EQ(log.Count("Play: sender called on the controller task\n"), 1) << log.Text();
    // The queue still works.
    EXPECT_EQ(controller->Nothing(), err::NoError);
}

TEST_F(ControllerTest, AnUnreachableControllerAnswersCantExecute)
{
    Start();
    LogCapture log;
    // A sender whose wait for the reply fails (its thread is asked to end)
    // gets 46; the reply that comes later is not taken by the next sender.
    Gate gate;
    engine->onSlip = [&](int, int, unsigned short *) {
        gate.Wait();
        return err::ToCode(1234);
    };
    SlipDeltaContCommand kept(1, 1, nullptr);  // outlives the sender that gives up on it
    SenderTask sender([&] { return controller->SendCommand(&kept, 120); });
    ASSERT_EQ(sender.Schedule(), 0);
    ASSERT_TRUE(WaitUntil([&] { return gate.entered.load(); }));
    platform::Interrupt(sender.ID());
    ASSERT_TRUE(WaitUntil([&] { return sender.done.load(); }));
    EXPECT_EQ(sender.result.load(), err::CantExecuteCommand);
    EXPECT_EQ(log.Count("Dead Controller! (Event)\n"), 1);
    gate.Open();
    EXPECT_EQ(controller->Nothing(), err::NoError);
    engine->onSlip = [](int, int, unsigned short *) { return err::ToCode(7); };
    EXPECT_EQ(controller->SlipDelta(1, 1, nullptr), 7);
    // A controller without a queue neither.
    Controller bare{Controller::Bare{}};
    EXPECT_EQ(bare.Nothing(), err::CantExecuteCommand);
}

TEST_F(ControllerTest, TheQueueTimerRunsEngineWorkAndOffersHeartbeatsOnlyToAnIdleQueue)
{
    Start();
    // Engine work at every firing (every second tick), the heartbeat at
    // every second firing (every fourth tick), while the task keeps up.
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(tick->Advance(1));
        EXPECT_EQ(engine->TimerCalls(), 2 * round - 2);
        ASSERT_TRUE(tick->Advance(1));
        EXPECT_EQ(engine->TimerCalls(), 2 * round - 1);
        ASSERT_TRUE(WaitUntil([&] { return controller->TickCount() == round; }));
        ASSERT_TRUE(tick->Advance(2));
        EXPECT_EQ(engine->TimerCalls(), 2 * round);
    }
    EXPECT_EQ(controller->TickCount(), 2);
    // Hold the task busy with a command and queue another behind it: no
    // heartbeat joins the queue while a command waits there.
    Gate gate;
    engine->onSlip = [&](int, int, unsigned short *) {
        gate.Wait();
        return err::NoError;
    };
    std::thread busy([&] { (void)controller->SlipDelta(1, 1, nullptr); });
    ASSERT_TRUE(WaitUntil([&] { return gate.entered.load(); }));
    SlipDeltaContCommand waiting(2, 1, nullptr);
    RTXMessage message;
    message.word[0] = reinterpret_cast<uintptr_t>(&waiting);
    message.word[1] = 0;
    Controller::SetMagicCookie(&message);
    ASSERT_EQ(controller->SyncQueue()->SendMessage(message, 0), 0);
    ASSERT_TRUE(tick->Advance(16));
    EXPECT_EQ(controller->SyncQueue()->MessageCount(), 1);
    EXPECT_EQ(engine->TimerCalls(), 12);
    gate.Open();
    busy.join();
    ASSERT_TRUE(WaitUntil([&] { return controller->SyncQueue()->MessageCount() == 0; }));
    EXPECT_EQ(controller->TickCount(), 2);
    // After the queue drains: one heartbeat at the next even firing (ticks
    // 26 and 28 are firings 12 and 13; 12 is even).
    ASSERT_TRUE(tick->Advance(2));
    ASSERT_TRUE(WaitUntil([&] { return controller->TickCount() == 3; }));
    ASSERT_TRUE(tick->Advance(2));
    EXPECT_EQ(controller->QueueTimer()->Firings(), 14);
    ASSERT_TRUE(controller->Nothing() == 0);
    EXPECT_EQ(controller->TickCount(), 3);
}

// An idle engine is polled at the heartbeat's rate: the timer fires every
// fourth tick and posts the heartbeat each time, so the heartbeat keeps its
// rate. A command brings the full rate back at once, and so does a poll
// that finds the engine needs it.
TEST_F(ControllerTest, AnIdleEngineIsPolledAtTheHeartbeatsRateUntilACommandOrTheEngineNeedsMore)
{
    Start();
    engine->pollNeeded = false;
    const int calls = engine->TimerCalls(), beats = controller->TickCount();
    // The first firing finds the engine idle; the next come 4 ticks apart.
    ASSERT_TRUE(tick->Advance(2));
    EXPECT_EQ(engine->TimerCalls(), calls + 1);
    EXPECT_TRUE(controller->QueueTimer()->Slow());
    ASSERT_TRUE(WaitUntil([&] { return controller->TickCount() == beats + 1; }));
    ASSERT_TRUE(tick->Advance(3));
    EXPECT_EQ(engine->TimerCalls(), calls + 1);
    // Every firing posts the heartbeat: one every fourth tick, the rate of
    // the full-rate timer's every second firing.
    for (int firing = 2; firing <= 4; ++firing) {
        ASSERT_TRUE(tick->Advance(firing == 2 ? 1 : 4));
        EXPECT_EQ(engine->TimerCalls(), calls + firing);
        ASSERT_TRUE(WaitUntil([&] { return controller->TickCount() == beats + firing; }));
    }

    // A command: the next poll at most 2 ticks away, then the idle rate
    // again while the engine stays idle.
    EXPECT_EQ(controller->SlipDelta(1, 1, nullptr), err::NoError);
    EXPECT_FALSE(controller->QueueTimer()->Slow());
    ASSERT_TRUE(tick->Advance(2));
    EXPECT_EQ(engine->TimerCalls(), calls + 5);
    EXPECT_TRUE(controller->QueueTimer()->Slow());

    // The engine needs its poll (the transport moves): the poll after finds
    // it and the full rate comes back.
    engine->pollNeeded = true;
    ASSERT_TRUE(tick->Advance(4));
    EXPECT_EQ(engine->TimerCalls(), calls + 6);
    EXPECT_FALSE(controller->QueueTimer()->Slow());
    ASSERT_TRUE(tick->Advance(2));
    EXPECT_EQ(engine->TimerCalls(), calls + 7);
    ASSERT_TRUE(tick->Advance(2));
    EXPECT_EQ(engine->TimerCalls(), calls + 8);
}

TEST_F(ControllerTest, TheControllersSleepsDriveTheVirtualClock)
{
    Start();
    RTXClock::ClearDriverSleeps();  // the start-up's own settle waits
    engine->onSlip = [](int, int, unsigned short *) { return err::ToCode(RTXTask::Sleepus(800000)); };
    long long before = RTXSystem::Time();
    EXPECT_EQ(controller->SlipDelta(1, 1, nullptr), err::NoError);
    EXPECT_EQ(RTXSystem::Time() - before, 800000);
    EXPECT_EQ(RTXClock::DriverSleeps(), std::vector<long long>{800000});
}

TEST_F(ControllerTest, TheAnimatorTicksEveryFifteenTicks)
{
    // The animator's 15-tick timer starts in step with the tick count.
    AlignTicksTo(15);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return controller->AnimatorTask()->TickTimer() != nullptr; }));
    ASSERT_TRUE(tick->Advance(14));
    EXPECT_EQ(controller->AnimationTimerCount(), 0);
    ASSERT_TRUE(tick->Advance(1));
    EXPECT_EQ(controller->AnimationTimerCount(), 1);
    ASSERT_TRUE(WaitUntil([&] { return controller->AnimationTickCount() == 1; }));
    // One tick per firing while the animator keeps up with its queue.
    for (int firing = 2; firing <= 3; ++firing) {
        ASSERT_TRUE(tick->Advance(15));
        EXPECT_EQ(controller->AnimationTimerCount(), firing);
        ASSERT_TRUE(WaitUntil([&] { return controller->AnimationTickCount() == firing; }));
    }
}

// A step that runs for 40 ticks (the animator held meanwhile) leaves one
// tick waiting, not three: the timer posts only into an empty queue.
TEST_F(ControllerTest, ALongAnimationStepLeavesAtMostOneTickWaiting)
{
    // The animator's 15-tick timer starts in step with the tick count.
    AlignTicksTo(15);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return controller->AnimatorTask()->TickTimer() != nullptr; }));
    Animator *animator = controller->AnimatorTask();
    EXPECT_EQ(theAnimator.load(), animator);
    EXPECT_EQ(animator->Queue()->QueueSize(), Animator::kQueueSize);
    RTXTask::Stop(animator->ID());
    ASSERT_EQ(platform::WaitParked(animator->ID(), 10'000'000), B_OK);
    ASSERT_TRUE(tick->Advance(15 + 40));
    EXPECT_EQ(controller->AnimationTimerCount(), 3);
    EXPECT_EQ(animator->Queue()->MessageCount(), 1);
    EXPECT_EQ(controller->AnimationTickCount(), 0);
    RTXTask::Start(animator->ID());
    ASSERT_TRUE(WaitUntil([&] { return controller->AnimationTickCount() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return animator->Queue()->MessageCount() == 0; }));
    EXPECT_EQ(controller->AnimationTickCount(), 1);
}

// Asked to stop, the animator ends at its next tick without a further step.
TEST_F(ControllerTest, TheAnimatorsStopFlagEndsItsLoopWithoutAFurtherStep)
{
    Start();
    ASSERT_TRUE(WaitUntil([&] { return controller->AnimatorTask()->TickTimer() != nullptr; }));
    Animator *animator = controller->AnimatorTask();
    ASSERT_TRUE(tick->Advance(15));
    ASSERT_TRUE(WaitUntil([&] { return controller->AnimationTickCount() == 1; }));
    animator->StopFlag(1);
    ASSERT_TRUE(tick->Advance(15));
    ASSERT_TRUE(WaitUntil([&] { return animator->Queue()->MessageCount() == 0; }));
    ASSERT_TRUE(tick->Advance(30));
    EXPECT_EQ(controller->AnimationTimerCount(), 4);
    EXPECT_EQ(controller->AnimationTickCount(), 1);
}

TEST_F(ControllerTest, DirtyMarksGatherUntilASaveClearsThem)
{
    Start();
    EXPECT_EQ(controller->DirtyMask(), 0);
    EXPECT_EQ(controller->DirtyState(1), err::NoError);
    EXPECT_EQ(controller->DirtyState(2), err::NoError);
    EXPECT_EQ(controller->DirtyState(1), err::NoError);
    EXPECT_EQ(controller->DirtyMask(), 3);
    LogCapture log;
    // No project was loaded: its mark goes with the "aborted" line; the
    // system mark is saved (to no volume here).
    EXPECT_EQ(controller->SaveState(0), err::NoError);
    EXPECT_EQ(controller->DirtyMask(), 0);
    EXPECT_EQ(log.Count("SaveState( dirtyMask=03H )"), 1) << log.Text();
}
