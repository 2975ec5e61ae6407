// The MIDI receiver: its byte parser (running status, real-time bytes,
// System Exclusive collection and its end), the quarter-frame assembly and
// the judgement of the decoded times (range, continuity per rate, motion,
// the consecutive count and the trigger latch).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "MIDIFixture.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "sim/SerialWord.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"

namespace miditest {
namespace {

const Bytes kStop = {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7};
const Bytes kStrobe = {0xF0, 0x7F, 0x7F, 0x06, 0x06, 0xF7};

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(MIDITest, ParserTable)
{
    const struct {
        const char *name;
        Bytes in;
        std::vector<std::string> calls;
    } rows[] = {
        {"plain stop", kStop, {"Stop"}},
        {"notes by running status first", Cat({{0x90, 0x3C, 0x64, 0x3E, 0x00, 0x40}, kStop}), {"Stop"}},
        {"clock and active sensing inside the message",
         {0xF0, 0xF8, 0x7F, 0xFE, 0x7F, 0xF8, 0x06, 0x01, 0xFE, 0xF7},
         {"Stop"}},
        {"real time between status and first data byte", {0xF0, 0xF8, 0xFE, 0x7F, 0x7F, 0x06, 0x02, 0xF7}, {"Play 1"}},
        {"F4 clears the status: the data and the F7 are stray", {0xF0, 0x7F, 0xF4, 0x7F, 0x06, 0x01, 0xF7}, {}},
        {"F5 clears the status", {0xF0, 0xF5, 0x7F, 0x7F, 0x06, 0x01, 0xF7}, {}},
        {"a channel status abandons the message", {0xF0, 0x7F, 0x7F, 0x06, 0x90, 0x01, 0xF7}, {}},
        {"a stray F7 does nothing", {0xF7}, {}},
        {"F0 F7 with no data does nothing", {0xF0, 0xF7}, {}},
        {"two messages, two commands", Cat({kStop, {0x80, 0x10, 0x10}, kStrobe}), {"Stop", "Record"}},
        {"sub-ID 05 is not machine control", {0xF0, 0x7F, 0x7F, 0x05, 0x01, 0xF7}, {}},
        {"non-real-time universal ignored", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {}},
        {"manufacturer message ignored", {0xF0, 0x41, 0x10, 0x06, 0x01, 0xF7}, {}},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(Run(row.in), row.calls) << row.name;
        // Each message is cleared once processed.
        EXPECT_EQ(rx->SysEx().GetLength(), 0) << row.name;
    }
}

// An F7 outside an open message must not run the last one again: a stray
// one after a record strobe does not strobe again.
TEST_F(MIDITest, StrayEndAfterAStrobeDoesNotRepeatIt)
{
    EXPECT_EQ(Run(kStrobe), std::vector<std::string>{"Record"});
    EXPECT_TRUE(Run({0xF7}).empty());
    EXPECT_TRUE(Run({0xF0, 0xF7}).empty());
    EXPECT_TRUE(Run({0x90, 0x40, 0x40, 0xF7}).empty());
}

TEST_F(MIDITest, LongMessageKeepsItsFirst64Bytes)
{
    // 76 stops after the four header bytes: the buffer holds 60 of them.
    Bytes message = {0xF0, 0x7F, 0x7F, 0x06};
    message.insert(message.end(), 76, 0x01);
    Feed(message);
    EXPECT_EQ(rx->SysEx().GetLength(), MIDIReceiver::kSysexCapacity);
    message = {0xF7};
    auto calls = Run(message);
    EXPECT_EQ(calls, std::vector<std::string>(60, "Stop"));
}

TEST_F(MIDITest, EachQuarterFrameNeedsItsOwnStatus)
{
    // F1 00 10 20 ...: only the first byte is a quarter frame.
    Feed({0xF1, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x72});
    EXPECT_EQ(Current(), "00:00:00:00");
    EXPECT_EQ(MIDIReceiver::ConsecutiveFramesCount(), 0);
    // Real time inside a quarter frame changes nothing.
    Bytes qf = QuarterFrames(1, 2, 3, 4);
    qf.insert(qf.begin() + 7, 0xF8);
    qf.insert(qf.begin() + 1, 0xFE);
    Feed(qf);
    EXPECT_EQ(Current(), "01:02:03:04");
}

TEST_F(MIDITest, QuarterFramesDecodeAtTheLastPieceOfAnUnbrokenRun)
{
    Bytes forward = QuarterFrames(1, 2, 3, 4);
    Feed(Bytes(forward.begin(), forward.end() - 2));
    EXPECT_EQ(Current(), "00:00:00:00");
    Feed(Bytes(forward.end() - 2, forward.end()));
    EXPECT_EQ(Current(), "01:02:03:04");

    Bytes backward = QuarterFrames(1, 2, 3, 2, false);
    Feed(Bytes(backward.begin(), backward.end() - 2));
    EXPECT_EQ(Current(), "01:02:03:04");
    Feed(Bytes(backward.end() - 2, backward.end()));
    EXPECT_EQ(Current(), "01:02:03:02");

    // Piece 3 lost: nothing decodes from that run.
    Bytes broken = QuarterFrames(5, 6, 7, 8);
    broken.erase(broken.begin() + 6, broken.begin() + 8);
    Feed(broken);
    EXPECT_EQ(Current(), "01:02:03:02");
    // 23 hours and a large minute: every bit of the pieces reaches the time.
    Feed(QuarterFrames(23, 59, 58, 29, true, 3));
    EXPECT_EQ(Current(), "23:59:58:29");
}

// Two times in a row after a reset: the first starts the judgement, the
// second is consecutive (count 2) or not (count negative).
TEST_F(MIDITest, ContinuityPerRate)
{
    const struct {
        const char *name;
        int rate;
        int a[4], b[4];
        bool consecutive;
    } rows[] = {
        {"25: 24 -> 01 over a second", 1, {0, 0, 0, 24}, {0, 0, 1, 1}, true},
        {"25: 23 -> 00 over a second", 1, {0, 0, 0, 23}, {0, 0, 1, 0}, true},
        {"25: 24 -> 00 over a second", 1, {0, 0, 0, 24}, {0, 0, 1, 0}, false},
        {"24: 22 -> 00", 0, {0, 0, 5, 22}, {0, 0, 6, 0}, true},
        {"24: 23 -> 00", 0, {0, 0, 5, 23}, {0, 0, 6, 0}, false},
        {"30: 29 -> 01", 5, {0, 0, 5, 29}, {0, 0, 6, 1}, true},
        {"29.97 drop: 59:28 -> 1:00:02", 3, {0, 0, 59, 28}, {0, 1, 0, 2}, true},
        {"30 drop: 59:29 -> 1:00:03", 4, {0, 0, 59, 29}, {0, 1, 0, 3}, true},
        {"30 non-drop: 59:28 -> 1:00:02", 5, {0, 0, 59, 28}, {0, 1, 0, 2}, false},
        {"same second, step 2", 1, {0, 0, 5, 10}, {0, 0, 5, 12}, true},
        {"same second, step 3", 1, {0, 0, 5, 10}, {0, 0, 5, 13}, false},
        {"two seconds apart", 1, {0, 0, 5, 10}, {0, 0, 7, 10}, false},
        {"backward over a second at 25", 1, {0, 0, 1, 1}, {0, 0, 0, 24}, true},
        {"backward over a second at 25, even", 1, {0, 0, 1, 0}, {0, 0, 0, 23}, true},
        {"backward over a second at 25, wrong pair", 1, {0, 0, 1, 0}, {0, 0, 0, 24}, false},
    };
    for (const auto &row : rows) {
        MIDIReceiver::SetMTCInRate(row.rate);
        MIDIReceiver::ResetConsecutiveFramesCount();
        Feed(QuarterFrames(row.a[0], row.a[1], row.a[2], row.a[3]));
        EXPECT_EQ(MIDIReceiver::ConsecutiveFramesCount(), 1) << row.name;
        Feed(QuarterFrames(row.b[0], row.b[1], row.b[2], row.b[3]));
        if (row.consecutive)
            EXPECT_EQ(MIDIReceiver::ConsecutiveFramesCount(), 2) << row.name;
        else
            EXPECT_LT(MIDIReceiver::ConsecutiveFramesCount(), 0) << row.name;
    }
}

TEST_F(MIDITest, CountAfterAJump)
{
    MIDIReceiver::SetMTCInRate(1);
    MIDIReceiver::ResetConsecutiveFramesCount();
    // Start-up counts no false error: the first time is judged against
    // nothing.
    for (int f = 0; f < 20; f += 2)
        Feed(QuarterFrames(1, 0, 0, f));
    EXPECT_EQ(MIDIReceiver::ConsecutiveFramesCount(), 10);
    EXPECT_FALSE(MIDIReceiver::ConsecutiveFrameErrors());
    Feed(QuarterFrames(1, 0, 30, 0));  // the jump and the motion stopping
    EXPECT_EQ(MIDIReceiver::ConsecutiveFramesCount(), -2);
    EXPECT_FALSE(MIDIReceiver::IsMTCInPlaying());
    Feed(QuarterFrames(1, 0, 30, 2));  // the motion starting again
    EXPECT_EQ(MIDIReceiver::ConsecutiveFramesCount(), -3);
    for (int f = 4; f < 20; f += 2)
        Feed(QuarterFrames(1, 0, 30, f));
    EXPECT_EQ(MIDIReceiver::ConsecutiveFramesCount(), -3);
    EXPECT_TRUE(MIDIReceiver::ConsecutiveFrameErrors());
    MIDIReceiver::ResetConsecutiveFramesCount();
    Feed(QuarterFrames(1, 0, 30, 20));
    Feed(QuarterFrames(1, 0, 30, 22));
    EXPECT_EQ(MIDIReceiver::ConsecutiveFramesCount(), 2);
}

TEST_F(MIDITest, DirectionFollowsTheCode)
{
    MIDIReceiver::SetMTCInRate(1);
    Feed(QuarterFrames(2, 0, 0, 10));
    Feed(QuarterFrames(2, 0, 0, 12));
    EXPECT_TRUE(MIDIReceiver::IsMTCInPlaying());
    EXPECT_TRUE(MIDIReceiver::IsMTCInForward());
    EXPECT_GT(MIDIReceiver::MTCInDirection(), 0);
    // The same time again: stopped.
    Feed(QuarterFrames(2, 0, 0, 12));
    EXPECT_EQ(MIDIReceiver::MTCInDirection(), 0);
    EXPECT_FALSE(MIDIReceiver::IsMTCInPlaying());
    // Running backward, pieces 7 down to 0.
    Feed(QuarterFrames(2, 0, 0, 10, false));
    Feed(QuarterFrames(2, 0, 0, 8, false));
    EXPECT_LT(MIDIReceiver::MTCInDirection(), 0);
    EXPECT_TRUE(MIDIReceiver::IsMTCInPlaying());
    EXPECT_FALSE(MIDIReceiver::IsMTCInForward());
}

TEST_F(MIDITest, OutOfRangeTimesAreStoredAndCountedAsErrors)
{
    morva::test::LogCapture log;
    const int rows[][4] = {{24, 0, 0, 0}, {1, 0, 0, 30}, {1, 60, 0, 0}, {1, 0, 60, 0}};
    for (const auto &t : rows) {
        MIDIReceiver::ResetConsecutiveFramesCount();
        Feed(QuarterFrames(t[0], t[1], t[2], t[3]));
        EXPECT_EQ(MIDIReceiver::ConsecutiveFramesCount(), -1) << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
    }
    EXPECT_EQ(log.Count("MIDIReceiver: The MTC time is out of valid range!"), 4);
}

TEST_F(MIDITest, TriggerLatchesTheFirstTimeAfterTheNextPieceZero)
{
    MIDIReceiver::SetMTCTriggerState(0);
    MIDIReceiver::SetMTCTriggerHit(0);
    MIDIReceiver::SetMTCTriggerState(1);
    Feed(QuarterFrames(3, 0, 0, 0));  // the arming frame
    EXPECT_EQ(MIDIReceiver::MTCTriggerState(), 2);
    EXPECT_EQ(MIDIReceiver::GetMTCTriggerHit(), 0);
    Bytes next = QuarterFrames(3, 0, 0, 2);
    Feed(Bytes(next.begin(), next.begin() + 2));  // its piece 0
    EXPECT_EQ(MIDIReceiver::MTCTriggerState(), 3);
    Feed(Bytes(next.begin() + 2, next.end()));
    EXPECT_EQ(MIDIReceiver::MTCTriggerState(), 0);
    EXPECT_EQ(MIDIReceiver::GetMTCTriggerHit(), 1);
    Feed(QuarterFrames(3, 0, 0, 4));
    SMPTE latched;
    MIDIReceiver::GetLatchedMTCInTime(&latched);
    EXPECT_EQ(TimeText(latched), "03:00:00:02");
    EXPECT_EQ(Current(), "03:00:00:04");
    // Disarmed while waiting: nothing latches.
    MIDIReceiver::SetMTCTriggerHit(0);
    MIDIReceiver::SetMTCTriggerState(1);
    Feed(QuarterFrames(3, 0, 0, 6));
    MIDIReceiver::SetMTCTriggerHit(0);
    MIDIReceiver::SetMTCTriggerState(0);
    Feed(QuarterFrames(3, 0, 0, 8));
    Feed(QuarterFrames(3, 0, 0, 10));
    EXPECT_EQ(MIDIReceiver::GetMTCTriggerHit(), 0);
}

TEST_F(MIDITest, QuarterFramesStampTheirArrival)
{
    morva::test::VirtualClock clock;
    RTXClock::Set(1'000'000);
    Feed({0xF1, 0x00});
    RTXClock::Set(1'010'000);
    Feed({0xF1, 0x10});
    EXPECT_EQ(MIDIReceiver::GetMTCInSysTimeStamp(), 1'010'000);
    EXPECT_EQ(MIDIReceiver::GetMTCInPreviousSysTimeStamp(), 1'000'000);
}

TEST_F(MIDITest, ReceiveErrorsAreCountedByKind)
{
    const struct {
        int word;
        int kind;
    } rows[] = {{serialword::kOverrun, ErrorTimer::SlowISR},
                {serialword::kParity, ErrorTimer::Parity},
                {serialword::kFraming, ErrorTimer::Framing},
                {serialword::kReceiveFifoError, ErrorTimer::SlowTask},
                {serialword::kOverrun | serialword::kParity, ErrorTimer::SlowISR},
                {serialword::kBreak | 0x21, -1},
                {0x4000, -1},
                {0x0000, -1}};
    for (const auto &row : rows) {
        int before[ErrorTimer::kKinds];
        for (int k = 0; k < ErrorTimer::kKinds; ++k)
            before[k] = rx->Errors().Count(k);
        rx->ReceiveWord(row.word);
        for (int k = 0; k < ErrorTimer::kKinds; ++k)
            EXPECT_EQ(rx->Errors().Count(k) - before[k], k == row.kind ? 1 : 0)
                << std::hex << row.word << " kind " << k;
    }
    // A byte word is parsed.
    for (unsigned char b : kStop)
        rx->ReceiveWord(0x0100 | b);
    mmc->ProcessWaiting();
    EXPECT_EQ(target.Calls(), std::vector<std::string>{"Stop"});
}

}  // namespace
}  // namespace miditest

namespace miditest {
namespace {

// The synchroniser's thread calls the thirteen functions (through the
// table the receiver installs) while the receiver decodes 30 fps code: every
// time read is one the stream carried, whole (its minutes equal its
// seconds), and the count only ever grows between the reader's resets.
TEST_F(MIDITest, SynchroniserReadsWhileTheReceiverDecodes)
{
    const MTCReceiverFunctions f = MIDIReceiver::Functions();
    f.setRate(5);
    f.resetConsecutiveFrames();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        int round = 0;
        while (!done.load()) {
            SMPTE t;
            f.getTime(&t);
            if (t.GetMinutes() != t.GetSeconds())
                ++torn;
            f.getLatchedTime(&t);
            if (t.GetMinutes() != t.GetSeconds())
                ++torn;
            (void)f.isForward();
            (void)f.isPlaying();
            (void)f.sysTimeStamp();
            (void)f.previousSysTimeStamp();
            (void)f.consecutiveFrames();
            (void)f.consecutiveFrameErrors();
            f.setRate(5);
            if (++round % 64 == 0) {
                f.setTriggerState(0);
                f.setTriggerHit(0);
                f.setTriggerState(1);
            }
            (void)f.getTriggerHit();
            if (round % 500 == 0)
                f.resetConsecutiveFrames();
            ++reads;
        }
    });
    // The reader must be running while the receiver decodes, or nothing is
    // read against a decode: wait for its first round, then feed until both
    // the code's 4000 quarter-frame groups and 1000 of its rounds are done.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reads.load() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    const int before = reads.load();
    for (int k = 0; k < 4000 || (reads.load() - before < 1000 && std::chrono::steady_clock::now() < limit); ++k)
        Feed(QuarterFrames(1, (k / 15) % 60, (k / 15) % 60, (k % 15) * 2));
    const int during = reads.load() - before;
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GE(during, 1000);
}

}  // namespace
}  // namespace miditest
