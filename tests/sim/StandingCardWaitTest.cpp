// A host waiting for a record at a standing card (audio-only and Pro) is
// woken by every way the card's clock can begin to make periods, and by the
// end of its wait, and by nothing else: while the card stands and nothing
// is due, its wait does not come back to look (the wait's wake-ups are the
// card's count, RecordWaitWakeUps). A start that only moves when the card
// will start (a go set on a counter, the clock's mode, rate or counter
// changed) retimes the wait: the old moment lies minutes away, so a wait
// left on it would never end within the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Status.h"
#include "platform/Thread.h"
#include "sim/DspCard.h"
#include "sim/HostAudioPlane.h"
#include "sim/ProCard.h"
#include "support/FirmwareCard.h"
#include "support/WaitUntil.h"

namespace {

constexpr uint32_t kAudioOnlyWait = 100, kAudioOnlyStatus = 121, kProWait = 32, kProRead = 16;
constexpr uint32_t kCounterMask = 0xFFFFFF;
constexpr int64_t kRate = 48000;
// A wait that ends on what it waits for comes back a few times at most for
// a start: the start's word, the go's moment, the first period's end, and
// a microsecond's rounding. A wait that looked at the clock every 20 ms
// would come back a dozen times before the first period's end.
constexpr uint64_t kFewWakeUps = 5;
// Long enough for a loaded machine; far shorter than any wait left on a
// moment the card no longer keeps.
constexpr auto kEndLimit = std::chrono::seconds(60);

// An audio-only card with its firmware running, worked through its
// command blocks, on a clock running at real time unless stepped.
struct AudioOnlyCard : morva::test::FirmwareCard {
    explicit AudioOnlyCard(bool stepped) : FirmwareCard(stepped, 2) {}
    // The go slot on a counter (0: now), and a jog at twice play speed,
    // started now (sub-word 20) or by the go slot (sub-word 10).
    void Go(uint32_t counter) { Command({0, 35, 10, counter, 0, 0, 0xFFFFFF, 0, 0, 0, 0, 0}); }
    void Jog(uint32_t sub) { Command({0, 35, sub, 0, 0, 0, 2u << 24, 0xFFFFFF}); }
    // The counter `samples` from now (never 0, which means now).
    uint32_t CounterIn(int64_t samples)
    {
        const uint32_t c = uint32_t(card.Transport().clock + samples) & kCounterMask;
        return c == 0 ? 1 : c;
    }
    void ReadStatus()
    {
        uint32_t status[16] = {};
        EXPECT_EQ(card.Control(kAudioOnlyStatus, status, 16), B_OK);
    }
};

// One record wait on its own thread; a wait still blocked when the test
// ends is let go by stopping the card's requests.
class Waiter {
public:
    Waiter(sim::HostPlaneCard &waitedOn, uint32_t request, size_t words) : card(waitedOn)
    {
        thread = std::thread([this, request, words] {
            std::vector<uint32_t> record(words, 0xDEADBEEFu);
            status = card.Control(request, record.data(), record.size());
            done = true;
        });
    }
    ~Waiter()
    {
        if (!done.load())
            card.StopRequests();
        thread.join();
    }
    bool Blocked()
    {
        return morva::test::WaitUntil([&] { return card.InterruptWaiters() == 1; });
    }
    bool Ended()
    {
        return morva::test::WaitUntil([&] { return done.load(); }, kEndLimit);
    }
    int32_t Status() const { return status.load(); }

private:
    sim::HostPlaneCard &card;
    std::atomic<bool> done{false};
    std::atomic<int32_t> status{-1};
    std::thread thread;
};

struct StartCase {
    const char *name;
    bool stepped;
    // What is set before the host waits, and the start itself.
    std::function<void(AudioOnlyCard &)> before, start;
};

}  // namespace

// Each way the audio-only card's clock begins to make periods ends the wait
// of a host that waits while the card stands, with the first period's
// record (never an empty one), after a few wake-ups. A status read before
// the start wakes it never.
TEST(StandingCardWait, EachStartOfTheAudioOnlyCardEndsTheWait)
{
    const int64_t far = 0xFFFF00;  // about 349 s of the card's clock ahead
    const StartCase cases[] = {
        {"go now", false, nullptr, [](AudioOnlyCard &c) { c.Go(0); }},
        {"locate and go", false, nullptr,
         [](AudioOnlyCard &c) {
             c.Cue(5000000);
             c.Go(0);
         }},
        {"a go on a counter just ahead, reached by the wait's own timer", false, nullptr,
         [](AudioOnlyCard &c) { c.Go(c.CounterIn(4800)); }},
        {"a jog from standing", false, nullptr, [](AudioOnlyCard &c) { c.Jog(20); }},
        {"a jog by the go slot", false, nullptr, [](AudioOnlyCard &c) { c.Jog(10); }},
        {"a roll set on the card", false, nullptr, [](AudioOnlyCard &c) { c.card.SetPosition(0, true); }},
        {"the counter moved onto a far go", false, [&](AudioOnlyCard &c) { c.Go(c.CounterIn(far)); },
         [&](AudioOnlyCard &c) { c.card.OffsetCounter(far - 4800); }},
        {"a link reset's release zeroes the counter before a go", false,
         [](AudioOnlyCard &c) {
             c.card.OffsetCounter(0x800000);
             c.Go(2400);
         },
         [](AudioOnlyCard &c) { c.card.LinkPulse(platform::MonotonicMicros(), true); }},
        {"a crystal far slow made nominal", false,
         [](AudioOnlyCard &c) {
             c.card.SetRateFactor(0.00001);
             c.Go(c.CounterIn(4800));
         },
         [](AudioOnlyCard &c) { c.card.SetRateFactor(1.0); }},
        {"the sample rate raised", false,
         [](AudioOnlyCard &c) {
             c.card.SetSampleRate(1);
             c.Go(c.CounterIn(4800));
         },
         [](AudioOnlyCard &c) { c.card.SetSampleRate(48000); }},
        {"a stepped clock made real-time with a go ahead", true, [](AudioOnlyCard &c) { c.Go(c.CounterIn(4800)); },
         [](AudioOnlyCard &c) { c.card.UseRealTimeClock(); }},
        {"a stepped clock stepped onto the go, then a period", true, [](AudioOnlyCard &c) { c.Go(c.CounterIn(4800)); },
         [](AudioOnlyCard &c) {
             c.card.Step(1000);  // short of the go: no wake-up
             c.card.Step(3800);
             // The start's word woke the host (once: the short step did
             // not); it waits again for the period the next steps make.
             ASSERT_TRUE(morva::test::WaitUntil(
                 [&] { return c.card.RecordWaitWakeUps() == 1 && c.card.InterruptWaiters() == 1; }));
             c.card.Step(8192);
         }},
    };
    for (const StartCase &k : cases) {
        SCOPED_TRACE(k.name);
        AudioOnlyCard c(k.stepped);
        if (k.before)
            k.before(c);
        Waiter w(c.card, kAudioOnlyWait, size_t(sim::HostAudioPlane::kRecordWords));
        ASSERT_TRUE(w.Blocked());
        c.ReadStatus();
        EXPECT_EQ(c.card.RecordWaitWakeUps(), 0u) << "the wait came back at a standing card";
        k.start(c);
        if (!w.Ended()) {
            ADD_FAILURE() << "the start never reached the waiting host";
            continue;  // the next case: the waiter is let go as it goes
        }
        EXPECT_EQ(w.Status(), B_OK);
        EXPECT_EQ(c.card.RecordsTaken(), 1u) << "the wait ended without the first period's record";
        EXPECT_TRUE(c.card.Transport().rolling);
        EXPECT_LE(c.card.RecordWaitWakeUps(), kFewWakeUps);
    }
}

// The Pro card starts only by its transport register: on a real-time
// clock, and on a stepped one whose steps then make the period.
TEST(StandingCardWait, TheProCardsRunEndsTheWait)
{
    for (bool stepped : {false, true}) {
        SCOPED_TRACE(stepped ? "stepped" : "real time");
        sim::ProCard pro(1);
        if (stepped)
            pro.UseSteppedClock();
        Waiter w(pro, kProWait, 1);
        ASSERT_TRUE(w.Blocked());
        uint32_t word = sim::ProCard::kStateRegister;
        EXPECT_EQ(pro.Control(kProRead, &word, 1), B_OK);
        EXPECT_EQ(pro.RecordWaitWakeUps(), 0u);
        pro.SetRegister(sim::ProCard::kTransportRegister, sim::ProCard::kRun);
        if (stepped) {
            ASSERT_TRUE(
                morva::test::WaitUntil([&] { return pro.RecordWaitWakeUps() == 1 && pro.InterruptWaiters() == 1; }));
            pro.Step(sim::ProCard::kBufferSamples);
        }
        ASSERT_TRUE(w.Ended());
        EXPECT_EQ(w.Status(), B_OK);
        EXPECT_EQ(pro.RecordsTaken(), 1u);
        EXPECT_LE(pro.RecordWaitWakeUps(), kFewWakeUps);
    }
}

// The end of the wait at a standing card: the unit's shut-down (the
// card's requests stopped) and the waiting thread told to end (the audio
// thread's quit) each end it at once, as an interrupted wait.
TEST(StandingCardWait, ShutDownAndTheThreadsEndEndTheWait)
{
    for (bool pro : {false, true}) {
        SCOPED_TRACE(pro ? "Pro" : "audio-only");
        std::unique_ptr<sim::HostPlaneCard> card;
        if (pro)
            card = std::make_unique<sim::ProCard>(1);
        else
            card = std::make_unique<sim::DspCard>(sim::CardDevice::AudioOnly, 2, AudioOnlyCard::Options(false));
        const uint32_t request = pro ? kProWait : kAudioOnlyWait;
        const size_t words = pro ? 1 : size_t(sim::HostAudioPlane::kRecordWords);
        {
            Waiter w(*card, request, words);
            ASSERT_TRUE(w.Blocked());
            card->StopRequests();
            ASSERT_TRUE(w.Ended());
            EXPECT_EQ(w.Status(), B_INTERRUPTED);
        }
        card->ReopenRequests();

        std::atomic<int32_t> status{-1};
        std::atomic<bool> done{false};
        const platform::thread_id id = platform::Spawn("standing waiter", 10, [&] {
            std::vector<uint32_t> record(words, 0);
            status = card->Control(request, record.data(), record.size());
            done = true;
        });
        ASSERT_GT(id, 0);
        ASSERT_EQ(platform::Resume(id), B_OK);
        ASSERT_TRUE(morva::test::WaitUntil([&] { return card->InterruptWaiters() == 1; }));
        ASSERT_EQ(platform::Interrupt(id), B_OK);
        const bool ended = morva::test::WaitUntil([&] { return done.load(); }, kEndLimit);
        if (!ended)
            card->StopRequests();
        EXPECT_EQ(platform::Join(id, platform::kWaitForever), B_OK);
        ASSERT_TRUE(ended) << "the thread's end did not reach its wait";
        EXPECT_EQ(status.load(), B_INTERRUPTED);
        EXPECT_EQ(card->RecordsTaken(), 0u);
    }
}

// While the card stands on a real-time clock, its clock running on for ten
// of the old 20 ms looks, other requests coming and going, the wait does
// not come back once: with no go set, and with a go set minutes ahead
// (its moment is the wait's end). A go now then ends it with a record.
TEST(StandingCardWait, AStandingCardsWaitDoesNotComeBackToLook)
{
    for (bool goAhead : {false, true}) {
        SCOPED_TRACE(goAhead ? "a go minutes ahead" : "no go");
        AudioOnlyCard c(false);
        if (goAhead)
            c.Go(c.CounterIn(0xFFFF00));
        Waiter w(c.card, kAudioOnlyWait, size_t(sim::HostAudioPlane::kRecordWords));
        ASSERT_TRUE(w.Blocked());
        const int64_t from = c.card.Transport().clock;
        ASSERT_TRUE(morva::test::WaitUntil([&] {
            c.ReadStatus();
            return c.card.Transport().clock - from >= 10 * kRate / 50;
        }));
        EXPECT_EQ(c.card.RecordWaitWakeUps(), 0u);
        EXPECT_EQ(c.card.InterruptWaiters(), 1);
        c.Go(0);
        ASSERT_TRUE(w.Ended());
        EXPECT_EQ(w.Status(), B_OK);
        EXPECT_EQ(c.card.RecordsTaken(), 1u);
    }

    sim::ProCard pro(1);
    Waiter w(pro, kProWait, 1);
    ASSERT_TRUE(w.Blocked());
    const auto counter = [&] {
        uint32_t word = sim::ProCard::kTransportRegister;
        EXPECT_EQ(pro.Control(kProRead, &word, 1), B_OK);
        return int64_t(word);
    };
    const int64_t from = counter();
    ASSERT_TRUE(morva::test::WaitUntil([&] { return ((counter() - from) & kCounterMask) >= 10 * kRate / 50; }));
    EXPECT_EQ(pro.RecordWaitWakeUps(), 0u);
    pro.SetRegister(sim::ProCard::kTransportRegister, sim::ProCard::kRun);
    ASSERT_TRUE(w.Ended());
    EXPECT_EQ(pro.RecordsTaken(), 1u);
}
