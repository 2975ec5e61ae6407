// Real-time scheduling of the runtime's simple threads: the levels keep the
// runtime's order; a thread asking while real time is not allowed stays at
// normal priority; one asking with the right runs first-in-first-out at its
// level; without the right every thread runs on at normal priority and one
// line says so. The process's right is taken away in a child process, so
// the test process keeps its own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/Thread.h"
#include "rtx/RTXTask.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

namespace {

// A thread body that notes it ran, then holds until let go, so its
// scheduling can be read while it lives.
struct Body {
    std::atomic<bool> ran{false}, go{false};
    static long Run(void *arg)
    {
        auto *b = static_cast<Body *>(arg);
        b->ran = true;
        while (!b->go.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return 0;
    }
};

// Runs `child` in a forked process and returns its exit code (-1 when it
// did not exit normally).
int InChild(const std::function<int()> &child)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(child());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class RealTimeThread : public ::testing::Test {
protected:
    void TearDown() override { RTXSimpleThread::AllowRealTime(false); }
};

TEST_F(RealTimeThread, LevelsKeepTheRuntimeOrderWithinTheKernelsRange)
{
    const struct {
        int priority, level;
    } cases[] = {{-5, 1}, {0, 1}, {40, 33}, {110, 90}, {117, 96}, {119, 98}, {120, 99}, {200, 99}};
    for (const auto &c : cases)
        EXPECT_EQ(RTXSimpleThread::RealTimeLevel(c.priority), c.level) << c.priority;
    for (int p = 1; p <= 120; ++p)
        EXPECT_GE(RTXSimpleThread::RealTimeLevel(p), RTXSimpleThread::RealTimeLevel(p - 1)) << p;
    // The storage thread below the audio thread, the audio thread below
    // the runtime's timer.
    EXPECT_LT(RTXSimpleThread::RealTimeLevel(40), RTXSimpleThread::RealTimeLevel(117));
    EXPECT_LT(RTXSimpleThread::RealTimeLevel(117), RTXSimpleThread::RealTimeLevel(119));
}

TEST_F(RealTimeThread, NotAllowedLeavesTheThreadAtNormalPriority)
{
    ASSERT_FALSE(RTXSimpleThread::RealTimeAllowed());
    Body body;
    RTXSimpleThread thread(&Body::Run, "Aud:AudioThread", 117, &body);
    EXPECT_EQ(thread.AskRealTime(), B_OK);
    EXPECT_EQ(thread.Start(), B_OK);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return body.ran.load(); }, std::chrono::seconds(60)));
    EXPECT_EQ(platform::RealTimeLevelOf(thread.ID()), 0);
    body.go = true;
}

// Codes a child exits with: 0 when every check held.
enum ChildResult { kHeld = 0, kRightKept = 2, kNotRefused = 3, kNotRun = 4, kRealTime = 5, kLogLines = 6 };

TEST_F(RealTimeThread, WithoutTheRightThreadsRunOnAtNormalPriorityAndOneLineSaysSo)
{
    const int result = InChild([] {
        // Take the right away: no real-time limit, and no privilege that
        // would override it.
        rlimit none{0, 0};
        if (setrlimit(RLIMIT_RTPRIO, &none) != 0 || (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0))
            return int(kRightKept);
        morva::test::LogCapture log;
        RTXSimpleThread::AllowRealTime(true);
        Body audio, storage;
        RTXSimpleThread audioThread(&Body::Run, "Aud:AudioThread", 117, &audio);
        RTXSimpleThread storageThread(&Body::Run, "Sto:StorageThread", 40, &storage);
        if (audioThread.AskRealTime() != B_NOT_ALLOWED || storageThread.AskRealTime() != B_NOT_ALLOWED)
            return int(kNotRefused);
        audioThread.Start();
        storageThread.Start();
        if (!morva::test::WaitUntil([&] { return audio.ran.load() && storage.ran.load(); }, std::chrono::seconds(60)))
            return int(kNotRun);
        const bool normal =
            platform::RealTimeLevelOf(audioThread.ID()) == 0 && platform::RealTimeLevelOf(storageThread.ID()) == 0;
        audio.go = storage.go = true;
        if (!normal)
            return int(kRealTime);
        if (log.Count("no right to real-time scheduling: Aud:AudioThread") != 1 ||
            log.Count("real-time scheduling") != 1)
            return int(kLogLines);
        return int(kHeld);
    });
    EXPECT_EQ(result, kHeld);
}

TEST_F(RealTimeThread, WithTheRightTheThreadRunsFirstInFirstOutAtItsLevel)
{
    const int result = InChild([] {
        morva::test::LogCapture log;
        RTXSimpleThread::AllowRealTime(true);
        Body body;
        RTXSimpleThread thread(&Body::Run, "Aud:AudioThread", 117, &body);
        const int asked = thread.AskRealTime();
        if (asked == B_NOT_ALLOWED)
            return int(kRightKept);  // this process has no right to give up
        thread.Start();
        if (asked != B_OK || !morva::test::WaitUntil([&] { return body.ran.load(); }, std::chrono::seconds(60)))
            return int(kNotRun);
        const int level = platform::RealTimeLevelOf(thread.ID());
        body.go = true;
        if (level != RTXSimpleThread::RealTimeLevel(117))
            return int(kRealTime);
        return log.Count("real-time scheduling") == 0 ? int(kHeld) : int(kLogLines);
    });
    if (result == kRightKept)
        GTEST_SKIP() << "this process may not run threads real-time";
    EXPECT_EQ(result, kHeld);
}

}  // namespace
