// Command batches through the link's own receive path (PreQueueEvent) and
// dispatch, over a running controller whose commands are stubs; the batch
// thread runs for real on the virtual clock, so its pauses are seen as the
// runtime's sleeps, never timed. The reports it sends are kept.
#include <set>
#include <thread>

#include "NetDispatchFixture.h"
#include "archiver/Archiver.h"
#include "platform/Thread.h"
#include "rtx/RTXClock.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

namespace netlinktest {
namespace {

using morva::test::LogCapture;
using morva::test::WaitUntil;

// A link that keeps the reports it sends on its own, beside its replies.
class BatchLink : public ReplyLink {
public:
    void QueueReport(NetworkLinkPacket *packet) override
    {
        packet->ComputeChecksum();
        std::lock_guard<std::mutex> hold(mutex);
        reports.emplace_back(packet);
        order.push_back("report");
    }
    std::vector<std::unique_ptr<NetworkLinkPacket>> reports;
};

enum class State { Idle, Building, Ready, Running };

const char *Name(State s)
{
    switch (s) {
    case State::Idle: return "Idle";
    case State::Building: return "Building";
    case State::Ready: return "Ready";
    default: return "Running";
    }
}

class BatchTest : public DispatchTest {
protected:
    void SetUp() override
    {
        DispatchTest::SetUp();
        Fresh();
    }
    void Fresh()
    {
        link.reset();
        link = std::make_unique<BatchLink>();
    }
    BatchLink &Link() { return static_cast<BatchLink &>(*link); }
    // One packet through the receive path, as the routing hands it on.
    int Take(unsigned long command, const Bytes &data = {}, unsigned char flags = 0)
    {
        return link->PreQueueEvent(Received(command, data, flags).release(), 0);
    }
    // The batch answers and replies so far: (command answered, type, code).
    struct Answer {
        unsigned long command, type, code;
    };
    std::vector<Answer> Answers()
    {
        std::lock_guard<std::mutex> hold(link->mutex);
        std::vector<Answer> out;
        for (const auto &r : link->replies)
            out.push_back({Word(*r, 1), Word(*r, 5), Word(*r, 13)});
        return out;
    }
    size_t Reports()
    {
        std::lock_guard<std::mutex> hold(link->mutex);
        return Link().reports.size();
    }
    // Waits until the batch thread sleeps its pause on the virtual clock.
    bool ThreadPausing()
    {
        // A pause the clock has passed may still be counted until the thread
        // wakes: only one still to end counts.
        return WaitUntil([] { return RTXClock::Sleepers() == 1 && RTXClock::EarliestWake() > RTXClock::Now(); });
    }
    // Brings the link to `state` with two commands (PLAY, STOP) collected.
    void Enter(State state)
    {
        if (state == State::Idle)
            return;
        ASSERT_EQ(Take(nlcmd::NEW_BATCH), 1);
        ASSERT_EQ(Take(nlcmd::PLAY), 1);
        ASSERT_EQ(Take(nlcmd::STOP), 1);
        if (state == State::Building)
            return;
        ASSERT_EQ(Take(nlcmd::BATCH_COMPLETE), 1);
        if (state == State::Ready)
            return;
        ASSERT_EQ(Take(nlcmd::RUN_BATCH), 1);
        ASSERT_TRUE(ThreadPausing());
    }
    State Now() const
    {
        if (link->BatchRunning())
            return State::Running;
        if (link->BatchBuilding())
            return State::Building;
        return link->BatchCount() > 0 ? State::Ready : State::Idle;
    }
};

// Every batch command in every state: its answer (type 1, 0 or 88, sent
// whatever the flags) and the state it leaves, with the commands collected.
TEST_F(BatchTest, EachBatchCommandInEachStateGivesItsAnswerAndNextState)
{
    struct Row {
        State from;
        unsigned long command;
        unsigned long answer;
        State to;
        int kept;
    } const rows[] = {
        {State::Idle, nlcmd::NEW_BATCH, 0, State::Building, 0},
        {State::Idle, nlcmd::BATCH_COMPLETE, 88, State::Idle, 0},
        {State::Idle, nlcmd::RUN_BATCH, 0, State::Idle, 0},
        {State::Idle, nlcmd::ABORT_BATCH, 88, State::Idle, 0},
        {State::Building, nlcmd::NEW_BATCH, 88, State::Building, 2},
        {State::Building, nlcmd::BATCH_COMPLETE, 0, State::Ready, 2},
        {State::Building, nlcmd::RUN_BATCH, 88, State::Building, 2},
        {State::Building, nlcmd::ABORT_BATCH, 88, State::Idle, 0},
        {State::Ready, nlcmd::NEW_BATCH, 88, State::Ready, 2},
        {State::Ready, nlcmd::BATCH_COMPLETE, 88, State::Ready, 2},
        {State::Ready, nlcmd::RUN_BATCH, 0, State::Running, 2},
        {State::Ready, nlcmd::ABORT_BATCH, 88, State::Idle, 0},
        {State::Running, nlcmd::NEW_BATCH, 88, State::Running, 2},
        {State::Running, nlcmd::BATCH_COMPLETE, 88, State::Running, 2},
        {State::Running, nlcmd::RUN_BATCH, 88, State::Running, 2},
        {State::Running, nlcmd::ABORT_BATCH, 0, State::Idle, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(Name(row.from)) + " " + NetworkLink::CommandName(row.command));
        Fresh();
        ASSERT_NO_FATAL_FAILURE(Enter(row.from));
        const size_t answersBefore = Answers().size();
        const size_t reportsBefore = Reports();
        const int threadBefore = batch_thread.load();
        // No flags: the batch answer goes out all the same.
        EXPECT_EQ(Take(row.command), 1);
        const auto answers = Answers();
        ASSERT_EQ(answers.size(), answersBefore + 1);
        EXPECT_EQ(answers.back().command, row.command);
        EXPECT_EQ(answers.back().type, 1u);
        EXPECT_EQ(answers.back().code, row.answer);
        if (row.to == State::Running) {
            ASSERT_TRUE(ThreadPausing());
        }
        EXPECT_EQ(Now(), row.to) << Name(Now());
        EXPECT_EQ(link->BatchCount(), row.kept);
        if (row.from == State::Idle && row.command == nlcmd::RUN_BATCH) {
            // An empty batch: nothing started, nothing else sent.
            EXPECT_EQ(batch_thread.load(), threadBefore);
            EXPECT_EQ(Reports(), reportsBefore);
            EXPECT_TRUE(link->acks.empty());
        }
    }
    Fresh();
    // A batch completed empty is Idle again, and a run of it starts nothing.
    Take(nlcmd::NEW_BATCH);
    Take(nlcmd::BATCH_COMPLETE);
    EXPECT_EQ(Now(), State::Idle);
}

// Three commands run one after the other: BATCH_PROGRESS 1, 2, 3 of 3 each
// before its command reaches the queue, a pause of 500000 µs after each, the
// ack bit answered when collected and again when the command runs.
TEST_F(BatchTest, ABatchFeedsItsCommandsWithProgressAndHalfSecondPauses)
{
    LogCapture log;
    ASSERT_EQ(Take(nlcmd::NEW_BATCH), 1);
    ASSERT_EQ(Take(nlcmd::PLAY, {}, NetworkLinkPacket::kWantsAck), 1);
    ASSERT_EQ(Take(nlcmd::STOP), 1);
    ASSERT_EQ(Take(nlcmd::REWIND, {}, NetworkLinkPacket::kWantsReturnData), 1);
    EXPECT_EQ(link->acks, (std::vector<unsigned>{nlcmd::PLAY, nlcmd::REWIND})) << "acked when collected";
    EXPECT_EQ(link->CommandQueue()->MessageCount(), 0) << "nothing queued while building";
    EXPECT_EQ(log.Count("Adding a command PLAY"), 1);
    ASSERT_EQ(Take(nlcmd::BATCH_COMPLETE), 1);
    ASSERT_EQ(Take(nlcmd::RUN_BATCH), 1);
    const unsigned long commands[] = {nlcmd::PLAY, nlcmd::STOP, nlcmd::REWIND};
    for (int number = 1; number <= 3; ++number) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(ThreadPausing());
        EXPECT_EQ(RTXClock::EarliestWake() - RTXClock::Now(), NetworkLink::kBatchPauseUs);
        ASSERT_EQ(Reports(), size_t(number));
        const NetworkLinkPacket &report = *Link().reports.back();
        EXPECT_EQ(report.Command(), unsigned(nlcmd::BATCH_PROGRESS));
        EXPECT_EQ(report.DestID(), 0);
        EXPECT_EQ(report.UniqueTag(), 0);
        EXPECT_EQ(report.Data8(NetworkLinkPacket::kHeaderSize), link->UnitID());
        EXPECT_EQ(report.Data32(NetworkLinkPacket::kHeaderSize + 3), commands[number - 1]);
        EXPECT_EQ(report.Data32(NetworkLinkPacket::kHeaderSize + 7), unsigned(number));
        EXPECT_EQ(report.Data32(NetworkLinkPacket::kHeaderSize + 11), 3u);
        // The command is queued before the pause, and runs as received.
        ASSERT_EQ(link->CommandQueue()->MessageCount(), 1);
        ASSERT_EQ(link->RunOne(-1), 0);
        RTXClock::Advance(NetworkLink::kBatchPauseUs);
    }
    EXPECT_TRUE(WaitUntil([&] { return !link->BatchRunning(); }));
    EXPECT_EQ(link->BatchCount(), 0);
    EXPECT_EQ(ObservedNames(), (std::vector<std::string>{"Play", "Stop", "Rewind"}));
    // PLAY acked again when it ran; REWIND's return data came when it ran.
    EXPECT_EQ(link->acks, (std::vector<unsigned>{nlcmd::PLAY, nlcmd::REWIND, nlcmd::PLAY}));
    EXPECT_EQ(Answers().back().command, unsigned(nlcmd::REWIND));
    EXPECT_EQ(log.Count("Command sent -> STOP cur 2 num 3"), 1);
}

// ABORT_BATCH during the pause: answered 0 once the thread has ended, and
// nothing of the batch follows.
TEST_F(BatchTest, AbortWhileRunningStopsTheThreadBeforeItsAnswer)
{
    ASSERT_NO_FATAL_FAILURE(Enter(State::Running));
    const int thread = batch_thread.load();
    ASSERT_GT(thread, 0);
    ASSERT_EQ(Take(nlcmd::ABORT_BATCH), 1);
    EXPECT_FALSE(platform::Exists(thread));
    EXPECT_EQ(Answers().back().code, 0u);
    EXPECT_EQ(link->BatchCount(), 0);
    const size_t reports = Reports();
    const int queued = link->CommandQueue()->MessageCount();
    RTXClock::Advance(10 * NetworkLink::kBatchPauseUs);
    EXPECT_EQ(Reports(), reports);
    EXPECT_EQ(link->CommandQueue()->MessageCount(), queued);
    // The link is Idle: a new batch may be built.
    ASSERT_EQ(Take(nlcmd::NEW_BATCH), 1);
    EXPECT_EQ(Answers().back().code, 0u);
}

// A batch is bounded: the 513th command is refused with 88 and dropped,
// the 512 collected stay.
TEST_F(BatchTest, ABatchHoldsAtMost512Commands)
{
    ASSERT_EQ(Take(nlcmd::NEW_BATCH), 1);
    for (int i = 0; i < NetworkLink::kBatchLimit; ++i)
        ASSERT_EQ(Take(nlcmd::STOP), 1);
    const size_t answers = Answers().size();
    ASSERT_EQ(Take(nlcmd::PLAY, {}, NetworkLinkPacket::kWantsAck), 1);
    ASSERT_EQ(Answers().size(), answers + 1);
    EXPECT_EQ(Answers().back().command, unsigned(nlcmd::PLAY));
    EXPECT_EQ(Answers().back().type, 1u);
    EXPECT_EQ(Answers().back().code, 88u);
    EXPECT_TRUE(link->acks.empty()) << "a refused command is not acked as collected";
    EXPECT_EQ(link->BatchCount(), NetworkLink::kBatchLimit);
    EXPECT_TRUE(link->BatchBuilding());
}

// Outside a batch every other command goes to the queue at once.
TEST_F(BatchTest, OutsideABatchCommandsAreQueuedAtOnce)
{
    ASSERT_EQ(Take(nlcmd::PLAY), 1);
    EXPECT_EQ(link->CommandQueue()->MessageCount(), 1);
    EXPECT_TRUE(Answers().empty());
}

// The reports the unit sends on its own: ARCHIVER_PROGRESS with the unit's
// ID, the link's tag and the percentage.
TEST_F(BatchTest, ArchiverProgressCarriesTheUnitTagAndPercent)
{
    LogCapture log;
    link->SendArchiverProgress(42);
    link->SendClipProgress(100);
    ASSERT_EQ(Reports(), 2u);
    const NetworkLinkPacket &archiver = *Link().reports[0];
    EXPECT_EQ(archiver.Command(), unsigned(nlcmd::ARCHIVER_PROGRESS));
    EXPECT_EQ(archiver.Data8(NetworkLinkPacket::kHeaderSize), link->UnitID());
    EXPECT_EQ(archiver.Data8(NetworkLinkPacket::kHeaderSize + 1) |
                  (archiver.Data8(NetworkLinkPacket::kHeaderSize + 2) << 8),
              link->UniqueTag());
    EXPECT_EQ(archiver.Data32(NetworkLinkPacket::kHeaderSize + 3), 42u);
    EXPECT_EQ(DataBytes(archiver), 7);
    EXPECT_EQ(Link().reports[1]->Command(), unsigned(nlcmd::CLIP_PROGRESS));
    EXPECT_EQ(log.Count("Percent completed -> 42"), 1);
}

// The controller's idle save is held back only while the network switch is
// on and the archiver works for the remote.
TEST_F(BatchTest, CanSaveStateIsFalseOnlyWithTheSwitchOnAndARemoteImport)
{
    Archiver archiver;
    ASSERT_EQ(theArchiver, &archiver);
    struct Row {
        int networkOn, remote, canSave;
    } const rows[] = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    for (const Row &row : rows) {
        ASSERT_EQ(controller->NetworkLinkFlag(row.networkOn, 0), err::NoError);
        archiver.WasStartedByDQT(row.remote);
        EXPECT_EQ(link->CanSaveState(), row.canSave) << row.networkOn << row.remote;
    }
    archiver.WasStartedByDQT(0);
}

}  // namespace
}  // namespace netlinktest
