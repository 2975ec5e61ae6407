// The slave's link dispatcher: every command built by the link codec goes
// through the link task's queue into ProcessPacket, against a recording
// target whose undo levels and track names come from a real song. Each
// row checks the calls made, their arguments and the status the next
// status reply would carry (3 done, 4 failed, 5 the wait).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../remote/LinkFixture.h"
#include "../remote/LinkTargetDouble.h"
#include "model/Song.h"
#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "rtx/RTXClock.h"
#include "support/LogCapture.h"

namespace {

using linkcodec::Message;
using linktest::LinkTargetDouble;

// The double with the song's undo levels and track names.
class SongTarget : public LinkTargetDouble {
public:
    // Keeps a reference and no copy, so the song must outlive this target; the fixture's TearDown
    // destroys them in that order.
    explicit SongTarget(Song &song) : song(song) {}
    int UndoDimension() override { return song.UndoDimension(); }
    int UndoLevel() override { return song.UndoLevel(); }
    int UndoOperation(int level) override { return song.UndoOperation(level); }
    // Stores the name in the real song before the double records the call, so the getter below,
    // which asks the song, returns what a link command has just written.
    int TrackName(int track, const std::string &n) override
    {
        song.TrackName(track, n.c_str());
        return LinkTargetDouble::TrackName(track, n);
    }
    std::string TrackName(int track) override { return song.TrackName(track); }
    Song &song;
};

// Values fill the message's slots by position, and slots not given keep the defaults of Message.
// The loop has no bound of its own, so a caller must not pass more values than the message has
// slots.
Message Msg(int command, std::vector<int64_t> values = {}, std::string text = {})
{
    Message m;
    m.command = uint8_t(command);
    for (size_t i = 0; i < values.size(); ++i)
        m.value[i] = values[i];
    m.text = std::move(text);
    return m;
}

// Builds command 26, which carries the parameter number in slot 0, its value in slot 1 and further
// words from slot 2 on. Param(18, 5, {-1}) therefore sends 18, 5, -1.
Message Param(int parameter, int64_t value, std::vector<int64_t> extra = {}, std::string text = {})
{
    Message m = Msg(26, {parameter, value}, std::move(text));
    for (size_t i = 0; i < extra.size(); ++i)
        m.value[2 + i] = extra[i];
    return m;
}

// Joins the link under test to a target backed by a real song, so a test can send a command and
// look at the recorded calls, the song and the link's status. The unit is slave 2, which is why
// messages meant for it carry a 2 in their unit slot.
class LinkDispatchTest : public linktest::LinkTest {
protected:
    // The order matters: the base fixture comes first, the song must exist before the target that
    // refers to it, and the target is installed before the unit becomes a slave.
    void SetUp() override
    {
        linktest::LinkTest::SetUp();
        song = std::make_unique<Song>(SampleNumber(0), 0, "Linked");
        target = std::make_unique<SongTarget>(*song);
        RovazUriz::InstallTarget(target.get());
        Slave(2);
    }
    // Uninstalls the target before destroying it, so the link is never left with a pointer to a
    // dead object, and drops the song last because the target refers to it.
    void TearDown() override
    {
        RovazUriz::InstallTarget(nullptr);
        target.reset();
        song.reset();
        linktest::LinkTest::TearDown();
    }
    // Queues the frame to the link task as the receiver does and runs it:
    // the command status it leaves.
    int Run(const Message &m)
    {
        auto *p = new RovazUrizPacket(m.dest, m.command);
        // A failed encode is reported with its command number but does not stop the run; the frame
        // still goes to the link task.
        EXPECT_EQ(linkcodec::Encode(m, *p), err::NoError) << int(m.command);
        return RunFrame(p);
    }
    // Runs one ready frame and returns the status it leaves. Hand-built frames enter here
    // directly, past the codec. The packet is handed to the queue and not deleted by the test.
    int RunFrame(RovazUrizPacket *p)
    {
        // Clearing the calls and setting the status to idle ties what is checked afterwards to
        // this frame alone. Other fields of the target, such as claims or result, carry over from
        // run to run and must be reset by the test.
        target->calls.clear();
        link->Status(RovazUriz::kStatusIdle);
        EXPECT_EQ(link->QueueEvent(p, 0), 1);
        // Exactly one event must be waiting: the one queued on the line above. RunOne handles it
        // on the test's thread, so the status is final when it is read.
        EXPECT_EQ(link->RunOne(0), 1);
        return link->Status();
    }
    std::unique_ptr<Song> song;
    std::unique_ptr<SongTarget> target;
};

struct Row {
    const char *what;
    Message m;
    std::vector<std::string> calls;  // in order; the target's other calls may lie between
    int status;
};

// Checks that the wanted calls occur in the given order, with other calls allowed between them.
// One pass moves on by one wanted call at each match: for the calls A, X, B and the wanted A, B
// the index ends at 2, the size of the list, and the check passes. An empty list always passes, so
// such a row is judged by its status alone.
void ExpectCalls(const std::vector<std::string> &got, const std::vector<std::string> &want, const char *what)
{
    size_t at = 0;
    for (const std::string &line : got)
        if (at < want.size() && line == want[at])
            ++at;
    // The failure text lists the whole recording, because the count alone would not show which
    // call was absent or out of order.
    std::string all;
    for (const std::string &line : got)
        all += "[" + line + "] ";
    EXPECT_EQ(at, want.size()) << what << ": got " << all;
}

TEST_F(LinkDispatchTest, EachCommandCallsItsOperationWithItsArguments)
{
    // Marks project 9 as in use, which the delete row needs: deleting an unused project makes no
    // DeleteProject call, as the next test shows with project 8.
    target->defined = {9};
    // The expected texts show the conversions on the way. Slip and move values are multiplied by
    // 16, so -1 becomes -16 and 10 becomes 160; 0x1234 is printed as 4660; a mask prints as two
    // hexadecimal halves. In the arm command a third value of 0xFF sets the mark in and 0xFE the
    // mark out, in both cases before the track is armed.
    const Row rows[] = {
        {"stop", Msg(11, {5000}), {"StopAt 5000"}, 3},
        {"play, abort record", Msg(12, {1, 0x1234, 1}), {"AbortRecordFlag 1", "Play 1 4660"}, 3},
        {"record", Msg(13, {77, 1}), {"Record 77"}, 3},
        {"wind", Msg(14, {800, 0}), {"Wind 0", "CurSample 800"}, 3},
        {"pause", Msg(15, {900, 1}), {"PauseRI8 900 1"}, 3},
        {"start", Msg(16, {1, 55}), {"StartRI8 1 55"}, 3},
        {"cue ri8", Msg(17, {700}), {"CueRI8 700"}, 3},
        {"cue", Msg(18, {600}), {"GotoSample 600"}, 3},
        {"scrub state", Msg(19, {1}), {"Scrub 1"}, 3},
        {"scrub speed",
         Msg(20, {-3, 9}),
         {"Priority up", "ShuttleToSeekSpeed -3 9", "UpdateTransport", "Priority down"},
         3},
        {"sync jog", Msg(29, {5, 10, 2}), {"Priority up", "SyncJog 2 5 10", "UpdateTransport"}, 3},
        {"abort sync jog", Msg(31), {"AbortSyncJog"}, 3},
        {"slip in sixteenths", Msg(30, {-1, 3}), {"SlipDelta -16 3"}, 3},
        {"move audio in sixteenths", Msg(54, {10}), {"MoveAudio 160"}, 3},
        {"pll lock", Msg(32, {1}), {"ShowPllLock 1"}, 3},
        {"alignment data", Msg(34, {4800, 12}), {"Priority up", "AlignmentData 4800 12"}, 3},
        {"arm with mark in", Msg(21, {4, 100, 0xFF}), {"MarkIn 100", "TrackArm 4"}, 3},
        {"arm with mark out", Msg(21, {4, 200, 0xFE}), {"MarkOut 200", "TrackArm 4"}, 3},
        {"multi arm", Msg(22, {0x5, 3}), {"MultiTrackArm 000005:000000 3"}, 3},
        {"solo", Msg(23, {0x30, 1}), {"SetSoloMask 000030:000000 1"}, 3},
        {"zoom solo", Msg(47, {0x30, 0}), {"SetZoomSoloMask 000030:000000 0"}, 3},
        {"edit mask", Msg(48, {0x81}), {"SetEditMask 000081:000000"}, 3},
        {"mute", Msg(24, {1}), {"MuteAudio 1"}, 3},
        {"digital in", Msg(55, {0x3, 1, 0xFF, 0xFF, 0xFF, 0xFF}), {"DigitalInTracks 1 000003:000000"}, 3},
        {"digital routing", Msg(37, {1}), {"DigitalRouting 1"}, 3},
        {"edit lights", Msg(58, {1}), {"SlaveTrackNameMode 1"}, 3},
        {"edit light of this unit", Msg(59, {2, 5}), {"SlaveTrackNameButtonLight 5"}, 3},
        {"reset peaks", Msg(65, {0}), {"ResetPeaks"}, 3},
        {"screen saver", Msg(61, {1}), {"ScreenSaverLock 1"}, 3},
        {"reset undo", Msg(45, {3}), {"ResetUndo 3"}, 3},
        {"save state", Msg(27), {"SaveState"}, 3},
        {"clear locates", Msg(28), {"ClearLocates"}, 3},
        {"mount", Msg(35, {0, 0, 0}), {"Mount"}, 3},
        {"shut down", Msg(35, {1, 1, 0}), {"Shutdown 0 1"}, 3},
        {"debug status", Msg(36), {"ShowDebugStatus"}, 3},
        {"synken blinken", Msg(38, {42}), {"SynkenBlinken 42"}, 3},
        {"nothing", Msg(5), {"Nothing"}, 3},
        {"wait for slaves", Msg(6), {}, 5},
        {"next project", Msg(49, {5}), {"NextFreeProject 5"}, 3},
        {"name project", Msg(50, {5}, "Session"), {"NameProject 5 'Session'"}, 3},
        {"copy project", Msg(51, {3, 4, 1}), {"CopyProject 3 4 1"}, 3},
        {"delete defined project", Msg(52, {9}), {"DeleteProject 9"}, 3},
        {"swap projects", Msg(53, {3, 300}), {"SwapProjects 3 300"}, 3},
        {"name track of this unit", Msg(56, {2, 3}, "Kick"), {"TrackName 3 'Kick'"}, 3},
        {"notes of this unit", Msg(64, {2, 3}, "Room mic"), {"TrackNotes 3 'Room mic'"}, 3},
        {"can flatten", Msg(62, {5, 1, 0}), {"CanFlattenProject 5 1 0", "FlattenFilesRequiredSpace 5"}, 3},
        {"flatten", Msg(63, {5, 1, 0, 2}), {"FlattenProjectFiles 5 1 0 2"}, 3},
    };
    for (const Row &row : rows) {
        const int status = Run(row.m);
        EXPECT_EQ(status, row.status) << row.what;
        ExpectCalls(target->calls, row.calls, row.what);
    }
    // This number is kept on the link and is not an argument of a target call, so the rows cannot
    // check it and it is read after the table.
    EXPECT_EQ(link->NextLinkedProject(), 7);
}

TEST_F(LinkDispatchTest, FailuresAndRefusalsReportStatusFour)
{
    morva::test::LogCapture log;
    // A non-zero result from the target's operation is what turns the status into 4. It is set
    // back to 0 below, or the later commands would fail for the same reason.
    target->result = 33;
    EXPECT_EQ(Run(Msg(11, {5000})), 4) << "a failed stop";
    target->result = 0;
    // Another unit's name, an unused project: nothing happens, done.
    EXPECT_EQ(Run(Msg(56, {3, 3}, "Snare")), 3);
    // The name was addressed to unit 3 and this is unit 2. The command counts as done, since a
    // slave that is not meant has not failed.
    EXPECT_TRUE(target->calls.empty());
    EXPECT_EQ(Run(Msg(52, {8})), 3);
    EXPECT_FALSE(target->Called("DeleteProject"));
    EXPECT_TRUE(morva::test::Logged(log, "Cannot delete unused project 8"));
    // Project numbers beyond the directory never index it.
    for (const Message &m :
         {Msg(52, {1000}), Msg(51, {1000, 4, 0}), Msg(53, {3, 1000}), Msg(50, {1000}, "X"), Msg(49, {1000})}) {
        // The number 1000 stands in whichever slot holds a project number, including the second
        // one of the swap, so each slot is checked by itself. The refusal must come before any of
        // the project operations is called.
        EXPECT_EQ(Run(m), 4) << int(m.command);
        EXPECT_FALSE(target->Called("DeleteProject") || target->Called("CopyProject") ||
                     target->Called("SwapProjects") || target->Called("NameProject") ||
                     target->Called("NextFreeProject"))
            << int(m.command);
    }
    // A command without a handler, and a frame too short for its fields.
    EXPECT_EQ(Run(Msg(46)), 4);
    EXPECT_TRUE(morva::test::Logged(log, "MLNK: Received an Unknown Command"));
    // The frame has command 21 but no data bytes. Its checksum is computed all the same, so the
    // refusal comes from the fields it lacks.
    auto *shortArm = new RovazUrizPacket(0, 21);
    shortArm->ComputeChecksum();
    EXPECT_EQ(RunFrame(shortArm), 4);
    EXPECT_TRUE(target->calls.empty());
    EXPECT_TRUE(morva::test::Logged(log, "malformed"));
    // Without a target nothing runs.
    RovazUriz::InstallTarget(nullptr);
    // The same save command ends with 3 in the table above, so the 4 here comes from the absent
    // target alone.
    EXPECT_EQ(Run(Msg(27)), 4);
    RovazUriz::InstallTarget(target.get());
}

TEST_F(LinkDispatchTest, ScanWithFourDataBytesIsAnUnknownFormat)
{
    morva::test::LogCapture log;
    // Built byte by byte, because the test needs a data length of exactly four. The unknown format
    // is logged and still answered with status 3, and the flag to configure the slaves ends up
    // set.
    RovazUrizPacket *p = new RovazUrizPacket(0, 0);
    for (uint8_t b : {1, 0x81, 0x00, 0x00})
        p->SetData8(b);
    p->ComputeChecksum();
    EXPECT_EQ(RunFrame(p), 3);
    EXPECT_TRUE(morva::test::Logged(log, "Unknown SCAN_ALL_SLAVES format"));
    EXPECT_TRUE(morva::test::Logged(log, "Incompatible software version: slave=0080H master=FFFFH") ||
                morva::test::Logged(log, "Incompatible software version: slave=0080H master=ffffH"));
    EXPECT_EQ(link->ConfigureSlavesFlag(), 1);
}

TEST_F(LinkDispatchTest, EditRunsOnThisUnitsTracksOnly)
{
    morva::test::LogCapture log;
    // Slot 0 is the edit operation, slots 1 and 2 are the two track masks and slot 3 is the unit
    // addressed. The later steps change single slots of this same message, so each step builds on
    // the ones before it.
    Message m = Msg(25, {6, 0x000003, 0x000003, 5, 48000, 96000, 48000, 0});
    EXPECT_EQ(Run(m), 3);
    // An edit for another unit still reaches the target, with its operation and sample range
    // intact but both masks empty.
    EXPECT_EQ(target->Last(), "Edit 6 000000:000000 000000:000000 48000 96000 points 0") << "unit 5 edits, not 2";
    EXPECT_TRUE(morva::test::Logged(log, "MLNK: Slave 2 is NOT editing tracks"));
    m.value[3] = 2;
    // With one track installed, the requested mask 0x3 is cut to 0x3 & 0x1 = 0x1, in both masks.
    target->installed = PhysicalChannelMask(0x000001, 0);
    EXPECT_EQ(Run(m), 3);
    EXPECT_EQ(target->Last(), "Edit 6 000001:000000 000001:000000 48000 96000 points 0") << "cut to installed tracks";
    // The unit value 0xFF includes this unit too: the masks come out as they did when unit 2 was
    // named.
    m.value[3] = 0xFF;
    m.value[0] = 4;
    // Point i lies at 48000 + 1000 * i with type i & 1, so the last of the eleven, i = 10, is at
    // 58000, and i = 9 has type 1. Checking points near the end shows that the list arrives whole.
    for (int i = 0; i < 11; ++i)
        m.paste.push_back({48000 + 1000 * i, uint8_t(i & 1)});
    EXPECT_EQ(Run(m), 3);
    EXPECT_EQ(target->Last(), "Edit 4 000001:000000 000001:000000 48000 96000 points 11");
    EXPECT_EQ(target->lastEdit.points[10].Sample(), 58000);
    EXPECT_EQ(target->lastEdit.pointTypes[9], 1);
    // An operation number of 10 is logged and makes no Edit call, yet the command is still
    // reported as done with 3.
    m.value[0] = 10;
    EXPECT_EQ(Run(m), 3);
    EXPECT_FALSE(target->Called("Edit"));
    EXPECT_TRUE(morva::test::Logged(log, "MLNK: Invalid Edit = 10"));
}

// A stop frame that reaches the slave after its sample has passed: the
// slave goes back to the stop sample, where the master rests. One in time
// stops there by itself.
TEST_F(LinkDispatchTest, ALateStopGoesBackToTheStopSample)
{
    // The slave stands at 7000, past the stop at 5000, so a locate must follow the stop. At 4000,
    // below, the stop sample is still ahead and a locate would be wrong.
    target->current = SampleNumber(7000);
    EXPECT_EQ(Run(Msg(11, {5000})), 3);
    ExpectCalls(target->calls, {"StopAt 5000", "GotoSample 5000"}, "late");
    target->current = SampleNumber(4000);
    EXPECT_EQ(Run(Msg(11, {5000})), 3);
    EXPECT_FALSE(target->Called("GotoSample")) << "in time";
}

// On a card that pauses on a 64-sample grid the master rests on the stop
// sample cut down to the grid, not on the stop sample: a late slave goes
// back to that same place. A slave whose card passed the grid sample but
// not the stop sample is late too.
TEST_F(LinkDispatchTest, ALateStopRestsWhereTheCardsPauseGridPutsTheMaster)
{
    // The stop at 5005 is cut to 78 * 64 = 4992, and that is the limit the position is compared
    // with. At 5003 the slave has not reached 5005 but is past 4992, so it is late; at exactly
    // 4992 it is in time.
    target->pauseGrid = 64;
    struct Row {
        long long current;
        const char *then;
    } rows[] = {{7000, "GotoSample 4992"}, {5003, "GotoSample 4992"}, {4992, nullptr}, {4000, nullptr}};
    for (const Row &row : rows) {
        target->calls.clear();
        target->current = SampleNumber(row.current);
        EXPECT_EQ(Run(Msg(11, {5005})), 3) << row.current;
        if (row.then)
            ExpectCalls(target->calls, {"StopAt 5005", row.then}, std::to_string(row.current).c_str());
        else
            EXPECT_FALSE(target->Called("GotoSample")) << row.current << " is in time";
    }
}

// On a loaded host the receiver thread can be descheduled right after it
// queues a command, while the link task runs it and sets its completion.
// The hook runs the link task there. The completion must still be what the
// next poll reply carries, not "queued" set after it: a WAIT_FOR_SLAVES
// whose completion is lost makes the master wait to its limit.
TEST_F(LinkDispatchTest, ACompletionSetWhileTheReceiverIsDescheduledIsKept)
{
    // Starts from idle, so the final check cannot be met by a status left over from earlier.
    link->Status(RovazUriz::kStatusIdle);
    int ran = 0;
    // The hook runs inside Feed, just after the command is queued, and handles it on the spot. The
    // completion is thus set before the receiving code goes on, the order that could lose it.
    link->AfterCommandQueued([&] { ran += link->RunOne(0); });
    Feed(linktest::RawFrame(0, 6, {}));
    // Removes the hook, which holds a reference to the local variable ran and must not be called
    // once the test has returned.
    link->AfterCommandQueued({});
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(link->Status(), RovazUriz::kStatusWaited);
}

// Command 44 carries 0 for undo or 1 for redo, then the operation the master is undoing or
// redoing. The slave acts only if its own history has that operation at the same place, so that
// the two histories do not drift apart.
TEST_F(LinkDispatchTest, UndoRunsOnlyWhenTheOperationsMatch)
{
    morva::test::LogCapture log;
    song->UndoDimension(0);
    EXPECT_EQ(Run(Msg(44, {0, 6})), 3) << "no undo levels: nothing to do";
    EXPECT_TRUE(target->calls.empty());
    song->UndoDimension(10);
    // With the current level at 3, undo compares the operation stored at level 3, which is 6, and
    // redo the one at level 4, which is 2.
    song->UndoLevel(3);
    song->UndoOperation(3, 6);
    song->UndoOperation(4, 2);
    EXPECT_EQ(Run(Msg(44, {0, 5})), 4);
    EXPECT_FALSE(target->Called("UndoEdit"));
    EXPECT_TRUE(morva::test::Logged(log, "Can't undo 6: Doesn't match master operation 5"));
    EXPECT_EQ(Run(Msg(44, {0, 6})), 3);
    EXPECT_EQ(target->Last(), "UndoEdit");
    // The double records UndoEdit without moving the song's level, so redo still looks at level 4
    // and finds 2, although an undo has just been run.
    EXPECT_EQ(Run(Msg(44, {1, 6})), 4);
    EXPECT_TRUE(morva::test::Logged(log, "Can't redo 2: Doesn't match master operation 6"));
    EXPECT_EQ(Run(Msg(44, {1, 2})), 3);
    EXPECT_EQ(target->Last(), "RedoEdit");
}

TEST_F(LinkDispatchTest, AlignmentCheckGivesUpAfter72Tries)
{
    morva::test::LogCapture log;
    // With -1 the claim is never granted, so the count shows the limit on tries. The check must
    // not run without the trigger.
    target->claimAfter = -1;
    EXPECT_EQ(Run(Msg(33)), 4);
    EXPECT_EQ(target->claims, 72);
    EXPECT_FALSE(target->Called("AlignmentCheck"));
    EXPECT_TRUE(morva::test::Logged(log, "Failed to claim trigger for slave alignment check"));
    // The claim count is not cleared between runs, so it is reset by hand. With claimAfter at 3
    // the first three claims are refused and the fourth succeeds, giving 4.
    target->claims = 0;
    target->claimAfter = 3;
    EXPECT_EQ(Run(Msg(33)), 3);
    EXPECT_EQ(target->claims, 4);
    EXPECT_EQ(target->Last(), "AlignmentCheck");
}

TEST_F(LinkDispatchTest, TrackNameRequestFillsTheReplyBuffer)
{
    song->TrackName(4, "Bass DI");
    EXPECT_EQ(Run(Msg(57, {2, 4})), 3);
    EXPECT_EQ(link->SlaveTrackNameRequest(), 4);
    EXPECT_EQ(link->SlaveTrackName(), "Bass DI");
    // Sets the request back to -1, so that a command for unit 3 which wrongly stored its track
    // would show; otherwise the 4 from the first request would still be there.
    link->SlaveTrackNameRequest(-1);
    EXPECT_EQ(Run(Msg(57, {3, 4})), 3) << "another unit's request";
    EXPECT_EQ(link->SlaveTrackNameRequest(), -1);
    EXPECT_EQ(Run(Msg(56, {2, 6}, "Overheads")), 3);
    // Read from the song and not from the recorded calls: this follows the name all the way
    // through SongTarget into the model.
    EXPECT_STREQ(song->TrackName(6), "Overheads");
}

// One row for each parameter 0 to 59: the call it makes, or none. Every
// parameter marks the unit dirty (7) afterwards.
TEST_F(LinkDispatchTest, EverySetParameterReachesItsSetter)
{
    struct P {
        Message m;
        std::string call;  // empty: no call beyond the dirty mark
    };
    std::vector<P> rows;
    // Gives each number the plain case first: value 7, with the third word, which is not sent,
    // arriving as 0. The rows replaced below are those with a setter of their own or with a value
    // that tests more.
    for (int n = 0; n < 60; ++n)
        rows.push_back({Param(n, 7), "SetParameter " + std::to_string(n) + " 7 0"});
    rows[0] = {Param(0, 96000), "SetSampleRate 96000"};
    rows[18] = {Param(18, 5, {-1}), "SetParameter 18 5 -1"};
    rows[19] = {Param(19, 5, {1}), "SetParameter 19 5 1"};
    // The value is 2^32 + 16 and must arrive as 4294967312; if it were cut to 32 bits on the way,
    // it would arrive as 16.
    rows[21] = {Param(21, 0x1'0000'0010), "SetParameter 21 4294967312 0"};
    // The ten characters of the name arrive as nine, so "Chorus one" loses its last letter.
    rows[22] = {Param(22, 480000, {4, 2}, "Chorus one"), "MarkPoint 480000 4 2 'Chorus on' 0"};
    rows[26] = {Param(26, 1200, {-1}), "SetParameter 26 1200 -1"};
    rows[28] = {Param(28, 0, {3}), "ScreenView 0 3"};
    rows[29] = {Param(29, 20), "ReloadUndo 20"};
    // The time is packed one byte to a field, seconds lowest: 0x0D, 0x2D and 0x1E are 13, 45 and
    // 30.
    rows[48] = {Param(48, 0x00'0D'2D'1E), "SetCurrentTime 13:45:30"};
    // The date parameters, this one and the next, have no expected call here; the month and year
    // are checked through lastTime after the loop.
    rows[49] = {Param(49, 0x0100'0F'02), ""};
    rows[50] = {Param(50, 0x007E'0B), ""};
    rows[52] = {Param(52, 1), "SetAudioFormat 1"};
    rows[55] = {Param(55, 24, {48}), "FirstTrack 24 48"};
    for (int n = 0; n < 60; ++n) {
        const P &row = rows[size_t(n)];
        EXPECT_EQ(Run(row.m), 3) << "parameter " << n;
        if (!row.call.empty()) {
            EXPECT_TRUE(target->Called(row.call)) << "parameter " << n << ": " << target->calls.front();
        }
        // The dirty mark must be the last call, after the setter, and it is expected even in the
        // rows that name no other call.
        EXPECT_EQ(target->Last(), "DirtyState 7") << "parameter " << n;
    }
    EXPECT_EQ(link->FirstTrack(), 24);
    // The month counts from 0 and the year from 1900, as in struct tm. Parameter 50 sent 0x0B = 11
    // for December and 0x7E = 126 for 2026.
    EXPECT_EQ(target->lastTime.tm_mon, 11);
    EXPECT_EQ(target->lastTime.tm_year, 126);
}

TEST_F(LinkDispatchTest, SetParameterGuards)
{
    morva::test::LogCapture log;
    song->UndoDimension(3);
    // One case: setup changes the target's defaults, then the message is sent, and call, line and
    // status say what must follow. A null line means that no log text is checked.
    struct G {
        const char *what;
        std::function<void(LinkTargetDouble &)> setup;
        Message m;
        std::string call;  // expected; empty: the setter must not run
        const char *line;
        int status;
    };
    // Two kinds of refusal differ in status: a rate or format change that the state forbids is
    // logged and ends with 3, while a time or date field out of range ends with 4. The bad fields
    // are one past their limits or more: 0x4B is 75 seconds, 0x18 hour 24, 0x20 day 32, and 0x0C
    // is month 12 where 11 is the highest. Undo levels are reduced instead of refused, 200 to 99,
    // or 50 to 10 with 16 MiB.
    const G rows[] = {
        {"same rate", [](LinkTargetDouble &) {}, Param(0, 48000), "", nullptr, 3},
        {"rate while playing", [](LinkTargetDouble &t) { t.state = 1; }, Param(0, 96000), "",
         "MLNK: Can't change sample rate while playing", 3},
        {"rate to another range with audio", [](LinkTargetDouble &t) { t.hasAudio = true; }, Param(0, 192000), "",
         "MLNK: Can't change sample rate to another range--audio recorded", 3},
        {"rate in the same range with audio", [](LinkTargetDouble &t) { t.hasAudio = true; }, Param(0, 44100),
         "SetSampleRate 44100", nullptr, 3},
        {"format while playing", [](LinkTargetDouble &t) { t.state = 2; }, Param(52, 1), "",
         "MLNK: Can't change audio format while playing", 3},
        {"format with audio", [](LinkTargetDouble &t) { t.hasAudio = true; }, Param(52, 1), "",
         "MLNK: Can't change audio format--audio recorded", 3},
        {"50 undo levels on 16 MiB", [](LinkTargetDouble &t) { t.memory = 16ull << 20; }, Param(29, 50),
         "ReloadUndo 10", nullptr, 3},
        {"50 undo levels on 64 MiB", [](LinkTargetDouble &) {}, Param(29, 50), "ReloadUndo 50", nullptr, 3},
        {"200 undo levels", [](LinkTargetDouble &) {}, Param(29, 200), "ReloadUndo 99", nullptr, 3},
        {"mark in", [](LinkTargetDouble &) {}, Param(22, 1000, {-1, 0}, "In"), "MarkPoint 1000 -1 0 'In' 0", nullptr,
         3},
        {"multi mark out", [](LinkTargetDouble &) {}, Param(22, 1000, {3, -2}), "MarkPoint 1000 3 -2 '' 2", nullptr, 3},
        {"first track above 95", [](LinkTargetDouble &) {}, Param(55, 96, {48}), "FirstTrack 0 48", nullptr, 3},
        {"seconds 75", [](LinkTargetDouble &) {}, Param(48, 0x000D2D4B), "", "out of range", 4},
        {"hour 24", [](LinkTargetDouble &) {}, Param(48, 0x00182D1E), "", "out of range", 4},
        {"day 32", [](LinkTargetDouble &) {}, Param(49, 0x00102002), "", "out of range", 4},
        {"month 12", [](LinkTargetDouble &) {}, Param(50, 0x007E0C), "", "out of range", 4},
        {"unknown parameter", [](LinkTargetDouble &) {}, Param(60, 1), "SetParameter 60 1 0", nullptr, 4},
    };
    for (const G &row : rows) {
        // A new double supplies the defaults, and the three fields that the setups change are
        // copied from it, so one row's state does not leak into the next. A setup that changes
        // another field needs that field reset here as well.
        LinkTargetDouble fresh;
        target->state = fresh.state;
        target->hasAudio = fresh.hasAudio;
        target->memory = fresh.memory;
        row.setup(*target);
        EXPECT_EQ(Run(row.m), row.status) << row.what;
        if (row.call.empty()) {
            // These are the setters that the rows with an empty call could reach; a guard row for
            // another setter needs its name added here.
            EXPECT_FALSE(target->Called("SetSampleRate") || target->Called("SetAudioFormat") ||
                         target->Called("SetCurrentTime"))
                << row.what;
        } else {
            EXPECT_TRUE(target->Called(row.call)) << row.what << ": " << target->calls.front();
        }
        if (row.line) {
            EXPECT_TRUE(morva::test::Logged(log, row.line)) << row.what;
        }
    }
}

TEST_F(LinkDispatchTest, ModesOnASlave)
{
    morva::test::LogCapture log;
    // Arms two tracks, bits 0 and 4 of the mask, before the solo starts, so there is an arm mask
    // to bring back when it ends.
    target->arm = LogicalChannelMask(0x11, 0);
    // Slot 0 names the soloed unit and slot 3 the mask of active slaves. Unit 3 is soloed here and
    // this is unit 2, so the slave has to notice a solo that is not its own.
    Message m = Msg(42, {3, 0, 0, 0x0C});
    EXPECT_EQ(Run(m), 3);
    EXPECT_TRUE(link->IsSoloMode());
    EXPECT_EQ(link->ActiveSlaveMask(), 0x0Cu);
    EXPECT_TRUE(target->Called("FirstTrack 0 24"));
    EXPECT_TRUE(morva::test::Logged(log, "Local slave ID02 has detected that slave ID03 is being soloed"));
    // The value 0xFF in the unit slot ends the solo. The arm mask is put back in two steps: this
    // command hands over the copy, and the cue below arms the tracks.
    m.value[0] = 0xFF;
    EXPECT_EQ(Run(m), 3);
    EXPECT_FALSE(link->IsSoloMode());
    EXPECT_TRUE(target->Called("ArmMaskCopy 000011:000000"));
    // The next cue re-arms the saved mask once.
    EXPECT_EQ(Run(Msg(18, {600})), 3);
    EXPECT_TRUE(target->Called("MultiTrackArm 000011:000000 48"));
    // The cleared flag is what limits the re-arm to one cue; were it left set, a later cue would
    // arm the tracks again over whatever had been chosen since.
    EXPECT_FALSE(target->restoreArm);
    // Command 43 switches the link off at the target and also leaves a flag on the link itself, so
    // both are checked.
    EXPECT_EQ(Run(Msg(43)), 3);
    EXPECT_TRUE(target->Called("LinkSwitch 0"));
    EXPECT_EQ(link->TakeDisableRovazUrizFlag(), 1);
}

}  // namespace
