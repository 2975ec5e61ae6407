// Command batches end to end: tools/netremote.py as the controller on the
// loopback, a started unit on real sockets. The batch thread's pauses run on
// the real clock here (a second and a half per batch), so the replies of one
// command arrive before the next command's progress report.
#include <algorithm>
#include <cstdio>
#include <thread>

#include "NetUnitFixture.h"
#include "netlink/NetworkLinkCommands.h"
#include "rtx/RTXClock.h"
#include "support/LogCapture.h"

using morva::test::LogCapture;
using morva::test::WaitUntil;
using netlinktest::Has;
using netlinktest::NetUnitTest;

namespace {

// The batch thread waits between steps, so these tests need time that really passes. A test that
// relied on the virtual clock would have to advance it while the Python client blocks in its own
// receive.
class NetBatchUnitTest : public NetUnitTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, so this class has the last word on which clock the
        // test runs with.
        NetUnitTest::SetUp();
        RTXClock::Virtual(false);
    }
};

// The lines of `lines` that hold "BATCH_PROGRESS", "SLAVE_ACK" or
// "SLAVE_RETURN_DATA" after the RUN_BATCH answer, shortened to what they say.
std::vector<std::string> AfterRun(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    // Lines up to and including the RUN_BATCH answer are dropped. Acknowledgements sent while the
    // batch was being collected therefore can't be mistaken for replies of the run.
    bool running = false;
    for (const std::string &line : lines) {
        if (Has(line, {"answers=RUN_BATCH"})) {
            running = true;
            continue;
        }
        if (!running)
            continue;
        // The search includes the leading space and the cut keeps it, so a report becomes
        // "progress runs=PLAY number=1 of=3". An acknowledgement keeps all that follows "acked=",
        // a data reply only the word after "answers=", and other lines such as "c none" stay
        // whole.
        const auto at = line.find(" runs=");
        if (at != std::string::npos)
            out.push_back("progress" + line.substr(at));
        else if (Has(line, {"SLAVE_ACK"}))
            out.push_back("ack " + line.substr(line.find("acked=") + 6));
        else if (Has(line, {"SLAVE_RETURN_DATA"}))
            out.push_back("data " + line.substr(line.find("answers=") + 8,
                                                line.find(' ', line.find("answers=")) - (line.find("answers=") + 8)));
        else
            out.push_back(line);
    }
    return out;
}

}  // namespace

TEST_F(NetBatchUnitTest, ThreeBatchedCommandsRunInOrderEachAfterItsProgressReport)
{
    StartUnit("127.0.0.34");
    LogCapture log;
    // Each recv yields one line, so the indexes below follow the recv calls, not the sends. REWIND
    // has no flags and no recv, which makes lines[3] the BATCH_COMPLETE answer. Five receives
    // after RUN_BATCH take three reports and two replies, and the last one must time out.
    const auto lines = Peer("client c 127.0.1.34\n"
                            "send c NEW_BATCH\nrecv c\n"
                            "send c PLAY flags=1\nrecv c\n"  // acked as collected
                            "send c STOP flags=2\nrecv c\n"  // acked as collected
                            "send c REWIND\n"                // no reply asked
                            "send c BATCH_COMPLETE\nrecv c\n"
                            "send c RUN_BATCH\nrecv c\n"
                            "recv c\nrecv c\nrecv c\nrecv c\nrecv c\n"
                            "recv c 1.5\n");
    // Fatal, because the next checks index lines[0] to lines[3]; the fifth line is the RUN_BATCH
    // answer.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_TRUE(Has(lines[0], {"answers=NEW_BATCH", "type=1", "code=0"})) << lines[0];
    EXPECT_TRUE(Has(lines[1], {"SLAVE_ACK", "acked=PLAY"})) << lines[1];
    EXPECT_TRUE(Has(lines[2], {"SLAVE_ACK", "acked=STOP"})) << lines[2];
    EXPECT_TRUE(Has(lines[3], {"answers=BATCH_COMPLETE", "code=0"})) << lines[3];
    // Comparing the whole list fixes order and number at once. STOP was acknowledged when
    // collected, yet its return data comes only here, after its own report, while REWIND adds a
    // report and no reply.
    EXPECT_EQ(AfterRun(lines), (std::vector<std::string>{
                                   "progress runs=PLAY number=1 of=3",
                                   "ack PLAY",
                                   "progress runs=STOP number=2 of=3",
                                   "data STOP",
                                   "progress runs=REWIND number=3 of=3",
                                   "c none",
                               }))
        << testing::PrintToString(lines);
    // The final report goes out before its command is done, so the end of the batch is polled for.
    EXPECT_TRUE(WaitUntil([&] { return !link->BatchRunning(); }));
    EXPECT_EQ(log.Count("Adding a command STOP"), 1);
}

TEST_F(NetBatchUnitTest, AbortWhileTheBatchRunsEndsItAndNoProgressFollows)
{
    StartUnit("127.0.0.35");
    // The STOPs carry no flags and stay silent, so what arrives after RUN_BATCH is either a report
    // or the abort's answer. The abort goes out only once the first report is in, which puts it in
    // the middle of the run.
    const auto lines = Peer("client c 127.0.1.35\n"
                            "send c NEW_BATCH\nrecv c\n"
                            "send c STOP\nsend c STOP\nsend c STOP\n"
                            "send c BATCH_COMPLETE\nrecv c\n"
                            "send c RUN_BATCH\nrecv c\n"
                            "recv c\n"  // the first report
                            "send c ABORT_BATCH\nrecv c\n"
                            "recv c 1.5\n");
    EXPECT_EQ(AfterRun(lines), (std::vector<std::string>{
                                   "progress runs=STOP number=1 of=3",
                                   "data ABORT_BATCH",
                                   "c none",
                               }))
        << testing::PrintToString(lines);
    ASSERT_FALSE(lines.empty());
    // The last line is the timed-out receive, so the abort's answer is the one before it. AfterRun
    // drops the reply code, which is why the full line is checked here.
    EXPECT_TRUE(Has(lines[lines.size() - 2], {"answers=ABORT_BATCH", "code=0"})) << lines[lines.size() - 2];
    EXPECT_FALSE(link->BatchRunning());
    // Aborting also empties the batch: none of the three collected commands remains.
    EXPECT_EQ(link->BatchCount(), 0);
}

// The client's own batch key: two commands, two reports, two replies.
TEST_F(NetBatchUnitTest, TheClientsBatchKeyPrintsEachReportWithItsReply)
{
    StartUnit("127.0.0.36");
    int status = 0;
    const std::string out = morva::test::Shell("/usr/bin/python3 " MORVA_SOURCE_DIR
                                               "/tools/netremote.py batch play stop --unit 127.0.0.36 --bind "
                                               "127.0.1.36 --timeout 5",
                                               &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(Has(out, {"runs=PLAY number=1 of=2"})) << out;
    EXPECT_TRUE(Has(out, {"runs=STOP number=2 of=2"})) << out;
    const auto play = out.find("runs=PLAY"), stop = out.find("runs=STOP");
    // Each reply is searched for from its own report onwards, so an earlier match can't count.
    const auto playReply = out.find("answers=PLAY", play), stopReply = out.find("answers=STOP", stop);
    // PLAY must have answered before STOP is reported. A missing PLAY reply fails too, since npos
    // is larger than any position.
    EXPECT_LT(playReply, stop) << out;
    EXPECT_NE(stopReply, std::string::npos) << out;
}

// The archiver's progress goes to the last controller the unit heard, with
// the unit's ID and tag.
TEST_F(NetBatchUnitTest, ArchiverProgressReachesTheLastController)
{
    StartUnit("127.0.0.37");
    std::vector<std::string> lines;
    // The client runs on its own thread because it has to be waiting in its second receive while
    // this thread sends the progress.
    std::thread peer([&] { lines = Peer("client c 127.0.1.37\nsend c STOP flags=1\nrecv c\nrecv c 5\n"); });
    // The progress has no address of its own; it goes to the last sender, so a controller must
    // have been heard first.
    const bool heard = WaitUntil([&] { return link->LastSender() != 0; });
    link->SendArchiverProgress(42);
    // Joined before the fatal check below: returning from the test with a joinable thread would
    // terminate the program. The join also makes `lines` complete and fit to read here.
    peer.join();
    ASSERT_TRUE(heard);
    char tag[8];
    std::snprintf(tag, sizeof tag, "%04x", unsigned(link->UniqueTag()));
    // Any line may match, as the progress and the acknowledgement of STOP can arrive in either
    // order.
    bool found = false;
    for (const std::string &line : lines)
        found = found || Has(line, {"ARCHIVER_PROGRESS", "dest=0", "slave=1", tag, "percent=42"});
    EXPECT_TRUE(found) << testing::PrintToString(lines);
}
