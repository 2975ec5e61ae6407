// The audio interrupt wait of the cards with a host data plane (audio-only
// and Pro) on a test's microsecond clock: a record the wait takes at once,
// because its period ended while no one waited, leaves the card's raise for
// it behind; the next wait passes that raise over and returns the next real
// record, never an invented empty one. Only a raise from outside the card
// with no record waiting answers an empty record. On a clock paced from the
// host's the wait ends on each period's due moment, and a period's end that
// another thread's request finds reaches the waiter by its own timer: that
// thread raises nothing for it. (A host that waits while the card stands:
// StandingCardWaitTest.cpp.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Status.h"
#include "platform/Thread.h"
#include "sim/BlockingPoint.h"
#include "sim/DspCard.h"
#include "sim/ProCard.h"
#include "support/WaitUntil.h"

namespace {

// One card kind: how to make it rolling on the test's clock, its wait
// request and record length, and its period.
struct CardCase {
    const char *name;
    uint32_t request;
    size_t words;
    int64_t periodSamples;
    bool pro;
    uint32_t statusRequest;  // the host-path status request
};
void PrintTo(const CardCase &c, std::ostream *os) { *os << c.name; }

class CardRecordWait : public ::testing::TestWithParam<CardCase> {
protected:
    void SetUp() override
    {
        const CardCase &c = GetParam();
        auto clock = [this] { return micros.load(); };
        if (c.pro) {
            auto *pro = new sim::ProCard(1);
            pro->SetClock(clock);
            pro->SetRegister(sim::ProCard::kTransportRegister, sim::ProCard::kRun);
            plane.reset(pro);
        } else {
            auto *dsp = new sim::DspCard(sim::CardDevice::AudioOnly, 2, {});
            dsp->SetClock(clock);
            dsp->SetPosition(0, true);
            plane.reset(dsp);
        }
    }
    // The clock moves on by `periods` periods at 48 kHz.
    void Advance(int64_t periods) { micros += periods * GetParam().periodSamples * 1000000 / 48000 + 1; }
    int32_t Wait(std::vector<uint32_t> &record)
    {
        record.assign(GetParam().words, 0xDEADBEEFu);
        return plane->Control(GetParam().request, record.data(), record.size());
    }
    static bool AllZero(const std::vector<uint32_t> &r)
    {
        for (uint32_t w : r)
            if (w != 0)
                return false;
        return true;
    }

    // The clock paced from the host's, so that a period lasts about
    // `periodMicros` on the host's clock.
    void Pace(double periodMicros)
    {
        const double multiple = double(GetParam().periodSamples) * 1e6 / 48000 / periodMicros;
        if (auto *pro = dynamic_cast<sim::ProCard *>(plane.get()))
            pro->UseRealTimeClock(multiple);
        else
            static_cast<sim::DspCard *>(plane.get())->UseRealTimeClock(multiple);
    }

    std::atomic<int64_t> micros{1000};
    std::unique_ptr<sim::HostPlaneCard> plane;
};

TEST_P(CardRecordWait, ARecordTakenAtOnceLeavesNoInventedPeriod)
{
    // Each round: a period ends while no one waits, so the wait takes its
    // record at once; the next wait must block until the next period ends
    // (on the test's clock, moved by another thread) and return that
    // period's record.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const uint64_t before = plane->RecordsTaken();
        std::vector<uint32_t> record;
        Advance(1);
        ASSERT_EQ(Wait(record), B_OK);
        EXPECT_EQ(plane->RecordsTaken(), before + 1);

        std::atomic<bool> done{false};
        std::vector<uint32_t> next;
        std::thread waiter([&] {
            EXPECT_EQ(Wait(next), B_OK);
            done = true;
        });
        // The left-over raise does not end the wait: it polls the clock.
        ASSERT_TRUE(morva::test::WaitUntil([&] { return plane->InterruptWaiters() == 1; }));
        EXPECT_FALSE(done.load());
        Advance(1);
        waiter.join();
        EXPECT_EQ(plane->RecordsTaken(), before + 2) << "the wait answered a record the card never made";
        EXPECT_EQ(plane->Periods(), plane->RecordsTaken());
    }
}

TEST_P(CardRecordWait, OnlyARaiseFromOutsideGivesAnEmptyRecord)
{
    std::vector<uint32_t> record;
    Advance(1);
    ASSERT_EQ(Wait(record), B_OK);
    const uint64_t taken = plane->RecordsTaken();
    // The card's own left-over raise and one from outside: the outside one
    // answers an empty record, the card's is passed over.
    plane->RaiseInterrupt();
    ASSERT_EQ(Wait(record), B_OK);
    EXPECT_TRUE(AllZero(record));
    EXPECT_EQ(plane->RecordsTaken(), taken);
    // No raise is left: the next wait returns the next period's record.
    std::thread mover([&] {
        ASSERT_TRUE(morva::test::WaitUntil([&] { return plane->InterruptWaiters() == 1; }));
        Advance(1);
    });
    ASSERT_EQ(Wait(record), B_OK);
    mover.join();
    EXPECT_EQ(plane->RecordsTaken(), taken + 1);
}

// On a clock paced from the host's, the wait ends on each period's due
// moment, which the card reports with the wake-up: due moments a whole
// number of periods apart on the host's clock (the grid the card's clock
// makes, however late the waiter ran: a period it missed is a period
// more), and a wake-up never before its period was due.
TEST_P(CardRecordWait, PacedWaitsEndOnThePeriodGrid)
{
    // Paced to periods of about 0.7 ms on the host's clock.
    const double multiple = double(GetParam().periodSamples) * 1e6 / 48000 / 700;
    Pace(700);
    const double period = double(GetParam().periodSamples) * 1e6 / (48000 * multiple);
    std::vector<uint32_t> record;
    std::vector<sim::HostPlaneCard::WakeUp> wakes;
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(Wait(record), B_OK);
        wakes.push_back(plane->LastWakeUp());
    }
    // The first wait's period began before the clock was paced.
    for (size_t i = 2; i < wakes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(wakes[i].dueMicros, 0);
        EXPECT_GE(wakes[i].wokeMicros, wakes[i].dueMicros) << "the wait ended before its period was due";
        const double apart = double(wakes[i].dueMicros - wakes[i - 1].dueMicros);
        // Each due moment is rounded up to a whole microsecond.
        EXPECT_GE(apart, period - 2);
        EXPECT_NEAR(std::remainder(apart, period), 0, 2.0) << apart << " us apart, a period is " << period << " us";
    }
}

// The waiter sleeps until its period's due moment and is held there (a
// waiter the machine is slow to run); meanwhile another thread's status
// requests bring the card's clock past the period's end. They leave the
// period's record but raise no interrupt for it: the waiter's own timer
// ends its wait, as a card's clock ends a period, and no other thread
// wakes it or takes its wait's lock. Let go, the waiter takes the records
// that were left, and is answered nothing else.
TEST_P(CardRecordWait, APeriodsEndReachesATimedWaiterByItsOwnTimer)
{
    Pace(20000);
    // The waiter waits period after period until told to stop; held, it is
    // always inside a wait (it has no other runtime wait).
    std::atomic<bool> stop{false};
    // An answer that is not a record the card took (an empty one) shows as
    // more answers than records taken.
    std::atomic<int> failures{0}, answers{0};
    const uint64_t takenBefore = plane->RecordsTaken();
    const platform::thread_id waiter = platform::Spawn("record waiter", 10, [&] {
        std::vector<uint32_t> record;
        while (!stop.load()) {
            if (Wait(record) != B_OK)
                ++failures;
            else
                ++answers;
        }
    });
    ASSERT_GT(waiter, 0);
    // Let go and joined however the test ends.
    struct Joined {
        platform::thread_id id;
        std::atomic<bool> &stop;
        ~Joined()
        {
            stop = true;
            (void)platform::Resume(id);
            (void)platform::Join(id, 10000000);
        }
    } joined{waiter, stop};
    ASSERT_EQ(platform::Resume(waiter), B_OK);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return plane->RecordsTaken() >= 2; }));
    ASSERT_EQ(platform::Suspend(waiter), B_OK);
    ASSERT_EQ(platform::WaitParked(waiter, 5000000), B_OK);

    const uint64_t raises = plane->RecordRaises(), periods = plane->Periods(), taken = plane->RecordsTaken();
    uint32_t status[sim::HostPlaneCard::kPathStatusWords];
    EXPECT_TRUE(morva::test::WaitUntil([&] {
        (void)plane->Control(GetParam().statusRequest, status, sim::HostPlaneCard::kPathStatusWords);
        return plane->Periods() > periods;
    }));
    EXPECT_EQ(plane->RecordRaises(), raises)
        << "a status request raised the interrupt of a period a waiter was timed for";
    EXPECT_EQ(plane->RecordsTaken(), taken);

    ASSERT_EQ(platform::Resume(waiter), B_OK);
    EXPECT_TRUE(morva::test::WaitUntil([&] { return plane->RecordsTaken() > taken; }));
    stop = true;
    ASSERT_EQ(platform::Join(waiter, 10000000), B_OK);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(uint64_t(answers.load()), plane->RecordsTaken() - takenBefore)
        << "the waiter was answered a record the card never took";
}

// A nudge of a blocking point ends, as a time-out, a wait given the count
// of nudges from before it, even one that came before the wait began; an
// event waiting is still taken first.
TEST(BlockingPointNudge, EndsAWaitGivenAnEarlierCountAndLeavesEventsFirst)
{
    sim::BlockingPoint point;
    const uint64_t seen = point.Nudges();
    point.Nudge();
    std::atomic<bool> done{false};
    std::atomic<int32_t> status{-1};
    std::thread waiter([&] {
        status = point.WaitUntil(platform::kWaitForever, seen);
        done = true;
    });
    const bool ended = morva::test::WaitUntil([&] { return done.load(); }, std::chrono::seconds(60));
    if (!ended)
        point.Shutdown();
    waiter.join();
    EXPECT_EQ(status.load(), B_TIMED_OUT);

    point.Raise();
    point.Nudge();
    EXPECT_EQ(point.WaitUntil(platform::kWaitForever, seen), B_OK);
    EXPECT_EQ(point.Waiters(), 0);
}

INSTANTIATE_TEST_SUITE_P(, CardRecordWait,
                         ::testing::Values(CardCase{"AudioOnly", 100, size_t(sim::HostAudioPlane::kRecordWords), 8192,
                                                    false, 122},
                                           CardCase{"Pro", 32, 1, sim::ProCard::kBufferSamples, true, 34}),
                         [](const ::testing::TestParamInfo<CardCase> &info) { return std::string(info.param.name); });

}  // namespace
