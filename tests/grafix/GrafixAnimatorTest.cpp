// The display's animator "GAN" on the stepped tick: started by Initialize
// only when the main window exists, animating the page and the splash
// window every 9 ticks, nothing without a page, stopped first by Quit; and
// a pushing thread beside it (run under TSan by `make tsan`).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "grafix/Grafix.h"
#include "grafix/GrafixAnimator.h"
#include "rtx/TickFixture.h"
#include "support/RecordingPageView.h"
#include "support/WaitUntil.h"

namespace {

using morva::test::WaitUntil;

class GrafixAnimatorTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        ASSERT_EQ(theGrafix, nullptr);
        Grafix::Create(0);
    }
    void TearDown() override
    {
        Grafix::Quit();
        Grafix::InstallWindows(nullptr, nullptr);
        morva::test::TickTest::TearDown();
    }
    // Starts the animator on the recording windows; true once its timer runs.
    bool Start()
    {
        theGrafix->Initialize();
        GrafixAnimator *animator = theGrafixAnimator.load();
        return animator && WaitUntil([&] { return animator->TickTimer() != nullptr; });
    }
    // One period of 9 ticks, waiting until the animator has taken its
    // `n`th message.
    bool Period(long n)
    {
        GrafixAnimator *animator = theGrafixAnimator.load();
        return tick->Advance(GrafixAnimator::kPeriodTicks) && WaitUntil([&] { return animator->Ticks() == n; });
    }
    // The animator timer's expiries since the counts were last reset.
    static uint64_t Expiries()
    {
        for (const RTXTimer::ExpiryCount &c : RTXTimer::ExpiryCounts())
            if (c.name == "GAN::GrafixTick")
                return c.expiries;
        return 0;
    }
};

TEST_F(GrafixAnimatorTest, NoMainWindowNoAnimator)
{
    theGrafix->Initialize();
    EXPECT_EQ(theGrafixAnimator.load(), nullptr);
}

TEST_F(GrafixAnimatorTest, AnimatesAboutThirtyTwoTimesASecondAndQuitStopsItFirst)
{
    morva::test::RecordingScreen views;
    ASSERT_TRUE(Start());
    EXPECT_STREQ(theGrafixAnimator.load()->FullName(), "GAN:GrafixAnimator");
    EXPECT_EQ(theGrafixAnimator.load()->StackSize(), 1024u);
    EXPECT_EQ(views.main.Calls(), (std::vector<std::string>{"Initialize()"}));
    EXPECT_EQ(views.splash.Calls(), (std::vector<std::string>{"Hide()", "ResetSaver()"}));
    views.splash.Clear();

    ASSERT_TRUE(tick->Advance(GrafixAnimator::kPeriodTicks - 1));
    EXPECT_EQ(views.page.Count("Animate("), 0);
    ASSERT_TRUE(tick->Advance(1));
    ASSERT_TRUE(WaitUntil([&] { return theGrafixAnimator.load()->Ticks() == 1; }));
    // One second of the 291 Hz tick: 32 whole periods.
    for (int period = 2; period <= 32; ++period)
        ASSERT_TRUE(Period(period)) << period;
    ASSERT_TRUE(tick->Advance(291 - 32 * GrafixAnimator::kPeriodTicks));
    EXPECT_EQ(views.page.Count("Animate(0)"), 32);
    EXPECT_EQ(views.splash.Count("Animate()"), 32);

    // Without a page view a tick does nothing, not even the saver's.
    Grafix::InstallPageView(nullptr);
    ASSERT_TRUE(Period(33));
    EXPECT_EQ(views.splash.Count("Animate()"), 32);
    Grafix::InstallPageView(&views.page);

    Grafix::Quit();
    EXPECT_EQ(theGrafixAnimator.load(), nullptr);
    EXPECT_EQ(theGrafix, nullptr);
}

// With nothing to animate the animator's timer stops after the tick that
// found nothing, so an idle screen costs the timer task no wake-up; a page
// view installed later starts it again at its period.
TEST_F(GrafixAnimatorTest, WithNoPageViewTheTimerStopsUntilAPageIsInstalled)
{
    morva::test::RecordingScreen views;
    Grafix::InstallPageView(nullptr);
    ASSERT_TRUE(Start());
    GrafixAnimator *animator = theGrafixAnimator.load();
    ASSERT_TRUE(Period(1));
    ASSERT_TRUE(WaitUntil([&] { return !animator->Running(); }));
    RTXTimer::ResetCounts();
    ASSERT_TRUE(tick->Advance(20 * GrafixAnimator::kPeriodTicks));
    EXPECT_EQ(animator->Ticks(), 1);
    EXPECT_EQ(Expiries(), 0u);
    EXPECT_EQ(views.page.Count("Animate("), 0);

    // A page view wakes it: one tick a period again, each animating.
    Grafix::InstallPageView(&views.page);
    EXPECT_TRUE(animator->Running());
    for (long n = 2; n <= 4; ++n)
        ASSERT_TRUE(Period(n)) << n;
    EXPECT_EQ(views.page.Count("Animate(0)"), 3);
    EXPECT_EQ(views.splash.Count("Animate()"), 3);
    EXPECT_EQ(Expiries(), 3u);
    EXPECT_TRUE(animator->Running());

    // The page goes: the next tick finds nothing and the timer stops.
    Grafix::InstallPageView(nullptr);
    ASSERT_TRUE(Period(5));
    ASSERT_TRUE(WaitUntil([&] { return !animator->Running(); }));
    ASSERT_TRUE(tick->Advance(5 * GrafixAnimator::kPeriodTicks));
    EXPECT_EQ(animator->Ticks(), 5);
    Grafix::InstallPageView(&views.page);
}

// A page whose Animate waits until the test lets it go.
class HeldPage : public morva::test::RecordingPageView {
public:
    void Animate(int *position) override
    {
        RecordingPageView::Animate(position);
        std::unique_lock<std::mutex> g(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(g, [&] { return released; });
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> g(mutex);
        changed.wait(g, [&] { return entered; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> g(mutex);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;   // guarded by mutex
    bool released = false;  // guarded by mutex
};

// While one Animate is held up the timer keeps posting into the queue only
// when it is empty: at most one tick waits, and once the page is let go
// that one tick runs and no backlog follows.
TEST_F(GrafixAnimatorTest, AHeldUpAnimateKeepsAtMostOneTickWaiting)
{
    morva::test::RecordingScreen views;
    HeldPage held;
    Grafix::InstallPageView(&held);
    ASSERT_TRUE(Start());
    GrafixAnimator *animator = theGrafixAnimator.load();
    ASSERT_TRUE(tick->Advance(GrafixAnimator::kPeriodTicks));
    held.WaitEntered();
    for (int period = 0; period < 10; ++period) {
        ASSERT_TRUE(tick->Advance(GrafixAnimator::kPeriodTicks));
        EXPECT_LE(animator->WaitingTicks(), 1);
    }
    EXPECT_EQ(animator->WaitingTicks(), 1);
    held.Release();
    ASSERT_TRUE(WaitUntil([&] { return animator->Ticks() == 2 && animator->WaitingTicks() == 0; }));
    EXPECT_EQ(held.Count("Animate("), 2);
    Grafix::Quit();
    Grafix::InstallPageView(&views.page);
}

TEST_F(GrafixAnimatorTest, APushingThreadBesideTheAnimatorThenQuit)
{
    morva::test::RecordingScreen views;
    ASSERT_TRUE(Start());
    std::atomic<bool> stop{false};
    std::atomic<long> pushes{0};
    std::thread controller([&] {
        Grafix *g = theGrafix;
        LogicalChannelMask m;
        m.SetTrack(3);
        while (!stop.load()) {
            g->UpdatePeakLevel(3, pushes.load() % 1000);
            g->ChangeTracks(m);
            g->FlashFlag(1, 0, 1);
            pushes.fetch_add(1);
        }
    });
    for (int period = 1; period <= 5; ++period)
        ASSERT_TRUE(Period(period));
    ASSERT_TRUE(WaitUntil([&] { return pushes.load() > 100; }));
    stop.store(true);
    controller.join();
    Grafix::Quit();
    EXPECT_EQ(views.page.Count("Animate("), 5);
    EXPECT_TRUE(views.page.ChangedTracks().Track(3));
    EXPECT_EQ(views.page.Count("UpdatePeakLevel(3,"), pushes.load());
}

}  // namespace
