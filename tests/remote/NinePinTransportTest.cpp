// The 9-pin transport task: the queue and its pruning, the pending cues,
// the chase filters, and each transport command carried out on a
// recording controller double, on the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "NinePinFixture.h"
#include "audio/SMPTE.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "support/LogCapture.h"

namespace ninepintest {
namespace {

using Calls = std::vector<std::string>;

// The sample position at 48 kHz of a timecode at rate code 1, without subframes. It is the
// unbiased count that the double writes into its call strings; a position handed to the double
// goes through SampleNumber and Bias() first.
long long At(int h, int m, int s, int f)
{
    return SMPTE((unsigned char)h, (unsigned char)m, (unsigned char)s, (unsigned char)f, 0, 1).GetSample(48000);
}

// The receiver is enabled here because a disabled one still acknowledges a command but queues
// nothing, and the tests below would then see no calls at all.
class NinePinTransport : public NinePinTest {
protected:
    void SetUp() override
    {
        NinePinTest::SetUp();
        rx->Enable(1);
    }
    // Sends a batch of commands and then carries it out, returning the calls of this batch alone.
    // Each frame must draw an ACK, so a command the receiver refuses cannot be sent this way. The
    // double's state, the pending status and the virtual clock carry over from one call to the
    // next.
    Calls RunFrames(const std::vector<Bytes> &frames)
    {
        target.Clear();
        for (const Bytes &f : frames)
            EXPECT_EQ(SendHex(f), "10 01 11") << Hex(f);
        // The task runs after the whole batch is queued. Running it between frames would carry out
        // each command before its successor arrived, and the pruning tests would have nothing to
        // prune.
        Run();
        return target.Calls();
    }
};

// Three commands wait together: a wind, a shuttle and a cue. The cue makes the two motions before
// it pointless, so both are deleted, each with a log line, and the controller sees just the
// locate. The cue's time field is frames first, so 00 00 00 01 is 01:00:00:00.
TEST_F(NinePinTransport, QueueLocatePrunesTheMotionWaitingBeforeIt)
{
    morva::test::LogCapture log;
    const Calls calls = RunFrames({{0x20, 0x10}, {0x21, 0x13, 0x40}, {0x24, 0x31, 0x00, 0x00, 0x00, 0x01}});
    EXPECT_EQ(calls, (Calls{"GotoSlip " + std::to_string(At(1, 0, 0, 0))}));
    EXPECT_EQ(log.Count("Deleted command"), 2);
    // The count has to return to zero once the cue is carried out, or the status would go on
    // reporting a cue under way.
    EXPECT_EQ(X().CuePendingCount(), 0);
}

// The counterpart of the locate case: a stop queued behind a cue does not remove it. Both are
// carried out in the order they came, so the machine ends stopped at the cued place.
TEST_F(NinePinTransport, QueueStopAfterACueDeletesNothing)
{
    morva::test::LogCapture log;
    const Calls calls = RunFrames({{0x24, 0x31, 0x00, 0x00, 0x00, 0x01}, {0x20, 0x00}});
    EXPECT_EQ(log.Count("Deleted command"), 0);
    EXPECT_EQ(calls, (Calls{"GotoSlip " + std::to_string(At(1, 0, 0, 0)), "AbortSyncJog", "Stop"}));
}

// A pre-roll counts as a pending cue from its arrival, so each way of leaving the queue without a
// locate has to take that count back. Three ways are tried: pruned by a later cue, carried out
// with no in point set, and dropped by the chase filter. A count left behind would show as a cue
// that never completes.
TEST_F(NinePinTransport, QueuePrunedOrFilteredPrerollLeavesNoCuePending)
{
    // A pre-roll superseded by a cue, then one with no in point.
    RunFrames({{0x20, 0x30}, {0x24, 0x31, 0x00, 0x00, 0x00, 0x01}});
    EXPECT_EQ(X().CuePendingCount(), 0);
    RunFrames({{0x20, 0x30}});
    EXPECT_EQ(X().CuePendingCount(), 0);
    RTXClock::Advance(400000);
    // The request 41 asks for one byte starting at byte 4. The reply is 71 20 and then that byte,
    // so characters 6 and 7 are its two digits.
    EXPECT_EQ(SendHex({0x61, 0x20, 0x41}).substr(6, 2), "00") << "nothing pending";
    // Dropped by the local chase filter.
    target.tcRef = 1;
    // With tcRef set as well, this puts the double under local chase, where the filter takes the
    // pre-roll out before it is carried out.
    target.chasing = 1;
    RunFrames({{0x20, 0x30}});
    EXPECT_EQ(X().CuePendingCount(), 0);
    EXPECT_EQ(SendHex({0x61, 0x20, 0x41}).substr(6, 2), "00");
}

// Shuttle at speed zero has two outcomes for the same frame. With shuttleZero clear it ends in a
// full stop; with it set the machine stays in shuttle, and the controller is just told to update
// its transport.
TEST_F(NinePinTransport, QueueShuttleZeroWhileStoppedStops)
{
    EXPECT_EQ(RunFrames({{0x21, 0x13, 0x00}}), (Calls{"AbortSyncJog", "Stop"}));
    target.shuttleZero = 1;
    EXPECT_EQ(RunFrames({{0x21, 0x13, 0x00}}), (Calls{"UpdateTransport"}));
}

TEST_F(NinePinTransport, QueueArmingTable)
{
    // The short form carries one data byte and makes no controller call; its value is kept in the
    // receiver's status byte 5, where the sense reply finds it.
    EXPECT_TRUE(RunFrames({{0x41, 0x30, 0x05}}).empty());
    EXPECT_EQ(rx->Status(5), 0x05);
    // Behind the first data byte the track mask comes low byte first: FF 00 03 reaches the
    // controller as 0300ff.
    EXPECT_EQ(RunFrames({{0x44, 0x30, 0x00, 0xFF, 0x00, 0x03}}), (Calls{"Arm 0300ff 000000 24"}));
    // With an edit preset active the same frame is still acknowledged but no longer arms anything.
    target.editPreset = 1;
    EXPECT_TRUE(RunFrames({{0x44, 0x30, 0x00, 0xFF, 0x00, 0x03}}).empty());
}

// While the master plays, a wind is held back and tried again, and it is dropped after the third
// wait. Nothing in the test moves the virtual clock between the two readings, so the time measured
// is what the task itself waited.
TEST_F(NinePinTransport, QueueLocalChaseFilterDropsAWindAfterThreeWaits)
{
    target.tcRef = 1;
    target.chasing = 1;
    target.masterPlaying = true;
    const long long start = RTXClock::Now();
    EXPECT_TRUE(RunFrames({{0x20, 0x10}}).empty());
    const long long waited = RTXClock::Now() - start;
    // Three waits of 72 ticks is the lower bound; the upper one catches a fourth round or a wait
    // that does not end.
    EXPECT_GE(waited, 3 * 72 * RTXClock::kTickMicros);
    EXPECT_LT(waited, 800000);
    // Local chase is still on here. The wind passes because the master has stopped, which shows
    // that the filter looks at the master and not at the chase setting alone.
    target.masterPlaying = false;
    EXPECT_EQ(RunFrames({{0x20, 0x10}}), (Calls{"FastForward", "FastForward"}));
}

// A cue, a pre-roll and a play are waiting when the receiver is disabled. Just the first two count
// as pending cues, so the count is 2 and not 3. After the task has run, the queue must be empty
// and both counts given back, without one call to the controller.
TEST_F(NinePinTransport, QueueDisablingFlushesWaitingCommands)
{
    for (const Bytes &f : {Bytes{0x24, 0x31, 0x00, 0x00, 0x00, 0x01}, Bytes{0x20, 0x30}, Bytes{0x20, 0x01}})
        SendHex(f);
    EXPECT_EQ(X().CuePendingCount(), 2);
    rx->Enable(0);
    Run();
    EXPECT_TRUE(target.Calls().empty());
    EXPECT_EQ(X().CuePendingCount(), 0);
    EXPECT_EQ(QueueCount(), 0);
}

// The speed is 10 to the power (N1/32 - 2) times play speed, scaled to 48000. N1 = 64 gives the
// power 0 and so 48000 exactly, and N1 = 32 gives a tenth of it. The command picks the sign: 12
// and 13 run forward, 22 and 23 in reverse.
TEST_F(NinePinTransport, ExecutionSpeedLaw)
{
    // Just the last call is checked, because from stop this command first starts playback with
    // calls of its own and then updates the transport.
    EXPECT_EQ(RunFrames({{0x21, 0x12, 0x40}}).back(), "UpdateTransport");
    EXPECT_EQ(X().SlipSpeedValue(), 48000) << "varispeed forward at N1 = 64";
    target.state = 0;
    target.direction = 0;
    RunFrames({{0x21, 0x22, 0x40}});
    EXPECT_EQ(X().SlipSpeedValue(), -48000);
    // Two data bytes: halfway between N1 = 64 and 65, in double precision.
    target.state = 0;
    RunFrames({{0x22, 0x13, 0x40, 0x80}});
    // The second data byte is a fraction of the step from N1 to N1 + 1, and 0x80 is half of it.
    // The power for 65 is about 1.0746, so halfway is about 1.0373 and the speed about 49790.
    const double v = 1 + 0.5 * (std::pow(10.0, 65 / 32.0 - 2) - 1);
    EXPECT_EQ(X().RequestedShuttleSpeed(), int(48000 * v));
    EXPECT_NEAR(X().RequestedShuttleSpeed() / 48000.0, 1.037, 0.001);
    // The shuttle enters the 8-sample average one tick at a time.
    EXPECT_EQ(X().TickShuttleSpeed(), (int(48000 * v) + 4) / 8);
    RunFrames({{0x21, 0x23, 0x20}});
    EXPECT_EQ(X().RequestedShuttleSpeed(), -int(48000 * std::pow(10.0, 1 - 2.0)));
    // Zero data must mean standstill. The bare power would give 10 to the -2, a slow creep at a
    // hundredth of play speed.
    EXPECT_EQ(SonyTransportPacket::SpeedLaw(1, 0, 0), 0.0);
    // The largest N1 stays a finite speed that sums in the average.
    RunFrames({{0x21, 0x13, 0xFF}});
    // N1 = 255 would give a factor of about 930000, and times 48000 that is far beyond a 32-bit
    // int. The request is therefore held at kMaxSpeed.
    EXPECT_EQ(X().RequestedShuttleSpeed(), SonyTransportPacket::kMaxSpeed);
    // Nine ticks are one more than the average holds, so its sum is also checked with all eight
    // samples at the largest speed. An overflow there would show as a wrong or negative result.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(X().TickShuttleSpeed(), SonyTransportPacket::kMaxSpeed);
}

// A carried-out play makes two calls, MuteAudio and SyncPlay, so a size of 2 means it ran. The
// second play comes after 100 ms and is dropped; the third comes 350 ms after the first and runs
// again.
TEST_F(NinePinTransport, ExecutionRepeatedPlayWithin200msIsRefused)
{
    EXPECT_EQ(RunFrames({{0x20, 0x01}}).size(), 2u);
    RTXClock::Advance(100000);
    EXPECT_TRUE(RunFrames({{0x20, 0x01}}).empty());
    RTXClock::Advance(250000);
    EXPECT_EQ(RunFrames({{0x20, 0x01}}).size(), 2u);
}

TEST_F(NinePinTransport, ExecutionWindsTwiceForTheFastestRate)
{
    EXPECT_EQ(RunFrames({{0x20, 0x10}}), (Calls{"FastForward", "FastForward"}));
    EXPECT_EQ(RunFrames({{0x20, 0x20}}), (Calls{"Rewind", "Rewind"}));
}

TEST_F(NinePinTransport, ExecutionProgramSpeedDampedAndJump)
{
    // From stop the machine has to be playing before the varispeed is set, so the play calls come
    // first. The data byte 5 becomes a factor of 25.
    EXPECT_EQ(RunFrames({{0x21, 0x38, 0x05}}),
              (Calls{"MuteAudio 0", "SyncPlay 1 1000000 0 1 -", "SongVariSpeedFactor 25", "VariSpeedFlag 1"}));
    // The request 12 returns status bytes 1 and 2 behind the two head bytes, so characters 9 and
    // 10 are byte 2.
    EXPECT_EQ(SendHex({0x61, 0x20, 0x12}).substr(9, 2), "40") << "program-speed bit in status byte 2";
    target.state = 1;
    target.current = SampleNumber(At(1, 0, 0, 0)).Bias();
    // A large value is not a speed but a jump: C8 while playing at 01:00:00:00 locates two seconds
    // ahead and plays on. The same frame sent again does nothing, so a controller that repeats it
    // does not push the machine further with each one.
    EXPECT_EQ(RunFrames({{0x21, 0x38, 0xC8}}), (Calls{"Goto " + std::to_string(At(1, 0, 2, 0)), "Play 1"}));
    EXPECT_TRUE(RunFrames({{0x21, 0x38, 0xC8}}).empty());
    // A different command in between ends the repetition, and the jump is then carried out afresh.
    RunFrames({{0x20, 0x0F}});
    EXPECT_EQ(RunFrames({{0x21, 0x38, 0xC8}}).size(), 2u);
}

// The bit is set by the receiver when the frame arrives, before the transport task has seen it,
// and the task has to clear it even though it has nowhere to locate. The first status request
// therefore has to come before Run().
TEST_F(NinePinTransport, ExecutionPrerollWithoutInPointClearsTheCueBit)
{
    SendHex({0x20, 0x30});
    EXPECT_EQ(SendHex({0x61, 0x20, 0x41}).substr(6, 2), "01");
    Run();
    EXPECT_TRUE(target.Calls().empty());
    EXPECT_EQ(SendHex({0x61, 0x20, 0x41}).substr(6, 2), "00");
}

// A stop that follows a play at once makes the task sleep 10 ms before it acts; with 20 ms already
// gone there is no such sleep. The list of sleeps is cleared after each play so that just the
// stop's own are counted.
TEST_F(NinePinTransport, ExecutionStopSoonAfterAPlayWaits10ms)
{
    RunFrames({{0x20, 0x01}});
    RTXClock::ClearDriverSleeps();
    RunFrames({{0x20, 0x00}});
    EXPECT_EQ(RTXClock::DriverSleeps(), (std::vector<long long>{10000}));
    RTXClock::Advance(50000);
    RunFrames({{0x20, 0x01}});
    RTXClock::Advance(20000);
    RTXClock::ClearDriverSleeps();
    RunFrames({{0x20, 0x00}});
    EXPECT_TRUE(RTXClock::DriverSleeps().empty());
}

// The play is dated to the moment the frame came in, not to the moment the task got to it. A lag
// of 25 ms is 48000 * 25000 / 1000000 = 1200 samples, so with the counter at 5000000 the start is
// given as 4998800. Without this the start would shift with the load on the task.
TEST_F(NinePinTransport, ExecutionPlayAlignsToTheFrameArrival)
{
    target.counter = 5000000;
    SendHex({0x20, 0x01});
    RTXClock::Advance(25000);  // the task runs 25 ms after the frame came
    target.Clear();
    Run();
    const unsigned long latency = 48000UL * 25000 / 1000000;
    EXPECT_EQ(target.playCount.load(), 5000000 - latency);
}

TEST_F(NinePinTransport, OverrideNotTakenByANinePinStop)
{
    tx->Override(1);
    RunFrames({{0x20, 0x00}});
    EXPECT_EQ(tx->Override(), 0) << "a transport command takes the machine back";
    // inCall keeps what the double saw of the flag during the call, while the flag itself must be
    // back at 0 afterwards. If it stayed set, a later stop from elsewhere would also count as
    // machine control.
    EXPECT_EQ(target.inCall.load(), 1) << "the controller sees the stop as machine control";
    EXPECT_EQ(SONY_CalledFromMachCtrl.load(), 0);
}

// Three threads meet here: this one receives frames and posts, one runs the transport task, and
// one changes the transport state and the override. The order of events differs from run to run,
// so no call list is compared. What must hold is that each of the 300 cues, whether carried out or
// pruned, gives back its pending count exactly once.
TEST_F(NinePinTransport, ReceiverPostsWhileTheTaskPrunesAndAnotherThreadStops)
{
    std::atomic<bool> done{false};
    std::atomic<int> idle{0};  // passes in a row that found nothing to do
    // Real time is needed because several threads now wait and run side by side, and nobody steps
    // the virtual clock for them.
    RTXClock::Virtual(false);
    std::thread task([&] {
        // This thread is the sole writer of idle, so reading it and storing the sum as two steps
        // loses nothing.
        while (!done.load())
            idle = tx->RunOnce() ? 0 : idle + 1;
    });
    std::thread panel([&] {
        for (int i = 0; i < 200; ++i) {
            target.state = i & 1;
            tx->Override(1);
        }
    });
    for (int i = 0; i < 300; ++i) {
        SendHex({0x20, 0x10});
        SendHex({0x24, 0x31, 0x00, 0x00, 0x00, 0x01});
        SendHex({0x61, 0x20, 0x0A});
    }
    panel.join();
    // An empty queue is not enough, as the task may have taken the last command and still be at
    // work on it. Three passes in a row without work show it is through. The wait is bounded at
    // about 2 seconds so that a stuck task fails the test instead of hanging it.
    for (int i = 0; i < 1000 && (QueueCount() || idle.load() < 3); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    done = true;
    task.join();
    // After the join this thread alone uses the task, so it can carry out whatever is left before
    // the count is read.
    Run();
    EXPECT_EQ(X().CuePendingCount(), 0);
}

// The task itself, idle in its queue wait on the running runtime: a preset
// sent while it waits is carried out, a second one after it went back to
// waiting too, and a stop request ends the wait.
TEST_F(NinePinTransport, NinePinTransportTaskIdleWaitServesLaterFramesAndStops)
{
    target.markIn = SampleNumber(At(1, 0, 0, 0)).Bias();
    ASSERT_EQ(RTXTask::Schedule(tx.get()), B_OK);
    // Polls until the task's thread is blocked in its receive, giving up after 10 seconds. Sending
    // before that point would find the task still starting or working, and the wake-up from the
    // wait would go untested.
    auto waitsInQueue = [&] {
        platform::ThreadInfo info;
        const int64_t limit = platform::MonotonicMicros() + 10'000'000;
        while (platform::GetThreadInfo(tx->ID(), &info) == B_OK && info.state != platform::ThreadState::Receiving &&
               platform::MonotonicMicros() < limit)
            std::this_thread::yield();
        return info.state == platform::ThreadState::Receiving;
    };
    // The task works on its own thread, so its calls turn up some time after the ACK. At least n
    // calls are awaited, with the same limit of 10 seconds.
    auto callsReach = [&](size_t n) {
        const int64_t limit = platform::MonotonicMicros() + 10'000'000;
        while (target.Calls().size() < n && platform::MonotonicMicros() < limit)
            std::this_thread::yield();
        return target.Calls().size() >= n;
    };
    ASSERT_TRUE(waitsInQueue());
    // The command without data steps the existing mark by one frame, so 01:00:00:00 becomes
    // 01:00:00:01.
    EXPECT_EQ(SendHex({0x40, 0x18}), "10 01 11");  // mark in
    ASSERT_TRUE(callsReach(2));
    // Each mark makes two calls, the mark and DirtyState, and the second may be recorded before
    // the task is back in its wait. The next frame is held until it is.
    ASSERT_TRUE(waitsInQueue());
    EXPECT_EQ(SendHex({0x44, 0x15, 0x00, 0x00, 0x00, 0x02}), "10 01 11");  // mark out at 02:00:00:00
    ASSERT_TRUE(callsReach(4));
    EXPECT_EQ(target.Calls(), (Calls{"MarkIn " + std::to_string(At(1, 0, 0, 1)), "DirtyState",
                                     "MarkOut " + std::to_string(At(2, 0, 0, 0)), "DirtyState"}));
    // The task must be blocked again here, so that the stop request has to end a wait and not just
    // be noticed between two commands.
    ASSERT_TRUE(waitsInQueue());
    tx.reset();  // asks the task to end and joins it
}

}  // namespace
}  // namespace ninepintest

namespace ninepintest {
namespace {

// Every transport command's outcome from one state: the calls it made on
// the controller, and the status reply that follows. The table was
// taken from the executor as it stands, so a change of any command's
// path shows here.
struct TransportRow {
    // Without the checksum, which is appended when the row is sent.
    Bytes frame;
    // 0 is stopped, 1 playing and 2 recording.
    int state;         // the controller's transport state before it
    bool linkedSlave;  // the controller follows a linked master
    // The calls joined with semicolons, then a bar and the whole status reply with its checksum. A
    // command without calls starts with the space before the bar.
    const char *calls;
};

// Puts the separator before each call but the first, so an empty list gives an empty string.
std::string Joined(const std::vector<std::string> &calls)
{
    std::string s;
    for (const std::string &c : calls)
        s += (s.empty() ? "" : "; ") + c;
    return s;
}

}  // namespace

// Runs the rows one after another on the same receiver and task, so a row's status can hold bits
// left by the rows above it. 20 05, for instance, turns byte 1 from 20 into A0, and the 80 bit
// stays for the rest of the table; 20 61 sets 40 in byte 4 until 20 64 clears it. Moving, adding
// or removing a row can therefore change the expected status of later ones.
TEST_F(NinePinTransport, EveryTransportCommandFromEachState)
{
    const TransportRow rows[] = {
        {{0x20, 0x00}, 0, false, "AbortSyncJog; Stop | 7A 20 00 20 02 00 00 00 00 00 00 00 BC"},
        {{0x20, 0x01}, 0, false, "MuteAudio 0; SyncPlay 1 1000000 - 1 - | 7A 20 00 01 80 00 00 00 00 00 08 00 23"},
        {{0x20, 0x02}, 0, false, "Record | 7A 20 00 03 80 00 00 00 00 00 08 00 25"},
        {{0x20, 0x03}, 0, false, " | 7A 20 00 20 02 00 00 00 00 00 00 00 BC"},
        {{0x20, 0x04}, 0, false, " | 7A 20 00 20 02 00 00 00 00 00 00 00 BC"},
        {{0x20, 0x05}, 0, false, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x06}, 0, false, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x0F}, 0, false, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x10}, 0, false, "FastForward; FastForward | 7A 20 00 84 02 00 00 00 00 00 00 00 20"},
        {{0x20, 0x11}, 0, false, "UpdateTransport | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x12},
         0,
         false,
         "MuteAudio 0; SyncPlay 1 1000000 - 1 -; UpdateTransport | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x13}, 0, false, "AbortSyncJog; Stop | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x14}, 0, false, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x20}, 0, false, "Rewind; Rewind | 7A 20 00 84 02 00 00 00 00 00 00 00 20"},
        {{0x20, 0x21}, 0, false, "UpdateTransport | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x22},
         0,
         false,
         "Stop; MuteAudio 0; SyncPlay 0 1000000 - 1 -; UpdateTransport | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x23}, 0, false, "AbortSyncJog; Stop | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x30}, 0, false, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x31}, 0, false, "GotoSlip 0 | 7A 20 00 A0 02 00 01 00 00 00 00 00 3D"},
        {{0x20, 0x32}, 0, false, " | 7A 20 00 A0 03 00 00 00 00 00 00 00 3D"},
        {{0x20, 0x36}, 0, false, " | 7A 20 00 A0 03 00 00 00 00 00 00 00 3D"},
        {{0x20, 0x40}, 0, false, "PlaySnippet 4 | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x41}, 0, false, "PlaySnippet 3 | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x42}, 0, false, "PlaySnippet 5 | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x43}, 0, false, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x54}, 0, false, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x55}, 0, false, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x60}, 0, false, "MonitorInputs 0 0 | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x61}, 0, false, "MonitorInputs 1 1 | 7A 20 00 A0 02 00 40 00 00 00 00 00 7C"},
        {{0x20, 0x62}, 0, false, " | 7A 20 00 A0 02 00 40 00 00 00 00 00 7C"},
        {{0x20, 0x63}, 0, false, " | 7A 20 00 A0 02 00 40 00 00 00 00 00 7C"},
        {{0x20, 0x64}, 0, false, "MonitorInputs 0 0 | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x65}, 0, false, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x66}, 0, false, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x6A}, 0, false, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x6B}, 0, false, "AbortSyncJog; Stop | 7A 20 00 A0 02 00 20 00 00 00 00 00 5C"},
        {{0x20, 0x6C}, 0, false, " | 7A 20 00 A0 02 00 20 00 00 00 00 00 5C"},
        {{0x20, 0x7F}, 0, false, " | 7A 20 00 A0 02 00 20 00 00 00 00 00 5C"},
        {{0x20, 0x00}, 1, false, "AbortSyncJog; Stop | 7A 20 00 A0 02 00 20 00 00 00 00 00 5C"},
        {{0x20, 0x01}, 1, false, "MuteAudio 0; SyncPlay 1 1000000 - 1 - | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x02}, 1, false, "Record | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x03}, 1, false, " | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x04}, 1, false, " | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x05}, 1, false, " | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x06}, 1, false, " | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x0F}, 1, false, " | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x10}, 1, false, "FastForward; FastForward | 7A 20 00 84 02 00 00 00 00 00 00 00 20"},
        {{0x20, 0x11}, 1, false, "UpdateTransport | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x12}, 1, false, "UpdateTransport | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x13}, 1, false, "AbortSyncJog; Stop | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x14}, 1, false, " | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x20}, 1, false, "Rewind; Rewind | 7A 20 00 84 02 00 00 00 00 00 00 00 20"},
        {{0x20, 0x21}, 1, false, "UpdateTransport | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x22},
         1,
         false,
         "Stop; MuteAudio 0; SyncPlay 0 1000000 - 1 -; UpdateTransport | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x23}, 1, false, "AbortSyncJog; Stop | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x30}, 1, false, " | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x31}, 1, false, "GotoSlip 0 | 7A 20 00 81 80 00 01 00 00 00 08 00 A4"},
        {{0x20, 0x32}, 1, false, " | 7A 20 00 81 81 00 00 00 00 00 08 00 A4"},
        {{0x20, 0x36}, 1, false, " | 7A 20 00 81 81 00 00 00 00 00 08 00 A4"},
        {{0x20, 0x40}, 1, false, "PlaySnippet 4 | 7A 20 00 81 80 00 02 00 00 00 08 00 A5"},
        {{0x20, 0x41}, 1, false, "PlaySnippet 3 | 7A 20 00 81 80 00 0A 00 00 00 08 00 AD"},
        {{0x20, 0x42}, 1, false, "PlaySnippet 5 | 7A 20 00 81 80 00 0E 00 00 00 08 00 B1"},
        {{0x20, 0x43}, 1, false, " | 7A 20 00 81 80 00 0E 00 00 00 08 00 B1"},
        {{0x20, 0x54}, 1, false, " | 7A 20 00 81 80 00 0E 00 00 00 08 00 B1"},
        {{0x20, 0x55}, 1, false, " | 7A 20 00 81 80 00 0E 00 00 00 08 00 B1"},
        {{0x20, 0x60}, 1, false, "MonitorInputs 0 0 | 7A 20 00 81 80 00 0E 00 00 00 08 00 B1"},
        {{0x20, 0x61}, 1, false, "MonitorInputs 1 1 | 7A 20 00 81 80 00 4E 00 00 00 08 00 F1"},
        {{0x20, 0x62}, 1, false, " | 7A 20 00 81 80 00 4E 00 00 00 08 00 F1"},
        {{0x20, 0x63}, 1, false, "MonitorInputs 1 0 | 7A 20 00 81 80 00 CE 00 00 00 08 00 71"},
        {{0x20, 0x64}, 1, false, "MonitorInputs 0 0 | 7A 20 00 81 80 00 0E 00 00 00 08 00 B1"},
        {{0x20, 0x65}, 1, false, "Record | 7A 20 00 83 80 00 1E 00 00 00 08 00 C3"},
        {{0x20, 0x66}, 1, false, " | 7A 20 00 81 80 00 0E 00 00 00 08 00 B1"},
        {{0x20, 0x6A}, 1, false, " | 7A 20 00 81 80 00 0E 00 00 00 08 00 B1"},
        {{0x20, 0x6B}, 1, false, "AbortSyncJog; Stop | 7A 20 00 A0 02 00 20 00 00 00 00 00 5C"},
        {{0x20, 0x6C}, 1, false, " | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x7F}, 1, false, " | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x00}, 2, false, "AbortSyncJog; Stop | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x01}, 2, false, "MuteAudio 0; SyncPlay 1 1000000 - 1 - | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x02}, 2, false, "Record | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x03}, 2, false, " | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x04}, 2, false, " | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x05}, 2, false, " | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x06}, 2, false, " | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x0F}, 2, false, " | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x10}, 2, false, "FastForward; FastForward | 7A 20 00 84 02 00 00 00 00 00 00 00 20"},
        {{0x20, 0x11}, 2, false, "UpdateTransport | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x12},
         2,
         false,
         "MuteAudio 0; SyncPlay 1 1000000 - 1 -; UpdateTransport | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x13}, 2, false, "AbortSyncJog; Stop | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x14}, 2, false, " | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x20}, 2, false, "Rewind; Rewind | 7A 20 00 84 02 00 00 00 00 00 00 00 20"},
        {{0x20, 0x21}, 2, false, "UpdateTransport | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x22},
         2,
         false,
         "Stop; MuteAudio 0; SyncPlay 0 1000000 - 1 -; UpdateTransport | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x23}, 2, false, "AbortSyncJog; Stop | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x20, 0x30}, 2, false, " | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x31}, 2, false, "GotoSlip 0 | 7A 20 00 83 80 00 01 00 00 00 08 00 A6"},
        {{0x20, 0x32}, 2, false, " | 7A 20 00 83 81 00 00 00 00 00 08 00 A6"},
        {{0x20, 0x36}, 2, false, " | 7A 20 00 83 81 00 00 00 00 00 08 00 A6"},
        {{0x20, 0x40}, 2, false, "PlaySnippet 4 | 7A 20 00 83 80 00 02 00 00 00 08 00 A7"},
        {{0x20, 0x41}, 2, false, "PlaySnippet 3 | 7A 20 00 83 80 00 0A 00 00 00 08 00 AF"},
        {{0x20, 0x42}, 2, false, "PlaySnippet 5 | 7A 20 00 83 80 00 0E 00 00 00 08 00 B3"},
        {{0x20, 0x43}, 2, false, " | 7A 20 00 83 80 00 0E 00 00 00 08 00 B3"},
        {{0x20, 0x54}, 2, false, " | 7A 20 00 83 80 00 0E 00 00 00 08 00 B3"},
        {{0x20, 0x55}, 2, false, " | 7A 20 00 83 80 00 0E 00 00 00 08 00 B3"},
        {{0x20, 0x60}, 2, false, "MonitorInputs 0 0 | 7A 20 00 83 80 00 0E 00 00 00 08 00 B3"},
        {{0x20, 0x61}, 2, false, "MonitorInputs 1 1 | 7A 20 00 83 80 00 4E 00 00 00 08 00 F3"},
        {{0x20, 0x62}, 2, false, " | 7A 20 00 83 80 00 4E 00 00 00 08 00 F3"},
        {{0x20, 0x63}, 2, false, " | 7A 20 00 83 80 00 4E 00 00 00 08 00 F3"},
        {{0x20, 0x64}, 2, false, "MuteAudio 0; SyncPlay 1 1000000 0 1 - | 7A 20 00 81 80 00 0E 00 00 00 08 00 B1"},
        {{0x20, 0x65}, 2, false, "Record | 7A 20 00 83 80 00 1E 00 00 00 08 00 C3"},
        {{0x20, 0x66}, 2, false, " | 7A 20 00 83 80 00 1E 00 00 00 08 00 C3"},
        {{0x20, 0x6A}, 2, false, " | 7A 20 00 83 80 00 1E 00 00 00 08 00 C3"},
        {{0x20, 0x6B}, 2, false, "AbortSyncJog; Stop | 7A 20 00 A0 02 00 20 00 00 00 00 00 5C"},
        {{0x20, 0x6C}, 2, false, " | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x7F}, 2, false, " | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x21, 0x37, 0x00}, 0, false, "RechaseMode 0; SlaveSyncFlag 1 | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x21, 0x37, 0x01}, 0, false, "RechaseMode 1; SlaveSyncFlag 1 | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x21, 0x37, 0x02}, 0, false, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x21, 0x38, 0x05},
         0,
         false,
         "MuteAudio 0; SyncPlay 1 1000000 0 1 -; SongVariSpeedFactor 25; VariSpeedFlag 1 | 7A 20 00 81 40 00 00 00 00 "
         "00 00 00 5B"},
        {{0x21, 0x39, 0x05},
         0,
         false,
         "VariSpeedOff; MuteAudio 0; SyncPlay 1 1000000 0 1 -; SongVariSpeedFactor -25; VariSpeedFlag 1 | 7A 20 00 81 "
         "40 00 00 00 00 00 00 00 5B"},
        {{0x21, 0x11, 0x40}, 0, false, "VariSpeedOff; UpdateTransport | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x21, 0x21, 0x40}, 0, false, "UpdateTransport | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x21, 0x13, 0x40}, 0, false, "UpdateTransport | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0x21, 0x37, 0x00}, 2, false, "RechaseMode 0; SlaveSyncFlag 1 | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x21, 0x37, 0x01}, 2, false, "RechaseMode 1; SlaveSyncFlag 1 | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x21, 0x37, 0x02}, 2, false, " | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x21, 0x38, 0x05},
         2,
         false,
         "SongVariSpeedFactor 25; VariSpeedFlag 1 | 7A 20 00 83 40 00 00 00 00 00 00 00 5D"},
        {{0x21, 0x39, 0x05}, 2, false, "VariSpeedFactor -25 | 7A 20 00 83 40 00 00 00 00 00 00 00 5D"},
        {{0x21, 0x11, 0x40}, 2, false, "VariSpeedOff; UpdateTransport | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x21, 0x21, 0x40}, 2, false, "UpdateTransport | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x21, 0x13, 0x40}, 2, false, "UpdateTransport | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x00}, 2, true, " | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x01}, 2, true, " | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x60}, 2, true, "MonitorInputs 0 0 | 7A 20 00 83 80 00 00 00 00 00 08 00 A5"},
        {{0x20, 0x61}, 2, true, "MonitorInputs 1 1 | 7A 20 00 83 80 00 40 00 00 00 08 00 E5"},
        {{0x20, 0x63}, 2, true, " | 7A 20 00 83 80 00 40 00 00 00 08 00 E5"},
        {{0x20, 0x64}, 2, true, "MuteAudio 0; SyncPlay 1 1000000 0 1 - | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0x20, 0x65}, 2, true, "Record | 7A 20 00 83 80 00 10 00 00 00 08 00 B5"},
        {{0x20, 0x31}, 2, true, " | 7A 20 00 83 80 00 10 00 00 00 08 00 B5"},
        {{0xC1, 0x4A, 0x00},
         0,
         false,
         "MuteAudio 1; SyncPlay 1 1000000 0 1 - | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0xC1, 0x4A, 0x0D},
         0,
         false,
         "MuteAudio 0; SyncPlay 0 1000000 0 1 0 | 7A 20 00 81 80 00 00 00 00 00 08 00 A3"},
        {{0xC1, 0x4B, 0x00}, 0, false, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
        {{0xC1, 0x4A, 0x00}, 0, true, " | 7A 20 00 A0 02 00 00 00 00 00 00 00 3C"},
    };
    for (const TransportRow &row : rows) {
        SCOPED_TRACE(Hex(row.frame) + " state " + std::to_string(row.state));
        // A second is well over the 200 ms within which a repeated play is refused, so two plays
        // in neighbouring rows are both carried out.
        RTXClock::Advance(1000000);  // no command repeats the one before it
        // Set anew for each row because the command before it may have changed it: a stop leaves 0
        // and a record leaves 2. What the loop does not set carries over.
        target.state = row.state;
        target.linkedSlave = row.linkedSlave;
        target.Clear();
        // The direct reply is not checked, since not every row draws an ACK: 20 03 is answered
        // with a NAK, queues nothing, and its row shows no calls.
        Send(Frame(row.frame));
        Run();
        // Asked for after the task has run, so the ten status bytes show the state the command led
        // to and not the one it started from.
        const std::string status = SendHex({0x61, 0x20, 0x0A});
        const std::string got = Joined(target.Calls()) + " | " + status;
        EXPECT_EQ(got, row.calls);
    }
}

}  // namespace ninepintest
