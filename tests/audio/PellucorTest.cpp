// The classic and Plus card driver against the simulated cards' firmware:
// the configuration and transport blocks as the cards log them, the
// routing the classic card is given, the per-card loops and their faults,
// the counter and sync time reads, the deferred completions, and the
// interface made over this driver.
#include <time.h>

#include <functional>
#include <typeinfo>

#include "audio/AudioCardFixture.h"
#include "audio/AudioPellucor.h"
#include "audio/Olfin.h"
#include "audio/Pellucor.h"
#include "audio/SyncProcInterface.h"
#include "rtx/ErrorCodes.h"
#include "support/LogCapture.h"

namespace {

using cardtest::Block;

// Every track the masks can name. Each card gets its own 24-bit share, so this goes out as
// 0xFFFFFF.
const PhysicalChannelMask kAll = PhysicalChannelMask::AllTracks();

// Only renames the shared fixture, which supplies Make, Card, Sent and Reset. Sent returns what a
// card has logged since the previous Sent, so calling it also clears the way for the next check.
class PellucorTest : public cardtest::ClassicUnit {};

// One driver call and the blocks it must leave in the card's log. A block starts with its own
// length in words, itself included, then the command: {5, 1, 16, low, high} is five words of
// command 1, item 16.
struct Golden {
    const char *name;
    std::function<int(Pellucor *)> call;
    // The expected log by card kind. The two lists differ only where the card's word width or
    // units do, and the order of blocks counts.
    std::vector<Block> classic, plus;
};

}  // namespace

// Runs one table of calls against both kinds of card. Each kind uses one driver for the whole
// table, so a case starts with whatever the cases before it have set.
TEST_F(PellucorTest, ConfigurationAndTransportBlocks)
{
    // Words 0, 2 and 4 are split into their low 24 bits and their top byte, while words 1, 3 and 5
    // send the low 24 bits alone. So 0x12345678 becomes 0x345678 and 0x12, but 0xABCDEF01 becomes
    // just 0xCDEF01; three pairs and three single words fill the nine data words.
    unsigned long burst[6] = {0x12345678, 0xABCDEF01, 0x9A000010, 0x00100000, 0xFF000001, 0x1234};
    // Wider than either card can hold. The low word is 0x56789A and 0x1234 is left over; a classic
    // card keeps 8 bits of that, 0x34, and a Plus card 12 bits, 0x234.
    const SampleNumber big(0x123456789ALL);
    const SampleNumber now = SampleNumber::Immediate();
    // A crossfade length n goes out as 0x7FFFFF / n + 1, so 80 gives 104858, and 0 taken as 1
    // gives 0x800000. The words 5 and 10 are 80 / 16 and 160 / 16.
    const Golden cases[] = {
        {"sample counts: the high word cut to the card's width",
         [&](Pellucor *p) { return p->SetSampleCount(big, SampleNumber(0x1000000), SampleNumber(5)); },
         {{5, 1, 16, 0x56789A, 0x34}, {5, 1, 17, 0, 1}, {5, 1, 18, 5, 0}},
         {{5, 1, 16, 0x56789A, 0x234}, {5, 1, 17, 0, 1}, {5, 1, 18, 5, 0}}},
        {"direction",
         [](Pellucor *p) {
             // The codes are ORed because a case returns a single value: if one call fails, the
             // result is no longer NoError.
             int rc = 0;
             // Zero goes out as minus one in 24 bits, 0xFFFFFF; a nonzero value such as 3 is
             // reduced to 1.
             rc |= int(p->Direction(0));
             rc |= int(p->Direction(3));
             return rc;
         },
         {{5, 1, 19, 0xFFFFFF, 0}, {5, 1, 19, 1, 0}},
         {{5, 1, 19, 0xFFFFFF, 0}, {5, 1, 19, 1, 0}}},
        {"crossfades of 80 samples, and a 0 length taken as 1",
         [](Pellucor *p) { return p->XfadeTime(80, 80, 80, 160, 0, 80); },
         {{12, 1, 20, 0x7FFFFF / 80 + 1, 0x7FFFFF / 80 + 1, 5, 0x7FFFFF / 80 + 1, 0x7FFFFF / 160 + 1, 10, 0x800000,
           0x7FFFFF / 80 + 1, 5}},
         {{12, 1, 20, 0x7FFFFF / 80 + 1, 0x7FFFFF / 80 + 1, 5, 0x7FFFFF / 80 + 1, 0x7FFFFF / 160 + 1, 10, 0x800000,
           0x7FFFFF / 80 + 1, 5}}},
        {"playback tracks in live record mode",
         [](Pellucor *p) { return p->SetPlaybackTracks(24, 1, kAll); },
         {{5, 1, 26, 24, 0xFFFFFF}},
         {{5, 1, 26, 0x8018, 0xFFFFFF}}},
        {"every device's transfers, then one device's",
         [](Pellucor *p) {
             int rc = 0;
             // Minus one selects every device and becomes control item 37 with no argument,
             // whereas a device number travels in set item 28.
             rc |= int(p->ResetSCSITransfers(-1));
             rc |= int(p->ResetSCSITransfers(2));
             return rc;
         },
         {{3, 2, 37}, {5, 1, 28, 2, 0}},
         {{3, 2, 37}, {5, 1, 28, 2, 0}}},
        {"burst buffer words",
         [&](Pellucor *p) { return p->SetBurstBuffer(burst); },
         {{12, 1, 48, 0x345678, 0x12, 0xCDEF01, 0x000010, 0x9A, 0x100000, 0x000001, 0xFF, 0x1234}},
         {{12, 1, 48, 0x345678, 0x12, 0xCDEF01, 0x000010, 0x9A, 0x100000, 0x000001, 0xFF, 0x1234}}},
        {"disk parameters: sectors per cluster with the tag bit",
         [](Pellucor *p) {
             int rc = 0;
             // 0x10000 bytes over 512-byte sectors is 128, or 0x80, and the last argument adds the
             // 0x8000 tag bit, giving 0x8080. The next call has 0x8000 / 1024 = 32 and no tag.
             rc |= int(p->SetSCSIDeviceParameters(3, 0x400000, 0x10000, 512, 7, 1));
             rc |= int(p->SetSCSIDeviceParameters(1, 0x400000, 0x8000, 1024, 0, 0));
             return rc;
         },
         {{7, 1, 50, 3, 0x400000, 0x8080, 7}, {7, 1, 50, 1, 0x400000, 32, 0}},
         {{7, 1, 50, 3, 0x400000, 0x8080, 7}, {7, 1, 50, 1, 0x400000, 32, 0}}},
        {"small settings",
         [](Pellucor *p) {
             int rc = 0;
             rc |= int(p->EnableCompensation(1));
             rc |= int(p->WriteVerify(1));
             rc |= int(p->SampleSize(24));
             rc |= int(p->SetRecordMirror(2, 5));
             rc |= int(p->CancelAutoPunch());
             rc |= int(p->ResetSCSIQueue());
             rc |= int(p->ResetSCSIBus());
             rc |= int(p->ResetAndHold());
             // Succeeds without sending a block: the nine calls here leave eight blocks in the
             // log.
             rc |= int(p->EnableCompression(1));
             return rc;
         },
         {{5, 1, 23, 1, 0},
          {5, 1, 27, 1, 0},
          {5, 1, 29, 24, 0},
          {5, 1, 51, 2, 5},
          {3, 2, 32},
          {3, 2, 33},
          {3, 2, 34},
          {3, 2, 35}},
         {{5, 1, 23, 1, 0},
          {5, 1, 27, 1, 0},
          {5, 1, 29, 24, 0},
          {5, 1, 51, 2, 5},
          {3, 2, 32},
          {3, 2, 33},
          {3, 2, 34},
          {3, 2, 35}}},
        {"go now, go on the next, and a counter above 24 bits",
         [](Pellucor *p) {
             int rc = 0;
             // The two highest counter values are markers, so their high word is filled out to
             // 0xFFFFFF. An ordinary counter sends its real top byte, as 0x12345678 does with
             // 0x345678 and 0x12.
             rc |= int(p->Go(0xFFFFFFFFul));
             rc |= int(p->Go(0xFFFFFFFEul));
             rc |= int(p->Go(0x12345678ul));
             return rc;
         },
         {{4, 4, 0xFFFFFF, 0xFFFFFF}, {4, 4, 0xFFFFFE, 0xFFFFFF}, {4, 4, 0x345678, 0x12}},
         {{4, 4, 0xFFFFFF, 0xFFFFFF}, {4, 4, 0xFFFFFE, 0xFFFFFF}, {4, 4, 0x345678, 0x12}}},
        {"cue: the offset in units of 16 on a classic card",
         [](Pellucor *p) { return p->Cue(5, 2, 1000); },
         {{5, 3, 5, 2, 62}},
         {{5, 3, 5, 2, 1000}}},
        {"jog: the factor's width, the counter now",
         [](Pellucor *p) {
             int rc = 0;
             // The factor is halved for a classic card and quartered for a Plus card: 0x10000
             // becomes 0x8000 or 0x4000. With 0xFFFFFFFF either shift leaves the low 24 bits all
             // ones, so both cards get 0xFFFFFF.
             rc |= int(p->Jog(0x10000, 0xFFFFFFFFul, 0));
             rc |= int(p->Jog(0xFFFFFFFFul, 0x1000010, 0));
             return rc;
         },
         {{5, 7, 0x8000, 0xFFFFFF, 0xFFFFFF}, {5, 7, 0xFFFFFF, 0x10, 1}},
         {{5, 7, 0x4000, 0xFFFFFF, 0xFFFFFF}, {5, 7, 0xFFFFFF, 0x10, 1}}},
        {"slip of 100 and of -100",
         [](Pellucor *p) {
             unsigned short r = 0;
             int rc = 0;
             // A classic card takes slips in units of 16, rounded down rather than towards zero:
             // 100 gives 6, and -100 gives -7, which is 0xFFFFF9 in 24 bits. A Plus card gets the
             // sample count itself, -100 being 0xFFFF9C.
             rc |= int(p->Slip(kAll, 100, &r));
             rc |= int(p->Slip(PhysicalChannelMask(5, 0), -100, &r));
             return rc;
         },
         {{4, 9, 0xFFFFFF, 6}, {4, 9, 5, 0xFFFFF9}},
         {{4, 9, 0xFFFFFF, 100}, {4, 9, 5, 0xFFFF9C}}},
        {"arm, pause and slip-and-cue send the immediate sample as now",
         [&](Pellucor *p) {
             int rc = 0;
             rc |= int(p->Arm(now, PhysicalChannelMask(1, 0), PhysicalChannelMask(2, 0), PhysicalChannelMask(4, 0)));
             rc |= int(p->Pause(now));
             rc |= int(p->SlipAndCue(PhysicalChannelMask(3, 0), now));
             // An ordinary position is split instead, 0x1000005 into 5 and 1, which shows that the
             // pair of 0xFFFFFF words belongs to the immediate sample.
             rc |= int(p->Pause(SampleNumber(0x1000005)));
             return rc;
         },
         {{7, 6, 0xFFFFFF, 0xFFFFFF, 1, 2, 4},
          {4, 5, 0xFFFFFF, 0xFFFFFF},
          {6, 1, 21, 0xFFFFFF, 0xFFFFFF, 3},
          {4, 5, 5, 1}},
         {{7, 6, 0xFFFFFF, 0xFFFFFF, 1, 2, 4},
          {4, 5, 0xFFFFFF, 0xFFFFFF},
          {6, 1, 21, 0xFFFFFF, 0xFFFFFF, 3},
          {4, 5, 5, 1}}},
        {"seamless cycle and time code output always split their samples",
         [&](Pellucor *p) {
             int rc = 0;
             // The four words read as the second position, 0x64 and 1, then the distance between
             // the two, 0x1000000, as 0 and 1.
             rc |= int(p->SeamlessCycle(SampleNumber(100), SampleNumber(0x1000064)));
             // The immediate sample gets no special form here. Its high word is cut to the card's
             // width, 0xFF on a classic card and 0xFFF on a Plus card, where pause would send
             // 0xFFFFFF.
             rc |= int(p->StartSMPTEOut(now));
             return rc;
         },
         {{7, 1, 53, 0x64, 1, 0, 1}, {4, 20, 0xFFFFFF, 0xFF}},
         {{7, 1, 53, 0x64, 1, 0, 1}, {4, 20, 0xFFFFFF, 0xFFF}}},
        {"scrub and debug",
         [](Pellucor *p) {
             unsigned long word = 0x42;
             int rc = 0;
             rc |= int(p->ScrubbingUpdate(PhysicalChannelMask(0x10, 0)));
             rc |= int(p->Debug(1, 2, &word));
             return rc;
         },
         {{3, 8, 0x10}, {5, 23, 1, 2, 0x42}},
         {{3, 8, 0x10}, {5, 23, 1, 2, 0x42}}},
    };
    for (const char *kind : {"classic", "plus"}) {
        Pellucor *p = Make(kind);
        for (const Golden &c : cases) {
            SCOPED_TRACE(std::string(kind) + ": " + c.name);
            EXPECT_EQ(c.call(p), err::NoError);
            EXPECT_EQ(Sent(), std::string(kind) == "plus" ? c.plus : c.classic);
        }
        // Matching the table is not enough: the simulated firmware must also have accepted every
        // block.
        EXPECT_EQ(Card()->RejectedBlocks(), 0);
        // Drops this card and driver so that the other kind starts afresh.
        Reset();
    }
}

// Checks the far end of the path: the words are put together again by the firmware, so a split
// that looks right in the log but is joined differently would show here.
TEST_F(PellucorTest, FirmwareKeepsWhatTheBlocksSet)
{
    Pellucor *p = Make("plus");
    ASSERT_EQ(p->SetSampleCount(SampleNumber(0x123456789ALL), SampleNumber(7), SampleNumber::Immediate()), 0);
    ASSERT_EQ(p->Direction(0), 0);
    ASSERT_EQ(p->WriteVerify(1), 0);
    ASSERT_EQ(p->SetPlaybackTracks(16, 1, PhysicalChannelMask(0xFFFF, 0)), 0);
    sim::ClassicState s = Card()->ClassicFirmware();
    EXPECT_EQ(s.cueSample, 0x23456789ALL);  // 36 bits on a Plus card
    EXPECT_EQ(s.punchInSample, 7);
    EXPECT_EQ(s.punchOutSample, 0xFFFFFF + (0xFFFLL << 24));  // a sample count does not mean now
    EXPECT_FALSE(s.forward);
    EXPECT_EQ(s.writeVerify, 1u);
    // The driver's own copy of the setting must agree with the card's.
    EXPECT_EQ(p->WriteVerifyValue(), 1);
    // 16 tracks with the live record bit 0x8000.
    EXPECT_EQ(s.playbackWord, 0x8010u);
    EXPECT_EQ(s.playbackMask, 0xFFFFu);
}

TEST_F(PellucorTest, PlaybackTracksLine)
{
    // The capture has to exist before the calls whose lines it counts.
    morva::test::LogCapture log;
    EXPECT_EQ(Make("plus")->SetPlaybackTracks(24, 1, kAll), 0);
    EXPECT_EQ(log.Count("Tovel: Configure Playback 24 tracks [ffffff] (live record mode)\n"), 1);
    Reset();
    EXPECT_EQ(Make("classic")->SetPlaybackTracks(24, 1, kAll), 0);
    // The capture still holds the Plus card's line, but that one goes on after the bracket, so
    // this text matches the classic line alone.
    EXPECT_EQ(log.Count("Tovel: Configure Playback 24 tracks [ffffff]\n"), 1);
}

// The caller's array says which output each track goes to; the classic block says which track
// feeds each output, so the driver has to invert it. An output no track names gets the next
// unrouted track with 0x80 set, or 28 when none is left. In the first case 22 tracks are unrouted
// for 23 open outputs, so output 23 gets 28.
TEST_F(PellucorTest, ClassicRoutingNamesTheTrackFeedingEachOutput)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> routes;       // track -> output; the rest -1
        std::vector<std::pair<int, int>> extra;        // extra output -> source
        // The block is 54 words: length and command, 24 inputs from word 2, 24 outputs from word
        // 26 and 4 extra outputs from word 50.
        std::vector<std::pair<int, uint32_t>> expect;  // block word index (26-53) -> word
    } cases[] = {
        {"two tracks on output 3: the first feeds it; open outputs take unrouted tracks",
         {{0, 3}, {5, 3}},
         {},
         {{26 + 3, 0},
          {26 + 0, 0x80 | 1},
          {26 + 1, 0x80 | 2},
          {26 + 2, 0x80 | 3},
          {26 + 4, 0x80 | 4},
          {26 + 5, 0x80 | 6},
          {26 + 22, 0x80 | 23},
          {26 + 23, 28}}},
        {"every track routed and an output open: 28",
         {},  // filled below
         {},
         {{26 + 0, 28}, {26 + 1, 0}, {26 + 2, 1}, {26 + 23, 22}}},
        {"extra outputs: the cursor skips the sources the others name",
         {},
         {{0, 1}, {2, 0}},
         {{50, 1}, {51, 0x80 | 2}, {52, 0}, {53, 0x80 | 3}}},
    };
    // Track t feeds output t + 1 and track 23 output 1: output 0 is open
    // with no unrouted track left.
    for (int t = 0; t < 23; ++t)
        cases[1].routes.emplace_back(t, t + 1);
    // Track 0 already feeds output 1 and comes first, so track 23 feeds nothing yet still counts
    // as routed.
    cases[1].routes.emplace_back(23, 1);
    Pellucor *p = Make("classic");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Filled anew for every case. The first 24 entries of outputs are indexed by track and
        // hold an output; the last 4 are indexed by extra output and hold a source.
        int inputs[24], outputs[28];
        for (int i = 0; i < 24; ++i)
            inputs[i] = i;
        // Minus one means no route, so a case lists only the entries it cares about.
        std::fill(std::begin(outputs), std::end(outputs), -1);
        for (auto [t, o] : c.routes)
            outputs[t] = o;
        for (auto [e, s] : c.extra)
            outputs[24 + e] = s;
        ASSERT_EQ(p->IORouting(inputs, outputs), 0);
        auto b = Sent();
        ASSERT_EQ(b.size(), 1u);
        ASSERT_EQ(b[0].size(), 54u);
        EXPECT_EQ(b[0][0], 54u);
        EXPECT_EQ(b[0][1], 14u);
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(b[0][2 + i], uint32_t(i));
        for (auto [w, v] : c.expect)
            EXPECT_EQ(b[0][w], v) << "word " << w;
    }
    // Null arrays are refused before a block is built, hence the empty log below.
    EXPECT_EQ(p->IORouting(nullptr, nullptr), err::BadValue);
    EXPECT_TRUE(Sent().empty());
}

// Unlike the classic driver, the Plus driver sends the array in the caller's own order, with no
// inversion and no filling in of open outputs: entry 2 holding 7 is simply word 28 holding 7.
TEST_F(PellucorTest, PlusRoutingSendsTheOutputsWithNoneAs24)
{
    Pellucor *p = Make("plus");
    int inputs[24], outputs[28];
    for (int i = 0; i < 24; ++i)
        inputs[i] = 23 - i;
    std::fill(std::begin(outputs), std::end(outputs), -1);
    outputs[2] = 7;
    outputs[25] = 3;
    ASSERT_EQ(p->IORouting(inputs, outputs), 0);
    auto b = Sent();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0][2], 23u);
    EXPECT_EQ(b[0][26 + 2], 7u);
    EXPECT_EQ(b[0][26 + 0], 24u);
    EXPECT_EQ(b[0][26 + 25], 3u);
    EXPECT_EQ(b[0][26 + 27], 24u);
}

TEST_F(PellucorTest, TwoCardsGetTheirTracksAndStopAtTheFirstFailure)
{
    Pellucor *p = Make("classic", 2);
    // Track 30 is the second card's track 6, as a card has 24, and the offset 1000 / 16 is cut to
    // 62. Only the card that owns the track is sent a cue.
    EXPECT_EQ(p->Cue(30, 2, 1000), 0);
    EXPECT_TRUE(Sent(1).empty());
    EXPECT_EQ(Sent(2), std::vector<Block>({{5, 3, 6, 2, 62}}));

    // The first word of a mask holds card 0's tracks and the second card 1's, so each card's block
    // carries only its own half.
    PhysicalChannelMask armed(0x000003, 0x000100);
    EXPECT_EQ(p->Arm(SampleNumber(16), armed, PhysicalChannelMask(), PhysicalChannelMask(0, 0x10)), 0);
    EXPECT_EQ(Sent(1), std::vector<Block>({{7, 6, 16, 0, 3, 0, 0}}));
    EXPECT_EQ(Sent(2), std::vector<Block>({{7, 6, 16, 0, 0x100, 0, 0x10}}));
    // Every-card commands reach both.
    EXPECT_EQ(p->Go(0xFFFFFFFFul), 0);
    // These reads also empty both logs, so the counts in the fault table start from nothing.
    EXPECT_EQ(Sent(1).size(), 1u);
    EXPECT_EQ(Sent(2).size(), 1u);

    // A failure on card 1 ends each loop there; a failure on card 0 keeps
    // card 1 from getting the command at all.
    struct Fault {
        const char *name;
        // The fixture numbers cards from 1, so unit 2 is the one the names call card 1.
        int unit;
        std::function<err::Code(Pellucor *)> call;
        // How many blocks each card should have logged. A send that fails is not logged, so a
        // fault on the first card leaves 0 and 0, and one on the second leaves 1 and 0.
        size_t card0, card1;
    } faults[] = {
        {"arm, card 1", 2, [](Pellucor *q) { return q->Arm(SampleNumber(0), kAll, kAll, kAll); }, 1, 0},
        {"arm, card 0", 1, [](Pellucor *q) { return q->Arm(SampleNumber(0), kAll, kAll, kAll); }, 0, 0},
        {"scrub, card 1", 2, [](Pellucor *q) { return q->ScrubbingUpdate(kAll); }, 1, 0},
        {"slip, card 0", 1,
         [](Pellucor *q) {
             // A marker value that would show if the failed call wrote its result anyway.
             unsigned short r = 0xBEEF;
             err::Code rc = q->Slip(kAll, 32, &r);
             EXPECT_EQ(r, 0xBEEF);  // no result without every card
             return rc;
         },
         0, 0},
        {"slip and cue, card 1", 2, [](Pellucor *q) { return q->SlipAndCue(kAll, SampleNumber(9)); }, 1, 0},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.name);
        Card(f.unit)->FailSends(1);
        EXPECT_EQ(f.call(p), err::CantExecuteCommand);
        EXPECT_EQ(Sent(1).size(), f.card0);
        EXPECT_EQ(Sent(2).size(), f.card1);
    }
    // A wait that times out is the exchange's 47.
    Card(2)->FailWaits(1);
    EXPECT_EQ(p->ScrubbingUpdate(kAll), err::CommandTimedOut);
    // A cue for a track past the cards' tracks goes nowhere.
    Sent(1);
    Sent(2);
    // Two cards have tracks 0 to 47, so no card owns track 50.
    EXPECT_EQ(p->Cue(50, 0, 0), err::CantExecuteCommand);
    EXPECT_TRUE(Sent(1).empty());
    EXPECT_TRUE(Sent(2).empty());
}

TEST_F(PellucorTest, SampleCountStopsAtTheFailingBlock)
{
    Pellucor *p = Make("classic");
    // Item 17 is the second of the three blocks, so the first gets through and the third must not
    // be tried.
    Card()->FailCommand(1, 17);
    EXPECT_EQ(p->SetSampleCount(SampleNumber(1), SampleNumber(2), SampleNumber(3)), err::CantExecuteCommand);
    EXPECT_EQ(Sent(), std::vector<Block>({{5, 1, 16, 1, 0}}));
    Card()->FailWaits(1);
    EXPECT_EQ(p->SetSampleCount(SampleNumber(1), SampleNumber(2), SampleNumber(3)), err::CommandTimedOut);
    // A wait fails after its block has gone out, so that block is logged, unlike one whose send
    // failed. The other two are not sent.
    EXPECT_EQ(Sent().size(), 1u);
}

// Covers what the caller's variables hold after a failed read, which differs by call: some are
// cleared and others keep their old value.
TEST_F(PellucorTest, ReadsOfCardZero)
{
    Pellucor *p = Make("classic", 2);
    Card(1)->SetSyncTime(0x1234, 0x0ABCDEF012LL);
    Card(1)->SetFchipVersion(0x1A7);
    Card(2)->SetFchipVersion(0x1A7);

    unsigned long word = 99;
    SampleNumber sample(5);
    EXPECT_EQ(p->GetSyncTime(&word, &sample), 0);
    EXPECT_EQ(word, 0x1234ul);
    EXPECT_EQ(sample.Sample(), 0x0ABCDEF012LL);
    // One exchange per reply: item 3 brings the time word, and items 4 and 5 together the sample,
    // which is too wide for one 24-bit word.
    EXPECT_EQ(Sent(1), std::vector<Block>({{3, 0, 3}, {3, 0, 4}, {3, 0, 5}}));
    EXPECT_TRUE(Sent(2).empty());

    // The second read fails: the sample is kept, the time word holds the
    // first reply.
    Card(1)->FailCommand(0, 4);
    // Put back to a known value, so that an untouched sample can be told from the one just read.
    sample = SampleNumber(5);
    EXPECT_EQ(p->GetSyncTime(&word, &sample), err::CantExecuteCommand);
    EXPECT_EQ(word, 0x1234ul);
    EXPECT_EQ(sample.Sample(), 5);
    EXPECT_EQ(Sent(1).size(), 1u);
    // The first read fails: the time word is cleared.
    Card(1)->FailSends(1);
    EXPECT_EQ(p->GetSyncTime(&word, &sample), err::CantExecuteCommand);
    EXPECT_EQ(word, 0ul);

    unsigned long counter = 7;
    EXPECT_EQ(p->ReadCounter(&counter), 0);
    EXPECT_EQ(Sent(1), std::vector<Block>({{3, 0, 2}}));
    // The test sets no counter value, so only the 24-bit range can be checked.
    EXPECT_LE(counter, 0xFFFFFFul);
    Card(1)->FailWaits(1);
    EXPECT_EQ(p->ReadCounter(&counter), err::CommandTimedOut);
    EXPECT_EQ(counter, 0ul);

    unsigned char version = 0;
    EXPECT_EQ(p->GetFchipVersion(&version), 0);
    // Only the low byte of the card's 0x1A7 is returned.
    EXPECT_EQ(version, 0xA7);
    // The version read involves the second card as well: its failure fails the call, and the
    // caller's byte is left alone.
    Card(2)->FailSends(1);
    version = 0x55;
    EXPECT_EQ(p->GetFchipVersion(&version), err::CantExecuteCommand);
    EXPECT_EQ(version, 0x55);

    unsigned long result = 9;
    Card(1)->FailSends(1);
    EXPECT_EQ(p->Test(1, 2, &result), err::CantExecuteCommand);
    // Cleared on failure, where the version above was kept.
    EXPECT_EQ(result, 0ul);
}

TEST_F(PellucorTest, DeferredCompletionsReachTheDoneCallbackOnceEveryCardReported)
{
    Pellucor *p = Make("classic", 2);
    ASSERT_EQ(p->Arm(SampleNumber::Immediate(), kAll, kAll, kAll), 0);
    ASSERT_EQ(p->Go(0xFFFFFFFFul), 0);
    ASSERT_EQ(p->Pause(SampleNumber::Immediate()), 0);
    // Forgets callbacks recorded so far, so that what follows comes from ReadCommandBuffer alone.
    cardtest::gCalls.clear();
    EXPECT_EQ(p->ReadCommandBuffer(), 0);
    // Three commands on two cards give three callbacks, not six: one per command, in exactly this
    // order.
    EXPECT_EQ(cardtest::gCalls, std::vector<std::string>({"done 66", "done 65", "done 64"}));
}

// Sends raw blocks past the driver's own methods, which would not build such blocks. This shows
// that the simulated firmware does check what it is sent, so its silence in the other tests means
// something.
TEST_F(PellucorTest, MalformedBlocksAreRefusedByTheFirmware)
{
    Make("classic");
    struct Case {
        const char *name;
        Block block;
        bool taken;
    } cases[] = {
        {"a cue of the right shape", {5, 3, 23, 0xFF, 0xFFFFFF}, true},
        {"a cue for track 24", {5, 3, 24, 0, 0}, false},
        {"a set item of the wrong length", {4, 1, 16, 0}, false},
        {"a set item the card does not know", {5, 1, 99, 0, 0}, false},
        {"a go word wider than 24 bits", {4, 4, 0x1000000, 0}, false},
        {"a control item the card does not know", {3, 2, 36}, false},
        {"a get item the card does not know", {3, 0, 9}, false},
        {"a routing block short of its outputs", {53, 14}, false},
        {"a channel block without its terminator", {4, 15, 1, 2}, false},
        {"a reverse block whose length does not match", {8, 19, 2, 0, 1, 2, 3, 4}, false},
        {"a munge block whose groups overrun it", {8, 18, 1, 1, 0, 1, 0xFFFFFFFF, 0}, false},
    };
    uint32_t reply = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Block b = c.block;
        // Pads or cuts the block to the length its first word claims, so that a reader trusting
        // that word stays inside the buffer. The routing case {53, 14} gains 51 zero words.
        b.resize(b[0]);
        EXPECT_EQ(theTovel->SendCommand(b.data(), &reply, 0, 45), c.taken ? err::NoError : err::CantExecuteCommand);
        EXPECT_EQ(Sent().size(), c.taken ? 1u : 0u);
    }
    // All the cases but the first, which is the one well-formed block.
    EXPECT_EQ(Card()->RejectedBlocks(), 10);
}

TEST_F(PellucorTest, InterfaceOverTheClassicDriverForwardsAndDoesNotSpin)
{
    Build("card_kind = classic\ncard_count = 1\nmadi_card = 1\n");
    Audio *audio = Audio::Create(0);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(typeid(*audio), typeid(AudioPellucor));
    EXPECT_EQ(typeid(*theTovel), typeid(Pellucor));
    EXPECT_EQ(audio->IsPellucorPlus(), 0);
    // Counts the blocks logged while the card was being set up as already read, so the list below
    // starts with the first call made here.
    EXPECT_EQ(audio->IsPellucorAO(), 0);
    mark[1] = BlockCount();

    EXPECT_EQ(audio->SetSampleCount(SampleNumber(0x100), SampleNumber(0x200), SampleNumber(0x300)), 0);
    EXPECT_EQ(audio->Direction(1), 0);
    EXPECT_EQ(audio->Cue(4, 1, 320), 0);
    EXPECT_EQ(
        audio->Arm(SampleNumber::Immediate(), PhysicalChannelMask(1, 0), PhysicalChannelMask(), PhysicalChannelMask()),
        0);
    EXPECT_EQ(audio->Go(0xFFFFFFFFul), 0);
    EXPECT_EQ(audio->Jog(0x10000, 0xFFFFFFFFul), 0);
    EXPECT_EQ(audio->Pause(SampleNumber(0x400)), 0);
    // The same conversions as with direct driver calls, now through the interface: the cue offset
    // 320 / 16 is 20 and the jog factor 0x10000 is halved to 0x8000.
    EXPECT_EQ(Sent(), std::vector<Block>({{5, 1, 16, 0x100, 0},
                                          {5, 1, 17, 0x200, 0},
                                          {5, 1, 18, 0x300, 0},
                                          {5, 1, 19, 1, 0},
                                          {5, 3, 4, 1, 20},
                                          {7, 6, 0xFFFFFF, 0xFFFFFF, 1, 0, 0},
                                          {4, 4, 0xFFFFFF, 0xFFFFFF},
                                          {5, 7, 0x8000, 0xFFFFFF, 0xFFFFFF},
                                          {4, 5, 0x400, 0}}));

    // The classic driver's interrupt wait fails at once: the audio thread
    // backs off instead of taking a core.
    ASSERT_EQ(audio->Initialize(), 0);
    ASSERT_TRUE(Audio::ThreadRunning());
    // Processor time of the whole process, so work done on the audio thread is counted although
    // this thread only sleeps.
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + t.tv_nsec / 1e9;
    };
    auto wall = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + t.tv_nsec / 1e9;
    };
    double c0 = cpu(), w0 = wall();
    RTXTask::Sleepus(300000);
    double used = cpu() - c0, elapsed = wall() - w0;
    // Over the 0.3 second sleep a thread that never waits would use about 0.3 seconds of processor
    // time; the limit is half of what really elapsed, which leaves room for a slow machine.
    EXPECT_LT(used, elapsed * 0.5) << "the audio thread spins";

    // The audio thread was running until now, so shutdown has to come before the objects are
    // deleted.
    EXPECT_EQ(audio->Shutdown(), err::NoError);
    delete audio;
    delete theOlfin;
    delete theSPC;
}
