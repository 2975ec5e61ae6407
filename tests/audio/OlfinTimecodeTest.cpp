// The chip's timecode operations on a simulated TB7 sync card (timecode in
// and out, MIDI time code and the MIDI port all present): frames through the
// card's interrupt thread, the reader's answers through the chip, the
// timecode output's registers, MIDI time code quarter frames through the
// transmitter's table, and the deferred errors printed on the timer task.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "SyncCardFixture.h"
#include "audio/MIDI.h"
#include "audio/Olfin.h"
#include "audio/SMPTE.h"
#include "audio/SMPTEIn.h"
#include "audio/SyncProcInterface.h"
#include "rtx/RTXSystem.h"
#include "rtx/TickFixture.h"
#include "settings/EngineGlobals.h"
#include "support/LtcSource.h"
#include "support/WaitUntil.h"

namespace {

using morva::test::LtcSource;
using morva::test::WaitUntil;

// Test time for the chip's readers.
std::atomic<long long> gClock{0};
long long TestClock() { return gClock.load(); }

// What the MIDI transmitter and receiver functions saw.
struct MTCLog {
    std::vector<int> steps, rates;
    std::vector<std::string> calls;
    SMPTEIn::Time time;
    unsigned short boundary = 0;
    int qframes = 0, updates = 0;
    unsigned char hit = 0;
} gMTC;

MTCTransmitterFunctions Transmitter()
{
    MTCTransmitterFunctions tx;
    tx.setStep = [](int s) { gMTC.steps.push_back(s); };
    tx.setForward = [] { gMTC.calls.push_back("fwd"); };
    tx.setReverse = [] { gMTC.calls.push_back("rev"); };
    tx.setRate = [](unsigned char r) { gMTC.rates.push_back(r); };
    tx.setTime = [](unsigned char h, unsigned char m, unsigned char s, unsigned char f, unsigned short b) {
        gMTC.time = {h, m, s, f};
        gMTC.boundary = b;
        return 0;
    };
    tx.sendQframe = [] { return 100 + gMTC.qframes++; };
    return tx;
}

MTCReceiverFunctions Receiver()
{
    MTCReceiverFunctions rx;
    rx.getTime = [](SMPTE *t) { t->SetFrames(11); };
    rx.getLatchedTime = [](SMPTE *t) { t->SetFrames(22); };
    rx.setTriggerState = [](unsigned char s) { gMTC.calls.push_back("state " + std::to_string(s)); };
    rx.setTriggerHit = [](unsigned char h) {
        gMTC.hit = h;
        gMTC.calls.push_back("hit " + std::to_string(h));
    };
    rx.getTriggerHit = [] { return gMTC.hit; };
    rx.setRate = [](int r) { gMTC.calls.push_back("in rate " + std::to_string(r)); };
    return rx;
}

class OlfinTimecodeTest : public synctest::SyncCardUnit {
protected:
    void SetUp() override
    {
        SyncCardUnit::SetUp();
        gMTC = MTCLog();
        gClock = 5'000'000;
        SMPTEIn::clock = TestClock;
        Olfin::Create();
        Start(2);
        card = Card(SyncProcInterface::kTB7Device);
        olfin = theOlfin;
        olfin->InstallCallbackFunctionsTX(Transmitter());
        olfin->InstallCallbackFunctionsRX(Receiver());
        olfin->InstallCallbackFunctionsUpdate([] { return ++gMTC.updates; });
    }
    void TearDown() override
    {
        SMPTEIn::clock = &RTXSystem::Time;
        SyncCardUnit::TearDown();
    }
    // A frame straight into the chip, as the interrupt thread hands it over.
    int Frame(const LtcSource &src, bool reverse = false)
    {
        now += src.FrameMicros();
        auto rec = src.Record(now, reverse);
        unsigned char word[SyncProcInterface::kFrameWordBytes];
        SyncProcInterface::FrameWord(rec.data(), word);
        return olfin->HandleInterrupt(uint8_t(rec[0]), now, rec[5] >> 16, word);
    }
    // Control 1 on the TB7 (addresses 288 lower).
    uint32_t Control1() const { return card->Register(SyncProcInterface::Control1 - 288); }

    std::shared_ptr<sim::SyncCard> card;
    Olfin *olfin = nullptr;
    long long now = 1'000'000;
};

// Posts `frames` more of the source's frames to the card and waits until
// the reader has taken the last.
void PostRun(sim::SyncCard &card, LtcSource &src, bool reverse, int frames, long long &now)
{
    for (int i = 0; i < frames; ++i) {
        reverse ? src.Previous() : src.Next();
        now += src.FrameMicros();
        card.PostInterrupt(src.Record(now, reverse));
    }
    // A record with no source bits after the run: once the chip has kept
    // it, the thread has finished with every frame before it.
    long long marker = ++now;
    card.PostInterrupt({0, uint32_t(marker), uint32_t(uint64_t(marker) >> 32), 0, 0, 0});
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto kept = theOlfin->Interrupts();
            return !kept.empty() && kept.back().time == marker;
        },
        std::chrono::seconds(60)));
}

// Minutes of frames through the card's interrupt thread: every frame arrives
// in order (the run stays unbroken), forward at 29.97 drop frame and then in
// reverse.
TEST_F(OlfinTimecodeTest, MinutesOfFramesThroughTheInterruptThread)
{
    LtcSource src(LtcSource::Fps2997Drop, 0, 8, 59, 0);
    olfin->TimecodeReader()->SetSMPTEInRate(3);
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "forward");
        PostRun(*card, src, reverse, 2, now);
        olfin->SMPTEInResetConsecutiveFramesCount();
        int frames = reverse ? 30 * 60 : 2 * 30 * 60;
        PostRun(*card, src, reverse, frames, now);
        EXPECT_EQ(olfin->SMPTEInConsecutiveFramesCount(), frames);
        EXPECT_FALSE(olfin->SMPTEInConsecutiveFrameErrors());
        SMPTE t;
        gClock += 1;
        EXPECT_EQ(olfin->ReadCurrentSMPTEInTime(&t), 1);
        SMPTETimecode want = src.Time();
        EXPECT_EQ(t.GetHours(), want.hours);
        EXPECT_EQ(t.GetMinutes(), want.mins);
        EXPECT_EQ(t.GetSeconds(), want.secs);
        EXPECT_EQ(t.GetFrames(), want.frame);
        EXPECT_EQ(olfin->SMPTEInIsPlaying(), 1);
        EXPECT_EQ(olfin->SMPTEInIsForward(), reverse ? 0 : 1);
        EXPECT_EQ(olfin->SMPTEInIsDropFrame(), 1);
        EXPECT_EQ(olfin->SMPTEInIsValid(), 1);
        EXPECT_EQ(olfin->GetSMPTEInRate(), 4);
    }
}

TEST_F(OlfinTimecodeTest, CurrentTimeAnswersMovingFor200msAfterAChange)
{
    LtcSource src(LtcSource::Fps25, 1, 0, 0, 0);
    SMPTE t(0, 0, 0, 0, 50, 1);
    Frame(src);
    const struct {
        const char *step;
        long long advance;
        bool newFrame;
        int answer;
    } rows[] = {
        {"a new time", 0, false, 1},
        {"200 ms later", 200000, false, 1},
        {"just over", 1, false, 0},
        {"still", 500000, false, 0},
        {"the next frame", 0, true, 1},
        {"150 ms later", 150000, false, 1},
        {"210 ms after the change", 60000, false, 0},
    };
    for (const auto &row : rows) {
        gClock += row.advance;
        if (row.newFrame) {
            src.Next();
            Frame(src);
        }
        EXPECT_EQ(olfin->ReadCurrentSMPTEInTime(&t), row.answer) << row.step;
    }
    EXPECT_EQ(t.GetFrames(), 1);
    EXPECT_EQ(t.GetSubFrames(), 0);
    EXPECT_EQ(t.GetRate(), 1);  // t keeps its rate
}

TEST_F(OlfinTimecodeTest, TriggersThroughTheChip)
{
    LtcSource src(LtcSource::Fps30, 2, 0, 0, 0);
    Frame(src);
    olfin->SetSMPTETrigger();
    src.Next();
    Frame(src);
    // Armed: the frame line is up until the latching frame.
    EXPECT_NE(card->Register(SyncProcInterface::Control0 - 288) & 0x20, 0u);
    SMPTE t;
    EXPECT_EQ(olfin->ReadLatchedSMPTEInTime(&t), 0);
    src.Next();
    Frame(src);
    EXPECT_EQ(card->Register(SyncProcInterface::Control0 - 288) & 0x20, 0u);
    EXPECT_EQ(olfin->DidSMPTETriggerHit(), 1);
    EXPECT_EQ(olfin->ReadLatchedSMPTEInTime(&t), 1);
    EXPECT_EQ(t.GetFrames(), 2);
    olfin->ClearSMPTETrigger();
    EXPECT_EQ(olfin->DidSMPTETriggerHit(), 0);
    olfin->HoldSMPTETrigger();
    src.Next();
    Frame(src);
    EXPECT_EQ(olfin->DidSMPTETriggerHit(), 0);
    src.Next();
    Frame(src);
    EXPECT_EQ(olfin->ReadLatchedSMPTEInTime(&t), 1);
    EXPECT_EQ(t.GetFrames(), 4);
}

TEST_F(OlfinTimecodeTest, OutputStepOnlyZeroOrOne)
{
    const struct {
        signed char step;
        err::Code result;
        int stored;
        bool isStatic;
    } rows[] = {{1, err::NoError, 1, false},
                {2, err::BadValue, 1, false},
                {0, err::NoError, 0, true},
                {-1, err::BadValue, 0, true},
                {1, err::NoError, 1, false}};
    for (auto row : rows) {
        EXPECT_EQ(olfin->SetSMPTEOutStep(row.step), row.result) << int(row.step);
        EXPECT_EQ(olfin->GetSMPTEOutStep(), row.stored) << int(row.step);
        EXPECT_EQ((Control1() & 0x02) != 0, row.isStatic) << int(row.step);
        EXPECT_EQ(gMTC.steps.back(), 2 * row.step);
    }
}

TEST_F(OlfinTimecodeTest, OutputRateCodes)
{
    const struct {
        int code;
        uint32_t field;  // control 1 bits 4-5: 0 24, 1 25, 2 29, 3 30
    } rows[] = {{1, 1}, {0, 0}, {2, 3}, {3, 2}, {4, 2}, {5, 3}, {6, 0}, {7, 0}};
    for (auto row : rows) {
        EXPECT_EQ(olfin->SetSMPTEOutRate(row.code, 48000), err::NoError) << row.code;
        EXPECT_EQ((Control1() >> 4) & 3, row.field) << row.code;
        EXPECT_EQ(olfin->TimecodeReader()->GetExpectedRate(), row.code);
        EXPECT_EQ(gMTC.rates.back(), row.code);
        EXPECT_EQ(gMTC.calls.back(), "in rate " + std::to_string(row.code));
    }
}

TEST_F(OlfinTimecodeTest, OutputTimeMovesWithTheStep)
{
    const struct {
        signed char step;
        int d;
        unsigned short boundary;
        int smpteFrames, mtcFrames;
    } rows[] = {
        {0, 1, 1, 10, 10},  // a static output takes the time as it is
        {1, 1, 1, 9, 10},   // running forward: one frame back for the card
        {1, 0, 0, 11, 9},   // running in reverse
    };
    for (auto row : rows) {
        ASSERT_EQ(olfin->SetSMPTEOutStep(row.step), err::NoError);
        card->SetRegister(SyncProcInterface::BoundaryFrames - 288, 0xEE);
        card->SetRegister(SyncProcInterface::BufferedFrames - 288, 0xEE);
        EXPECT_EQ(olfin->SetSMPTEOutTime(SMPTE(3, 4, 5, 10, 0, 5), row.d, row.boundary), err::NoError);
        unsigned reg = row.boundary ? SyncProcInterface::BoundaryFrames : SyncProcInterface::BufferedFrames;
        EXPECT_EQ(card->Register(reg - 288), uint32_t(row.smpteFrames));
        EXPECT_EQ(card->Register(SyncProcInterface::TimeHours - 288), 3u);
        EXPECT_EQ(gMTC.time, (SMPTEIn::Time{3, 4, 5, (unsigned char)row.mtcFrames}));
        EXPECT_EQ(gMTC.boundary, row.boundary);
    }
}

// Quarter frames: the first of four marks the frame-out time, the third
// loads the next frame time, each sends the next quarter frame; a boundary
// load starts the count again.
TEST_F(OlfinTimecodeTest, QuarterFrames)
{
    olfin->EnableSMPTEOutInt();
    EXPECT_EQ(olfin->IsMTCOutEnabled(), 1);
    EXPECT_EQ(Control1() & 0x01, 0u);
    long long t = 0;
    for (int q = 0; q < 8; ++q)
        EXPECT_EQ(olfin->HandleInterrupt(0x40, 1000 + q, 0, nullptr), 100 + q);
    EXPECT_EQ(gMTC.qframes, 8);
    EXPECT_EQ(gMTC.updates, 2);
    EXPECT_EQ(olfin->GetLastFrameOutSysTime(&t), 0);
    EXPECT_EQ(t, 1004);
    EXPECT_EQ(olfin->SetSMPTEOutTime(SMPTE(0, 0, 0, 0, 0, 5), 1, 1), err::NoError);
    EXPECT_EQ(olfin->GetLastFrameOutSysTime(&t), 1);
    olfin->HandleInterrupt(0x40, 2000, 0, nullptr);
    olfin->GetLastFrameOutSysTime(&t);
    EXPECT_EQ(t, 2000);
    olfin->DisableSMPTEOutInt();
    EXPECT_EQ(olfin->IsMTCOutEnabled(), 0);
    EXPECT_EQ(Control1() & 0x01, 1u);
}

TEST_F(OlfinTimecodeTest, MIDITimeCodeThroughTheReceiverTable)
{
    SMPTE t;
    EXPECT_EQ(olfin->ReadCurrentMTCInTime(&t), 1);
    EXPECT_EQ(t.GetFrames(), 11);
    EXPECT_EQ(olfin->ReadLatchedMTCInTime(&t), 0);
    gMTC.calls.clear();
    olfin->SetMTCTrigger();
    EXPECT_EQ(gMTC.calls, (std::vector<std::string>{"state 0", "hit 0", "state 1"}));
    gMTC.hit = 1;
    EXPECT_EQ(olfin->DidMTCTriggerHit(), 1);
    EXPECT_EQ(olfin->ReadLatchedMTCInTime(&t), 1);
    EXPECT_EQ(t.GetFrames(), 22);
    olfin->ClearMTCTrigger();
    EXPECT_EQ(olfin->DidMTCTriggerHit(), 0);
    EXPECT_EQ(olfin->SetMTCOutForward(1), err::NoError);
    EXPECT_EQ(olfin->SetMTCOutForward(0), err::NoError);
    EXPECT_EQ(gMTC.calls.back(), "rev");
    EXPECT_EQ(olfin->SetMTCMIDIInPort(0), err::NoError);
    // The functions a receiver did not install answer 0.
    EXPECT_EQ(olfin->MTCInIsPlaying(), 0);
    EXPECT_EQ(olfin->GetMTCInSysTimeStamp(), 0);
    EXPECT_EQ(olfin->WriteMIDIPort(0, MIDIMessage()), 0);
}

// Without the sync card's parts the guarded operations answer 0 and call
// nothing.
TEST_F(OlfinTimecodeTest, WithoutTheCardsPartsNothingIsCalled)
{
    delete theSPC;
    SyncProcInterface::Create();  // never started: no feature present
    SMPTE t;
    gMTC = MTCLog();
    EXPECT_EQ(olfin->ReadCurrentSMPTEInTime(&t), 0);
    EXPECT_EQ(olfin->ReadCurrentMTCInTime(&t), 0);
    EXPECT_EQ(t.GetFrames(), 0);
    EXPECT_EQ(olfin->SetSMPTEOutStep(1), err::CantExecuteCommand);
    EXPECT_EQ(olfin->SetSMPTEOutTime(t, 0, 1), err::CantExecuteCommand);
    EXPECT_EQ(olfin->SetSMPTEOutRate(1, 48000), err::CantExecuteCommand);
    EXPECT_EQ(olfin->EnableMTCOut(), err::CantExecuteCommand);
    EXPECT_EQ(olfin->SetMTCMIDIInPort(0), err::CantExecuteCommand);
    EXPECT_TRUE(gMTC.steps.empty());
    EXPECT_TRUE(gMTC.rates.empty());
}

// Errors found on the interrupt side are printed by the timer task, in the
// table's order, and never by the thread that found them.
class DelayedErrorTest : public morva::test::TickTest {};

TEST_F(DelayedErrorTest, PrintedOnTheTimerTaskInTheTablesOrder)
{
    int saved = MORVA_olfinDebugFlag.load();
    MORVA_olfinDebugFlag = 1;
    morva::test::LogCapture log;
    SMPTEIn reader;
    reader.Init();
    std::thread interrupt([&] {
        DelayedError *e = reader.Errors();
        e->DirChange();
        e->Discontinuous(0x100, 3, 0x102, 7);
        e->OutOfRange();
        e->MixedDropBit();
        e->InvalidSync(0x3FFD, 0);
        e->InvalidSync(0x1234, 1);
        e->BankSwap();
        // A rejected word from the reader itself.
        LtcSource src(LtcSource::Fps25);
        auto rec = src.Record(1000, false, SMPTEIn::kStatusForward);  // not valid
        unsigned char word[SyncProcInterface::kFrameWordBytes];
        SyncProcInterface::FrameWord(rec.data(), word);
        EXPECT_EQ(reader.HandleFrameInterrupt(1000, rec[5] >> 16, word), SMPTEIn::kRejected);
    });
    interrupt.join();
    EXPECT_EQ(log.Count("SMPTE"), 0);
    ASSERT_TRUE(tick->Advance(1));
    const char *order[] = {
        "SMPTE In: Invalid\n",
        "SMPTE In: Discarded SMPTE In Word! Banks were swapped.\n",
        // One stored sync word: the last invalid one.
        "SMPTE In: Invalid Forward SMPTE In SYNC Word! 1234H\n",
        "SMPTE In: Invalid Reverse SMPTE In SYNC Word! 1234H\n",
        "SMPTE In: Mixed drop/nondrop code!\n",
        "SMPTE In: Changed directions\n",
        "SMPTEIn: The SMPTE time is out of valid range!\n",
        "*** SMPTE DISCONTINUITY: LAST=00000100:03H CUR=00000102:07H\n",
    };
    std::string text = log.Text();
    size_t at = 0;
    for (const char *line : order) {
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in order in:\n" << text;
        // Stamped with the timer task's name.
        size_t lineStart = text.rfind('\n', found - 1);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        EXPECT_EQ(text.substr(lineStart, 3), "TMR") << line;
        at = found;
    }
    EXPECT_EQ(reader.Errors()->Pending(), 0u);
    // Nothing pending: the next tick prints nothing.
    int before = log.Count("SMPTE");
    ASSERT_TRUE(tick->Advance(2));
    EXPECT_EQ(log.Count("SMPTE"), before);
    MORVA_olfinDebugFlag = saved;
}

}  // namespace
